#pragma once
// Lets the follow camera and the blob shadows find obstacles with the physics
// world's ray casts (colliders) instead of the renderers' bounds.
namespace tp {
class Context;
void UsePhysicsForCameraObstacles(Context& ctx);
}  // namespace tp
