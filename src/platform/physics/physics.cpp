// Our physics on Bullet. The file's sections, in order (search for "// --- name"):
//   the world              the Bullet objects behind a PhysicsWorld: bodies made from
//                          colliders, layers and their collision matrix, the fixed step,
//                          contact and trigger events, kinematic moves and teleports
//   PhysicsWorld           the per-client system: creation, the step, body bookkeeping
//   queries                ray casts, sphere sweeps, overlaps, with layer and trigger filters
//   Physics (current client)  the static Physics:: calls on the running client's world
//   components             Rigidbody, the colliders and what they tell the world
#include "platform/physics/physics.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tp {

namespace {

// Touches closer than this count as contacts (the motor keeps its capsule
// 0.01 off surfaces, which must still read as touching).
constexpr float kContactOffset = 0.02f;
// A kinematic move longer than this in one step is a teleport, not a motion.
constexpr float kTeleportDistance = 5.f;
// Longer queries are cut to this, so an infinite distance still gives a finite end point.
constexpr float kMaxQueryDistance = 10000.f;

inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 FromBt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
// Bullet takes w last, while our Quaternion constructor takes it first; the two conversions must
// keep this apart.
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

// Turns q by the angle |w| * dt about the axis w. The turn is multiplied on the left, so w is in
// world space: (0, pi, 0) over 0.5 s is a quarter turn about world y. A tiny angle returns early
// because a zero vector has no direction to normalize.
Quaternion IntegrateRotation(const Quaternion& q, const Vector3& w, float dt) {
  float a = glm::length(w) * dt;
  if (a < 1e-9f) return q;
  return glm::normalize(glm::angleAxis(a, glm::normalize(w)) * q);
}

Vector3 AngularFromDelta(const Quaternion& from, const Quaternion& to, float dt) {
  Quaternion d = to * glm::inverse(from);
  // q and -q are the same rotation; the one with positive w is the shorter way round, so 270
  // degrees forward reads as 90 back.
  if (d.w < 0) d = -d;
  // This is the sine of half the angle. Rounding can push w slightly above 1, hence the clamp
  // before the root.
  float s = std::sqrt(std::max(0.f, 1.f - d.w * d.w));
  if (s < 1e-7f || dt <= 0) return Vector3(0);
  float angle = 2.f * std::atan2(s, d.w);
  return Vector3(d.x, d.y, d.z) / s * (angle / dt);
}

// The role a body plays in the simulation, chosen by WantedKind. Kinematic also covers the further
// colliders of a dynamic rigidbody, which follow its transform while one primary collider carries
// the motion.
enum class Kind { Static, Kinematic, Dynamic, Character };

// Two surfaces meet with the average of their bounciness and of their
// friction (the simulation's own rule, the product, would make a ball on a
// floor of bounciness 0 never bounce).
btScalar AverageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  // A ball of bounciness 0.8 on a floor of 0 gets 0.4; the product would give 0.
  return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}
btScalar AverageFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getFriction() + b->getFriction()) * btScalar(0.5);
}

// Zeroes the frozen axes (shift 3 picks the rotation flags).
Vector3 Frozen(Vector3 v, int constraints, int shift) {
  // The rotation flags must lie three bits above the position flags in the same axis order, or
  // shift 3 would test the wrong axes.
  if (constraints & (kFreezePositionX << shift)) v.x = 0;
  if (constraints & (kFreezePositionY << shift)) v.y = 0;
  if (constraints & (kFreezePositionZ << shift)) v.z = 0;
  return v;
}

}  // namespace

// A component that hears touches, as found on an object.
struct Handler {
  // Deliver checks this reference before each call, because the raw pointer below does not show
  // whether the component still exists.
  Ref<Component> component;
  ICollisionHandler* handler = nullptr;  // the same component
};

// The simulation's side of one collider.
struct PhysicsBody {
  // The collider points back through body_. Unregister and the world's destructor clear that
  // pointer before the body goes.
  Collider* collider = nullptr;
  Ref<Collider> ref;
  Rigidbody* rigidbody = nullptr;  // attached body, if any
  Kind kind = Kind::Static;
  bool character = false;
  // The attached rigidbody must be looked up again at the next sync; set when a rigidbody
  // registers or leaves.
  bool relink = true;
  // False while the collider is disabled: the Bullet object may still exist then, but the step and
  // the queries skip it.
  bool inWorld = false;
  // The layer the body had when it entered the world, which its pairs were filtered by. SyncBody
  // compares it with the object's layer to notice a change.
  int layer = 0;
  bool trigger = false;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btTriangleMesh> triangles;
  // Declared after the shape it points at, so it is destroyed before it.
  std::unique_ptr<btCollisionObject> object;
  uint64_t version = 0;  // transform version last seen or written
  long long listenStamp = -1;  // step at which `handlers` was read
  std::vector<Handler> handlers;
  bool handlersKnown = false;
  uint64_t handlersVersion = 0, handlersBodyVersion = 0;  // components versions they were read at
  uint64_t handlersBodyObject = 0;  // id of the body's object, when not the collider's
  Vector3 offset{0};     // the collider's centre in object space, scaled
  // What the shape was built from.
  Vector3 sigA{0};
  // The meaning depends on the shape: a sphere keeps its radius and a marker of 1 here, a capsule
  // its radius and height, and a box leaves both at 0.
  float sigB = 0, sigC = 0;
  int sigD = 0;
  Vector3 sigScale{1};
  const Mesh* sigMesh = nullptr;
  uint64_t sigMeshVersion = 0;
  bool sigConvex = false;
  // Adds up over the steps until TakeCharacterImpulse reads and clears it.
  Vector3 characterImpulse{0};
  Vector3 preVelocity{0}, preAngular{0};  // dynamic bodies, before the step's solve
  // The values last handed to Bullet, here and below. Build resets them to -1, so a fresh object
  // has its settings written at the next comparison.
  float friction = -1, bounciness = -1;
  float massSeen = -1, dragSeen = -1, angularDragSeen = -1, dtSeen = -1;
  int constraintsSeen = -1;
  bool gravitySeen = false;
  // Null for a static body too, since that is a plain collision object.
  btRigidBody* rb() const { return object ? btRigidBody::upcast(object.get()) : nullptr; }
};

namespace {

// Build stores the PhysicsBody as the user pointer. The temporary objects made for overlap queries
// carry none and give null.
PhysicsBody* BodyOf(const btCollisionObject* o) {
  return o ? static_cast<PhysicsBody*>(o->getUserPointer()) : nullptr;
}

// The test shared by the ray, sweep and overlap queries. The layer is read from the game object
// itself, so a changed layer counts before the next sync; layer 8 needs bit 256 in the mask. The
// caller's own function runs last, after the cheap tests.
bool Accepts(const PhysicsBody* b, const QueryFilter& f) {
  if (!b || !b->inWorld) return false;
  if (b->collider == f.ignore) return false;
  if (b->trigger && !f.hitTriggers) return false;
  if (!(f.layerMask & (1 << (b->collider->gameObject()->layer & 31)))) return false;
  if (f.accept && !f.accept(b->collider)) return false;
  return true;
}

}  // namespace

// --- the world -------------------------------------------------------------------------

struct PairKey {
  // GatherAndDeliver puts the lower instance id first, so a pair has one key whichever way round
  // Bullet lists it. The order is what lets old and new touches be compared in one pass.
  uint64_t a, b;
  bool operator<(const PairKey& o) const { return a != o.a ? a < o.a : b < o.b; }
  bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};

// Kept from one step to the next so that an exit can be sent. References are used because either
// collider may be destroyed in between.
struct PairState {
  Ref<Collider> a, b;
  bool trigger = false;
};

// Owns the Bullet world and the bodies, and is itself the filter for new broadphase pairs. A step
// runs Sync, then the simulation, then WriteBack, then GatherAndDeliver; PhysicsWorld::OnFixedStep
// keeps that order. Bullet reaches bodies through raw pointers, so a body must leave the world
// before it is freed.
struct PhysicsWorldImpl : btOverlapFilterCallback {
  PhysicsWorld& owner;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // Built from the four objects above, so it must stay declared after them: it is made last and
  // destroyed first.
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  // Held by pointer so that a body's address stays the same when the vector grows; colliders,
  // rigidbodies and Bullet keep that address.
  std::vector<std::unique_ptr<PhysicsBody>> bodies;
  // Not owned: a rigidbody takes itself off the list when it is deactivated or destroyed.
  std::vector<Rigidbody*> rigidbodies;
  std::vector<IPhysicsStepHook*> hooks;
  // The pairs touching after the last step, sorted by key.
  std::vector<std::pair<PairKey, PairState>> touching;
  std::vector<Handler> deliverScratch, deliverList;
  // Set when the layer matrix changes. The next Sync then takes the bodies out and puts them back,
  // so their pairs pass the filter again.
  bool refilter = false;
  bool inStep = false;  // problems are logged from the step only (not while a template is being filled in)

  explicit PhysicsWorldImpl(PhysicsWorld& o) : owner(o) {
    // One breaking distance for every pair, so thin gaps still read as touching.
    dispatcher.setDispatcherFlags(0);
    // The same pure rule for every client.
    gCalculateCombinedRestitutionCallback = &AverageRestitution;
    gCalculateCombinedFrictionCallback = &AverageFriction;
    // Bullet then refreshes the bounds of awake objects only, which is why AddToWorld can put
    // static bodies to sleep to save that work.
    world.setForceUpdateAllAabbs(false);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(this);
    dispatcher.setNearCallback(&NearCallback);
    // Overlaps are then pushed apart by a separate correction that does not add to the bodies'
    // real velocity, so a deep overlap does not fling them.
    world.getSolverInfo().m_splitImpulse = 1;
  }

  // Asked when two bounds begin to overlap, not again while they stay so. A change of layer or
  // matrix therefore needs the body taken out and put back.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* b0 = BodyOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    auto* b1 = BodyOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    // An object without a PhysicsBody falls back to Bullet's own group and mask test.
    if (!b0 || !b1) {
      return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
             (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
    }
    if (b0->kind == Kind::Static && b1->kind == Kind::Static) return false;
    // Colliders of one rigidbody do not touch each other. The null check matters: without it, two
    // bodies with no rigidbody would count as sharing one.
    if (b0->rigidbody && b0->rigidbody == b1->rigidbody) return false;
    return owner.LayersCollide(b0->layer, b1->layer);
  }

  // Whether anything on the collider's object (or its body's) hears touches.
  static bool HasHandler(const PhysicsBody* b) {
    // Looks through the components with a dynamic_cast, which is slow, so NearCallback asks only
    // while a pair has no algorithm yet.
    auto any = [](GameObject* go) {
      for (auto& c : go->components())
        if (!c->IsDestroyed() && dynamic_cast<ICollisionHandler*>(c.get())) return true;
      return false;
    };
    GameObject* go = b->collider->gameObject();
    if (any(go)) return true;
    return b->rigidbody && b->rigidbody->gameObject() != go && any(b->rigidbody->gameObject());
  }

  // Two bodies that the simulation never moves apart (static, kinematic and
  // character ones) only need their touches worked out while someone listens
  // for them. A pair that was once worked out keeps being so, so touches of
  // it end as they began.
  static void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
    if (!pair.m_algorithm) {
      auto* b0 = BodyOf(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
      auto* b1 = BodyOf(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
      // With a dynamic body on either side the solver needs the contacts, whether or not someone
      // listens.
      if (b0 && b1 && b0->kind != Kind::Dynamic && b1->kind != Kind::Dynamic && !HasHandler(b0) && !HasHandler(b1))
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, d, info);
  }

  // Leaves the object and its shape alive, so AddToWorld can put the body back without a rebuild.
  // Does nothing when the body is already out.
  void RemoveFromWorld(PhysicsBody& b) {
    if (!b.inWorld) return;
    // Bodies resting on it must notice that it is gone.
    for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
      // This must come before the removal, which destroys the manifolds that show who was
      // touching. A sleeping box on a removed floor would otherwise stay in the air.
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const btCollisionObject* other = m->getBody0() == b.object.get()   ? m->getBody1()
                                       : m->getBody1() == b.object.get() ? m->getBody0()
                                                                         : nullptr;
      if (other) const_cast<btCollisionObject*>(other)->activate();
    }
    if (auto* r = b.rb()) world.removeRigidBody(r);
    else world.removeCollisionObject(b.object.get());
    b.inWorld = false;
  }

  void AddToWorld(PhysicsBody& b) {
    if (b.inWorld || !b.object) return;
    int group = btBroadphaseProxy::DefaultFilter;
    switch (b.kind) {
      case Kind::Static: group = btBroadphaseProxy::StaticFilter; break;
      case Kind::Kinematic: group = btBroadphaseProxy::KinematicFilter; break;
      case Kind::Character: group = btBroadphaseProxy::CharacterFilter; break;
      case Kind::Dynamic: group = btBroadphaseProxy::DefaultFilter; break;
    }
    if (b.trigger) group |= btBroadphaseProxy::SensorTrigger;
    // The mask lets everything through because needBroadphaseCollision does the real filtering.
    int mask = btBroadphaseProxy::AllFilter;
    // The pair filter reads the layer while the body goes in.
    b.layer = b.collider->gameObject()->layer;
    if (auto* r = b.rb()) {
      world.addRigidBody(r, group, mask);
      if (b.kind == Kind::Dynamic) {
        // Adding a rigid body gives it the Bullet world's own gravity, so ours has to be set
        // afterwards.
        r->setGravity(ToBt(b.rigidbody && b.rigidbody->useGravity ? owner.gravity : Vector3(0)));
        r->activate();
      }
    } else {
      world.addCollisionObject(b.object.get(), group, mask);
    }
    // Static bodies move only when placed again (which updates their bounds),
    // so the step need not work their bounds out every time; touches with
    // anything awake are still found.
    if (b.kind == Kind::Static) b.object->setActivationState(ISLAND_SLEEPING);
    b.inWorld = true;
    world.updateSingleAabb(b.object.get());
  }

  // --- shapes -----------------------------------------------------------------------

  static Vector3 AbsScale(Transform* t) {
    // Shapes take sizes, so a mirrored axis of scale -2 counts as 2.
    Vector3 s = t->lossyScale();
    return Vector3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
  }

  // Compares the collider with what BuildShape recorded. A new setting that affects the shape must
  // be added in both places, or changing it would have no effect until something else forces a
  // rebuild. The trigger flag is included because Build alone writes it to the Bullet object.
  bool ShapeChanged(PhysicsBody& b, const Vector3& scale) const {
    Collider* c = b.collider;
    if (b.sigScale != scale || b.trigger != c->isTrigger) return true;
    switch (c->shape()) {
      case Collider::Shape::Box: return b.sigA != static_cast<BoxCollider*>(c)->size || b.sigC != 0;
      case Collider::Shape::Sphere: return b.sigB != static_cast<SphereCollider*>(c)->radius || b.sigC != 1;
      case Collider::Shape::Capsule: {
        auto* cc = static_cast<CapsuleCollider*>(c);
        return b.sigB != cc->radius || b.sigC != cc->height || b.sigD != cc->direction;
      }
      case Collider::Shape::Mesh: {
        auto* mc = static_cast<MeshCollider*>(c);
        const Mesh* m = mc->effectiveMesh();
        // The version catches a mesh edited in place, where the pointer stays the same.
        return b.sigMesh != m || (m && b.sigMeshVersion != m->version) || b.sigConvex != mc->convex;
      }
    }
    return false;
  }

  // Makes the shape and, in the same pass, records the settings it came from for ShapeChanged. The
  // scale is worked into the shape, so a change of scale means a new one.
  std::unique_ptr<btCollisionShape> BuildShape(PhysicsBody& b, const Vector3& scale, bool needConvex) {
    Collider* c = b.collider;
    b.sigScale = scale;
    b.sigA = Vector3(0);
    b.sigB = b.sigC = 0;
    b.sigD = 0;
    b.sigMesh = nullptr;
    b.triangles.reset();
    switch (c->shape()) {
      case Collider::Shape::Box: {
        auto* bc = static_cast<BoxCollider*>(c);
        b.sigA = bc->size;
        // Bullet wants half sizes. The lower limit keeps a flat box solid: size (2, 0, 2) gives
        // (1, 0.0001, 1).
        Vector3 h = glm::max(glm::abs(bc->size) * scale * 0.5f, Vector3(1e-4f));
        auto s = std::make_unique<btBoxShape>(ToBt(h));
        // A thin margin keeps edges nearly sharp (ledge probes rely on it).
        float m = std::min({0.01f, h.x * 0.2f, h.y * 0.2f, h.z * 0.2f});
        // At most a fifth of the thinnest half size: 0.02 gives a margin of 0.004. The box's outer
        // size stays the same.
        s->setMargin(m);
        return s;
      }
      case Collider::Shape::Sphere: {
        auto* sc = static_cast<SphereCollider*>(c);
        b.sigB = sc->radius;
        b.sigC = 1;
        // A sphere stays round under uneven scale and takes the largest axis: radius 0.5 at scale
        // (1, 3, 2) becomes 1.5.
        float r = std::max(1e-4f, std::fabs(sc->radius) * std::max({scale.x, scale.y, scale.z}));
        return std::make_unique<btSphereShape>(r);
      }
      case Collider::Shape::Capsule: {
        auto* cc = static_cast<CapsuleCollider*>(c);
        b.sigB = cc->radius;
        b.sigC = cc->height;
        // Recorded before clamping, so a direction out of range does not look like a change at
        // every sync.
        b.sigD = cc->direction;
        int axis = std::clamp(cc->direction, 0, 2);
        float along = scale[axis];
        // The thickness follows the larger of the two axes across the capsule, since its section
        // must stay a circle.
        float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
        float r = std::max(1e-4f, std::fabs(cc->radius) * across);
        // Our height includes the round ends, while Bullet wants the distance between their
        // centres: height 2 and radius 0.5 give 1. A height below the diameter gives 0, which is a
        // sphere.
        float h = std::max(0.f, std::fabs(cc->height) * along - 2 * r);
        if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
        if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
        return std::make_unique<btCapsuleShape>(r, h);
      }
      case Collider::Shape::Mesh: {
        auto* mc = static_cast<MeshCollider*>(c);
        const Mesh* mesh = mc->effectiveMesh();
        b.sigMesh = mesh;
        b.sigMeshVersion = mesh ? mesh->version : 0;
        b.sigConvex = mc->convex;
        // A tiny sphere stands in until there is a mesh. The missing mesh has been recorded, so
        // the error is not repeated at every step, and a mesh that arrives later triggers a
        // rebuild.
        if (!mesh || mesh->vertices.empty()) {
          if (!mesh && inStep) owner.ctx_.log.Error("MeshCollider on " + c->name() + " has no mesh");
          return std::make_unique<btSphereShape>(1e-4f);
        }
        // Bullet's triangle meshes are for bodies the simulation does not move, so a dynamic body
        // gets the hull of the points even when the collider is not marked convex.
        if (mc->convex || needConvex) {
          if (!mc->convex && inStep)
            owner.ctx_.log.Error("MeshCollider on " + c->name() + " must be convex on a dynamic body");
          auto hull = std::make_unique<btConvexHullShape>();
          // False puts off the bounds until recalcLocalAabb, which works them out once for all the
          // points.
          for (auto& v : mesh->vertices) hull->addPoint(ToBt(v * scale), false);
          hull->recalcLocalAabb();
          hull->setMargin(0.01f);
          return hull;
        }
        // The shape reads its triangles from this object and does not own it, so the body keeps
        // both.
        b.triangles = std::make_unique<btTriangleMesh>();
        size_t n = mesh->vertices.size();
        for (auto& sub : mesh->submeshes)
          for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            // A triangle that names a vertex the mesh does not have is left out, so nothing is
            // read past the end.
            if (sub[i] >= n || sub[i + 1] >= n || sub[i + 2] >= n) continue;
            b.triangles->addTriangle(ToBt(mesh->vertices[sub[i]] * scale), ToBt(mesh->vertices[sub[i + 1]] * scale),
                                     ToBt(mesh->vertices[sub[i + 2]] * scale), true);
          }
        // With no usable triangle there is nothing to build a tree from.
        if (b.triangles->getNumTriangles() == 0) return std::make_unique<btSphereShape>(1e-4f);
        return std::make_unique<btBvhTriangleMeshShape>(b.triangles.get(), true);
      }
    }
    return nullptr;
  }

  // --- building ---------------------------------------------------------------------

  void Resolve(PhysicsBody& b) {
    b.relink = false;
    Collider* c = b.collider;
    Rigidbody* rb = c->GetComponentInParent<Rigidbody>();
    // An inactive rigidbody does not count: its colliders behave as static ones.
    if (rb && !rb->active_) rb = nullptr;
    b.rigidbody = rb;
  }

  Kind WantedKind(const PhysicsBody& b) const {
    // The order decides: a character stays one even under a rigidbody. Of a dynamic rigidbody's
    // colliders only the primary is simulated; the others become kinematic followers.
    if (b.character) return Kind::Character;
    if (!b.rigidbody) return Kind::Static;
    if (b.rigidbody->isKinematic) return Kind::Kinematic;
    return b.rigidbody->primary_ == &b ? Kind::Dynamic : Kind::Kinematic;
  }

  // The collider that carries a dynamic body: the first solid one under it.
  void ChoosePrimary(Rigidbody* rb) {
    PhysicsBody* best = nullptr;
    for (auto* c : rb->gameObject()->GetComponentsInChildren<Collider>()) {
      // Triggers, disabled colliders and characters cannot carry a body: it would fall through
      // things or be moved from two sides.
      if (!c->body_ || c->isTrigger || !c->enabled || !c->active_ || c->body_->character) continue;
      // A collider below a nested rigidbody belongs to that one.
      if (c->GetComponentInParent<Rigidbody>() != rb) continue;
      best = c->body_;
      break;
    }
    if (rb->primary_ == best) return;
    PhysicsBody* old = rb->primary_;
    // Read before primary_ changes, because velocity() asks the body that primary_ names. The
    // values are then stored for Build to start the new body with.
    Vector3 v = rb->velocity(), w = rb->angularVelocity();
    rb->primary_ = best;
    rb->velocity_ = v;
    rb->angularVelocity_ = w;
    if (old) old->version = 0;  // rebuilt as a follower at the next sync
    if (best) best->version = 0;
  }

  // Makes the Bullet object anew, since a different kind or shape needs a fresh one. The body is
  // left outside the world; SyncBody adds it right afterwards. Speed survives, so a collider
  // resized in flight keeps flying.
  void Build(PhysicsBody& b, Kind kind, const Vector3& scale) {
    Vector3 keepV(0), keepW(0);
    if (auto* r = b.rb(); r && b.kind == Kind::Dynamic) {
      keepV = FromBt(r->getLinearVelocity());
      keepW = FromBt(r->getAngularVelocity());
    }
    RemoveFromWorld(b);
    // The object points at the old shape, so it goes before the shape is replaced.
    b.object.reset();
    b.kind = kind;
    b.trigger = b.collider->isTrigger;
    b.shape = BuildShape(b, scale, kind == Kind::Dynamic);
    Collider* c = b.collider;
    if (kind == Kind::Static) {
      b.object = std::make_unique<btCollisionObject>();
      b.object->setCollisionShape(b.shape.get());
    } else {
      // Mass 0 is how Bullet knows a body that forces do not move.
      float mass = 0;
      btVector3 inertia(0, 0, 0);
      if (kind == Kind::Dynamic) {
        // The lower limit keeps a mass of zero from turning the body into an immovable one.
        mass = std::max(1e-4f, b.rigidbody->mass);
        b.shape->calculateLocalInertia(mass, inertia);
      }
      btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.shape.get(), inertia);
      auto r = std::make_unique<btRigidBody>(info);
      if (kind != Kind::Dynamic) {
        r->setCollisionFlags(r->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A kinematic body must stay awake, or its bounds and touches would stop being refreshed
        // while game code still moves it.
        r->setActivationState(DISABLE_DEACTIVATION);
      } else {
        r->setSleepingThresholds(0.05f, 0.05f);
        if (c->shape() == Collider::Shape::Sphere) {
          float rad = static_cast<btSphereShape*>(b.shape.get())->getRadius();
          // Small fast balls could pass through thin walls between two steps. Beyond half a radius
          // of travel in one step the path is swept with a smaller sphere: radius 0.5 gives a
          // threshold of 0.25 and a swept radius of 0.2.
          r->setCcdMotionThreshold(rad * 0.5f);
          r->setCcdSweptSphereRadius(rad * 0.4f);
        }
      }
      b.object = std::move(r);
    }
    // Touches are still found, but nothing is pushed apart.
    if (b.trigger) b.object->setCollisionFlags(b.object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    b.object->setUserPointer(&b);
    // The new object has Bullet's defaults, so the remembered values are cleared and the next sync
    // writes the settings again.
    b.friction = b.bounciness = -1;
    b.massSeen = b.dragSeen = b.angularDragSeen = b.dtSeen = -1;
    b.constraintsSeen = -1;
    PlaceFromTransform(b, true);
    if (kind == Kind::Dynamic) {
      Rigidbody* rb = b.rigidbody;
      // The stored values serve a body that has just become dynamic or just been made primary. A
      // speed carried over from the replaced dynamic body goes before them.
      Vector3 v = rb->velocity_, w = rb->angularVelocity_;
      if (keepV != Vector3(0) || keepW != Vector3(0)) {
        v = keepV;
        w = keepW;
      }
      b.rb()->setLinearVelocity(ToBt(v));
      b.rb()->setAngularVelocity(ToBt(w));
    }
  }

  // The collider's centre as a Bullet pose. Also stores the offset, which WriteBack and
  // Rigidbody::position subtract again. With centre (0, 1, 0), scale 2 and the object at the
  // origin the offset is (0, 2, 0).
  btTransform PoseOf(PhysicsBody& b) {
    Transform* t = b.collider->transform();
    Vector3 scale = t->lossyScale();
    b.offset = b.collider->center * scale;
    Quaternion q = t->rotation();
    Vector3 p = t->position() + q * b.offset;
    return btTransform(ToBt(q), ToBt(p));
  }

  void PlaceFromTransform(PhysicsBody& b, bool teleport) {
    btTransform x = PoseOf(b);
    b.object->setWorldTransform(x);
    if (auto* r = b.rb()) {
      // Bullet reads a kinematic body's velocity from the gap between this earlier pose and the
      // new one. Setting both alike makes a jump without speed; leaving it for a kinematic move
      // lets the move push things.
      if (teleport || b.kind == Kind::Dynamic) r->setInterpolationWorldTransform(x);
      if (b.kind == Kind::Dynamic) r->activate();
    }
    // Remembers the transform as seen, so SyncBody does not place the body again until something
    // else moves it.
    b.version = b.collider->transform()->version();
    if (b.inWorld) world.updateSingleAabb(b.object.get());
  }

  void ApplyMaterial(PhysicsBody& b) {
    Collider* c = b.collider;
    if (b.friction != c->friction) {
      b.friction = c->friction;
      b.object->setFriction(c->friction);
    }
    if (b.bounciness != c->bounciness) {
      b.bounciness = c->bounciness;
      b.object->setRestitution(c->bounciness);
    }
  }

  // Game code writes these fields directly, so each sync compares them with the values last
  // applied and passes on what changed. Called for dynamic bodies only, which have both a
  // rigidbody and a btRigidBody.
  void ApplyBodySettings(PhysicsBody& b, float dt) {
    btRigidBody* r = b.rb();
    Rigidbody* rb = b.rigidbody;
    if (rb->mass != b.massSeen) {
      b.massSeen = rb->mass;
      float mass = std::max(1e-4f, rb->mass);
      btVector3 inertia;
      // The resistance to turning depends on mass and shape together, so a new mass needs it
      // worked out again.
      b.shape->calculateLocalInertia(mass, inertia);
      r->setMassProps(mass, inertia);
      r->updateInertiaTensor();
    }
    if (rb->drag != b.dragSeen || rb->angularDrag != b.angularDragSeen || dt != b.dtSeen) {
      b.dragSeen = rb->drag;
      b.angularDragSeen = rb->angularDrag;
      b.dtSeen = dt;
      // Bullet damps by (1 - d)^dt; our drag by 1 / (1 + drag dt) per step.
      auto conv = [dt](float drag) {
        // SyncTransforms comes here with a dt of 0, which sets no damping. The next real step sees
        // a different dt and works it out again.
        if (drag <= 0 || dt <= 0) return 0.f;
        // Solves (1 - d)^dt = 1 / (1 + drag dt) for d. Drag 1 at dt 0.02 gives 1 - 1.02^-50, about
        // 0.63, and 0.37^0.02 is about 0.98, the same as 1 / 1.02.
        return float(std::clamp(1.0 - std::pow(1.0 + double(drag) * dt, -1.0 / dt), 0.0, 1.0));
      };
      r->setDamping(conv(rb->drag), conv(rb->angularDrag));
    }
    if (rb->constraints != b.constraintsSeen) {
      b.constraintsSeen = rb->constraints;
      int k = rb->constraints;
      r->setLinearFactor(btVector3(k & kFreezePositionX ? 0 : 1, k & kFreezePositionY ? 0 : 1, k & kFreezePositionZ ? 0 : 1));
      r->setAngularFactor(btVector3(k & kFreezeRotationX ? 0 : 1, k & kFreezeRotationY ? 0 : 1, k & kFreezeRotationZ ? 0 : 1));
      // The factors only stop new changes of speed, so the speed already there along a frozen axis
      // is cleared by hand.
      r->setLinearVelocity(ToBt(Frozen(FromBt(r->getLinearVelocity()), k, 0)));
      r->setAngularVelocity(ToBt(Frozen(FromBt(r->getAngularVelocity()), k, 3)));
    }
    Vector3 g = rb->useGravity ? owner.gravity : Vector3(0);
    // Each body holds its own gravity. Comparing here is how a change of useGravity or of the
    // world's gravity reaches it.
    if (FromBt(r->getGravity()) != g) r->setGravity(ToBt(g));
  }

  // Brings one body in line with its collider and transform.
  void SyncBody(PhysicsBody& b, float dt) {
    Collider* c = b.collider;
    bool want = c->active_ && c->enabled;
    if (!want) {
      // The object is kept, so enabling the collider again does not build it anew.
      RemoveFromWorld(b);
      return;
    }
    if (b.relink) Resolve(b);
    Kind kind = WantedKind(b);
    Transform* t = c->transform();
    uint64_t ver = t->version();
    // Reading the world scale means work through the hierarchy, so it is skipped while the
    // transform's version is the one last seen.
    Vector3 scale = b.object && ver == b.version ? b.sigScale : AbsScale(t);
    if (!b.object || kind != b.kind || ShapeChanged(b, scale)) {
      Build(b, kind, scale);
    } else if (b.layer != c->gameObject()->layer) {
      // A new layer needs no new shape, only another pass through the pair filter, which
      // AddToWorld below brings about.
      RemoveFromWorld(b);
    }
    AddToWorld(b);
    ApplyMaterial(b);
    if (b.kind == Kind::Dynamic) ApplyBodySettings(b, dt);
    // Dynamic and static bodies jump to the new place. A kinematic one keeps its earlier pose, so
    // Bullet sees a motion.
    if (t->version() != b.version) PlaceFromTransform(b, b.kind == Kind::Dynamic || b.kind == Kind::Static);
  }

  // Kinematic bodies: game code moved them, or they move by their own velocity.
  void StepKinematic(Rigidbody* rb, float dt) {
    Transform* t = rb->transform();
    // On the first step the start and end poses are the same, so a body does not begin with a
    // false speed.
    if (!rb->poseKnown_) {
      rb->stepToPos_ = t->position();
      rb->stepToRot_ = t->rotation();
      rb->seenVersion_ = t->version();
      rb->poseKnown_ = true;
    }
    // The motion starts where the last step ended, not at the transform's present pose. Moves that
    // game code made between steps thus count as speed.
    Vector3 fromP = rb->stepToPos_;
    Quaternion fromR = rb->stepToRot_;
    bool moved = t->version() != rb->seenVersion_;
    // A target from MovePosition or MoveRotation comes first, then a transform moved directly,
    // then the body's own velocity. A missing half of the target is filled from the transform.
    if (rb->hasMovePos_ || rb->hasMoveRot_) {
      Vector3 p = rb->hasMovePos_ ? rb->movePos_ : t->position();
      Quaternion q = rb->hasMoveRot_ ? rb->moveRot_ : t->rotation();
      t->SetPositionAndRotation(p, q);
      rb->hasMovePos_ = rb->hasMoveRot_ = false;
    } else if (!moved && (rb->velocity_ != Vector3(0) || rb->angularVelocity_ != Vector3(0))) {
      // Reached only when nobody moved the object since the last step, so its own velocity is not
      // added on top of a move by game code.
      t->SetPositionAndRotation(t->position() + rb->velocity_ * dt, IntegrateRotation(t->rotation(), rb->angularVelocity_, dt));
    }
    // Read after our own writes, so they do not look like a move by game code in the next step.
    rb->seenVersion_ = t->version();
    Vector3 toP = t->position();
    Quaternion toR = t->rotation();
    // Six units in one step of 0.02 s would read as 300 units a second and throw whatever stands
    // in the way. Starting from the end pose makes the speed zero.
    if (glm::length(toP - fromP) > kTeleportDistance) fromP = toP, fromR = toR;
    rb->stepFromPos_ = fromP;
    rb->stepFromRot_ = fromR;
    rb->stepToPos_ = toP;
    rb->stepToRot_ = toR;
    // A move of 0.1 in 0.02 s is a speed of 5. GetPointVelocity uses this measured speed, and the
    // poses above serve CarryPoint.
    rb->kinVelocity_ = dt > 0 ? (toP - fromP) / dt : Vector3(0);
    rb->kinAngular_ = AngularFromDelta(fromR, toR, dt);
  }

  // A dynamic body without any collider still falls and moves.
  void StepLoose(Rigidbody* rb, float dt) {
    Transform* t = rb->transform();
    float m = std::max(1e-4f, rb->mass);
    int k = rb->constraints;
    // The new velocity is worked out first and then used for the move. At dt 0.02, gravity of
    // -9.81 adds -0.196 to the speed; drag 1 then divides it by 1.02. With dt 0 nothing moves.
    Vector3 v = rb->velocity_ + (rb->useGravity ? owner.gravity : Vector3(0)) * dt + rb->force_ / m * dt;
    v *= 1.f / (1.f + rb->drag * dt);
    if (k & kFreezePositionX) v.x = 0;
    if (k & kFreezePositionY) v.y = 0;
    if (k & kFreezePositionZ) v.z = 0;
    Vector3 w = rb->angularVelocity_ * (1.f / (1.f + rb->angularDrag * dt));
    rb->velocity_ = v;
    rb->angularVelocity_ = w;
    t->SetPositionAndRotation(t->position() + v * dt, IntegrateRotation(t->rotation(), w, dt));
  }

  void Sync(float dt) {
    // Allows the mesh errors in BuildShape to be logged during this pass.
    inStep = true;
    if (refilter) {
      refilter = false;
      // SyncBody below puts the bodies back, which makes their pairs anew under the changed
      // matrix.
      for (auto& b : bodies) RemoveFromWorld(*b);
    }
    for (Rigidbody* rb : rigidbodies) {
      // Kinematic bodies move before the bodies are synced, so their colliders are placed where
      // this step ends.
      if (rb->isKinematic) StepKinematic(rb, dt);
      else if (!rb->primary_) ChoosePrimary(rb);  // turned dynamic, or got a collider
    }
    for (auto& b : bodies) SyncBody(*b, dt);
    for (Rigidbody* rb : rigidbodies) {
      if (rb->isKinematic) continue;
      if (!rb->primary_ || !rb->primary_->inWorld) {
        StepLoose(rb, dt);
      } else if (btRigidBody* r = rb->primary_->rb()) {
        // A force alone does not wake a sleeping body, hence the activate.
        if (rb->force_ != Vector3(0)) r->applyCentralForce(ToBt(rb->force_)), r->activate();
        if (rb->torque_ != Vector3(0)) r->applyTorque(ToBt(rb->torque_)), r->activate();
      }
      // Forces last for one sync. Code that wants a steady push adds it again for each step.
      rb->force_ = rb->torque_ = Vector3(0);
    }
    inStep = false;
  }

  void WriteBack() {
    // Copies the simulated poses back to the transforms. Kinematic bodies and followers are
    // skipped, since for them the transform leads and the body follows.
    for (Rigidbody* rb : rigidbodies) {
      PhysicsBody* b = rb->primary_;
      if (rb->isKinematic || !b || !b->inWorld || b->kind != Kind::Dynamic) continue;
      btRigidBody* r = b->rb();
      // A sleeping body has not moved. Leaving its transform alone keeps the version steady, so
      // nothing that watches it has to react.
      if (!r->isActive()) continue;
      const btTransform& x = r->getWorldTransform();
      Quaternion q = FromBt(x.getRotation());
      // Undoes PoseOf: the body sits at the collider's centre, the transform at the object's
      // origin.
      Vector3 p = FromBt(x.getOrigin()) - q * b->offset;
      Transform* t = rb->transform();
      t->SetPositionAndRotation(p, q);
      // Without this the next sync would take our own write for a move by game code and place the
      // body again.
      b->version = t->version();
    }
  }

  // --- events -----------------------------------------------------------------------

  // A pair touching in this step; its points are points[first, first + count)
  // of the step's list, as seen from a.
  struct Touch {
    PairKey key;
    PhysicsBody* a;
    PhysicsBody* b;
    bool trigger;
    size_t first = 0, count = 0;
  };
  struct ManifoldSeen {
    PairKey key;
    int index;
  };
  std::vector<ManifoldSeen> seenScratch;
  std::vector<Touch> nowScratch;
  // These point into Bullet's manifolds, which change when bodies are removed. They are therefore
  // read before the first handler runs.
  std::vector<btManifoldPoint*> pointScratch;

  // The velocity of a body at a world point, for a collision's relative velocity. A kinematic body
  // answers with its measured motion, a character with the velocity PlaceCharacter gave it.
  static Vector3 VelocityOf(const PhysicsBody* b, const Vector3& at) {
    if (b->kind == Kind::Static) return Vector3(0);
    if (b->kind == Kind::Kinematic && b->rigidbody) return b->rigidbody->GetPointVelocity(at);
    if (auto* r = b->rb()) {
      // The speed from before the solve is used because afterwards a ball that hit the floor at 5
      // has already been stopped or turned round. The cross product adds the part that comes from
      // spin.
      if (b->kind == Kind::Dynamic) return b->preVelocity + glm::cross(b->preAngular, at - FromBt(r->getCenterOfMassPosition()));
      return FromBt(r->getLinearVelocity());
    }
    return Vector3(0);
  }

  // Has to run after the step hooks, which may change speeds, and before the simulation does.
  void RememberVelocities() {
    for (Rigidbody* rb : rigidbodies) {
      PhysicsBody* b = rb->primary_;
      if (rb->isKinematic || !b || !b->inWorld || b->kind != Kind::Dynamic) continue;
      b->preVelocity = FromBt(b->rb()->getLinearVelocity());
      b->preAngular = FromBt(b->rb()->getAngularVelocity());
    }
  }

  // The handlers on a collider's object and on its body's object.
  static void GatherHandlers(Collider* c, std::vector<Handler>& out) {
    // The body's object is added only when it is a different one, so a handler beside both the
    // collider and the rigidbody is listed once.
    out.clear();
    auto gather = [&](GameObject* go) {
      for (auto& comp : go->components())
        if (comp->IsDestroyed()) continue;
        else if (auto* h = dynamic_cast<ICollisionHandler*>(comp.get())) out.push_back({Ref<Component>(comp.get()), h});
    };
    GameObject* go = c->gameObject();
    gather(go);
    if (Rigidbody* rb = c->attachedRigidbody(); rb && rb->gameObject() != go) gather(rb->gameObject());
  }

  // Whether a touch of this collider can reach anyone this step; its
  // handlers are read once per step.
  bool Listens(PhysicsBody* b) {
    // The step number marks the list as read, so a collider with many touches looks its handlers
    // up once.
    if (b->listenStamp != owner.steps_) {
      b->listenStamp = owner.steps_;
      // Read again only when the objects' components (or the body) changed.
      GameObject* go = b->collider->gameObject();
      Rigidbody* rb = b->collider->attachedRigidbody();
      GameObject* rbGo = rb && rb->gameObject() != go ? rb->gameObject() : nullptr;
      uint64_t v = go->componentsVersion(), rv = rbGo ? rbGo->componentsVersion() : 0;
      uint64_t rid = rbGo ? rbGo->InstanceId() : 0;
      // The id is compared as well as the version, because a different body's object may happen to
      // have the same version number.
      if (!b->handlersKnown || b->handlersVersion != v || b->handlersBodyObject != rid || b->handlersBodyVersion != rv) {
        GatherHandlers(b->collider, b->handlers);
        b->handlersKnown = true;
        b->handlersVersion = v;
        b->handlersBodyObject = rid;
        b->handlersBodyVersion = rv;
      }
    }
    return !b->handlers.empty();
  }

  // Hands fn every live handler of the collider (as read this step).
  template <class Fn>
  void Deliver(Collider* self, Fn&& fn) {
    const std::vector<Handler>* targets = nullptr;
    // A collider whose list was not read in this step has its handlers gathered afresh.
    if (PhysicsBody* b = self->body_; b && b->listenStamp == owner.steps_) {
      targets = &b->handlers;
    } else {
      GatherHandlers(self, deliverScratch);
      targets = &deliverScratch;
    }
    // Handlers may change the world: the list is copied before the calls.
    std::vector<Handler> list = std::move(deliverList);
    // deliverList was moved out so that its memory is reused. A Deliver started from within a
    // handler would find it empty and fill a list of its own.
    list.assign(targets->begin(), targets->end());
    for (auto& h : list) {
      Component* c = h.component.get();
      // Checked before each call, because an earlier handler may have destroyed this component or
      // switched its object off.
      if (!c || !c->gameObject()->activeInHierarchy()) continue;
      fn(h.handler);
    }
    deliverList = std::move(list);
  }

  static bool Live(const Ref<Collider>& r) {
    // Used for exits: a collider that has itself been switched off is not told that its touches
    // ended.
    Collider* c = r.get();
    return c && c->active_ && c->enabled && c->gameObject()->activeInHierarchy();
  }

  // Builds the event as one side sees it, so a touch heard on both sides is built twice. It reads
  // pointScratch, so it has to run before handlers can change the world.
  Collision MakeCollision(const Touch& t, bool forA) {
    PhysicsBody* self = forA ? t.a : t.b;
    PhysicsBody* other = forA ? t.b : t.a;
    Collision col;
    col.collider = other->collider;
    col.gameObject = other->collider->gameObject();
    col.rigidbody = other->collider->attachedRigidbody();
    col.transform = other->collider->transform();
    Vector3 avg(0);
    for (size_t i = t.first; i < t.first + t.count; ++i) {
      btManifoldPoint* p = pointScratch[i];
      Vector3 n = FromBt(p->m_normalWorldOnB);
      // Bullet's normal points from the second body to the first. Turning it round for the other
      // side means that both see a normal pointing at themselves.
      if (!forA) n = -n;
      // The surfaces may be slightly apart or overlap, so the point halfway between them is
      // reported.
      Vector3 pt = (FromBt(p->getPositionWorldOnA()) + FromBt(p->getPositionWorldOnB())) * 0.5f;
      col.contacts.push_back({pt, n, p->getDistance(), self->collider, other->collider});
      col.impulse += n * p->getAppliedImpulse();
      avg += pt;
    }
    // A touch without points must not divide by zero.
    if (t.count) avg /= float(t.count);
    // A ball falling at 5 onto a still floor gets (0, -5, 0), and the floor gets (0, 5, 0).
    col.relativeVelocity = VelocityOf(self, avg) - VelocityOf(other, avg);
    return col;
  }

  // Turns Bullet's contacts into enter, stay and exit calls in three stages: collect this step's
  // touching pairs in key order, compare them with the last step's pairs to make a list of events,
  // then call the handlers. No handler runs before the list is complete and `touching` is
  // replaced.
  void GatherAndDeliver() {
    // A trigger needs a real overlap, a solid contact only a gap below kContactOffset: at a
    // distance of 0.01 solid bodies touch but a trigger does not fire.
    auto counts = [](btPersistentManifold* m, bool trig, int k) {
      float d = m->getContactPoint(k).getDistance();
      return trig ? d < 0 : d < kContactOffset;
    };
    // The manifolds with a touching point, by pair (and in the dispatcher's
    // order within a pair).
    std::vector<ManifoldSeen>& seen = seenScratch;
    seen.clear();
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      PhysicsBody* a = BodyOf(m->getBody0());
      PhysicsBody* b = BodyOf(m->getBody1());
      if (!a || !b || !a->inWorld || !b->inWorld) continue;
      if (a->kind == Kind::Static && b->kind == Kind::Static) continue;
      bool trig = a->trigger || b->trigger;
      bool any = false;
      for (int k = 0; k < m->getNumContacts() && !any; ++k) any = counts(m, trig, k);
      if (!any) continue;
      uint64_t ia = a->collider->InstanceId(), ib = b->collider->InstanceId();
      // The lower id first: bodies 7 and 3 give the key (3, 7) whichever comes first in the
      // manifold.
      seen.push_back({ia > ib ? PairKey{ib, ia} : PairKey{ia, ib}, i});
    }
    // The comparisons below walk two lists in key order. The index settles ties, so manifolds of
    // one pair keep a fixed order.
    std::sort(seen.begin(), seen.end(), [](const ManifoldSeen& x, const ManifoldSeen& y) {
      return x.key < y.key || (x.key == y.key && x.index < y.index);
    });
    std::vector<Touch>& now = nowScratch;
    std::vector<btManifoldPoint*>& points = pointScratch;
    now.clear();
    points.clear();
    // One turn for each pair. The inner loop moves i past the pair's manifolds, so several of them
    // make a single touch.
    for (size_t i = 0; i < seen.size();) {
      btPersistentManifold* first = dispatcher.getManifoldByIndexInternal(seen[i].index);
      Touch t{seen[i].key, BodyOf(first->getBody0()), BodyOf(first->getBody1()), false, points.size(), 0};
      t.trigger = t.a->trigger || t.b->trigger;
      for (; i < seen.size() && seen[i].key == t.key; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(seen[i].index);
        // Points are kept as seen from the touch's first body; a second
        // manifold of the same pair the other way round adds none.
        if (BodyOf(m->getBody0()) != t.a) continue;
        for (int k = 0; k < m->getNumContacts(); ++k)
          if (counts(m, t.trigger, k)) points.push_back(&m->getContactPoint(k));
      }
      t.count = points.size() - t.first;
      // Impulses the simulation gave character capsules.
      for (size_t k = t.first; k < t.first + t.count; ++k) {
        // The normal points at the first body, so the impulse acts on it as it stands and on the
        // second one reversed.
        Vector3 j = FromBt(points[k]->m_normalWorldOnB) * points[k]->getAppliedImpulse();
        // The simulation does not move a character, so pushes from dynamic bodies are saved for
        // TakeCharacterImpulse. Other kinds of body add none.
        if (t.a->kind == Kind::Character && t.b->kind == Kind::Dynamic) t.a->characterImpulse += j;
        if (t.b->kind == Kind::Character && t.a->kind == Kind::Dynamic) t.b->characterImpulse -= j;
      }
      now.push_back(t);
    }

    // Build every event first: handlers may change the world.
    struct Event {
      enum Type { Enter, Stay, Exit } type;
      bool trigger;
      Ref<Collider> self, other;
      std::shared_ptr<Collision> collision;
    };
    std::vector<Event> events;
    std::vector<std::pair<PairKey, PairState>> next;
    next.reserve(now.size());
    auto old = touching.begin();
    for (const Touch& t : now) {
      PairState st{Ref<Collider>(t.a->collider), Ref<Collider>(t.b->collider), t.trigger};
      while (old != touching.end() && old->first < t.key) ++old;
      // Both lists are sorted, so `old` only moves forward. With 1-2 and 1-3 touching before and
      // 1-3 and 2-3 now, 1-3 stays and 2-3 enters.
      bool existed = old != touching.end() && old->first == t.key && old->second.trigger == t.trigger;
      Event::Type type = existed ? Event::Stay : Event::Enter;
      // A side nobody on it listens to gets no event (nor the work of one).
      bool toA = Listens(t.a), toB = Listens(t.b);
      if (t.trigger) {
        if (toA) events.push_back({type, true, st.a, st.b, nullptr});
        if (toB) events.push_back({type, true, st.b, st.a, nullptr});
      } else {
        if (toA) events.push_back({type, false, st.a, st.b, std::make_shared<Collision>(MakeCollision(t, true))});
        if (toB) events.push_back({type, false, st.b, st.a, std::make_shared<Collision>(MakeCollision(t, false))});
      }
      next.emplace_back(t.key, std::move(st));
    }
    // The same walk the other way round finds pairs that have ended: in the example above, 1-2
    // gets its exit here.
    auto still = next.begin();
    for (auto& kv : touching) {
      while (still != next.end() && still->first < kv.first) ++still;
      if (still != next.end() && still->first == kv.first) continue;
      const PairState& st = kv.second;
      Collider* a = st.a.get();
      Collider* b = st.b.get();
      auto exitFor = [&](const Ref<Collider>& self, const Ref<Collider>& other, Collider* otherRaw) {
        if (!Live(self)) return;
        // A collider without a body cannot be asked here, so its event is made and Deliver looks
        // for handlers later.
        if (PhysicsBody* sb = self.get()->body_; sb && !Listens(sb)) return;
        std::shared_ptr<Collision> col;
        if (!st.trigger) {
          // An exit has no contact points. The other collider may be gone by now, and the fields
          // then keep their defaults.
          col = std::make_shared<Collision>();
          if (otherRaw) {
            col->collider = otherRaw;
            col->gameObject = otherRaw->gameObject();
            col->rigidbody = otherRaw->attachedRigidbody();
            col->transform = otherRaw->transform();
          }
        }
        events.push_back({Event::Exit, st.trigger, self, other, col});
      };
      exitFor(st.a, st.b, b);
      exitFor(st.b, st.a, a);
    }
    // Replaced before the calls, so the record is already this step's while handlers run.
    touching = std::move(next);

    for (auto& e : events) {
      Collider* self = e.self.get();
      // Checked again because a handler called for an earlier event may have destroyed this
      // collider.
      if (!self || self->IsDestroyed() || !self->gameObject()->activeInHierarchy()) continue;
      // Can be null when the other collider is gone; trigger handlers then receive null.
      Collider* other = e.other.get();
      if (e.trigger) {
        Deliver(self, [&](ICollisionHandler* h) {
          if (e.type == Event::Enter) h->OnTriggerEnter(other);
          else if (e.type == Event::Stay) h->OnTriggerStay(other);
          else h->OnTriggerExit(other);
        });
      } else {
        Collision& col = *e.collision;
        Deliver(self, [&](ICollisionHandler* h) {
          // A handler can decline collisions, but trigger events reach it all the same.
          if (!h->ReceivesCollisions()) return;
          if (e.type == Event::Enter) h->OnCollisionEnter(col);
          else if (e.type == Event::Stay) h->OnCollisionStay(col);
          else h->OnCollisionExit(col);
        });
      }
    }
  }

  PhysicsBody* Find(const Collider* c) {
    return c ? c->body_ : nullptr;
  }
};

// --- PhysicsWorld ----------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Context& ctx)
    : WorldSystem(SystemOrder::Physics), ctx_(ctx), impl_(std::make_unique<PhysicsWorldImpl>(*this)) {
  // From here on the world drives this system; the destructor takes it off again first.
  ctx.world.AddSystem(this);
}

PhysicsWorld::~PhysicsWorld() {
  ctx_.world.RemoveSystem(this);
  for (auto& b : impl_->bodies) {
    // Bullet's world must let go of an object before the object is freed.
    impl_->RemoveFromWorld(*b);
    if (b->collider) {
      // Colliders and rigidbodies can outlive this world. With these pointers cleared, their own
      // destructors do not call back into it.
      b->collider->body_ = nullptr;
      b->collider->world_ = nullptr;
    }
  }
  for (Rigidbody* r : impl_->rigidbodies) {
    r->world_ = nullptr;
    r->primary_ = nullptr;
  }
  // Cleared here while the Bullet world still exists.
  impl_->bodies.clear();
}

// Disabled colliders stay registered but are not in the world, so they are not counted.
int PhysicsWorld::bodyCount() const {
  int n = 0;
  for (auto& b : impl_->bodies)
    if (b->inWorld) ++n;
  return n;
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    ctx_.log.Error("Layer numbers must be between 0 and 31");
    return;
  }
  bool was = GetIgnoreLayerCollision(a, b);
  if (ignore) {
    // Both rows are written so that the order of the layers does not matter: ignoring 3 and 5 sets
    // bit 5 in row 3 and bit 3 in row 5.
    ignoreMatrix_[a] |= 1u << b;
    ignoreMatrix_[b] |= 1u << a;
  } else {
    ignoreMatrix_[a] &= ~(1u << b);
    ignoreMatrix_[b] &= ~(1u << a);
  }
  // Pairs that already overlap would not be asked again by themselves, so the next Sync has to
  // remake them.
  if (was != ignore) impl_->refilter = true;
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  return (ignoreMatrix_[a & 31] >> (b & 31)) & 1u;
}

// Makes the collider's body and puts it in the world at once, so queries find it before the next
// step. A second call for the same collider does nothing.
void PhysicsWorld::Register(Collider* c) {
  if (c->body_) return;
  auto b = std::make_unique<PhysicsBody>();
  b->collider = c;
  b->ref = Ref<Collider>(c);
  b->character = c->character_;
  c->body_ = b.get();
  c->world_ = this;
  // Taken before the move below empties b.
  PhysicsBody* raw = b.get();
  impl_->bodies.push_back(std::move(b));
  impl_->Resolve(*raw);
  // The primary is chosen before the sync, because WantedKind needs it to tell a simulated body
  // from a follower.
  if (raw->rigidbody && !raw->rigidbody->isKinematic) impl_->ChoosePrimary(raw->rigidbody);
  impl_->SyncBody(*raw, float(ctx_.time().fixedDeltaTime));
}

// Takes the collider out and, when it carried a dynamic rigidbody, finds another collider to carry
// on. objectAlive is false from the collider's destructor, where the hierarchy can no longer be
// searched.
void PhysicsWorld::Unregister(Collider* c, bool objectAlive) {
  PhysicsBody* b = c->body_;
  if (!b) return;
  impl_->RemoveFromWorld(*b);
  Rigidbody* rb = b->rigidbody;
  // Cleared before ChoosePrimary, which skips colliders without a body and so cannot pick this one
  // again.
  c->body_ = nullptr;
  auto& v = impl_->bodies;
  auto it = std::find_if(v.begin(), v.end(), [b](auto& p) { return p.get() == b; });
  // Holds the body until the function ends, as its speed is still read after it has left the list.
  std::unique_ptr<PhysicsBody> keep;
  if (it != v.end()) {
    keep = std::move(*it);
    v.erase(it);
  }
  if (rb && rb->primary_ == b) {
    // Once primary_ is null, velocity() answers from this field, so the next primary starts with
    // the speed of the last one.
    rb->velocity_ = FromBt(b->rb() ? b->rb()->getLinearVelocity() : btVector3(0, 0, 0));
    rb->primary_ = nullptr;
    // Not while the object itself is being torn down: its hierarchy may be gone.
    if (objectAlive) impl_->ChoosePrimary(rb);
  }
}

void PhysicsWorld::Register(Rigidbody* r) {
  if (r->world_ == this && std::find(impl_->rigidbodies.begin(), impl_->rigidbodies.end(), r) != impl_->rigidbodies.end())
    return;
  r->world_ = this;
  // The next kinematic step takes the present pose as its start, so moves made while inactive do
  // not count as speed.
  r->poseKnown_ = false;
  impl_->rigidbodies.push_back(r);
  // Colliders below that were static, or belonged to a rigidbody further up, may now belong to
  // this one. They are resolved first, then the primary is chosen, and only then are the bodies
  // rebuilt to match.
  for (auto* c : r->gameObject()->GetComponentsInChildren<Collider>())
    if (c->body_) c->body_->relink = true, impl_->Resolve(*c->body_);
  if (!r->isKinematic) impl_->ChoosePrimary(r);
  for (auto* c : r->gameObject()->GetComponentsInChildren<Collider>())
    if (c->body_) impl_->SyncBody(*c->body_, float(ctx_.time().fixedDeltaTime));
}

void PhysicsWorld::Unregister(Rigidbody* r) {
  auto& v = impl_->rigidbodies;
  v.erase(std::remove(v.begin(), v.end(), r), v.end());
  // Saved while the simulated body can still be reached, so a rigidbody that is activated again
  // goes on at the same speed.
  if (r->primary_ && r->primary_->rb()) {
    r->velocity_ = FromBt(r->primary_->rb()->getLinearVelocity());
    r->angularVelocity_ = FromBt(r->primary_->rb()->getAngularVelocity());
  }
  r->primary_ = nullptr;
  for (auto& b : impl_->bodies)
    if (b->rigidbody == r) {
      b->rigidbody = nullptr;
      // The next sync looks upwards again: the collider joins another active rigidbody or becomes
      // static.
      b->relink = true;
    }
}

void PhysicsWorld::SetCharacter(Collider* c, bool isCharacter) {
  if (!c) return;
  // Kept on the collider as well, so the setting holds when it comes before registration or the
  // body is made anew.
  c->character_ = isCharacter;
  if (!c->body_) return;
  if (c->body_->character == isCharacter) return;
  c->body_->character = isCharacter;
  impl_->SyncBody(*c->body_, float(ctx_.time().fixedDeltaTime));
}

// Moves a character's body to its transform between syncs and tells the simulation how fast it is
// going, so that it pushes dynamic bodies with the right speed. The transform must have been moved
// first.
void PhysicsWorld::PlaceCharacter(Collider* c, const Vector3& velocity, bool teleport) {
  if (!c || !c->body_ || !c->body_->object) return;
  PhysicsBody& b = *c->body_;
  btTransform x = impl_->PoseOf(b);
  b.object->setWorldTransform(x);
  if (auto* r = b.rb()) {
    float dt = float(ctx_.time().fixedDeltaTime);
    // Bullet works out speed from the earlier pose, so without a teleport that pose is put one
    // step back: at speed 5 and dt 0.02 it lies 0.1 behind.
    if (teleport) r->setInterpolationWorldTransform(x);
    else r->setInterpolationWorldTransform(btTransform(x.getBasis(), x.getOrigin() - ToBt(velocity * dt)));
    r->setLinearVelocity(ToBt(teleport ? Vector3(0) : velocity));
  }
  b.version = c->transform()->version();
  if (b.inWorld) impl_->world.updateSingleAabb(b.object.get());
}

// Reading clears the sum, so a push is handed out once.
Vector3 PhysicsWorld::TakeCharacterImpulse(Collider* c) {
  if (!c || !c->body_) return Vector3(0);
  Vector3 j = c->body_->characterImpulse;
  c->body_->characterImpulse = Vector3(0);
  return j;
}

void PhysicsWorld::AddStepHook(IPhysicsStepHook* h) {
  // A hook added twice is still called once for each step.
  if (std::find(impl_->hooks.begin(), impl_->hooks.end(), h) == impl_->hooks.end()) impl_->hooks.push_back(h);
}
void PhysicsWorld::RemoveStepHook(IPhysicsStepHook* h) {
  auto& v = impl_->hooks;
  v.erase(std::remove(v.begin(), v.end(), h), v.end());
}

// With dt 0 the bodies take their places without time passing: velocities move nothing and nothing
// is simulated, but queries see the new poses.
void PhysicsWorld::SyncTransforms() { impl_->Sync(0); }

void PhysicsWorld::OnFixedStep(double dtd) {
  float dt = float(dtd);
  if (dt <= 0) return;
  // Raised first, because Listens and Deliver use it to tell whether a handler list belongs to
  // this step.
  ++steps_;
  impl_->Sync(dt);
  // A copy, so a hook may add or remove hooks while it runs.
  auto hooks = impl_->hooks;
  for (auto* h : hooks) h->BeforeSimulation(dt);
  impl_->RememberVelocities();
  // With no substeps Bullet advances by exactly dt and keeps no remainder of its own; the caller
  // already steps at a fixed rate.
  impl_->world.stepSimulation(dt, 0, dt);
  // Transforms are written before the events, so handlers see where things are after the step.
  impl_->WriteBack();
  impl_->GatherAndDeliver();
}

// --- queries ---------------------------------------------------------------------------

namespace {

// Keeps the nearest hit of a ray. It holds the filter by reference, so the filter must outlive the
// query.
struct ClosestRay : btCollisionWorld::RayResultCallback {
  const QueryFilter& f;
  btVector3 normal, point;
  explicit ClosestRay(const QueryFilter& q) : f(q) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Accepts(BodyOf(static_cast<btCollisionObject*>(proxy->m_clientObject)), f);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    // Lowering this lets Bullet skip whatever lies further along the ray.
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    // A normal in the object's own space is turned by its rotation to become a world normal.
    normal = normalInWorldSpace ? r.m_hitNormalLocal : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
};

// Collects one hit for each object, the nearest, since a mesh can report several triangles. The
// closest fraction is returned unchanged, so no hit cuts off the ones behind it.
struct AllRays : btCollisionWorld::RayResultCallback {
  const QueryFilter& f;
  struct Hit {
    const btCollisionObject* o;
    float fraction;
    btVector3 normal;
  };
  std::vector<Hit> hits;
  explicit AllRays(const QueryFilter& q) : f(q) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Accepts(BodyOf(static_cast<btCollisionObject*>(proxy->m_clientObject)), f);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    m_collisionObject = r.m_collisionObject;
    for (auto& h : hits)
      if (h.o == r.m_collisionObject) {
        if (r.m_hitFraction < h.fraction) h.fraction = r.m_hitFraction, h.normal = n;
        return m_closestHitFraction;
      }
    hits.push_back({r.m_collisionObject, r.m_hitFraction, n});
    return m_closestHitFraction;
  }
};

struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
  const QueryFilter& f;
  const btCollisionObject* hit = nullptr;
  btVector3 normal, point;
  explicit ClosestSweep(const QueryFilter& q) : f(q) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Accepts(BodyOf(static_cast<btCollisionObject*>(proxy->m_clientObject)), f);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    hit = r.m_hitCollisionObject;
    normal = normalInWorldSpace ? r.m_hitNormalLocal : hit->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Despite its name, Bullet gives this point in world space for a sweep.
    point = r.m_hitPointLocal;
    return r.m_hitFraction;
  }
};

struct ContactGather : btCollisionWorld::ContactResultCallback {
  const QueryFilter& f;
  const btCollisionObject* self;
  struct Item {
    const btCollisionObject* o;
    float depth;
    btVector3 dir;
  };
  std::vector<Item> items;
  ContactGather(const QueryFilter& q, const btCollisionObject* s) : f(q), self(s) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    return o != self && Accepts(BodyOf(o), f);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    float d = cp.getDistance();
    // Surfaces that are apart or just touching do not count as an overlap.
    if (d >= 0) return 0;
    bool selfIs0 = w0->getCollisionObject() == self;
    const btCollisionObject* other = selfIs0 ? w1->getCollisionObject() : w0->getCollisionObject();
    // The normal points at the first object. It is turned when ours is the second, so moving along
    // `dir` takes our shape out.
    btVector3 dir = selfIs0 ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    for (auto& it : items)
      if (it.o == other) {
        if (-d > it.depth) it.depth = -d, it.dir = dir;
        return 0;
      }
    items.push_back({other, -d, dir});
    return 0;
  }
};

btTransform CapsulePose(const CapsuleSpec& c) { return btTransform(ToBt(c.rotation), ToBt(c.centre)); }

// The height includes the round ends, as for the collider: height 2 and radius 0.5 leave 1 between
// their centres.
btCapsuleShape MakeCapsule(const CapsuleSpec& c) {
  float r = std::max(1e-4f, c.radius);
  return btCapsuleShape(r, std::max(0.f, c.height - 2 * r));
}

RaycastHit MakeHit(const btCollisionObject* o, const Vector3& origin, const Vector3& dir, float dist, const btVector3& n) {
  RaycastHit h;
  h.collider = BodyOf(o)->collider;
  h.distance = dist;
  h.point = origin + dir * dist;
  Vector3 nn = FromBt(n);
  float len = glm::length(nn);
  // A hit without a usable normal is given one that faces back along the ray.
  h.normal = len > 1e-8f ? nn / len : -dir;
  return h;
}

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(const Vector3& origin, const Vector3& dir, float maxDistance,
                                                const QueryFilter& filter) {
  float len = glm::length(dir);
  // Written as a negation so that a NaN distance is refused along with zero and negative ones.
  if (len < 1e-8f || !(maxDistance > 0)) return std::nullopt;
  Vector3 d = dir / len;
  float dist = std::min(maxDistance, kMaxQueryDistance);
  btVector3 from = ToBt(origin), to = ToBt(origin + d * dist);
  ClosestRay cb(filter);
  impl_->world.rayTest(from, to, cb);
  if (!cb.m_collisionObject) return std::nullopt;
  // The fraction is of the shortened length: 0.25 of a 40 unit ray is a distance of 10. The
  // direction given need not have length 1.
  return MakeHit(cb.m_collisionObject, origin, d, cb.m_closestHitFraction * dist, cb.normal);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vector3& origin, const Vector3& dir, float maxDistance,
                                                 const QueryFilter& filter) {
  std::vector<RaycastHit> out;
  float len = glm::length(dir);
  if (len < 1e-8f || !(maxDistance > 0)) return out;
  Vector3 d = dir / len;
  float dist = std::min(maxDistance, kMaxQueryDistance);
  AllRays cb(filter);
  impl_->world.rayTest(ToBt(origin), ToBt(origin + d * dist), cb);
  for (auto& h : cb.hits) out.push_back(MakeHit(h.o, origin, d, h.fraction * dist, h.normal));
  // Bullet reports hits in the order of its search, not by distance.
  std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return out;
}

namespace {
// Moves a convex shape along a line without turning it and gives the first hit. The distance is
// how far the shape travels, not how far away the touched point is.
template <class Shape>
std::optional<SweepHit> Sweep(btCollisionWorld& world, const Shape& shape, const btTransform& start, const Vector3& dir,
                              float distance, const QueryFilter& filter) {
  float len = glm::length(dir);
  if (len < 1e-8f || !(distance > 0)) return std::nullopt;
  Vector3 d = dir / len;
  distance = std::min(distance, kMaxQueryDistance);
  btTransform end = start;
  end.setOrigin(start.getOrigin() + ToBt(d * distance));
  ClosestSweep cb(filter);
  world.convexSweepTest(&shape, start, end, cb, 0.f);
  if (!cb.hit) return std::nullopt;
  SweepHit h;
  h.collider = BodyOf(cb.hit)->collider;
  h.distance = cb.m_closestHitFraction * distance;
  h.point = FromBt(cb.point);
  Vector3 n = FromBt(cb.normal);
  float nl = glm::length(n);
  n = nl > 1e-8f ? n / nl : -d;
  // The normal is made to face against the motion, so callers can rely on its side.
  if (glm::dot(n, d) > 0) n = -n;
  h.normal = n;
  return h;
}
}  // namespace

std::optional<SweepHit> PhysicsWorld::SphereSweep(const Vector3& origin, float radius, const Vector3& dir,
                                                  float distance, const QueryFilter& filter) {
  btSphereShape s(std::max(1e-4f, radius));
  return Sweep(impl_->world, s, btTransform(btQuaternion::getIdentity(), ToBt(origin)), dir, distance, filter);
}

std::optional<SweepHit> PhysicsWorld::CapsuleSweep(const CapsuleSpec& c, const Vector3& dir, float distance,
                                                   const QueryFilter& filter) {
  btCapsuleShape s = MakeCapsule(c);
  return Sweep(impl_->world, s, CapsulePose(c), dir, distance, filter);
}

namespace {
// The object is never added to the world; contactTest compares it with what is there. It must be
// the same object that the gatherer was given as `self`, or directions would come out wrong.
void Contacts(btCollisionWorld& world, btCollisionShape* shape, const btTransform& pose, const QueryFilter& filter,
              ContactGather*& out, btCollisionObject& obj) {
  obj.setCollisionShape(shape);
  obj.setWorldTransform(pose);
  world.contactTest(&obj, *out);
}
}  // namespace

// For each collider the capsule is inside, gives the direction that leads out and the depth along
// it. Entries without a usable direction are dropped, and `out` is emptied first.
void PhysicsWorld::CapsulePenetrations(const CapsuleSpec& c, const QueryFilter& filter, std::vector<Penetration>& out) {
  out.clear();
  btCapsuleShape s = MakeCapsule(c);
  btCollisionObject obj;
  ContactGather cb(filter, &obj);
  ContactGather* p = &cb;
  Contacts(impl_->world, &s, CapsulePose(c), filter, p, obj);
  for (auto& it : cb.items) {
    Vector3 d = FromBt(it.dir);
    float l = glm::length(d);
    if (l < 1e-8f) continue;
    out.push_back({BodyOf(it.o)->collider, d / l, it.depth});
  }
}

namespace {
// Lists each overlapping collider once. It needs a real overlap, so a shape that merely touches
// finds nothing.
void Overlap(btCollisionWorld& world, btCollisionShape* shape, const btTransform& pose, const QueryFilter& filter,
             std::vector<Collider*>& out) {
  out.clear();
  btCollisionObject obj;
  ContactGather cb(filter, &obj);
  ContactGather* p = &cb;
  Contacts(world, shape, pose, filter, p, obj);
  for (auto& it : cb.items) out.push_back(BodyOf(it.o)->collider);
}
}  // namespace

void PhysicsWorld::OverlapCapsule(const CapsuleSpec& c, const QueryFilter& filter, std::vector<Collider*>& out) {
  btCapsuleShape s = MakeCapsule(c);
  Overlap(impl_->world, &s, CapsulePose(c), filter, out);
}

void PhysicsWorld::OverlapSphere(const Vector3& centre, float radius, const QueryFilter& filter,
                                 std::vector<Collider*>& out) {
  btSphereShape s(std::max(1e-4f, radius));
  Overlap(impl_->world, &s, btTransform(btQuaternion::getIdentity(), ToBt(centre)), filter, out);
}

void PhysicsWorld::OverlapBox(const Vector3& centre, const Vector3& halfExtents, const Quaternion& rot,
                              const QueryFilter& filter, std::vector<Collider*>& out) {
  // Negative sizes are taken as positive, and a flat box gets a little thickness, so both still
  // find things.
  btBoxShape s(ToBt(glm::max(glm::abs(halfExtents), Vector3(1e-4f))));
  Overlap(impl_->world, &s, btTransform(ToBt(rot), ToBt(centre)), filter, out);
}

// --- Physics (current client) -------------------------------------------------------------

namespace {
// The running client's physics world.
PhysicsWorld& ClientPhysics() { return Context::Current().Get<PhysicsWorld>(); }
}  // namespace

namespace {
QueryFilter MakeFilter(int layerMask, QueryTriggers t) {
  QueryFilter f;
  f.layerMask = layerMask;
  // UseGlobal is settled at the moment of the call, from the setting on the running client's
  // world.
  f.hitTriggers = t == QueryTriggers::Collide || (t == QueryTriggers::UseGlobal && ClientPhysics().queriesHitTriggers);
  return f;
}
}  // namespace

// These calls look up the running client each time, so they work only while a client's context is
// current. The filter is a temporary that lives until the call returns, which is long enough for
// the callbacks that refer to it.
std::optional<RaycastHit> Physics::Raycast(const Vector3& o, const Vector3& d, float maxDistance, int mask,
                                           QueryTriggers t) {
  return ClientPhysics().Raycast(o, d, maxDistance, MakeFilter(mask, t));
}
std::vector<RaycastHit> Physics::RaycastAll(const Vector3& o, const Vector3& d, float maxDistance, int mask,
                                            QueryTriggers t) {
  return ClientPhysics().RaycastAll(o, d, maxDistance, MakeFilter(mask, t));
}
std::optional<RaycastHit> Physics::SphereCast(const Vector3& o, float radius, const Vector3& d, float maxDistance,
                                              int mask, QueryTriggers t) {
  auto h = ClientPhysics().SphereSweep(o, radius, d, maxDistance, MakeFilter(mask, t));
  if (!h) return std::nullopt;
  RaycastHit r;
  r.point = h->point;
  r.normal = h->normal;
  // How far the sphere's centre travels until it touches, not the distance to the hit point.
  r.distance = h->distance;
  r.collider = h->collider;
  return r;
}
std::vector<Collider*> Physics::OverlapSphere(const Vector3& c, float radius, int mask, QueryTriggers t) {
  std::vector<Collider*> out;
  ClientPhysics().OverlapSphere(c, radius, MakeFilter(mask, t), out);
  return out;
}
std::vector<Collider*> Physics::OverlapCapsule(const Vector3& p0, const Vector3& p1, float radius, int mask,
                                               QueryTriggers t) {
  std::vector<Collider*> out;
  CapsuleSpec c;
  c.centre = (p0 + p1) * 0.5f;
  Vector3 axis = p1 - p0;
  float len = glm::length(axis);
  c.rotation = len > 1e-6f ? math::FromToRotation(Vector3(0, 1, 0), axis / len) : Quaternion(1, 0, 0, 0);
  c.radius = radius;
  // The two points are the centres of the round ends: 1 apart with radius 0.5 makes a capsule 2
  // high. When they coincide there is no axis, and the shape is a sphere.
  c.height = len + 2 * radius;
  ClientPhysics().OverlapCapsule(c, MakeFilter(mask, t), out);
  return out;
}
std::vector<Collider*> Physics::OverlapBox(const Vector3& c, const Vector3& h, const Quaternion& r, int mask,
                                           QueryTriggers t) {
  std::vector<Collider*> out;
  ClientPhysics().OverlapBox(c, h, r, MakeFilter(mask, t), out);
  return out;
}
void Physics::IgnoreLayerCollision(int a, int b, bool ignore) { ClientPhysics().IgnoreLayerCollision(a, b, ignore); }
bool Physics::GetIgnoreLayerCollision(int a, int b) { return ClientPhysics().GetIgnoreLayerCollision(a, b); }
Vector3 Physics::gravity() { return ClientPhysics().gravity; }
// Dynamic bodies take up the new value at the next sync.
void Physics::SetGravity(const Vector3& g) { ClientPhysics().gravity = g; }

// --- components ------------------------------------------------------------------------

TP_REGISTER_COMPONENT(BoxCollider);
TP_REGISTER_COMPONENT(SphereCollider);
TP_REGISTER_COMPONENT(CapsuleCollider);
TP_REGISTER_COMPONENT(MeshCollider);
TP_REGISTER_COMPONENT(Rigidbody);

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }

Collider::~Collider() {
  // Has work to do only when the collider was not unregistered before, since Unregister clears
  // body_.
  if (world_ && body_) world_->Unregister(this, false);
}

void Collider::OnActivationChanged(bool activeNow) {
  // Set before registering, because the sync that follows leaves inactive colliders out of the
  // world.
  active_ = activeNow;
  if (activeNow) {
    if (!world_) world_ = &gameObject()->world().context().Get<PhysicsWorld>();
    world_->Register(this);
  } else if (world_) {
    world_->Unregister(this);
  }
}

void Collider::OnComponentDestroyed() {
  active_ = false;
  if (world_) world_->Unregister(this);
}

void Collider::SetEnabled(bool e) {
  enabled = e;
  // Synced at once, so queries notice straight away. Writing `enabled` directly has the same
  // effect only at the next sync.
  if (world_ && body_) world_->impl_->SyncBody(*body_, float(world_->ctx_.time().fixedDeltaTime));
}

Rigidbody* Collider::attachedRigidbody() const {
  // While a new lookup is due, the remembered rigidbody may be out of date, so the hierarchy is
  // asked instead.
  if (body_) return body_->relink ? GetComponentInParent<Rigidbody>() : body_->rigidbody;
  return gameObject() ? GetComponentInParent<Rigidbody>() : nullptr;
}

bool Collider::inSimulation() const { return body_ && body_->inWorld; }

Bounds Collider::bounds() const {
  // Outside the world there is no pose to measure, so the result is empty bounds.
  if (!body_ || !body_->inWorld) return {};
  btVector3 lo, hi;
  body_->object->getCollisionShape()->getAabb(body_->object->getWorldTransform(), lo, hi);
  // Given as centre and half size: corners (0, 0, 0) and (2, 4, 2) give (1, 2, 1) for both.
  return {FromBt((lo + hi) * 0.5f), FromBt((hi - lo) * 0.5f)};
}

Mesh* MeshCollider::effectiveMesh() const {
  // The collider's own mesh goes before the one the object displays. ShapeChanged compares this
  // result, so a change of either rebuilds the shape.
  if (sharedMesh) return sharedMesh;
  if (auto* mf = GetComponent<MeshFilter>()) return mf->mesh;
  return nullptr;
}

Rigidbody::~Rigidbody() {
  if (world_) world_->Unregister(this);
}

void Rigidbody::OnActivationChanged(bool activeNow) {
  // Set before registering, because Resolve ignores a rigidbody that is not active.
  active_ = activeNow;
  if (activeNow) {
    if (!world_) world_ = &gameObject()->world().context().Get<PhysicsWorld>();
    world_->Register(this);
  } else if (world_) {
    world_->Unregister(this);
  }
}

void Rigidbody::OnComponentDestroyed() {
  active_ = false;
  if (world_) world_->Unregister(this);
}

namespace {
// Gives the simulated body only while it is dynamic and in the world. When this is null, the
// callers below answer from the rigidbody's own fields or its transform.
btRigidBody* DynamicBody(PhysicsBody* p) {
  if (!p || !p->inWorld || p->kind != Kind::Dynamic) return nullptr;
  return p->rb();
}
}  // namespace

// The simulated speed when there is one, otherwise the value last set. For a kinematic body that
// is not its measured motion; GetPointVelocity gives that.
Vector3 Rigidbody::velocity() const {
  if (auto* r = DynamicBody(primary_)) return FromBt(r->getLinearVelocity());
  return velocity_;
}

void Rigidbody::SetVelocity(const Vector3& v) {
  // Stored in either case, so a speed set before a body exists is the one Build starts it with.
  velocity_ = v;
  if (auto* r = DynamicBody(primary_)) {
    r->setLinearVelocity(ToBt(Frozen(v, constraints, 0)));
    // Setting zero does not wake a sleeping body, so code that stops it over and over lets it
    // rest.
    if (v != Vector3(0)) r->activate();
  }
}

Vector3 Rigidbody::angularVelocity() const {
  if (auto* r = DynamicBody(primary_)) return FromBt(r->getAngularVelocity());
  return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  angularVelocity_ = w;
  if (auto* r = DynamicBody(primary_)) {
    // Shift 3 picks the rotation flags.
    r->setAngularVelocity(ToBt(Frozen(w, constraints, 3)));
    if (w != Vector3(0)) r->activate();
  }
}

Vector3 Rigidbody::position() const {
  if (auto* r = DynamicBody(primary_)) {
    const btTransform& x = r->getWorldTransform();
    // Undoes the offset added by PoseOf, so the answer is the object's origin and not the
    // collider's centre.
    return FromBt(x.getOrigin()) - FromBt(x.getRotation()) * primary_->offset;
  }
  return transform()->position();
}

Quaternion Rigidbody::rotation() const {
  if (auto* r = DynamicBody(primary_)) return FromBt(r->getWorldTransform().getRotation());
  return transform()->rotation();
}

// Speed plus the part that comes from turning: a spin of 2 about y moves a point 3 along x at (0,
// 0, -6). A kinematic body uses the motion measured over its last step and that step's end as the
// pivot.
Vector3 Rigidbody::GetPointVelocity(const Vector3& p) const {
  if (isKinematic) return kinVelocity_ + glm::cross(kinAngular_, p - stepToPos_);
  if (auto* r = DynamicBody(primary_)) return FromBt(r->getVelocityInLocalPoint(ToBt(p) - r->getCenterOfMassPosition()));
  return velocity_ + glm::cross(angularVelocity_, p - transform()->position());
}

// Where a point fixed to this body ends up after the step, for things that ride on it. A kinematic
// body's motion is known, so dt is not used; a dynamic one is predicted from its present speeds.
Vector3 Rigidbody::CarryPoint(const Vector3& p, float dt) const {
  // Takes the point into the body's frame at the start of the step and out again at its end: a
  // platform going from the origin to (1, 0, 0) carries (0, 0, 2) to (1, 0, 2).
  if (isKinematic) return stepToRot_ * (glm::inverse(stepFromRot_) * (p - stepFromPos_)) + stepToPos_;
  Vector3 c = transform()->position();
  if (auto* r = DynamicBody(primary_)) c = FromBt(r->getCenterOfMassPosition());
  Vector3 v = velocity(), w = angularVelocity();
  return IntegrateRotation(Quaternion(1, 0, 0, 0), w, dt) * (p - c) + c + v * dt;
}

// The turn made during the step, not the resulting rotation; a rider multiplies its own rotation
// by it.
Quaternion Rigidbody::CarryRotation(float dt) const {
  if (isKinematic) return glm::normalize(stepToRot_ * glm::inverse(stepFromRot_));
  return IntegrateRotation(Quaternion(1, 0, 0, 0), angularVelocity(), dt);
}

// Force and Acceleration add up and act in the next step, while Impulse and VelocityChange alter
// the speed at once. An impulse of 10 on mass 2 adds 5.
void Rigidbody::AddForce(const Vector3& f, ForceMode mode) {
  float m = std::max(1e-4f, mass);
  switch (mode) {
    case ForceMode::Force: force_ += f; break;
    // Multiplied by the mass because the simulation divides by it again, so heavy and light bodies
    // gain the same speed.
    case ForceMode::Acceleration: force_ += f * m; break;
    case ForceMode::Impulse: SetVelocity(velocity() + f / m); break;
    case ForceMode::VelocityChange: SetVelocity(velocity() + f); break;
  }
  if (auto* r = DynamicBody(primary_)) r->activate();
}

void Rigidbody::AddTorque(const Vector3& t, ForceMode mode) {
  switch (mode) {
    case ForceMode::Force: torque_ += t; break;
    case ForceMode::Acceleration: torque_ += t * std::max(1e-4f, mass); break;
    case ForceMode::Impulse:
      if (auto* r = DynamicBody(primary_)) {
        // Bullet uses the body's real resistance to turning, which depends on its shape. Without a
        // simulated body there is no shape to ask, and the mass takes that place.
        r->applyTorqueImpulse(ToBt(t));
        r->activate();
      } else {
        SetAngularVelocity(angularVelocity() + t / std::max(1e-4f, mass));
      }
      break;
    case ForceMode::VelocityChange: SetAngularVelocity(angularVelocity() + t); break;
  }
}

void Rigidbody::AddExplosionForce(float force, const Vector3& centre, float radius, float upwardsModifier,
                                  ForceMode mode) {
  if (isKinematic) return;
  // The lowered centre affects only the direction, giving the push an upward share. Range and
  // falloff are measured from the real centre.
  Vector3 c = centre - Vector3(0, upwardsModifier, 0);
  Vector3 at = position();
  if (auto* r = DynamicBody(primary_)) at = FromBt(r->getCenterOfMassPosition());
  Vector3 d = at - c;
  float dist = glm::length(d);
  if (radius > 0 && glm::length(at - centre) > radius) return;
  // Falls off in a straight line: at distance 4 of radius 10 it is 0.6. A radius of 0 or less
  // means no limit and full force.
  float falloff = radius > 0 ? std::max(0.f, 1.f - glm::length(at - centre) / radius) : 1.f;
  // A body exactly at the centre has no direction away from it and is pushed straight up.
  Vector3 dir = dist > 1e-6f ? d / dist : Vector3(0, 1, 0);
  AddForce(dir * (force * falloff), mode);
}

void Rigidbody::MovePosition(const Vector3& p) {
  if (isKinematic) {
    // Held until the next step, so the move is seen as a motion that pushes things. A second call
    // before then replaces the first; other bodies jump at once.
    movePos_ = p;
    hasMovePos_ = true;
  } else {
    transform()->SetPosition(p);
  }
}

void Rigidbody::MoveRotation(const Quaternion& q) {
  if (isKinematic) {
    moveRot_ = glm::normalize(q);
    hasMoveRot_ = true;
  } else {
    transform()->SetRotation(q);
  }
}

bool Rigidbody::IsSleeping() const {
  // Kinematic bodies, and bodies without a collider in the world, never count as asleep.
  if (auto* r = DynamicBody(primary_)) return !r->isActive();
  return false;
}

void Rigidbody::WakeUp() {
  if (auto* r = DynamicBody(primary_)) r->activate(true);
}

}  // namespace tp
