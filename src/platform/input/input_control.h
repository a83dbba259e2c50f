#pragma once
// Controls: the named parts of an input device ("space", "leftStick",
// "leftStick/up", "touch3/position"). Every control reads as one InputValue;
// only leaf controls (buttons and axes) hold state, everything else (sticks,
// the d-pad, "shift" for either shift key) is read from its leaves.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"

namespace tp {

class InputDevice;

enum class InputControlType { Group = 0, Button = 1, Axis = 2, Vector2 = 3, Vector3 = 4, Quaternion = 5 };

// One value shape for every control: x for buttons and axes, xy for 2D
// vectors, xyz for 3D, xyzw for rotations.
struct InputValue {
  Vector4 v{0, 0, 0, 0};
  InputValue() = default;
  explicit InputValue(float f) : v(f, 0, 0, 0) {}
  explicit InputValue(Vector2 a) : v(a.x, a.y, 0, 0) {}
  explicit InputValue(Vector3 a) : v(a.x, a.y, a.z, 0) {}
  explicit InputValue(Quaternion q) : v(q.x, q.y, q.z, q.w) {}
  bool operator==(const InputValue& o) const { return v == o.v; }
  bool operator!=(const InputValue& o) const { return !(*this == o); }

  template <class T>
  T As() const;
};

template <>
inline float InputValue::As<float>() const { return v.x; }
template <>
inline bool InputValue::As<bool>() const { return v.x >= 0.5f; }
template <>
inline Vector2 InputValue::As<Vector2>() const { return {v.x, v.y}; }
template <>
inline Vector3 InputValue::As<Vector3>() const { return {v.x, v.y, v.z}; }
template <>
inline Quaternion InputValue::As<Quaternion>() const { return Quaternion(v.w, v.x, v.y, v.z); }

// How far from rest a value of a type is (0 at rest).
float Magnitude(const InputValue& value, InputControlType type);

class InputControl {
 public:
  InputControl(std::string name, InputControlType type, InputDevice* device, InputControl* parent);
  virtual ~InputControl();
  InputControl(const InputControl&) = delete;
  InputControl& operator=(const InputControl&) = delete;

  const std::string& name() const { return name_; }
  InputControlType type() const { return type_; }
  InputDevice* device() const { return device_; }
  InputControl* parent() const { return parent_; }
  // "/Keyboard/space", "/Gamepad1/leftStick/up".
  std::string path() const;
  const std::vector<std::unique_ptr<InputControl>>& children() const { return children_; }
  // Child by its name or one of its aliases.
  InputControl* Child(std::string_view name) const;
  bool Answers(std::string_view name) const;
  void AddAlias(std::string a) { aliases_.push_back(std::move(a)); }

  virtual InputValue Read() const { return {}; }
  float ReadFloat() const { return Read().v.x; }
  Vector2 ReadVector2() const { return Read().As<Vector2>(); }
  float magnitude() const { return Magnitude(Read(), type_); }
  bool IsPressed(float pressPoint = 0.5f) const { return magnitude() >= pressPoint; }

  template <class C, class... A>
  C* Add(A&&... a) {
    auto c = std::make_unique<C>(std::forward<A>(a)...);
    C* raw = c.get();
    children_.push_back(std::move(c));
    return raw;
  }
  // Every control below this one, depth first.
  void Collect(std::vector<InputControl*>& out);

 protected:
  std::string name_;
  InputControlType type_;
  InputDevice* device_;
  InputControl* parent_;
  std::vector<std::string> aliases_;
  std::vector<std::unique_ptr<InputControl>> children_;
};

// A leaf with stored state: a button (0 or 1, or 0..1 for an analog trigger)
// or an axis. Only the input system writes the state, when it applies a
// queued event, so values change between frames and never in the middle of one.
class StateControl : public InputControl {
 public:
  StateControl(std::string name, InputControlType type, InputDevice* device, InputControl* parent)
      : InputControl(std::move(name), type, device, parent) {}
  InputValue Read() const override { return InputValue(state); }
  float state = 0;
  // Deltas (pointer motion, scroll) add up over a frame and go back to 0 at
  // the next frame that brings none.
  bool accumulates = false;
};

// A control read from others (stick directions, the d-pad's axes, "shift").
class DerivedControl : public InputControl {
 public:
  DerivedControl(std::string name, InputControlType type, InputDevice* device, InputControl* parent,
                 std::function<InputValue()> read)
      : InputControl(std::move(name), type, device, parent), read_(std::move(read)) {}
  InputValue Read() const override { return read_(); }

 private:
  std::function<InputValue()> read_;
};

// A container (the device itself, a touch with its position and press).
class GroupControl : public InputControl {
 public:
  using InputControl::InputControl;
  GroupControl(std::string name, InputDevice* device, InputControl* parent)
      : InputControl(std::move(name), InputControlType::Group, device, parent) {}
};

// x and y axes read as one vector: positions, deltas, scrolls.
class Vector2Control : public InputControl {
 public:
  Vector2Control(std::string name, InputDevice* device, InputControl* parent, bool accumulates = false);
  InputValue Read() const override { return InputValue(Vector2(x->state, y->state)); }
  StateControl* x;
  StateControl* y;
};

// A thumbstick: x and y in -1..1 (up is +y), with up/down/left/right as
// 0..1 axes for composites ("<Gamepad>/leftStick/up").
class StickControl : public Vector2Control {
 public:
  StickControl(std::string name, InputDevice* device, InputControl* parent);
};

// Four direction buttons read as a vector (right − left, up − down).
class DpadControl : public InputControl {
 public:
  DpadControl(std::string name, InputDevice* device, InputControl* parent);
  InputValue Read() const override;
  StateControl* up;
  StateControl* down;
  StateControl* left;
  StateControl* right;
};

// Names of controls and layouts compare without regard to case, as paths in
// data are written by hand.
bool SameControlName(std::string_view a, std::string_view b);
// Matches one path segment against a name; '*' stands for any run of characters.
bool GlobMatch(std::string_view pattern, std::string_view name);

}  // namespace tp
