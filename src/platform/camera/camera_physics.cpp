/*
 * Fills both CameraObstacles callbacks with one lambda that returns the nearest physics hit
 * outside the ignored transform's subtree.
 */
#include "platform/camera/camera_physics.h"

#include "platform/camera/follow_camera.h"
#include "platform/engine/context.h"
#include "platform/physics/physics.h"

namespace tp {

void UsePhysicsForCameraObstacles(Context& ctx) {
  auto cast = [](const Vector3& origin, const Vector3& dir, float maxDistance, Transform* ignore, int layerMask,
                 float& hitDistance) {
    bool found = false;
    // Takes the whole list of hits, because a single nearest hit could belong to `ignore` and hide
    // the wall behind it.
    for (const RaycastHit& h : Physics::RaycastAll(origin, dir, maxDistance, Physics::kDefaultRaycastLayers & layerMask,
                                                   QueryTriggers::Ignore)) {
      Transform* t = h.transform();
      if (ignore && t && t->IsChildOf(ignore)) continue;
      // `found` guards the first comparison, so the caller's initial hitDistance never matters.
      if (!found || h.distance < hitDistance) hitDistance = h.distance;
      found = true;
    }
    return found;
  };
  auto& o = ctx.Get<CameraObstacles>();
  o.raycastLayers = cast;
  o.raycast = [cast](const Vector3& origin, const Vector3& dir, float maxDistance, Transform* ignore,
                     float& hitDistance) { return cast(origin, dir, maxDistance, ignore, ~0, hitDistance); };
}

}  // namespace tp
