#pragma once
// The generic moving parts the levels are built from: spinners, the falling
// arcs of the jump arena, turning platforms that carry pods, conveyors,
// waypoint movers, constant movers, animated props and a mouse drag.
// Everything here runs on every client on its own, except the arcs, which
// only the master moves (their parents carry networked transforms).
#include <vector>

#include "platform/engine/engine.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"

namespace tp {


// Keeps a body spinning at a set rate (radians per second).
class AngularVelocityAnimator : public Behaviour {
  TP_TYPE(AngularVelocityAnimator)
 public:
  Vector3 angularVelocity{0};
  Ref<Rigidbody> rb;
  Ref<net::NetworkView> pv;
  void DeclareFields(Fields& f) override;
  void Update() override;
};

// The platforms of the jump arena: one after another shakes for two seconds
// and drops.
class ArcsFaller : public Behaviour {
  TP_TYPE(ArcsFaller)
 public:
  std::vector<Ref<Transform>> arcTransforms;  // every arc, for the bots
  std::vector<Ref<GameObject>> arcs;          // the arcs still standing
  float interval = 5;
  float initInterval = 15;
  Ref<GameObject> randomArc;
  float fallTime = 0;
  bool shake = false;
  float shakeTime = 0;
  Vector3 origArcPos{0};
  void DeclareFields(Fields& f) override;
  void Start() override;
  void Update() override;

 private:
  Transform* ArcBody(GameObject* arc) const;
};

// Turns steadily and carries whatever on layer `Layer` stands on it (unless
// the level sets another, the pods' own layer).
class NetRotate : public Behaviour, public ICollisionHandler {
  TP_TYPE(NetRotate)
 public:
  Vector3 RotOffset{0};  // degrees per second at speed 1
  float Speed = 0;
  int Layer = -1;  // -1: the pods' layer
  void DeclareFields(Fields& f) override;
  void Awake() override;
  void Update() override;
  void OnCollisionEnter(const Collision& c) override;
  void OnCollisionExit(const Collision& c) override;
};

// A conveyor: scrolls its texture and pushes the pods touching it.
class MovingTexture : public Behaviour, public ICollisionHandler {
  TP_TYPE(MovingTexture)
 public:
  float scrollSpeed = -0.05f;
  Ref<Renderer> rend;
  float speed = -0.25f;
  Vector3 direction{0};
  void DeclareFields(Fields& f) override;
  void Awake() override;
  void Update() override;
  void OnCollisionEnter(const Collision& c) override { Push(c); }
  void OnCollisionStay(const Collision& c) override { Push(c); }

 private:
  void Push(const Collision& c);
};

// Goes round a closed list of waypoints, resting at each.
class WaypointController : public Behaviour {
  TP_TYPE(WaypointController)
 public:
  float waitTime = 1;
  float movementSpeed = 1;
  float stopTime = 0;
  std::vector<Ref<Transform>> waypoints;
  Ref<Transform> targetWaypoint;
  int targetWaypointIndex = 0;
  float minDistance = 0.1f;
  int lastWaypointIndex = 0;
  float rotationSpeed = 2;
  void DeclareFields(Fields& f) override;
  void Start() override;
  void Update() override;
};

// Moves at a constant velocity (units per second).
class Movement : public Behaviour {
  TP_TYPE(Movement)
 public:
  Vector3 movementVector{0};
  void DeclareFields(Fields& f) override;
  void Update() override;
};

// Turns, bobs and pulses a prop.
class AnimationScript : public Behaviour {
  TP_TYPE(AnimationScript)
 public:
  bool isAnimated = false;
  bool isRotating = false;
  bool isFloating = false;
  bool isScaling = false;
  Vector3 rotationAngle{0};
  float rotationSpeed = 0;
  float floatSpeed = 0;  // units per frame
  bool goingUp = true;
  float floatRate = 0;   // seconds between turns
  float floatTimer = 0;
  Vector3 startScale{1};
  Vector3 endScale{1};
  bool scalingUp = true;
  float scaleSpeed = 0;
  float scaleRate = 0;
  float scaleTimer = 0;
  void DeclareFields(Fields& f) override;
  void Update() override;
};

// Lets an object be dragged with the mouse through the main camera. The
// window's pointer code calls the two handlers with the mouse position in
// screen pixels.
class Drag : public Behaviour {
  TP_TYPE(Drag)
 public:
  Vector3 mOffset{0};
  float mZCoord = 0;
  void DeclareFields(Fields& f) override;
  void OnMouseDown(const Vector2& mouse);
  void OnMouseDrag(const Vector2& mouse);

 private:
  Vector3 MouseWorldPoint(Camera* cam, const Vector2& mouse) const;
};

}  // namespace tp
