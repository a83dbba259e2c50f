/*
 * On the owner, each physics step checks whether the loose body has slowed down; if so, the get-up
 * runs locally and goes to the other clients as an RPC that ends in the same method. Reconnecting
 * the ragdoll leads to the listener callback, which moves the root to the body, picks the belly or
 * back animation and starts a coroutine that raises the spring rate from 0 to 1.
 */
#include "player/get_up_animation_behaviour.h"

#include "player/k_player.h"

namespace tp {

TP_REGISTER_COMPONENT(GetUpAnimationBehaviour);
TP_REGISTER_RPC(GetUpAnimationBehaviour, syncGetUp, Owner);

void GetUpAnimationBehaviour::OnEnable() {
  kplayer = GetComponent<KPlayer>();
  _ragdoll = GetComponent<RagdollKit>();
  _animator = GetComponent<Animator>();
}

bool GetUpAnimationBehaviour::IsGettingUp() const {
  Animator* a = _animator.get();
  if (!a) return false;
  AnimatorStateInfo s = a->GetCurrentAnimatorStateInfo(0);
  return s.fullName == _animationGetUpFromBelly || s.fullName == _animationGetUpFromBack;
}

void GetUpAnimationBehaviour::FixedUpdate() {
  KPlayer* k = kplayer.get();
  RagdollKit* r = _ragdoll.get();
  if (!k || !r || !k->IsOwner() || r->IsConnected()) return;
  Rigidbody* body = r->RootBody();
  // The limit is exclusive: at the default 0.4, a body at 0.4 still waits and one at 0.3 gets up.
  if (!body || glm::length(body->velocity()) >= velocityToGetUp) return;
  publicSyncGetUp();
  k->SendOthers("syncGetUp");
  r->SetConnected(true);
}

void GetUpAnimationBehaviour::publicSyncGetUp() {
  if (KPlayer* k = kplayer.get()) {
    k->ToggleUseNavmesh(true);
    k->playerState = PlayerState::Normal;
  }
  if (RagdollKit* r = _ragdoll.get()) r->SetConnected(true);
}

float GetUpAnimationBehaviour::DistanceToFloor(Transform* hips, float fallback) const {
  Transform* root = transform();
  RagdollKit* kit = _ragdoll.get();
  auto hits = Physics::RaycastAll(hips->position(), Vector3(0, -1, 0), Physics::kInfinity, Physics::kAllLayers,
                                  QueryTriggers::Ignore);
  bool any = false;
  float highest = 0;
  for (auto& h : hits) {
    Transform* t = h.transform();
    if (!t || t->IsChildOf(root) || (h.collider && h.collider->transform()->IsChildOf(root))) continue;
    if (kit && kit->OwnsCollider(h.collider)) continue;
    // The ray points straight down, so the highest hit left is the nearest floor, whatever order
    // the hits come in.
    if (!any || h.point.y > highest) highest = h.point.y;
    any = true;
  }
  return any ? highest - root->position().y : fallback;
}

bool GetUpAnimationBehaviour::IsOnBack(Transform* hips) const {
  // Seen from above, with the left upper leg turned onto +x: the right one
  // lies on the -z side exactly when the belly faces up.
  Vector3 l = hips->rotation() * Vector3(-0.15f, -0.3f, 0);
  Vector3 r = hips->rotation() * Vector3(0.15f, -0.3f, 0);
  // Both thigh bodies must be found, otherwise the fixed offsets above stand.
  if (RagdollKit* kit = _ragdoll.get()) {
    // The middles of the thighs: beside the hips and towards the feet.
    auto middle = [&](HumanBodyBones bone, Vector3& out) {
      Rigidbody* b = kit->GetBody(bone);
      if (!b) return false;
      for (const auto& limb : kit->limbs())
        if (limb.rigidbody.get() == b) out = b->transform()->position() + b->transform()->rotation() * limb.centre;
      out -= hips->position();
      return true;
    };
    Vector3 ml, mr;
    if (middle(HumanBodyBones::LeftUpperLeg, ml) && middle(HumanBodyBones::RightUpperLeg, mr)) l = ml, r = mr;
  }
  l.y = 0, r.y = 0;
  // With l = (0.3, 0, 0) and r = (0.2, 0, -0.2), y is 0 × 0.2 - (-0.2) × 0.3 = 0.06, so on the
  // back.
  return glm::cross(l, r).y > 0;
}

void GetUpAnimationBehaviour::OnRagdollConnectedChanged(bool connected) {
  if (!connected || !isActiveAndEnabled()) return;
  RagdollKit* r = _ragdoll.get();
  Rigidbody* body = r ? r->RootBody() : nullptr;
  if (!body) return;
  _state = RagdollState::BlendToAnim;
  Transform* hips = body->transform();
  Transform* skeletonHips = r->MatchingBone(hips);
  Vector3 hipsPos = hips->position();
  Vector3 shift = hipsPos - (skeletonHips ? skeletonHips->position() : transform()->position());
  // Sideways the root moves as far as the skeleton's hips are from the body's, but its height
  // comes from the floor: root at 1 and floor at 0.2 give -0.8.
  shift.y = DistanceToFloor(hips, shift.y);
  bool onBack = IsOnBack(hips);
  transform()->SetPosition(transform()->position() + shift);
  // The hips return to where they lay, in case moving the root carried them along.
  hips->SetPosition(hipsPos);
  if (Animator* a = _animator.get()) a->Play(onBack ? _animationGetUpFromBack : _animationGetUpFromBelly, 0, 0);
  r->ResetToSkeleton();
  // Two blends running at once would both write springRate.
  if (blend_) StopCoroutine(blend_);
  blend_ = StartCoroutine(Blend());
}

Routine GetUpAnimationBehaviour::Blend() {
  double start = CurrentTime().time;
  float rate = 0;
  if (RagdollKit* r = _ragdoll.get()) r->springRate = 0;
  co_await WaitForFixedUpdate();
  for (;;) {
    rate += float(CurrentTime().time - start) / _transitionTime;
    // Looked up anew after each wait, since the ragdoll can be gone by then.
    RagdollKit* r = _ragdoll.get();
    if (!r) co_return;
    if (rate >= 1) {
      r->springRate = 1;
      co_return;
    }
    r->springRate = rate;
    co_await WaitForFixedUpdate();
  }
}

}  // namespace tp
