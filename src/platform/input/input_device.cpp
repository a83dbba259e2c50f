/*
 * Builds each device as a tree of named controls and turns setter calls into state changes queued
 * with the input system. Constructors create the leaf controls, add derived controls that read
 * them, and keep raw pointers to the leaves for access by enum or slot; the tree owns them. A
 * setter such as SetKey, Move or BeginTouch packs its changes into one list for Queue, and the
 * controls show the new values once the system's Update applies that list. Mouse and Touchscreen
 * therefore also remember what they have queued, and work out motion and finger slots from that
 * instead of from control state.
 */
#include "platform/input/input_device.h"

#include <algorithm>

#include "platform/input/input_system.h"

namespace tp {

namespace {
int g_nextDeviceId = 1;  // process-wide ids only label devices; no game state

// One row per key that gets a control; alias is null when the key has a single name. A key without
// a row has no control, and KeyName gives "" for it.
struct KeyInfo {
  Key key;
  const char* name;
  const char* alias;
};
// Path names of the keys (the second name is an alias).
constexpr KeyInfo kKeys[] = {
    {Key::A, "a", nullptr}, {Key::B, "b", nullptr}, {Key::C, "c", nullptr}, {Key::D, "d", nullptr},
    {Key::E, "e", nullptr}, {Key::F, "f", nullptr}, {Key::G, "g", nullptr}, {Key::H, "h", nullptr},
    {Key::I, "i", nullptr}, {Key::J, "j", nullptr}, {Key::K, "k", nullptr}, {Key::L, "l", nullptr},
    {Key::M, "m", nullptr}, {Key::N, "n", nullptr}, {Key::O, "o", nullptr}, {Key::P, "p", nullptr},
    {Key::Q, "q", nullptr}, {Key::R, "r", nullptr}, {Key::S, "s", nullptr}, {Key::T, "t", nullptr},
    {Key::U, "u", nullptr}, {Key::V, "v", nullptr}, {Key::W, "w", nullptr}, {Key::X, "x", nullptr},
    {Key::Y, "y", nullptr}, {Key::Z, "z", nullptr},
    {Key::Digit1, "1", "digit1"}, {Key::Digit2, "2", "digit2"}, {Key::Digit3, "3", "digit3"},
    {Key::Digit4, "4", "digit4"}, {Key::Digit5, "5", "digit5"}, {Key::Digit6, "6", "digit6"},
    {Key::Digit7, "7", "digit7"}, {Key::Digit8, "8", "digit8"}, {Key::Digit9, "9", "digit9"},
    {Key::Digit0, "0", "digit0"},
    {Key::Space, "space", nullptr}, {Key::Enter, "enter", "return"}, {Key::Tab, "tab", nullptr},
    {Key::Backquote, "backquote", nullptr}, {Key::Quote, "quote", nullptr}, {Key::Semicolon, "semicolon", nullptr},
    {Key::Comma, "comma", nullptr}, {Key::Period, "period", nullptr}, {Key::Slash, "slash", nullptr},
    {Key::Backslash, "backslash", nullptr}, {Key::LeftBracket, "leftBracket", nullptr},
    {Key::RightBracket, "rightBracket", nullptr}, {Key::Minus, "minus", nullptr}, {Key::Equals, "equals", nullptr},
    {Key::Escape, "escape", nullptr}, {Key::Backspace, "backspace", nullptr}, {Key::Delete, "delete", nullptr},
    {Key::Insert, "insert", nullptr}, {Key::Home, "home", nullptr}, {Key::End, "end", nullptr},
    {Key::PageUp, "pageUp", nullptr}, {Key::PageDown, "pageDown", nullptr},
    {Key::UpArrow, "upArrow", nullptr}, {Key::DownArrow, "downArrow", nullptr},
    {Key::LeftArrow, "leftArrow", nullptr}, {Key::RightArrow, "rightArrow", nullptr},
    {Key::LeftShift, "leftShift", nullptr}, {Key::RightShift, "rightShift", nullptr},
    {Key::LeftCtrl, "leftCtrl", nullptr}, {Key::RightCtrl, "rightCtrl", nullptr},
    {Key::LeftAlt, "leftAlt", nullptr}, {Key::RightAlt, "rightAlt", nullptr},
    {Key::LeftMeta, "leftMeta", nullptr}, {Key::RightMeta, "rightMeta", nullptr},
    {Key::F1, "f1", nullptr}, {Key::F2, "f2", nullptr}, {Key::F3, "f3", nullptr}, {Key::F4, "f4", nullptr},
    {Key::F5, "f5", nullptr}, {Key::F6, "f6", nullptr}, {Key::F7, "f7", nullptr}, {Key::F8, "f8", nullptr},
    {Key::F9, "f9", nullptr}, {Key::F10, "f10", nullptr}, {Key::F11, "f11", nullptr}, {Key::F12, "f12", nullptr},
    {Key::PrintScreen, "printScreen", nullptr},
};

// The larger of two states, so a pair counts as held until both are up: left released (0) with
// right held (1) still reads 1.
InputValue MaxOf(StateControl* a, StateControl* b) { return InputValue(std::max(a->state, b->state)); }
}  // namespace

// Gives the main name and never the alias: Digit1 yields "1", not "digit1".
const char* KeyName(Key k) {
  for (const auto& i : kKeys)
    if (i.key == k) return i.name;
  return "";
}

// --- InputDevice ---------------------------------------------------------------

InputDevice::InputDevice(InputSystem& system, std::vector<std::string> layouts, std::string name)
    : GroupControl(std::move(name), this, nullptr), system_(&system), layouts_(std::move(layouts)),
      id_(g_nextDeviceId++) {}

InputDevice::~InputDevice() = default;

bool InputDevice::IsLayout(std::string_view l) const {
  for (auto& x : layouts_)
    if (SameControlName(l, x)) return true;
  return false;
}

// Walks down one segment at a time: "leftStick/up" looks up "leftStick" here, then "up" below it.
// Empty segments are skipped, so leading, trailing or doubled slashes do no harm. The result is
// null for an unknown name, and also for a path that never leaves the device, such as "" or "/".
InputControl* InputDevice::FindControl(std::string_view path) const {
  const InputControl* at = this;
  size_t pos = 0;
  while (at && pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view seg = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!seg.empty()) at = at->Child(seg);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return at == this ? nullptr : const_cast<InputControl*>(at);
}

// The list is collected on the first call and then kept, so a control added after that call would
// not show up in it. The pointers belong to the tree and live as long as the device.
const std::vector<InputControl*>& InputDevice::allControls() {
  if (all_.empty()) Collect(all_);
  return all_;
}

// The system looks the device up in its own list and drops the event if it is not there, so
// nothing can be queued from a constructor.
void InputDevice::Queue(std::vector<std::pair<StateControl*, float>> changes) {
  system_->QueueEvent(*this, std::move(changes));
}

// Only controls that own or wrap leaves can be set: a derived control such as "shift", a group or
// an unknown path gives false and queues nothing. Sticks are handled by the Vector2Control branch.
// Values go in as given, without the clamping that SetStick and SetTrigger do.
bool InputDevice::QueueValue(std::string_view path, InputValue value) {
  InputControl* c = FindControl(path);
  if (!c) return false;
  std::vector<std::pair<StateControl*, float>> ch;
  if (auto* s = dynamic_cast<StateControl*>(c)) {
    ch.push_back({s, value.v.x});
  } else if (auto* v = dynamic_cast<Vector2Control*>(c)) {
    ch.push_back({v->x, value.v.x});
    ch.push_back({v->y, value.v.y});
  } else if (auto* d = dynamic_cast<DpadControl*>(c)) {
    // All four directions are written each time, so swinging from right to left also releases
    // right. A value of (0.7, -0.2) presses right and clears the other three; exactly 0.5 presses
    // nothing.
    ch.push_back({d->right, value.v.x > 0.5f ? 1.f : 0.f});
    ch.push_back({d->left, value.v.x < -0.5f ? 1.f : 0.f});
    ch.push_back({d->up, value.v.y > 0.5f ? 1.f : 0.f});
    ch.push_back({d->down, value.v.y < -0.5f ? 1.f : 0.f});
  } else {
    return false;
  }
  Queue(std::move(ch));
  return true;
}

// --- Keyboard ------------------------------------------------------------------

Keyboard::Keyboard(InputSystem& system) : InputDevice(system, {"Keyboard"}, "Keyboard") {
  for (const auto& i : kKeys) {
    auto* c = Add<StateControl>(i.name, InputControlType::Button, this, this);
    if (i.alias) c->AddAlias(i.alias);
    // Indexed by the enum value, so keys without a table row stay null; SetKey and IsDown check
    // for that.
    keys_[size_t(i.key)] = c;
  }
  // Either of a pair of modifier keys.
  auto either = [this](const char* name, Key a, Key b) {
    // The leaves are looked up now and captured by the read function, so this has to run after the
    // loop above has filled keys_. The device owns both leaves and the derived control, so the
    // captured pointers last as long as it does.
    StateControl* ka = keys_[size_t(a)];
    StateControl* kb = keys_[size_t(b)];
    Add<DerivedControl>(name, InputControlType::Button, this, this, [ka, kb] { return MaxOf(ka, kb); });
  };
  either("shift", Key::LeftShift, Key::RightShift);
  either("ctrl", Key::LeftCtrl, Key::RightCtrl);
  either("alt", Key::LeftAlt, Key::RightAlt);
}

void Keyboard::SetKey(Key k, bool down) {
  if (k == Key::None || k >= Key::Count || !keys_[size_t(k)]) return;
  Queue({{keys_[size_t(k)], down ? 1.f : 0.f}});
}

// --- Mouse ---------------------------------------------------------------------

Mouse::Mouse(InputSystem& system) : InputDevice(system, {"Mouse", "Pointer"}, "Mouse") {
  position_ = Add<Vector2Control>("position", this, this);
  // The last argument makes delta and scroll accumulate: two moves of 5 and 3 pixels within one
  // frame read as 8, where position just takes the latest value.
  delta_ = Add<Vector2Control>("delta", this, this, true);
  scroll_ = Add<Vector2Control>("scroll", this, this, true);
  // The order has to match the MouseButton values, because SetButton and IsDown index buttons_
  // with them.
  const char* names[5] = {"leftButton", "rightButton", "middleButton", "backButton", "forwardButton"};
  for (int i = 0; i < 5; ++i) buttons_[size_t(i)] = Add<StateControl>(names[i], InputControlType::Button, this, this);
  // "press" mirrors the left button. Touchscreen offers "press", "position" and "delta" too, so a
  // path through the shared "Pointer" layout finds them on either device.
  StateControl* left = buttons_[0];
  Add<DerivedControl>("press", InputControlType::Button, this, this, [left] { return InputValue(left->state); });
}

// Motion is measured from the last queued position, as the position control lags until Update.
// From (0, 0), moves to x = 10 and then 15 in one frame queue deltas of 10 and 5, which add up to
// 15; measured from the control they would be 10 and 15.
void Mouse::Move(Vector2 position) { Move(position, position - queuedPosition_); }

void Mouse::Move(Vector2 position, Vector2 delta) {
  // Recorded here too, so that a later Move without a delta starts from this point.
  queuedPosition_ = position;
  Queue({{position_->x, position.x}, {position_->y, position.y}, {delta_->x, delta.x}, {delta_->y, delta.y}});
}

void Mouse::SetButton(MouseButton b, bool down) {
  if (size_t(b) >= buttons_.size()) return;
  Queue({{buttons_[size_t(b)], down ? 1.f : 0.f}});
}

void Mouse::Scroll(Vector2 amount) { Queue({{scroll_->x, amount.x}, {scroll_->y, amount.y}}); }

// --- Gamepad -------------------------------------------------------------------

Gamepad::Gamepad(InputSystem& system, std::string name) : InputDevice(system, {"Gamepad"}, std::move(name)) {
  sticks_[0] = Add<StickControl>("leftStick", this, this);
  sticks_[1] = Add<StickControl>("rightStick", this, this);
  auto* dpad = Add<DpadControl>("dpad", this, this);
  triggers_[0] = Add<StateControl>("leftTrigger", InputControlType::Button, this, this);
  triggers_[1] = Add<StateControl>("rightTrigger", InputControlType::Button, this, this);
  struct B {
    GamepadButton b;
    const char* name;
    const char* alias;
  };
  const B bs[] = {{GamepadButton::South, "buttonSouth", "a"},   {GamepadButton::East, "buttonEast", "b"},
                  {GamepadButton::West, "buttonWest", "x"},     {GamepadButton::North, "buttonNorth", "y"},
                  {GamepadButton::LeftShoulder, "leftShoulder", nullptr},
                  {GamepadButton::RightShoulder, "rightShoulder", nullptr},
                  {GamepadButton::Start, "start", nullptr},     {GamepadButton::Select, "select", nullptr},
                  {GamepadButton::LeftStickPress, "leftStickPress", nullptr},
                  {GamepadButton::RightStickPress, "rightStickPress", nullptr}};
  for (const auto& b : bs) {
    auto* c = Add<StateControl>(b.name, InputControlType::Button, this, this);
    if (b.alias) c->AddAlias(b.alias);
    buttons_[size_t(b.b)] = c;
  }
  // The d-pad's own leaves are reused instead of making new ones, so SetButton and the "dpad"
  // control share one state. With the ten buttons above, these four fill every entry of buttons_,
  // which is why SetButton needs no null check.
  buttons_[size_t(GamepadButton::DpadUp)] = dpad->up;
  buttons_[size_t(GamepadButton::DpadDown)] = dpad->down;
  buttons_[size_t(GamepadButton::DpadLeft)] = dpad->left;
  buttons_[size_t(GamepadButton::DpadRight)] = dpad->right;
}

void Gamepad::SetButton(GamepadButton b, bool down) {
  if (b >= GamepadButton::Count) return;
  Queue({{buttons_[size_t(b)], down ? 1.f : 0.f}});
}

// Each axis is clamped on its own, so (1, 1) stays as it is, with a length of about 1.41. The mask
// keeps the index at 0 or 1.
void Gamepad::SetStick(GamepadStick s, Vector2 v) {
  StickControl* st = sticks_[size_t(s) & 1];
  Queue({{st->x, std::clamp(v.x, -1.f, 1.f)}, {st->y, std::clamp(v.y, -1.f, 1.f)}});
}

void Gamepad::SetTrigger(GamepadTrigger t, float v) { Queue({{triggers_[size_t(t) & 1], std::clamp(v, 0.f, 1.f)}}); }

// --- Touchscreen ---------------------------------------------------------------

Touchscreen::Touchscreen(InputSystem& system) : InputDevice(system, {"Touchscreen", "Pointer"}, "Touchscreen") {
  primarySlot_ = Add<StateControl>("primaryTouchIndex", InputControlType::Axis, this, this);
  // Written directly, as no event can have been queued yet. The default of 0 would point the
  // pointer controls at slot 0 before any touch.
  primarySlot_->state = -1;
  for (int i = 0; i < kMaxTouches; ++i) {
    Slot& s = slots_[size_t(i)];
    s.group = Add<GroupControl>("touch" + std::to_string(i), this, this);
    s.position = s.group->Add<Vector2Control>("position", this, s.group);
    s.delta = s.group->Add<Vector2Control>("delta", this, s.group, true);
    s.press = s.group->Add<StateControl>("press", InputControlType::Button, this, s.group);
  }
  // The pointer's view: the primary finger (the last one while none is down).
  auto primary = [this](auto pick) {
    // The slot is looked up on each read, so the pointer controls switch fingers as soon as an
    // event changes primarySlot_. Before the first touch they read zero.
    return [this, pick]() -> InputValue {
      int i = int(primarySlot_->state);
      if (i < 0 || i >= kMaxTouches) return InputValue();
      return pick(slots_[size_t(i)]);
    };
  };
  auto pos = [](const Slot& s) { return s.position->Read(); };
  auto del = [](const Slot& s) { return s.delta->Read(); };
  auto prs = [](const Slot& s) { return s.press->Read(); };
  auto* pt = Add<GroupControl>("primaryTouch", this, this);
  pt->Add<DerivedControl>("position", InputControlType::Vector2, this, pt, primary(pos));
  pt->Add<DerivedControl>("delta", InputControlType::Vector2, this, pt, primary(del));
  pt->Add<DerivedControl>("press", InputControlType::Button, this, pt, primary(prs));
  // The same three readers again, this time directly on the device, under the names that Mouse
  // uses.
  Add<DerivedControl>("position", InputControlType::Vector2, this, this, primary(pos));
  Add<DerivedControl>("delta", InputControlType::Vector2, this, this, primary(del));
  Add<DerivedControl>("press", InputControlType::Button, this, this, primary(prs));
}

// The used flag has to be tested as well, because a slot keeps its old finger id after the finger
// lifts.
int Touchscreen::SlotOf(int64_t finger) const {
  for (int i = 0; i < kMaxTouches; ++i)
    if (slots_[size_t(i)].used && slots_[size_t(i)].finger == finger) return i;
  return -1;
}

// Counts fingers as queued, which can run ahead of the press controls until Update.
int Touchscreen::activeTouches() const {
  int n = 0;
  for (auto& s : slots_) n += s.used ? 1 : 0;
  return n;
}

// A finger that is already down is treated as a move. Otherwise it takes the lowest free slot:
// with slots 0 and 1 in use, lifting the finger in slot 0 gives that slot to the next one.
bool Touchscreen::BeginTouch(int64_t finger, Vector2 p) {
  if (SlotOf(finger) >= 0) {
    MoveTouch(finger, p);
    return true;
  }
  int i = 0;
  while (i < kMaxTouches && slots_[size_t(i)].used) ++i;
  if (i == kMaxTouches) return false;
  Slot& s = slots_[size_t(i)];
  s.used = true;
  s.finger = finger;
  s.last = p;
  // Position and press travel in one event, so an action that reacts to the press already reads
  // the new finger's position.
  std::vector<std::pair<StateControl*, float>> ch = {
      {s.position->x, p.x}, {s.position->y, p.y}, {s.delta->x, 0.f}, {s.delta->y, 0.f}, {s.press, 1.f}};
  // primary_ follows the queue while primarySlot_ changes with the event, so the pointer controls
  // switch to this finger together with its press. A finger that was already down is not promoted
  // when the primary one lifts.
  if (primary_ < 0) {
    primary_ = i;
    ch.insert(ch.begin(), {primarySlot_, float(i)});
  }
  Queue(std::move(ch));
  return true;
}

void Touchscreen::MoveTouch(int64_t finger, Vector2 p) {
  int i = SlotOf(finger);
  if (i < 0) return;
  Slot& s = slots_[size_t(i)];
  // Measured from the last queued position, as in Mouse::Move, so several moves in one frame add
  // up to the whole distance.
  Vector2 d = p - s.last;
  s.last = p;
  Queue({{s.position->x, p.x}, {s.position->y, p.y}, {s.delta->x, d.x}, {s.delta->y, d.y}});
}

void Touchscreen::EndTouch(int64_t finger) {
  int i = SlotOf(finger);
  if (i < 0) return;
  Slot& s = slots_[size_t(i)];
  // The slot is free at once, even before Update. If a new finger takes it in the same frame,
  // release and press are still separate events, and actions are evaluated after each.
  s.used = false;
  std::vector<std::pair<StateControl*, float>> ch = {{s.press, 0.f}};
  // The pointer lifts with its finger (keeping its last position); the next
  // finger down becomes the primary one.
  if (primary_ == i) primary_ = -1;
  Queue(std::move(ch));
}

}  // namespace tp
