/*
 * Turns layer names into physics layer numbers and bit masks, using a JSON table read on first use
 * and then kept in the current Context. The layer list is read before the pass-through pairs and
 * the navigation entries, because those name layers and need their numbers. Number and mask
 * lookups read this one table, and ApplyCollisionRules hands its pairs on to the physics world.
 */
#include "levels/layers.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

namespace {

// Must keep the order of the GameLayer enum: IndexOf uses the enum value as an index into the
// numbers, while the loading code fills them by position in this list.
constexpr std::array<GameLayer, 6> kAll = {GameLayer::Default, GameLayer::Sensor, GameLayer::Obstacle,
                                           GameLayer::Ragdoll,  GameLayer::Player, GameLayer::Marker};

struct LayerTable {
  bool loaded = false;
  std::array<int, kAll.size()> number{};
  std::vector<std::pair<int, int>> passThrough;
  int navigation = -1;
};

int IndexOf(GameLayer l) { return int(l); }

const LayerTable& Table() {
  Context& ctx = Context::Current();
  LayerTable& t = ctx.Get<LayerTable>();
  if (t.loaded) return t;
  // Set before reading, so a missing or broken file is read and logged once, not on each call.
  t.loaded = true;
  auto j = ctx.resources().ReadJson("layers.json");
  if (!j || !j->is_object()) return t;  // logged by the reader: every layer is the default one
  auto numberOf = [&](const std::string& name, int& out) {
    for (size_t i = 0; i < kAll.size(); ++i)
      if (name == Layers::Name(kAll[i])) {
        out = t.number[i];
        return true;
      }
    return false;
  };
  std::array<bool, kAll.size()> found{};
  if (auto it = j->find("layers"); it != j->end() && it->is_array())
    for (const Json& e : *it) {
      if (!e.is_object() || !e.contains("name") || !e.contains("number")) continue;
      if (!e["name"].is_string() || !e["number"].is_number_integer()) continue;
      int n = e["number"].get<int>();
      // Each number becomes one bit of a 32-bit mask, so just 0 to 31 fit.
      if (n < 0 || n > 31) {
        ctx.log.Error("layers.json: layer numbers run from 0 to 31, not " + std::to_string(n));
        continue;
      }
      const std::string name = e["name"].get<std::string>();
      for (size_t i = 0; i < kAll.size(); ++i)
        if (name == Layers::Name(kAll[i])) {
          t.number[i] = n;
          found[i] = true;
        }
    }
  for (size_t i = 0; i < kAll.size(); ++i)
    if (!found[i]) ctx.log.Error(std::string("layers.json names no layer \"") + Layers::Name(kAll[i]) + "\"");
  if (auto it = j->find("passThrough"); it != j->end() && it->is_array())
    for (const Json& p : *it) {
      int a = 0, b = 0;
      if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string() &&
          numberOf(p[0].get<std::string>(), a) && numberOf(p[1].get<std::string>(), b))
        t.passThrough.emplace_back(a, b);
      else
        ctx.log.Error("layers.json: a pass-through pair names an unknown layer: " + p.dump());
    }
  if (auto it = j->find("leftOutOfNavigation"); it != j->end() && it->is_array())
    for (const Json& n : *it) {
      int a = 0;
      // The mask starts with all bits set and each named layer clears its own: number 8 clears 1
      // << 8, which is 256. Default's number is skipped, so that layer and whatever shares its
      // number stay in.
      if (n.is_string() && numberOf(n.get<std::string>(), a) && a != t.number[IndexOf(GameLayer::Default)])
        t.navigation &= ~(1 << a);
    }
  return t;
}

}  // namespace

const char* Layers::Name(GameLayer layer) {
  switch (layer) {
    case GameLayer::Default: return "Default";
    case GameLayer::Sensor: return "Sensor";
    case GameLayer::Obstacle: return "Obstacle";
    case GameLayer::Ragdoll: return "Ragdoll";
    case GameLayer::Player: return "Player";
    case GameLayer::Marker: return "Marker";
  }
  return "";
}

int Layers::Of(GameLayer layer) { return Table().number[size_t(IndexOf(layer))]; }

int Layers::CollidingWith(GameLayer layer) {
  const LayerTable& t = Table();
  const int n = t.number[size_t(IndexOf(layer))];
  int mask = -1;
  for (const auto& [a, b] : t.passThrough) {
    // A pair holds in both directions: with (8, 9) listed, layer 8 loses bit 9 and layer 9 loses
    // bit 8.
    if (a == n) mask &= ~(1 << b);
    if (b == n) mask &= ~(1 << a);
  }
  return mask;
}

int Layers::Navigation() { return Table().navigation; }

void Layers::ApplyCollisionRules() {
  PhysicsWorld& physics = Context::Current().Get<PhysicsWorld>();
  // Only adds ignored pairs; layers the table does not pair keep the setting they had.
  for (const auto& [a, b] : Table().passThrough)
    if (!physics.GetIgnoreLayerCollision(a, b)) physics.IgnoreLayerCollision(a, b);
}

}  // namespace tp
