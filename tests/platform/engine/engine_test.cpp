/*
 * Tests the engine's world, objects, components, routines, random numbers, scene loading and
 * per-context state through its public calls. Most tests build a Context on a temporary folder,
 * make it current with a ContextScope, then drive time by hand with Step. A component writes its
 * lifecycle calls into a list that the fixture lends through a global pointer, so a test can
 * compare the order of calls. Data tests write their JSON files first and create the Context
 * afterwards. Within a test the Context is declared before its scope, so the scope ends while the
 * Context still exists.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/engine.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

// Borrowed from the running fixture: SetUp points it at that fixture's list and TearDown clears
// it. While it is null, Note drops its text instead of writing to a list that is gone.
std::vector<std::string>* g_events = nullptr;
void Note(const std::string& s) {
  if (g_events) g_events->push_back(s);
}

// Logs each lifecycle call as label plus call name, but only counts the two update calls, so
// frames do not flood the list. The label is read at the time of the call: a component fresh from
// AddComponent logs "r.Awake", while one whose fields were filled beforehand logs its own label.
class Recorder : public Behaviour {
  TP_TYPE(Recorder)
  std::string label = "r";
  int count = 0;
  Ref<GameObject> other;
  Ref<Recorder> peer;
  std::vector<int> numbers;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    // These names are also the keys that scene and template JSON use. The two update counters are
    // left out on purpose of this list, and a clone therefore starts them at zero.
    TP_FIELDS(f, label, count, other, peer, numbers);
  }
  void Awake() override { Note(label + ".Awake"); }
  void OnEnable() override { Note(label + ".OnEnable"); }
  void Start() override { Note(label + ".Start"); }
  void Update() override { ++updates; }
  void FixedUpdate() override { ++fixedUpdates; }
  void OnDisable() override { Note(label + ".OnDisable"); }
  void OnDestroy() override { Note(label + ".OnDestroy"); }
  int updates = 0;
  int fixedUpdates = 0;
};
// Data files name the component by this type in "type": "Recorder", so the scene tests depend on
// the registration.
TP_REGISTER_COMPONENT(Recorder);

struct EngineTest : ::testing::Test {
  TempDir dir;
  std::vector<std::string> events;
  void SetUp() override { g_events = &events; }
  void TearDown() override { g_events = nullptr; }
  // Each call gives a new Context over the same two folders. Tests that need authored files write
  // them under "assets" before calling this.
  std::unique_ptr<Context> Make() {
    return std::make_unique<Context>(tp::testing::Options("engine", dir.path() / "data", dir.path() / "assets"));
  }
};

TEST_F(EngineTest, LifecycleRunsInOrderAndStartPrecedesFirstUpdate) {
  auto ctx = Make();
  ContextScope s(*ctx);
  GameObject* go = ctx->world.CreateObject("A");
  auto* r = go->AddComponent<Recorder>();
  // Both calls have happened by the time AddComponent returns; Start waits for the next Step.
  EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  ctx->Step(0.1);
  // One Step runs Start as well as the first Update. Update leaves no event, so Start is still the
  // last entry.
  EXPECT_EQ(events.back(), "r.Start");
  EXPECT_EQ(r->updates, 1);
  // 0.1 / 0.04 is 2.5, and only the two whole steps run.
  EXPECT_EQ(r->fixedUpdates, 2);  // 0.1 s at a 0.04 s step
  go->SetActive(false);
  EXPECT_EQ(events.back(), "r.OnDisable");
  ctx->Step(0.1);
  // The object was inactive for the whole Step, so the count stays at 1.
  EXPECT_EQ(r->updates, 1);
  go->SetActive(true);
  EXPECT_EQ(events.back(), "r.OnEnable");
  ctx->world.Destroy(go);
  EXPECT_FALSE(go->IsDestroyed());  // at the end of the frame
  // The reference is taken while the object is still alive and has to turn false by itself once
  // the Step has removed it. From here on the test goes through ref and leaves the raw pointer
  // alone.
  Ref<GameObject> ref(go);
  ctx->Step(0.1);
  EXPECT_FALSE(ref);
  // Destroying an active object disables it first, so its last two events are OnDisable and
  // OnDestroy.
  EXPECT_EQ(events[events.size() - 2], "r.OnDisable");
  EXPECT_EQ(events.back(), "r.OnDestroy");
}

// Game code that runs outside every client's frame is a missing scope: it
// ends loudly instead of quietly using a context of nobody's.
TEST(ContextDeathTest, CurrentWithoutAContextEndsTheProgram) {
  // The precondition of the death check: with a context left current, Current would return
  // normally and the check would fail for another reason.
  ASSERT_EQ(Context::TryCurrent(), nullptr);
  EXPECT_DEATH(Context::Current(), "no current context");
}

TEST_F(EngineTest, SinglePrecisionFrameTimesNeverLoseAFixedStep) {
  auto ctx = Make();
  ContextScope s(*ctx);
  auto* r = ctx->world.CreateObject("A")->AddComponent<Recorder>();
  ctx->Step(0.04f);  // Start
  // Counting from here leaves the first frame, the one with Start, out of the difference.
  int before = r->fixedUpdates;
  // As a float, 0.04 is about 0.0399999991, a little short of the 0.04 s step. Over 5000 frames
  // the shortfall adds up to roughly 0.0000045 s, far less than one step, so one fixed step per
  // frame is expected.
  for (int i = 0; i < 5000; ++i) ctx->Step(0.04f);
  EXPECT_EQ(r->fixedUpdates - before, 5000);
}

TEST_F(EngineTest, InactiveObjectsAwakeOnFirstActivation) {
  auto ctx = Make();
  ContextScope s(*ctx);
  GameObject* parent = ctx->world.CreateObject("P");
  parent->SetActive(false);
  GameObject* child = ctx->world.CreateObject("C", parent->transform());
  // The child itself was not switched off; its inactive parent is enough to hold back Awake and
  // OnEnable.
  child->AddComponent<Recorder>();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  // Activation reaches down to the child and wakes it at once, without a Step.
  parent->SetActive(true);
  EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
}

TEST_F(EngineTest, TransformHierarchyAndSiblings) {
  auto ctx = Make();
  ContextScope s(*ctx);
  World& w = ctx->world;
  GameObject* p = w.CreateObject("P");
  p->transform()->SetPosition({10, 0, 0});
  p->transform()->SetRotation(math::Euler(0, 90, 0));
  GameObject* a = w.CreateObject("A", p->transform());
  GameObject* b = w.CreateObject("B", p->transform());
  a->transform()->SetLocalPosition({0, 0, 1});
  // A turn of 90 degrees about Y takes local (0, 0, 1) to (1, 0, 0); adding the parent's (10, 0,
  // 0) gives (11, 0, 0).
  Vector3 wp = a->transform()->position();
  EXPECT_NEAR(wp.x, 11, 1e-4);
  EXPECT_NEAR(wp.z, 0, 1e-4);
  EXPECT_EQ(b->transform()->GetSiblingIndex(), 1);
  b->transform()->SetAsFirstSibling();
  EXPECT_EQ(p->transform()->GetChild(0), b->transform());
  EXPECT_EQ(p->transform()->Find("A"), a->transform());
  // Keeping the world position when unparenting.
  a->transform()->SetParent(nullptr, true);
  EXPECT_NEAR(glm::distance(a->transform()->position(), wp), 0, 1e-4);
  // Not keeping it: local values stay.
  a->transform()->SetParent(p->transform(), false);
  // Unparenting turned the world position (11, 0, 0) into the local one. Reparenting without
  // keeping the world pose leaves that local value, though the parent's turn now puts the object
  // at (10, 0, -11) in the world.
  EXPECT_NEAR(glm::distance(a->transform()->localPosition(), Vector3(11, 0, 0)), 0, 1e-4);
  EXPECT_EQ(w.Find("P/B"), b);
}

// Whoever read a transform's version sees it change after any later move of
// it or of a parent, however the moves and reads interleave (the marking of
// children stops early where nobody has looked).
TEST_F(EngineTest, VersionsChangeWithEveryMoveAboveThemThatSomeoneCouldSee) {
  auto ctx = Make();
  ContextScope s(*ctx);
  World& w = ctx->world;
  Transform* root = w.CreateObject("Root")->transform();
  Transform* mid = w.CreateObject("Mid", root)->transform();
  Transform* leaf = w.CreateObject("Leaf", mid)->transform();
  Transform* other = w.CreateObject("Other")->transform();
  // One case: before, the read of the version, then move. The cases share one hierarchy and run in
  // order, so each starts from what the last one left. The closures hold references to the
  // transforms above.
  struct Step {
    const char* what;
    std::function<void()> before, move;  // before: done ahead of the watcher's read
    Transform* watched;
  };
  auto nothing = [] {};
  Step steps[] = {
      {"the root twice, unread between", nothing,
       [&] {
         root->SetPosition({1, 0, 0});
         root->SetPosition({2, 0, 0});
       },
       leaf},
      {"the middle, then the root", nothing,
       [&] {
         mid->SetLocalPosition({0, 1, 0});
         root->SetPosition({3, 0, 0});
       },
       leaf},
      {"the leaf alone", nothing, [&] { leaf->SetLocalRotation(math::Euler(0, 30, 0)); }, leaf},
      {"the root, watching the middle", nothing, [&] { root->SetPosition({4, 0, 0}); }, mid},
      {"a new parent's move", [&] { leaf->SetParent(other, true); }, [&] { other->SetPosition({0, 0, 5}); }, leaf},
      // The middle has changed unread; the leaf comes back under it read.
      {"the root, over a parent nobody read",
       [&] {
         root->SetPosition({5, 0, 0});
         // This also puts the leaf back under the middle, so the second pass over the table starts
         // from the same hierarchy as the first.
         leaf->SetParent(mid, false);
       },
       [&] { root->SetPosition({6, 0, 0}); }, leaf},
  };
  // Once with the pose worked out before the moves, once without.
  for (bool readPose : {false, true})
    for (auto& step : steps) {
      step.before();
      uint64_t seen = step.watched->version();
      if (readPose) step.watched->position();
      step.move();
      // Only a difference is asked for, not an increase by one. In the second pass "other" already
      // stands at (0, 0, 5), so setting the same value again has to change the version too.
      EXPECT_NE(step.watched->version(), seen) << step.what << (readPose ? " (pose read)" : "");
    }
  // The world pose follows every move, read or not.
  root->SetPosition({0, 0, 0});
  mid->SetLocalPosition({0, 0, 0});
  root->SetPosition({7, 0, 0});
  // Neither the root nor the middle is ever rotated, so positions simply add up. The leaf's own
  // offset is read back because the reparenting that kept its world pose gave it one.
  EXPECT_NEAR(glm::distance(leaf->position(), Vector3(7, 0, 0) + leaf->localPosition()), 0, 1e-4);
  root->SetPosition({8, 0, 0});
  root->SetPosition({9, 0, 0});
  EXPECT_NEAR(leaf->position().x, 9 + leaf->localPosition().x, 1e-4);
}

TEST_F(EngineTest, InstantiateCopiesFieldsAndRemapsInnerReferences) {
  auto ctx = Make();
  ContextScope s(*ctx);
  World& w = ctx->world;
  GameObject* outside = w.CreateObject("Outside");
  GameObject* root = w.CreateObject("Pod");
  GameObject* child = w.CreateObject("Eye", root->transform());
  auto* rr = root->AddComponent<Recorder>();
  auto* rc = child->AddComponent<Recorder>();
  rr->label = "root";
  rr->count = 7;
  rr->numbers = {1, 2, 3};
  rr->other = outside;
  rr->peer = rc;
  // Drops the events of building the original, so the front entry below is the first call made by
  // Instantiate.
  events.clear();
  GameObject* clone = w.Instantiate(root);
  EXPECT_EQ(clone->name, "Pod(Clone)");
  auto* cr = clone->GetComponent<Recorder>();
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->label, "root");
  EXPECT_EQ(cr->count, 7);
  EXPECT_EQ(cr->numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cr->other.get(), outside);                                       // outside: kept
  EXPECT_EQ(cr->peer.get(), clone->transform()->GetChild(0)->GetComponent<Recorder>());  // inside: remapped
  EXPECT_EQ(cr->updates, 0);  // run-time state is not copied
  // The label is already "root" here, which shows that fields are copied before Awake runs. It
  // also shows the root waking before its child, whose label is still "r".
  EXPECT_EQ(events.front(), "root.Awake");
}

// Notes each resume together with the frame it happened in. The routine keeps raw pointers, so the
// list and the Time must outlive it.
Routine Steps(std::vector<std::string>* out, Time* t) {
  out->push_back("begin");
  co_await NextFrame();
  out->push_back("frame " + std::to_string(t->frameCount));
  co_await WaitForSeconds(0.1);
  out->push_back("waited " + std::to_string(t->frameCount));
}

TEST_F(EngineTest, RoutinesRunToFirstWaitAtOnceThenAcrossFrames) {
  auto ctx = Make();
  ContextScope s(*ctx);
  GameObject* go = ctx->world.CreateObject("R");
  auto* r = go->AddComponent<Recorder>();
  std::vector<std::string> out;
  // StartCoroutine runs the body up to its first wait before returning, hence "begin" without a
  // Step.
  Coroutine c = r->StartCoroutine(Steps(&out, &ctx->time()));
  EXPECT_EQ(out, (std::vector<std::string>{"begin"}));
  ctx->Step(1.0 / 30);
  // The 0.1 s wait begins in this frame 1. Frames 2 and 3 bring only 2/30 s, and frame 4 completes
  // 3/30 s.
  EXPECT_EQ(out.back(), "frame 1");
  ctx->Step(1.0 / 30);
  ctx->Step(1.0 / 30);
  EXPECT_TRUE(c->IsRunning());
  ctx->Step(1.0 / 30);  // three frames of 1/30 s after the wait began
  EXPECT_EQ(out.back(), "waited 4");
  EXPECT_FALSE(c->IsRunning());
}

// Counts once at the start and once per frame after that. It has no end of its own, so it runs
// until it is stopped or its owner goes.
Routine Forever(int* n) {
  for (;;) {
    ++*n;
    co_await NextFrame();
  }
}

TEST_F(EngineTest, RoutinesStopByHandleAndDieWithTheirOwner) {
  auto ctx = Make();
  ContextScope s(*ctx);
  GameObject* go = ctx->world.CreateObject("R");
  auto* r = go->AddComponent<Recorder>();
  int a = 0, b = 0;
  Coroutine ca = r->StartCoroutine(Forever(&a));
  Coroutine cb = r->StartCoroutine(Forever(&b));
  tp::testing::Run(*ctx, 3);
  r->StopCoroutine(ca);
  tp::testing::Run(*ctx, 3);
  // One count at the start plus three frames gives 4 for the stopped routine; the other gets three
  // frames more, 1 + 3 + 3 = 7.
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 7);
  go->SetActive(false);  // switching the object off ends its routines
  EXPECT_FALSE(cb->IsRunning());
  go->SetActive(true);
  Coroutine cc = r->StartCoroutine(Forever(&a));
  ctx->world.Destroy(go);
  ctx->Step(1.0 / 30);
  EXPECT_FALSE(cc->IsRunning());
  // Covers all three ways of ending: by handle, by deactivation and by destruction. None may leave
  // an entry behind.
  EXPECT_EQ(ctx->world.RoutineCount(), 0u);
}

Routine Child(int* n) {
  co_await WaitForSeconds(0.2);
  *n = 1;
}
// Chains three kinds of wait and reports through the pointers. "after" proves that the child had
// finished before this routine resumed, and "fixed" is the number of fixed steps between starting
// the last wait and returning from it.
Routine Parent(int* n, bool* after, int* fixed, World* w) {
  co_await Run(Child(n));
  *after = (*n == 1);
  // The lambda copies the pointer, not the number, so it sees the value the test writes later.
  co_await WaitUntil([n] { return *n == 2; });
  long long before = w->fixedSteps();
  co_await WaitForFixedUpdate();
  *fixed = int(w->fixedSteps() - before);
}

TEST_F(EngineTest, RoutinesWaitForOtherRoutinesConditionsAndFixedSteps) {
  auto ctx = Make();
  ContextScope s(*ctx);
  auto* r = ctx->world.CreateObject("R")->AddComponent<Recorder>();
  int n = 0, fixed = 0;
  bool after = false;
  Coroutine c = r->StartCoroutine(Parent(&n, &after, &fixed, &ctx->world));
  // Long enough for the child's 0.2 s; after that the parent stays in WaitUntil, since nothing has
  // set n to 2 yet.
  tp::testing::Run(*ctx, 8);
  EXPECT_TRUE(after);
  EXPECT_TRUE(c->IsRunning());
  n = 2;
  tp::testing::Run(*ctx, 3);
  EXPECT_FALSE(c->IsRunning());
  EXPECT_EQ(fixed, 1);
}

TEST_F(EngineTest, SeededRandomRepeatsAndStaysInRange) {
  // Two generators with one seed. Each draw from a is matched by one from b, even where b's result
  // is thrown away, because a skipped draw would shift the two sequences against each other.
  Random a, b;
  a.InitState(42);
  b.InitState(42);
  for (int i = 0; i < 100; ++i) {
    int x = a.Range(3, 7);
    EXPECT_EQ(x, b.Range(3, 7));
    EXPECT_GE(x, 3);
    // The integer range excludes its upper end, while the float range below may include it.
    EXPECT_LT(x, 7);
    float f = a.Range(-1.f, 1.f);
    b.Range(-1.f, 1.f);
    EXPECT_GE(f, -1.f);
    EXPECT_LE(f, 1.f);
    EXPECT_LE(glm::length(a.insideUnitSphere()), 1.f);
    b.insideUnitSphere();
  }
  // An empty integer range gives its lower end.
  EXPECT_EQ(a.Range(5, 5), 5);
}

// --- authored data ----------------------------------------------------------------

struct Palette : Asset {
  TP_TYPE(Palette)
  std::vector<Color> colors;
  int size = 0;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, colors, size); }
};
// Lets a data file choose this type with "asset": "Palette"; its "fields" object then uses the
// names declared above.
TP_REGISTER_DATA_ASSET(Palette);

TEST_F(EngineTest, ScenesLoadFromDataWithReferencesAndTemplates) {
  // The list of scenes that may be loaded; a name outside it is refused even when asked for
  // correctly.
  dir.Write("assets/scenes/build.json", R"(["Start", "Next"])");
  dir.Write("assets/resources/Things/Pod.json",
            R"({"object": {"name": "Pod", "components": [{"type": "Recorder", "label": "pod", "count": 3}],
                 "children": [{"name": "Hat", "position": [0, 1, 0]}]}})");
  dir.Write("assets/resources/Palette.json", R"({"asset": "Palette", "fields": {"colors": ["#ff0000", [0, 1, 0]], "size": 2}})");
  // "#b" points to an object further down the file, so references cannot be settled while A is
  // being read. The third object names a component type its template already has, which changes
  // that component instead of adding a second one.
  dir.Write("assets/scenes/Start.json", R"({"objects": [
      {"name": "A", "id": "a", "components": [{"type": "Recorder", "label": "a", "peer": "#b", "other": {"resource": "Things/Pod"}}]},
      {"name": "B", "id": "b", "components": [{"type": "Recorder", "label": "b"}]},
      {"template": "Things/Pod", "name": "Placed", "position": [5, 0, 0], "components": [{"type": "Recorder", "count": 9}]}
    ]})");
  dir.Write("assets/scenes/Next.json", R"({"objects": [{"name": "N"}]})");
  auto ctx = Make();
  ContextScope s(*ctx);
  auto op = ctx->scenes().LoadSceneAsync("Start");
  // With activation held back, progress stops at 0.9 and none of the scene's objects can be found
  // in the world, however many frames pass.
  op->allowSceneActivation = false;
  tp::testing::Run(*ctx, 5);
  EXPECT_FLOAT_EQ(op->progress, 0.9f);
  EXPECT_FALSE(op->isDone);
  EXPECT_EQ(ctx->world.Find("A"), nullptr);
  op->allowSceneActivation = true;
  ctx->Step(1.0 / 30);
  ASSERT_TRUE(op->isDone);
  EXPECT_EQ(ctx->scenes().GetActiveScene()->name, "Start");
  GameObject* a = ctx->world.Find("A");
  ASSERT_NE(a, nullptr);
  auto* ra = a->GetComponent<Recorder>();
  EXPECT_EQ(ra->peer.get(), ctx->world.Find("B")->GetComponent<Recorder>());
  ASSERT_TRUE(ra->other);
  // A "resource" reference leads to the template itself, not to a copy placed in the scene.
  EXPECT_TRUE(ra->other->isAsset());
  GameObject* placed = ctx->world.Find("Placed");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->GetComponent<Recorder>()->count, 9);          // override
  EXPECT_EQ(placed->GetComponent<Recorder>()->label, "pod");      // from the template
  EXPECT_EQ(placed->GetComponents<Recorder>().size(), 1u);
  EXPECT_NEAR(placed->transform()->Find("Hat")->position().y, 1, 1e-5);
  auto* pal = ctx->resources().Load<Palette>("Palette");
  ASSERT_NE(pal, nullptr);
  // A "#rrggbb" text gets full alpha.
  EXPECT_EQ(pal->colors[0], Color(1, 0, 0, 1));
  EXPECT_EQ(pal, ctx->resources().Load<Palette>("Palette"));  // loaded once

  // A single load replaces the scene; objects kept across scenes survive.
  GameObject* keep = ctx->world.CreateObject("Keep");
  // Has to come before the load, which takes away the old scene's objects in the next Step.
  ctx->world.DontDestroyOnLoad(keep);
  ctx->scenes().LoadScene("Next");
  ctx->Step(1.0 / 30);
  EXPECT_EQ(ctx->world.Find("A"), nullptr);
  EXPECT_NE(ctx->world.Find("N"), nullptr);
  EXPECT_NE(ctx->world.Find("Keep"), nullptr);
  EXPECT_EQ(ctx->scenes().GetActiveScene()->name, "Next");
}

TEST_F(EngineTest, BrokenDataIsALogLineAndAFailedLoadNotACrash) {
  // "Missing" is listed here but has no file, while "NotBuilt" has neither, so the two failures
  // can be told apart.
  dir.Write("assets/scenes/build.json", R"(["Broken", "BadField", "Missing", "Cycle"])");
  dir.Write("assets/scenes/Broken.json", R"({"objects": [ {"name": )");
  dir.Write("assets/scenes/BadField.json", R"({"objects": [{"name": "X", "components": [{"type": "Recorder", "count": "many"}, {"type": "Nope"}]}]})");
  dir.Write("assets/resources/Loop.json", R"({"object": {"name": "L", "children": [{"template": "Loop"}]}})");
  dir.Write("assets/scenes/Cycle.json", R"({"objects": [{"template": "Loop"}]})");
  auto ctx = Make();
  ContextScope s(*ctx);
  struct Case {
    const char* scene;
    const char* says;
  };
  for (const Case& c : {Case{"Broken", "Malformed data file scenes/Broken.json"},
                        Case{"BadField", "expected a number"},
                        Case{"Missing", "Missing data file scenes/Missing.json"},
                        Case{"Cycle", "Template Loop contains itself"},
                        Case{"NotBuilt", "not in the build"}}) {
    // Without this, a message from an earlier case could satisfy the check below.
    ctx->log.ClearLines();
    auto op = ctx->scenes().LoadSceneAsync(c.scene);
    tp::testing::Run(*ctx, 4);
    // A failed load is also done, so code that waits for isDone does not hang.
    EXPECT_TRUE(op->failed) << c.scene;
    EXPECT_TRUE(op->isDone) << c.scene;
    EXPECT_TRUE(ctx->log.Contains(c.says, LogLevel::Error)) << c.scene;
  }
  EXPECT_EQ(ctx->resources().LoadTemplate("Nowhere"), nullptr);
  EXPECT_EQ(ctx->resources().Load<Palette>("Nowhere"), nullptr);
  // X had a valid name but a bad field; the failed load leaves no half-built object in the world.
  EXPECT_EQ(ctx->world.Find("X"), nullptr);
}

// Every asset kind kept outside the data files has its loader in the registry
// (the modules' static registrations survived the link) and loads one authored
// asset of the game's.
TEST_F(EngineTest, EveryLoadedAssetKindComesThroughTheRegistry) {
  Context ctx(tp::testing::Options("engine", dir.path() / "data"));
  ContextScope scope(ctx);
  struct Case { const char* kind; const char* name; };
  for (const Case& c : {Case{"Mesh", "Box"}, Case{"AudioClip", "AUDIENCE_Clapping_Hall_04_Crop1_stereo"},
                        Case{"Sprite", "ui/close"}, Case{"Material", "#ff8000"},
                        Case{"AnimatorController", "Player"}, Case{"AnimationClip", "Dance00"},
                        Case{"Avatar", "Pod"}}) {
    // Checked apart from the asset, so a lost registration reads differently from an asset that is
    // not found.
    EXPECT_NE(TypeRegistry::Get().Loader(c.kind), nullptr) << c.kind;
    Asset* a = ctx.resources().GetNamed(c.kind, c.name);
    ASSERT_NE(a, nullptr) << c.kind << " " << c.name;
    EXPECT_EQ(a->name, c.name) << c.kind;
  }
  EXPECT_EQ(ctx.resources().GetNamed("Sprite", "ui/no-such-sprite"), nullptr);
}

TEST_F(EngineTest, ContextsKeepTheirOwnState) {
  auto c1 = Make();
  auto c2 = Make();
  struct Counter {
    int n = 0;
  };
  {
    ContextScope s(*c1);
    Context::Current().Get<Counter>().n = 5;
  }
  {
    ContextScope s(*c2);
    // Get creates the value on first use, separately in each Context, so the 5 stored in the first
    // one does not show here.
    EXPECT_EQ(Context::Current().Get<Counter>().n, 0);
  }
  EXPECT_EQ(c1->Get<Counter>().n, 5);
}

}  // namespace
