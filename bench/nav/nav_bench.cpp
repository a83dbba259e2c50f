// Baking at level load must stay well under the loading screen's time (goal:
// under 300 ms for a course), and 24 agents must cost well under a millisecond
// per frame (goal: under 0.5 ms), with tiles falling now and then.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"

using namespace tp;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::shared_ptr<Mesh>> g_meshes;  // kept alive for the run

// Mesh shapes of our own (the built-in ones live with the renderer).
std::shared_ptr<Mesh> MakeMesh(std::vector<Vector3> v, std::vector<uint32_t> t) {
  auto m = std::make_shared<Mesh>();
  m->vertices = std::move(v);
  m->SetTriangles(std::move(t), 0);
  return m;
}
// A wedge in the unit cube rising towards +z.
std::shared_ptr<Mesh> Ramp() {
  return MakeMesh({{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f},
                   {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
                  {0, 4, 5, 0, 5, 1, 0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4, 0, 3, 4, 1, 5, 2});
}
// A hexagonal prism, corner radius 0.5, height 1.
std::shared_ptr<Mesh> Hex() {
  std::vector<Vector3> v;
  for (int k = 0; k < 6; ++k) {
    const float a = float(k) * 3.14159265f / 3;
    v.push_back({0.5f * std::cos(a), 0.5f, 0.5f * std::sin(a)});
    v.push_back({0.5f * std::cos(a), -0.5f, 0.5f * std::sin(a)});
  }
  std::vector<uint32_t> t;
  for (uint32_t k = 1; k + 1 < 6; ++k) t.insert(t.end(), {0, 2 * (k + 1), 2 * k, 1, 2 * k + 1, 2 * (k + 1) + 1});
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t n = (k + 1) % 6;
    t.insert(t.end(), {2 * k, 2 * n, 2 * n + 1, 2 * k, 2 * n + 1, 2 * k + 1});
  }
  return MakeMesh(v, t);
}

GameObject* Box(World& w, Vector3 centre, Vector3 size, float yaw = 0) {
  GameObject* go = w.CreateObject("box");
  go->transform()->SetPosition(centre);
  go->transform()->SetEulerAngles({0, yaw, 0});
  go->AddComponent<BoxCollider>()->size = size;
  return go;
}

GameObject* MeshThing(World& w, const std::shared_ptr<Mesh>& m, Vector3 centre, Vector3 scale) {
  GameObject* go = w.CreateObject("mesh");
  go->transform()->SetPosition(centre);
  go->transform()->SetLocalScale(scale);
  go->AddComponent<MeshCollider>()->sharedMesh = m.get();
  return go;
}

// A course 30 m wide and 250 m long: floor pieces with gaps, ramps up to
// platforms, walls with openings, scattered blocks.
void Course(World& w) {
  auto ramp = Ramp();
  g_meshes.push_back(ramp);
  float z = 0;
  int i = 0;
  while (z < 250) {
    const float len = 12 + float(i % 3) * 4;
    Box(w, {0, -0.5f, z + len / 2}, {30, 1, len});
    if (i % 2 == 0) {  // a wall with two openings
      Box(w, {-9, 1, z + len / 2}, {12, 2, 1});
      Box(w, {9, 1, z + len / 2}, {8, 2, 1});
    } else {  // a ramp up onto a platform, and blocks
      MeshThing(w, ramp, {-8, 0.5f, z + 3}, {4, 1, 4});
      Box(w, {-8, 0.5f, z + 7}, {4, 1, 4});
      for (int k = 0; k < 6; ++k) Box(w, {-12 + float(k) * 5, 0.75f, z + 2 + float(k % 3) * 3}, {1.5f, 1.5f, 1.5f}, 15);
    }
    if (i % 4 == 3) {  // now and then a gap to jump, with links across
      for (float x : {-10.0f, 0.0f, 10.0f}) {
        GameObject* l = w.CreateObject("link");
        l->transform()->SetPosition({x, 0, z + len + 0.8f});
        auto* link = l->AddComponent<NavMeshLink>();
        link->startPoint = {0, 0, -1.2f};
        link->endPoint = {0, 0, 1.2f};
      }
      z += 1.6f;
    }
    z += len;
    ++i;
  }
}

// Three floors of hexagonal tiles, 12 x 12 each, 20 m apart.
std::vector<GameObject*> HexFloors(World& w) {
  auto hex = Hex();
  g_meshes.push_back(hex);
  std::vector<GameObject*> tiles;
  for (int f = 0; f < 3; ++f)
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 12; ++c) {
        const float x = float(c) * 2.6f * 0.75f, zz = float(r) * 2.6f * 0.866f + (c % 2) * 1.3f * 0.866f;
        tiles.push_back(MeshThing(w, hex, {x, float(f) * 20.0f - 0.5f, zz}, {3, 1, 3}));
      }
  return tiles;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  Log::SetConsoleLevel(LogLevel::Error);
  const auto data = std::filesystem::temp_directory_path() / "tp_nav_bench";
  ContextOptions o;
  o.name = "bench";
  o.dataDir = data;
  Context ctx(o);
  ContextScope scope(ctx);
  World& w = ctx.world;
  auto& nav = ctx.Get<NavigationSystem>();

  // Bake: the course.
  Course(w);
  std::vector<double> bakes;
  for (int k = 0; k < 5; ++k) {
    if (!nav.Build({})) return 1;
    bakes.push_back(nav.lastBuildMilliseconds());
  }
  std::printf("bake course 30x250 m: median %.1f ms, %d tiles, %d polygons\n", Median(bakes), nav.tileCount(),
              nav.polygonCount());

  // 24 agents run the course; like bots they ask for their point every frame.
  std::vector<NavMeshAgent*> agents;
  for (int k = 0; k < 24; ++k) {
    GameObject* go = w.CreateObject("agent");
    go->transform()->SetPosition({-11 + float(k % 12) * 2, 0, 2 + float(k / 12) * 2});
    auto* a = go->AddComponent<NavMeshAgent>();
    a->speed = 6;
    a->acceleration = 30;
    agents.push_back(a);
  }
  nav.Tick(1.0f / 30);
  std::vector<double> frames;
  for (int f = 0; f < 900; ++f) {
    for (size_t k = 0; k < agents.size(); ++k) agents[k]->SetDestination({-10 + float(k % 8) * 3, 0, 240});
    const auto t0 = Clock::now();
    nav.Tick(1.0f / 30);
    frames.push_back(Ms(Clock::now() - t0) * 1000);
  }
  float furthest = 0, slowest = 1e9f;
  for (auto* a : agents) {
    furthest = std::max(furthest, a->transform()->position().z);
    slowest = std::min(slowest, a->transform()->position().z);
  }

  std::sort(frames.begin(), frames.end());
  std::printf("24 agents, 900 frames: mean %.0f us, p50 %.0f us, p99 %.0f us per frame (z reached %.0f to %.0f)\n",
              std::accumulate(frames.begin(), frames.end(), 0.0) / double(frames.size()), frames[frames.size() / 2],
              frames[frames.size() * 99 / 100], slowest, furthest);

  // Bake: the hex floors (after the course is gone).
  std::vector<GameObject*> all;
  for (auto& go : w.objects()) all.push_back(go.get());
  for (auto* go : all) w.DestroyImmediate(go);
  agents.clear();
  auto tiles = HexFloors(w);
  bakes.clear();
  for (int k = 0; k < 5; ++k) {
    if (!nav.Build({})) return 1;
    bakes.push_back(nav.lastBuildMilliseconds());
  }
  std::printf("bake hex floors 3 x 144 tiles: median %.1f ms, %d tiles, %d polygons\n", Median(bakes), nav.tileCount(),
              nav.polygonCount());

  // Tiles fall: one obstacle switched on per frame, 120 in all.
  std::vector<NavMeshObstacle*> holes;
  for (auto* t : tiles) {
    auto* ob = t->AddComponent<NavMeshObstacle>();
    ob->size = {1, 1.2f, 0.87f};
    ob->SetEnabled(false);
    holes.push_back(ob);
  }
  {
    const Vector3 c = tiles[5 * 12 + 5]->transform()->position() + Vector3(0, 0.5f, 0);
    auto before = nav.SamplePosition(c, 0.3f);
    if (!before) std::printf("no mesh on a hex tile!\n");
  }
  std::vector<double> cuts;
  for (int k = 0; k < 120; ++k) {
    holes[size_t(k * 7 % int(holes.size()))]->SetEnabled(true);
    const auto t0 = Clock::now();
    nav.Tick(1.0f / 30);
    cuts.push_back(Ms(Clock::now() - t0) * 1000);
  }
  holes[5 * 12 + 5]->SetEnabled(true);
  nav.Tick(1.0f / 30);
  {
    const Vector3 c = tiles[5 * 12 + 5]->transform()->position() + Vector3(0, 0.5f, 0);
    auto after = nav.SamplePosition(c, 0.3f);
    if (after) std::printf("a fallen tile left no hole!\n");
  }
  std::sort(cuts.begin(), cuts.end());
  int carved = 0;
  for (auto* h : holes) carved += h->isCarved();
  std::printf("a tile falls (one hole per frame, %d holes): p50 %.0f us, max %.0f us\n", carved, cuts[cuts.size() / 2],
              cuts.back());
  std::filesystem::remove_all(data);
  return 0;
}
