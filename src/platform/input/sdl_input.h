#pragma once
// SDL's events as device input: keyboard (by physical key), mouse, game
// controllers through SDL's game controller API with its mapping database
// (plugged and unplugged while running, rumble included), and touch.
// Register it on the window (GameWindow::AddEventSink): the window hands it
// every SDL event; nothing here opens a window.
//
// Positions become screen pixels with the origin at the bottom left. With
// InputSystem::mouseAsTouch set (the phone edition on a desktop), the left
// mouse button and mouse motion act as one finger and the mouse device gets
// nothing.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/input/input_system.h"
#include "platform/render/game_window.h"

namespace tp {

class SdlInput : public IWindowEventSink {
 public:
  // Starts SDL's game controller subsystem (controllers already plugged in
  // arrive as "added" events). `mappings`: an extra mapping database file,
  // read when it exists.
  explicit SdlInput(InputSystem& system, const std::filesystem::path& mappings = {});
  ~SdlInput() override;
  SdlInput(const SdlInput&) = delete;

  // `sdlEvent` points at an SDL_Event.
  void OnSdlEvent(const void* sdlEvent) override;
  int openControllers() const { return int(pads_.size()); }
  bool controllersAvailable() const { return controllerSubsystem_; }

  // The finger id the mouse uses as a finger.
  static constexpr int64_t kMouseFinger = -0x4d6f757365;

 private:
  struct Pad {
    void* controller = nullptr;  // SDL_GameController*
    Gamepad* device = nullptr;
    float axes[6] = {0, 0, 0, 0, 0, 0};
  };
  void OpenController(int deviceIndex);
  void CloseController(int32_t instanceId);
  void PushStick(Pad& p, int stick);
  void ReleaseAll();
  // Window coordinates (y down) to screen pixels (y up).
  Vector2 ToScreen(uint32_t windowId, float x, float y) const;
  Vector2 ScaleOf(uint32_t windowId) const;

  InputSystem& system_;
  bool controllerSubsystem_ = false;
  std::map<int32_t, Pad> pads_;
  bool mouseFingerDown_ = false;
};

// A physical stick value after the radial dead zone.
Vector2 ApplyStickDeadzone(Vector2 raw, float min, float max);

}  // namespace tp
