// The pods' own rigs, clips and controllers (assets/animation).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/animation/animator.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

// The dance clips are numbered from 0, so the last one is Dance38; the tests divide by 38 to turn
// a dance number into the "DanceNumber" parameter.
constexpr int kDances = 39;

// Loads the assets from the "assets" folder and keeps the context's data in a temporary directory.
// The scope refers to the context, so it is made after the context and released before it.
struct AnimationAssetsTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("assets", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  Avatar* Rig(const std::string& n) { return ctx->resources().Get<Avatar>(n); }
  AnimationClip* Clip(const std::string& n) { return ctx->resources().Get<AnimationClip>(n); }
  // Pads the number to two digits to match the clip names: 7 gives "Dance07" and 38 gives
  // "Dance38".
  static std::string DanceClip(int j) {
    char b[16];
    std::snprintf(b, sizeof b, "Dance%02d", j);
    return b;
  }
  // A pod with the given rig and controller, its skeleton built from the rig.
  Animator* Pod(const std::string& controller, const std::string& rig = "Pod") {
    GameObject* go = ctx->world.CreateObject("Pod");
    Avatar* a = Rig(rig);
    // The bones are created under the pod's own transform, so two pods in one test each have their
    // own skeleton to pose.
    a->BuildSkeleton(ctx->world, go->transform());
    auto* anim = go->AddComponent<Animator>();
    anim->avatar = a;
    anim->runtimeAnimatorController = ctx->resources().Get<AnimatorController>(controller);
    return anim;
  }
  // The angle in degrees, from 0 to 180, of the turn that takes a to b. The absolute value of w
  // makes q and -q count as the same rotation. For a 30 degree turn the vector part has length
  // 0.259 and w is 0.966, so twice the arc tangent gives 30.
  static float AngleDeg(const Quaternion& a, const Quaternion& b) {
    Quaternion d = glm::normalize(b) * glm::inverse(glm::normalize(a));
    return 2 * std::atan2(glm::length(Vector3(d.x, d.y, d.z)), std::fabs(d.w)) * math::kRad2Deg;
  }
};

TEST_F(AnimationAssetsTest, BothRigsAreHumanAndTheKnightIsBigger) {
  Avatar* pod = Rig("Pod");
  Avatar* knight = Rig("Knight");
  ASSERT_NE(pod, nullptr);
  ASSERT_NE(knight, nullptr);
  EXPECT_TRUE(pod->isHuman());
  EXPECT_TRUE(knight->isHuman());
  EXPECT_EQ(pod->bones[0].name, "Hips");
  EXPECT_EQ(knight->bones[0].name, "Hips");
  EXPECT_GT(knight->humanScale, pod->humanScale);
  EXPECT_GT(knight->bones[0].position.y, pod->bones[0].position.y);
  // IndexOf gives a negative number for a bone the rig lacks, and 0 is a valid index.
  EXPECT_GE(knight->IndexOf("Plume"), 0);
}

TEST_F(AnimationAssetsTest, EveryClipLoadsAndTheLoopingOnesEndWhereTheyStart) {
  std::vector<std::string> names = {"Idle", "Run", "Jump", "Fall", "Dive", "Land", "Grab", "GetUpFromBelly",
                                    "GetUpFromBack", "DanceFlourish", "Victory"};
  for (int j = 0; j < kDances; ++j) names.push_back(DanceClip(j));
  for (const auto& n : names) {
    AnimationClip* c = Clip(n);
    ASSERT_NE(c, nullptr) << n;
    EXPECT_FALSE(c->tracks.empty()) << n;
    // A clip that plays once may end in another pose than it starts in, so the seam is checked on
    // looping clips alone.
    if (!c->isLooping) continue;
    for (const auto& t : c->tracks) {
      EXPECT_LT(AngleDeg(c->SampleRotation(t, 0), c->SampleRotation(t, c->length)), 0.05f) << n << " " << t.bone;
      EXPECT_LT(glm::length(c->SamplePosition(t, 0) - c->SamplePosition(t, c->length)), 1e-4f) << n << " " << t.bone;
    }
  }
  // The seam check above skips clips that do not loop, so a dance that lost its loop flag would
  // pass it unnoticed without this line.
  for (int j = 0; j < kDances; ++j) EXPECT_TRUE(Clip(DanceClip(j))->isLooping) << j;
}

TEST_F(AnimationAssetsTest, DancesDifferFromOneAnother) {
  // Poses sampled through each dance; no two dances may be (nearly) the same.
  auto signature = [&](int j) {
    AnimationClip* c = Clip(DanceClip(j));
    std::vector<Quaternion> s;
    // The samples stop at 23/24 of the length, because in a looping clip the end repeats the
    // start. Sampling by fraction of the length also means that a dance merely played faster or
    // slower still gives the same signature.
    for (int k = 0; k < 24; ++k)
      for (const char* bone : {"LeftUpperArm", "RightUpperArm", "LeftUpperLeg", "RightUpperLeg", "Spine", "Hips"}) {
        const BoneTrack* t = c->Track(bone);
        // A bone without a track counts as unrotated. Leaving it out would shift the later
        // entries, and the pairwise comparison needs entry k to mean the same bone and moment in
        // both dances.
        s.push_back(t ? c->SampleRotation(*t, c->length * float(k) / 24) : Quaternion(1, 0, 0, 0));
      }
    return s;
  };
  std::vector<std::vector<Quaternion>> sig;
  for (int j = 0; j < kDances; ++j) sig.push_back(signature(j));
  for (int a = 0; a < kDances; ++a)
    for (int b = a + 1; b < kDances; ++b) {
      float sum = 0;
      for (size_t k = 0; k < sig[size_t(a)].size(); ++k) sum += AngleDeg(sig[size_t(a)][k], sig[size_t(b)][k]);
      // The mean over 24 moments and 6 bones, so 144 angles: two dances need more than 720 degrees
      // of difference in total to pass.
      EXPECT_GT(sum / float(sig[size_t(a)].size()), 5.f) << "dances " << a << " and " << b << " look alike";
    }
}

TEST_F(AnimationAssetsTest, DanceNumberPicksTheDance) {
  Animator* anim = Pod("Player");
  ASSERT_NE(anim->runtimeAnimatorController, nullptr);
  anim->SetBool("Dancing", true);
  // Gives the controller up to 4 seconds in steps of 0.2 to reach the dance state by its own
  // transitions, and stops as soon as it is there.
  for (int round = 0; round < 20 && !anim->GetCurrentAnimatorStateInfo(0).IsName("Dances.Dance"); ++round)
    anim->Tick(0.2f);
  ASSERT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Dances.Dance"));
  Transform* arm = anim->GetBoneTransform(HumanBodyBones::RightUpperArm);
  for (int j : {0, 1, 13, 21, 22, 30, 38}) {
    // Spreads dances 0 to 38 over the range 0 to 1; dance 13, for example, is about 0.342.
    anim->SetFloat("DanceNumber", float(j) / 38);
    anim->Play("Dances.Dance", 0, 0.25f);
    // A tick of zero length applies the new parameter and poses the bones without moving past the
    // quarter mark, which is where the expected rotation is sampled.
    anim->Tick(0);
    AnimationClip* c = Clip(DanceClip(j));
    const BoneTrack* t = c->Track("RightUpperArm");
    ASSERT_NE(t, nullptr);
    EXPECT_LT(AngleDeg(arm->localRotation(), c->SampleRotation(*t, 0.25f * c->length)), 0.5f) << "dance " << j;
    // The state's length has to follow the chosen dance too, since a normalized time is a fraction
    // of it.
    EXPECT_NEAR(anim->GetCurrentAnimatorStateInfo(0).length, c->length, 1e-3) << "dance " << j;
  }
}

TEST_F(AnimationAssetsTest, PlayerControllerRunsTheGamesParameters) {
  Animator* anim = Pod("Player");
  ASSERT_NE(anim->runtimeAnimatorController, nullptr);
  auto is = [&](const char* n) { return anim->GetCurrentAnimatorStateInfo(0).IsName(n); };
  // Steps at 30 ticks a second, so that transitions and fades pass as they would over many short
  // frames: run(0.2f) is about six ticks.
  auto run = [&](float seconds) {
    for (float t = 0; t < seconds; t += 1.f / 30) anim->Tick(1.f / 30);
  };
  run(0.1f);
  EXPECT_TRUE(is("Grounded"));
  anim->SetFloat("Movement", 4);
  run(0.2f);
  EXPECT_TRUE(is("Grounded"));  // running is the same state, blended by "Movement"
  anim->SetBool("IsGrounded", false);
  run(0.2f);
  EXPECT_TRUE(is("Jump"));
  // Nothing is set here: the jump has to turn into the fall by time alone.
  run(0.5f);
  EXPECT_TRUE(is("Fall"));
  anim->SetBool("Dive", true);
  run(0.2f);
  EXPECT_TRUE(is("Dive"));
  anim->SetBool("Dive", false);
  anim->SetBool("IsGrounded", true);
  run(0.2f);
  EXPECT_TRUE(is("Land"));
  anim->Play("GetUp.GetUpFromBelly", 0, 0);
  // Play shows in the state info at once, with no tick in between.
  EXPECT_TRUE(is("GetUp.GetUpFromBelly"));
  run(2);
  EXPECT_TRUE(is("Grounded"));
  anim->SetFloat("Movement", 0);
  anim->SetBool("Dancing", true);
  run(1.5f);
  // After 1.5 seconds the pod may be in the flourish or already in the dance, so both count.
  EXPECT_TRUE(is("Dances.Dance") || is("Dances.Flourish"));
  anim->SetBool("Dancing", false);
  run(0.5f);
  EXPECT_TRUE(is("Grounded"));

  int grab = anim->GetLayerIndex("Grab");
  ASSERT_EQ(grab, 1);
  // The hand's position is checked below, so the layer needs its full weight as well as the right
  // state.
  anim->SetLayerWeight(grab, 1);
  anim->SetBool("Grab", true);
  run(0.3f);
  EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(grab).IsName("Grab"));
  // The arms reach forward: the hand ends up in front of the chest.
  Transform* hand = anim->GetBoneTransform(HumanBodyBones::RightHand);
  Transform* chest = anim->GetBoneTransform(HumanBodyBones::Chest);
  // The pod was never turned, so forward is the world's +z and the difference in z is the reach.
  EXPECT_GT(hand->position().z - chest->position().z, 0.2f);
}

TEST_F(AnimationAssetsTest, KnightPlaysTheSameClipsAtItsOwnSize) {
  Animator* pod = Pod("Character", "Pod");
  Animator* knight = Pod("Character", "Knight");
  ASSERT_NE(pod->runtimeAnimatorController, nullptr);
  for (Animator* a : {pod, knight}) {
    a->Play("Victory", 0, 0.1f);
    a->Tick(0);
  }
  Transform* ph = pod->GetBoneTransform(HumanBodyBones::Head);
  Transform* kh = knight->GetBoneTransform(HumanBodyBones::Head);
  // Rotations carry over between rigs unchanged, while the height checked next depends on the size
  // of the bones.
  EXPECT_NEAR(ph->localRotation().w, kh->localRotation().w, 1e-5);
  EXPECT_GT(kh->position().y, ph->position().y * 1.2f);
  EXPECT_NE(knight->GetBone("Plume"), nullptr);
  // The winner's dance and the preview's dances.
  pod->SetBool("Dancing", true);
  pod->SetFloat("DanceNumber", 5.f / 38);
  // At most 120 ticks of 1/30, so 4 seconds, to get from the victory to the dance.
  for (int i = 0; i < 120 && !pod->GetCurrentAnimatorStateInfo(0).IsName("Dances.Dance"); ++i) pod->Tick(1.f / 30);
  EXPECT_TRUE(pod->GetCurrentAnimatorStateInfo(0).IsName("Dances.Dance"));
}

TEST_F(AnimationAssetsTest, GetUpsStartFromTheLyingPoseTheirNameSays) {
  // The get-up picks its clip by the legs: with l and r the upper legs' offsets
  // from the hips on the floor's plane, the turn that takes l onto x takes r
  // below the x axis when the body lies on its back.
  Animator* anim = Pod("Player");
  auto onBack = [&] {
    Vector3 hips = anim->GetBoneTransform(HumanBodyBones::Hips)->position();
    Vector3 l = anim->GetBoneTransform(HumanBodyBones::LeftUpperLeg)->position() - hips;
    Vector3 r = anim->GetBoneTransform(HumanBodyBones::RightUpperLeg)->position() - hips;
    // Dropping the heights keeps both vectors on the floor's plane, so the turn below is about the
    // vertical axis and the sign of z tells the side.
    l.y = r.y = 0;
    // With l = (-0.1, 0, 0.05) and r = (0.1, 0, 0.05) the turned r has z of about -0.09, so the
    // body is on its back; with both z values at -0.05 it comes out at +0.09, on its belly.
    return (math::FromToRotation(l, Vector3(1, 0, 0)) * r).z < 0;
  };
  struct Case {
    const char* state;
    bool back;
  };
  for (Case c : {Case{"GetUp.GetUpFromBelly", false}, Case{"GetUp.GetUpFromBack", true}}) {
    anim->Play(c.state, 0, 0);
    // Poses the bones straight from the state that Play has just set. No Tick runs in this test,
    // so the pose is read at exactly the start, and further down at exactly the end.
    anim->EvaluatePose();
    EXPECT_EQ(onBack(), c.back) << c.state;
    Transform* head = anim->GetBoneTransform(HumanBodyBones::Head);
    EXPECT_LT(head->position().y, 0.3f) << c.state << " starts lying down";
    anim->Play(c.state, 0, 1);
    anim->EvaluatePose();
    EXPECT_NEAR(head->position().y, 1.0f, 0.02f) << c.state << " ends standing";
  }
}

}  // namespace
