/*
 * Bakes the level's geometry into a tiled navigation mesh with Recast and Detour, answers queries
 * on it and ticks the crowd late in the frame. Build collects triangles, BuildFromTriangles
 * filters them, and Bake turns them into tile layers on several threads, then sets up tile cache,
 * mesh, query and crowd in that order. The tile cache is kept, so obstacles and links can later
 * rebuild single tiles; MeshProcess adds the links from linkData, which must be gathered before a
 * tile is built. A failed bake leaves none of these objects behind, and queries and ticks then do
 * nothing.
 */
#include "platform/nav/navigation.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/engine/render_data.h"
#include "platform/nav/nav_impl.h"
#include "platform/physics/physics.h"

namespace tp {

namespace {

// Non-zero, so the default query filter lets polygons through; GatherLinks gives links the same
// value.
constexpr unsigned short kWalkFlag = 1;
// The crowd's fixed size: an agent beyond it gets a negative index in AddAgent.
constexpr int kMaxAgents = 128;

// Layers are kept as they are: they are small and live only in memory.
struct PlainCompressor : dtTileCacheCompressor {
  // Nothing is packed, so the output is exactly as large as the input.
  int maxCompressedSize(const int bufferSize) override { return bufferSize; }
  dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                    const int maxCompressed, int* compressedSize) override {
    // The size is checked before the copy, so a short buffer is reported and left unwritten.
    if (bufferSize > maxCompressed) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(compressed, buffer, size_t(bufferSize));
    *compressedSize = bufferSize;
    return DT_SUCCESS;
  }
  dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                      const int maxBufferSize, int* bufferSize) override {
    if (compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(buffer, compressed, size_t(compressedSize));
    *bufferSize = compressedSize;
    return DT_SUCCESS;
  }
};

// Marks every polygon walkable and hands each tile the links that start in it.
struct MeshProcess : dtTileCacheMeshProcess {
  // Read for each tile that is built, so it must be set before the first one; NavigationImpl's
  // constructor does it.
  NavigationImpl* nav = nullptr;
  void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override {
    for (int i = 0; i < params->polyCount; ++i) {
      // Area 0 is also what links carry, so floor and links share one cost.
      if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) polyAreas[i] = 0;
      polyFlags[i] = kWalkFlag;
    }
    const auto& L = nav->linkData;
    // Each tile is offered the whole list; Detour keeps the links whose start lies inside it. The
    // pointers lead straight into linkData, which must not change while a tile is being built.
    params->offMeshConCount = int(L.rad.size());
    if (params->offMeshConCount > 0) {
      params->offMeshConVerts = L.verts.data();
      params->offMeshConRad = L.rad.data();
      params->offMeshConFlags = L.flags.data();
      params->offMeshConAreas = L.areas.data();
      params->offMeshConDir = L.dir.data();
      params->offMeshConUserID = L.ids.data();
    }
  }
};

// The layer builder keeps one entry for each separate walkable run of a
// tile's row, in a buffer as wide as the tile (and counted in a byte): a row
// with more runs than that (many small floors stacked over each other)
// overruns it. The most runs any row of the tile has.
int MostRunsInARow(const rcCompactHeightfield& chf, int border) {
  const int w = chf.width, h = chf.height;
  int most = 0;
  // The border is left out, as the layer builder leaves it out as well.
  for (int y = border; y < h - border; ++y) {
    int runs = 0;
    for (int x = border; x < w - border; ++x) {
      const rcCompactCell& c = chf.cells[x + y * w];
      // A cell holds one span for each floor above the other. An unbroken floor is one run in a
      // row, three stacked floors are three, and a gap of one cell splits a floor into two.
      for (unsigned i = c.index, ni = c.index + c.count; i < ni; ++i) {
        if (chf.areas[i] == RC_NULL_AREA) continue;
        const rcCompactSpan& sp = chf.spans[i];
        bool joins = false;  // goes on from a walkable span at x - 1 inside the tile
        if (x - 1 >= border && rcGetCon(sp, 0) != RC_NOT_CONNECTED) {
          // Direction 0 is towards -x, and the connection gives the neighbour span's place within
          // its cell, so it is added to that cell's first index.
          const int ai = int(chf.cells[(x - 1) + y * w].index) + rcGetCon(sp, 0);
          joins = chf.areas[ai] != RC_NULL_AREA;
        }
        // Only the first span of a run counts; the ones joined to it go on from it.
        if (!joins) ++runs;
      }
    }
    most = std::max(most, runs);
  }
  return most;
}

int NextPow2(int v) {
  // Gives the power of two at or above v: 5 becomes 8, and 1 or less becomes 1.
  int r = 1;
  while (r < v) r <<= 1;
  return r;
}
int Log2(int v) {
  // Rounds up: 8 gives 3, and 5 gives 3 too.
  int r = 0;
  while ((1 << r) < v) ++r;
  return r;
}

}  // namespace

// Helpers the tile cache points to for as long as it lives. The destructor's Release frees the
// cache before `owned` goes, and that order must stay. The compressor has no state, so the bake's
// threads can share it.
struct NavigationImpl::Owned {
  PlainCompressor comp;
  MeshProcess proc;
  dtTileCacheAlloc alloc;
};

NavigationImpl::NavigationImpl() : owned(std::make_unique<Owned>()) { owned->proc.nav = this; }

NavigationImpl::~NavigationImpl() { Release(); }

void NavigationImpl::Release() {
  // Crowd and query work on the mesh and go before it. Each pointer is nulled, so the call can be
  // repeated. Indices and refs held by components are not touched here; NavigationSystem::Clear
  // resets them first.
  if (crowd) dtFreeCrowd(crowd);
  crowd = nullptr;
  if (query) dtFreeNavMeshQuery(query);
  query = nullptr;
  if (tileCache) dtFreeTileCache(tileCache);
  tileCache = nullptr;
  if (navMesh) dtFreeNavMesh(navMesh);
  navMesh = nullptr;
}

bool NavigationImpl::Bake(const std::vector<float>& verts, const std::vector<int>& tris,
                          const NavMeshBuildSettings& s, std::string* error) {
  Release();
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.agentHeight > 0) || s.agentRadius < 0) {
    *error = "bad settings";
    return false;
  }
  if (tris.empty() || verts.empty()) {
    *error = "no walkable geometry";
    return false;
  }
  float bmin[3], bmax[3];
  rcCalcBounds(verts.data(), int(verts.size() / 3), bmin, bmax);
  // Room above the highest floor for agents standing on it.
  bmax[1] += s.agentHeight;
  int gw = 0, gh = 0;
  rcCalcGridSize(bmin, bmax, s.cellSize, &gw, &gh);
  // A tile is at least 8 cells wide. The counts below round up: 100 cells in tiles of 32 make (100
  // + 31) / 32 = 4.
  const int ts = std::max(8, s.tileSize);
  const int tw = (gw + ts - 1) / ts, th = (gh + ts - 1) / ts;
  origin[0] = bmin[0], origin[1] = bmin[1], origin[2] = bmin[2];
  agentRadius = s.agentRadius;
  // At least two cell heights, since Refresh raises obstacles by this much to reach a mesh that
  // lies above its floor. A climb of 0.1 with cells 0.2 high gives 0.4.
  agentClimb = std::max(s.agentMaxClimb, 2 * s.cellHeight);
  tileWorld = float(ts) * s.cellSize;
  tilesX = tw, tilesZ = th;

  rcConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Height and radius round up and the climb rounds down, so the grid never promises more than the
  // agent can do: 1.8 / 0.25 becomes 8 cells, while a climb of 0.4 / 0.25 becomes 1.
  cfg.walkableHeight = int(std::ceil(s.agentHeight / s.cellHeight));
  cfg.walkableClimb = int(std::floor(s.agentMaxClimb / s.cellHeight));
  cfg.walkableRadius = int(std::ceil(s.agentRadius / s.cellSize));
  cfg.maxEdgeLen = int(12.0f / s.cellSize);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.tileSize = ts;
  // Each tile is built with a margin of its neighbours' ground, so walls just outside it still
  // push the walkable area back and the edges of neighbouring tiles agree.
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = ts + cfg.borderSize * 2;
  cfg.height = ts + cfg.borderSize * 2;
  // With a border of 6, tiles of 240 cells give 252 and fit; 244 give 256 and are refused.
  if (cfg.width > 255) {  // a layer's side is kept in a byte
    *error = "tiles of " + std::to_string(ts) + " cells are too large (at most " +
             std::to_string(255 - 2 * cfg.borderSize) + " for this agent radius)";
    return false;
  }
  cfg.detailSampleDist = s.cellSize * 6;
  cfg.detailSampleMaxError = s.cellHeight;

  // Each triangle's box, to hand every tile only what touches it.
  const int ntris = int(tris.size() / 3);
  // Four floats for each triangle: least x, least z, greatest x, greatest z. Height is left out,
  // as tiles span the full height.
  std::vector<float> tb(size_t(ntris) * 4);
  for (int i = 0; i < ntris; ++i) {
    float mnx = 1e30f, mnz = 1e30f, mxx = -1e30f, mxz = -1e30f;
    for (int k = 0; k < 3; ++k) {
      const float* v = &verts[size_t(tris[size_t(i * 3 + k)]) * 3];
      mnx = std::min(mnx, v[0]), mxx = std::max(mxx, v[0]);
      mnz = std::min(mnz, v[2]), mxz = std::max(mxz, v[2]);
    }
    tb[size_t(i) * 4 + 0] = mnx, tb[size_t(i) * 4 + 1] = mnz, tb[size_t(i) * 4 + 2] = mxx, tb[size_t(i) * 4 + 3] = mxz;
  }

  // Every tile's layers are worked out on their own (on several threads where
  // the machine has them), then go into the mesh in a fixed order, so the
  // mesh is the same however the work was shared out.
  struct Layer {
    // Owned by the list until the tile cache takes it; before that, each way out must free it.
    unsigned char* data = nullptr;
    int size = 0;
  };
  const int tileCount = tw * th;
  // One slot for each tile, sized before the threads start: each thread writes only to the slots
  // of the tiles it took, so no lock is needed.
  std::vector<std::vector<Layer>> layersOf(size_t(std::max(0, tileCount)));
  std::vector<int> runsOf(size_t(std::max(0, tileCount)), 0);  // set where a tile is too crowded
  auto buildTile = [&](int tx, int ty, std::vector<Layer>& out, int& tooManyRuns) {
    // A context of its own for each tile, with logging and timing off, so threads share none.
    rcContext ctx(false);
    rcConfig tc = cfg;
    // The tile's bounds grown by the border. With tileWorld 8, cells of 0.25 and a border of 5,
    // tile 1 runs from 6.75 to 17.25 past bmin.
    tc.bmin[0] = bmin[0] + float(tx) * tileWorld - float(cfg.borderSize) * s.cellSize;
    tc.bmin[1] = bmin[1];
    tc.bmin[2] = bmin[2] + float(ty) * tileWorld - float(cfg.borderSize) * s.cellSize;
    tc.bmax[0] = bmin[0] + float(tx + 1) * tileWorld + float(cfg.borderSize) * s.cellSize;
    tc.bmax[1] = bmax[1];
    tc.bmax[2] = bmin[2] + float(ty + 1) * tileWorld + float(cfg.borderSize) * s.cellSize;
    std::vector<int> tileTris;
    for (int i = 0; i < ntris; ++i) {
      const float* b = &tb[size_t(i) * 4];
      // Skips triangles wholly outside on one side; one that just touches the bounds is kept.
      if (b[2] < tc.bmin[0] || b[0] > tc.bmax[0] || b[3] < tc.bmin[2] || b[1] > tc.bmax[2]) continue;
      tileTris.insert(tileTris.end(), tris.begin() + i * 3, tris.begin() + i * 3 + 3);
    }
    // An empty tile leaves no layers, which is not an error.
    if (tileTris.empty()) return;
    std::vector<unsigned char> areas;
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* chf = nullptr;
    rcHeightfieldLayerSet* lset = nullptr;
    // `ok` chains the steps: each runs only if those before it worked, and the clean-up at the end
    // is reached either way.
    bool ok = solid && rcCreateHeightfield(&ctx, *solid, tc.width, tc.height, tc.bmin, tc.bmax, tc.cs, tc.ch);
    if (ok) {
      const int n = int(tileTris.size() / 3);
      // Area 0 is not walkable; the next call marks the triangles that are not too steep.
      areas.assign(size_t(n), 0);
      rcMarkWalkableTriangles(&ctx, tc.walkableSlopeAngle, verts.data(), int(verts.size() / 3), tileTris.data(), n,
                              areas.data());
      ok = rcRasterizeTriangles(&ctx, verts.data(), int(verts.size() / 3), tileTris.data(), areas.data(), n, *solid,
                                tc.walkableClimb);
    }
    if (ok) {
      // This filter can make low obstacles walkable, so it goes before the two that take away
      // ledges and places too low to stand in.
      rcFilterLowHangingWalkableObstacles(&ctx, tc.walkableClimb, *solid);
      rcFilterLedgeSpans(&ctx, tc.walkableHeight, tc.walkableClimb, *solid);
      rcFilterWalkableLowHeightSpans(&ctx, tc.walkableHeight, *solid);
      chf = rcAllocCompactHeightfield();
      ok = chf && rcBuildCompactHeightfield(&ctx, tc.walkableHeight, tc.walkableClimb, *solid, *chf);
    }
    // Pulls the walkable area back from walls and edges by the agent's radius, so paths can treat
    // the agent as a point.
    if (ok) ok = rcErodeWalkableArea(&ctx, tc.walkableRadius, *chf);
    if (ok) {
      const int runs = MostRunsInARow(*chf, tc.borderSize);
      // The builder's buffer is as wide as the tile with its borders, and its counter is a byte,
      // so the smaller of the two is the limit. The count is only stored here; the error text is
      // written after the threads have joined.
      if (runs > std::min(chf->width, 255)) {
        tooManyRuns = runs;
        ok = false;
      }
    }
    if (ok) {
      lset = rcAllocHeightfieldLayerSet();
      ok = lset && rcBuildHeightfieldLayers(&ctx, *chf, tc.borderSize, tc.walkableHeight, *lset);
    }
    if (ok) {
      // Floors over each other land in separate layers, told apart by tlayer within the same tile.
      for (int i = 0; i < lset->nlayers; ++i) {
        const rcHeightfieldLayer& layer = lset->layers[i];
        dtTileCacheLayerHeader header;
        std::memset(&header, 0, sizeof(header));
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        header.ty = ty;
        header.tlayer = i;
        rcVcopy(header.bmin, layer.bmin);
        rcVcopy(header.bmax, layer.bmax);
        // The check of cfg.width above makes the sides fit into a byte.
        header.width = (unsigned char)layer.width;
        header.height = (unsigned char)layer.height;
        header.minx = (unsigned char)layer.minx;
        header.maxx = (unsigned char)layer.maxx;
        header.miny = (unsigned char)layer.miny;
        header.maxy = (unsigned char)layer.maxy;
        header.hmin = (unsigned short)layer.hmin;
        header.hmax = (unsigned short)layer.hmax;
        Layer built;
        if (dtStatusFailed(dtBuildTileCacheLayer(&owned->comp, &header, layer.heights, layer.areas, layer.cons,
                                                 &built.data, &built.size)))
          continue;
        out.push_back(built);
      }
    }
    // Reached after success and failure alike; what was never allocated is still null.
    rcFreeHeightfieldLayerSet(lset);
    rcFreeCompactHeightfield(chf);
    rcFreeHeightField(solid);
  };
  std::atomic<int> next{0};
  auto work = [&] {
    // The shared counter gives each tile to one thread. Tiles are numbered row by row: with tw =
    // 3, t = 7 is tx 1, ty 2.
    for (int t = next++; t < tileCount; t = next++) buildTile(t % tw, t / tw, layersOf[size_t(t)], runsOf[size_t(t)]);
  };
  std::vector<std::thread> helpers;
  // This thread works too, hence the -1: 8 cores and 3 tiles start 2 helpers. An unknown core
  // count is reported as 0, which gives -1 and starts none.
  const int wanted = std::min(int(std::thread::hardware_concurrency()), tileCount) - 1;
  for (int i = 0; i < wanted; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no threads here: this one does it all
    }
  }
  work();
  // The helpers use this function's locals by reference, so they must have finished before the
  // results are read or the function returns.
  for (auto& t : helpers) t.join();
  // For failures before the layers are handed over. After that the tile cache owns them and
  // Release frees them.
  auto freeLayers = [&] {
    for (auto& ls : layersOf)
      for (Layer& l : ls) dtFree(l.data);
    layersOf.clear();
  };
  // Goes in tile order, so the same tile is reported however the threads ran.
  for (int t = 0; t < tileCount; ++t) {
    if (runsOf[size_t(t)] == 0) continue;
    *error = "tile " + std::to_string(t % tw) + "," + std::to_string(t / tw) + " of " + std::to_string(ts) +
             " cells has " + std::to_string(runsOf[size_t(t)]) +
             " separate walkable runs in one row, more than the layer builder takes (fewer floors stacked over each other, "
             "or larger pieces of floor)";
    freeLayers();
    return false;
  }
  int layerCount = 0;
  for (const auto& ls : layersOf) layerCount += int(ls.size());

  dtTileCacheParams tcp;
  std::memset(&tcp, 0, sizeof(tcp));
  rcVcopy(tcp.orig, bmin);
  tcp.cs = s.cellSize;
  tcp.ch = s.cellHeight;
  tcp.width = ts;
  tcp.height = ts;
  // In world units here, unlike the cell counts in cfg.
  tcp.walkableHeight = s.agentHeight;
  tcp.walkableRadius = s.agentRadius;
  tcp.walkableClimb = s.agentMaxClimb;
  tcp.maxSimplificationError = 1.3f;
  // Each layer takes one slot of the cache, so the count must cover them all; init gets at least
  // 1.
  tcp.maxTiles = std::max(1, layerCount);
  tcp.maxObstacles = std::max(16, s.maxObstacles);
  tileCache = dtAllocTileCache();
  if (!tileCache || dtStatusFailed(tileCache->init(&tcp, &owned->alloc, &owned->comp, &owned->proc))) {
    *error = "tile cache init failed";
    freeLayers();
    Release();
    return false;
  }

  dtNavMeshParams np;
  std::memset(&np, 0, sizeof(np));
  rcVcopy(np.orig, bmin);
  np.tileWidth = tileWorld;
  np.tileHeight = tileWorld;
  // Tile and polygon numbers share 22 bits of a 32-bit reference; the rest is Detour's check for
  // stale references. 100 layers round up to 128, taking 7 bits and leaving 15, or 32768 polygons
  // a tile. The cap of 14 leaves at least 8 bits for polygons.
  const int tileBits = std::min(Log2(NextPow2(std::max(1, layerCount))), 14);
  const int polyBits = 22 - tileBits;
  np.maxTiles = 1 << tileBits;
  np.maxPolys = 1 << polyBits;
  navMesh = dtAllocNavMesh();
  if (!navMesh || dtStatusFailed(navMesh->init(&np))) {
    *error = "navigation mesh init failed (level too large for the tile size?)";
    freeLayers();
    Release();
    return false;
  }

  for (int ty = 0; ty < th; ++ty) {
    for (int tx = 0; tx < tw; ++tx) {
      // On success the cache takes over the data and frees it later; on failure it is freed here.
      // All layers of a tile go in before its mesh is built.
      for (Layer& l : layersOf[size_t(ty * tw + tx)])
        if (dtStatusFailed(tileCache->addTile(l.data, l.size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) dtFree(l.data);
      tileCache->buildNavMeshTilesAt(tx, ty, navMesh);
    }
  }

  query = dtAllocNavMeshQuery();
  // The node pool limits how far a path search spreads; a search that runs out of nodes gives a
  // partial path.
  if (!query || dtStatusFailed(query->init(navMesh, 4096))) {
    *error = "query init failed";
    Release();
    return false;
  }
  crowd = dtAllocCrowd();
  // The 2 is the largest agent radius, which ParamsOf keeps to.
  if (!crowd || !crowd->init(kMaxAgents, 2.0f, navMesh)) {
    *error = "crowd init failed";
    Release();
    return false;
  }
  // The agents' avoidance types 0..3: low, medium, good, high (the crowd
  // starts every type at the costliest sampling).
  const unsigned char kAvoidance[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};  // divisions, rings, depth
  for (int i = 0; i < 4; ++i) {
    // Starts from a copy of the crowd's own values, so whatever is not set here keeps its default.
    dtObstacleAvoidanceParams p = *crowd->getObstacleAvoidanceParams(i);
    p.velBias = 0.5f;
    p.adaptiveDivs = kAvoidance[i][0];
    p.adaptiveRings = kAvoidance[i][1];
    p.adaptiveDepth = kAvoidance[i][2];
    crowd->setObstacleAvoidanceParams(i, &p);
  }
  // Tiles without a single polygon count as a failed bake, so that hasNavMesh means there is
  // something to walk on.
  if (PolygonCount() == 0) {
    *error = "no walkable surface";
    Release();
    return false;
  }
  return true;
}

int NavigationImpl::TileCount() const {
  if (!navMesh) return 0;
  int n = 0;
  // Through a const pointer the public getTile is chosen; the non-const one is private to Detour.
  const dtNavMesh* nm = navMesh;
  for (int i = 0; i < nm->getMaxTiles(); ++i) {
    const dtMeshTile* t = nm->getTile(i);
    // The mesh has a fixed number of slots, and an empty one has no header.
    if (t && t->header) ++n;
  }
  return n;
}

int NavigationImpl::PolygonCount() const {
  if (!navMesh) return 0;
  int n = 0;
  const dtNavMesh* nm = navMesh;
  for (int i = 0; i < nm->getMaxTiles(); ++i) {
    const dtMeshTile* t = nm->getTile(i);
    // Detour stores each link as a polygon of its start tile, so links are part of this sum.
    if (t && t->header) n += t->header->polyCount;
  }
  return n;
}

void NavigationImpl::TileOf(const Vector3& p, int& tx, int& tz) const {
  // Rounds down instead of towards zero: with origin -10 and tiles of 8, x = -11 gives -0.125 and
  // tile -1, where a plain cast would say 0.
  tx = int(std::floor((p.x - origin[0]) / tileWorld));
  tz = int(std::floor((p.z - origin[2]) / tileWorld));
}

void NavigationImpl::RebuildTile(int tx, int tz) {
  // Points of links outside the baked area give tiles beyond the grid, which are ignored.
  if (!tileCache || tx < 0 || tz < 0 || tx >= tilesX || tz >= tilesZ) return;
  // Builds all layers of the tile again, with the obstacles cut into them and the links now in
  // linkData.
  tileCache->buildNavMeshTilesAt(tx, tz, navMesh);
}

dtPolyRef NavigationImpl::Nearest(const Vector3& p, const float* ext, Vector3* onMesh) const {
  if (!query) return 0;
  dtQueryFilter filter;
  dtPolyRef ref = 0;
  float pt[3];
  const float pos[3] = {p.x, p.y, p.z};
  // The query also succeeds when nothing lies in the box, so the reference must be tested too. On
  // a miss onMesh is not written.
  if (dtStatusFailed(query->findNearestPoly(pos, ext, &filter, &ref, pt)) || !ref) return 0;
  if (onMesh) *onMesh = Vector3(pt[0], pt[1], pt[2]);
  return ref;
}

// --- NavigationSystem ---------------------------------------------------------------

NavigationSystem::NavigationSystem(Context& ctx)
    : WorldSystem(SystemOrder::Navigation), impl_(std::make_unique<NavigationImpl>()), world_(&ctx.world) {
  world_->AddSystem(this);
}

NavigationSystem::~NavigationSystem() {
  // Components can outlive the system. A null system_ keeps their destructors from calling back
  // into it.
  for (auto* a : impl_->agents) a->system_ = nullptr, a->crowdIndex_ = -1;
  for (auto* o : impl_->obstacles) o->system_ = nullptr, o->ref_ = 0, o->carved_ = false;
  for (auto* l : impl_->links) l->system_ = nullptr, l->placed_ = false;
  if (world_) world_->RemoveSystem(this);
}

bool NavigationSystem::hasNavMesh() const { return impl_->navMesh != nullptr; }
int NavigationSystem::tileCount() const { return impl_->TileCount(); }
int NavigationSystem::polygonCount() const { return impl_->PolygonCount(); }
int NavigationSystem::linkCount() const {
  if (!impl_->navMesh) return 0;
  int n = 0;
  const dtNavMesh* nm = impl_->navMesh;
  for (int i = 0; i < nm->getMaxTiles(); ++i) {
    const dtMeshTile* t = nm->getTile(i);
    // A link is counted in the tile that holds its start, so one that fell into no tile is missing
    // here.
    if (t && t->header) n += t->header->offMeshConCount;
  }
  return n;
}

void NavigationSystem::Clear() {
  builtBy_ = nullptr;
  // Indices and refs belong to the crowd and cache about to go, so they are reset before these are
  // freed. Destinations are kept, and AddAgent asks for them again after the next build.
  for (auto* a : impl_->agents) a->crowdIndex_ = -1;
  for (auto* o : impl_->obstacles) o->ref_ = 0, o->carved_ = false, o->version_ = 0;
  impl_->Release();
}

bool NavigationSystem::BuildFromTriangles(const std::vector<Vector3>& verts, const std::vector<int>& tris,
                                          const NavMeshBuildSettings& s) {
  const auto t0 = std::chrono::steady_clock::now();
  // The old mesh goes first, even if the new build then fails.
  Clear();
  settings_ = s;
  std::vector<float> flat;
  flat.reserve(verts.size() * 3);
  for (const auto& v : verts) flat.insert(flat.end(), {v.x, v.y, v.z});
  std::vector<int> idx;
  idx.reserve(tris.size());
  // An incomplete last triple is dropped, as is a triangle pointing outside the vertices: with 4
  // vertices, (0, 1, 9) is left out.
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    bool ok = true;
    for (size_t k = 0; k < 3; ++k) ok = ok && tris[i + k] >= 0 && size_t(tris[i + k]) < verts.size();
    if (ok) idx.insert(idx.end(), {tris[i], tris[i + 1], tris[i + 2]});
  }
  // Links go into the tiles as they are built.
  impl_->GatherLinks();
  std::string error;
  const bool ok = impl_->Bake(flat, idx, s, &error);
  lastBuildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) {
    debug::LogError("Navigation mesh not built: " + error);
    return false;
  }
  // Agents that were waiting for a mesh join it; obstacles cut again.
  for (auto* a : impl_->agents) impl_->AddAgent(a);
  // A full pass: besides cutting obstacles, it gathers the links again now that their ends can
  // snap to a mesh.
  impl_->Refresh(true);
  return true;
}

bool NavigationSystem::Build(const NavMeshBuildSettings& s) {
  std::vector<Vector3> verts;
  std::vector<int> tris;
  World& w = world_ ? *world_ : CurrentWorld();
  auto add = [&](const Matrix4& m, const std::vector<Vector3>& vs, const std::vector<uint32_t>& is) {
    // Taken before the new vertices are added, so the mesh's own indices can be shifted to their
    // place in the shared list.
    const int base = int(verts.size());
    for (const auto& v : vs) verts.push_back(Vector3(m * glm::vec4(v, 1.0f)));
    // A mirrored object turns its faces inside out: keep them facing outwards.
    const bool mirrored = glm::determinant(glm::mat3(m)) < 0;
    for (size_t i = 0; i + 2 < is.size(); i += 3) {
      if (is[i] >= vs.size() || is[i + 1] >= vs.size() || is[i + 2] >= vs.size()) continue;
      // Swapping the last two corners reverses the winding, which decides whether Recast sees a
      // floor or a ceiling.
      const int b = base + int(is[i + 1]), c = base + int(is[i + 2]);
      tris.insert(tris.end(), {base + int(is[i]), mirrored ? c : b, mirrored ? b : c});
    }
  };
  // A box's corners and faces, wound so their fronts face outwards.
  static const std::vector<uint32_t> kBoxTris = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 5, 1, 0, 4, 5,
                                                 2, 7, 3, 2, 6, 7, 1, 6, 2, 1, 5, 6, 0, 7, 4, 0, 3, 7};
  for (const auto& o : w.objects()) {
    GameObject* go = o.get();
    if (go->IsDestroyed() || go->isAsset() || go->dormant() || !go->activeInHierarchy()) continue;
    // Layer 3 tests bit 8 of the mask; `& 31` keeps the shift within the integer.
    if (((1 << (go->layer & 31)) & s.layerMask) == 0) continue;
    // An empty list of tags lets every tag through.
    if (!s.tags.empty() && std::find(s.tags.begin(), s.tags.end(), go->tag) == s.tags.end()) continue;
    // Parents are searched as well, so the parts of an agent's body are left out with it.
    if (go->GetComponentInParent<NavMeshAgent>()) continue;  // agents are not ground
    const Matrix4& m = go->transform()->localToWorldMatrix();
    for (auto* c : go->GetComponents<Collider>()) {
      if (!c->enabled || c->isTrigger) continue;
      if (auto* b = dynamic_cast<BoxCollider*>(c)) {
        // Corners 0 to 3 are the bottom and 4 to 7 the top, in the same order round; kBoxTris
        // depends on this.
        const Vector3 h = b->size * 0.5f, cc = b->center;
        std::vector<Vector3> corners = {cc + Vector3(-h.x, -h.y, -h.z), cc + Vector3(h.x, -h.y, -h.z),
                                        cc + Vector3(h.x, -h.y, h.z),   cc + Vector3(-h.x, -h.y, h.z),
                                        cc + Vector3(-h.x, h.y, -h.z),  cc + Vector3(h.x, h.y, -h.z),
                                        cc + Vector3(h.x, h.y, h.z),    cc + Vector3(-h.x, h.y, h.z)};
        add(m, corners, kBoxTris);
      } else if (auto* mc = dynamic_cast<MeshCollider*>(c)) {
        if (Mesh* mesh = mc->effectiveMesh())
          for (int sub = 0; sub < mesh->subMeshCount(); ++sub) add(m, mesh->vertices, mesh->GetTriangles(sub));
      }
    }
    // Comes in addition to the colliders: an object with both gives both shapes.
    if (s.useRenderMeshes)
      if (auto* mf = go->GetComponent<MeshFilter>(); mf && mf->mesh)
        for (int sub = 0; sub < mf->mesh->subMeshCount(); ++sub) add(m, mf->mesh->vertices, mf->mesh->GetTriangles(sub));
  }
  return BuildFromTriangles(verts, tris, s);
}

std::optional<Vector3> NavigationSystem::SamplePosition(const Vector3& p, float maxDistance) const {
  const float ext[3] = {maxDistance, maxDistance, maxDistance};
  Vector3 out;
  if (!impl_->Nearest(p, ext, &out)) return std::nullopt;
  // The search box is a cube, so a point 0.9 away on two axes is found for maxDistance 1 although
  // it is 1.27 away; this check turns it down.
  if (glm::length(out - p) > maxDistance) return std::nullopt;
  return out;
}

bool NavigationSystem::CalculatePath(const Vector3& from, const Vector3& to, std::vector<Vector3>& corners,
                                     bool* partial) const {
  corners.clear();
  if (partial) *partial = false;
  if (!impl_->query) return false;
  const float ext[3] = {2, 4, 2};
  Vector3 a, b;
  const dtPolyRef ra = impl_->Nearest(from, ext, &a), rb = impl_->Nearest(to, ext, &b);
  if (!ra || !rb) return false;
  dtQueryFilter filter;
  // Room for 1024 polygons; a longer path is cut there and counts as partial.
  std::vector<dtPolyRef> path(1024);
  int n = 0;
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  const dtStatus st = impl_->query->findPath(ra, rb, pa, pb, &filter, path.data(), &n, int(path.size()));
  if (dtStatusFailed(st) || n == 0) return false;
  float end[3] = {pb[0], pb[1], pb[2]};
  // The end polygon was not reached: the path leads to the point of its last polygon nearest to
  // the target. The call still returns true, so callers who need the whole way must look at
  // `partial`.
  if (path[size_t(n - 1)] != rb) {
    if (partial) *partial = true;
    impl_->query->closestPointOnPoly(path[size_t(n - 1)], pb, end, nullptr);
  }
  std::vector<float> pts(256 * 3);
  int np = 0;
  impl_->query->findStraightPath(pa, end, path.data(), n, pts.data(), nullptr, nullptr, &np, 256);
  for (int i = 0; i < np; ++i) corners.emplace_back(pts[size_t(i) * 3], pts[size_t(i) * 3 + 1], pts[size_t(i) * 3 + 2]);
  return np > 0;
}

void NavigationSystem::OnLateFrame() {
  World& w = world_ ? *world_ : CurrentWorld();
  // Time of skipped frames adds up: three frames of 0.01 seconds without a step give the next tick
  // 0.03, so agents lose none.
  untickedTime_ += float(w.time().deltaTime);
  // Agents that only follow objects something else moves (character motors,
  // which move in the physics steps) have nothing new to plan in a frame
  // without a step: the crowd then ticks with the steps. Any agent that moves
  // its own object ticks every frame.
  bool everyFrame = false;
  for (const auto* a : impl_->agents)
    if (a->updatePosition) {
      everyFrame = true;
      break;
    }
  if (!everyFrame && w.fixedSteps() == tickedAtStep_) return;
  tickedAtStep_ = w.fixedSteps();
  const float dt = untickedTime_;
  untickedTime_ = 0;
  Tick(dt);
}

void NavigationSystem::Tick(float dt) {
  if (!impl_->navMesh) return;
  // Before the agents, so that the crowd steps on a mesh that has this frame's changes.
  impl_->Refresh(false);
  impl_->UpdateAgents(dt);
}

void NavigationSystem::Register(NavMeshAgent* a) {
  a->system_ = this;
  // Registering twice keeps one entry; AddAgent then does nothing for an agent already in the
  // crowd.
  if (std::find(impl_->agents.begin(), impl_->agents.end(), a) == impl_->agents.end()) impl_->agents.push_back(a);
  impl_->AddAgent(a);
}
void NavigationSystem::Unregister(NavMeshAgent* a) {
  // First, while the agent still holds its crowd index.
  impl_->RemoveAgent(a);
  impl_->agents.erase(std::remove(impl_->agents.begin(), impl_->agents.end(), a), impl_->agents.end());
  a->system_ = nullptr;
}
void NavigationSystem::Register(NavMeshObstacle* o) {
  // Nothing is cut yet: the next Refresh finds the obstacle without a ref_ and cuts it.
  o->system_ = this;
  if (std::find(impl_->obstacles.begin(), impl_->obstacles.end(), o) == impl_->obstacles.end())
    impl_->obstacles.push_back(o);
}
void NavigationSystem::Unregister(NavMeshObstacle* o) {
  // Queues the removal; the hole closes when the next Refresh works the queue off.
  impl_->Uncut(o);
  impl_->obstacles.erase(std::remove(impl_->obstacles.begin(), impl_->obstacles.end(), o), impl_->obstacles.end());
  o->system_ = nullptr;
}
void NavigationSystem::Register(NavMeshLink* l) {
  l->system_ = this;
  if (std::find(impl_->links.begin(), impl_->links.end(), l) == impl_->links.end()) impl_->links.push_back(l);
}
void NavigationSystem::Unregister(NavMeshLink* l) {
  impl_->links.erase(std::remove(impl_->links.begin(), impl_->links.end(), l), impl_->links.end());
  // Refresh no longer sees an erased link, so its tile is noted here. The link is already out of
  // the list, and the next gathering and rebuild leave it out of the mesh.
  if (l->placed_) impl_->linksDirty = true, impl_->dirtyTiles.push_back(l->storedStart_);
  l->placed_ = false;
  l->system_ = nullptr;
}

}  // namespace tp
