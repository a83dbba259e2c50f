/*
 * Turns SDL events into changes on the input system's keyboard, mouse, touchscreen and gamepads.
 * OnSdlEvent sorts an event by type, lets small helpers convert key codes, buttons, axes and
 * positions, and calls the matching device setter; an event with no counterpart is dropped. Open
 * controllers sit in pads_ under SDL's instance id: an added event opens one, a removed event or
 * the destructor closes it, and axis and button events are looked up there. Pads hold the latest
 * raw axes, because a stick is sent on as a pair although SDL reports one axis at a time.
 */
#include "platform/input/sdl_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/engine/log.h"
#include "platform/engine/ui.h"

namespace tp {

namespace {

// The three ranges are mapped by offset, so Key must list its letters, digits and function keys in
// SDL's order without gaps: SDL_SCANCODE_C is A + 2 and becomes Key::A + 2. A scancode with no
// case gives Key::None, which OnSdlEvent drops.
Key KeyOfScancode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return Key(int(Key::A) + (s - SDL_SCANCODE_A));
  // SDL places 0 after 9, so the 0 key maps to Digit1 + 9, not to a value before Digit1.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return Key(int(Key::Digit1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return Key(int(Key::F1) + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Key::Enter;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_GRAVE: return Key::Backquote;
    case SDL_SCANCODE_APOSTROPHE: return Key::Quote;
    case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_PERIOD: return Key::Period;
    case SDL_SCANCODE_SLASH: return Key::Slash;
    case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
    case SDL_SCANCODE_LEFTBRACKET: return Key::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::RightBracket;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    case SDL_SCANCODE_EQUALS: return Key::Equals;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_PRINTSCREEN: return Key::PrintScreen;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_UP: return Key::UpArrow;
    case SDL_SCANCODE_DOWN: return Key::DownArrow;
    case SDL_SCANCODE_LEFT: return Key::LeftArrow;
    case SDL_SCANCODE_RIGHT: return Key::RightArrow;
    case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::RightShift;
    case SDL_SCANCODE_LCTRL: return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL: return Key::RightCtrl;
    case SDL_SCANCODE_LALT: return Key::LeftAlt;
    case SDL_SCANCODE_RALT: return Key::RightAlt;
    case SDL_SCANCODE_LGUI: return Key::LeftMeta;
    case SDL_SCANCODE_RGUI: return Key::RightMeta;
    default: return Key::None;
  }
}

// Maps face buttons by position rather than by letter. `out` is written only when the result is
// true, so a caller must test the result before reading it.
bool ButtonOf(uint8_t b, GamepadButton& out) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: out = GamepadButton::South; return true;
    case SDL_CONTROLLER_BUTTON_B: out = GamepadButton::East; return true;
    case SDL_CONTROLLER_BUTTON_X: out = GamepadButton::West; return true;
    case SDL_CONTROLLER_BUTTON_Y: out = GamepadButton::North; return true;
    case SDL_CONTROLLER_BUTTON_BACK: out = GamepadButton::Select; return true;
    case SDL_CONTROLLER_BUTTON_START: out = GamepadButton::Start; return true;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: out = GamepadButton::LeftStickPress; return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: out = GamepadButton::RightStickPress; return true;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: out = GamepadButton::LeftShoulder; return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: out = GamepadButton::RightShoulder; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: out = GamepadButton::DpadUp; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = GamepadButton::DpadDown; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = GamepadButton::DpadLeft; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = GamepadButton::DpadRight; return true;
    default: return false;
  }
}

bool MouseButtonOf(uint8_t b, MouseButton& out) {
  switch (b) {
    case SDL_BUTTON_LEFT: out = MouseButton::Left; return true;
    case SDL_BUTTON_RIGHT: out = MouseButton::Right; return true;
    case SDL_BUTTON_MIDDLE: out = MouseButton::Middle; return true;
    case SDL_BUTTON_X1: out = MouseButton::Back; return true;
    case SDL_BUTTON_X2: out = MouseButton::Forward; return true;
    default: return false;
  }
}

// The int16 range is lopsided, so each sign has its own divisor: -32768 gives exactly -1 and 32767
// exactly 1.
float AxisValue(int16_t v) { return v < 0 ? float(v) / 32768.f : float(v) / 32767.f; }

// Rumble through SDL; the controller belongs to SdlInput, which drops the
// motor before closing it.
class SdlRumbleMotor : public IRumbleMotor {
 public:
  explicit SdlRumbleMotor(SDL_GameController* gc) : gc_(gc) {}
  void Rumble(float low, float high, double seconds) override {
    if (!gc_) return;
    // Clamped before the cast, since converting a float outside the Uint16 range is undefined. A
    // strength of 0.5 becomes 32767.
    auto strength = [](float x) { return Uint16(std::clamp(x, 0.f, 1.f) * 65535.f); };
    // Rounds to the nearest millisecond, so 0.0126 s becomes 13 ms; a negative length counts as 0.
    Uint32 ms = Uint32(std::max(0.0, seconds) * 1000.0 + 0.5);
    SDL_GameControllerRumble(gc_, strength(low), strength(high), ms);
  }
  // The motor is shared and may outlive the controller. With the pointer cleared, a later Rumble
  // does nothing instead of using a closed handle.
  void Drop() { gc_ = nullptr; }

 private:
  SDL_GameController* gc_;
};

}  // namespace

Vector2 ApplyStickDeadzone(Vector2 raw, float min, float max) {
  float len = std::sqrt(raw.x * raw.x + raw.y * raw.y);
  // The second test matters when min is negative: a centred stick would otherwise divide by zero
  // below.
  if (len <= min || len <= 0) return {0, 0};
  // When max is not above min there is no ramp, and anything past min reads as full.
  float scaled = max > min ? std::min(1.f, (len - min) / (max - min)) : 1.f;
  return raw * (scaled / len);
}

// If the subsystem fails to start, controllerSubsystem_ stays false: no controller is opened and
// the destructor has nothing to quit, while keyboard, mouse and touch events still work.
SdlInput::SdlInput(InputSystem& system, const std::filesystem::path& mappings) : system_(system) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    system_.context().log.Warning(std::string("Game controllers unavailable: ") + SDL_GetError());
    return;
  }
  controllerSubsystem_ = true;
  std::error_code ec;
  // The error_code overload keeps an unreadable path from throwing; it then counts as not
  // existing.
  if (!mappings.empty() && std::filesystem::exists(mappings, ec)) {
    int n = SDL_GameControllerAddMappingsFromFile(mappings.string().c_str());
    if (n < 0) system_.context().log.Warning(std::string("Controller mappings not read: ") + SDL_GetError());
  }
}

// CloseController erases its entry, which is what ends the loop. All controllers must be closed
// before the subsystem is quit.
SdlInput::~SdlInput() {
  while (!pads_.empty()) CloseController(pads_.begin()->first);
  if (controllerSubsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlInput::OpenController(int deviceIndex) {
  if (!controllerSubsystem_ || !SDL_IsGameController(deviceIndex)) return;
  // The device index is good only for opening, as it shifts when devices come and go. Later events
  // carry the instance id, so that is the key.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || pads_.count(id)) return;  // already open (added twice at start-up)
  SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
  if (!gc) {
    system_.context().log.Warning(std::string("Controller not opened: ") + SDL_GetError());
    return;
  }
  const char* name = SDL_GameControllerName(gc);
  Pad p;
  p.controller = gc;
  p.device = system_.AddGamepad(name ? name : "Gamepad");
  p.device->motor = std::make_shared<SdlRumbleMotor>(gc);
  pads_[id] = p;
  system_.context().log.Info(std::string("Controller connected: ") + (name ? name : "?"));
}

// The order matters. The entry leaves pads_ first, so callbacks fired by RemoveDevice no longer
// find it; the motor drops its handle before SDL closes the controller. `p` is a copy because
// erasing destroys the entry.
void SdlInput::CloseController(int32_t instanceId) {
  auto it = pads_.find(instanceId);
  if (it == pads_.end()) return;
  Pad p = it->second;
  pads_.erase(it);
  if (p.device) {
    if (auto m = std::dynamic_pointer_cast<SdlRumbleMotor>(p.device->motor)) m->Drop();
    system_.RemoveDevice(p.device);
  }
  if (p.controller) SDL_GameControllerClose(static_cast<SDL_GameController*>(p.controller));
}

// Stick 0 uses axes 0 and 1, stick 1 uses axes 2 and 3. Both are sent even if one changed, because
// the radial dead zone needs the whole vector.
void SdlInput::PushStick(Pad& p, int stick) {
  const auto& s = system_.gamepadSettings();
  // SDL's y axes point down; ours up.
  Vector2 raw(p.axes[stick * 2], -p.axes[stick * 2 + 1]);
  p.device->SetStick(stick == 0 ? GamepadStick::Left : GamepadStick::Right,
                     ApplyStickDeadzone(raw, s.stickDeadzoneMin, s.stickDeadzoneMax));
}

// Sends ordinary releases for what reads as down, so actions end as if the player had let go.
// Gamepads and real fingers are left alone.
void SdlInput::ReleaseAll() {
  Keyboard& kb = system_.keyboard();
  for (int k = 1; k < int(Key::Count); ++k)
    if (kb.IsDown(Key(k))) kb.SetKey(Key(k), false);
  Mouse& m = system_.mouse();
  // Relies on the five mouse buttons being numbered 0 to 4.
  for (int b = 0; b < 5; ++b)
    if (m.IsDown(MouseButton(b))) m.SetButton(MouseButton(b), false);
  if (mouseFingerDown_) {
    system_.touchscreen().EndTouch(kMouseFinger);
    mouseFingerDown_ = false;
  }
}

Vector2 SdlInput::ScaleOf(uint32_t windowId) const {
  // Window points to screen pixels (a high-density display has more pixels than points).
  const Screen& sc = system_.context().Get<Screen>();
  SDL_Window* w = windowId ? SDL_GetWindowFromID(windowId) : nullptr;
  int ww = 0, wh = 0;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  // Window id 0, an unknown window or one without a size falls back to a scale of 1, which also
  // avoids dividing by zero.
  if (ww <= 0 || wh <= 0) return {1, 1};
  return {float(sc.width) / float(ww), float(sc.height) / float(wh)};
}

Vector2 SdlInput::ToScreen(uint32_t windowId, float x, float y) const {
  const Screen& sc = system_.context().Get<Screen>();
  Vector2 k = ScaleOf(windowId);
  // Scales first, then flips: on a screen 1200 pixels high with scale 2, a y of 100 points becomes
  // 1200 - 200 = 1000.
  return {x * k.x, float(sc.height) - y * k.y};
}

void SdlInput::OnSdlEvent(const void* ev) {
  if (!ev) return;
  const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // A held key makes SDL send repeated key-downs; dropping them leaves one press and one
      // release.
      if (e.key.repeat) return;
      Key k = KeyOfScancode(e.key.keysym.scancode);
      if (k != Key::None) system_.keyboard().SetKey(k, e.type == SDL_KEYDOWN);
      return;
    }
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;  // the finger events carry it
      Vector2 pos = ToScreen(e.motion.windowID, float(e.motion.x), float(e.motion.y));
      if (system_.mouseAsTouch) {
        // With no finger down, mouse motion is mere hovering, which a touchscreen cannot report.
        if (mouseFingerDown_) system_.touchscreen().MoveTouch(kMouseFinger, pos);
        return;
      }
      Vector2 k = ScaleOf(e.motion.windowID);
      // A delta is scaled and its y negated, but it takes no height offset as a position does.
      system_.mouse().Move(pos, Vector2(float(e.motion.xrel) * k.x, -float(e.motion.yrel) * k.y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (system_.mouseAsTouch) {
        if (e.button.button != SDL_BUTTON_LEFT) return;
        Vector2 pos = ToScreen(e.button.windowID, float(e.button.x), float(e.button.y));
        // The flag takes BeginTouch's result, so if the touch is refused, later motion and release
        // are ignored too.
        if (down && !mouseFingerDown_) mouseFingerDown_ = system_.touchscreen().BeginTouch(kMouseFinger, pos);
        else if (!down && mouseFingerDown_) {
          // Moves to the release point first, so the touch ends where the button came up.
          system_.touchscreen().MoveTouch(kMouseFinger, pos);
          system_.touchscreen().EndTouch(kMouseFinger);
          mouseFingerDown_ = false;
        }
        return;
      }
      MouseButton b;
      if (MouseButtonOf(e.button.button, b)) system_.mouse().SetButton(b, down);
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID || system_.mouseAsTouch) return;
      float sx = e.wheel.preciseX, sy = e.wheel.preciseY;
      // A flipped direction means SDL's values have the opposite sign; negating them gives one
      // convention for both settings.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) sx = -sx, sy = -sy;
      system_.mouse().Scroll(Vector2(sx, sy));
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const Screen& sc = system_.context().Get<Screen>();
      // Finger coordinates run from 0 to 1 with y down, so no window scale is needed: y 0.25 on a
      // screen 1000 high becomes 750.
      Vector2 pos(e.tfinger.x * float(sc.width), (1.f - e.tfinger.y) * float(sc.height));
      Touchscreen& ts = system_.touchscreen();
      int64_t id = int64_t(e.tfinger.fingerId);
      if (id == kMouseFinger) id ^= 1;  // keep real fingers apart from the mouse's
      if (e.type == SDL_FINGERDOWN) ts.BeginTouch(id, pos);
      else if (e.type == SDL_FINGERMOTION) ts.MoveTouch(id, pos);
      else {
        ts.MoveTouch(id, pos);
        ts.EndTouch(id);
      }
      return;
    }
    // `which` means different things here: a device index when added, an instance id when removed.
    case SDL_CONTROLLERDEVICEADDED: OpenController(e.cdevice.which); return;
    case SDL_CONTROLLERDEVICEREMOVED: CloseController(e.cdevice.which); return;
    case SDL_CONTROLLERAXISMOTION: {
      auto it = pads_.find(e.caxis.which);
      // The bound protects the six-element axes array; events from a controller that was not
      // opened are skipped.
      if (it == pads_.end() || e.caxis.axis >= 6) return;
      Pad& p = it->second;
      p.axes[e.caxis.axis] = AxisValue(e.caxis.value);
      switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
        case SDL_CONTROLLER_AXIS_LEFTY: PushStick(p, 0); break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
        case SDL_CONTROLLER_AXIS_RIGHTY: PushStick(p, 1); break;
        // Triggers rest at 0 rather than mid-range, so negative values are cut off. They get no
        // dead zone here.
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: p.device->SetTrigger(GamepadTrigger::Left, std::max(0.f, p.axes[4])); break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: p.device->SetTrigger(GamepadTrigger::Right, std::max(0.f, p.axes[5])); break;
        default: break;
      }
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      auto it = pads_.find(e.cbutton.which);
      GamepadButton b;
      if (it == pads_.end() || !ButtonOf(e.cbutton.button, b)) return;
      it->second.device->SetButton(b, e.type == SDL_CONTROLLERBUTTONDOWN);
      return;
    }
    case SDL_WINDOWEVENT:
      // Keys released while another window has the focus never reach us.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll();
      return;
    default: return;
  }
}

}  // namespace tp
