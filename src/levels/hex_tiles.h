#pragma once
// One layer of the hex-tile arena. The layer's tiles are the direct children
// of the spawner's object; each tile's first child is the part pods stand on
// (renderer, box collider and a navigation obstacle that is off while the
// tile stands). Layers are stacked 20 units apart, the lowest at the ground.
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

class HexagonSpawner : public Behaviour {
  TP_TYPE(HexagonSpawner)
 public:
  static constexpr float kFloorHeight = 20;  // height of one layer
  static constexpr int kWarningSpawner = 6;  // the layer whose materials hold the warning look
  static constexpr int kWarningMaterial = 3;

  Ref<GameObject> hexTile;
  std::vector<Ref<Transform>> hexTiles;  // every tile of the layer, fallen or not
  int totalRow = 0;
  int totalCol = 0;
  float spaceX = 0;
  float spaceZ = 0;
  float spaceBetween = 0;
  int colorNo = 0;
  std::vector<Material*> color;  // entry colorNo: the layer's colour; entry 3: the warning look

  void DeclareFields(Fields& f) override;
  void Awake() override;

  // The layer a height belongs to (truncated toward zero).
  static int FloorIndex(float height) { return int(height / kFloorHeight); }
  // The part of tile i that pods touch (its first child), or null.
  Transform* TilePart(int siblingIndex) const;

  // Lays out totalRow x totalCol tiles from the template (authoring only:
  // the levels carry their tiles already).
  void spawnHexTiles();

 private:
  void ListTiles();
};

}  // namespace tp
