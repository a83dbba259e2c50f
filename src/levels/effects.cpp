/*
 * Shatters an object into one physics body per mesh triangle, and places a blob shadow on the
 * ground below a moving object. The split runs as a coroutine: it turns off the collider, builds
 * the pieces, hides the original and destroys it a second later. The shadow is updated in
 * LateUpdate, after the frame's movement in Update.
 */
#include "levels/effects.h"

#include "platform/physics/physics.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(TriangleExplosion);
TP_REGISTER_COMPONENT(OwnedMesh);
TP_REGISTER_COMPONENT(BlobShadowScript);

void TriangleExplosion::Start() {
  if (breakOnStart) Break();
}

void TriangleExplosion::Break() { StartCoroutine(SplitMesh(true)); }

Routine TriangleExplosion::SplitMesh(bool destroy) {
  // Our renderers are never skinned, so the split always waits a frame.
  co_await NextFrame();
  GameObject* go = gameObject();
  // Off before the pieces appear, since they start inside the original and would collide with it.
  if (auto* c = go->GetComponent<Collider>()) c->SetEnabled(false);
  auto* filter = go->GetComponent<MeshFilter>();
  auto* renderer = go->GetComponent<MeshRenderer>();
  Mesh empty;
  // Without a mesh the empty one stands in: no pieces are made, but the object is still hidden and
  // destroyed.
  const Mesh& source = (filter && filter->mesh) ? *filter->mesh : empty;
  std::vector<Material*> materials = renderer ? renderer->sharedMaterials : std::vector<Material*>{};
  World& world = go->world();
  Random& rng = CurrentRandom();
  Vector3 origin = transform()->position();
  Quaternion rot = transform()->rotation();
  const size_t nv = source.vertices.size();
  for (int s = 0; s < source.subMeshCount(); ++s) {
    const auto& tris = source.GetTriangles(s);
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      auto piece = std::make_shared<Mesh>();
      piece->name = "Triangle";
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        uint32_t idx = tris[i + size_t(k)];
        if (idx >= nv) {
          ok = false;  // a broken index list: skip that triangle
          break;
        }
        piece->vertices.push_back(source.vertices[idx]);
        // Normals and UVs may be shorter than the vertex list; a missing normal points up and a
        // missing UV is zero.
        piece->normals.push_back(idx < source.normals.size() ? source.normals[idx] : Vector3(0, 1, 0));
        piece->uv.push_back(idx < source.uv.size() ? source.uv[idx] : Vector2(0));
      }
      if (!ok) continue;
      // The same triangle in both windings, so a tumbling piece is visible from either side.
      piece->SetTriangles({0, 1, 2, 2, 1, 0}, 0);
      GameObject* t = world.CreateObject("Triangle " + std::to_string(i / 3));
      t->transform()->SetPositionAndRotation(origin, rot);
      // The mesh filter takes only a raw pointer, so this component holds the shared ownership
      // that keeps the mesh alive after the loop moves on.
      t->AddComponent<OwnedMesh>()->mesh = piece;
      auto* mr = t->AddComponent<MeshRenderer>();
      // Submeshes beyond the material list reuse the last one: with two materials, submesh 3 takes
      // index 1.
      if (!materials.empty()) mr->sharedMaterials = {materials[std::min(size_t(s), materials.size() - 1)]};
      t->AddComponent<MeshFilter>()->mesh = piece.get();
      auto* box = t->AddComponent<BoxCollider>();
      Bounds b = piece->bounds();
      box->center = b.center;
      // A triangle lying flat along an axis has no thickness there, so each side is at least 0.01.
      box->size = glm::max(b.extents * 2.f, Vector3(0.01f));
      auto* rb = t->AddComponent<Rigidbody>();
      // A separate random centre for each piece makes them fly apart in different directions.
      Vector3 centre = origin + Vector3(rng.Range(-0.5f, 0.5f), rng.Range(0.f, 0.5f), rng.Range(-0.5f, 0.5f));
      rb->AddExplosionForce(float(rng.Range(150, 250)), centre, 5);
      // Pieces vanish at different times, 5 to 10 seconds after the split.
      world.Destroy(t, 5 + rng.Range(0.f, 5.f));
    }
  }
  if (renderer) renderer->SetEnabled(false);
  co_await WaitForSeconds(1);
  if (destroy) world.Destroy(go);
}

void BlobShadowScript::LateUpdate() {
  if (!_parent) return;
  GamePlayer* profile = GamePlayer::Instance();
  // Quality 2 hides the blob; with no profile it stays visible.
  _parent->gameObject()->SetActive(!(profile && profile->quality == 2));
  if (!isVerticalMoving) return;
  auto hit = Physics::Raycast(transform()->position(), Vector3(0, -1, 0), 100, _layerMask);
  if (hit) {
    _parent->SetPosition(hit->point + _parentOffset);
    _parent->SetUp(hit->normal);
  } else {
    // With no ground within 100 units below, the blob is parked far overhead instead of staying at
    // its last spot.
    _parent->SetPosition(Vector3(0, 1000, 0));
  }
}

}  // namespace tp
