/*
 * Queues scene loads and unloads and works through them at the end of the frame, one job at a
 * time. LoadSceneAsync and UnloadSceneAsync only append a job and hand back its AsyncOperation;
 * OnLateFrame takes the front job, Advance reads and builds its objects, and Open swaps the scenes
 * and reports completion. Jobs leave the queue in OnLateFrame alone, so cancelling one elsewhere
 * just marks it.
 */
#include "platform/engine/scene_manager.h"

#include <algorithm>

#include "platform/engine/context.h"
#include "platform/engine/resources.h"

namespace tp {

// One queued request. For a load, stage 0 means the file is still to be read, 1 that its JSON is
// held, 2 that the dormant roots are built and wait to open, and 3 that the scene is open. Unloads
// don't use the stage.
struct SceneManager::Job {
  std::string name;
  int index = -1;
  LoadSceneMode mode = LoadSceneMode::Single;
  std::shared_ptr<AsyncOperation> op;
  bool unload = false;
  bool immediate = false;
  bool cancelled = false;
  int stage = 0;
  Json json;
  std::vector<GameObject*> roots;
};

SceneManager::SceneManager(Context& ctx) : WorldSystem(SystemOrder::Scenes), ctx_(ctx) {}
SceneManager::~SceneManager() = default;

const std::vector<std::string>& SceneManager::buildScenes() {
  if (!buildRead_) {
    // Set before reading, so a missing or malformed list is logged once and stays empty instead of
    // being read again on the next call.
    buildRead_ = true;
    if (auto j = ctx_.resources().ReadJson("scenes/build.json"); j && j->is_array()) {
      for (auto& e : *j)
        if (e.is_string()) build_.push_back(e.get<std::string>());
    } else {
      ctx_.log.Error("scenes/build.json must list the built scenes");
    }
  }
  return build_;
}

int SceneManager::BuildIndexOf(const std::string& name) {
  auto& b = buildScenes();
  auto it = std::find(b.begin(), b.end(), name);
  return it == b.end() ? -1 : int(it - b.begin());
}

bool SceneManager::Exists(int index) { return index >= 0 && index < int(buildScenes().size()); }

std::string SceneManager::NameOf(int index) { return Exists(index) ? buildScenes()[size_t(index)] : std::string(); }

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  op->sceneName = name;
  int idx = BuildIndexOf(name);
  // The operation comes back already done and nothing is queued, so callers must look at failed as
  // well as isDone.
  if (idx < 0) {
    ctx_.log.Error("Scene '" + name + "' couldn't be loaded because it is not in the build");
    op->failed = true;
    op->isDone = true;
    return op;
  }
  if (mode == LoadSceneMode::Single) {
    // A newer single load supersedes one that has not opened yet.
    for (auto& j : jobs_)
      if (!j->unload && j->mode == LoadSceneMode::Single && !j->cancelled) {
        j->cancelled = true;
        j->op->cancelled = true;
        j->op->isDone = true;
        // These roots are built but not yet woken in a scene, so no scene removal would clear them
        // up.
        for (auto* r : j->roots) ctx_.world.DestroyImmediate(r);
        j->roots.clear();
      }
  }
  auto job = std::make_unique<Job>();
  job->name = name;
  job->index = idx;
  job->mode = mode;
  job->op = op;
  jobs_.push_back(std::move(job));
  return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int index, LoadSceneMode mode) {
  if (!Exists(index)) {
    ctx_.log.Error("Scene with build index " + std::to_string(index) + " couldn't be loaded");
    auto op = std::make_shared<AsyncOperation>();
    op->failed = true;
    op->isDone = true;
    return op;
  }
  return LoadSceneAsync(NameOf(index), mode);
}

void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
  auto op = LoadSceneAsync(name, mode);
  // A failed request queues nothing, and the last job may then belong to another caller. Comparing
  // operations keeps that job from being made immediate.
  if (!jobs_.empty() && jobs_.back()->op == op) jobs_.back()->immediate = true;
}

void SceneManager::LoadScene(int index, LoadSceneMode mode) { LoadScene(NameOf(index), mode); }

// The name isn't checked here. If no such scene is open when the job's turn comes, the operation
// still finishes, without callbacks.
std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const std::string& name) {
  auto op = std::make_shared<AsyncOperation>();
  op->sceneName = name;
  auto job = std::make_unique<Job>();
  job->name = name;
  job->unload = true;
  job->op = op;
  jobs_.push_back(std::move(job));
  return op;
}

Scene* SceneManager::GetActiveScene() const { return ctx_.world.activeScene(); }

Scene* SceneManager::GetSceneByName(const std::string& name) const {
  for (Scene* s : ctx_.world.scenes())
    if (s->name == name) return s;
  return nullptr;
}

Scene* SceneManager::GetSceneByBuildIndex(int index) const {
  for (Scene* s : ctx_.world.scenes())
    if (s->buildIndex == index) return s;
  return nullptr;
}

// Scenes that are still waking or have a negative build index are left out.
int SceneManager::sceneCount() const {
  int n = 0;
  for (Scene* s : ctx_.world.scenes())
    if (s->isLoaded && s->buildIndex >= 0) ++n;
  return n;
}

bool SceneManager::IsLoaded(const std::string& name) const {
  Scene* s = GetSceneByName(name);
  return s && s->isLoaded;
}

// Takes one stage per call for a background load: read in the first frame (progress 0.3), build in
// the second (0.9), open in the third (1). An immediate job falls through all three in one call.
// On failure the job is marked cancelled so that OnLateFrame drops it.
void SceneManager::Advance(Job& j) {
  if (j.stage == 0) {
    auto json = ctx_.resources().ReadJson("scenes/" + j.name + ".json");
    if (!json || !json->is_object() || !json->contains("objects")) {
      ctx_.log.Error("Failed to load scene " + j.name);
      j.op->failed = true;
      j.op->isDone = true;
      j.cancelled = true;
      return;
    }
    j.json = std::move(*json);
    j.stage = 1;
    j.op->progress = 0.3f;
    if (!j.immediate) return;
  }
  if (j.stage == 1) {
    int errors = 0;
    j.roots = ctx_.resources().BuildObjects(j.json["objects"], "scenes/" + j.name, errors);
    j.json = Json();
    // A single bad object rejects the whole scene; the roots that did build are destroyed, and the
    // scenes already open stay as they are.
    if (errors) {
      ctx_.log.Error("Failed to load scene " + j.name);
      for (auto* r : j.roots) ctx_.world.DestroyImmediate(r);
      j.roots.clear();
      j.op->failed = true;
      j.op->isDone = true;
      j.cancelled = true;
      return;
    }
    j.stage = 2;
    j.op->progress = 0.9f;
    if (!j.immediate) return;
  }
  if (j.stage == 2 && (j.immediate || j.op->allowSceneActivation)) Open(j);
}

void SceneManager::Open(Job& j) {
  World& w = ctx_.world;
  if (j.mode == LoadSceneMode::Single) {
    for (Scene* s : w.scenes()) {
      // Runs over a copy, so a callback may add or remove callbacks.
      for (auto& cb : std::vector(sceneUnloaded)) cb(*s);
      w.RemoveScene(s);
    }
  }
  Scene* s = w.CreateScene(j.name, j.index, "scenes/" + j.name + ".json");
  // Done before waking, so code that runs as the objects wake already finds the new active scene.
  // An additive load takes over only when there is none.
  if (j.mode == LoadSceneMode::Single || !w.activeScene()) w.SetActiveScene(s);
  for (GameObject* r : j.roots) w.Wake(r, s);
  s->isLoaded = true;
  // Emptied before the callbacks run: a single load requested from one of them walks this job too
  // and destroys the roots it still lists.
  j.roots.clear();
  j.stage = 3;
  j.op->progress = 1.f;
  j.op->isDone = true;
  ctx_.log.Info("Scene opened: " + j.name);
  for (auto& cb : std::vector(sceneLoaded)) cb(*s, j.mode);
  if (j.op->completed) j.op->completed(*j.op);
}

void SceneManager::OnLateFrame() {
  // Scenes load one after another, in the order asked.
  while (!jobs_.empty()) {
    // Callbacks may append jobs while this one is handled. The reference survives that, because
    // the vector holds pointers.
    Job& j = *jobs_.front();
    if (j.cancelled) {
      jobs_.erase(jobs_.begin());
      continue;
    }
    if (j.unload) {
      Scene* s = GetSceneByName(j.name);
      if (s) {
        for (auto& cb : std::vector(sceneUnloaded)) cb(*s);
        ctx_.world.RemoveScene(s);
      }
      j.op->progress = 1;
      j.op->isDone = true;
      jobs_.erase(jobs_.begin());
      continue;
    }
    Advance(j);
    if (j.stage == 3 || j.cancelled) {
      jobs_.erase(jobs_.begin());
      continue;
    }
    // An unfinished job ends the frame's work. A load held by allowSceneActivation therefore holds
    // back the jobs queued behind it.
    break;
  }
}

}  // namespace tp
