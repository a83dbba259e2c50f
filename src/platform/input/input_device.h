#pragma once
// Input devices of a client: keyboard, mouse, gamepads, the touch screen, and
// the virtual devices that on-screen controls drive. A device is a tree of
// controls addressed by path (see input_control.h).
//
// Every setter here queues a state event in the client's InputSystem; the
// event is applied, and actions react to it, at the start of the next frame,
// in the order the events were queued. Tests drive input through these
// setters; the SDL layer (sdl_input.h) only translates window events into them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/input_control.h"

namespace tp {

class InputSystem;

class InputDevice : public GroupControl {
 public:
  // `layouts`: this layout first, then the ones it also answers to
  // (a mouse is also a "Pointer").
  InputDevice(InputSystem& system, std::vector<std::string> layouts, std::string name);
  ~InputDevice() override;

  const std::string& layout() const { return layouts_.front(); }
  bool IsLayout(std::string_view layout) const;
  int deviceId() const { return id_; }
  // Made by on-screen controls rather than plugged in.
  bool isVirtual = false;
  InputSystem& system() const { return *system_; }

  // A control by path below the device ("leftStick/up").
  InputControl* FindControl(std::string_view path) const;
  const std::vector<InputControl*>& allControls();

  // Sets a control by path to a value (buttons and axes take x; vector
  // controls take x and y). The way on-screen controls drive virtual devices.
  bool QueueValue(std::string_view path, InputValue value);

 protected:
  void Queue(std::vector<std::pair<StateControl*, float>> changes);

 private:
  InputSystem* system_;
  std::vector<std::string> layouts_;
  int id_;
  std::vector<InputControl*> all_;
};

// Physical keys, named in paths as in the table in input_device.cpp
// ("<Keyboard>/space", "<Keyboard>/upArrow", "<Keyboard>/1").
enum class Key {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Space, Enter, Tab, Backquote, Quote, Semicolon, Comma, Period, Slash, Backslash,
  LeftBracket, RightBracket, Minus, Equals, Escape, Backspace, Delete, Insert,
  Home, End, PageUp, PageDown, UpArrow, DownArrow, LeftArrow, RightArrow,
  LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, LeftMeta, RightMeta,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, PrintScreen,
  Count
};
const char* KeyName(Key k);

class Keyboard : public InputDevice {
 public:
  explicit Keyboard(InputSystem& system);
  void SetKey(Key k, bool down);
  StateControl* key(Key k) const { return keys_[size_t(k)]; }
  bool IsDown(Key k) const { return keys_[size_t(k)] && keys_[size_t(k)]->state >= 0.5f; }

 private:
  std::array<StateControl*, size_t(Key::Count)> keys_{};
};

enum class MouseButton { Left = 0, Right = 1, Middle = 2, Back = 3, Forward = 4 };

// Positions are screen pixels with the origin at the bottom left, as the UI uses.
class Mouse : public InputDevice {
 public:
  explicit Mouse(InputSystem& system);
  // Moves the pointer to `position`; `delta` is the motion (the move itself when omitted).
  void Move(Vector2 position);
  void Move(Vector2 position, Vector2 delta);
  void SetButton(MouseButton b, bool down);
  void Scroll(Vector2 amount);
  Vector2 position() const { return position_->ReadVector2(); }
  Vector2 delta() const { return delta_->ReadVector2(); }  // this frame's motion
  bool IsDown(MouseButton b) const { return buttons_[size_t(b)]->state >= 0.5f; }

 private:
  Vector2Control* position_;
  Vector2Control* delta_;
  Vector2Control* scroll_;
  std::array<StateControl*, 5> buttons_{};
  Vector2 queuedPosition_{0, 0};
};

enum class GamepadButton {
  South = 0, East, West, North, LeftShoulder, RightShoulder, Start, Select,
  LeftStickPress, RightStickPress, DpadUp, DpadDown, DpadLeft, DpadRight, Count
};
enum class GamepadStick { Left = 0, Right = 1 };
enum class GamepadTrigger { Left = 0, Right = 1 };

// What makes a gamepad rumble (the SDL controller; a fake in tests).
// Strengths are 0..1 for the low- and high-frequency motors.
class IRumbleMotor {
 public:
  virtual ~IRumbleMotor() = default;
  virtual void Rumble(float low, float high, double seconds) = 0;
};

class Gamepad : public InputDevice {
 public:
  Gamepad(InputSystem& system, std::string name);
  void SetButton(GamepadButton b, bool down);
  // -1..1 each, +y up.
  void SetStick(GamepadStick s, Vector2 value);
  void SetTrigger(GamepadTrigger t, float value);
  StickControl* leftStick() const { return sticks_[0]; }
  StickControl* rightStick() const { return sticks_[1]; }
  StateControl* button(GamepadButton b) const { return buttons_[size_t(b)]; }

  std::shared_ptr<IRumbleMotor> motor;

 private:
  std::array<StickControl*, 2> sticks_{};
  std::array<StateControl*, 2> triggers_{};
  std::array<StateControl*, size_t(GamepadButton::Count)> buttons_{};
};

// Up to ten fingers, each in its own slot "touch0".."touch9" with position,
// delta and press; the slot of the first finger down is also the pointer's
// "position", "delta" and "press".
class Touchscreen : public InputDevice {
 public:
  static constexpr int kMaxTouches = 10;
  explicit Touchscreen(InputSystem& system);
  // `finger` is any id the platform gives a finger; false when all slots are taken.
  bool BeginTouch(int64_t finger, Vector2 position);
  void MoveTouch(int64_t finger, Vector2 position);
  void EndTouch(int64_t finger);
  // The slot of a finger that is down, or -1.
  int SlotOf(int64_t finger) const;
  int activeTouches() const;

 private:
  struct Slot {
    GroupControl* group = nullptr;
    Vector2Control* position = nullptr;
    Vector2Control* delta = nullptr;
    StateControl* press = nullptr;
    bool used = false;      // as queued (a finger is down in it)
    int64_t finger = 0;
    Vector2 last{0, 0};     // last queued position
  };
  std::array<Slot, kMaxTouches> slots_{};
  int primary_ = -1;        // as queued
  StateControl* primarySlot_;  // the slot index the pointer controls read, applied with the events
};

}  // namespace tp
