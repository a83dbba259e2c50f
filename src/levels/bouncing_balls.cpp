/*
 * Cannons fire shared balls on a timer, and each ball then drives itself. The firing loop runs on
 * every client, but only the one that decides creates balls and removes them once they have
 * dropped too low. The drift and the choice of look run locally on each client.
 */
#include "levels/bouncing_balls.h"

#include "levels/level_net.h"
#include "platform/engine/render_data.h"

namespace tp {

void Cannon::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, _bullet, _velocity, interval, initInterval);
}

void Cannon::Start() { StartCoroutine(Firing()); }

Routine Cannon::Firing() {
  for (;;) {
    // Fire replaces initInterval with interval, so by default the first wait is 0.5 seconds and
    // later ones 2.
    co_await WaitForSeconds(initInterval);
    if (levelnet::Decides()) Fire();
  }
}

GameObject* Cannon::Fire() {
  Vector3 at = transform()->position();
  GameObject* ball = levelnet::CreateShared(_bullet.get(), at, Quaternion(1, 0, 0, 0));
  if (ball) {
    ball->transform()->SetPosition(at);
    Rigidbody* body = nullptr;
    if (auto* k = ball->GetComponent<KBall>()) body = k->rb.get();
    // The ball's rb may still be empty, as KBall fills it in Start, so the body is looked up
    // directly.
    if (!body) body = ball->GetComponent<Rigidbody>();
    if (body) body->SetVelocity(_velocity);
  }
  initInterval = interval;
  return ball;
}

void KBall::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, collider, rb, material, isChecked);
}

void KBall::Start() {
  if (!rb) rb = GetComponent<Rigidbody>();
  if (!collider) collider = GetComponent<Collider>();
  // One of the looks, each as likely (a shorter list than five is drawn from
  // as it stands).
  if (material.empty()) return;
  int i = Context::Current().random.Range(0, int(material.size()));
  Renderer* r = GetComponent<Renderer>();
  if (!r) r = gameObject()->GetComponentInChildren<Renderer>(true);
  if (r) r->sharedMaterials = {material[size_t(i)]};
}

void KBall::Update() {
  // Applied per frame without deltaTime: at 30 frames a second, z velocity changes by -7.5 each
  // second.
  if (Rigidbody* body = rb.get()) body->SetVelocity(body->velocity() + Vector3(0, 0, kDriftPerFrame));
  if (!removed_ && transform()->position().y < kRemoveHeight && levelnet::Decides()) {
    // Set first so that later frames do not request the removal again.
    removed_ = true;
    levelnet::RemoveShared(gameObject());
  }
}

TP_REGISTER_COMPONENT(Cannon);
TP_REGISTER_COMPONENT(KBall);

}  // namespace tp
