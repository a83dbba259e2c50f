#pragma once
// Small helpers shared by the tests: a client context on a scratch folder of
// assets and data, and frame stepping.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp::testing {

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (creating folders) and returns its full path.
  std::filesystem::path Write(const std::string& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Options for a context whose data folder is scratch and whose assets are the
// game's own (or a given folder).
ContextOptions Options(const std::string& name, const std::filesystem::path& dataDir,
                       const std::filesystem::path& assetsDir = {});

// Steps a context `frames` times at `dt`.
void Run(Context& ctx, int frames, double dt = 1.0 / 30.0);
// Steps until `pred` holds or `maxSeconds` of game time passed; true if it held.
bool RunUntil(Context& ctx, const std::function<bool()>& pred, double maxSeconds, double dt = 1.0 / 30.0);

// Several clients of one test, stepped one after another frame by frame; the
// room clock of the test (`now`, read by its room core) moves on before each
// frame.
struct ClientGroup {
  double now = 100;
  std::vector<std::unique_ptr<Context>> clients;

  Context& C(size_t i) { return *clients[i]; }
  void Step(int frames = 1, double dt = 1.0 / 30.0);
  void Seconds(double s, double dt = 1.0 / 30.0);
  // Runs `fn` with client i current.
  template <class F>
  auto As(size_t i, F&& fn) {
    ContextScope s(*clients[i]);
    return fn();
  }
};

}  // namespace tp::testing
