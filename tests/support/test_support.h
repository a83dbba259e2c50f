#pragma once
// Small helpers shared by the tests: a client context on a scratch folder of
// assets and data, and frame stepping.
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace tp::testing
