#include "levels/fake_floors.h"

namespace tp {

void FakeFloorsManager::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, fakeFloorTile, realFloorPaths, tileSize);
}

void FakeFloorsManager::Start() {}

Vector3 FakeFloorsManager::TilePosition(int row, int col) const {
  return Vector3(tileSize * float(col) - 27.5f, -0.5f, 32.5f + tileSize * float(row));
}

void FakeFloorsManager::RemoveFromRemaining(Transform* tile) {
  for (size_t i = 0; i < fakeFloorPos.size(); ++i)
    if (fakeFloorPos[i].get() == tile) { fakeFloorPos.erase(fakeFloorPos.begin() + long(i)); return; }
}

void FakeFloorsManager::ChangeColor(GameObject*) {}
void FakeFloorsManager::LayOutField() {}
void FakeFloorsManager::ChoosePath() {}

void RealFloorController::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, meshRenderer, originalMaterial, tintMaterial, tintTime);
}
void RealFloorController::Start() {}
void RealFloorController::StartColor() {}
void RealFloorController::OnTriggerEnter(Collider*) {}
Routine RealFloorController::Tint() { co_return; }
Ref<Renderer> RealFloorController::Rend() { return meshRenderer; }

GameObject* FindRealFloorPathRoot() { return nullptr; }

TP_REGISTER_COMPONENT(FakeFloorsManager);
TP_REGISTER_COMPONENT(RealFloorController);

}  // namespace tp
