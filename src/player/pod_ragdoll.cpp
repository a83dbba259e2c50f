/*
 * Switches one hips body between following an animated bone and free physics. While connected,
 * each fixed step moves the hips and records their velocity, which SetConnected hands to the body
 * on release so the motion carries on. The bone map must be filled through AddBone before
 * following or resetting has an effect.
 */
#include "player/pod_ragdoll.h"

namespace tp {

TP_REGISTER_COMPONENT(PodRagdoll);

void PodRagdoll::SetConnected(bool connected) {
  if (connected == connected_) return;
  connected_ = connected;
  Rigidbody* body = rootBody.get();
  if (body) {
    Transform* hips = body->transform();
    if (!connected) {
      homeParent_ = hips->parent();
      hips->SetParent(nullptr, true);
      // Physics must take over the body before it is given a velocity.
      body->isKinematic = false;
      body->useGravity = true;
      body->SetVelocity(followVelocity_);
    } else {
      body->isKinematic = true;
      body->SetVelocity(Vector3(0));
      body->SetAngularVelocity(Vector3(0));
      if (Transform* home = homeParent_.get()) hips->SetParent(home, true);
      else hips->SetParent(transform(), true);
    }
  }
  // Drops the stored position, so the next step does not read a jump as speed.
  havePosition_ = false;
  for (auto& c : gameObject()->components())
    if (auto* l = dynamic_cast<IPodRagdollListener*>(c.get())) l->OnRagdollConnectedChanged(connected);
}

Transform* PodRagdoll::MatchingBone(Transform* ragdollBone) const {
  for (auto& [r, s] : boneMap)
    if (r.get() == ragdollBone) return s.get();
  return nullptr;
}

void PodRagdoll::ResetToSkeleton() {
  for (auto& [r, s] : boneMap) {
    if (!r || !s) continue;
    r->SetPositionAndRotation(s->position(), s->rotation());
    if (auto* b = r->GetComponent<Rigidbody>(); b && !b->isKinematic) {
      b->SetVelocity(Vector3(0));
      b->SetAngularVelocity(Vector3(0));
    }
  }
  havePosition_ = false;
}

void PodRagdoll::FixedUpdate() {
  Rigidbody* body = rootBody.get();
  if (!body || !connected_) return;
  // Connected: the hips are pulled onto the animated bone by the spring rate.
  Transform* hips = body->transform();
  if (Transform* target = MatchingBone(hips)) {
    // A rate of 0.5 closes half the remaining gap each step; values outside 0 to 1 are clamped.
    float k = math::Clamp01(springRate);
    Vector3 p = hips->position() + (target->position() - hips->position()) * k;
    hips->SetPositionAndRotation(p, glm::slerp(hips->rotation(), target->rotation(), k));
  }
  float dt = float(CurrentTime().fixedDeltaTime);
  Vector3 now = hips->position();
  // Moving 0.1 in a step of 0.02 seconds gives a speed of 5.
  if (havePosition_ && dt > 0) followVelocity_ = (now - lastPosition_) / dt;
  lastPosition_ = now;
  havePosition_ = true;
}

void PodRagdoll::OnDestroy() {
  // Loose hips live outside the hierarchy: they go with the entity.
  if (!connected_)
    if (Rigidbody* body = rootBody.get()) gameObject()->world().Destroy(body->gameObject());
}

}  // namespace tp
