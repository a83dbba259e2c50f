/*
 * Two independent shakes: one offsets the camera position at random while its toggle is on, the
 * other fades the rig's noise gain in a coroutine that ShakeScreen restarts.
 */
#include "levels/camera_shake.h"

namespace tp {

TP_REGISTER_COMPONENT(CameraShake);
TP_REGISTER_COMPONENT(ScreenShaker);

void CameraShake::PostPipelineStageCallback(FollowCamera&, CameraStage stage, CameraState& state, float) {
  // Acting in one stage only keeps the offset from being added several times per camera update.
  if (stage != CameraStage::Body || !toggleShake) return;
  Random& r = CurrentRandom();
  float x = r.Range(-m_Range, m_Range);
  float y = r.Range(-m_Range, m_Range);
  float z = r.Range(-m_Range, m_Range);
  state.positionCorrection += Vector3(x, y, z);
}

void ScreenShaker::Awake() { Context::Current().Slot<ScreenShaker>() = this; }

void ScreenShaker::Start() {
  if (virtualCamera) virtualCameraNoise = virtualCamera->GetComponent<CameraNoise>();
}

void ScreenShaker::ShakeScreen(float shakeDuration) {
  // Two running shakes would both write the same gain.
  if (shakeCoroutine) StopCoroutine(shakeCoroutine);
  shakeCoroutine = StartCoroutine(Shake(shakeDuration));
}

Routine ScreenShaker::Shake(float duration) {
  float elapsed = 0;
  for (;;) {
    bool last = false;
    // The time is clamped so the last pass writes exactly zero and no noise lingers. For one
    // second the gain is 5 at the start, 2.5 halfway and 0 at the end.
    if (elapsed >= duration) {
      elapsed = duration;
      last = true;
    }
    // A shake of no length goes straight to its end value instead of dividing by zero.
    float gain = duration > 0 ? kPeakAmplitude * (1 - elapsed / duration) : 0;
    if (virtualCameraNoise) virtualCameraNoise->amplitudeGain = gain;
    elapsed += float(CurrentTime().deltaTime);
    co_await NextFrame();
    if (last) break;
  }
  shakeCoroutine = nullptr;
}

}  // namespace tp
