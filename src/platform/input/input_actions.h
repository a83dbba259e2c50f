#pragma once
// The game's input map "InputActions" (assets/input/InputActions.json) with
// its two action maps. Every object that listens makes its own instance when
// it wakes up, enables it while enabled and attaches its handlers:
//
//   controls = std::make_unique<InputActions>();              // Awake
//   controls->Player.Jump->performed += [this](auto&) { JumpPressed(); };
//   controls->Enable();                                        // OnEnable
//   controls->Disable();                                       // OnDisable
//   Vector2 move = controls->Player.Move->ReadValue<Vector2>();
//
// Every action named below always exists: one missing from the data is
// logged and stands in unbound.
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/input/input_action.h"

namespace tp {

class InputActions {
 public:
  // A fresh instance from the current client's data file.
  InputActions();
  // A fresh instance from the given data (tests, tools).
  explicit InputActions(const nlohmann::json& data);
  ~InputActions();
  InputActions(const InputActions&) = delete;
  InputActions& operator=(const InputActions&) = delete;

  InputActionAsset& asset() { return *asset_; }
  void Enable() { asset_->Enable(); }
  void Disable() { asset_->Disable(); }

  struct PlayerActions {
    InputActionMap* map = nullptr;
    InputAction* Move = nullptr;
    InputAction* Look = nullptr;
    InputAction* Grab = nullptr;
    InputAction* Dive = nullptr;
    InputAction* Jump = nullptr;
    InputAction* Dance = nullptr;
    void Enable() { map->Enable(); }
    void Disable() { map->Disable(); }
    bool enabled() const { return map->enabled(); }
  } Player;

  struct UIActions {
    InputActionMap* map = nullptr;
    InputAction* Point = nullptr;
    InputAction* Click = nullptr;
    InputAction* ScrollWheel = nullptr;
    InputAction* MiddleClick = nullptr;
    InputAction* RightClick = nullptr;
    InputAction* TrackedDevicePosition = nullptr;
    InputAction* TrackedDeviceOrientation = nullptr;
    InputAction* Navigate = nullptr;
    InputAction* Submit = nullptr;
    InputAction* Exit = nullptr;
    InputAction* Cancel = nullptr;
    InputAction* Chat = nullptr;
    InputAction* DebugOffline = nullptr;
    InputAction* Options = nullptr;
    InputAction* Rotate = nullptr;
    InputAction* CharacterSelect = nullptr;
    InputAction* CharacterSelectButton = nullptr;
    InputAction* Shop = nullptr;
    InputAction* RankUnlocks = nullptr;
    InputAction* ToggleOnline = nullptr;
    InputAction* OpenLeader = nullptr;
    InputAction* ShowAchieve = nullptr;
    InputAction* Key1 = nullptr;
    InputAction* Key2 = nullptr;
    InputAction* Key3 = nullptr;
    InputAction* Key4 = nullptr;
    InputAction* Key5 = nullptr;
    InputAction* Emoji = nullptr;
    InputAction* Spectate = nullptr;
    void Enable() { map->Enable(); }
    void Disable() { map->Disable(); }
    bool enabled() const { return map->enabled(); }
  } UI;

  // Where the data lives under the assets folder.
  static constexpr const char* kDataPath = "input/InputActions.json";

 private:
  void Build(const nlohmann::json& data);
  std::unique_ptr<InputActionAsset> asset_;
};

}  // namespace tp
