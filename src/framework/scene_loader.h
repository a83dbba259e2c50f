#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/engine.h"

namespace tp {

using OnSceneLoad = std::function<void(float)>;

// Loads scenes in the background and reports a smoothed progress that never
// runs ahead of the real load and rises at most 100 % a second; the new scene
// opens once that progress has reached 90 %.
class SceneLoader : public Behaviour {
  TP_TYPE(SceneLoader)
  static SceneLoader* Instance();

  OnSceneLoad onLoadSceneStartDeletage;
  OnSceneLoad onLoadSceneProgressDeletage;
  OnSceneLoad onLoadSceneEndDeletage;
  Coroutine loadSceneCoroutine;

  void LoadScene(int sceneIndex);
  void LoadScene(const std::string& sceneName);
  void AddScene(int sceneIndex);
  void AddScene(const std::string& sceneName);
  void UnloadScene(int sceneIndex);
  void UnloadScene(const std::string& sceneName);

  void Awake() override;

 private:
  void Begin(const std::string& name, LoadSceneMode mode, bool stopRunning);
  Routine LoadRoutine(std::shared_ptr<AsyncOperation> op);
};

}  // namespace tp
