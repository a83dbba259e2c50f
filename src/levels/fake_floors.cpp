/*
 * Builds a grid of tinted, slightly uneven tiles under the manager, then has the deciding client
 * create one randomly turned path over it. Path pieces settle to tile height when they start and
 * clear the grid tiles beneath them. Manager and pieces may start in either order, so both go
 * through EnsureField, whose flag keeps the grid from being built twice. The list of remaining
 * tiles shrinks as the pieces clear them.
 */
#include "levels/fake_floors.h"

#include <algorithm>

#include "levels/level_net.h"
#include "platform/engine/render_data.h"

namespace tp {

namespace {
constexpr float kTileHeight = -0.5f;
constexpr float kJitter = 0.1f;
const Vector3 kPathCentre(0, 0, 60);

float HeightJitter() { return Context::Current().random.Range(-kJitter, kJitter); }

Renderer* RendererOf(GameObject* go) {
  if (!go) return nullptr;
  if (auto* r = go->GetComponent<Renderer>()) return r;
  return go->GetComponentInChildren<Renderer>(true);
}
}  // namespace

void FakeFloorsManager::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, fakeFloorTile, realFloorPaths, tileSize);
}

void FakeFloorsManager::Start() {
  EnsureField();
  if (!pathChosen_) {
    pathChosen_ = true;
    if (levelnet::Decides()) ChoosePath();
  }
}

void FakeFloorsManager::EnsureField() {
  if (laidOut_) return;
  // Set before the work, so a missing template is logged once and not tried again.
  laidOut_ = true;
  LayOutField();
}

Vector3 FakeFloorsManager::TilePosition(int row, int col) const {
  // With tileSize 5, columns run from x -27.5 to 27.5 and rows from z 32.5 to 87.5, which centres
  // the field on kPathCentre. The two offsets are fixed, so another tileSize would move the centre
  // away from it.
  return Vector3(tileSize * float(col) - 27.5f, kTileHeight, 32.5f + tileSize * float(row));
}

void FakeFloorsManager::LayOutField() {
  GameObject* tpl = fakeFloorTile.get();
  if (!tpl) {
    debug::LogError("FakeFloorsManager " + gameObject()->name + " has no fake tile template");
    return;
  }
  World& world = gameObject()->world();
  for (int a = 0; a < kRows; ++a) {
    for (int b = 0; b < kCols; ++b) {
      Vector3 p = TilePosition(a, b);
      p.y += HeightJitter();
      GameObject* tile = world.Instantiate(tpl, p, Quaternion(1, 0, 0, 0));
      if (!tile) continue;
      // RemoveTilesAt searches the manager's children, and OnTriggerEnter finds the manager
      // through the tile's parent, so both depend on this parenting.
      tile->transform()->SetParent(transform(), true);
      ChangeColor(tile);
      fakeFloorPos.push_back(tile->transform());
    }
  }
}

void FakeFloorsManager::ChoosePath() {
  Random& random = Context::Current().random;
  // The upper bound is left out, so k is 0 to 3, and 3 turns the path by 270 degrees. Quarter
  // turns about the field's centre map the square grid onto itself, so pieces that fit the grid
  // still do.
  int k = random.Range(0, 4);
  if (realFloorPaths.empty()) {
    debug::LogError("FakeFloorsManager " + gameObject()->name + " has no real paths");
    return;
  }
  int p = random.Range(0, int(realFloorPaths.size()));
  GameObject* tpl = realFloorPaths[size_t(p)].get();
  realFloorPath = tpl;
  levelnet::CreateShared(tpl, kPathCentre, math::AngleAxis(float(k) * 90.f, Vector3(0, 1, 0)));
}

void FakeFloorsManager::RemoveFromRemaining(Transform* tile) {
  auto it = std::find_if(fakeFloorPos.begin(), fakeFloorPos.end(),
                         [tile](const Ref<Transform>& t) { return t.get() == tile; });
  if (it != fakeFloorPos.end()) fakeFloorPos.erase(it);
}

void FakeFloorsManager::RemoveTilesAt(const Vector3& spot) {
  // Loops over a copy of the child list, so that removing tiles cannot upset the iteration.
  for (Transform* child : std::vector<Transform*>(transform()->children())) {
    GameObject* go = child->gameObject();
    if (!go->CompareTag("FloorTile") || go->IsDestroyed()) continue;
    // Neighbouring tiles stand tileSize apart, 5 by default, and the two height jitters differ by
    // at most 0.2, so a limit of 1 picks out just the tile beneath.
    if (glm::distance(child->position(), spot) >= 1.f) continue;
    RemoveFromRemaining(child);
    go->world().Destroy(go);
  }
}

void FakeFloorsManager::ChangeColor(GameObject* tile) {
  Renderer* r = RendererOf(tile);
  Material* m = r ? r->material() : nullptr;
  if (!m) return;
  Random& random = Context::Current().random;
  Color c = m->GetColor("_BaseColor");
  c.r += random.Range(-kJitter, kJitter);
  c.g += random.Range(-kJitter, kJitter);
  c.b += random.Range(-kJitter, kJitter);
  m->SetColor("_BaseColor", c);
}

// --- real path pieces --------------------------------------------------------------

void RealFloorController::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, meshRenderer, originalMaterial, tintMaterial, tintTime);
}

void RealFloorController::Start() {
  if (placed_) return;
  placed_ = true;
  Vector3 p = transform()->position();
  // Only the height changes; x and z stay as created, since they match the piece to its tile.
  transform()->SetPosition(Vector3(p.x, kTileHeight + HeightJitter(), p.z));
  FakeFloorsManager::ChangeColor(gameObject());
  // Fake tiles and real pieces are both static: the physics never reports
  // them meeting, so the piece clears the fake tile at its spot itself.
  if (FakeFloorsManager* m = gameObject()->world().FindObjectOfType<FakeFloorsManager>()) {
    // The field must exist first: tiles laid out after the removal would cover the piece again.
    m->EnsureField();
    m->RemoveTilesAt(transform()->position());
  }
}

void RealFloorController::OnTriggerEnter(Collider* other) {
  if (!other || !other->CompareTag("FloorTile")) return;
  GameObject* tile = other->gameObject();
  // Touching the edge of a neighbouring tile must not remove it, so the two centres have to be
  // less than 1 unit apart.
  if (glm::distance(tile->transform()->position(), transform()->position()) >= 1.f) return;
  if (FakeFloorsManager* m = tile->transform()->parent()
                                 ? tile->transform()->parent()->gameObject()->GetComponent<FakeFloorsManager>()
                                 : nullptr)
    m->RemoveFromRemaining(tile->transform());
  tile->world().Destroy(tile);
}

Renderer* RealFloorController::Rend() {
  if (!meshRenderer) meshRenderer = RendererOf(gameObject());
  return meshRenderer.get();
}

void RealFloorController::StartColor() { StartCoroutine(Tint()); }

Routine RealFloorController::Tint() {
  if (Renderer* r = Rend(); r && tintMaterial) r->sharedMaterials = {tintMaterial};
  co_await WaitForSeconds(tintTime);
  // The renderer is fetched again because it may have gone during the wait.
  if (Renderer* r = Rend(); r && originalMaterial) r->sharedMaterials = {originalMaterial};
}

GameObject* FindRealFloorPathRoot() {
  World& world = CurrentWorld();
  GameObject* root = world.Find("RealFloorPath(Clone)");
  if (GameObject* g = world.Find("RealFloorPath1(Clone)")) root = g;
  if (GameObject* g = world.Find("RealFloorPath2(Clone)")) root = g;
  return root;
}

TP_REGISTER_COMPONENT(FakeFloorsManager);
TP_REGISTER_COMPONENT(RealFloorController);

}  // namespace tp
