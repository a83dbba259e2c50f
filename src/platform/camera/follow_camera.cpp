/*
 * Moves cameras from follow rigs. A world system orders the enabled rigs by priority late in the
 * frame, lets one rig claim each camera and calls its UpdateCamera, which builds a CameraState
 * stage by stage, with extensions called after each stage, and writes the result to the camera.
 * The trailing target, heading and last axis value carry over from one update to the next, and the
 * warp flag makes an update cut to the target instead of easing from them. Obstacle checks use the
 * CameraObstacles callbacks, or the mesh bounds test at the end when neither is set.
 */
#include "platform/camera/follow_camera.h"

#include <algorithm>
#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(FollowCamera);
TP_REGISTER_COMPONENT(CameraNoise);

namespace {

// Updates every live rig once a frame, after LateUpdate and before drawing.
class CameraBrain : public WorldSystem {
 public:
  CameraBrain() : WorldSystem(SystemOrder::Camera) {}
  bool registered = false;
  std::vector<Ref<FollowCamera>> enabled;  // in the order they were enabled
  void OnLateFrame() override {
    std::vector<FollowCamera*> rigs;
    // Drops references whose rig is gone. Disabled rigs stay in the list and are skipped below.
    enabled.erase(std::remove_if(enabled.begin(), enabled.end(), [](const Ref<FollowCamera>& r) { return !r; }),
                  enabled.end());
    // Newest first, which the stable sort preserves on ties: if A and then B are enabled at
    // priority 10, they arrive as B, A and B gets the camera.
    for (auto it = enabled.rbegin(); it != enabled.rend(); ++it) rigs.push_back(it->get());
    // One rig drives each camera: the highest priority, the latest enabled on ties.
    std::stable_sort(rigs.begin(), rigs.end(), [](auto* a, auto* b) { return a->priority > b->priority; });
    std::vector<Camera*> driven;
    float dt = float(CurrentTime().deltaTime);
    for (FollowCamera* r : rigs) {
      if (!r->isActiveAndEnabled()) continue;
      Camera* out = r->ResolveOutput();
      // A rig whose camera is already claimed is not updated at all, so its damping state stands
      // still. A rig without a camera still runs and moves its own transform.
      if (out && std::find(driven.begin(), driven.end(), out) != driven.end()) continue;
      if (out) driven.push_back(out);
      r->UpdateCamera(dt);
    }
  }
};

// fmod keeps the sign of its input, so a negative remainder needs one more turn: 750 gives 30, and
// -30 gives 330.
float WrapDegrees(float a) {
  a = std::fmod(a, 360.f);
  return a < 0 ? a + 360.f : a;
}

}  // namespace

void FollowCamera::OnEnable() {
  Context& ctx = Context::Current();
  auto& brain = ctx.Get<CameraBrain>();
  if (!brain.registered) {
    brain.registered = true;
    ctx.world.AddSystem(&brain);
  }
  Ref<FollowCamera> me(this);
  // Erasing before appending avoids a duplicate entry and makes a re-enabled rig count as the
  // latest.
  brain.enabled.erase(std::remove(brain.enabled.begin(), brain.enabled.end(), me), brain.enabled.end());
  brain.enabled.push_back(me);
  warp_ = true;
}

Camera* FollowCamera::ResolveOutput() const {
  if (outputCamera) return outputCamera.get();
  if (auto* c = GetComponent<Camera>()) return c;
  return Camera::main();
}

void FollowCamera::UpdateCamera(float dt) {
  Transform* follow = Follow.get();
  Transform* look = LookAt.get() ? LookAt.get() : follow;
  Camera* cam = ResolveOutput();
  Transform* camT = cam ? cam->transform() : transform();
  CameraState st;
  st.fieldOfView = fieldOfView;
  // The present pose is the starting point. With only LookAt set the body stage is skipped, and
  // the camera turns from where it stands.
  st.rawPosition = camT->position();
  st.rawOrientation = camT->rotation();

  // --- body ---
  if (follow) {
    Vector3 target = follow->position();
    // Exponential easing, independent of the frame rate for a still target: with damping 0.12, a
    // step of 0.12 s closes 1 - 1/e, about 63%, of the gap, and two steps of 0.06 s end at the
    // same point.
    if (warp_ || positionDamping <= 0 || dt <= 0) trailTarget_ = target;
    else trailTarget_ += (target - trailTarget_) * (1 - std::exp(-dt / positionDamping));
    // Height and distance from the vertical value.
    float v = math::Clamp01(yAxis.value);
    yAxis.value = v;
    const CameraOrbit &top = orbits[0], &mid = orbits[1], &bottom = orbits[2];
    CameraOrbit o;
    // Two straight blends that meet at the middle orbit. With the default orbits, v = 0.25 gives t
    // = 0.5, so height 2.2 and radius 7.25.
    if (v < 0.5f) {
      float t = v / 0.5f;
      o = {math::Lerp(bottom.height, mid.height, t), math::Lerp(bottom.radius, mid.radius, t)};
    } else {
      float t = (v - 0.5f) / 0.5f;
      o = {math::Lerp(mid.height, top.height, t), math::Lerp(mid.radius, top.radius, t)};
    }
    xAxis.value = WrapDegrees(xAxis.value);
    // The short way round across the wrap: going from 359 to 1 gives -358, which becomes +2.
    float dx = xAxis.value - lastX_;
    if (dx > 180) dx -= 360;
    if (dx < -180) dx += 360;
    lookIdle_ = std::fabs(dx) > 1e-4f || warp_ ? 0.f : lookIdle_ + dt;
    switch (bindingMode) {
      case BindingMode::WorldSpace: heading_ = xAxis.value; break;
      case BindingMode::LockToTargetWithWorldUp: {
        Vector3 f = follow->forward();
        heading_ = std::atan2(f.x, f.z) * math::kRad2Deg + xAxis.value;
        break;
      }
      case BindingMode::SimpleFollowWithWorldUp: {
        // The flat direction from the camera's last position to the trailing target becomes the
        // heading, so the camera swings round lazily as the target moves. After a warp that
        // position belongs to the old place, so the heading is kept. The length check skips a
        // camera straight above the target, where no direction exists.
        if (!warp_) {
          Vector3 away = camT->position() - trailTarget_;
          away.y = 0;
          if (glm::length(away) > 1e-3f) heading_ = std::atan2(-away.x, -away.z) * math::kRad2Deg;
        }
        heading_ += dx;
        break;
      }
    }
    // The locked mode already takes its heading from the target's yaw, so it gets no extra turn.
    if (bindingMode != BindingMode::LockToTargetWithWorldUp) {
      float turn = HeadingFollowStep(follow, dt);
      heading_ += turn;
      // WorldSpace rebuilds heading_ from xAxis on every update, so a turn not stored there would
      // be lost.
      if (bindingMode == BindingMode::WorldSpace) xAxis.value = WrapDegrees(xAxis.value + turn);
    }
    // Saved after the automatic turn. Otherwise the rig's own change to xAxis would look like
    // input on the next update and reset lookIdle_.
    lastX_ = xAxis.value;
    lastTarget_ = target;
    Vector3 offset = math::Euler(0, heading_, 0) * Vector3(0, o.height, -o.radius);
    Vector3 pos = trailTarget_ + offset;
    if (avoidObstacles) {
      Vector3 from = (look ? look->position() : target) + lookAtOffset;
      Vector3 d = pos - from;
      float len = glm::length(d);
      if (len > 1e-4f) {
        d /= len;
        float hit = 0;
        auto& obstacles = Context::Current().Get<CameraObstacles>();
        // The target's whole hierarchy is ignored, so its own parts cannot pull the camera in.
        Transform* ignore = follow->root();
        // The ray runs cameraRadius past the camera, so a wall just behind it counts too. The
        // plain `raycast` callback is not given obstacleLayers.
        bool blocked = obstacles.raycastLayers ? obstacles.raycastLayers(from, d, len + cameraRadius, ignore, obstacleLayers, hit)
                       : obstacles.raycast         ? obstacles.raycast(from, d, len + cameraRadius, ignore, hit)
                                                   : RaycastRendererBounds(CurrentWorld(), from, d, len + cameraRadius,
                                                                           ignore, hit, obstacleLayers);
        // Stops cameraRadius short of the hit, but no nearer than minimumDistance: a hit at 5
        // gives 4.7, while a hit at 1 would give 0.7 and becomes 1.2.
        if (blocked) pos = from + d * std::max(minimumDistance, std::min(len, hit - cameraRadius));
      }
    }
    st.rawPosition = pos;
  }
  // Called before aiming, so the aim is worked out from any rawPosition an extension sets here.
  for (auto* e : GetComponents<CameraExtension>())
    if (e->isActiveAndEnabled()) e->PostPipelineStageCallback(*this, CameraStage::Body, st, dt);

  // --- aim ---
  if (look) {
    st.referenceLookAt = look->position() + lookAtOffset;
    st.hasLookAt = true;
    Vector3 dir = st.referenceLookAt - st.rawPosition;
    if (glm::length(dir) > 1e-4f) st.rawOrientation = math::LookRotation(glm::normalize(dir), st.referenceUp);
  }
  for (auto* e : GetComponents<CameraExtension>())
    if (e->isActiveAndEnabled()) e->PostPipelineStageCallback(*this, CameraStage::Aim, st, dt);
  for (auto* e : GetComponents<CameraExtension>())
    if (e->isActiveAndEnabled()) e->PostPipelineStageCallback(*this, CameraStage::Noise, st, dt);
  for (auto* e : GetComponents<CameraExtension>())
    if (e->isActiveAndEnabled()) e->PostPipelineStageCallback(*this, CameraStage::Finalize, st, dt);

  // Cleared only now, because the body stage and HeadingFollowStep both read it.
  warp_ = false;
  state_ = st;
  // With no target at all, the transform is left alone and only the field of view is written.
  if (follow || look) camT->SetPositionAndRotation(st.finalPosition(), st.finalOrientation());
  if (cam) cam->fieldOfView = st.fieldOfView;
}

// How far to turn the heading this frame to follow the way the target faces.
float FollowCamera::HeadingFollowStep(Transform* follow, float dt) {
  if (headingFollowTime <= 0 || dt <= 0 || warp_ || lookIdle_ < headingFollowDelay) return 0;
  // Must run before UpdateCamera stores the new lastTarget_, or the movement would always be zero.
  Vector3 moved = follow->position() - lastTarget_;
  moved.y = 0;
  if (glm::length(moved) < headingFollowMinSpeed * dt) return 0;
  Vector3 f = follow->forward();
  f.y = 0;
  if (glm::length(f) < 1e-3f) return 0;
  float want = std::atan2(f.x, f.z) * math::kRad2Deg;
  // Shifting by 180 around the wrap gives the signed shortest turn: want 10 at heading 350 gives
  // 20, not -340.
  float diff = WrapDegrees(want - heading_ + 180.f) - 180.f;
  if (std::fabs(diff) > headingFollowMaxAngle) return 0;
  return diff * (1 - std::exp(-dt / headingFollowTime));
}

void CameraNoise::PostPipelineStageCallback(FollowCamera&, CameraStage stage, CameraState& state, float dt) {
  if (stage != CameraStage::Noise) return;
  // Time advances even at zero gain, so raising the gain later does not restart the wobble.
  t_ += dt * frequencyGain;
  if (amplitudeGain == 0) return;
  // Sums of sines at unrelated rates: smooth, never repeating quickly.
  auto wob = [&](float a, float b, float c) {
    // Dividing by 1.9, the sum of the weights 1, 0.6 and 0.3, keeps the result within -1 to 1.
    return (std::sin(t_ * a) + 0.6f * std::sin(t_ * b + 1.3f) + 0.3f * std::sin(t_ * c + 4.1f)) / 1.9f;
  };
  float k = amplitudeGain;
  // Added to the existing correction, so several extensions can act on the same shot.
  state.positionCorrection +=
      Vector3(wob(11.3f, 23.9f, 41.7f), wob(13.1f, 27.4f, 37.2f), wob(9.7f, 19.3f, 45.1f)) * positionAmplitude * k;
  Quaternion q = math::Euler(wob(12.7f, 25.3f, 39.9f) * angleAmplitude * k, wob(10.9f, 21.1f, 43.3f) * angleAmplitude * k,
                             wob(8.3f, 17.9f, 35.5f) * angleAmplitude * k * 0.5f);
  state.orientationCorrection = state.orientationCorrection * q;
}

bool RaycastRendererBounds(World& world, const Vector3& origin, const Vector3& dir, float maxDistance,
                           Transform* ignore, float& hitDistance, int layerMask) {
  bool any = false;
  float best = maxDistance;
  std::vector<std::pair<const Mesh*, Bounds>> known;  // each mesh's bounds once a call
  auto boundsOf = [&](const Mesh* mesh) {
    for (auto& [k, v] : known)
      if (k == mesh) return v;
    known.push_back({mesh, mesh->bounds()});
    return known.back().second;
  };
  for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
    // Renderers without a material or a mesh with vertices are no obstacles.
    if (!r->enabled || r->sharedMaterial() == nullptr) continue;
    Transform* t = r->transform();
    if (ignore && (t == ignore || t->IsChildOf(ignore))) continue;
    if (!(layerMask & (1 << r->gameObject()->layer))) continue;
    auto* mf = r->GetComponent<MeshFilter>();
    if (!mf || !mf->mesh) continue;
    if (mf->mesh->vertices.empty()) continue;
    // Ray against the mesh's box in the object's own space.
    Bounds b = boundsOf(mf->mesh);
    const Matrix4& m = t->localToWorldMatrix();
    // A quick reject: the ray's closest approach to the world bounds' centre.
    Vector3 wc = Vector3(m * Vector4(b.center, 1));
    // The summed, scaled half-axes bound the box's radius at any rotation: extents 1, 2, 2 at unit
    // scale give 5, where the corner is 3 away. Too large only costs an extra exact test; too
    // small would lose hits.
    float wr = glm::length(Vector3(m[0]) * b.extents.x) + glm::length(Vector3(m[1]) * b.extents.y) +
               glm::length(Vector3(m[2]) * b.extents.z) + 1e-3f;
    float along = glm::dot(wc - origin, dir);
    // `best` shrinks with each hit, so farther objects are rejected sooner.
    if (along < -wr || along > best + wr) continue;
    if (glm::length(wc - (origin + dir * along)) > wr) continue;
    Matrix4 inv = glm::inverse(m);
    Vector3 o = Vector3(inv * Vector4(origin, 1));
    Vector3 d = Vector3(inv * Vector4(dir, 0));
    float tmin = 0, tmax = best;
    bool miss = false;
    for (int a = 0; a < 3 && !miss; ++a) {
      float lo = b.center[a] - b.extents[a], hi = b.center[a] + b.extents[a];
      // Parallel to this pair of faces: dividing would blow up, and the ray can only hit if it
      // starts between them.
      if (std::fabs(d[a]) < 1e-8f) {
        if (o[a] < lo || o[a] > hi) miss = true;
        continue;
      }
      float t1 = (lo - o[a]) / d[a], t2 = (hi - o[a]) / d[a];
      if (t1 > t2) std::swap(t1, t2);
      // Keeps the overlap of the three axis intervals. Once it is empty, the ray passes the box
      // by.
      tmin = std::max(tmin, t1);
      tmax = std::min(tmax, t2);
      if (tmin > tmax) miss = true;
    }
    // d keeps the world length scale (dir is unit), so t is a world distance.
    if (!miss && tmin > 0 && tmin < best) {
      // A ray that starts inside a box leaves tmin at 0 and does not count, so a box around the
      // look-at point cannot block the view.
      best = tmin;
      any = true;
    }
  }
  // hitDistance is written only on a hit.
  if (any) hitDistance = best;
  return any;
}

}  // namespace tp
