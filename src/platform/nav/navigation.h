#pragma once
// Navigation for bots: a navigation mesh baked from a level's walkable geometry
// when the level loads, path-following agents, obstacles that cut holes into the
// mesh while they are switched on (fallen tiles), and links across gaps that
// follow their object when it moves. The library behind it stays in this folder.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

class NavMeshAgent;
class NavMeshObstacle;
class NavMeshLink;
struct NavigationImpl;

struct NavMeshBuildSettings {
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentMaxClimb = 0.4f;
  float agentMaxSlope = 45.0f;    // degrees
  float cellSize = 0.25f;
  float cellHeight = 0.2f;
  int tileSize = 48;              // cells along a tile's side
  int layerMask = -1;             // objects on these layers give geometry
  std::vector<std::string> tags;  // when not empty, only objects with these tags
  bool useRenderMeshes = false;   // also take MeshFilter meshes (not only colliders)
  int maxObstacles = 2048;
};

// One client's navigation (a frame system: obstacles, links and agents are
// brought up to date after LateUpdate, once per frame).
class NavigationSystem : public WorldSystem {
 public:
  // A client's navigation is ctx.Get<NavigationSystem>(), made on first use
  // (joining the client's frame); ctx.Find<NavigationSystem>() is null until then.
  explicit NavigationSystem(Context& ctx);
  ~NavigationSystem() override;
  NavigationSystem(const NavigationSystem&) = delete;

  // Bakes the mesh from the loaded objects' colliders (and, if asked, meshes);
  // false (and a log line) when there is nothing walkable.
  bool Build(const NavMeshBuildSettings& s);
  // Bakes from world-space triangles (3 indices each).
  bool BuildFromTriangles(const std::vector<Vector3>& verts, const std::vector<int>& tris,
                          const NavMeshBuildSettings& s);
  void Clear();
  bool hasNavMesh() const;

  // The closest point of the mesh within `maxDistance` (horizontally and vertically).
  std::optional<Vector3> SamplePosition(const Vector3& p, float maxDistance) const;
  // The path's corner points from `from` to `to`; false when there is none.
  // `partial` says the path ends short of `to`.
  bool CalculatePath(const Vector3& from, const Vector3& to, std::vector<Vector3>& corners,
                     bool* partial = nullptr) const;

  // Brings obstacles, links and agents up to date and moves the agents (the
  // frame does this after LateUpdate; benches and tools call it directly).
  void Tick(float dt);

  // Figures of the last bake.
  int tileCount() const;
  int polygonCount() const;
  // Links in the mesh (each stored with the tile its start lies in).
  int linkCount() const;
  double lastBuildMilliseconds() const { return lastBuildMs_; }
  const NavMeshBuildSettings& settings() const { return settings_; }
  // The surface whose bake is the current mesh (it clears the mesh when it goes).
  const void* builtBy() const { return builtBy_; }
  void SetBuiltBy(const void* surface) { builtBy_ = surface; }

  void OnLateFrame() override;

  // Components report themselves here.
  void Register(NavMeshAgent* a);
  void Unregister(NavMeshAgent* a);
  void Register(NavMeshObstacle* o);
  void Unregister(NavMeshObstacle* o);
  void Register(NavMeshLink* l);
  void Unregister(NavMeshLink* l);

  NavigationImpl& impl() { return *impl_; }

 private:
  friend class NavMeshAgent;
  std::unique_ptr<NavigationImpl> impl_;
  NavMeshBuildSettings settings_;
  double lastBuildMs_ = 0;
  World* world_ = nullptr;
  const void* builtBy_ = nullptr;
  float untickedTime_ = 0;  // frame time since the last tick
  long long tickedAtStep_ = -1;
};

// Bakes the current client's mesh when the level starts, with its settings.
class NavMeshSurface : public Behaviour {
  TP_TYPE(NavMeshSurface)
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentMaxClimb = 0.4f;
  float agentMaxSlope = 45.0f;
  float cellSize = 0.25f;
  float cellHeight = 0.2f;
  int tileSize = 48;
  int layerMask = -1;
  std::vector<std::string> tags;
  bool useRenderMeshes = false;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, agentRadius, agentHeight, agentMaxClimb, agentMaxSlope, cellSize, cellHeight, tileSize, layerMask,
              tags, useRenderMeshes);
  }
  NavMeshBuildSettings BuildSettings() const;
  bool BuildNavMesh();
  void Start() override;
  void OnDestroy() override;

 private:
  bool built_ = false;
};

// A path-following agent. With `updatePosition` it moves its object; without,
// something else (a character motor) moves the object, the agent follows it and
// `velocity()` says where it wants to go.
class NavMeshAgent : public Behaviour {
  TP_TYPE(NavMeshAgent)
  ~NavMeshAgent() override;
  float speed = 3.5f;
  float angularSpeed = 120.0f;  // degrees per second, when it turns its object
  float acceleration = 8.0f;
  float stoppingDistance = 0.0f;
  float radius = 0.5f;
  float height = 2.0f;
  float baseOffset = 0.0f;      // the object's height above the mesh
  bool updatePosition = true;
  bool updateRotation = true;
  bool isStopped = false;       // keeps the path but stands still
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, speed, angularSpeed, acceleration, stoppingDistance, radius, height, baseOffset, updatePosition,
              updateRotation, isStopped);
  }

  // Plans a way to `target` (the nearest reachable point of the mesh); false
  // when the agent is off or not on a mesh, or the target is nowhere near one.
  bool SetDestination(const Vector3& target);
  void ResetPath();
  // Moves the agent to `p` on the mesh at once; false when there is no mesh there.
  bool Warp(const Vector3& p);

  Vector3 destination() const { return destination_; }
  bool hasPath() const;
  Vector3 velocity() const;
  Vector3 desiredVelocity() const;
  // Along the path to the destination; 0 without a path.
  float remainingDistance() const;
  bool isOnNavMesh() const;
  bool isOnOffMeshLink() const;
  // Where the agent is on the mesh (the object may be elsewhere without updatePosition).
  Vector3 nextPosition() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class NavigationSystem;
  friend struct NavigationImpl;
  friend class NavigationSystem;
  int crowdIndex_ = -1;
  NavigationSystem* system_ = nullptr;
  bool hasDestination_ = false;
  bool arrived_ = false;
  Vector3 destination_{0};
  Vector3 lastWritten_{0};
  float appliedSpeed_ = -1, appliedAccel_ = -1;
  bool stoppedApplied_ = false;
  Vector3 prevPos_{0};
  Vector3 offMeshVelocity_{0};
};

enum class NavMeshObstacleShape { Capsule = 0, Box = 1 };

// Cuts a hole into the mesh while it is on (carving). A moved obstacle cuts at
// its new place at the next frame.
class NavMeshObstacle : public Behaviour {
  TP_TYPE(NavMeshObstacle)
  ~NavMeshObstacle() override;
  int shape = int(NavMeshObstacleShape::Box);
  Vector3 center{0, 0, 0};
  Vector3 size{1, 1, 1};   // box
  float radius = 0.5f;     // capsule
  float height = 2.0f;     // capsule
  bool carving = true;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, shape, center, size, radius, height, carving);
  }
  // The hole is in the mesh (switched on and processed).
  bool isCarved() const { return carved_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend struct NavigationImpl;
  friend class NavigationSystem;
  NavigationSystem* system_ = nullptr;
  unsigned int ref_ = 0;      // the library's handle, 0 when none
  uint64_t version_ = 0;      // the transform version it was cut at
  bool carved_ = false;
};

// A way across a gap from `startPoint` to `endPoint` (in the object's space).
// It follows its object: moving the object moves the link at the next frame.
// Both ends must lie within the mesh tiles next to each other.
class NavMeshLink : public Behaviour {
  TP_TYPE(NavMeshLink)
  ~NavMeshLink() override;
  Vector3 startPoint{0, 0, -2.5f};
  Vector3 endPoint{0, 0, 2.5f};
  float width = 0;          // how far from the ends the mesh may be
  bool bidirectional = true;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, startPoint, endPoint, width, bidirectional);
  }
  Vector3 worldStart() const;
  Vector3 worldEnd() const;
  // Puts the link at its object's place now (instead of at the next frame).
  void UpdateLink();

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend struct NavigationImpl;
  friend class NavigationSystem;
  NavigationSystem* system_ = nullptr;
  bool placed_ = false;
  Vector3 placedStart_{0}, placedEnd_{0};
  Vector3 storedStart_{0};  // the start as it went into the mesh
  bool placedBidir_ = true;
  float placedWidth_ = 0;
};

}  // namespace tp
