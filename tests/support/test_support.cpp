/*
 * Makes scratch folders and advances contexts by a fixed dt per step instead of reading a clock.
 * RunUntil tests its predicate before each step and once more after the last, with its
 * ContextScope held only during the test. ClientGroup moves its shared time first, then steps the
 * clients in order.
 */
#include "test_support.h"

#include <cmath>

#include <random>

namespace tp::testing {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("tumblepods-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing; a filesystem exception leaving a
  // destructor would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& text) const {
  auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << text;
  return full;
}

ContextOptions Options(const std::string& name, const std::filesystem::path& dataDir,
                       const std::filesystem::path& assetsDir) {
  ContextOptions o;
  o.name = name;
  o.dataDir = dataDir;
  o.assetsDir = assetsDir;
  o.headless = true;
  return o;
}

void Run(Context& ctx, int frames, double dt) {
  for (int i = 0; i < frames; ++i) ctx.Step(dt);
}

bool RunUntil(Context& ctx, const std::function<bool()>& pred, double maxSeconds, double dt) {
  double t = 0;
  while (t <= maxSeconds) {
    {
      ContextScope s(ctx);
      if (pred()) return true;
    }
    ctx.Step(dt);
    t += dt;
  }
  ContextScope s(ctx);
  return pred();
}

void ClientGroup::Step(int frames, double dt) {
  for (int f = 0; f < frames; ++f) {
    now += dt;
    for (auto& c : clients) c->Step(dt);
  }
}

// Rounds up to whole frames: 0.05 s at 1/30 is 1.5 frames, so 2 are run.
void ClientGroup::Seconds(double s, double dt) { Step(int(std::ceil(s / dt)), dt); }

}  // namespace tp::testing
