#pragma once
// The input system of one client: its devices, the queue of state events, and
// the actions that listen. It joins the frame as a WorldSystem and does all
// its work at frame start: queued events are applied one by one in order, and
// after each one every enabled action looks at its controls and fires its
// started / performed / cancelled callbacks. A press and a release queued in
// the same frame therefore still make a performed and then a cancelled.
//
//   auto& input = Context::Current().Get<InputSystem>();
//   input.keyboard().SetKey(Key::Space, true);   // applied at the next frame start
//
// Gamepads come and go (hot-plug); on-screen controls drive virtual devices
// (VirtualDevice("Gamepad")). The gamepad rumble output for the vibration
// service is installed when the system is created.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/world.h"
#include "platform/input/input_device.h"
#include "platform/vibration/vibration.h"

namespace tp {

class Context;
class InputAction;
class GamepadRumbleOutput;

// Tuning of the gamepads, from assets/input/GamepadSettings.json.
struct GamepadSettings {
  // Radial dead zone of physical sticks: below `stickDeadzoneMin` reads 0,
  // above `stickDeadzoneMax` reads full, linear between.
  float stickDeadzoneMin = 0.125f;
  float stickDeadzoneMax = 0.925f;
  struct RumbleStep {
    float low = 0, high = 0;  // motor strengths 0..1
    double seconds = 0;
  };
  // Per haptic kind (index = HapticTypes value): the pulses, one after another.
  std::vector<std::vector<RumbleStep>> rumble;
  bool loaded = false;
};

// The kind of device a player used last (on-screen controls, which drive
// virtual devices, do not count).
enum class InputKind { None = 0, KeyboardMouse, Gamepad, Touch };

class InputSystem : public WorldSystem {
 public:
  // The current client's input system, created on first use.
  explicit InputSystem(Context& ctx);
  ~InputSystem() override;
  InputSystem(const InputSystem&) = delete;

  Context& context() const { return ctx_; }
  Keyboard& keyboard() { return *keyboard_; }
  Mouse& mouse() { return *mouse_; }
  Touchscreen& touchscreen() { return *touchscreen_; }

  Gamepad* AddGamepad(std::string name);
  // Unplugs a device: actions driven by it are cancelled at once.
  void RemoveDevice(InputDevice* device);
  const std::vector<std::shared_ptr<InputDevice>>& devices() const { return devices_; }
  std::vector<Gamepad*> gamepads() const;
  // The device on-screen controls of a layout drive ("Gamepad", "Keyboard"),
  // made on first use.
  InputDevice* VirtualDevice(std::string_view layout);

  // On desktop the phone edition takes the mouse as a finger (the SDL layer
  // reads this; the mouse device then gets nothing).
  bool mouseAsTouch = false;

  const GamepadSettings& gamepadSettings();

  // What the player used last: a key or mouse button pressed or the mouse
  // moved; a pad button, trigger or stick pushed past half way; a finger on
  // the screen. None until the first such event.
  InputKind lastUsed() const { return lastUsed_; }

  // --- frame ---
  void OnFrameStart() override { Update(); }
  // Applies the queued events and lets the actions react. The frame calls it.
  void Update();
  // Counts Update calls; actions use it for "this frame" questions.
  long long updateCount() const { return updateCount_; }
  // Seconds of unscaled time seen by Update.
  double time() const { return clock_; }

  // --- plumbing for devices and actions ---
  void QueueEvent(InputDevice& device, std::vector<std::pair<StateControl*, float>> changes);
  size_t queuedEvents() const { return queue_.size(); }
  void RegisterAction(InputAction* a);
  void UnregisterAction(InputAction* a);
  // Rumble: plays a kind's pattern on every gamepad with a motor.
  void PlayRumble(HapticTypes kind);

 private:
  struct Event {
    std::weak_ptr<InputDevice> device;
    std::vector<std::pair<StateControl*, float>> changes;
  };
  struct RumblePlayback {
    std::weak_ptr<InputDevice> pad;
    const std::vector<GamepadSettings::RumbleStep>* steps = nullptr;
    size_t next = 0;
    double nextTime = 0;
  };
  void DevicesChanged();
  void EvaluateActions(InputDevice* device);
  void AdvanceRumble();
  template <class T, class... A>
  T* AddDevice(A&&... a);

  Context& ctx_;
  std::vector<std::shared_ptr<InputDevice>> devices_;
  Keyboard* keyboard_ = nullptr;
  Mouse* mouse_ = nullptr;
  Touchscreen* touchscreen_ = nullptr;
  std::vector<Event> queue_;
  std::vector<InputAction*> actions_;
  unsigned long long removals_ = 0;  // counts every removal from actions_
  bool StillRegistered(InputAction* a, unsigned long long removalsBefore) const;
  std::vector<StateControl*> accumulated_;  // deltas set in the last frame
  long long updateCount_ = 0;
  double clock_ = 0;
  bool updating_ = false;
  InputKind lastUsed_ = InputKind::None;
  void NoteUse(const InputDevice& device, const std::vector<std::pair<StateControl*, float>>& changes);
  GamepadSettings settings_;
  std::vector<RumblePlayback> rumble_;
  std::shared_ptr<GamepadRumbleOutput> rumbleOutput_;
};

// The vibration service's output for gamepads: each haptic kind as a rumble pattern.
class GamepadRumbleOutput : public IHapticOutput {
 public:
  explicit GamepadRumbleOutput(InputSystem* system) : system_(system) {}
  void Play(HapticTypes kind) override {
    if (system_) system_->PlayRumble(kind);
  }
  void Detach() { system_ = nullptr; }

 private:
  InputSystem* system_;
};

}  // namespace tp
