#pragma once
// The follow camera rig: a virtual camera that orbits a follow target, aims at
// a look-at target and drives a real Camera, once per frame after every
// LateUpdate (before drawing).
//
// Each update builds a CameraState in stages — Body (place the camera: orbit,
// damping, pulled in front of obstacles), Aim (turn it to the look-at point),
// Noise, Finalize — and after each stage calls every enabled CameraExtension
// on the rig's object with the stage, the state and the frame duration. An
// extension changes the shot through the state's corrections (CameraShake,
// CameraNoise).
//
// Orbits: the horizontal value (xAxis, degrees, wraps) turns the camera about
// the target; the vertical value (yAxis, 0..1) slides it from the bottom orbit
// (0) through the middle one (0.5) to the top one (1).
// Binding modes: WorldSpace — the horizontal value is a world heading (0: the
// camera is behind the target on −z, looking along +z); SimpleFollowWithWorldUp
// — the camera keeps the heading it has (trailing the target lazily) and the
// horizontal value turns it by its changes; LockToTargetWithWorldUp — the
// heading is the target's yaw plus the horizontal value.
#include <array>
#include <functional>

#include "platform/engine/engine.h"

namespace tp {

enum class BindingMode { WorldSpace = 0, SimpleFollowWithWorldUp = 1, LockToTargetWithWorldUp = 2 };
enum class CameraStage { Body = 0, Aim = 1, Noise = 2, Finalize = 3 };

struct CameraState {
  Vector3 rawPosition{0, 0, 0};
  Quaternion rawOrientation{1, 0, 0, 0};
  Vector3 positionCorrection{0, 0, 0};
  Quaternion orientationCorrection{1, 0, 0, 0};
  float fieldOfView = 50;
  Vector3 referenceUp{0, 1, 0};
  Vector3 referenceLookAt{0, 0, 0};
  bool hasLookAt = false;
  Vector3 finalPosition() const { return rawPosition + positionCorrection; }
  Quaternion finalOrientation() const { return rawOrientation * orientationCorrection; }
};

struct CameraOrbit {
  float height = 3;
  float radius = 7;
  void DeclareFields(Fields& f) { TP_FIELDS(f, height, radius); }
};

struct AxisState {
  float value = 0;
  void DeclareFields(Fields& f) { TP_FIELDS(f, value); }
};

class FollowCamera;

// Base of the rig's add-ons; put them on the rig's object.
class CameraExtension : public Behaviour {
 public:
  virtual void PostPipelineStageCallback(FollowCamera& rig, CameraStage stage, CameraState& state,
                                         float deltaTime) = 0;
};

class FollowCamera : public Behaviour {
  TP_TYPE(FollowCamera)
  Ref<Transform> Follow;
  Ref<Transform> LookAt;
  BindingMode bindingMode = BindingMode::WorldSpace;
  AxisState xAxis;                      // degrees
  AxisState yAxis{0.5f};                // 0 bottom … 1 top
  std::array<CameraOrbit, 3> orbits{{{7.5f, 6.5f}, {3.6f, 8.5f}, {0.8f, 6}}};  // top, middle, bottom
  Vector3 lookAtOffset{0, 1, 0};
  float positionDamping = 0.12f;        // seconds for the trailing target point to catch up; 0: none
  float fieldOfView = 50;
  bool avoidObstacles = true;           // pull the camera in front of what hides the target
  float cameraRadius = 0.3f;
  float minimumDistance = 1.2f;
  int priority = 10;                    // the live rig of a camera is the one with the highest priority
  Ref<Camera> outputCamera;             // empty: a Camera on this object, else the main camera
  // Layers that pull the camera in (a crowd of moving pods should not: the
  // camera would end up inside one).
  int obstacleLayers = ~0;
  // Heading follow: while nobody turns the rig (its horizontal value stays
  // put for headingFollowDelay seconds) and the target moves, the camera
  // swings round behind the way the target faces, closing the gap with this
  // time constant; 0 turns it off. Targets facing more than
  // headingFollowMaxAngle degrees away (running at the camera) are left alone.
  float headingFollowTime = 1.6f;
  float headingFollowDelay = 1;
  float headingFollowMaxAngle = 100;
  float headingFollowMinSpeed = 0.5f;   // metres a second
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, Follow, LookAt, bindingMode, xAxis, yAxis, orbits, lookAtOffset, positionDamping, fieldOfView,
              avoidObstacles, cameraRadius, minimumDistance, priority, outputCamera, obstacleLayers,
              headingFollowTime, headingFollowDelay, headingFollowMaxAngle, headingFollowMinSpeed);
  }
  // The heading the camera looks along, degrees (0: +z).
  float heading() const { return heading_; }

  // The state built by the last update.
  const CameraState& state() const { return state_; }
  // Runs one update now (the brain calls it each frame).
  void UpdateCamera(float deltaTime);
  // Forget damping and the trailing heading: the next update cuts to the shot.
  void OnTargetObjectWarped() { warp_ = true; }
  Camera* ResolveOutput() const;

  void OnEnable() override;

 private:
  CameraState state_;
  bool warp_ = true;
  Vector3 trailTarget_{0, 0, 0};
  float heading_ = 0;
  float lastX_ = 0;
  float lookIdle_ = 0;       // seconds since the horizontal value was last turned from outside
  Vector3 lastTarget_{0, 0, 0};
  float HeadingFollowStep(Transform* follow, float dt);
};

// Noise on the rig (shake by amplitude): a smooth wobble of the aim and the
// position whose strength is amplitudeGain.
class CameraNoise : public CameraExtension {
  TP_TYPE(CameraNoise)
  float amplitudeGain = 0;
  float frequencyGain = 1;
  float positionAmplitude = 0.04f;  // world units at gain 1
  float angleAmplitude = 0.35f;     // degrees at gain 1
  void DeclareFields(Fields& f) override {
    CameraExtension::DeclareFields(f);
    TP_FIELDS(f, amplitudeGain, frequencyGain, positionAmplitude, angleAmplitude);
  }
  void PostPipelineStageCallback(FollowCamera& rig, CameraStage stage, CameraState& state, float dt) override;

 private:
  float t_ = 0;
};

// How the rig asks what lies between its target and the camera (and blob
// shadows find the ground). The physics layer may put a ray cast here; by
// default they test the bounds of the scene's mesh renderers.
struct CameraObstacles {
  // true and the distance when something is hit within maxDistance; objects
  // under `ignore` never count.
  std::function<bool(const Vector3& origin, const Vector3& dir, float maxDistance, Transform* ignore,
                     float& hitDistance)>
      raycast;
  // The same, counting only objects on the layers of `layerMask`.
  std::function<bool(const Vector3& origin, const Vector3& dir, float maxDistance, Transform* ignore,
                     int layerMask, float& hitDistance)>
      raycastLayers;
};

// Ray against the world bounds of the active mesh renderers (the default above).
bool RaycastRendererBounds(World& world, const Vector3& origin, const Vector3& dir, float maxDistance,
                           Transform* ignore, float& hitDistance, int layerMask = ~0);

}  // namespace tp
