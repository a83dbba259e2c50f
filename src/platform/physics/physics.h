#pragma once
// Rigid-body physics of one client: bodies, colliders, layers, trigger volumes,
// contacts and queries. Bullet does the work behind this header; nothing here
// names it.
//
// The world steps once per fixed step (Time::fixedDeltaTime), after the
// behaviours' FixedUpdate:
//   1. colliders and bodies pick up what changed (enabled, layer, shape, and
//      transforms that game code moved: kinematic and static ones follow their
//      objects, dynamic ones are teleported);
//   2. step hooks run (the character motors move here);
//   3. the simulation steps and dynamic bodies drive their objects;
//   4. trigger and contact changes are delivered to every component of the
//      objects involved that implements ICollisionHandler.
// Events are only tracked for pairs where at least one side has a Rigidbody
// or is a character capsule; two plain static colliders never meet.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

class Collider;
class Rigidbody;
class PhysicsWorld;
struct PhysicsBody;       // the simulation's side of a collider (physics.cpp)
struct PhysicsWorldImpl;

enum class ForceMode { Force = 0, Impulse = 1, VelocityChange = 2, Acceleration = 5 };

// Bit flags of Rigidbody::constraints.
enum RigidbodyConstraints : int {
  kConstraintsNone = 0,
  kFreezePositionX = 2,
  kFreezePositionY = 4,
  kFreezePositionZ = 8,
  kFreezeRotationX = 16,
  kFreezeRotationY = 32,
  kFreezeRotationZ = 64,
  kFreezePosition = 14,
  kFreezeRotation = 112,
  kFreezeAll = 126,
};

// Whether a query reports trigger volumes; UseGlobal takes Physics::queriesHitTriggers.
enum class QueryTriggers { UseGlobal = 0, Ignore = 1, Collide = 2 };

struct ContactPoint {
  Vector3 point{0};
  Vector3 normal{0};       // points from the other collider towards this one
  float separation = 0;    // negative while overlapping
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// What a handler is told about a touch; "this" is the receiving side.
struct Collision {
  Collider* collider = nullptr;      // the other collider
  GameObject* gameObject = nullptr;  // the other collider's object
  Rigidbody* rigidbody = nullptr;    // the other side's body, if any
  Transform* transform = nullptr;
  std::vector<ContactPoint> contacts;
  Vector3 relativeVelocity{0};       // this side's velocity minus the other's
  Vector3 impulse{0};                // impulse the solver applied on this side in the step
  int contactCount() const { return int(contacts.size()); }
  const ContactPoint& GetContact(int i) const { return contacts[size_t(i)]; }
};

// Implemented by components that want contacts and trigger volumes of their
// object (or of the colliders of their Rigidbody).
class ICollisionHandler {
 public:
  virtual ~ICollisionHandler() = default;
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnTriggerEnter(Collider*) {}
  virtual void OnTriggerStay(Collider*) {}
  virtual void OnTriggerExit(Collider*) {}
  // While false, contacts are not reported to this handler (trigger volumes
  // still are). Touches are still tracked, so a touch that goes on after the
  // switch returns is reported as Stay, never as a second Enter.
  virtual bool ReceivesCollisions() const { return true; }
};

struct RaycastHit {
  Vector3 point{0};
  Vector3 normal{0};
  float distance = 0;
  Collider* collider = nullptr;
  Rigidbody* rigidbody() const;
  Transform* transform() const;
};

// --- components --------------------------------------------------------------------

class Collider : public Component {
 public:
  ~Collider() override;
  bool enabled = true;
  bool isTrigger = false;
  Vector3 center{0, 0, 0};
  float friction = 0.6f;
  float bounciness = 0;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, enabled, isTrigger, center, friction, bounciness); }

  // The body this collider belongs to: a Rigidbody on its object or the
  // nearest parent, else none (a static collider).
  Rigidbody* attachedRigidbody() const;
  // World-space bounding box while in the simulation, else empty.
  Bounds bounds() const;
  // Registered with the simulation (active, enabled, in a live world).
  bool inSimulation() const;
  // Sets `enabled` and applies it at once (a plain write of the field takes
  // effect at the next physics step).
  void SetEnabled(bool e);

  enum class Shape { Box, Sphere, Capsule, Mesh };
  virtual Shape shape() const = 0;

 protected:
  void OnActivationChanged(bool activeNow) override;
  void OnComponentDestroyed() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsWorldImpl;
  PhysicsBody* body_ = nullptr;
  PhysicsWorld* world_ = nullptr;
  bool active_ = false;
  bool character_ = false;
};

class BoxCollider : public Collider {
  TP_TYPE(BoxCollider)
  Vector3 size{1, 1, 1};
  void DeclareFields(Fields& f) override {
    Collider::DeclareFields(f);
    TP_FIELDS(f, size);
  }
  Shape shape() const override { return Shape::Box; }
};

class SphereCollider : public Collider {
  TP_TYPE(SphereCollider)
  float radius = 0.5f;
  void DeclareFields(Fields& f) override {
    Collider::DeclareFields(f);
    TP_FIELDS(f, radius);
  }
  Shape shape() const override { return Shape::Sphere; }
};

class CapsuleCollider : public Collider {
  TP_TYPE(CapsuleCollider)
  float radius = 0.5f;
  float height = 2;     // end to end, caps included
  int direction = 1;    // axis: 0 x, 1 y, 2 z
  void DeclareFields(Fields& f) override {
    Collider::DeclareFields(f);
    TP_FIELDS(f, radius, height, direction);
  }
  Shape shape() const override { return Shape::Capsule; }
};

// A triangle mesh (static or kinematic only), or with `convex` its convex hull
// (hexagonal prisms and anything a dynamic body carries). Without a mesh of
// its own it takes the MeshFilter's.
class MeshCollider : public Collider {
  TP_TYPE(MeshCollider)
  Mesh* sharedMesh = nullptr;
  bool convex = false;
  void DeclareFields(Fields& f) override {
    Collider::DeclareFields(f);
    TP_FIELDS(f, sharedMesh, convex);
  }
  Shape shape() const override { return Shape::Mesh; }
  Mesh* effectiveMesh() const;
};

// A body: dynamic ones drive their object's transform; kinematic ones follow
// it (or their own velocity, or MovePosition/MoveRotation).
class Rigidbody : public Component {
  TP_TYPE(Rigidbody)
 public:
  ~Rigidbody() override;
  float mass = 1;
  float drag = 0;
  float angularDrag = 0.05f;
  bool useGravity = true;
  bool isKinematic = false;
  int constraints = kConstraintsNone;
  void DeclareFields(Fields& f) override {
    TP_FIELDS(f, mass, drag, angularDrag, useGravity, isKinematic, constraints);
    f("velocity", velocity_)("angularVelocity", angularVelocity_);
  }

  // World units per second; radians per second. A kinematic body that game
  // code does not move turns and moves by these values itself.
  Vector3 velocity() const;
  void SetVelocity(const Vector3& v);
  Vector3 angularVelocity() const;
  void SetAngularVelocity(const Vector3& w);
  // Velocity of the body at a world point (its own motion in the last step
  // for a kinematic body).
  Vector3 GetPointVelocity(const Vector3& worldPoint) const;
  Vector3 position() const;
  Quaternion rotation() const;

  void AddForce(const Vector3& f, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& t, ForceMode mode = ForceMode::Force);
  // A push away from `centre`, falling off linearly to nothing at `radius`;
  // `upwardsModifier` lowers the centre to lift the body.
  void AddExplosionForce(float force, const Vector3& centre, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);
  // Kinematic bodies: the pose to reach at the next step (with the velocity
  // that takes them there, so they push what they meet).
  void MovePosition(const Vector3& p);
  void MoveRotation(const Quaternion& q);
  bool IsSleeping() const;
  void WakeUp();

  // Where a point riding on this body is after the current step's motion
  // (the move already made for a kinematic body, the one about to be made for
  // a dynamic one), and the rotation it turns by. Character motors use it.
  Vector3 CarryPoint(const Vector3& worldPoint, float dt) const;
  Quaternion CarryRotation(float dt) const;

 protected:
  void OnActivationChanged(bool activeNow) override;
  void OnComponentDestroyed() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsWorldImpl;
  Vector3 velocity_{0};
  Vector3 angularVelocity_{0};
  PhysicsWorld* world_ = nullptr;
  PhysicsBody* primary_ = nullptr;  // the collider whose simulated body this is
  Vector3 force_{0}, torque_{0};    // accumulated until the next step
  bool hasMovePos_ = false, hasMoveRot_ = false;
  Vector3 movePos_{0};
  Quaternion moveRot_{1, 0, 0, 0};
  // Kinematic bodies: the pose before and after this step's move.
  Vector3 stepFromPos_{0}, stepToPos_{0};
  Quaternion stepFromRot_{1, 0, 0, 0}, stepToRot_{1, 0, 0, 0};
  Vector3 kinVelocity_{0}, kinAngular_{0};
  uint64_t seenVersion_ = 0;
  bool poseKnown_ = false;
  bool active_ = false;
};

// --- queries -----------------------------------------------------------------------

// A capsule in the world: `centre` is its middle, its axis is `rotation`'s up.
struct CapsuleSpec {
  Vector3 centre{0};
  Quaternion rotation{1, 0, 0, 0};
  float radius = 0.5f;
  float height = 2;  // end to end
};

struct QueryFilter {
  int layerMask = -1;
  bool hitTriggers = false;
  const Collider* ignore = nullptr;                // typically the caster's own collider
  std::function<bool(Collider*)> accept;           // optional extra test
};

struct SweepHit {
  Collider* collider = nullptr;
  Vector3 point{0};
  Vector3 normal{0};   // points back against the sweep
  float distance = 0;  // travel before the touch
};

struct Penetration {
  Collider* collider = nullptr;
  Vector3 direction{0};  // moving the capsule this way separates it
  float depth = 0;
};

// Per-step callback for systems that move things between the transform sync
// and the simulation (character motors).
class IPhysicsStepHook {
 public:
  virtual ~IPhysicsStepHook() = default;
  virtual void BeforeSimulation(float dt) = 0;
};

// One client's simulation. A WorldSystem stepping at the fixed step.
class PhysicsWorld : public WorldSystem {
 public:
  explicit PhysicsWorld(Context& ctx);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;

  // A client's physics: ctx.Get<PhysicsWorld>(), made on first use.

  void OnFixedStep(double dt) override;

  // Settings.
  Vector3 gravity{0, -9.81f, 0};
  bool queriesHitTriggers = true;
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;
  bool LayersCollide(int a, int b) const { return !GetIgnoreLayerCollision(a, b); }

  // Queries (see Physics for the usual forms).
  std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& dir, float maxDistance,
                                    const QueryFilter& filter);
  std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& dir, float maxDistance,
                                     const QueryFilter& filter);
  std::optional<SweepHit> SphereSweep(const Vector3& origin, float radius, const Vector3& dir, float distance,
                                      const QueryFilter& filter);
  std::optional<SweepHit> CapsuleSweep(const CapsuleSpec& c, const Vector3& dir, float distance,
                                       const QueryFilter& filter);
  void OverlapCapsule(const CapsuleSpec& c, const QueryFilter& filter, std::vector<Collider*>& out);
  void OverlapSphere(const Vector3& centre, float radius, const QueryFilter& filter, std::vector<Collider*>& out);
  void OverlapBox(const Vector3& centre, const Vector3& halfExtents, const Quaternion& rot,
                  const QueryFilter& filter, std::vector<Collider*>& out);
  // Every solid collider the capsule overlaps, with the way out of each.
  void CapsulePenetrations(const CapsuleSpec& c, const QueryFilter& filter, std::vector<Penetration>& out);

  // Character capsules: moved by their motor, never by the simulation. A
  // character is a kinematic body to everything else (it pushes dynamic
  // bodies it moves into and takes impulses they give it).
  void SetCharacter(Collider* c, bool isCharacter);
  // After the motor moved the object: put the capsule there now, with the
  // velocity it moved at (teleport: no velocity).
  void PlaceCharacter(Collider* c, const Vector3& velocity, bool teleport);
  // Impulse the simulation's bodies gave the character since the last call.
  Vector3 TakeCharacterImpulse(Collider* c);

  // Makes the simulation see the transforms as they are now (otherwise it
  // picks them up at the next step).
  void SyncTransforms();

  void AddStepHook(IPhysicsStepHook* h);
  void RemoveStepHook(IPhysicsStepHook* h);

  // Bookkeeping, for tests and the bench.
  int bodyCount() const;
  long long steps() const { return steps_; }

 private:
  friend class Collider;
  friend class Rigidbody;
  friend struct PhysicsWorldImpl;
  void Register(Collider* c);
  void Unregister(Collider* c, bool objectAlive = true);
  void Register(Rigidbody* r);
  void Unregister(Rigidbody* r);
  Context& ctx_;
  std::unique_ptr<PhysicsWorldImpl> impl_;
  uint32_t ignoreMatrix_[32] = {};
  long long steps_ = 0;
};

// Short forms on the current client's physics, with the usual defaults.
struct Physics {
  static constexpr int kAllLayers = -1;
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  static std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction,
                                           float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
                                           QueryTriggers triggers = QueryTriggers::UseGlobal);
  // Every hit along the ray, nearest first.
  static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                            float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
                                            QueryTriggers triggers = QueryTriggers::UseGlobal);
  static std::optional<RaycastHit> SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                                              float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
                                              QueryTriggers triggers = QueryTriggers::UseGlobal);
  static std::vector<Collider*> OverlapSphere(const Vector3& centre, float radius, int layerMask = kAllLayers,
                                              QueryTriggers triggers = QueryTriggers::UseGlobal);
  static std::vector<Collider*> OverlapCapsule(const Vector3& point0, const Vector3& point1, float radius,
                                               int layerMask = kAllLayers,
                                               QueryTriggers triggers = QueryTriggers::UseGlobal);
  static std::vector<Collider*> OverlapBox(const Vector3& centre, const Vector3& halfExtents,
                                           const Quaternion& rotation = Quaternion(1, 0, 0, 0),
                                           int layerMask = kAllLayers,
                                           QueryTriggers triggers = QueryTriggers::UseGlobal);
  static void IgnoreLayerCollision(int a, int b, bool ignore = true);
  static bool GetIgnoreLayerCollision(int a, int b);
  static Vector3 gravity();
  static void SetGravity(const Vector3& g);
};

}  // namespace tp
