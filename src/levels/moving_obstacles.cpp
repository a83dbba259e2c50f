/*
 * Moves level parts a little in each frame's Update, many of them scaled by the frame time so that
 * their speed does not depend on the frame rate. The behaviours share no state with each other.
 * ArcsFaller follows a timetable and acts on the room's master alone. NetRotate and MovingTexture
 * also answer collisions, one by adopting what lands on it, the other by adding velocity to it.
 */
#include "levels/moving_obstacles.h"

#include <algorithm>

#include "levels/layers.h"
#include "platform/motor/motor.h"
#include "platform/net/room_client.h"

namespace tp {

namespace {

float Now() { return float(CurrentTime().time); }
float FrameTime() { return float(CurrentTime().deltaTime); }

Vector3 MoveTowards(const Vector3& from, const Vector3& to, float maxStep) {
  Vector3 d = to - from;
  float len = glm::length(d);
  // Landing on the target when the step would reach it prevents overshoot, and the tiny-length
  // test keeps the division below away from zero.
  if (len <= maxStep || len < 1e-7f) return to;
  return from + d / len * maxStep;
}

}  // namespace

// --- AngularVelocityAnimator ----------------------------------------------------------

void AngularVelocityAnimator::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, angularVelocity, rb, pv);
}

void AngularVelocityAnimator::Update() {
  // Set again each frame, so that a slowdown from contacts or damping does not last.
  if (Rigidbody* body = rb.get()) body->SetAngularVelocity(angularVelocity);
}

// --- ArcsFaller -------------------------------------------------------------------------

void ArcsFaller::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, arcTransforms, arcs, interval, initInterval, randomArc, fallTime, shake, shakeTime, origArcPos);
}

void ArcsFaller::Start() {
  if (!Context::Current().Get<net::RoomClient>().IsConnected()) return;
  for (auto& arc : arcs)
    if (GameObject* go = arc.get()) arcTransforms.push_back(Ref<Transform>(go->transform()));
  // With the default intervals and a start at time 0, the first arc shakes from 13 and falls at
  // 15; the next shakes from 18 and falls at 20.
  fallTime = Now() + initInterval;
  shakeTime = fallTime - 2;
}

// The part that moves: the arc's parent (the networked one), or the arc
// itself when it stands alone.
Transform* ArcsFaller::ArcBody(GameObject* arc) const {
  Transform* t = arc->transform();
  return t->parent() ? t->parent() : t;
}

void ArcsFaller::Update() {
  if (!Context::Current().Get<net::RoomClient>().IsMasterClient()) return;
  float now = Now();
  // Arcs destroyed by the level are no longer candidates.
  arcs.erase(std::remove_if(arcs.begin(), arcs.end(), [](const Ref<GameObject>& a) { return !a.get(); }),
             arcs.end());
  if (now >= shakeTime && !shake && !arcs.empty()) {
    size_t i = size_t(CurrentRandom().Range(0, int(arcs.size())));
    randomArc = arcs[i];
    // Kept as the fixed centre of the shaking. Random offsets added to the current position would
    // make the arc wander.
    origArcPos = ArcBody(randomArc.get())->position();
    // Off the list once chosen, so no arc is drawn twice.
    arcs.erase(arcs.begin() + std::ptrdiff_t(i));
    shake = true;
  }
  if (now >= fallTime) {
    shake = false;
    fallTime = now + interval;
    shakeTime = fallTime - 2;
  } else if (GameObject* arc = randomArc.get()) {
    Transform* body = ArcBody(arc);
    if (shake) {
      body->SetPosition(origArcPos + CurrentRandom().insideUnitSphere() * 0.1f);
    } else {
      Vector3 p = body->position();
      // This factor is tiny early in a level: at 15 seconds it is 0.0015, so an arc at height 5
      // goes to -10 + 15 * 0.0015, about -9.98, in a single frame. The arc stays the chosen one,
      // and is held down, until the next shake picks another.
      float t = math::Clamp01(now * 0.0001f);
      body->SetPosition(Vector3(p.x, -10 + (p.y + 10) * t, p.z));
    }
  }
}

// --- NetRotate --------------------------------------------------------------------------

void NetRotate::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, RotOffset, Speed, Layer);
}

void NetRotate::Awake() {
  if (Layer < 0) Layer = Layers::Of(GameLayer::Player);
}

// A RotOffset of 90 at Speed 2 turns 3.6 degrees in a frame of 0.02 seconds.
void NetRotate::Update() { transform()->Rotate(RotOffset * Speed * FrameTime()); }

void NetRotate::OnCollisionEnter(const Collision& c) {
  if (!c.gameObject || c.gameObject->layer != Layer) return;
  // The whole pod: the top of its own hierarchy, short of a turning object
  // that carries it already (a pod stepping from one disc onto the next must
  // not take the first disc along).
  Transform* top = c.gameObject->transform();
  while (top->parent() && !top->parent()->GetComponent<NetRotate>()) top = top->parent();
  // Never adopt our own hierarchy (or whatever already holds us).
  if (top == transform() || top->parent() == transform() || transform()->IsChildOf(top)) return;
  // As a child, the pod follows this object's turning without further work in Update. It keeps its
  // world pose at the moment it is adopted.
  top->SetParent(transform(), true);
}

void NetRotate::OnCollisionExit(const Collision& c) {
  if (!c.gameObject || c.gameObject->layer != Layer) return;
  // What we adopted is now our child: the object between us and the collider.
  for (Transform* t = c.gameObject->transform(); t; t = t->parent()) {
    // A pod that another disc has taken over is no longer our child, so leaving this disc does not
    // pull it off the new one.
    if (t->parent() == transform()) {
      t->SetParent(nullptr, true);
      return;
    }
  }
}

// --- MovingTexture ----------------------------------------------------------------------

void MovingTexture::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, scrollSpeed, rend, speed, direction);
}

void MovingTexture::Awake() { rend = Ref<Renderer>(gameObject()->GetComponent<Renderer>()); }

void MovingTexture::Update() {
  // The offset comes from the clock and not from a running sum: at 10 seconds and a scrollSpeed of
  // -0.05 it is -0.5.
  if (Renderer* r = rend.get())
    if (Material* m = r->material()) m->SetTextureOffset("_BaseMap", Vector2(0, Now() * scrollSpeed));
}

void MovingTexture::Push(const Collision& c) {
  // Worked out at each contact, so a belt that has turned pushes along its present heading. A
  // negative speed, as by default, pushes against the forward axis.
  direction = transform()->forward() * speed;
  if (!c.gameObject) return;
  if (auto* controller = c.gameObject->GetComponent<ICharacterController>()) controller->AddVelocity(direction);
}

// --- WaypointController -----------------------------------------------------------------

void WaypointController::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, waitTime, movementSpeed, stopTime, waypoints, targetWaypoint, targetWaypointIndex, minDistance,
            lastWaypointIndex, rotationSpeed);
}

void WaypointController::Start() {
  lastWaypointIndex = int(waypoints.size()) - 1;
  // An index outside the list leaves targetWaypoint as the level set it.
  if (targetWaypointIndex >= 0 && targetWaypointIndex < int(waypoints.size()))
    targetWaypoint = waypoints[size_t(targetWaypointIndex)];
  stopTime = 0;
}

void WaypointController::Update() {
  Transform* target = targetWaypoint.get();
  // Without waypoints there is nowhere to go.
  if (!target) return;
  float dt = FrameTime();
  if (glm::distance(transform()->position(), target->position()) <= minDistance) {
    // Rest time builds up only within minDistance of the target, and the mover still closes the
    // last bit of distance while it rests.
    stopTime += dt;
    if (stopTime > waitTime) {
      // With 3 waypoints lastWaypointIndex is 2, so the targets run 0, 1, 2 and then 0 again.
      targetWaypointIndex = targetWaypointIndex >= lastWaypointIndex ? 0 : targetWaypointIndex + 1;
      targetWaypoint = waypoints[size_t(targetWaypointIndex)];
      stopTime = 0;
      target = targetWaypoint.get();
      if (!target) return;
    }
  }
  transform()->SetPosition(MoveTowards(transform()->position(), target->position(), movementSpeed * dt));
}

// --- Movement ---------------------------------------------------------------------------

void Movement::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, movementVector);
}

void Movement::Update() { transform()->SetPosition(transform()->position() + movementVector * FrameTime()); }

// --- AnimationScript --------------------------------------------------------------------

void AnimationScript::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, isAnimated, isRotating, isFloating, isScaling, rotationAngle, rotationSpeed, floatSpeed, goingUp,
            floatRate, floatTimer, startScale, endScale, scalingUp, scaleSpeed, scaleRate, scaleTimer);
}

void AnimationScript::Update() {
  if (!isAnimated) return;
  float dt = FrameTime();
  Transform* t = transform();
  if (isRotating) t->Rotate(rotationAngle * rotationSpeed * dt);
  if (isFloating) {
    floatTimer += dt;
    // A fixed step per frame along the prop's own forward axis.
    t->SetPosition(t->position() + t->rotation() * Vector3(0, 0, floatSpeed));
    if (floatTimer >= floatRate) {
      floatTimer = 0;
      if (goingUp) {
        goingUp = false;
        floatSpeed = -floatSpeed;
      } else {
        goingUp = true;
      }
    }
  }
  if (isScaling) {
    scaleTimer += dt;
    Vector3 goal = scalingUp ? endScale : startScale;
    // Each frame covers a share of the way still left: scaleSpeed 2 at 0.02 seconds gives 0.04, or
    // 4 percent. The clamp keeps a long frame from overshooting the goal.
    float k = math::Clamp01(scaleSpeed * dt);
    t->SetLocalScale(t->localScale() + (goal - t->localScale()) * k);
    // The direction changes on time alone, whether or not the goal scale was reached.
    if (scaleTimer >= scaleRate) {
      scaleTimer = 0;
      scalingUp = !scalingUp;
    }
  }
}

// --- Drag -------------------------------------------------------------------------------

void Drag::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, mOffset, mZCoord);
}

Vector3 Drag::MouseWorldPoint(Camera* cam, const Vector2& mouse) const {
  return cam->ScreenToWorldPoint(Vector3(mouse.x, mouse.y, mZCoord));
}

void Drag::OnMouseDown(const Vector2& mouse) {
  Camera* cam = Camera::main();
  if (!cam) return;
  // The depth must be stored before the next line, because MouseWorldPoint reads it. Keeping it
  // for the whole drag holds the object at the same depth from the camera.
  mZCoord = cam->WorldToScreenPoint(transform()->position()).z;
  // The gap between the pointer and the object's origin, added back while dragging so that the
  // object does not jump to the pointer.
  mOffset = transform()->position() - MouseWorldPoint(cam, mouse);
}

void Drag::OnMouseDrag(const Vector2& mouse) {
  Camera* cam = Camera::main();
  if (!cam) return;
  // Relies on the depth and offset that OnMouseDown stored at the press.
  transform()->SetPosition(MouseWorldPoint(cam, mouse) + mOffset);
}

TP_REGISTER_COMPONENT(AngularVelocityAnimator);
TP_REGISTER_COMPONENT(ArcsFaller);
TP_REGISTER_COMPONENT(NetRotate);
TP_REGISTER_COMPONENT(MovingTexture);
TP_REGISTER_COMPONENT(WaypointController);
TP_REGISTER_COMPONENT(Movement);
TP_REGISTER_COMPONENT(AnimationScript);
TP_REGISTER_COMPONENT(Drag);

}  // namespace tp
