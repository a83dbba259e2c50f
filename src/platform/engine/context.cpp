/*
 * Builds and tears down one client's world, resources and scenes, and tracks which client is
 * current. The current context is a per-thread pointer that ContextScope sets and puts back;
 * construction, destruction and Step each run inside such a scope.
 */
#include "platform/engine/context.h"

#include <cstdio>
#include <cstdlib>

#include "platform/engine/resources.h"
#include "platform/engine/scene_manager.h"

namespace tp {
namespace {
thread_local Context* g_current = nullptr;
}

std::filesystem::path DefaultDataDir() {
  // A variable that is set but empty counts as unset.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "tumblepods";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share/tumblepods";
  return std::filesystem::current_path() / "tumblepods-data";
}

std::filesystem::path DefaultAssetsDir() {
  if (const char* a = std::getenv("TP_ASSETS_DIR"); a && *a) return a;
#ifdef TP_ASSETS_DIR
  return TP_ASSETS_DIR;
#else
  return std::filesystem::current_path() / "assets";
#endif
}

Context::Context(ContextOptions opts)
    : log(opts.name), world(*this), opts_(std::move(opts)) {
  assetsDir_ = opts_.assetsDir.empty() ? DefaultAssetsDir() : opts_.assetsDir;
  dataDir_ = opts_.dataDir.empty() ? DefaultDataDir() : opts_.dataDir;
  // Entered before the services are built, so that code run by their constructors can already call
  // Current().
  ContextScope scope(*this);
  random.InitState(opts_.seed);
  world.time().simulatedRealtime = opts_.headless;
  clock_ = std::make_shared<SystemClock>();
  resources_ = std::make_unique<Resources>(*this);
  scenes_ = std::make_unique<SceneManager>(*this);
  world.AddSystem(scenes_.get());
}

Context::~Context() {
  ContextScope scope(*this);
  world.RemoveSystem(scenes_.get());
  // The world shuts down while the per-client services, scenes and resources still exist, so
  // teardown code can still reach them.
  world.Shutdown();
  state_.clear();
  scenes_.reset();
  resources_.reset();
}

Context& Context::Current() {
  if (!g_current) {
    // A programming error: game code ran outside every client's frame (a
    // ContextScope or ctx.Step is missing around it).
    std::fputs("Context::Current() called with no current context\n", stderr);
    std::abort();
  }
  return *g_current;
}

Context* Context::TryCurrent() { return g_current; }

void Context::Step(double dt) {
  ContextScope scope(*this);
  world.Step(dt);
}

// Scopes nest by remembering the previous context, so they must end in reverse order.
ContextScope::ContextScope(Context& ctx) : prev_(g_current) { g_current = &ctx; }
ContextScope::~ContextScope() { g_current = prev_; }

}  // namespace tp
