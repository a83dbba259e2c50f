/*
 * Checks that a scene exists, then starts an asynchronous load with activation held back and
 * follows it in a coroutine. That coroutine reports a smoothed progress, releases the scene and
 * finally calls the end callback. The start and end callbacks serve one load each, and the
 * progress callback is dropped once the smoothed value has caught up, so callers set them again
 * for each load.
 */
#include "framework/scene_loader.h"

namespace tp {

TP_REGISTER_COMPONENT(SceneLoader);

SceneLoader* SceneLoader::Instance() { return ManagerInstance<SceneLoader>("Managers/_SceneLoader"); }

void SceneLoader::Awake() { RegisterManager(this); }

namespace {
// The slot is emptied before the call, so a callback can put a new one in it without losing it
// afterwards.
void CallAndClear(OnSceneLoad& slot, float p) {
  if (!slot) return;
  OnSceneLoad f = std::move(slot);
  slot = nullptr;
  f(p);
}
}  // namespace

void SceneLoader::Begin(const std::string& name, LoadSceneMode mode, bool stopRunning) {
  if (stopRunning && loadSceneCoroutine) StopCoroutine(loadSceneCoroutine);
  auto op = Context::Current().scenes().LoadSceneAsync(name, mode);
  op->allowSceneActivation = false;
  loadSceneCoroutine = StartCoroutine(LoadRoutine(op));
}

void SceneLoader::LoadScene(int sceneIndex) {
  SceneManager& sm = Context::Current().scenes();
  if (!sm.Exists(sceneIndex)) {
    debug::LogError("Scene Doesn't Exist");
    return;
  }
  LoadScene(sm.NameOf(sceneIndex));
}

void SceneLoader::LoadScene(const std::string& sceneName) {
  if (!Context::Current().scenes().Exists(sceneName)) {
    debug::LogError("Scene Doesn't Exist");
    return;
  }
  Begin(sceneName, LoadSceneMode::Single, true);
}

void SceneLoader::AddScene(int sceneIndex) {
  SceneManager& sm = Context::Current().scenes();
  if (!sm.Exists(sceneIndex)) {
    debug::LogError("Scene Doesn't Exist");
    return;
  }
  if (sm.IsLoaded(sm.NameOf(sceneIndex))) {
    debug::Log("Scene Already Added");
    return;
  }
  Begin(sm.NameOf(sceneIndex), LoadSceneMode::Additive, true);
}

void SceneLoader::AddScene(const std::string& sceneName) {
  SceneManager& sm = Context::Current().scenes();
  if (!sm.Exists(sceneName)) {
    debug::LogError("Scene Doesn't Exist");
    return;
  }
  if (sm.IsLoaded(sceneName)) {
    debug::Log("Scene Already Added");
    return;
  }
  Begin(sceneName, LoadSceneMode::Additive, false);
}

void SceneLoader::UnloadScene(int sceneIndex) {
  SceneManager& sm = Context::Current().scenes();
  if (!sm.Exists(sceneIndex)) {
    debug::LogError("Scene Doesn't Exist");
    return;
  }
  UnloadScene(sm.NameOf(sceneIndex));
}

void SceneLoader::UnloadScene(const std::string& sceneName) {
  SceneManager& sm = Context::Current().scenes();
  if (!sm.Exists(sceneName)) {
    debug::LogError("Scene Doesn't Exist");
    return;
  }
  if (!sm.IsLoaded(sceneName)) {
    debug::Log("Scene Not Loaded");
    return;
  }
  sm.UnloadSceneAsync(sceneName);
}

Routine SceneLoader::LoadRoutine(std::shared_ptr<AsyncOperation> op) {
  float p = 0;
  co_await WaitForSeconds(0.25);
  CallAndClear(onLoadSceneStartDeletage, p);
  while (!op->isDone) {
    // With the real load already at 0.9 and frames of 0.1 seconds, p climbs 0.1, 0.2 and so on,
    // and the scene is released about 0.9 seconds later, not at once.
    p += float(CurrentTime().deltaTime);
    if (p >= op->progress) p = op->progress;
    if (p >= 0.9f && op->progress >= 0.9f) op->allowSceneActivation = true;
    if (onLoadSceneProgressDeletage) onLoadSceneProgressDeletage(p);
    co_await NextFrame();
  }
  // The load can finish ahead of the smoothed value. The loop can end on an exact comparison
  // because p is set to the real progress once it would pass it.
  while (p != op->progress) {
    p += float(CurrentTime().deltaTime);
    if (p >= op->progress) p = op->progress;
    if (onLoadSceneProgressDeletage) onLoadSceneProgressDeletage(p);
    co_await NextFrame();
  }
  onLoadSceneProgressDeletage = nullptr;
  co_await WaitForSeconds(1);
  // Cleared before the end callback, which may start another load: that load must not stop this
  // routine, and its handle must not be overwritten.
  loadSceneCoroutine = nullptr;
  CallAndClear(onLoadSceneEndDeletage, op->progress);
}

}  // namespace tp
