#include "levels/hex_tiles.h"

namespace tp {

void HexagonSpawner::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, hexTile, totalRow, totalCol, spaceX, spaceZ, spaceBetween, colorNo, color);
}

void HexagonSpawner::Awake() { ListTiles(); }

Transform* HexagonSpawner::TilePart(int) const { return nullptr; }
void HexagonSpawner::spawnHexTiles() {}
void HexagonSpawner::ListTiles() {}

TP_REGISTER_COMPONENT(HexagonSpawner);

}  // namespace tp
