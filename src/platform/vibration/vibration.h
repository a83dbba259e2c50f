#pragma once
// Device vibration: haptic kinds behind one global switch. The phone edition
// asks the device; on desktop a connected gamepad rumbles (the input layer
// installs that output).
#include <functional>
#include <memory>
#include <vector>

namespace tp {

enum class HapticTypes {
  Selection = 0, Success = 1, Warning = 2, Failure = 3, LightImpact = 4,
  MediumImpact = 5, HeavyImpact = 6, RigidImpact = 7, SoftImpact = 8, None = 9
};

// Something that can be felt: a gamepad, a phone motor.
class IHapticOutput {
 public:
  virtual ~IHapticOutput() = default;
  virtual void Play(HapticTypes kind) = 0;
};

// Per client. `hapticsAllowed` is the player's vibration setting.
class VibrationService {
 public:
  bool hapticsAllowed = true;
  void Haptic(HapticTypes kind);
  void AddOutput(std::shared_ptr<IHapticOutput> o) { outputs_.push_back(std::move(o)); }
  void ClearOutputs() { outputs_.clear(); }
  // What was asked, for tests and the log (kept short).
  std::vector<HapticTypes> history;

 private:
  std::vector<std::shared_ptr<IHapticOutput>> outputs_;
};

}  // namespace tp
