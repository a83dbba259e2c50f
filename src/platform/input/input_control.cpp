/*
 * Builds trees of named controls, finds controls in them by name, and measures how far a value is
 * from rest. The stored state sits in StateControl leaves. Stick directions and the dpad's axes
 * are functions over those leaves, so they hold no second copy that could fall out of step. Names
 * and patterns are compared without regard to ASCII case.
 */
#include "platform/input/input_control.h"

#include <algorithm>
#include <cmath>

#include "platform/input/input_device.h"

namespace tp {

// Reduces a value to one non-negative size: an axis at -0.7 gives 0.7, a vector (0.6, 0.8) gives
// 1. Rotations and groups give 0, so by this measure they are always at rest.
float Magnitude(const InputValue& value, InputControlType type) {
  switch (type) {
    case InputControlType::Button:
    case InputControlType::Axis: return std::fabs(value.v.x);
    case InputControlType::Vector2: return std::sqrt(value.v.x * value.v.x + value.v.y * value.v.y);
    case InputControlType::Vector3:
      return std::sqrt(value.v.x * value.v.x + value.v.y * value.v.y + value.v.z * value.v.z);
    case InputControlType::Quaternion:
    case InputControlType::Group: return 0;
  }
  return 0;
}

InputControl::InputControl(std::string name, InputControlType type, InputDevice* device, InputControl* parent)
    : name_(std::move(name)), type_(type), device_(device), parent_(parent) {}

InputControl::~InputControl() = default;

// Recurses up to the root, so a child "up" of "leftStick" on a root "Gamepad" reads
// "/Gamepad/leftStick/up".
std::string InputControl::path() const {
  if (!parent_) return "/" + name_;
  return parent_->path() + "/" + name_;
}

namespace {
// Folds A to Z only, independent of locale; other bytes pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

bool SameControlName(std::string_view a, std::string_view b) {
  // Equal lengths let the loop index both views with one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool InputControl::Answers(std::string_view n) const {
  if (SameControlName(n, name_)) return true;
  for (auto& a : aliases_)
    if (SameControlName(n, a)) return true;
  return false;
}

// Looks at direct children only. If several answer to the name, the first in child order wins;
// null means none did.
InputControl* InputControl::Child(std::string_view n) const {
  for (auto& c : children_)
    if (c->Answers(n)) return c.get();
  return nullptr;
}

// Appends every descendant depth first, each parent before its children. The control itself is
// left out, and what is already in the list stays.
void InputControl::Collect(std::vector<InputControl*>& out) {
  for (auto& c : children_) {
    out.push_back(c.get());
    c->Collect(out);
  }
}

Vector2Control::Vector2Control(std::string name, InputDevice* device, InputControl* parent, bool accumulates)
    : InputControl(std::move(name), InputControlType::Vector2, device, parent) {
  x = Add<StateControl>("x", InputControlType::Axis, device, this);
  y = Add<StateControl>("y", InputControlType::Axis, device, this);
  x->accumulates = y->accumulates = accumulates;
}

StickControl::StickControl(std::string name, InputDevice* device, InputControl* parent)
    : Vector2Control(std::move(name), device, parent) {
  // The base constructor has already made x and y. Local copies let the lambdas capture the axis
  // controls themselves instead of this.
  StateControl* ax = x;
  StateControl* ay = y;
  // Each direction keeps its own half of an axis and clamps the other to 0: with y at -0.7, up
  // reads 0 and down reads 0.7.
  Add<DerivedControl>("up", InputControlType::Axis, device, this, [ay] { return InputValue(std::clamp(ay->state, 0.f, 1.f)); });
  Add<DerivedControl>("down", InputControlType::Axis, device, this, [ay] { return InputValue(std::clamp(-ay->state, 0.f, 1.f)); });
  Add<DerivedControl>("left", InputControlType::Axis, device, this, [ax] { return InputValue(std::clamp(-ax->state, 0.f, 1.f)); });
  Add<DerivedControl>("right", InputControlType::Axis, device, this, [ax] { return InputValue(std::clamp(ax->state, 0.f, 1.f)); });
}

DpadControl::DpadControl(std::string name, InputDevice* device, InputControl* parent)
    : InputControl(std::move(name), InputControlType::Vector2, device, parent) {
  up = Add<StateControl>("up", InputControlType::Button, device, this);
  down = Add<StateControl>("down", InputControlType::Button, device, this);
  left = Add<StateControl>("left", InputControlType::Button, device, this);
  right = Add<StateControl>("right", InputControlType::Button, device, this);
  // These lambdas read the four buttons through this, so they depend on the dpad staying at its
  // address.
  Add<DerivedControl>("x", InputControlType::Axis, device, this, [this] { return InputValue(right->state - left->state); });
  Add<DerivedControl>("y", InputControlType::Axis, device, this, [this] { return InputValue(up->state - down->state); });
}

InputValue DpadControl::Read() const {
  // Opposite buttons cancel out, and diagonals are not normalised: up and right both at 1 give (1,
  // 1), of length about 1.41.
  return InputValue(Vector2(right->state - left->state, up->state - down->state));
}

// The pattern must cover the whole text, and '*' may match nothing.
bool GlobMatch(std::string_view p, std::string_view s) {
  // Iterative '*' matching with one backtrack point.
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // Remembers the latest star and where its match begins, at first taking no characters.
      // Earlier stars need no revisiting, because the latest one can absorb whatever they could
      // have.
      star = pi++;
      mark = si;
    } else if (pi < p.size() && Lower(p[pi]) == Lower(s[si])) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      // On a mismatch the star takes one more character and matching resumes behind it. For "*ab"
      // against "aab", the first try fails at the second 'a'; the star then takes the first 'a'
      // and "ab" fits.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Stars left over match nothing; any other leftover pattern character means the text was too
  // short.
  return pi == p.size();
}

}  // namespace tp
