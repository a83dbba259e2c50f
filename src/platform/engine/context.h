#pragma once
// A game client context: one player's game. Every "static instance" of the game
// (the managers' Instance, GlobalInfo, the round controller's instance, …)
// lives in a context, so several clients can run side by side in one process
// (tests run many against one in-process room core). Code reaches its own
// context through Context::Current(), which each client's frame sets.
#include <filesystem>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/engine/clock.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"

namespace tp {

class Resources;
class SceneManager;

struct ContextOptions {
  std::string name = "client";
  std::filesystem::path assetsDir;   // empty: TP_ASSETS_DIR env, then the built-in path
  std::filesystem::path dataDir;     // the persistent data folder; empty: the platform default
  int seed = 0;
  bool headless = true;
};

class Context {
 public:
  explicit Context(ContextOptions opts = {});
  ~Context();
  Context(const Context&) = delete;

  // The context whose frame is running. Outside every client's frame there is
  // none: that is a programming error and ends the program with a message.
  static Context& Current();
  static Context* TryCurrent();

  const ContextOptions& options() const { return opts_; }
  const std::string& name() const { return opts_.name; }
  bool headless() const { return opts_.headless; }
  const std::filesystem::path& assetsDir() const { return assetsDir_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  void SetDataDir(std::filesystem::path p) { dataDir_ = std::move(p); }

  Log log;
  World world;
  Random random;
  Resources& resources() { return *resources_; }
  SceneManager& scenes() { return *scenes_; }
  Time& time() { return world.time(); }

  const IDeviceClock& clock() const { return *clock_; }
  void SetClock(std::shared_ptr<IDeviceClock> c) { clock_ = std::move(c); }

  // The service locator: the per-context object of a type, made on first use
  // (given the context when it takes one). Every per-client service and piece
  // of state is reached this way; a manager's `Instance` is a thin accessor
  // over it.
  template <class T>
  T& Get() {
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) {
      std::shared_ptr<T> made;
      if constexpr (std::is_constructible_v<T, Context&>) made = std::make_shared<T>(*this);
      else made = std::make_shared<T>();
      // Made first, stored after: a constructor may itself reach other services.
      it = state_.emplace(std::type_index(typeid(T)), std::move(made)).first;
    }
    return *static_cast<T*>(it->second.get());
  }
  // Replaces the per-context object of type T (services: audio, vibration, …).
  template <class T>
  void Set(std::shared_ptr<T> v) {
    state_[std::type_index(typeid(T))] = std::move(v);
  }
  template <class T>
  T* Find() {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // The single-instance slot of a class (a manager's static `instance`).
  template <class T>
  Ref<T>& Slot() {
    return Get<InstanceSlot<T>>().ref;
  }

  // Runs one frame of this client with it as the current context.
  void Step(double dt);

  // Asks the app to end after this frame (the game's Quit).
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

 private:
  template <class T>
  struct InstanceSlot {
    Ref<T> ref;
  };
  ContextOptions opts_;
  std::filesystem::path assetsDir_, dataDir_;
  std::unique_ptr<Resources> resources_;
  std::unique_ptr<SceneManager> scenes_;
  std::shared_ptr<IDeviceClock> clock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  bool quitRequested_ = false;
};

// Makes `ctx` the current context for a scope (restores the previous one).
class ContextScope {
 public:
  explicit ContextScope(Context& ctx);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;

 private:
  Context* prev_;
};

// Short hands for the current context.
inline World& CurrentWorld() { return Context::Current().world; }
inline Time& CurrentTime() { return Context::Current().world.time(); }
inline Random& CurrentRandom() { return Context::Current().random; }

// The default persistent data folder: $XDG_DATA_HOME/tumblepods, else ~/.local/share/tumblepods.
std::filesystem::path DefaultDataDir();
std::filesystem::path DefaultAssetsDir();

}  // namespace tp
