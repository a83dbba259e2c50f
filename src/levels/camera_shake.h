#pragma once
// Camera shakes on the follow camera rig.
//
// CameraShake jolts the camera by a fresh random offset in every camera update
// while toggleShake is on (the round controller switches it on for a moment on
// hard hits). ScreenShaker drives the rig's noise down from a peak over a
// given time.
#include "platform/camera/follow_camera.h"
#include "platform/engine/engine.h"

namespace tp {

class CameraShake : public CameraExtension {
  TP_TYPE(CameraShake)
  float m_Range = 0.5f;      // the largest offset on each axis, world units
  bool toggleShake = false;  // shaking while set
  void DeclareFields(Fields& f) override {
    CameraExtension::DeclareFields(f);
    TP_FIELDS(f, m_Range, toggleShake);
  }
  void PostPipelineStageCallback(FollowCamera& rig, CameraStage stage, CameraState& state, float deltaTime) override;
};

class ScreenShaker : public Behaviour {
  TP_TYPE(ScreenShaker)
  // The most recently created shaker of this client.
  static ScreenShaker* Instance() { return Context::Current().Slot<ScreenShaker>().get(); }
  Ref<FollowCamera> virtualCamera;
  Ref<CameraNoise> virtualCameraNoise;  // looked up on the rig's object at start
  Coroutine shakeCoroutine;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, virtualCamera);
  }
  void Awake() override;
  void Start() override;
  // Stops a running shake and starts one of `shakeDuration` seconds.
  void ShakeScreen(float shakeDuration);

  static constexpr float kPeakAmplitude = 5;

 private:
  Routine Shake(float duration);
};

}  // namespace tp
