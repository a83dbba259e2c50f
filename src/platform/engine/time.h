#pragma once
#include <chrono>

namespace tp {

// A client's clock of frames. In headless fast-forward, `time` advances by the
// simulated frame duration, not by the wall clock.
struct Time {
  double time = 0;               // game seconds since start, at this frame
  double deltaTime = 0;          // this frame's duration (fixed step inside FixedUpdate)
  double unscaledDeltaTime = 0;
  double fixedDeltaTime = 0.04;  // physics step; quality levels change it
  double fixedTime = 0;
  double maximumDeltaTime = 1.0 / 3.0;
  double timeScale = 1;
  long long frameCount = 0;
  int targetFrameRate = -1;      // -1: as fast as the driver goes (60 in real time)
  bool inFixedStep = false;

  double unscaledTime = 0;       // game seconds since start, ignoring timeScale

  // Seconds since the context started: the wall clock's with a window; in
  // headless fast-forward the simulated clock's (unscaled), so a headless run
  // does not depend on how fast the machine is.
  double realtimeSinceStartup() const;
  bool simulatedRealtime = false;
  std::chrono::steady_clock::time_point startReal = std::chrono::steady_clock::now();
};

}  // namespace tp
