#include <gtest/gtest.h>

#include <cmath>

#include "platform/ragdoll/ragdoll.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

class FlagListener : public Behaviour, public IRagdollListener {
  TP_TYPE(FlagListener)
 public:
  std::vector<bool> heard;
  void OnRagdollConnectedChanged(bool c) override { heard.push_back(c); }
};

struct RagdollTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("ragdoll", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
    GameObject* floor = ctx->world.CreateObject("Floor");
    floor->transform()->SetPosition(Vector3(0, -0.5f, 0));
    floor->AddComponent<BoxCollider>()->size = Vector3(40, 1, 40);
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }

  struct Pod {
    GameObject* root;
    Transform* model;
    Animator* anim;
    RagdollKit* kit;
  };
  // A character as the game builds one: the entity, its model with the rig's
  // bones under it, an Animator on the entity, and the kit.
  Pod MakePod(const std::string& rig = "Pod", const std::string& controller = "Character") {
    GameObject* root = ctx->world.CreateObject("Player");
    GameObject* model = ctx->world.CreateObject("Model", root->transform());
    Avatar* avatar = ctx->resources().Get<Avatar>(rig);
    EXPECT_NE(avatar, nullptr);
    avatar->BuildSkeleton(ctx->world, model->transform());
    auto* anim = root->AddComponent<Animator>();
    anim->avatar = avatar;
    anim->runtimeAnimatorController = controller.empty() ? nullptr : ctx->resources().Get<AnimatorController>(controller);
    auto* kit = root->AddComponent<RagdollKit>();
    EXPECT_TRUE(kit->Build());
    return {root, model->transform(), anim, kit};
  }
  void Run(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 30) ctx->Step(1.0 / 30);
  }
  // Largest distance between a limb and its animated bone, and between the two sides of a joint.
  static float WorstGap(RagdollKit* kit) {
    float worst = 0;
    for (auto& l : kit->limbs())
      worst = std::max(worst, glm::length(l.body->transform()->position() - l.skeleton->position()));
    return worst;
  }
  static float WorstJoint(RagdollKit* kit) {
    float worst = 0;
    const auto& limbs = kit->limbs();
    for (auto& l : limbs) {
      if (l.parent < 0) continue;
      Transform* p = limbs[size_t(l.parent)].body->transform();
      Vector3 anchor = p->position() + p->rotation() * l.anchorInParent;
      worst = std::max(worst, glm::length(anchor - l.body->transform()->position()));
    }
    return worst;
  }
  static float AngleDeg(const Quaternion& a, const Quaternion& b) {
    Quaternion d = glm::normalize(b) * glm::inverse(glm::normalize(a));
    return 2 * std::atan2(glm::length(Vector3(d.x, d.y, d.z)), std::fabs(d.w)) * math::kRad2Deg;
  }
};

TEST_F(RagdollTest, BuildsTheLimbsAndMapsThemToTheAnimatedSkeleton) {
  for (const char* rig : {"Pod", "Knight"}) {
    Pod p = MakePod(rig);
    RagdollKit* kit = p.kit;
    ASSERT_EQ(kit->limbs().size(), 11u) << rig;
    Rigidbody* hips = kit->RootBody();
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->gameObject()->name, "Hips");
    // The bodies stand outside the character's hierarchy.
    EXPECT_FALSE(hips->transform()->IsChildOf(p.root->transform()));
    Transform* modelHips = FindDeep(p.model, "Hips");
    EXPECT_NEAR(glm::length(hips->transform()->position() - modelHips->position()), 0, 1e-5);
    // The animator now drives the hidden copy; the kit maps both the body and the model bone onto it.
    Transform* skHips = p.anim->GetBoneTransform(HumanBodyBones::Hips);
    ASSERT_NE(skHips, nullptr);
    EXPECT_NE(skHips, modelHips);
    EXPECT_EQ(kit->MatchingBone(hips->transform()), skHips);
    EXPECT_EQ(kit->MatchingBone(modelHips), skHips);
    EXPECT_EQ(kit->SkeletonBone(HumanBodyBones::Head), p.anim->GetBoneTransform(HumanBodyBones::Head));
    EXPECT_EQ(kit->MatchingBone(p.root->transform()), nullptr);
    for (auto* c : kit->Colliders()) {
      EXPECT_TRUE(kit->OwnsCollider(c));
      EXPECT_EQ(c->gameObject()->layer, kRagdollLayer);
    }
    EXPECT_FALSE(kit->OwnsCollider(ctx->world.Find("Floor")->GetComponent<Collider>()));
    EXPECT_FALSE(Context::Current().Get<PhysicsWorld>().LayersCollide(kRagdollLayer, kRagdollLayer));
    float mass = 0;
    for (auto& l : kit->limbs()) mass += l.rigidbody->mass;
    EXPECT_NEAR(mass, kit->totalMass, 1e-3);
  }
  // The knight's limbs are bigger.
  auto radius = [](RagdollKit* k) { return static_cast<SphereCollider*>(k->limbs()[0].collider.get())->radius; };
  Pod a = MakePod("Pod"), b = MakePod("Knight");
  EXPECT_GT(radius(b.kit), radius(a.kit) * 1.2f);
}

TEST_F(RagdollTest, ListenersOnTheSameObjectHearEveryChangeOnce) {
  Pod p = MakePod();
  auto* mine = p.root->AddComponent<FlagListener>();
  auto* other = p.model->gameObject()->AddComponent<FlagListener>();
  EXPECT_TRUE(p.kit->IsConnected());
  p.kit->SetConnected(true);  // no change
  p.kit->SetConnected(false);
  p.kit->SetConnected(false);
  p.kit->SetConnected(true);
  EXPECT_EQ(mine->heard, (std::vector<bool>{false, true}));
  EXPECT_TRUE(other->heard.empty());
}

TEST_F(RagdollTest, SpringRateDecidesHowHardTheLimbsFollowThePose) {
  struct Case {
    bool connected;
    float rate;
    bool follows;
  };
  for (Case c : {Case{false, 1, false}, Case{true, 0, false}, Case{true, 1, true}}) {
    Pod p = MakePod();
    p.kit->springRate = c.rate;
    p.kit->SetConnected(c.connected);
    // Knock every limb off its pose first.
    for (auto& l : p.kit->limbs()) l.rigidbody->SetVelocity(Vector3(1.5f, 2, -1));
    Run(1.5);
    float hipsY = p.kit->RootBody()->transform()->position().y;
    if (c.follows) {
      EXPECT_LT(WorstGap(p.kit), 0.03f) << "rate " << c.rate;
      for (auto& l : p.kit->limbs())
        EXPECT_LT(AngleDeg(l.body->transform()->rotation(), l.skeleton->rotation()), 6.f) << l.bone;
    } else {
      EXPECT_LT(hipsY, 0.3f) << "a loose body ends up on the floor";
      EXPECT_GT(hipsY, -0.05f) << "and not through it";
      EXPECT_GT(WorstGap(p.kit), 0.2f);
    }
    EXPECT_LT(WorstJoint(p.kit), 0.06f) << "the limbs stay joined";
    ctx->world.Destroy(p.root);
    Run(0.05);
  }
}

TEST_F(RagdollTest, ASpringRateBetweenPullsPartWay) {
  // A loose pod lies on the floor; a half-strength spring lifts it some of the way only.
  Pod p = MakePod();
  p.kit->SetConnected(false);
  Run(1.5);
  float lying = WorstGap(p.kit);
  p.kit->springRate = 0.05f;
  p.kit->SetConnected(true);
  Run(0.2);
  float part = WorstGap(p.kit);
  p.kit->springRate = 1;
  Run(1.0);
  EXPECT_LT(part, lying);
  EXPECT_GT(part, 0.05f);
  EXPECT_LT(WorstGap(p.kit), 0.03f);
}

TEST_F(RagdollTest, ResetPutsTheLimbsOnTheSkeletonAtRest) {
  Pod p = MakePod();
  p.kit->SetConnected(false);
  Run(1.0);
  ASSERT_GT(WorstGap(p.kit), 0.2f);
  // The state just played shows at once, as the get-up needs.
  p.anim->Play("Victory", 0, 0);
  p.kit->ResetToSkeleton();
  EXPECT_LT(WorstGap(p.kit), 1e-4f);
  for (auto& l : p.kit->limbs()) {
    EXPECT_EQ(glm::length(l.rigidbody->velocity()), 0) << l.bone;
    EXPECT_LT(AngleDeg(l.body->transform()->rotation(), l.skeleton->rotation()), 0.01f) << l.bone;
  }
  Transform* arm = p.kit->SkeletonBone(HumanBodyBones::RightUpperArm);
  EXPECT_GT(AngleDeg(arm->localRotation(), Quaternion(1, 0, 0, 0)), 120.f) << "the Victory pose, arms up";
  // The model shows the limbs at once.
  Transform* modelArm = FindDeep(p.model, "RightUpperArm");
  Transform* armBody = p.kit->GetBody(HumanBodyBones::RightUpperArm)->transform();
  EXPECT_NEAR(glm::length(modelArm->position() - armBody->position()), 0, 1e-4);
  EXPECT_LT(AngleDeg(modelArm->rotation(), armBody->rotation()), 0.01f);
}

TEST_F(RagdollTest, TheModelShowsTheLimbsAndTheRootDoesNotDragThem) {
  Pod p = MakePod();
  p.kit->SetConnected(false);
  Run(0.5);
  Transform* body = p.kit->GetBody(HumanBodyBones::LeftLowerLeg)->transform();
  Vector3 before = body->position();
  // The character's root is put on the hips, as the player does while loose.
  p.root->transform()->Translate(Vector3(3, 0, 0));
  ctx->Step(1.0 / 30);
  EXPECT_LT(glm::length(body->position() - before), 0.3f);
  // The model's hips sit on their body; the other limbs turn as their bodies but
  // keep to their joints; bones without a body (hands, feet) hang from theirs.
  Transform* modelHips = FindDeep(p.model, "Hips");
  EXPECT_NEAR(glm::length(modelHips->position() - p.kit->RootBody()->transform()->position()), 0, 1e-4);
  Transform* modelShin = FindDeep(p.model, "LeftLowerLeg");
  EXPECT_LT(AngleDeg(modelShin->rotation(), body->rotation()), 0.01f);
  EXPECT_LT(glm::length(modelShin->position() - body->position()), 0.06f);
  EXPECT_NEAR(glm::length(modelShin->localPosition() - p.kit->SkeletonBone(HumanBodyBones::LeftLowerLeg)->localPosition()),
              0, 1e-5);
  Transform* modelFoot = FindDeep(p.model, "LeftFoot");
  EXPECT_EQ(modelFoot->parent(), modelShin);
  EXPECT_NEAR(glm::length(modelFoot->localPosition() - p.kit->SkeletonBone(HumanBodyBones::LeftFoot)->localPosition()), 0,
              1e-5);
}

TEST_F(RagdollTest, LimbsFollowTheCharactersLifecycle) {
  Pod p = MakePod();
  Run(0.1);
  Collider* c = p.kit->Colliders().front();
  EXPECT_TRUE(c->inSimulation());
  p.root->SetActive(false);
  Run(0.1);
  EXPECT_FALSE(c->inSimulation());
  p.root->SetActive(true);
  Run(0.1);
  EXPECT_TRUE(c->inSimulation());
  Ref<Rigidbody> hips(p.kit->RootBody());
  Transform* modelHips = FindDeep(p.model, "Hips");
  ctx->world.Destroy(p.kit);
  Run(0.1);
  EXPECT_FALSE(hips);
  EXPECT_EQ(p.anim->GetBoneTransform(HumanBodyBones::Hips), modelHips) << "the animator drives the model again";
}

TEST_F(RagdollTest, ARespawnedCharacterTakesItsLimbsAlong) {
  Pod p = MakePod();
  Run(0.3);
  p.root->transform()->SetPosition(Vector3(0, 0, 30));  // respawn far away while connected
  Run(0.3);
  EXPECT_LT(WorstGap(p.kit), 0.05f);
}

TEST_F(RagdollTest, AStandingCharacterShowsItsPoseAndSimulatesItsLimbsOnlyWhileLoose) {
  Pod p = MakePod();
  p.kit->simulateWhileConnected = false;
  auto inSimulation = [&] {
    int n = 0;
    for (auto* c : p.kit->Colliders()) n += c->inSimulation() ? 1 : 0;
    return n;
  };
  Run(0.3);
  ASSERT_TRUE(p.kit->IsFollowingPose()) << "settled on the pose at the full pull";
  EXPECT_EQ(inSimulation(), 0);
  // The model shows the animation itself.
  for (const char* bone : {"Hips", "LeftLowerArm", "RightLowerLeg", "Head"}) {
    Transform* model = FindDeep(p.model, bone);
    Transform* sk = p.kit->MatchingBone(model);
    ASSERT_NE(sk, nullptr) << bone;
    EXPECT_LT(glm::length(model->position() - sk->position()), 1e-4f) << bone;
    EXPECT_LT(AngleDeg(model->rotation(), sk->rotation()), 0.01f) << bone;
  }
  // Switching the character off and on leaves the limbs out.
  p.root->SetActive(false);
  Run(0.1);
  p.root->SetActive(true);
  Run(0.1);
  EXPECT_EQ(inSimulation(), 0);

  // Running along x at 3 m/s, it goes loose: the limbs are simulated from
  // that moment, carried on at the character's speed, and fall to the floor.
  for (int i = 0; i < 15; ++i) {
    p.root->transform()->Translate(Vector3(3.f / 30, 0, 0));
    ctx->Step(1.0 / 30);
  }
  p.kit->SetConnected(false);
  EXPECT_FALSE(p.kit->IsFollowingPose());
  EXPECT_EQ(inSimulation(), int(p.kit->limbs().size()));
  EXPECT_NEAR(p.kit->RootBody()->velocity().x, 3, 0.5);
  EXPECT_LT(WorstGap(p.kit), 0.05f) << "on the pose as it stood";
  Run(1.5);
  float hipsY = p.kit->RootBody()->transform()->position().y;
  EXPECT_LT(hipsY, 0.3f);
  EXPECT_GT(hipsY, -0.05f);
  EXPECT_LT(WorstJoint(p.kit), 0.06f);

  // Back on its feet at the full pull it follows the pose again; a weaker
  // pull simulates the limbs.
  p.kit->SetConnected(true);
  Run(1.5);
  EXPECT_TRUE(p.kit->IsFollowingPose());
  p.kit->springRate = 0.5f;
  Run(0.1);
  EXPECT_FALSE(p.kit->IsFollowingPose());
  EXPECT_EQ(inSimulation(), int(p.kit->limbs().size()));
}

TEST_F(RagdollTest, WithoutARigNothingIsBuilt) {
  GameObject* go = ctx->world.CreateObject("Bare");
  auto* kit = go->AddComponent<RagdollKit>();
  EXPECT_FALSE(kit->Build());
  EXPECT_EQ(kit->RootBody(), nullptr);
  EXPECT_EQ(kit->MatchingBone(go->transform()), nullptr);
  kit->ResetToSkeleton();
  kit->SetConnected(false);
  Run(0.1);
  EXPECT_EQ(ctx->log.Count("Ragdoll on Bare"), 1u) << "said once";
}

}  // namespace
