#pragma once
// Actions: what the game listens to ("Jump", "Move", "Submit"), bound to
// controls by path, grouped in action maps, the maps in an asset that also
// names the control schemes.
//
// Action types:
//   Value        started when a bound control leaves rest, performed on every
//                change while actuated, cancelled back at rest. The control
//                with the largest actuation drives the action.
//   Button       as Value but by actuation: started above 0, performed at the
//                press point, cancelled on release. Interactions change this.
//   PassThrough  performed on every change of any bound control, with that
//                control's value; no started, no cancelled.
// Interactions (on an action, as written in data):
//   "Press(behavior=0)"  performed on the press; the release only rearms.
//   "Press(behavior=1)"  started on the press, performed on the release.
//   "Press(behavior=2)"  started and performed on the press, cancelled on the release.
// Disabling an action that is in progress cancels it.
//
// Bindings: "<Layout>/control/child" paths, '*' matching any run of
// characters in a segment ("<Touchscreen>/touch*/position"); "<Pointer>"
// matches mouse and touch screen. Composites ("2DVector", alias "Dpad", and
// "1DAxis") read their parts (up/down/left/right, negative/positive), each
// part bound to any number of paths. Each binding lists its groups (control
// schemes, ';'-separated); a binding mask on the asset keeps only the
// bindings of one group.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/input/input_control.h"

namespace tp {

class InputAction;
class InputActionMap;
class InputActionAsset;
class InputSystem;

enum class InputActionType { Value = 0, Button = 1, PassThrough = 2 };
enum class InputActionPhase { Disabled = 0, Waiting = 1, Started = 2, Performed = 3, Canceled = 4 };

// What a callback is told.
struct InputActionCallbackContext {
  InputAction* action = nullptr;
  InputActionPhase phase = InputActionPhase::Waiting;
  InputControl* control = nullptr;  // the control that caused it (null when disabled)
  InputValue value;
  double time = 0;

  template <class T>
  T ReadValue() const { return value.As<T>(); }
  bool ReadValueAsButton() const;
  bool started() const { return phase == InputActionPhase::Started; }
  bool performed() const { return phase == InputActionPhase::Performed; }
  bool canceled() const { return phase == InputActionPhase::Canceled; }
};
using InputActionCallback = std::function<void(const InputActionCallbackContext&)>;

// A list of callbacks: `action.performed += fn;` keeps fn until removed by
// the returned id, or until the action goes away.
class InputActionEvent {
 public:
  int Add(InputActionCallback f);
  int operator+=(InputActionCallback f) { return Add(std::move(f)); }
  void Remove(int id);
  void Clear() { handlers_.clear(); }
  size_t count() const { return handlers_.size(); }
  void Invoke(const InputActionCallbackContext& c) const;

 private:
  std::vector<std::pair<int, InputActionCallback>> handlers_;
  int next_ = 1;
};

struct InputBinding {
  std::string name;          // a composite's name ("WASD"), or a part's ("up")
  std::string path;          // a control path, or a composite's type ("2DVector(mode=2)")
  std::string groups;        // control schemes, ';'-separated
  std::string action;        // the action's name
  bool isComposite = false;
  bool isPartOfComposite = false;
  bool InGroup(std::string_view group) const;
};

// One interaction as parsed from data.
struct InputInteraction {
  enum class Kind { Default, Press };
  Kind kind = Kind::Default;
  int behavior = 0;          // Press: 0 press only, 1 release only, 2 press and release
  float pressPoint = 0.5f;
  float releasePoint = 0.375f;
  // "Press(behavior=2)", "Press(behavior=1,pressPoint=0.6)", "" (default);
  // false on anything else.
  static bool Parse(std::string_view text, InputInteraction& out, std::string* error);
};

struct InputControlScheme {
  struct DeviceRequirement {
    std::string controlPath;  // "<Keyboard>"
    bool isOptional = false;
  };
  std::string name;
  std::string bindingGroup;
  std::vector<DeviceRequirement> deviceRequirements;
  // True when every required device layout has a device among `devices`.
  bool SupportsDevices(const std::vector<InputDevice*>& devices) const;
};

class InputAction {
 public:
  InputAction(InputActionMap* map, std::string name, InputActionType type, std::string expectedControlType,
              std::string interactions);
  ~InputAction();
  InputAction(const InputAction&) = delete;
  InputAction& operator=(const InputAction&) = delete;

  const std::string& name() const { return name_; }
  InputActionType type() const { return type_; }
  const std::string& expectedControlType() const { return expectedControlType_; }
  const std::string& interactions() const { return interactionText_; }
  const InputInteraction& interaction() const { return interaction_; }
  InputActionMap* actionMap() const { return map_; }
  // This action's bindings in its map (composites with their parts).
  std::vector<const InputBinding*> bindings() const;

  InputActionEvent started;
  InputActionEvent performed;
  InputActionEvent cancelled;

  void Enable();
  void Disable();
  bool enabled() const { return enabled_; }
  InputActionPhase phase() const { return enabled_ ? phase_ : InputActionPhase::Disabled; }

  // The current value: of the driving control (Value, Button) or of the
  // control that changed last (PassThrough). Zero at rest.
  template <class T>
  T ReadValue() const { return value_.As<T>(); }
  InputValue ReadValueRaw() const { return value_; }
  InputControl* activeControl() const { return activeControl_; }
  // The controls the bindings resolved to (composite parts included).
  std::vector<InputControl*> controls() const;
  // Pressed at or past the press point now.
  bool IsPressed() const;
  // Performed / pressed / released in the current frame's input update.
  bool WasPerformedThisFrame() const;
  bool WasPressedThisFrame() const;
  bool WasReleasedThisFrame() const;

  // --- the input system's side ---
  // Binds the action again to the current devices (devices came or went, or
  // the binding mask changed).
  void Resolve();
  // Looks at the bound controls and fires what changed.
  void Evaluate(InputControl* cause);
  // Disables without telling anyone (the owner is going away).
  void DisableQuietly();
  void Detach() { system_ = nullptr; }
  bool UsesDevice(const InputDevice* d) const;

 private:
  struct Source;
  void Fire(const InputActionEvent& ev, InputActionPhase phase, InputControl* control);
  void EvaluateButton(float actuation, const InputValue& v, InputControl* ctrl);
  void ResetState();

  InputActionMap* map_;
  std::string name_;
  InputActionType type_;
  std::string expectedControlType_;
  std::string interactionText_;
  InputInteraction interaction_;

  bool enabled_ = false;
  InputSystem* system_ = nullptr;
  InputActionPhase phase_ = InputActionPhase::Waiting;
  InputValue value_;
  float actuation_ = 0;
  InputControl* activeControl_ = nullptr;
  bool pressed_ = false;  // past the press point (with release hysteresis)
  bool initialCheck_ = false;
  long long performedAt_ = -1, pressedAt_ = -1, releasedAt_ = -1;
  std::vector<std::unique_ptr<Source>> sources_;
};

class InputActionMap {
 public:
  InputActionMap(InputActionAsset* asset, std::string name);
  ~InputActionMap();
  const std::string& name() const { return name_; }
  InputActionAsset* asset() const { return asset_; }

  InputAction* AddAction(const std::string& name, InputActionType type, const std::string& expectedControlType = "",
                         const std::string& interactions = "");
  void AddBinding(InputBinding b) { bindings_.push_back(std::move(b)); }
  InputAction* FindAction(std::string_view name) const;
  const std::vector<std::unique_ptr<InputAction>>& actions() const { return actions_; }
  const std::vector<InputBinding>& bindings() const { return bindings_; }

  void Enable();
  void Disable();
  bool enabled() const;

 private:
  InputActionAsset* asset_;
  std::string name_;
  std::vector<std::unique_ptr<InputAction>> actions_;
  std::vector<InputBinding> bindings_;
};

class InputActionAsset {
 public:
  explicit InputActionAsset(std::string name = "");
  ~InputActionAsset();
  InputActionAsset(const InputActionAsset&) = delete;

  // Builds an asset from its data (see assets/input/InputActions.json).
  // Problems are collected in `errors` and the faulty entries skipped.
  static std::unique_ptr<InputActionAsset> FromJson(const nlohmann::json& j, std::vector<std::string>* errors);

  const std::string& name() const { return name_; }
  InputActionMap* AddActionMap(const std::string& name);
  InputActionMap* FindActionMap(std::string_view name) const;
  // "Map/Action", or "Action" in any map.
  InputAction* FindAction(std::string_view name) const;
  const std::vector<std::unique_ptr<InputActionMap>>& actionMaps() const { return maps_; }
  std::vector<InputControlScheme> controlSchemes;
  const InputControlScheme* FindControlScheme(std::string_view name) const;

  void Enable();
  void Disable();

  // Keeps only the bindings of one group (control scheme); nullopt: all.
  void SetBindingMask(std::optional<std::string> group);
  const std::optional<std::string>& bindingMask() const { return bindingMask_; }

 private:
  std::string name_;
  std::vector<std::unique_ptr<InputActionMap>> maps_;
  std::optional<std::string> bindingMask_;
};

// A binding path split up: "<Gamepad>/leftStick/up" -> "Gamepad", {"leftStick", "up"}.
struct ControlPath {
  std::string layout;
  std::vector<std::string> segments;
  static bool Parse(std::string_view text, ControlPath& out);
};
// Every control of the system's devices that a path names.
std::vector<InputControl*> ResolveControls(InputSystem& system, const ControlPath& path);

}  // namespace tp
