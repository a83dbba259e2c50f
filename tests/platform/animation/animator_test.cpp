/*
 * Runs the animator on small rigs, clips and a controller written here as JSON, so that the
 * expected angles, positions and states can be worked out by hand. The fixture writes the files to
 * a temporary assets folder, opens a context on it, and builds characters from them. The tests
 * then set parameters or call Play, advance time with Tick, and read back the state info and the
 * bones' transforms. Behaviours named in the controller report their callbacks through a global
 * pointer into the fixture's event list, which shows their order. The later tests also hand JSON
 * straight to the loaders, for data that must be refused and for a controller of their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/animation/animator.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

// Points at the running test's event list. The behaviours are created while a controller loads,
// out of the test's reach, so they find the list through this pointer; while it is null they
// record nothing.
std::vector<std::string>* g_events = nullptr;

// Writes down what it hears, as "label:what:state".
class TestRecorder : public StateMachineBehaviour {
  TP_TYPE(TestRecorder)
 public:
  // Tells apart the recorders attached in different places; the controller's JSON sets it, as with
  // "sm" and "belly".
  std::string label = "r";
  void DeclareFields(Fields& f) override { TP_FIELDS(f, label); }
  void Note(const std::string& s) {
    if (g_events) g_events->push_back(label + ":" + s);
  }
  void OnStateEnter(Animator&, const AnimatorStateInfo& i, int) override { Note("enter:" + i.fullName); }
  void OnStateUpdate(Animator&, const AnimatorStateInfo& i, int) override { Note("update:" + i.fullName); }
  void OnStateExit(Animator&, const AnimatorStateInfo& i, int) override { Note("exit:" + i.fullName); }
  // The machine callbacks carry no state info, so these notes end after the event's name.
  void OnStateMachineEnter(Animator&, int) override { Note("machine-enter"); }
  void OnStateMachineExit(Animator&, int) override { Note("machine-exit"); }
};
// Registering the type lets a controller name it in its "behaviours" list. A type without this,
// such as "NobodyWroteThis" below, is dropped with a warning.
TP_REGISTER_STATE_BEHAVIOUR(TestRecorder);

// Plays another state from inside a callback (the animator must not trip over it).
class TestPlayOnEnter : public StateMachineBehaviour {
  TP_TYPE(TestPlayOnEnter)
 public:
  std::string target;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, target); }
  // Asks for the new state on layer 0 while the animator is still busy entering this one.
  void OnStateEnter(Animator& a, const AnimatorStateInfo&, int) override { a.Play(target, 0, 0); }
};
TP_REGISTER_STATE_BEHAVIOUR(TestPlayOnEnter);

// No bone has a rest rotation, so a bone's angle from the identity is exactly what the clips put
// on it. Parents are listed before their children, as the loader demands.
const char* kTinyRig = R"({"rig": "Tiny", "bones": [
  {"name": "Hips", "position": [0, 0.5, 0]},
  {"name": "Spine", "parent": "Hips", "position": [0, 0.2, 0]},
  {"name": "LeftUpperArm", "parent": "Spine", "position": [-0.2, 0.1, 0]},
  {"name": "Head", "parent": "Spine", "position": [0, 0.2, 0]}]})";

// Differs from the tiny rig in what the rig swap has to pick up: a humanScale of 2, a rest
// rotation on the arm, other rest positions, and the extra bone Plume.
const char* kBigRig = R"({"rig": "Big", "humanScale": 2, "bones": [
  {"name": "Hips", "position": [0, 1, 0]},
  {"name": "Spine", "parent": "Hips", "position": [0, 0.4, 0]},
  {"name": "LeftUpperArm", "parent": "Spine", "position": [-0.4, 0.2, 0], "rotation": [0, 0, 10]},
  {"name": "Head", "parent": "Spine", "position": [0, 0.4, 0]},
  {"name": "Plume", "parent": "Head", "position": [0, 0.2, 0]}]})";

const char* kController = R"({
 "parameters": [
  {"name": "Speed", "type": "Float"}, {"name": "Grounded", "type": "Bool", "default": true},
  {"name": "Jump", "type": "Trigger"}, {"name": "Mode", "type": "Int"}, {"name": "Grab", "type": "Bool"}],
 "layers": [
  {"name": "Base Layer", "stateMachine": {
    "defaultState": "Idle",
    "states": [
     {"name": "Idle", "motion": "Still", "transitions": [
       {"to": "Move", "conditions": [["Speed", "Greater", 0.5]], "duration": 0},
       {"to": "Tricks", "conditions": [["Mode", "Equals", 2]], "duration": 0},
       {"to": "GetUp", "conditions": [["Mode", "Equals", 5]], "duration": 0}]},
     {"name": "Move", "motion": {"blendTree": {"parameter": "Speed",
        "children": [{"clip": "Lean", "threshold": 1}, {"clip": "Still", "threshold": 0}]}},
      "transitions": [{"to": "Idle", "conditions": [{"parameter": "Speed", "mode": "Less", "threshold": 0.5}],
                       "duration": 0.25}]},
     {"name": "Hop", "motion": "Hop", "transitions": [{"to": "Idle", "hasExitTime": true, "exitTime": 1, "duration": 0}]},
     {"name": "Walk", "motion": "Walk"},
     {"name": "Leaning", "motion": "Lean", "behaviours": [{"type": "TestRecorder", "label": "lean"}]},
     {"name": "Bouncer", "motion": "Still", "behaviours": [{"type": "TestPlayOnEnter", "target": "Walk"}]}],
    "anyState": [{"to": "Hop", "conditions": [["Jump", "If"]], "duration": 0}],
    "stateMachines": [
     {"name": "GetUp", "defaultState": "GetUpFromBelly",
      "behaviours": [{"type": "TestRecorder", "label": "sm"}, {"type": "NobodyWroteThis"}],
      "states": [
       {"name": "GetUpFromBelly", "motion": "Hop", "behaviours": [{"type": "TestRecorder", "label": "belly"}],
        "transitions": [{"exit": true, "hasExitTime": true, "exitTime": 1, "duration": 0}]},
       {"name": "GetUpFromBack", "motion": "Hop",
        "transitions": [{"exit": true, "hasExitTime": true, "exitTime": 1, "duration": 0}]}]},
     {"name": "Tricks", "defaultState": "Flip",
      "entry": [{"to": "Spin", "conditions": [["Mode", "Equals", 2]]}],
      "exit": [{"to": "Walk", "conditions": [["Grounded", "IfNot"]]}],
      "states": [
       {"name": "Spin", "motion": "Still",
        "transitions": [{"exit": true, "conditions": [["Mode", "NotEqual", 2]], "duration": 0}]},
       {"name": "Flip", "motion": "Still"}]}]}},
  {"name": "Grab", "weight": 0, "mask": ["LeftUpperArm"], "stateMachine": {
    "states": [
     {"name": "Empty", "transitions": [{"to": "Reach", "conditions": [["Grab", "If"]], "duration": 0}]},
     {"name": "Reach", "motion": "Reach", "transitions": [{"to": "Empty", "conditions": [["Grab", "IfNot"]], "duration": 0}]}]}}]})";

// Sets up the files and the context anew for each test, so states and events do not carry over
// from one test to the next.
struct AnimatorTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  std::vector<std::string> events;

  void SetUp() override {
    g_events = &events;
    dir.Write("assets/animation/rigs/Tiny.json", kTinyRig);
    dir.Write("assets/animation/rigs/Big.json", kBigRig);
    // Still, Lean, Reach and Walk last 1 second, so for them seconds and normalized time are the
    // same number. Still holds the spine unrotated, which gives the blends a zero to start from.
    dir.Write("assets/animation/clips/Still.json", R"({"length": 1, "loop": true, "tracks": {"Spine": {"rot": [[0, 0, 0]]}}})");
    dir.Write("assets/animation/clips/Lean.json",
              R"({"length": 1, "loop": true, "tracks": {"Spine": {"rot": [[30, 0, 0], [30, 0, 0]]}}})");
    // Reach also turns the spine, which is not in the Grab layer's mask, so that a leak through
    // the mask would show.
    dir.Write("assets/animation/clips/Reach.json",
              R"({"length": 1, "loop": true, "tracks": {"LeftUpperArm": {"rot": [[-90, 0, 0]]}, "Spine": {"rot": [[0, 0, 45]]}}})");
    // Hop does not loop and gives no key times, so its two keys lie at 0 and 0.5 seconds: the hips
    // are 0.1 up after 0.25 seconds.
    dir.Write("assets/animation/clips/Hop.json",
              R"({"length": 0.5, "tracks": {"Hips": {"pos": [[0, 0, 0], [0, 0.2, 0]]}}})");
    // Walk loops but ends 1 unit ahead of its start, which makes travel across the loop's end
    // visible.
    dir.Write("assets/animation/clips/Walk.json",
              R"({"length": 1, "loop": true, "tracks": {"Hips": {"times": [0, 1], "pos": [[0, 0, 0], [0, 0, 1]]}}})");
    dir.Write("assets/animation/controllers/Test.json", kController);
    ctx = std::make_unique<Context>(tp::testing::Options("anim", dir.path() / "data", dir.path() / "assets"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  void TearDown() override {
    // The scope goes before the context it refers to. The event pointer is cleared last, so a
    // behaviour that is still called during the teardown writes to a list that exists.
    scope.reset();
    ctx.reset();
    g_events = nullptr;
  }

  // A character with the tiny skeleton and the test controller.
  Animator* Make(const std::string& rig = "Tiny") {
    GameObject* go = ctx->world.CreateObject("Pod");
    auto* avatar = ctx->resources().Get<Avatar>(rig);
    // A fatal ASSERT can only be used in a function that returns void, so this one records the
    // failure and the next line guards the pointer.
    EXPECT_NE(avatar, nullptr);
    if (avatar) avatar->BuildSkeleton(ctx->world, go->transform());
    auto* a = go->AddComponent<Animator>();
    a->avatar = avatar;
    a->runtimeAnimatorController = ctx->resources().Get<AnimatorController>("Test");
    EXPECT_NE(a->runtimeAnimatorController, nullptr);
    return a;
  }
  // The result has no sign: the Reach clip's -90 degrees reads as 90. Taking the absolute value of
  // w keeps it between 0 and 180.
  static float AngleDeg(const Quaternion& a, const Quaternion& b) {
    Quaternion d = glm::normalize(b) * glm::inverse(glm::normalize(a));
    return 2 * std::atan2(glm::length(Vector3(d.x, d.y, d.z)), std::fabs(d.w)) * math::kRad2Deg;
  }
  // The full name has the machines' names but not the layer's, as in "Tricks.Spin".
  std::string Current(Animator* a, int layer = 0) { return a->GetCurrentAnimatorStateInfo(layer).fullName; }
};

TEST_F(AnimatorTest, TransitionsFollowTheParameters) {
  Animator* a = Make();
  struct Step {
    std::function<void(Animator*)> act;
    float dt;
    const char* expect;
    const char* why;
  };
  // The steps share one animator, so each starts from the state and parameters the one before left
  // behind, and their order matters. The fade to Idle has run 0.1 of its 0.25 seconds at the
  // fourth step and is over after the fifth. Hop is 0.5 seconds long: another 0.1 seconds leaves
  // it playing, and 0.45 more takes it past its end.
  std::vector<Step> steps = {
      {[](Animator*) {}, 0.1f, "Idle", "the default state"},
      {[](Animator* x) { x->SetFloat("Speed", 0.4f); }, 0.1f, "Idle", "float below the threshold"},
      {[](Animator* x) { x->SetFloat("Speed", 1); }, 0.1f, "Move", "float above the threshold"},
      {[](Animator* x) { x->SetFloat("Speed", 0); }, 0.1f, "Move", "cross-fade to Idle still running"},
      {[](Animator*) {}, 0.3f, "Idle", "cross-fade done"},
      {[](Animator* x) { x->SetTrigger("Jump"); }, 0.1f, "Hop", "trigger, from any state"},
      {[](Animator*) {}, 0.1f, "Hop", "the trigger was used up: no restart"},
      {[](Animator*) {}, 0.45f, "Idle", "exit time of a clip that does not loop"},
      {[](Animator* x) { x->SetInteger("Mode", 2); }, 0.1f, "Tricks.Spin", "int equals; the machine's entry picks Spin"},
      {[](Animator* x) { x->SetInteger("Mode", 0); }, 0.1f, "Idle", "exit without exit transitions: the parent's default"},
      {[](Animator* x) { x->SetInteger("Mode", 2); }, 0.1f, "Tricks.Spin", "again"},
      {[](Animator* x) {
         // Both are set before the tick. Mode 1 leaves Spin, whose exit asks for anything but 2,
         // and with Grounded false the machine's exit rule leads to Walk. In the earlier exit
         // Grounded was still true, so the rule did not match and the parent's default was taken.
         x->SetBool("Grounded", false);
         x->SetInteger("Mode", 1);
       },
       0.1f, "Walk", "exit through the machine's own exit transition"},
  };
  for (const auto& s : steps) {
    s.act(a);
    a->Tick(s.dt);
    EXPECT_EQ(Current(a), s.expect) << s.why;
  }
  // GetBool reads triggers too: the transition to Hop used this one up, so it is false again.
  EXPECT_FALSE(a->GetBool("Jump"));
}

TEST_F(AnimatorTest, BehavioursHearEnterUpdateAndExit) {
  Animator* a = Make();
  EXPECT_TRUE(ctx->log.Contains("NobodyWroteThis"));  // dropped with a warning, the rest loads
  // Settles in Idle first, so the events that follow come from the change of Mode alone.
  a->Tick(0.1f);
  events.clear();
  a->SetInteger("Mode", 5);  // Idle -> the GetUp machine through its entry
  a->Tick(0.1f);
  // The machine is entered before its state, and a behaviour on the machine hears its states'
  // callbacks ahead of the state's own behaviour. The tick that enters a state sends no update for
  // it.
  EXPECT_EQ(events, (std::vector<std::string>{"sm:machine-enter", "sm:enter:GetUp.GetUpFromBelly",
                                              "belly:enter:GetUp.GetUpFromBelly"}));
  // Mode goes back to 0 while the get-up still plays; otherwise Idle's condition on 5 would hold
  // again as soon as the machine is left.
  a->SetInteger("Mode", 0);
  events.clear();
  a->Tick(0.2f);
  EXPECT_EQ(events, (std::vector<std::string>{"sm:update:GetUp.GetUpFromBelly", "belly:update:GetUp.GetUpFromBelly"}));
  events.clear();
  // 0.2 + 0.4 seconds is past the clip's 0.5, so the exit time of 1 is reached. The machine's exit
  // comes before the state's, and no update is sent for the state that is being left.
  a->Tick(0.4f);  // past the end: out through the exit
  EXPECT_EQ(Current(a), "Idle");
  EXPECT_EQ(events, (std::vector<std::string>{"sm:machine-exit", "sm:exit:GetUp.GetUpFromBelly",
                                              "belly:exit:GetUp.GetUpFromBelly"}));
  // Played directly the state is entered, but its machine is not.
  events.clear();
  // The events arrive during Play itself, with no tick needed.
  a->Play("GetUp.GetUpFromBelly", 0, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"sm:enter:GetUp.GetUpFromBelly", "belly:enter:GetUp.GetUpFromBelly"}));
}

TEST_F(AnimatorTest, FullNamesAndPlayFromTheStart) {
  Animator* a = Make();
  a->Tick(0.1f);
  a->Play("GetUp.GetUpFromBack", 0, 0);
  AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);  // at once, before the next step
  EXPECT_TRUE(info.IsName("GetUp.GetUpFromBack"));
  // IsName takes the path with or without the layer's name, and the state's bare name as well. The
  // name of a machine alone, checked further down, matches nothing.
  EXPECT_TRUE(info.IsName("Base Layer.GetUp.GetUpFromBack"));
  EXPECT_TRUE(info.IsName("GetUpFromBack"));
  EXPECT_FALSE(info.IsName("GetUp.GetUpFromBelly"));
  EXPECT_FALSE(info.IsName("GetUp"));
  // The hash is made from the path with the layer's name in front, and Play accepts the same hash
  // further down.
  EXPECT_EQ(info.fullPathHash, Animator::StringToHash("Base Layer.GetUp.GetUpFromBack"));
  EXPECT_FLOAT_EQ(info.normalizedTime, 0);
  EXPECT_FLOAT_EQ(info.length, 0.5f);

  a->Tick(0.25f);
  // Normalized time is a fraction of the clip: 0.25 of Hop's 0.5 seconds is 0.5.
  EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-5);
  // Without a start time, a Play of the current state changes nothing. Giving a time, even 0, sets
  // the clock.
  a->Play("GetUp.GetUpFromBack", 0);  // already playing: goes on
  EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-5);
  a->Play("GetUp.GetUpFromBack", 0, 0);  // from its start again
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0);
  a->Play(Animator::StringToHash("Base Layer.Idle"), 0, 0.5f);
  EXPECT_EQ(Current(a), "Idle");
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);

  // An unknown name is logged and the current state plays on.
  a->Play("NoSuchState", 0, 0);
  EXPECT_EQ(Current(a), "Idle");
  EXPECT_TRUE(ctx->log.Contains("no state NoSuchState"));
  EXPECT_FALSE(a->GetCurrentAnimatorStateInfo(7).valid());  // out of range: empty, no crash
}

// A Play of the state that is already current moves its clock but sends neither exit nor enter, so
// a behaviour's own setup is not run twice.
TEST_F(AnimatorTest, RestartingThePlayingStateOnlyResetsItsTime) {
  Animator* a = Make();
  a->Play("Leaning", 0, 0);
  a->Tick(0.3f);
  events.clear();
  a->Play("Leaning", 0, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0);
  // Idle has no behaviours, so the recorder's exit is the one event expected.
  a->Play("Idle", 0, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"lean:exit:Leaning"}));
}

// Entering Bouncer makes its behaviour play Walk. The inner request wins, and it has been carried
// out by the time the outer Play returns, without a tick.
TEST_F(AnimatorTest, PlayFromInsideACallbackTakesEffectAfterIt) {
  Animator* a = Make();
  a->Play("Bouncer", 0, 0);
  EXPECT_EQ(Current(a), "Walk");
}

TEST_F(AnimatorTest, CrossFadeBlendsThePoses) {
  Animator* a = Make();
  Transform* spine = a->GetBone("Spine");
  ASSERT_NE(spine, nullptr);
  a->Tick(0.1f);
  EXPECT_LT(AngleDeg(spine->localRotation(), Quaternion(1, 0, 0, 0)), 0.01f);
  events.clear();
  // The fade's length is given in seconds, not as a fraction of a clip.
  a->CrossFadeInFixedTime("Leaning", 0.5f, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"lean:enter:Leaning"}));  // entered as the fade starts
  a->Tick(0.25f);
  EXPECT_TRUE(a->IsInTransition(0));
  // While a fade runs, the state being left stays the current one and the new state is reported as
  // the next, although its enter callback has already been heard.
  EXPECT_EQ(Current(a), "Idle");
  EXPECT_EQ(a->GetNextAnimatorStateInfo(0).fullName, "Leaning");
  // Half of the 0.5 second fade has passed, so the spine is half way from Still's 0 to Lean's 30
  // degrees.
  EXPECT_NEAR(AngleDeg(spine->localRotation(), Quaternion(1, 0, 0, 0)), 15, 0.1);
  // 0.25 + 0.3 seconds is past the fade's end, so Leaning becomes the current state and its pose
  // counts in full.
  a->Tick(0.3f);
  EXPECT_FALSE(a->IsInTransition(0));
  EXPECT_EQ(Current(a), "Leaning");
  EXPECT_NEAR(AngleDeg(spine->localRotation(), Quaternion(1, 0, 0, 0)), 30, 0.1);
}

TEST_F(AnimatorTest, BlendTreeFollowsItsParameter) {
  Animator* a = Make();
  Transform* spine = a->GetBone("Spine");
  // 0.75 is above the 0.5 that leads from Idle to Move and also lies between the tree's thresholds
  // 0 and 1, so Still weighs 0.25 and Lean 0.75: 0.75 * 30 = 22.5 degrees. It holds whichever
  // child is listed first.
  a->SetFloat("Speed", 0.75f);
  a->Tick(0.1f);
  ASSERT_EQ(Current(a), "Move");
  EXPECT_NEAR(AngleDeg(spine->localRotation(), Quaternion(1, 0, 0, 0)), 22.5, 0.1);
  // A value beyond the thresholds is held at the nearest child, so Lean counts in full and is not
  // exaggerated.
  a->SetFloat("Speed", 3);  // past the last child
  a->Tick(0.1f);
  EXPECT_NEAR(AngleDeg(spine->localRotation(), Quaternion(1, 0, 0, 0)), 30, 0.1);
}

TEST_F(AnimatorTest, LayerWeightBlendsOnlyTheMaskedBones) {
  Animator* a = Make();
  Transform* arm = a->GetBone("LeftUpperArm");
  Transform* spine = a->GetBone("Spine");
  ASSERT_EQ(a->layerCount(), 2);
  EXPECT_EQ(a->GetLayerIndex("Grab"), 1);
  EXPECT_FLOAT_EQ(a->GetLayerWeight(1), 0);
  // The layer's weight is still 0 here. Its state machine runs all the same, so the first case
  // already finds it in Reach.
  a->SetBool("Grab", true);
  struct Case {
    float weight, armDeg;
  };
  // The angle is the weight times Reach's 90 degrees, and weights above 1 count as 1, so 2 gives
  // the same as 1.
  for (Case c : {Case{0, 0}, Case{0.5f, 45}, Case{1, 90}, Case{2, 90}}) {
    a->SetLayerWeight(1, c.weight);
    a->Tick(0.1f);
    EXPECT_EQ(Current(a, 1), "Reach");
    EXPECT_NEAR(AngleDeg(arm->localRotation(), Quaternion(1, 0, 0, 0)), c.armDeg, 0.1) << "weight " << c.weight;
    EXPECT_LT(AngleDeg(spine->localRotation(), Quaternion(1, 0, 0, 0)), 0.01f) << "the spine is not in the mask";
  }
  // The weight is still at its maximum, so the arm's return to rest comes from the empty state and
  // not from a layer that is switched off.
  a->SetBool("Grab", false);
  a->Tick(0.1f);
  EXPECT_EQ(Current(a, 1), "Empty");
  EXPECT_LT(AngleDeg(arm->localRotation(), Quaternion(1, 0, 0, 0)), 0.01f) << "an empty state leaves the pose alone";
}

TEST_F(AnimatorTest, SwappingTheRigKeepsTheStateAndTakesTheNewRestPose) {
  Animator* a = Make();
  Transform* hips = a->GetBone("Hips");
  a->Play("Hop", 0, 0);
  a->Tick(0.25f);  // half way: 0.1 up
  // The rest height of 0.5 plus the clip's 0.1: position keys are offsets from the rest pose, not
  // places of their own.
  EXPECT_NEAR(hips->localPosition().y, 0.6f, 1e-4);
  EXPECT_EQ(a->GetBone("Plume"), nullptr);

  // The epic rig: its own model under the same object, bigger bones, one more bone.
  ctx->world.DestroyImmediate(hips->gameObject());
  a->avatar = ctx->resources().Get<Avatar>("Big");
  a->avatar->BuildSkeleton(ctx->world, a->transform());
  a->Tick(0.125f);
  EXPECT_EQ(Current(a), "Hop");
  Transform* bigHips = a->GetBoneTransform(HumanBodyBones::Hips);
  ASSERT_NE(bigHips, nullptr);
  // Time went on through the swap: 0.25 + 0.125 = 0.375 seconds into Hop is an offset of 0.15. The
  // scale of 2 makes it 0.3, on top of the new rest height of 1.
  EXPECT_NEAR(bigHips->localPosition().y, 1 + 0.15f * 2, 1e-4);  // the clip's offset scaled by humanScale
  // Hop has no track for the arm, so the arm takes the new rig's rest rotation of 10 degrees.
  EXPECT_NEAR(AngleDeg(a->GetBone("LeftUpperArm")->localRotation(), math::Euler(0, 0, 10)), 0, 0.01);
  EXPECT_NE(a->GetBone("Plume"), nullptr);
  EXPECT_EQ(a->GetBoneTransform(HumanBodyBones::RightFoot), nullptr);  // neither rig has one
}

TEST_F(AnimatorTest, RootMotionMovesTheObjectInsteadOfTheHips) {
  struct Case {
    bool rootMotion;
    float yaw;
    Vector3 objectAt;
    float hipsZ;
  };
  // Half a second of Walk is 0.5 along z. Without root motion the hips carry it and the object
  // stays put; with it the object moves and the hips stay at rest. A yaw of 90 degrees turns the
  // clip's +z into the world's +x, so the travel follows the way the object faces.
  for (Case c : {Case{false, 0, {0, 0, 0}, 0.5f}, Case{true, 0, {0, 0, 0.5f}, 0}, Case{true, 90, {0.5f, 0, 0}, 0}}) {
    Animator* a = Make();
    a->transform()->SetEulerAngles(Vector3(0, c.yaw, 0));
    a->applyRootMotion = c.rootMotion;
    a->Play("Walk", 0, 0);
    a->Tick(0.5f);
    Vector3 p = a->transform()->position();
    EXPECT_NEAR(glm::length(p - c.objectAt), 0, 1e-4) << "root motion " << c.rootMotion << " yaw " << c.yaw;
    EXPECT_NEAR(a->GetBone("Hips")->localPosition().z, c.hipsZ, 1e-4);
    if (c.rootMotion) {
      // 0.5 + 0.75 = 1.25 seconds, and the object must be 1.25 from where it started. Taking the
      // clip's raw position would put it back at 0.25 after the loop.
      a->Tick(0.75f);  // wraps into the next pass: the travel goes on
      EXPECT_NEAR(glm::length(a->transform()->position()), 1.25f, 1e-3);
    }
    // Removes the character, so the next case starts with a new one at the origin.
    ctx->world.DestroyImmediate(a->gameObject());
  }
}

TEST_F(AnimatorTest, WithoutControllerOrRigNothingBreaks) {
  GameObject* go = ctx->world.CreateObject("Bare");
  auto* a = go->AddComponent<Animator>();
  // The parameters belong to the controller. Without one the value has nowhere to go, and GetBool
  // answers false further down.
  a->SetBool("Dancing", true);
  a->Play("Idle", 0, 0);
  a->Tick(0.1f);
  EXPECT_FALSE(a->GetBool("Dancing"));
  EXPECT_FALSE(a->GetCurrentAnimatorStateInfo(0).valid());
  EXPECT_EQ(a->GetBoneTransform(HumanBodyBones::Head), nullptr);

  // A controller but no rig: the state machine still runs.
  a->runtimeAnimatorController = ctx->resources().Get<AnimatorController>("Test");
  a->SetFloat("Speed", 1);
  // Grounded is a Bool, so this call leaves it at its default of true.
  a->SetFloat("Grounded", 1);  // wrong type: ignored
  a->Tick(0.1f);
  EXPECT_EQ(Current(a), "Move");
  EXPECT_TRUE(a->GetBool("Grounded"));
}

TEST_F(AnimatorTest, ComponentRunsEachFrameAndLoadsFromData) {
  // The controller and the rig are given by name and become resources on loading. The bones are
  // plain children in the template, so no skeleton is built here, and the animator has to find
  // them by name.
  dir.Write("assets/resources/PodTemplate.json", R"({"object": {"name": "Pod",
    "components": [{"type": "Animator", "runtimeAnimatorController": "Test", "avatar": "Tiny", "applyRootMotion": true}],
    "children": [{"name": "Hips", "position": [0, 0.5, 0], "children": [{"name": "Spine"}]}]}})");
  GameObject* tpl = ctx->resources().LoadTemplate("PodTemplate");
  ASSERT_NE(tpl, nullptr);
  GameObject* go = ctx->world.Instantiate(tpl);
  auto* a = go->GetComponent<Animator>();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->applyRootMotion);
  a->SetFloat("Speed", 1);
  // No Tick is called by hand: a step of the whole context has to run the component.
  ctx->Step(0.1);
  EXPECT_EQ(Current(a), "Move");
  // Speed 1 is the threshold of Lean, so its 30 degrees show in full.
  EXPECT_NEAR(AngleDeg(a->GetBone("Spine")->localRotation(), Quaternion(1, 0, 0, 0)), 30, 0.1);
}

// The loaders return null for broken data and describe the fault in the error string. The tests
// look for a piece of that message, so that data refused for some other reason does not pass.
TEST_F(AnimatorTest, MalformedDataIsRefusedWithAReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // The case with the type "Colour" also has an empty layer list, yet its type is what must be
  // named in the message.
  const Case cases[] = {
      {R"([])", "JSON object"},
      {R"({"layers": []})", "non-empty"},
      {R"({"layers": [{"stateMachine": {"states": [{"name": "A", "motion": "Missing"}]}}]})", "missing clip"},
      {R"({"layers": [{"stateMachine": {"states": [{"name": "A", "transitions": [{"to": "B", "conditions": [["X", "If"]]}]}]}}]})",
       "no state or machine B"},
      {R"({"parameters": [{"name": "X", "type": "Bool"}], "layers": [{"stateMachine": {"states": [{"name": "A",
          "transitions": [{"to": "A", "conditions": [["Y", "If"]]}]}]}}]})",
       "no parameter named Y"},
      {R"({"parameters": [{"name": "X", "type": "Float"}], "layers": [{"stateMachine": {"states": [{"name": "A",
          "transitions": [{"to": "A", "conditions": [["X", "If"]]}]}]}}]})",
       "does not fit"},
      {R"({"layers": [{"stateMachine": {"states": [{"name": "A", "transitions": [{"to": "A"}]}]}}]})",
       "needs conditions or an exit time"},
      {R"({"layers": [{"stateMachine": {"states": [{"name": "A"}, {"name": "A"}]}}]})", "two states named A"},
      {R"({"layers": [{"stateMachine": {"states": []}}]})", "no default state"},
      {R"({"parameters": [{"name": "X", "type": "Colour"}], "layers": []})", "unknown type"},
      {R"({"layers": [{"stateMachine": {"states": [{"name": "A", "motion": {"blendTree": {"parameter": "Nope",
          "children": [{"clip": "Still", "threshold": 0}]}}}]}}]})",
       "float parameter"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto ctrl = AnimatorController::FromJson(Json::parse(c.json), "Bad", ctx->resources(), &error, nullptr);
    EXPECT_EQ(ctrl, nullptr) << c.json;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
  struct ClipCase {
    const char* json;
    const char* reason;
  };
  // Rotations and positions need one entry per key time, and the times must rise: two times with
  // one rotation are refused, and so are the times 0.5 and 0.2.
  const ClipCase clips[] = {
      {R"({"length": 0, "tracks": {}})", "length"},
      {R"({"length": 1, "tracks": {"Hips": {}}})", "neither rot nor pos"},
      {R"({"length": 1, "tracks": {"Hips": {"times": [0, 0.5], "rot": [[0, 0, 0]]}}})", "one rotation per key"},
      {R"({"length": 1, "tracks": {"Hips": {"times": [0.5, 0.2], "rot": [[0, 0, 0], [0, 0, 0]]}}})", "rise"},
      {R"({"length": 1, "tracks": {"Hips": {"pos": [[0, 0]]}}})", "[x, y, z]"},
  };
  for (const auto& c : clips) {
    std::string error;
    EXPECT_EQ(AnimationClip::FromJson(Json::parse(c.json), "Bad", &error), nullptr) << c.json;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
  std::string error;
  // B names a parent that does not appear ahead of it in the list. A parent has to come first, so
  // that it is known when its child is read.
  EXPECT_EQ(Avatar::FromJson(Json::parse(R"({"bones": [{"name": "A"}, {"name": "B", "parent": "C"}]})"), "Bad", &error),
            nullptr);
  EXPECT_NE(error.find("before it is listed"), std::string::npos);
  // A missing file leaves the field empty and says so.
  EXPECT_EQ(ctx->resources().Get<AnimatorController>("Nowhere"), nullptr);
  EXPECT_TRUE(ctx->log.Contains("Nowhere"));
}

TEST_F(AnimatorTest, ExitTimeOfALoopingStateComesOncePerPass) {
  // Still is 1 second long, so the exit time of 0.5 comes round at 0.5, 1.5 and so on. The
  // transition needs Go to be set at such a moment.
  auto ctrl = AnimatorController::FromJson(Json::parse(R"({
    "parameters": [{"name": "Go", "type": "Bool"}],
    "layers": [{"stateMachine": {"states": [
      {"name": "Loop", "motion": "Still", "transitions": [
        {"to": "After", "conditions": [["Go", "If"]], "hasExitTime": true, "exitTime": 0.5, "duration": 0}]},
      {"name": "After", "motion": "Still"}]}}]})"),
                                           "Loops", ctx->resources(), nullptr, nullptr);
  ASSERT_NE(ctrl, nullptr);
  GameObject* go = ctx->world.CreateObject("Looper");
  auto* a = go->AddComponent<Animator>();
  a->runtimeAnimatorController = ctrl.get();
  // The first exit time passes while Go is still false, so the chance is gone for this pass;
  // setting Go afterwards must not make up for it.
  a->Tick(0.6f);  // past this pass's exit time
  a->SetBool("Go", true);
  a->Tick(0.3f);  // 0.9: not again in this pass
  EXPECT_EQ(Current(a), "Loop");
  a->Tick(0.5f);  // 1.4: still before the next pass's 1.5
  EXPECT_EQ(Current(a), "Loop");
  a->Tick(0.2f);  // 1.6: crossed
  EXPECT_EQ(Current(a), "After");
}

}  // namespace
