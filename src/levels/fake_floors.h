#pragma once
// The fake-floor field: 12 x 12 tiles that give way under the first pod that
// steps on them, with one hidden path of real tiles that hold. Every client
// lays out the field; the master picks the path (one of the authored ones,
// turned by a multiple of 90 degrees) and creates it as a room object.
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

class FakeFloorsManager : public Behaviour {
  TP_TYPE(FakeFloorsManager)
 public:
  static constexpr int kRows = 12;
  static constexpr int kCols = 12;

  Ref<GameObject> fakeFloorTile;
  Ref<GameObject> realFloorPath;                // the path the master chose
  std::vector<Ref<GameObject>> realFloorPaths;  // "RealFloorPath", "RealFloorPath1", "RealFloorPath2"
  std::vector<Ref<Transform>> fakeFloorPos;     // fake tiles not touched yet
  float tileSize = 5;

  void DeclareFields(Fields& f) override;
  void Start() override;

  // Lays out the field once (at the manager's start, or earlier when a real
  // path arrives first).
  void EnsureField();
  // Where the tile of row a, column b stands before its height jitter.
  Vector3 TilePosition(int row, int col) const;
  // Drops a tile from the list of remaining tiles (its removal has started).
  void RemoveFromRemaining(Transform* tile);
  // Removes the fake tiles lying within 1 unit of `spot` (a real tile's place).
  void RemoveTilesAt(const Vector3& spot);

  // Adds a small random shift to the red, green and blue of an object's own
  // "_BaseColor" (its renderer or, failing that, its first child's).
  static void ChangeColor(GameObject* tile);

 private:
  void LayOutField();
  void ChoosePath();
  bool laidOut_ = false;
  bool pathChosen_ = false;
};

// On every piece of a real path: holds, removes the fake tile lying at its
// spot, and shows a tint for ten seconds when touched.
class RealFloorController : public Behaviour, public ICollisionHandler {
  TP_TYPE(RealFloorController)
 public:
  Ref<Renderer> meshRenderer;
  Material* originalMaterial = nullptr;
  Material* tintMaterial = nullptr;
  float tintTime = 10;  // seconds a tint shows

  void DeclareFields(Fields& f) override;
  void Start() override;

  // Shows the tint; the piece's own material comes back ten seconds later.
  void StartColor();

  void OnTriggerEnter(Collider* other) override;

 private:
  Routine Tint();
  Renderer* Rend();
  bool placed_ = false;
};

// The root of a real path, by the name the room gives it: the latest of
// "RealFloorPath(Clone)", "RealFloorPath1(Clone)", "RealFloorPath2(Clone)".
GameObject* FindRealFloorPathRoot();

}  // namespace tp
