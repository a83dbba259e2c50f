#pragma once
// Inside of the navigation: the library's objects. Only this folder includes it.
#include <DetourNavMesh.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/nav/navigation.h"

class dtNavMeshQuery;
class dtTileCache;
class dtCrowd;

namespace tp {

struct NavigationImpl {
  NavigationImpl();
  ~NavigationImpl();
  void Release();
  bool Bake(const std::vector<float>& verts, const std::vector<int>& tris, const NavMeshBuildSettings& s,
            std::string* error);
  int TileCount() const;
  int PolygonCount() const;
  void TileOf(const Vector3& p, int& tx, int& tz) const;
  void RebuildTile(int tx, int tz);
  dtPolyRef Nearest(const Vector3& p, const float* halfExtents, Vector3* onMesh) const;

  // Obstacles and links: what changed since the last frame goes into the mesh.
  void Refresh(bool all);
  void Uncut(NavMeshObstacle* o);
  void GatherLinks();
  void ProcessObstacles(float dt);

  // Agents.
  void AddAgent(NavMeshAgent* a);
  void RemoveAgent(NavMeshAgent* a);
  void UpdateAgents(float dt);
  float RemainingDistance(const NavMeshAgent* a) const;

  dtNavMesh* navMesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtTileCache* tileCache = nullptr;
  dtCrowd* crowd = nullptr;
  float origin[3] = {0, 0, 0};
  float tileWorld = 1;
  int tilesX = 0, tilesZ = 0;
  float agentRadius = 0.5f;
  float agentClimb = 0.4f;
  bool obstaclesPending = false;
  bool warnedFull = false;

  // The links' data in the library's layout, handed to every rebuilt tile.
  struct LinkData {
    std::vector<float> verts, rad;
    std::vector<unsigned short> flags;
    std::vector<unsigned char> areas, dir;
    std::vector<unsigned int> ids;
  } linkData;
  bool linksDirty = false;
  std::vector<Vector3> dirtyTiles;  // points whose tiles need a rebuild

  std::vector<NavMeshAgent*> agents;
  std::vector<NavMeshObstacle*> obstacles;
  std::vector<NavMeshLink*> links;

  struct Owned;
  std::unique_ptr<Owned> owned;
};

}  // namespace tp
