/*
 * Keeps obstacles, links and agents in step with the Detour mesh and crowd, and carries the
 * components' own calls. An enabled component registers with the world's NavigationSystem; each
 * tick then runs Refresh, which cuts obstacles and rebuilds the tiles of changed links, and after
 * it UpdateAgents, which feeds the objects' state to the crowd, steps it and writes the result
 * back to the transforms. system_ and crowdIndex_ tell whether an agent is attached: with a null
 * or a negative one its calls fall back to false, zero or the object's own position. Positions
 * inside the crowd are ground points, so baseOffset is taken off on the way in and added on the
 * way out.
 */
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/nav/nav_impl.h"

namespace tp {

namespace {

// Half sizes of the search box: an agent is put on the mesh from up to 2 units sideways and 4 up
// or down. Targets below get twice that reach.
constexpr float kAgentSearch[3] = {2.0f, 4.0f, 2.0f};
constexpr float kTargetSearch[3] = {4.0f, 8.0f, 4.0f};

Vector3 V(const float* p) { return Vector3(p[0], p[1], p[2]); }

// The agent's ground point: its object's position less the offset.
Vector3 GroundOf(const NavMeshAgent* a) { return a->transform()->position() - Vector3(0, a->baseOffset, 0); }

// Turns `from` towards `to` by at most `maxDegrees`.
Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  // A quaternion and its negative are the same rotation, so the sign is dropped to turn the short
  // way; the cap at 1 keeps rounding from pushing acos out of its range. A quarter turn gives d =
  // 0.707 and an angle of 90; with maxDegrees 30 the slerp goes a third of the way.
  const float d = std::min(1.0f, std::abs(glm::dot(from, to)));
  const float angle = glm::degrees(2.0f * std::acos(d));
  // The tiny-angle test also keeps the division below away from zero.
  if (angle <= maxDegrees || angle < 1e-4f) return to;
  return glm::slerp(from, to, maxDegrees / angle);
}

}  // namespace

// --- obstacles and links -------------------------------------------------------------

void NavigationImpl::Uncut(NavMeshObstacle* o) {
  // The removal is only queued here; the tiles change when ProcessObstacles works the queue off.
  // Without a tile cache there is nothing to remove and only the obstacle's own state is reset.
  if (o->ref_ && tileCache) {
    tileCache->removeObstacle(o->ref_);
    obstaclesPending = true;
  }
  o->ref_ = 0;
  o->carved_ = false;
  o->version_ = 0;
}

// Rebuilds all the link arrays from the enabled links. Entry i of each array belongs to the same
// link, with six floats in verts (start, then end), and MeshProcess hands these arrays to the
// tiles, so a tile shows a change only once it is rebuilt after this call.
void NavigationImpl::GatherLinks() {
  linkData = LinkData{};
  unsigned int id = 1;
  for (auto* l : links) {
    if (!l->isActiveAndEnabled()) {
      l->placed_ = false;
      continue;
    }
    l->placed_ = true;
    // These placed values are what Refresh compares with the link's present state to see whether
    // it changed.
    l->placedStart_ = l->worldStart();
    l->placedEnd_ = l->worldEnd();
    l->placedBidir_ = l->bidirectional;
    l->placedWidth_ = l->width;
    // How far an end may be from the mesh: the mesh keeps an agent's radius
    // away from edges, so the ends reach at least that far and a little more.
    const float rad = std::max(0.5f * l->width, agentRadius + 0.5f);
    // Ends go onto the mesh's nearest point, which may lie in the next tile
    // (a sliver of floor at a tile's edge may have no polygon of its own).
    auto snap = [&](Vector3 p) {
      // With width 1 and agent radius 0.5, rad is max(0.5, 1.0) = 1. The box reaches about 1.41
      // rad at its corners, hence the check of the flat distance below. While no mesh exists
      // Nearest finds nothing and the raw end is kept; the full Refresh after a build snaps it.
      const float ext[3] = {rad, 1.0f, rad};
      Vector3 on;
      if (Nearest(p, ext, &on) && glm::length(Vector3(on.x - p.x, 0, on.z - p.z)) <= rad) return on;
      return p;
    };
    const Vector3 s = snap(l->placedStart_), e = snap(l->placedEnd_);
    // Detour keeps a link in the tile where it starts, so this snapped start is what later leads
    // back to the tile to rebuild when the link moves or goes.
    l->storedStart_ = s;
    linkData.verts.insert(linkData.verts.end(), {s.x, s.y, s.z, e.x, e.y, e.z});
    linkData.rad.push_back(rad);
    // Must be non-zero, or the default query filter would refuse the link.
    linkData.flags.push_back(1);
    linkData.areas.push_back(0);
    // Zero makes the link one-way, from start to end.
    linkData.dir.push_back(l->bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
    linkData.ids.push_back(id++);
    int sx, sz, ex, ez;
    // Detour joins a link's end only in the start's tile or one next to it: from tile 3 to 4
    // works, from 3 to 5 does not. Before the first bake there is no grid and the check is
    // skipped.
    if (tileWorld > 0 && tilesX > 0) {
      TileOf(s, sx, sz);
      TileOf(e, ex, ez);
      if (std::abs(sx - ex) > 1 || std::abs(sz - ez) > 1)
        debug::LogWarning("Navigation link " + l->name() + " spans more than neighbouring tiles: it will not connect");
    }
  }
}

// One update of the tile cache rebuilds at most one tile, so it is called until the cache reports
// that it is up to date. The cap of 512 bounds the time spent here; what is left stays pending for
// the next Refresh.
void NavigationImpl::ProcessObstacles(float dt) {
  if (!tileCache) return;
  bool upToDate = false;
  for (int i = 0; i < 512 && !upToDate; ++i) tileCache->update(dt, navMesh, &upToDate);
  obstaclesPending = !upToDate;
}

// The order matters: changes are found first, obstacles are cut next, and links are gathered last,
// so that their ends snap to the mesh with its new holes. With `all` set, every enabled link and
// carving obstacle is put in anew, as needed after a bake.
void NavigationImpl::Refresh(bool all) {
  if (!tileCache) return;
  // Links that moved, came or went: the tiles at their old and new starts are rebuilt.
  std::vector<NavMeshLink*> changed;
  for (auto* l : links) {
    const bool want = l->isActiveAndEnabled();
    // Neither wanted nor in the mesh: nothing to add or take out.
    if (!want && !l->placed_) continue;
    if (want && l->placed_ && !all && l->placedStart_ == l->worldStart() && l->placedEnd_ == l->worldEnd() &&
        l->placedBidir_ == l->bidirectional && l->placedWidth_ == l->width)
      continue;
    linksDirty = true;
    // The old start must be noted now, because GatherLinks overwrites storedStart_. The new start
    // is known only after that call, so the link waits in `changed`.
    if (l->placed_) dirtyTiles.push_back(l->storedStart_);
    if (want) changed.push_back(l);
  }
  // Obstacles switched on, off, or moved.
  std::vector<NavMeshObstacle*> cut;
  for (auto* o : obstacles) {
    const bool want = o->isActiveAndEnabled() && o->carving;
    const uint64_t ver = o->transform()->version();
    if (!want) {
      if (o->ref_) Uncut(o);
      continue;
    }
    // An unchanged transform version means the object has not moved since it was cut, and the hole
    // stays as it is.
    if (o->ref_ && o->version_ == ver && !all) continue;
    if (o->ref_) Uncut(o);
    cut.push_back(o);
  }
  // The mesh lies a little above the surface it was made from (up to a climb):
  // an obstacle whose top is flush with a floor (a fallen tile) still cuts it.
  const float reachUp = agentClimb;
  for (auto* o : cut) {
    Transform* t = o->transform();
    const Vector3 sc = glm::abs(t->lossyScale());
    dtObstacleRef ref = 0;
    dtStatus st;
    for (int attempt = 0;; ++attempt) {
      // A capsule is cut as an upright cylinder, whatever its rotation. Radius 0.5 at scale (2, 1,
      // 1) with agent radius 0.5 gives 0.5 * 2 + 0.5 = 1.5.
      if (o->shape == int(NavMeshObstacleShape::Capsule)) {
        const float r = o->radius * std::max(sc.x, sc.z) + agentRadius;
        const float h = o->height * sc.y + reachUp;
        const Vector3 c = t->TransformPoint(o->center);
        // Detour wants the centre of the cylinder's base. With height 2 and reachUp 0.4, h is 2.4
        // and the base lies 1 below the centre, so only the top is raised.
        const float pos[3] = {c.x, c.y - (h - reachUp) * 0.5f, c.z};
        st = tileCache->addObstacle(pos, r, h, &ref);
      } else {
        // The box's bounds in the world, widened by the agents' radius.
        Vector3 mn(1e30f), mx(-1e30f);
        const Vector3 h = o->size * 0.5f;
        // The bits of k choose the corner: k = 5 is +x, -y, +z. The result is aligned to the
        // world's axes, so a 2 by 2 box turned by 45 degrees cuts about 2.83 by 2.83 before
        // widening.
        for (int k = 0; k < 8; ++k) {
          const Vector3 corner = o->center + Vector3((k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z);
          const Vector3 w = t->TransformPoint(corner);
          mn = glm::min(mn, w);
          mx = glm::max(mx, w);
        }
        const float bmin[3] = {mn.x - agentRadius, mn.y, mn.z - agentRadius};
        const float bmax[3] = {mx.x + agentRadius, mx.y + reachUp, mx.z + agentRadius};
        st = tileCache->addBoxObstacle(bmin, bmax, &ref);
      }
      // Only a full queue is worth a second attempt; other failures, such as no free obstacle
      // slot, would just repeat.
      if (!dtStatusFailed(st) || !dtStatusDetail(st, DT_BUFFER_TOO_SMALL) || attempt > 0) break;
      // The request queue is full: work it off, then try again.
      ProcessObstacles(0);
    }
    if (dtStatusFailed(st)) {
      // Warned once only. The obstacle keeps a zero ref_, so each later Refresh tries it again.
      if (!warnedFull) debug::LogWarning("Navigation: too many obstacles, " + o->name() + " cuts no hole");
      warnedFull = true;
      continue;
    }
    o->ref_ = ref;
    o->version_ = t->version();
    obstaclesPending = true;
  }
  if (obstaclesPending) ProcessObstacles(0);
  // An obstacle counts as carved only when the whole queue is worked off, so one unfinished tile
  // holds the flag back for all of them.
  for (auto* o : obstacles) o->carved_ = o->ref_ != 0 && !obstaclesPending;

  if (linksDirty) {
    GatherLinks();
    for (auto* l : changed) dirtyTiles.push_back(l->storedStart_);
    // A set, so a tile shared by several links is rebuilt once.
    std::set<std::pair<int, int>> tiles;
    for (const auto& p : dirtyTiles) {
      int tx, tz;
      TileOf(p, tx, tz);
      tiles.insert({tx, tz});
    }
    for (const auto& [tx, tz] : tiles) RebuildTile(tx, tz);
    dirtyTiles.clear();
    linksDirty = false;
  }
}

// --- agents -----------------------------------------------------------------------------

namespace {

dtCrowdAgentParams ParamsOf(const NavMeshAgent* a) {
  dtCrowdAgentParams p;
  std::memset(&p, 0, sizeof(p));
  // The upper limit of 2 equals the largest agent radius the crowd is set up with in Bake.
  p.radius = std::min(std::max(a->radius, 0.05f), 2.0f);
  p.height = std::max(a->height, 0.1f);
  p.maxAcceleration = std::max(a->acceleration, 0.0f);
  p.maxSpeed = std::max(a->speed, 0.0f);
  // Both ranges grow with the agent: radius 0.5 looks 6 units around for neighbours and 15 ahead
  // for shortcuts.
  p.collisionQueryRange = p.radius * 12.0f;
  p.pathOptimizationRange = p.radius * 30.0f;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                  DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
  p.obstacleAvoidanceType = 1;  // medium: good enough for pods, about a third of the high setting's cost
  p.separationWeight = 2.0f;
  return p;
}

}  // namespace

void NavigationImpl::AddAgent(NavMeshAgent* a) {
  // Callers may repeat this call: an agent already in the crowd is left alone, and one without a
  // crowd waits for the next build or tick.
  if (!crowd || a->crowdIndex_ >= 0 || !a->isActiveAndEnabled()) return;
  Vector3 at = GroundOf(a);
  Vector3 on;
  if (Nearest(at, kAgentSearch, &on)) at = on;
  const float pos[3] = {at.x, at.y, at.z};
  const dtCrowdAgentParams p = ParamsOf(a);
  a->crowdIndex_ = crowd->addAgent(pos, &p);
  // The index stays negative, so UpdateAgents tries again at the next tick.
  if (a->crowdIndex_ < 0) {
    debug::LogWarning("Navigation: no room for agent " + a->name());
    return;
  }
  // Records what the crowd was given, so UpdateAgents resends the parameters only after a change.
  a->appliedSpeed_ = a->speed;
  a->appliedAccel_ = a->acceleration;
  a->lastWritten_ = at;
  a->prevPos_ = at;
  a->stoppedApplied_ = false;
  // An agent added again resumes its old journey. Clearing the flag first makes SetDestination
  // plan a new path; if no mesh lies near the destination, it is dropped.
  if (a->hasDestination_ && !a->isStopped) {
    const Vector3 d = a->destination_;
    a->hasDestination_ = false;
    a->SetDestination(d);
  }
}

// The destination is kept on purpose: AddAgent takes it up again when the agent returns.
void NavigationImpl::RemoveAgent(NavMeshAgent* a) {
  if (crowd && a->crowdIndex_ >= 0) crowd->removeAgent(a->crowdIndex_);
  a->crowdIndex_ = -1;
}

float NavigationImpl::RemainingDistance(const NavMeshAgent* a) const {
  if (!crowd || a->crowdIndex_ < 0 || !a->hasDestination_) return 0;
  const dtCrowdAgent* ag = crowd->getAgent(a->crowdIndex_);
  if (!ag || !ag->active) return 0;
  const dtPathCorridor& c = ag->corridor;
  // No path yet: the straight line is the best estimate.
  if (c.getPathCount() == 0) return glm::length(a->destination_ - V(ag->npos));
  float pts[64 * 3];
  int n = 0;
  query->findStraightPath(ag->npos, c.getTarget(), c.getPath(), c.getPathCount(), pts, nullptr, nullptr, &n, 64);
  // Sums the legs from corner to corner. From (0,0,0) round (3,0,0) to a destination at (3,0,4) it
  // gives 3 + 4 = 7, and the last leg below adds 0. At most 64 corners are walked; beyond them the
  // rest counts as a straight line.
  float d = 0;
  Vector3 prev = V(ag->npos);
  for (int i = 0; i < n; ++i) {
    d += glm::length(V(&pts[i * 3]) - prev);
    prev = V(&pts[i * 3]);
  }
  // A path that stops short of the destination (partial, or still being planned).
  d += glm::length(a->destination_ - prev);
  return d;
}

void NavigationImpl::UpdateAgents(float dt) {
  if (!crowd) return;
  for (auto* a : agents) {
    // Picks up agents that found no crowd or no room earlier.
    if (a->crowdIndex_ < 0) AddAgent(a);
    if (a->crowdIndex_ < 0) continue;
    dtCrowdAgent* ag = crowd->getEditableAgent(a->crowdIndex_);
    if (!ag || !ag->active) continue;
    if (a->speed != a->appliedSpeed_ || a->acceleration != a->appliedAccel_) {
      const dtCrowdAgentParams p = ParamsOf(a);
      crowd->updateAgentParameters(a->crowdIndex_, &p);
      a->appliedSpeed_ = a->speed;
      a->appliedAccel_ = a->acceleration;
    }
    // Someone else moved the object (a motor, a teleport): the agent follows it.
    const Vector3 g = GroundOf(a);
    // lastWritten_ is the ground point left by the last tick, so a larger difference means that
    // something else moved the object. On a link the crowd moves the agent itself, and this is
    // skipped.
    if (ag->state != DT_CROWDAGENT_STATE_OFFMESH && glm::length(g - a->lastWritten_) > 1e-3f) {
      // Beyond 3 units, or when the agent is off the mesh, it is taken out and added at the new
      // place, which plans its path anew.
      if (glm::length(g - V(ag->npos)) > 3.0f || ag->state == DT_CROWDAGENT_STATE_INVALID) {
        RemoveAgent(a);
        AddAgent(a);
        if (a->crowdIndex_ < 0) continue;
        ag = crowd->getEditableAgent(a->crowdIndex_);
      } else {
        const float p[3] = {g.x, g.y, g.z};
        // A small shift slides the start of the path along the mesh, stopping at its borders. npos
        // must take the resulting point, as the crowd steps on from there.
        ag->corridor.movePosition(p, query, crowd->getFilter(ag->params.queryFilterType));
        dtVcopy(ag->npos, ag->corridor.getPos());
      }
    }
    // Stopped agents keep their destination and stand still.
    if (a->isStopped && !a->stoppedApplied_) {
      // Done once per stop; stoppedApplied_ remembers it, so that the path is asked for again when
      // the agent is let go.
      crowd->resetMoveTarget(a->crowdIndex_);
      a->stoppedApplied_ = true;
    } else if (!a->isStopped && a->stoppedApplied_) {
      a->stoppedApplied_ = false;
      if (a->hasDestination_ && !a->arrived_) {
        a->hasDestination_ = false;
        a->SetDestination(a->destination_);
      }
    }
    // Zeroed at each tick while stopped, so no remaining speed carries the agent on.
    if (a->isStopped) dtVset(ag->vel, 0, 0, 0), dtVset(ag->dvel, 0, 0, 0), dtVset(ag->nvel, 0, 0, 0);
    // Close enough: stop short of the destination.
    if (a->hasDestination_ && !a->arrived_ && !a->isStopped && a->stoppingDistance > 0 &&
        glm::length(a->destination_ - V(ag->npos)) <= a->stoppingDistance + 0.01f &&
        RemainingDistance(a) <= a->stoppingDistance) {
      // The straight distance is tested first because it is cheap and a path can't be shorter. The
      // path's length decides: a target 1 unit away behind a wall does not count as reached.
      a->arrived_ = true;
      crowd->resetMoveTarget(a->crowdIndex_);
      dtVset(ag->vel, 0, 0, 0);
    }
    // The place before the crowd's step, from which the speed on a link is measured.
    a->prevPos_ = V(ag->npos);
  }

  crowd->update(dt, nullptr);

  for (auto* a : agents) {
    if (a->crowdIndex_ < 0) continue;
    const dtCrowdAgent* ag = crowd->getAgent(a->crowdIndex_);
    if (!ag || !ag->active) continue;
    const Vector3 np = V(ag->npos);
    // The crowd carries an agent over a link without using vel, so its speed is taken from the
    // distance covered: 0.5 units in 0.1 seconds is 5 per second. A zero dt gives no speed.
    a->offMeshVelocity_ = ag->state == DT_CROWDAGENT_STATE_OFFMESH && dt > 0 ? (np - a->prevPos_) / dt : Vector3(0);
    // With no stopping distance, arrival means within 0.05 of the destination, and only once the
    // crowd has a valid path to it.
    if (a->hasDestination_ && !a->arrived_ && a->stoppingDistance <= 0 && ag->state == DT_CROWDAGENT_STATE_WALKING &&
        ag->targetState == DT_CROWDAGENT_TARGET_VALID && glm::length(a->destination_ - np) < 0.05f)
      a->arrived_ = true;
    Transform* t = a->transform();
    if (a->updatePosition) {
      t->SetPosition(np + Vector3(0, a->baseOffset, 0));
      a->lastWritten_ = np;
    } else {
      // The object is not moved here. Its present place is recorded, so that only later moves by
      // others make the agent follow.
      a->lastWritten_ = GroundOf(a);
    }
    const Vector3 v = a->velocity();
    // The limit is a squared speed: below 0.1 units per second the direction is too unsteady to
    // face.
    if (a->updateRotation && a->updatePosition && v.x * v.x + v.z * v.z > 0.01f) {
      const Quaternion want = math::LookRotation(glm::normalize(Vector3(v.x, 0, v.z)));
      // angularSpeed is in degrees per second: 120 over 0.02 seconds allows 2.4 degrees.
      t->SetRotation(RotateTowards(t->rotation(), want, a->angularSpeed * dt));
    }
  }
}

// --- NavMeshAgent ------------------------------------------------------------------------

// A client going away frees its objects without their last callbacks.
NavMeshAgent::~NavMeshAgent() {
  if (system_) system_->Unregister(this);
}
NavMeshObstacle::~NavMeshObstacle() {
  if (system_) system_->Unregister(this);
}
NavMeshLink::~NavMeshLink() {
  if (system_) system_->Unregister(this);
}

void NavMeshAgent::OnEnable() { gameObject()->world().context().Get<NavigationSystem>().Register(this); }
void NavMeshAgent::OnDisable() {
  // Unregister clears system_, so the later calls from OnDestroy and the destructor do nothing.
  if (system_) system_->Unregister(this);
  hasDestination_ = false;
  arrived_ = false;
}
void NavMeshAgent::OnDestroy() {
  if (system_) system_->Unregister(this);
}

bool NavMeshAgent::SetDestination(const Vector3& target) {
  if (!system_ || crowdIndex_ < 0) return false;
  NavigationImpl& n = system_->impl();
  Vector3 on;
  const dtPolyRef ref = n.Nearest(target, kTargetSearch, &on);
  // A target too far from the mesh leaves the present destination and path untouched.
  if (!ref) return false;
  // Asked again for the same place: keep the path being followed.
  if (hasDestination_ && !arrived_ && glm::length(on - destination_) < 0.05f && !isStopped) {
    const dtCrowdAgent* ag = n.crowd->getAgent(crowdIndex_);
    // A failed or missing path falls through and is requested again.
    if (ag && ag->targetState != DT_CROWDAGENT_TARGET_FAILED && ag->targetState != DT_CROWDAGENT_TARGET_NONE)
      return true;
  }
  // A target that creeps along (a point circling a target) slides the end of
  // the path instead of planning anew every frame.
  if (hasDestination_ && !arrived_ && !isStopped && glm::length(on - destination_) < 1.0f) {
    dtCrowdAgent* ag = n.crowd->getEditableAgent(crowdIndex_);
    // A partial path ends short of its target, so its end can't be slid; it is planned anew.
    if (ag && ag->targetState == DT_CROWDAGENT_TARGET_VALID && !ag->partial) {
      const float p[3] = {on.x, on.y, on.z};
      if (ag->corridor.moveTargetPosition(p, n.query, n.crowd->getFilter(ag->params.queryFilterType))) {
        // The crowd's own target must match the moved end of the path, or it would plan back to
        // the old one. destination_ takes the point really reached, which can differ slightly from
        // the one asked for.
        dtVcopy(ag->targetPos, ag->corridor.getTarget());
        ag->targetRef = ag->corridor.getLastPoly();
        destination_ = V(ag->targetPos);
        return true;
      }
    }
  }
  destination_ = on;
  hasDestination_ = true;
  arrived_ = false;
  if (isStopped) return true;  // goes once it is let go
  const float p[3] = {on.x, on.y, on.z};
  return n.crowd->requestMoveTarget(crowdIndex_, ref, p);
}

void NavMeshAgent::ResetPath() {
  hasDestination_ = false;
  arrived_ = false;
  if (system_ && crowdIndex_ >= 0) system_->impl().crowd->resetMoveTarget(crowdIndex_);
}

bool NavMeshAgent::Warp(const Vector3& p) {
  // A disabled agent has no system_ but may still be warped, so the world's system is looked up.
  NavigationSystem* sys = system_ ? system_ : gameObject()->world().context().Find<NavigationSystem>();
  if (!sys || !sys->hasNavMesh()) return false;
  Vector3 on;
  // All the checks come before the first change: a failed warp leaves the agent where it was, with
  // its path.
  if (!sys->impl().Nearest(p, kAgentSearch, &on)) return false;
  // Taken out before the move and added after it, so the crowd starts afresh at the new place.
  // With hasDestination_ cleared, AddAgent plans nothing.
  if (crowdIndex_ >= 0) sys->impl().RemoveAgent(this);
  hasDestination_ = false;
  arrived_ = false;
  transform()->SetPosition(on + Vector3(0, baseOffset, 0));
  if (system_) sys->impl().AddAgent(this);
  return true;
}

bool NavMeshAgent::hasPath() const {
  if (!system_ || crowdIndex_ < 0 || !hasDestination_ || arrived_) return false;
  const dtCrowdAgent* ag = system_->impl().crowd->getAgent(crowdIndex_);
  // True as well while the path is still being planned.
  return ag && ag->targetState != DT_CROWDAGENT_TARGET_FAILED;
}

Vector3 NavMeshAgent::velocity() const {
  if (!system_ || crowdIndex_ < 0 || isStopped) return Vector3(0);
  const dtCrowdAgent* ag = system_->impl().crowd->getAgent(crowdIndex_);
  if (!ag) return Vector3(0);
  if (ag->state == DT_CROWDAGENT_STATE_OFFMESH) return offMeshVelocity_;
  return V(ag->vel);
}

Vector3 NavMeshAgent::desiredVelocity() const {
  if (!system_ || crowdIndex_ < 0 || isStopped) return Vector3(0);
  const dtCrowdAgent* ag = system_->impl().crowd->getAgent(crowdIndex_);
  return ag ? V(ag->dvel) : Vector3(0);
}

float NavMeshAgent::remainingDistance() const {
  // Zero stands for arrival, but also for having no system, crowd entry or destination.
  if (!system_ || arrived_) return 0;
  return system_->impl().RemainingDistance(this);
}

bool NavMeshAgent::isOnNavMesh() const {
  if (!system_ || crowdIndex_ < 0) return false;
  const dtCrowdAgent* ag = system_->impl().crowd->getAgent(crowdIndex_);
  // The crowd marks an agent invalid when it finds no polygon under it.
  return ag && ag->state != DT_CROWDAGENT_STATE_INVALID;
}

bool NavMeshAgent::isOnOffMeshLink() const {
  if (!system_ || crowdIndex_ < 0) return false;
  const dtCrowdAgent* ag = system_->impl().crowd->getAgent(crowdIndex_);
  return ag && ag->state == DT_CROWDAGENT_STATE_OFFMESH;
}

Vector3 NavMeshAgent::nextPosition() const {
  if (!system_ || crowdIndex_ < 0) return GroundOf(this);
  const dtCrowdAgent* ag = system_->impl().crowd->getAgent(crowdIndex_);
  return ag ? V(ag->npos) : GroundOf(this);
}

// --- NavMeshObstacle, NavMeshLink, NavMeshSurface -------------------------------------------

void NavMeshObstacle::OnEnable() { gameObject()->world().context().Get<NavigationSystem>().Register(this); }
void NavMeshObstacle::OnDisable() {
  if (system_) system_->Unregister(this);
}
void NavMeshObstacle::OnDestroy() {
  if (system_) system_->Unregister(this);
}

Vector3 NavMeshLink::worldStart() const { return transform()->TransformPoint(startPoint); }
Vector3 NavMeshLink::worldEnd() const { return transform()->TransformPoint(endPoint); }
void NavMeshLink::OnEnable() { gameObject()->world().context().Get<NavigationSystem>().Register(this); }
void NavMeshLink::OnDisable() {
  if (system_) system_->Unregister(this);
}
void NavMeshLink::OnDestroy() {
  if (system_) system_->Unregister(this);
}
void NavMeshLink::UpdateLink() {
  // Takes in every pending change of links and obstacles, not this link's alone.
  if (system_) system_->impl().Refresh(false);
}

NavMeshBuildSettings NavMeshSurface::BuildSettings() const {
  NavMeshBuildSettings s;
  s.agentRadius = agentRadius;
  s.agentHeight = agentHeight;
  s.agentMaxClimb = agentMaxClimb;
  s.agentMaxSlope = agentMaxSlope;
  s.cellSize = cellSize;
  s.cellHeight = cellHeight;
  s.tileSize = tileSize;
  s.layerMask = layerMask;
  s.tags = tags;
  s.useRenderMeshes = useRenderMeshes;
  return s;
}

bool NavMeshSurface::BuildNavMesh() {
  auto& nav = gameObject()->world().context().Get<NavigationSystem>();
  const bool ok = nav.Build(BuildSettings());
  // Must follow Build, which clears the owner through Clear.
  nav.SetBuiltBy(ok ? this : nullptr);
  return ok;
}

void NavMeshSurface::Start() {
  built_ = BuildNavMesh();
}

// The level's mesh goes with its level.
void NavMeshSurface::OnDestroy() {
  if (!built_) return;
  // If another surface has built since, the mesh is no longer this one's and stays.
  if (auto* nav = gameObject()->world().context().Find<NavigationSystem>(); nav && nav->builtBy() == this) nav->Clear();
}

TP_REGISTER_COMPONENT(NavMeshSurface);
TP_REGISTER_COMPONENT(NavMeshAgent);
TP_REGISTER_COMPONENT(NavMeshObstacle);
TP_REGISTER_COMPONENT(NavMeshLink);

}  // namespace tp
