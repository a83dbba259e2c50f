/*
 * Keeps a list of the tiles under one object and can lay out a staggered grid of them from a
 * template. TilePart goes by the object's current children, not by the list.
 */
#include "levels/hex_tiles.h"

#include "platform/engine/render_data.h"

namespace tp {

void HexagonSpawner::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, hexTile, totalRow, totalCol, spaceX, spaceZ, spaceBetween, colorNo, color);
}

void HexagonSpawner::Awake() { ListTiles(); }

void HexagonSpawner::ListTiles() {
  hexTiles.clear();
  for (Transform* child : transform()->children()) hexTiles.push_back(child);
}

Transform* HexagonSpawner::TilePart(int siblingIndex) const {
  Transform* t = transform();
  if (siblingIndex < 0 || siblingIndex >= t->childCount()) return nullptr;
  Transform* tile = t->GetChild(siblingIndex);
  return tile->childCount() > 0 ? tile->GetChild(0) : nullptr;
}

void HexagonSpawner::spawnHexTiles() {
  if (totalRow <= 0) return;
  GameObject* tpl = hexTile.get();
  if (!tpl) return;
  World& world = gameObject()->world();
  // A colorNo outside the list leaves the tiles in the template's own material.
  Material* look = colorNo >= 0 && size_t(colorNo) < color.size() ? color[size_t(colorNo)] : nullptr;
  float y = transform()->position().y;
  for (int r = 0; r < totalRow; ++r) {
    float shift = r % 2 == 0 ? spaceBetween : 0.f;
    for (int c = 0; c < totalCol; ++c) {
      // Even rows are shifted by spaceBetween, which staggers the grid. Integer halves centre it:
      // 5 columns give factors -2 to 2, 4 columns give -2 to 1. Here x and z count from the world
      // origin; the height comes from the spawner.
      Vector3 p(shift + spaceX * float(c - totalCol / 2), y, spaceZ * float(r - totalRow / 2));
      GameObject* tile = world.Instantiate(tpl, p, Quaternion(1, 0, 0, 0));
      if (!tile) continue;
      tile->transform()->SetParent(transform(), true);
      if (tile->transform()->childCount() > 0 && look)
        if (auto* rend = tile->transform()->GetChild(0)->gameObject()->GetComponent<Renderer>())
          rend->sharedMaterials = {look};
      hexTiles.push_back(tile->transform());
    }
  }
}

TP_REGISTER_COMPONENT(HexagonSpawner);

}  // namespace tp
