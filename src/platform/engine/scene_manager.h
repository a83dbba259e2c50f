#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/world.h"

namespace tp {

class Context;

enum class LoadSceneMode { Single, Additive };

// A background scene load. Progress runs to 0.9 while the scene is built; with
// allowSceneActivation false it stays there; once allowed, the scene opens and
// progress becomes 1 and isDone true.
class AsyncOperation {
 public:
  float progress = 0;
  bool isDone = false;
  bool allowSceneActivation = true;
  std::function<void(AsyncOperation&)> completed;
  std::string sceneName;
  bool failed = false;
  // A newer single load took this one's place before it opened.
  bool cancelled = false;
};

class SceneManager : public WorldSystem {
 public:
  explicit SceneManager(Context& ctx);
  ~SceneManager() override;

  // The built scenes, in build order (scenes/build.json).
  const std::vector<std::string>& buildScenes();
  int BuildIndexOf(const std::string& name);
  bool Exists(const std::string& name) { return BuildIndexOf(name) >= 0; }
  bool Exists(int index);
  std::string NameOf(int index);

  // Opens at the end of this frame (no background work).
  void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
  void LoadScene(int index, LoadSceneMode mode = LoadSceneMode::Single);
  std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
  std::shared_ptr<AsyncOperation> LoadSceneAsync(int index, LoadSceneMode mode = LoadSceneMode::Single);
  std::shared_ptr<AsyncOperation> UnloadSceneAsync(const std::string& name);

  Scene* GetActiveScene() const;
  Scene* GetSceneByName(const std::string& name) const;
  Scene* GetSceneByBuildIndex(int index) const;
  int sceneCount() const;
  bool IsLoaded(const std::string& name) const;

  // Called with each scene that has opened (after its objects woke).
  std::vector<std::function<void(Scene&, LoadSceneMode)>> sceneLoaded;
  std::vector<std::function<void(Scene&)>> sceneUnloaded;

  void OnLateFrame() override;

 private:
  struct Job;
  void Advance(Job& j);
  void Open(Job& j);
  Context& ctx_;
  std::vector<std::string> build_;
  bool buildRead_ = false;
  std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace tp
