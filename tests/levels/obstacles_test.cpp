/*
 * Exercises the obstacle levels by building their templates in in-process game contexts that
 * advance only when a test steps them. A Clients object holds the contexts, the room core they
 * share and the scratch assets, and As makes one context current while a test works in it. Most
 * tests call a pod's collision or trigger handler directly, step time and then compare what the
 * tiles show; the last test lets the motor and the physics make the contact. Tests with several
 * clients act on client 0 and expect the same outcome on the others, matching objects by index,
 * name or place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "levels/bouncing_balls.h"
#include "levels/fake_doors.h"
#include "levels/fake_floors.h"
#include "levels/hex_tiles.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/engine/render_data.h"
#include "platform/nav/navigation.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "platform/motor/motor.h"
#include "player/example_character_controller.h"
#include "player/k_player.h"
#include "test_support.h"

using namespace tp;
namespace fs = std::filesystem;

namespace {

// Thirty frames to a second. Waits in these tests are counted in whole frames of this length.
constexpr double kFrame = 1.0 / 30.0;

// The game's obstacle templates, and a bare participant (a view and the
// entity), in a scratch assets folder shared by every client of a test.
void WriteAssets(const tp::testing::TempDir& dir) {
  fs::path from = fs::path(TP_ASSETS_DIR) / "resources" / "Levels" / "Obstacles";
  fs::path to = dir.path() / "assets" / "resources" / "Levels" / "Obstacles";
  // Also makes the assets and resources folders that the single-file copies below need, since
  // copy_file creates no directories.
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.path().extension() == ".json") fs::copy_file(e.path(), to / e.path().filename());
  fs::copy(fs::path(TP_ASSETS_DIR) / "input", dir.path() / "assets" / "input", fs::copy_options::recursive);
  fs::copy_file(fs::path(TP_ASSETS_DIR) / "resources" / "GlobalInfoData.json",
                dir.path() / "assets" / "resources" / "GlobalInfoData.json");
  fs::copy_file(fs::path(TP_ASSETS_DIR) / "layers.json", dir.path() / "assets" / "layers.json");
  dir.Write("assets/scenes/build.json", R"(["Level"])");
  // The template names no collider and no motor, so tests using it call the contact handlers
  // themselves. Its playerControl is overwritten in Pod.
  dir.Write("assets/resources/TestPod.json", R"({"object": {"name": "TestPod", "tag": "Player",
      "components": [{"type": "NetworkView"}, {"type": "KPlayer", "playerControl": 0}]}})");
}

// Clients on one room core: client 0 creates the room (master), the others join.
struct Clients {
  // Declared first and so destroyed last: the contexts go before the room core handle, and both
  // before the folder that holds their data and assets.
  tp::testing::TempDir dir;
  // Room time, which moves only in Step.
  double now = 100;
  std::shared_ptr<net::RoomCore> core;
  std::vector<std::unique_ptr<Context>> ctx;

  Clients() {
    Log::SetConsoleLevel(LogLevel::Error);
    WriteAssets(dir);
    net::RoomCoreSettings s;
    // The clock reads this object's own member through the captured pointer, so a Clients has to
    // stay at one address for as long as the core lives.
    s.clock = [this] { return now; };
    core = std::make_shared<net::RoomCore>(std::move(s));
  }
  // Makes client i's context current while fn runs, which code that goes through
  // Context::Current() or an instance lookup depends on. The plain auto return type drops
  // references, so fn's result comes back by value: hand out pointers, not references.
  template <class F>
  auto As(size_t i, F&& fn) {
    ContextScope scope(*ctx[i]);
    return fn();
  }
  // Appends a client whose index is its place in ctx. Each one has its own data folder ("c0",
  // "c1") but reads the shared assets.
  Context& Add(const std::string& level, bool inRoom) {
    std::string nick = "c" + std::to_string(ctx.size());
    ctx.push_back(std::make_unique<Context>(
        tp::testing::Options(nick, dir.path() / "data" / nick, dir.path() / "assets")));
    Context& c = *ctx.back();
    ContextScope scope(c);
    // The scene is created empty in code instead of being loaded; WriteAssets puts no scene file
    // of this name in the scratch folder.
    c.world.SetActiveScene(c.world.CreateScene(level, 0, "scenes/" + level + ".json"));
    if (inRoom) {
      // The server and the nickname are set before connecting, so the connection is made to the
      // shared core under that name.
      Context::Current().Get<net::RoomClient>().UseLocalServer(core);
      Context::Current().Get<net::RoomClient>().SetNickName(nick);
      Context::Current().Get<net::RoomClient>().ConnectUsingSettings("1.0");
    }
    return c;
  }
  // n clients in one room.
  void InRoom(const std::string& level, int n) {
    // All clients connect first and get two frames to do so. Then client 0 creates the room, and
    // the others join one at a time, so the join order follows the index and the room exists
    // before anyone asks for it.
    for (int i = 0; i < n; ++i) Add(level, true);
    Step(2);
    As(0, [] { Context::Current().Get<net::RoomClient>().CreateRoom("100"); });
    Step(2);
    for (int i = 1; i < n; ++i) {
      As(size_t(i), [] { Context::Current().Get<net::RoomClient>().JoinRoom("100"); });
      Step(2);
    }
  }
  // Each frame moves the room clock once and then steps the clients in index order, so they all
  // run a frame at the same room time.
  void Step(int frames = 1) {
    for (int f = 0; f < frames; ++f) {
      now += kFrame;
      for (auto& c : ctx) c->Step(kFrame);
    }
  }
  // Adding a half rounds to the nearest frame: 0.4 s comes to 12 frames even if the division
  // yields slightly less than 12, where plain truncation would give 11.
  void Seconds(double s) { Step(int(s / kFrame + 0.5)); }
  World& W(size_t i) { return ctx[i]->world; }
  // Builds the template in client i's world only. Nothing is sent to the room, so a test with
  // several clients calls this once for each.
  GameObject* Make(size_t i, const std::string& templ) {
    return As(i, [&] { return W(i).Instantiate(ctx[i]->resources().LoadTemplate(templ)); });
  }
  // Supplies the round state that the contact handlers look at. Start is the running round; in
  // Countdown, for example, touching a hex tile removes nothing.
  PlayerSpawner* Spawner(size_t i, GameState state = GameState::Start) {
    return As(i, [&] {
      auto* sp = W(i).CreateObject("GameManager")->AddComponent<PlayerSpawner>();
      sp->gameState = state;
      return sp;
    });
  }
  // A participant owned by client i (a room object of its own when in a room).
  KPlayer* Pod(size_t i, Vector3 at, PlayerControl control = PlayerControl::Human) {
    return As(i, [&] {
      // In a room the pod is made through the room client, so the other clients receive a copy
      // with the same view id; outside one it is a plain local object. The rotation is the
      // identity, w first.
      GameObject* go = Context::Current().Get<net::RoomClient>().InRoom() ? Context::Current().Get<net::RoomClient>().Instantiate("TestPod", at, {1, 0, 0, 0})
                                            : W(i).Instantiate(ctx[i]->resources().LoadTemplate("TestPod"), at,
                                                               {1, 0, 0, 0});
      auto* k = go->GetComponent<KPlayer>();
      k->playerControl = control;
      return k;
    });
  }
  // Finds client i's counterpart of a pod by view id. The result is null while that client has no
  // such view, so step a few frames after Pod before calling this.
  KPlayer* CopyOf(size_t i, KPlayer* k) {
    net::NetworkView* v = As(i, [&] { return Context::Current().Get<net::RoomClient>().FindView(k->pv->ViewID()); });
    return v ? v->GetComponent<KPlayer>() : nullptr;
  }
};

// A tile carries two kinds of box, a trigger that notices the pod and a solid one that holds it
// up. This gives the first trigger, or null if there is none.
Collider* TriggerOf(GameObject* go) {
  for (BoxCollider* b : go->GetComponents<BoxCollider>())
    if (b->isTrigger) return b;
  return nullptr;
}
// The box that a removal switches off, whereas the trigger stays enabled.
Collider* SolidOf(GameObject* go) {
  for (BoxCollider* b : go->GetComponents<BoxCollider>())
    if (!b->isTrigger) return b;
  return nullptr;
}
// What a removal leaves on a tile: shown, standing and no hole in the mesh.
struct TileLook {
  // In order: the renderer is enabled, the solid box is enabled, and a nav mesh obstacle is
  // present and enabled.
  bool shown, solid, carved;
  bool operator==(const TileLook& o) const { return shown == o.shown && solid == o.solid && carved == o.carved; }
};
// The object must have a renderer and a solid box, as both are dereferenced unchecked. A missing
// obstacle is allowed and reads as not carved.
TileLook Look(GameObject* tile) {
  auto* obstacle = tile->GetComponent<NavMeshObstacle>();
  return {tile->GetComponent<Renderer>()->enabled, SolidOf(tile)->enabled, obstacle && obstacle->enabled()};
}
// A removal flips all three flags, so comparing with these two values also catches a tile that is
// only half removed.
const TileLook kStanding{true, true, false};
const TileLook kGone{false, false, true};

// A hand-made contact with only the object, its transform and its first collider filled in. The
// other Collision fields keep their defaults, so a handler that needs contact points would find
// none here.
Collision Touch(GameObject* other) {
  Collision c;
  c.gameObject = other;
  c.transform = other->transform();
  c.collider = other->GetComponent<Collider>();
  return c;
}

// The hex arena: seven layers 20 apart, `perLayer` tiles each, layer 6 with
// the warning material at entry 3.
std::vector<HexagonSpawner*> HexArena(Clients& cl, size_t i, int perLayer = 4) {
  return cl.As(i, [&] {
    std::vector<HexagonSpawner*> layers;
    GameObject* tile = cl.ctx[i]->resources().LoadTemplate("Levels/Obstacles/HexTile");
    GameObject* looks = cl.ctx[i]->resources().LoadTemplate("Levels/Obstacles/HexFloor");
    for (int k = 0; k < 7; ++k) {
      GameObject* layer = cl.W(i).CreateObject("Floor" + std::to_string(k));
      layer->transform()->SetPosition({0, 20.f * float(k), 0});
      // The tiles are hung on the layer before the spawner is added, because the spawner lists the
      // children it finds. A spawner added to a bare layer starts with an empty list, as the
      // layout test checks.
      for (int t = 0; t < perLayer; ++t)
        cl.W(i).Instantiate(tile, {3.f * float(t), 20.f * float(k), 0}, {1, 0, 0, 0}, layer->transform());
      auto* s = layer->AddComponent<HexagonSpawner>();
      // The materials come straight from the template, which is never instantiated, so all layers
      // share the same pointers and materials can be compared by identity.
      s->color = looks->GetComponent<HexagonSpawner>()->color;
      layers.push_back(s);
    }
    return layers;
  });
}
// Contacts and looks concern the part below a tile's root, which carries the renderer and the
// boxes that Look reads.
GameObject* HexPart(HexagonSpawner* s, int i) { return s->TilePart(i)->gameObject(); }
Material* Shown(GameObject* go) { return go->GetComponent<Renderer>()->sharedMaterial(); }

}  // namespace

// --- fake floors ------------------------------------------------------------------

TEST(FakeFloors, FieldOfTwelveByTwelveLosesTheTilesUnderThePath) {
  Clients cl;
  cl.Add("FakeFloors", false);
  GameObject* field = cl.Make(0, "Levels/Obstacles/FakeFloorField");
  auto* m = field->GetComponent<FakeFloorsManager>();
  // The path is laid and the tiles beneath it are taken out during the first frames, not by Make
  // itself.
  cl.Step(3);
  GameObject* path = cl.As(0, [] { return FindRealFloorPathRoot(); });
  ASSERT_NE(path, nullptr);
  ASSERT_NE(m->realFloorPath.get(), nullptr);
  // The manager keeps the template it chose, and the path in the scene is an instance of it, hence
  // the suffix.
  EXPECT_EQ(path->name, m->realFloorPath->name + "(Clone)");
  int pieces = path->transform()->childCount();
  EXPECT_GT(pieces, 20);
  // Each path piece replaces one fake tile: a path of 30 pieces would leave 114 children and as
  // many entries in the list.
  EXPECT_EQ(field->transform()->childCount(), 144 - pieces);
  EXPECT_EQ(m->fakeFloorPos.size(), size_t(144 - pieces));
  // Fake tiles and path pieces together cover the 12 x 12 lattice (corners at
  // x +-27.5, z 32.5 and 87.5) once each, at the floor's height give or take 0.1.
  std::map<std::pair<int, int>, int> cover;
  auto add = [&](Transform* t) {
    // Turns a position into a cell of the 5-unit lattice. x = -27.5 is column 0 and x = 27.5 is 55
    // / 5 = column 11; z = 87.5 is likewise row 11. The rounding checks fail for anything lying
    // between cells.
    Vector3 p = t->position();
    float col = (p.x + 27.5f) / 5, row = (p.z - 32.5f) / 5;
    EXPECT_NEAR(col, std::round(col), 1e-3f);
    EXPECT_NEAR(row, std::round(row), 1e-3f);
    EXPECT_NEAR(p.y, -0.5f, 0.1001f);
    cover[{int(std::lround(row)), int(std::lround(col))}]++;
  };
  for (Transform* t : field->transform()->children()) add(t);
  for (Transform* t : path->transform()->children()) add(t);
  ASSERT_EQ(cover.size(), 144u);
  // The map is sorted by row and then column, so its two ends are the lowest and highest cells
  // covered.
  EXPECT_EQ(cover.begin()->first, std::make_pair(0, 0));
  EXPECT_EQ(cover.rbegin()->first, std::make_pair(11, 11));
  // A count of 2 would mean that a fake tile was left under a path piece.
  for (auto& [cell, n] : cover) EXPECT_EQ(n, 1) << cell.first << "," << cell.second;
  // The path leads from the first row to the last.
  float minZ = 1e9f, maxZ = -1e9f;
  for (Transform* piece : path->transform()->children())
    minZ = std::min(minZ, piece->position().z), maxZ = std::max(maxZ, piece->position().z);
  EXPECT_NEAR(minZ, 32.5f, 0.01f);
  EXPECT_NEAR(maxZ, 87.5f, 0.01f);
}

TEST(FakeFloors, ATileEnteredGoesTwoFramesLaterEvenForAnInvinciblePod) {
  for (bool invincible : {false, true}) {
    Clients cl;
    cl.Add("FakeFloors", false);
    cl.Spawner(0);
    GameObject* field = cl.Make(0, "Levels/Obstacles/FakeFloorField");
    KPlayer* pod = cl.Pod(0, {0, 0, 40});
    cl.Step(3);
    auto* m = field->GetComponent<FakeFloorsManager>();
    // The tile is fetched before the pod enters it, because its list entry disappears during that
    // very call.
    GameObject* tile = m->fakeFloorPos[0]->gameObject();
    size_t before = m->fakeFloorPos.size();
    pod->isInvincible = invincible;
    cl.As(0, [&] { pod->OnTriggerEnter(TriggerOf(tile)); });
    // Two effects at different times: the list loses the tile at once, while its look stays
    // unchanged through the first frame and changes in the second.
    EXPECT_EQ(m->fakeFloorPos.size(), before - 1) << invincible;
    EXPECT_EQ(Look(tile), kStanding);
    cl.Step();
    EXPECT_EQ(Look(tile), kStanding);
    cl.Step();
    EXPECT_EQ(Look(tile), kGone) << invincible;
    // The trigger has to stay on, since the tile can be entered again after it has gone.
    EXPECT_TRUE(TriggerOf(tile)->enabled);
    // Entering it again repeats the same changes.
    cl.As(0, [&] { pod->OnTriggerEnter(TriggerOf(tile)); });
    cl.Step(2);
    EXPECT_EQ(Look(tile), kGone);
    // Still one fewer than at the start: a second entry must not take some other tile off the
    // list.
    EXPECT_EQ(m->fakeFloorPos.size(), before - 1);
  }
}

TEST(FakeFloors, TouchedPieceTintsForTenSecondsButNotForAnInvinciblePod) {
  Clients cl;
  cl.Add("FakeFloors", false);
  PlayerSpawner* sp = cl.Spawner(0);
  cl.Make(0, "Levels/Obstacles/FakeFloorField");
  KPlayer* pod = cl.Pod(0, {0, 0, 40});
  cl.Step(3);
  GameObject* path = cl.As(0, [] { return FindRealFloorPathRoot(); });
  GameObject* piece = path->transform()->GetChild(0)->gameObject();
  auto* ctrl = piece->GetComponent<RealFloorController>();
  ASSERT_NE(ctrl->tintMaterial, nullptr);

  // The two refused touches, by an invincible pod and after the round is complete, come before any
  // tint, because a piece already tinted would hide a wrong one.
  pod->isInvincible = true;
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(piece)); });
  EXPECT_NE(Shown(piece), ctrl->tintMaterial);
  pod->isInvincible = false;
  sp->RoundComplete = true;
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(piece)); });
  EXPECT_NE(Shown(piece), ctrl->tintMaterial);
  sp->RoundComplete = false;

  cl.As(0, [&] { pod->OnCollisionEnter(Touch(piece)); });
  EXPECT_EQ(Shown(piece), ctrl->tintMaterial);
  cl.Seconds(5);
  // This touch must not restart the ten seconds. At 5 + 4.8 = 9.8 s the tint is still there and at
  // 10.2 s it is gone, whereas a restart would keep it until 15 s.
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(piece)); });  // again while tinted
  cl.Seconds(4.8);
  EXPECT_EQ(Shown(piece), ctrl->tintMaterial);
  cl.Seconds(0.4);  // ten seconds after the first touch
  EXPECT_EQ(Shown(piece), ctrl->originalMaterial);
  // Now at 16.2 s, past the moment when a second timer begun at 5 s would have run out.
  cl.Seconds(6);
  EXPECT_EQ(Shown(piece), ctrl->originalMaterial);
}

// --- hex tiles ----------------------------------------------------------------------

TEST(HexTiles, TouchedTileWarnsThenFallsAfterOneAndAHalfSeconds) {
  Clients cl;
  cl.Add("HexTiles", false);
  PlayerSpawner* sp = cl.Spawner(0);
  auto layers = HexArena(cl, 0);
  KPlayer* pod = cl.Pod(0, {0, 21, 0});
  cl.Step();
  // The warning material is entry 3 of the top layer's list, even for a tile touched on another
  // layer.
  Material* warning = layers[6]->color[3];
  GameObject* part = HexPart(layers[1], 2);
  Material* own = Shown(part);
  ASSERT_NE(own, warning);

  // No removal outside the running round, nor by an invincible pod.
  sp->gameState = GameState::Countdown;
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(part)); });
  sp->gameState = GameState::Start;
  pod->isInvincible = true;
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(part)); });
  pod->isInvincible = false;
  // Longer than the delay of one and a half seconds, so a removal wrongly started by either touch
  // would have finished by now.
  cl.Seconds(2);
  EXPECT_EQ(Shown(part), own);
  EXPECT_EQ(Look(part), kStanding);

  cl.As(0, [&] { pod->OnCollisionEnter(Touch(part)); });
  EXPECT_EQ(Shown(part), warning);
  cl.Seconds(0.4);
  // The delay runs from the first touch. The tile stands at 0.4 + 1.0 = 1.4 s and is gone at 1.6
  // s; counting again from this touch would keep it until 1.9 s.
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(part)); });  // landing on it again
  cl.Seconds(1.0);
  EXPECT_EQ(Look(part), kStanding);
  cl.Seconds(0.2);
  EXPECT_EQ(Look(part), kGone);
  // At 2.1 s any removal begun by the second touch would be over too, and it must have changed
  // nothing.
  cl.Seconds(0.5);
  EXPECT_EQ(Look(part), kGone);
  EXPECT_EQ(Shown(part), warning);
  EXPECT_EQ(layers[1]->hexTiles.size(), 4u);  // fallen tiles stay listed
}

TEST(HexTiles, LayoutRowsColumnsAndLayerOfAHeight) {
  Clients cl;
  cl.Add("HexTiles", false);
  struct Case { int rows, cols; std::vector<float> xs, zs; };
  // The expected values are step numbers along each axis, not world units. They start at minus
  // half the count, rounded down to a whole number: 5 columns run from -2 to 2, but 4 columns from
  // -2 to 1. No rows means no tiles at all.
  const Case cases[] = {
      {1, 5, {-2, -1, 0, 1, 2}, {0}},
      {1, 4, {-2, -1, 0, 1}, {0}},
      {3, 1, {0}, {-1, 0, 1}},
      {0, 3, {}, {}},
  };
  for (const Case& c : cases) {
    HexagonSpawner* s = cl.As(0, [&] {
      GameObject* go = cl.W(0).CreateObject("Layer");
      // Placed away from the origin to show that the tiles take only their height from the layer:
      // the x and z expected below are centred on zero, not on 50.
      go->transform()->SetPosition({50, 40, 50});
      auto* sp = go->AddComponent<HexagonSpawner>();
      EXPECT_TRUE(sp->hexTiles.empty());  // no children, no tiles
      sp->hexTile = cl.ctx[0]->resources().LoadTemplate("Levels/Obstacles/HexTile");
      sp->totalRow = c.rows, sp->totalCol = c.cols;
      sp->spaceX = 2, sp->spaceZ = 3, sp->spaceBetween = 0.5f;
      sp->color = cl.ctx[0]->resources().LoadTemplate("Levels/Obstacles/HexFloor")->GetComponent<HexagonSpawner>()->color;
      sp->colorNo = 2;
      sp->spawnHexTiles();
      return sp;
    });
    ASSERT_EQ(s->hexTiles.size(), c.xs.size() * c.zs.size()) << c.rows << "x" << c.cols;
    for (size_t r = 0; r < c.zs.size(); ++r)
      for (size_t k = 0; k < c.xs.size(); ++k) {
        // Tiles are stored row by row, so with 5 columns the tile at row 1, column 2 would be
        // entry 7.
        Transform* t = s->hexTiles[r * c.xs.size() + k].get();
        EXPECT_EQ(t->parent(), s->transform());
        EXPECT_EQ(t->GetSiblingIndex(), int(r * c.xs.size() + k));
        // Every second row, beginning with row 0, is shifted by spaceBetween. In row 0 the step -2
        // gives x = 0.5 + 2 * -2 = -3.5.
        float shift = r % 2 == 0 ? 0.5f : 0.f;
        EXPECT_FLOAT_EQ(t->position().x, shift + 2 * c.xs[k]);
        EXPECT_FLOAT_EQ(t->position().y, 40);
        EXPECT_FLOAT_EQ(t->position().z, 3 * c.zs[r]);
        EXPECT_EQ(Shown(t->GetChild(0)->gameObject()), s->color[2]);
      }
  }
  struct Height { float y; int layer; };
  // Layers are 20 apart and the fraction is dropped: 39.9 / 20 = 1.995 gives 1, and 125 / 20 =
  // 6.25 gives 6. Just below zero the answer is still 0, not -1.
  for (Height h : {Height{39.9f, 1}, Height{40, 2}, Height{-0.5f, 0}, Height{0, 0}, Height{125, 6}})
    EXPECT_EQ(HexagonSpawner::FloorIndex(h.y), h.layer) << h.y;
}

// --- mirroring on a second client -----------------------------------------------------------

TEST(Mirroring, RemovalsAndTintsReachTheSameTilesOnTheOtherClient) {
  Clients cl;
  cl.InRoom("FakeFloors", 2);
  for (size_t i = 0; i < 2; ++i) cl.Spawner(i);
  // Each client builds its own field, so nothing but their agreement on the path makes the two
  // alike. The checks below establish that before tiles are paired by index.
  GameObject* fields[2] = {cl.Make(0, "Levels/Obstacles/FakeFloorField"), cl.Make(1, "Levels/Obstacles/FakeFloorField")};
  KPlayer* pod = cl.Pod(0, {0, 0, 40});
  cl.Step(4);
  ASSERT_NE(cl.CopyOf(1, pod), nullptr);
  GameObject* paths[2] = {cl.As(0, [] { return FindRealFloorPathRoot(); }),
                          cl.As(1, [] { return FindRealFloorPathRoot(); })};
  ASSERT_TRUE(paths[0] && paths[1]);
  EXPECT_EQ(paths[0]->name, paths[1]->name);
  EXPECT_EQ(paths[0]->transform()->rotation(), paths[1]->transform()->rotation());
  // The same tiles remain, in the same order.
  ASSERT_EQ(fields[0]->transform()->childCount(), fields[1]->transform()->childCount());
  for (int i = 0; i < fields[0]->transform()->childCount(); ++i) {
    Vector3 a = fields[0]->transform()->GetChild(i)->position(), b = fields[1]->transform()->GetChild(i)->position();
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.z, b.z);
  }

  // The tiles on the two clients are paired by child index, which works because the remaining
  // children were just shown to match in order.
  int index = 17;
  GameObject* tile0 = fields[0]->transform()->GetChild(index)->gameObject();
  GameObject* tile1 = fields[1]->transform()->GetChild(index)->gameObject();
  // Only client 0's handlers are called. Whatever changes on client 1 has to arrive through the
  // room.
  cl.As(0, [&] { pod->OnTriggerEnter(TriggerOf(tile0)); });
  GameObject* piece0 = paths[0]->transform()->GetChild(3)->gameObject();
  GameObject* piece1 = paths[1]->transform()->GetChild(3)->gameObject();
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(piece0)); });
  cl.Step(4);
  EXPECT_EQ(Look(tile0), kGone);
  EXPECT_EQ(Look(tile1), kGone);
  auto* m1 = fields[1]->GetComponent<FakeFloorsManager>();
  // The other client's list must lose the same tile as well, not just switch its look.
  EXPECT_EQ(std::count_if(m1->fakeFloorPos.begin(), m1->fakeFloorPos.end(),
                          [&](const Ref<Transform>& t) { return t.get() == tile1->transform(); }),
            0);
  // The next tile guards against a removal that is off by one.
  EXPECT_EQ(Look(fields[1]->transform()->GetChild(index + 1)->gameObject()), kStanding);
  EXPECT_EQ(Shown(piece1), piece1->GetComponent<RealFloorController>()->tintMaterial);
  cl.Seconds(10.5);
  EXPECT_EQ(Shown(piece1), piece1->GetComponent<RealFloorController>()->originalMaterial);
}

TEST(Mirroring, HexTileFallsOnTheOtherClientAfterThePodLeft) {
  Clients cl;
  cl.InRoom("HexTiles", 2);
  std::vector<HexagonSpawner*> layers[2];
  for (size_t i = 0; i < 2; ++i) {
    PlayerSpawner* sp = cl.Spawner(i);
    layers[i] = HexArena(cl, i);
    // The round controller's list, in an order the heights alone would not give.
    std::swap(layers[i][0], layers[i][2]);
    for (HexagonSpawner* h : layers[i]) sp->hexagonSpawner.push_back(h);
  }
  KPlayer* pod = cl.Pod(0, {0, 41, 0}, PlayerControl::Bot);
  cl.Step(3);
  KPlayer* copy = cl.CopyOf(1, pod);
  ASSERT_NE(copy, nullptr);
  GameObject* part0 = HexPart(layers[0][2], 3);
  GameObject* part1 = HexPart(layers[1][2], 3);
  cl.As(0, [&] { pod->OnCollisionEnter(Touch(part0)); });
  cl.Step();
  // The warning has arrived but the delay is still running. The fall must not depend on the pod's
  // copy staying active until the end.
  copy->gameObject()->SetActive(false);  // the pod fell out on the other client
  EXPECT_EQ(Shown(part1), layers[1][6]->color[3]);
  // Together with the frame already stepped this passes the delay of one and a half seconds on
  // both clients.
  cl.Seconds(1.6);
  EXPECT_EQ(Look(part0), kGone);
  EXPECT_EQ(Look(part1), kGone);
  EXPECT_EQ(Look(HexPart(layers[1][2], 2)), kStanding);
  // Same tile number on another layer, as the line above checks another tile on the same layer:
  // only one tile may fall.
  EXPECT_EQ(Look(HexPart(layers[1][1], 3)), kStanding);
}

TEST(Mirroring, CallsNamingNoTileAreLoggedAndIgnored) {
  Clients cl;
  cl.Add("HexTiles", false);
  cl.Spawner(0);
  HexArena(cl, 0);
  KPlayer* pod = cl.Pod(0, {0, 1, 0});
  cl.Step();
  cl.As(0, [&] {
    // The arena has seven layers of four tiles, so 9, 99 and -1 are out of range whether they are
    // taken for a layer or a tile.
    pod->syncStartRemoveHex(9, 0, 1);
    pod->syncStartRemoveHex(1, 99, 1);
    pod->syncStartRemoveHex(-1, 0, 1);
    pod->syncStartRemoveTile(3, 0);  // no fake floor here
    pod->syncStartTintTile(0);       // nor a path
  });
  cl.Seconds(2);
  size_t errors = 0;
  // Counts the log lines that mention "sync". Five calls must leave exactly five, and the two
  // seconds stepped before would bring out any further line from delayed work.
  for (const auto& line : cl.ctx[0]->log.Lines()) errors += line.text.find("sync") != std::string::npos;
  EXPECT_EQ(errors, 5u);
}

// --- door rows ------------------------------------------------------------------------------------

namespace {
// Counts doors by object name, which is what tells a real door from a fake one. Every entry must
// be a live door, as it is dereferenced.
std::multiset<std::string> Kinds(const std::vector<Ref<GameObject>>& doors) {
  std::multiset<std::string> k;
  for (const auto& d : doors) k.insert(d->name);
  return k;
}
}  // namespace

TEST(Doors, RowGetsItsCountOfRealDoorsAtDistinctPlaces) {
  struct Case { int real; int expectReal; };
  // A row has five places, so a request for 7 real doors yields 5 and leaves no fake ones.
  for (Case c : {Case{2, 2}, Case{0, 0}, Case{5, 5}, Case{7, 5}}) {
    Clients cl;
    cl.Add("FakeDoors", false);
    DoorShuffler* row = cl.As(0, [&] {
      GameObject* tpl = cl.ctx[0]->resources().LoadTemplate("Levels/Obstacles/DoorRow");
      GameObject* go = cl.W(0).Instantiate(tpl, Vector3(0, 0, 60), {1, 0, 0, 0});
      auto* r = go->GetComponent<DoorShuffler>();
      // Set before the first step, because the doors are made when the row starts, not while it is
      // instantiated.
      r->realDoorsCount = c.real;
      return r;
    });
    cl.Step();
    ASSERT_EQ(row->doors.size(), 5u) << c.real;
    auto kinds = Kinds(row->doors);
    EXPECT_EQ(int(kinds.count("RealDoor(Clone)")), c.expectReal) << c.real;
    EXPECT_EQ(int(kinds.count("FakeDoor(Clone)")), 5 - c.expectReal) << c.real;
    // A set drops equal values, so five entries prove that no two doors share a place.
    std::set<float> xs;
    for (const auto& d : row->doors) {
      xs.insert(d->transform()->position().x);
      EXPECT_FLOAT_EQ(d->transform()->position().z, 60);  // at the row's own places
    }
    EXPECT_EQ(xs.size(), 5u);
  }
}

TEST(Doors, MasterCreatesTheDoorsAndEveryClientSeesTheSameRealOnes) {
  Clients cl;
  cl.InRoom("FakeDoors", 3);
  DoorShuffler* rows[3];
  for (size_t i = 0; i < 3; ++i) rows[i] = cl.Make(i, "Levels/Obstacles/DoorRow")->GetComponent<DoorShuffler>();
  cl.Step(3);
  EXPECT_EQ(rows[0]->doors.size(), 5u);
  // The doors reach these clients as room objects, so their rows list none although the doors
  // stand in their worlds.
  EXPECT_TRUE(rows[1]->doors.empty());
  EXPECT_TRUE(rows[2]->doors.empty());
  auto realPlaces = [&](size_t i) {
    std::map<std::string, std::multiset<float>> places;
    // Searches the world instead of a row's list, since only the master's list is filled.
    for (GameObject* go : cl.W(i).FindGameObjectsWithTag("Untagged"))
      if (go->name == "RealDoor(Clone)" || go->name == "FakeDoor(Clone)")
        places[go->name].insert(go->transform()->position().x);
    return places;
  };
  auto master = realPlaces(0);
  EXPECT_EQ(master["RealDoor(Clone)"].size(), 2u);
  EXPECT_EQ(master["FakeDoor(Clone)"].size(), 3u);
  // Compares exact x values for each kind, so both the places and the choice of real doors must
  // agree.
  EXPECT_EQ(realPlaces(1), master);
  EXPECT_EQ(realPlaces(2), master);
  // The fake doors' panels throw pods back: tagged and hittable.
  GameObject* fake = nullptr;
  for (const auto& d : rows[0]->doors)
    if (d->name == "FakeDoor(Clone)") fake = d.get();
  ASSERT_NE(fake, nullptr);
  GameObject* panel = fake->transform()->GetChild(0)->gameObject();
  EXPECT_EQ(panel->tag, "FakeDoor");
  EXPECT_NE(panel->GetComponent<KEntity>(), nullptr);
}

// --- cannons and balls ---------------------------------------------------------------------------

TEST(Balls, MasterFiresBallsThatDriftDownTheCourseAndGoBelowTheFloor) {
  Clients cl;
  cl.InRoom("BouncingBalls", 2);
  Cannon* cannons[2];
  for (size_t i = 0; i < 2; ++i)
    cannons[i] = cl.As(i, [&] {
      GameObject* go = cl.W(i).Instantiate(cl.ctx[i]->resources().LoadTemplate("Levels/Obstacles/Cannon"),
                                           Vector3(0, 30, 100), {1, 0, 0, 0});
      return go->GetComponent<Cannon>();
    });
  auto balls = [&](size_t i) { return cl.W(i).FindObjectsOfType<KBall>(); };
  cl.Seconds(0.4);
  EXPECT_TRUE(balls(0).empty());
  cl.Seconds(0.3);
  ASSERT_EQ(balls(0).size(), 1u);  // the first shot after half a second
  EXPECT_EQ(balls(1).size(), 1u);  // the same ball, not one of its own
  // The first shot waits for initInterval, which then takes on the regular interval. On client 1
  // it keeps its starting value, which shows that its cannon never fired.
  EXPECT_FLOAT_EQ(cannons[0]->initInterval, cannons[0]->interval);
  EXPECT_FLOAT_EQ(cannons[1]->initInterval, 0.5f);  // never fired
  // Held as a Ref because it turns false once the ball is destroyed; a raw pointer would dangle by
  // the check further down.
  Ref<KBall> first = balls(0)[0];
  float z0 = first->transform()->position().z;
  cl.Seconds(2);
  EXPECT_EQ(balls(0).size(), 2u);
  EXPECT_EQ(balls(1).size(), 2u);
  EXPECT_LT(first->transform()->position().z, z0 - 10);
  // Nothing below the cannon: each ball drops away and is removed on every
  // client once it is below -10, while the cannon keeps firing.
  cl.Seconds(8);
  EXPECT_FALSE(first);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_GE(balls(i).size(), 1u);
    EXPECT_LE(balls(i).size(), 3u);
    // The extra unit below -10 leaves room for the distance a ball falls in the step that takes it
    // past the limit.
    for (KBall* b : balls(i)) EXPECT_GT(b->transform()->position().y, -11) << i;
  }
}

TEST(Balls, LooksAreDrawnFromTheList) {
  Clients cl;
  cl.Add("BouncingBalls", false);
  GameObject* tpl = cl.As(0, [&] { return cl.ctx[0]->resources().LoadTemplate("Levels/Obstacles/Ball"); });
  const auto& looks = tpl->GetComponent<KBall>()->material;
  ASSERT_EQ(looks.size(), 5u);
  std::map<Material*, int> seen;
  for (int i = 0; i < 200; ++i) {
    GameObject* b = cl.As(0, [&] { return cl.W(0).Instantiate(tpl, Vector3(0, 1000, 0), {1, 0, 0, 0}); });
    // No frame is stepped in this test, so Start, where the look is drawn, is called by hand.
    cl.As(0, [&] { b->GetComponent<KBall>()->Start(); });
    seen[Shown(b)]++;
    cl.As(0, [&] { cl.W(0).Destroy(b); });
  }
  EXPECT_EQ(seen.size(), 5u);
  for (auto& [m, n] : seen) {
    EXPECT_NE(std::find(looks.begin(), looks.end(), m), looks.end());
    // An even draw gives about 200 / 5 = 40 of each look. More than 15 is a loose bound that an
    // even draw will hardly ever miss, while a strongly lopsided one fails.
    EXPECT_GT(n, 15);
  }
}

// --- through the physics --------------------------------------------------------------------------

namespace {
// A pod as the participant template builds it: capsule motor, entity, controller.
KPlayer* PhysicalPod(Clients& cl, Vector3 at) {
  // Always works on client 0 and makes a local object, so it is for tests without a room. Unlike
  // Pod, this one moves and collides by itself.
  return cl.As(0, [&] {
    GameObject* go = cl.W(0).CreateObject("Pod");
    go->transform()->SetPosition(at);
    go->AddComponent<KinematicCharacterMotor>();
    auto* k = go->AddComponent<KPlayer>();
    k->playerControl = PlayerControl::Human;
    go->AddComponent<ExampleCharacterController>();
    return k;
  });
}
}  // namespace

TEST(Physics, APodLandingOnATileRemovesItAndFallsThrough) {
  struct Case { std::string level; };
  for (const Case& c : {Case{"HexTiles"}, Case{"FakeFloors"}}) {
    Clients cl;
    cl.Add(c.level, false);
    cl.Spawner(0);
    GameObject* part = nullptr;
    if (c.level == "HexTiles") {
      auto layers = HexArena(cl, 0, 1);
      part = HexPart(layers[0], 0);
    } else {
      GameObject* field = cl.Make(0, "Levels/Obstacles/FakeFloorField");
      // The field needs a frame before its list of fake tiles is filled.
      cl.Step();
      part = field->GetComponent<FakeFloorsManager>()->fakeFloorPos[0]->gameObject();
    }
    Vector3 top = part->transform()->position() + Vector3(0, 1.5f, 0);
    KPlayer* pod = PhysicalPod(cl, top);
    // RunUntil steps the context alone and leaves the room clock still, which does not matter as
    // no room is in use here.
    EXPECT_TRUE(tp::testing::RunUntil(*cl.ctx[0], [&] { return !SolidOf(part)->enabled; }, 3)) << c.level;
    // The pod starts 1.5 above the part, so being 3 lower than that puts it 1.5 below: it went
    // through instead of resting on something.
    EXPECT_TRUE(tp::testing::RunUntil(*cl.ctx[0], [&] { return pod->transform()->position().y < top.y - 3; }, 3))
        << c.level;
  }
}
