/*
 * Turns named bindings into live actions: text paths such as "<Gamepad>/leftStick" are resolved to
 * device controls, the controls are read, and changes are reported as started, performed and
 * cancelled callbacks. An asset owns maps, and a map owns actions and the flat list of bindings
 * they share. Enabling an action registers it with the input system and builds its sources, one
 * per resolved control or composite. Evaluate then reads those sources, picks a value and moves
 * the phase on. Handlers run in the middle of that work and may disable the action, so the code
 * checks enabled_ again after firing wherever it has more to do.
 */
#include "platform/input/input_action.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/engine/context.h"
#include "platform/input/input_device.h"
#include "platform/input/input_system.h"

namespace tp {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text and lives no longer
// than that text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "Name(a=1,b=2)" -> "Name", {a: 1, b: 2}. False when malformed.
bool ParseCall(std::string_view text, std::string& name, std::map<std::string, float>& params) {
  // A bare name without parentheses is accepted and leaves params empty. Each value must be a
  // number to its last character, so "a=1x" fails, while empty items as in "a=1,,b=2" are skipped.
  // If a key is repeated, the last value wins.
  text = Trim(text);
  size_t open = text.find('(');
  name = std::string(Trim(text.substr(0, open)));
  params.clear();
  if (name.empty()) return false;
  if (open == std::string_view::npos) return true;
  if (text.back() != ')') return false;
  // The text is known to end in ')' after the '(', so it holds at least open + 2 characters and
  // the subtraction cannot wrap. For "P(a=1)" open is 1 and the size is 6, which leaves the 3
  // characters "a=1".
  std::string_view inner = text.substr(open + 1, text.size() - open - 2);
  while (!inner.empty()) {
    size_t comma = inner.find(',');
    std::string_view item = Trim(inner.substr(0, comma));
    inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    std::string key(Trim(item.substr(0, eq)));
    std::string val(Trim(item.substr(eq + 1)));
    if (key.empty() || val.empty()) return false;
    char* end = nullptr;
    float f = std::strtof(val.c_str(), &end);
    if (!end || *end != '\0') return false;
    params[key] = f;
  }
  return true;
}

enum class CompositeKind { None, Vector2D, Axis1D };

struct CompositeSpec {
  CompositeKind kind = CompositeKind::None;
  int mode = 0;  // 2D: 0 digital normalised, 1 digital, 2 analog
};

// Used both when data is loaded and when bindings are resolved. A mode is cut to a whole number
// and must lie in 0 to 2; without one it is 0. Parameters of a one-axis composite are parsed but
// not used. The result must be checked, since out.kind may be set even when false is returned.
bool ParseComposite(std::string_view text, CompositeSpec& out) {
  std::string name;
  std::map<std::string, float> params;
  if (!ParseCall(text, name, params)) return false;
  if (SameControlName(name, "2DVector") || SameControlName(name, "Dpad")) {
    out.kind = CompositeKind::Vector2D;
    auto m = params.find("mode");
    out.mode = m == params.end() ? 0 : int(m->second);
    return out.mode >= 0 && out.mode <= 2;
  }
  if (SameControlName(name, "1DAxis") || SameControlName(name, "Axis")) {
    out.kind = CompositeKind::Axis1D;
    return true;
  }
  return false;
}

// Index of a composite part by name, or -1.
int PartIndex(CompositeKind k, std::string_view part) {
  // The position in these tables is the part number that Source::Read asks for, so the order here
  // and the numbers there must change together.
  static const char* const k2D[] = {"up", "down", "left", "right"};
  static const char* const k1D[] = {"negative", "positive"};
  if (k == CompositeKind::Vector2D) {
    for (int i = 0; i < 4; ++i)
      if (SameControlName(part, k2D[i])) return i;
  } else if (k == CompositeKind::Axis1D) {
    for (int i = 0; i < 2; ++i)
      if (SameControlName(part, k1D[i])) return i;
  }
  return -1;
}

// Stamp for "this frame" questions: actions store it when something happens and compare it later.
// Without a system it gives -2.
long long CurrentUpdate(InputSystem* s) { return s ? s->updateCount() : -2; }

}  // namespace

// --- small parts ---------------------------------------------------------------

bool InputActionCallbackContext::ReadValueAsButton() const {
  // With no action the threshold is 0.5. A group control has its value measured as a button's, and
  // a missing control counts as a button too.
  float press = action ? action->interaction().pressPoint : 0.5f;
  InputControlType t = control ? control->type() : InputControlType::Button;
  return Magnitude(value, t == InputControlType::Group ? InputControlType::Button : t) >= press;
}

int InputActionEvent::Add(InputActionCallback f) {
  // Ids only count up, so the id of a removed handler is not given to a later one.
  int id = next_++;
  handlers_.push_back({id, std::move(f)});
  return id;
}

void InputActionEvent::Remove(int id) {
  // An unknown id removes nothing.
  handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [id](auto& h) { return h.first == id; }),
                  handlers_.end());
}

void InputActionEvent::Invoke(const InputActionCallbackContext& c) const {
  // Because the copy is what gets called, a handler removed during this round still runs in it,
  // and one added waits for the next event.
  auto hs = handlers_;  // a handler may add or remove handlers
  for (auto& h : hs)
    if (h.second) h.second(c);
}

bool InputBinding::InGroup(std::string_view group) const {
  // Groups are a list split by semicolons, such as "Keyboard;Touch". A binding with no groups is
  // in no group, so it drops out as soon as a binding mask is set.
  std::string_view g = groups;
  while (!g.empty()) {
    size_t semi = g.find(';');
    if (SameControlName(Trim(g.substr(0, semi)), group)) return true;
    if (semi == std::string_view::npos) break;
    g.remove_prefix(semi + 1);
  }
  return false;
}

bool InputInteraction::Parse(std::string_view text, InputInteraction& out, std::string* error) {
  // Empty text succeeds and leaves the defaults, which means no explicit interaction. On failure
  // out may be partly filled, so callers should not use it then.
  out = InputInteraction();
  text = Trim(text);
  if (text.empty()) return true;
  std::string name;
  std::map<std::string, float> params;
  if (!ParseCall(text, name, params) || !SameControlName(name, "Press")) {
    if (error) *error = "unknown interaction \"" + std::string(text) + "\"";
    return false;
  }
  out.kind = Kind::Press;
  for (auto& [k, v] : params) {
    if (k == "behavior") out.behavior = int(v);
    else if (k == "pressPoint") out.pressPoint = v;
    else {
      if (error) *error = "unknown interaction parameter \"" + k + "\"";
      return false;
    }
  }
  if (out.behavior < 0 || out.behavior > 2 || out.pressPoint <= 0 || out.pressPoint > 1) {
    if (error) *error = "bad interaction \"" + std::string(text) + "\"";
    return false;
  }
  // Releasing lower than pressing keeps a wavering analog control from flickering: a press point
  // of 0.5 gives a release point of 0.375, and a reading of 0.4 keeps a held button held.
  out.releasePoint = out.pressPoint * 0.75f;
  return true;
}

bool InputControlScheme::SupportsDevices(const std::vector<InputDevice*>& devices) const {
  // Only the layout part of each path is compared, so any device of that layout satisfies it. One
  // device may meet several requirements, and a scheme with no required devices supports every
  // set. A required path that does not parse makes the scheme unsupported.
  for (auto& r : deviceRequirements) {
    if (r.isOptional) continue;
    ControlPath p;
    if (!ControlPath::Parse(r.controlPath, p)) return false;
    bool found = std::any_of(devices.begin(), devices.end(), [&](InputDevice* d) { return d && d->IsLayout(p.layout); });
    if (!found) return false;
  }
  return true;
}

bool ControlPath::Parse(std::string_view text, ControlPath& out) {
  // "<Gamepad>/leftStick/up" gives the layout "Gamepad" and the segments "leftStick" and "up". A
  // layout alone is valid and has no segments. Empty segments are refused, which also rules out a
  // trailing slash.
  out = ControlPath();
  text = Trim(text);
  if (text.size() < 3 || text[0] != '<') return false;
  size_t close = text.find('>');
  if (close == std::string_view::npos || close == 1) return false;
  out.layout = std::string(text.substr(1, close - 1));
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty()) {
    if (rest[0] != '/') return false;
    rest.remove_prefix(1);
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg.empty()) return false;
    out.segments.emplace_back(seg);
    // The slash stays at the front of the rest, because the next round demands one there.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return true;
}

std::vector<InputControl*> ResolveControls(InputSystem& system, const ControlPath& path) {
  std::vector<InputControl*> out;
  for (auto& d : system.devices()) {
    if (!d->IsLayout(path.layout)) continue;
    // Walks the control tree one level per segment: at holds the controls matched so far, and each
    // segment replaces it with their matching children. A wildcard can match several, so one path
    // may give many controls.
    std::vector<InputControl*> at = {d.get()};
    for (auto& seg : path.segments) {
      bool glob = seg.find('*') != std::string::npos;
      std::vector<InputControl*> next;
      for (auto* c : at)
        for (auto& ch : c->children())
          if (glob ? GlobMatch(seg, ch->name()) : ch->Answers(seg)) next.push_back(ch.get());
      at = std::move(next);
    }
    // With no segments the device itself is still in the list; it is left out, so a bare layout
    // resolves to nothing. The pointers returned are owned by the devices.
    for (auto* c : at)
      if (c != d.get()) out.push_back(c);
  }
  return out;
}

// --- InputAction ---------------------------------------------------------------

// What one binding (or one of the controls of a wildcard binding) gives.
struct InputAction::Source {
  // Exactly one form is used: control is set for a plain binding, while a composite leaves it null
  // and fills parts.
  InputControl* control = nullptr;  // a plain binding
  CompositeSpec composite;
  std::vector<std::pair<int, InputControl*>> parts;  // composite part index, control
  // The last reading. Only pass-through actions compare against it to find a change; the others
  // read afresh on each evaluation.
  InputValue last;

  InputControlType type() const {
    if (composite.kind == CompositeKind::Vector2D) return InputControlType::Vector2;
    if (composite.kind == CompositeKind::Axis1D) return InputControlType::Axis;
    return control ? control->type() : InputControlType::Button;
  }
  // The part value: the strongest of its controls.
  float Part(int index) const {
    // Several controls may feed one part, for instance through two bindings for "up". A part with
    // no control reads 0.
    float v = 0;
    for (auto& [i, c] : parts)
      if (i == index) v = std::max(v, c->magnitude());
    return v;
  }
  InputValue Read() const {
    if (composite.kind == CompositeKind::None) return control ? control->Read() : InputValue();
    // Positive minus negative, so holding both equally gives 0.
    if (composite.kind == CompositeKind::Axis1D) return InputValue(Part(1) - Part(0));
    float up = Part(0), down = Part(1), left = Part(2), right = Part(3);
    // Modes 0 and 1 turn each part into 0 or 1 at a threshold of 0.5; mode 2 keeps the analog
    // strengths.
    if (composite.mode != 2) {
      auto digital = [](float x) { return x >= 0.5f ? 1.f : 0.f; };
      up = digital(up), down = digital(down), left = digital(left), right = digital(right);
    }
    Vector2 v(right - left, up - down);
    // Keeps diagonals no longer than straight directions: up and right give (1, 1), which becomes
    // about (0.71, 0.71). The length check avoids dividing by zero at rest or when opposite parts
    // cancel out.
    if (composite.mode == 0) {
      float len = std::sqrt(v.x * v.x + v.y * v.y);
      if (len > 0) v /= len;
    }
    return InputValue(v);
  }
  float magnitude(const InputValue& v) const { return Magnitude(v, type()); }
  // The control that counts as the cause: the strongest part of a composite.
  InputControl* Driving() const {
    if (composite.kind == CompositeKind::None) return control;
    InputControl* best = nullptr;
    // Starting below zero means a composite at rest still names its first part, so the result is
    // null only when there are no parts. On a tie the part listed first stays.
    float m = -1;
    for (auto& [i, c] : parts) {
      float x = c->magnitude();
      if (x > m) m = x, best = c;
    }
    return best;
  }
  bool Uses(const InputDevice* d) const {
    if (control) return control->device() == d;
    for (auto& p : parts)
      if (p.second->device() == d) return true;
    return false;
  }
  bool Has(const InputControl* c) const {
    // Compares pointers and does not read the control, so it can be asked about one that is no
    // longer among the resolved controls.
    if (control) return control == c;
    for (auto& p : parts)
      if (p.second == c) return true;
    return false;
  }
};

InputAction::InputAction(InputActionMap* map, std::string name, InputActionType type, std::string expectedControlType,
                         std::string interactions)
    : map_(map), name_(std::move(name)), type_(type), expectedControlType_(std::move(expectedControlType)),
      interactionText_(std::move(interactions)) {
  // A parse error is dropped here. FromJson checks the text beforehand and passes an empty one if
  // it was bad.
  InputInteraction::Parse(interactionText_, interaction_, nullptr);
}

// Leaves the input system without calling any handler.
InputAction::~InputAction() { DisableQuietly(); }

std::vector<const InputBinding*> InputAction::bindings() const {
  std::vector<const InputBinding*> out;
  if (!map_) return out;
  // Parts belong to the composite before them by position, not by their own action name. The flag
  // remembers whether the last binding that was not a part was a composite of this action. The
  // pointers returned point into the map's list.
  bool inComposite = false;
  for (auto& b : map_->bindings()) {
    if (b.isPartOfComposite) {
      if (inComposite) out.push_back(&b);
      continue;
    }
    inComposite = b.isComposite && SameControlName(b.action, name_);
    if (SameControlName(b.action, name_)) out.push_back(&b);
  }
  return out;
}

// The stamps for performed, pressed and released are not touched here.
void InputAction::ResetState() {
  phase_ = InputActionPhase::Waiting;
  value_ = InputValue();
  actuation_ = 0;
  activeControl_ = nullptr;
  pressed_ = false;
}

void InputAction::Enable() {
  if (enabled_) return;
  // The system is taken from the current context at the time of enabling, so that context must be
  // current when this is called.
  system_ = &Context::Current().Get<InputSystem>();
  enabled_ = true;
  // The state is cleared before Resolve, so no active control is left for its pass-through check
  // to act on.
  ResetState();
  system_->RegisterAction(this);
  Resolve();
  // What is held already does not press; a value action still reports it at
  // the next update (a stick held while a menu opens).
  float best = 0;
  for (auto& s : sources_) {
    // Recording the present reading means a pass-through action fires only once a source differs
    // from it.
    s->last = s->Read();
    float m = s->magnitude(s->last);
    if (m > best) {
      best = m;
      if (type_ != InputActionType::Value) value_ = s->last, activeControl_ = s->Driving();
    }
  }
  // Together with value_ set above, this makes Evaluate see an unchanged button and return early
  // for as long as the held control reads the same.
  if (type_ == InputActionType::Button) actuation_ = best;
}

void InputAction::Disable() {
  if (!enabled_) return;
  // The phase and control are saved first because DisableQuietly resets both. Handlers therefore
  // run when the action is already disabled, and the context they get has no value filled in.
  InputActionPhase was = phase_;
  InputControl* ctrl = activeControl_;
  DisableQuietly();
  if (was == InputActionPhase::Started || was == InputActionPhase::Performed) {
    InputActionCallbackContext c;
    c.action = this;
    c.phase = InputActionPhase::Canceled;
    c.control = ctrl;
    cancelled.Invoke(c);
  }
}

void InputAction::DisableQuietly() {
  // Being harmless to repeat matters: the asset, the map and the action each call this as they are
  // destroyed.
  if (!enabled_) return;
  enabled_ = false;
  if (system_) system_->UnregisterAction(this);
  // The sources hold plain pointers to device controls, so they are dropped while the action is
  // off and built again by Enable.
  sources_.clear();
  ResetState();
}

void InputAction::Resolve() {
  // Rebuilds the sources from the map's bindings as filtered by the asset's mask. It can fire a
  // performed event for a pass-through action, so handlers may run from here.
  if (!system_ || !map_) return;
  // Keep what each surviving control last read, so a re-bind fires nothing by itself.
  std::vector<std::unique_ptr<Source>> old = std::move(sources_);
  sources_.clear();
  const auto* mask = map_->asset() && map_->asset()->bindingMask() ? &*map_->asset()->bindingMask() : nullptr;
  const auto& bs = map_->bindings();
  for (size_t i = 0; i < bs.size(); ++i) {
    const InputBinding& b = bs[i];
    if (b.isPartOfComposite || !SameControlName(b.action, name_)) continue;
    if (b.isComposite) {
      auto s = std::make_unique<Source>();
      if (!ParseComposite(b.path, s->composite)) continue;
      // The parts are the run of part bindings right after the composite. The mask is checked on
      // each part rather than on the composite itself, so a composite can survive with only some
      // of its parts.
      for (size_t j = i + 1; j < bs.size() && bs[j].isPartOfComposite; ++j) {
        const InputBinding& part = bs[j];
        if (mask && !part.InGroup(*mask)) continue;
        int idx = PartIndex(s->composite.kind, part.name);
        ControlPath p;
        // A part with an unknown name or a bad path is skipped alone; the rest of the composite
        // still works.
        if (idx < 0 || !ControlPath::Parse(part.path, p)) continue;
        for (auto* c : ResolveControls(*system_, p)) s->parts.push_back({idx, c});
      }
      // A composite that found no control gives no source, so every source kept has a control or
      // at least one part.
      if (!s->parts.empty()) sources_.push_back(std::move(s));
      continue;
    }
    if (mask && !b.InGroup(*mask)) continue;
    ControlPath p;
    if (!ControlPath::Parse(b.path, p)) continue;
    // Each control a wildcard matches becomes its own source, and they compete like separate
    // bindings.
    for (auto* c : ResolveControls(*system_, p)) {
      auto s = std::make_unique<Source>();
      s->control = c;
      sources_.push_back(std::move(s));
    }
  }
  for (auto& s : sources_) {
    for (auto& o : old) {
      // A composite counts as the same only if its kind and its whole part list, order included,
      // are unchanged. One that gained or lost a control starts with an empty last reading.
      bool same = s->control ? s->control == o->control
                             : (s->composite.kind == o->composite.kind && s->parts == o->parts);
      if (same) {
        s->last = o->last;
        break;
      }
    }
  }
  // A pass-through driven by a control that is gone goes back to rest.
  if (type_ == InputActionType::PassThrough && activeControl_) {
    bool kept = std::any_of(sources_.begin(), sources_.end(), [&](auto& s) { return s->Has(activeControl_); });
    if (!kept) {
      activeControl_ = nullptr;
      // Handlers hear of the return to rest only if the value was not already at rest. The event
      // carries no control, since the one that drove it is gone.
      if (value_ != InputValue()) {
        value_ = InputValue();
        performedAt_ = CurrentUpdate(system_);
        Fire(performed, InputActionPhase::Performed, nullptr);
      }
    }
  }
}

// Answers from the resolved sources, so a disabled action uses no device.
bool InputAction::UsesDevice(const InputDevice* d) const {
  for (auto& s : sources_)
    if (s->Uses(d)) return true;
  return false;
}

std::vector<InputControl*> InputAction::controls() const {
  // A control bound twice appears twice. The list is empty while the action is disabled.
  std::vector<InputControl*> out;
  for (auto& s : sources_) {
    if (s->control) out.push_back(s->control);
    for (auto& p : s->parts) out.push_back(p.second);
  }
  return out;
}

void InputAction::Fire(const InputActionEvent& ev, InputActionPhase phase, InputControl* control) {
  // The phase is stored before the handlers run, so they see the new state and a Disable called by
  // one of them is not overwritten. A cancel is reported as Canceled but stored as Waiting, ready
  // for the next start.
  phase_ = phase == InputActionPhase::Canceled ? InputActionPhase::Waiting : phase;
  InputActionCallbackContext c;
  c.action = this;
  c.phase = phase;
  c.control = control;
  c.value = value_;
  c.time = system_ ? system_->time() : 0;
  ev.Invoke(c);
}

// The control passed in is ignored: all sources are read again, so the result does not depend on
// which one changed.
void InputAction::Evaluate(InputControl*) {
  if (!enabled_ || !system_) return;
  if (type_ == InputActionType::PassThrough) {
    // Each changed source fires its own event, with no contest for the strongest. The index, the
    // size and enabled_ are checked anew each round because a handler may disable the action or
    // rebuild the list; for the same reason s is not used after Fire.
    for (size_t i = 0; i < sources_.size() && enabled_; ++i) {
      Source& s = *sources_[i];
      InputValue v = s.Read();
      if (v == s.last) continue;
      s.last = v;
      value_ = v;
      activeControl_ = s.Driving();
      performedAt_ = CurrentUpdate(system_);
      Fire(performed, InputActionPhase::Performed, activeControl_);
    }
    return;
  }
  // Value and Button: the strongest control drives (the current one keeps a tie).
  Source* best = nullptr;
  float bestMag = 0;
  InputValue bestVal;
  for (auto& s : sources_) {
    s->last = s->Read();
    float m = s->magnitude(s->last);
    bool current = activeControl_ && s->Has(activeControl_);
    // With a stick at 0.4 and a key at 1 the key drives. If two sources both read 1, the one
    // holding the active control stays, so the driver does not jump between them. If neither holds
    // it, the first one wins.
    if (!best || m > bestMag || (m == bestMag && current)) best = s.get(), bestMag = m, bestVal = s->last;
  }
  InputControl* ctrl = best ? best->Driving() : nullptr;
  if (type_ == InputActionType::Button) {
    // Both are compared, since the value can change while its strength stays the same.
    if (bestMag == actuation_ && bestVal == value_) return;
    EvaluateButton(bestMag, bestVal, ctrl);
    return;
  }
  if (bestMag > 0) {
    bool changed = bestVal != value_;
    value_ = bestVal;
    activeControl_ = ctrl;
    // Leaving rest fires started and performed in the same update; after that only a changed value
    // performs again.
    if (phase_ == InputActionPhase::Waiting) {
      Fire(started, InputActionPhase::Started, ctrl);
      if (!enabled_) return;
      performedAt_ = CurrentUpdate(system_);
      Fire(performed, InputActionPhase::Performed, ctrl);
    } else if (changed) {
      performedAt_ = CurrentUpdate(system_);
      Fire(performed, InputActionPhase::Performed, ctrl);
    }
  } else if (phase_ != InputActionPhase::Waiting) {
    // The value is cleared before the event so that handlers read rest, while the active control
    // is cleared after it so that they can still see which control it was.
    value_ = InputValue();
    Fire(cancelled, InputActionPhase::Canceled, ctrl);
    activeControl_ = nullptr;
  }
}

// Advances the press state from the new strength a. The stamps and pressed_ are set before each
// related event, so a handler that asks IsPressed or WasPressedThisFrame gets the new answer.
void InputAction::EvaluateButton(float a, const InputValue& v, InputControl* ctrl) {
  actuation_ = a;
  value_ = v;
  if (ctrl) activeControl_ = ctrl;
  const float press = interaction_.pressPoint, release = interaction_.releasePoint;
  long long now = CurrentUpdate(system_);

  if (interaction_.kind == InputInteraction::Kind::Default) {
    // With points of 0.5 and 0.375, a trigger reading 0.2 starts, 0.6 performs, 0.4 changes
    // nothing and 0.3 cancels. A key that jumps straight to 1 starts and performs in one call.
    if (phase_ == InputActionPhase::Waiting) {
      if (a <= 0) return;
      Fire(started, InputActionPhase::Started, ctrl);
      if (!enabled_ || a < press) return;
      pressed_ = true;
      pressedAt_ = performedAt_ = now;
      Fire(performed, InputActionPhase::Performed, ctrl);
    } else if (phase_ == InputActionPhase::Started) {
      if (a >= press) {
        pressed_ = true;
        pressedAt_ = performedAt_ = now;
        Fire(performed, InputActionPhase::Performed, ctrl);
      } else if (a <= 0) {
        Fire(cancelled, InputActionPhase::Canceled, ctrl);
      }
    } else if (phase_ == InputActionPhase::Performed && a < release) {
      pressed_ = false;
      releasedAt_ = now;
      Fire(cancelled, InputActionPhase::Canceled, ctrl);
    }
    return;
  }

  // Press interaction.
  if (!pressed_ && a >= press) {
    pressed_ = true;
    pressedAt_ = now;
    Fire(started, InputActionPhase::Started, ctrl);
    if (!enabled_ || interaction_.behavior == 1) return;
    performedAt_ = now;
    Fire(performed, InputActionPhase::Performed, ctrl);
  } else if (pressed_ && a < release) {
    pressed_ = false;
    releasedAt_ = now;
    switch (interaction_.behavior) {
      // The release is silent, but the phase must still return to Waiting or a later Disable would
      // fire a cancel for a button no longer held.
      case 0: phase_ = InputActionPhase::Waiting; break;
      case 1:
        performedAt_ = now;
        Fire(performed, InputActionPhase::Performed, ctrl);
        // Fire left the phase at Performed, so it is put back to rest by hand. If a handler
        // disabled the action, ResetState has already done so.
        if (enabled_) phase_ = InputActionPhase::Waiting;
        break;
      default: Fire(cancelled, InputActionPhase::Canceled, ctrl); break;
    }
  }
}

bool InputAction::IsPressed() const {
  if (!enabled_) return false;
  // A button answers from the latched state, which includes the gap between press and release
  // points. Other types compare their present value with the press point alone.
  if (type_ == InputActionType::Button) return pressed_;
  return Magnitude(value_, activeControl_ ? activeControl_->type() : InputControlType::Button) >= interaction_.pressPoint;
}

// True from the moment of the event until the system's update count moves on; a disabled action
// answers false to all three questions.
bool InputAction::WasPerformedThisFrame() const { return enabled_ && performedAt_ == CurrentUpdate(system_); }
bool InputAction::WasPressedThisFrame() const { return enabled_ && pressedAt_ == CurrentUpdate(system_); }
bool InputAction::WasReleasedThisFrame() const { return enabled_ && releasedAt_ == CurrentUpdate(system_); }

// --- maps and assets -----------------------------------------------------------

InputActionMap::InputActionMap(InputActionAsset* asset, std::string name) : asset_(asset), name_(std::move(name)) {}
InputActionMap::~InputActionMap() {
  // All actions leave the system quietly before any is destroyed, so no handler runs while the map
  // is coming apart.
  for (auto& a : actions_) a->DisableQuietly();
}

InputAction* InputActionMap::AddAction(const std::string& name, InputActionType type,
                                       const std::string& expectedControlType, const std::string& interactions) {
  // Names are not checked for duplicates here; FindAction would return the first. The list holds
  // pointers to the actions, so the returned pointer stays good as more are added.
  actions_.push_back(std::make_unique<InputAction>(this, name, type, expectedControlType, interactions));
  return actions_.back().get();
}

InputAction* InputActionMap::FindAction(std::string_view name) const {
  for (auto& a : actions_)
    if (SameControlName(a->name(), name)) return a.get();
  return nullptr;
}

void InputActionMap::Enable() {
  for (auto& a : actions_) a->Enable();
}
void InputActionMap::Disable() {
  for (auto& a : actions_) a->Disable();
}
bool InputActionMap::enabled() const {
  // True if at least one action is on, since actions can also be enabled one by one. A map without
  // actions is never enabled.
  return std::any_of(actions_.begin(), actions_.end(), [](auto& a) { return a->enabled(); });
}

InputActionAsset::InputActionAsset(std::string name) : name_(std::move(name)) {}
InputActionAsset::~InputActionAsset() {
  // Done while every map still exists, because the map destructors run only after this body.
  for (auto& m : maps_)
    for (auto& a : m->actions()) a->DisableQuietly();
}

InputActionMap* InputActionAsset::AddActionMap(const std::string& name) {
  maps_.push_back(std::make_unique<InputActionMap>(this, name));
  return maps_.back().get();
}

InputActionMap* InputActionAsset::FindActionMap(std::string_view name) const {
  for (auto& m : maps_)
    if (SameControlName(m->name(), name)) return m.get();
  return nullptr;
}

InputAction* InputActionAsset::FindAction(std::string_view name) const {
  // "Player/Jump" looks only in the map Player and gives null if either name is missing. A name
  // without a slash gives the first match in map order, so use the full form where maps share
  // action names.
  size_t slash = name.find('/');
  if (slash != std::string_view::npos) {
    InputActionMap* m = FindActionMap(name.substr(0, slash));
    return m ? m->FindAction(name.substr(slash + 1)) : nullptr;
  }
  for (auto& m : maps_)
    if (auto* a = m->FindAction(name)) return a;
  return nullptr;
}

const InputControlScheme* InputActionAsset::FindControlScheme(std::string_view name) const {
  // The pointer points into controlSchemes and does not outlive a change to that list.
  for (auto& s : controlSchemes)
    if (SameControlName(s.name, name)) return &s;
  return nullptr;
}

void InputActionAsset::Enable() {
  for (auto& m : maps_) m->Enable();
}
void InputActionAsset::Disable() {
  for (auto& m : maps_) m->Disable();
}

void InputActionAsset::SetBindingMask(std::optional<std::string> group) {
  // No group means no filter. Disabled actions need nothing now, as they read the mask when they
  // are enabled.
  bindingMask_ = std::move(group);
  for (auto& m : maps_)
    for (auto& a : m->actions())
      if (a->enabled()) {
        a->Resolve();
        // Evaluated at once so that a value action whose held control was filtered out cancels now
        // and does not wait for the next input.
        a->Evaluate(nullptr);
      }
}

// --- data ----------------------------------------------------------------------

std::unique_ptr<InputActionAsset> InputActionAsset::FromJson(const nlohmann::json& j, std::vector<std::string>* errors) {
  // Problems are collected, not fatal: a bad entry is reported and skipped and the rest still
  // loads. The result is never null, so callers must look at errors to learn whether anything was
  // dropped.
  auto err = [&](const std::string& e) {
    if (errors) errors->push_back(e);
  };
  auto str = [](const nlohmann::json& o, const char* key) -> std::string {
    // A missing key and a value of the wrong type both read as an empty string.
    auto it = o.find(key);
    return (it != o.end() && it->is_string()) ? it->get<std::string>() : std::string();
  };
  if (!j.is_object()) {
    err("input actions: expected an object");
    return std::make_unique<InputActionAsset>();
  }
  auto asset = std::make_unique<InputActionAsset>(str(j, "name"));

  if (auto cs = j.find("controlSchemes"); cs != j.end() && cs->is_array()) {
    for (auto& s : *cs) {
      if (!s.is_object() || str(s, "name").empty()) {
        err("control scheme without a name");
        continue;
      }
      InputControlScheme scheme;
      scheme.name = str(s, "name");
      scheme.bindingGroup = str(s, "bindingGroup");
      // A scheme that names no binding group uses its own name as the group.
      if (scheme.bindingGroup.empty()) scheme.bindingGroup = scheme.name;
      if (auto ds = s.find("devices"); ds != s.end() && ds->is_array()) {
        for (auto& d : *ds) {
          InputControlScheme::DeviceRequirement r;
          r.controlPath = d.is_object() ? str(d, "devicePath") : std::string();
          r.isOptional = d.is_object() && d.value("isOptional", false);
          ControlPath p;
          if (!ControlPath::Parse(r.controlPath, p)) {
            err("control scheme " + scheme.name + ": bad device path \"" + r.controlPath + "\"");
            // Only this requirement is dropped; the scheme is kept and so asks for one device
            // fewer.
            continue;
          }
          scheme.deviceRequirements.push_back(r);
        }
      }
      asset->controlSchemes.push_back(std::move(scheme));
    }
  }

  auto maps = j.find("maps");
  if (maps == j.end() || !maps->is_array()) {
    err("input actions: no \"maps\" list");
    return asset;
  }
  for (auto& mj : *maps) {
    std::string mapName = mj.is_object() ? str(mj, "name") : std::string();
    if (mapName.empty()) {
      err("action map without a name");
      continue;
    }
    if (asset->FindActionMap(mapName)) {
      err("duplicate action map " + mapName);
      continue;
    }
    InputActionMap* map = asset->AddActionMap(mapName);
    // Actions are read before bindings because each binding must name an action already in the
    // map.
    if (auto as = mj.find("actions"); as != mj.end() && as->is_array()) {
      for (auto& aj : *as) {
        std::string name = aj.is_object() ? str(aj, "name") : std::string();
        if (name.empty()) {
          err(mapName + ": action without a name");
          continue;
        }
        if (map->FindAction(name)) {
          err(mapName + ": duplicate action " + name);
          continue;
        }
        std::string type = str(aj, "type");
        InputActionType t;
        if (type == "Value") t = InputActionType::Value;
        else if (type == "Button") t = InputActionType::Button;
        else if (type == "PassThrough") t = InputActionType::PassThrough;
        else {
          err(mapName + "/" + name + ": unknown action type \"" + type + "\"");
          continue;
        }
        std::string interactions = str(aj, "interactions");
        InputInteraction probe;
        std::string why;
        if (!InputInteraction::Parse(interactions, probe, &why)) {
          err(mapName + "/" + name + ": " + why);
          // The action is still added, with default behaviour in place of the bad interaction.
          interactions.clear();
        }
        map->AddAction(name, t, str(aj, "expectedControlType"), interactions);
      }
    }
    if (auto bs = mj.find("bindings"); bs != mj.end() && bs->is_array()) {
      for (auto& bj : *bs) {
        if (!bj.is_object()) {
          err(mapName + ": binding is not an object");
          continue;
        }
        InputBinding b;
        b.action = str(bj, "action");
        b.name = str(bj, "name");
        b.groups = str(bj, "groups");
        std::string label = mapName + "/" + b.action;
        if (!map->FindAction(b.action)) {
          err(mapName + ": binding for unknown action \"" + b.action + "\"");
          continue;
        }
        std::string composite = str(bj, "composite");
        if (composite.empty()) {
          b.path = str(bj, "path");
          ControlPath p;
          if (!ControlPath::Parse(b.path, p)) {
            err(label + ": bad binding path \"" + b.path + "\"");
            continue;
          }
          map->AddBinding(std::move(b));
          continue;
        }
        CompositeSpec spec;
        if (!ParseComposite(composite, spec)) {
          err(label + ": unknown composite \"" + composite + "\"");
          continue;
        }
        // The path of a composite binding holds the composite's text, such as "2DVector(mode=2)",
        // which Resolve parses again later.
        b.path = composite;
        b.isComposite = true;
        std::vector<InputBinding> parts;
        if (auto ps = bj.find("parts"); ps != bj.end() && ps->is_array()) {
          for (auto& pj : *ps) {
            InputBinding part;
            part.isPartOfComposite = true;
            part.action = b.action;
            part.name = pj.is_object() ? str(pj, "name") : std::string();
            part.path = pj.is_object() ? str(pj, "path") : std::string();
            // A part without its own "groups" takes those of the composite. If the key is present
            // it wins, even when it is empty.
            part.groups = pj.is_object() && pj.contains("groups") ? str(pj, "groups") : b.groups;
            ControlPath p;
            if (PartIndex(spec.kind, part.name) < 0) {
              err(label + ": composite " + b.name + " has no part \"" + part.name + "\"");
              continue;
            }
            if (!ControlPath::Parse(part.path, p)) {
              err(label + ": bad binding path \"" + part.path + "\"");
              continue;
            }
            parts.push_back(std::move(part));
          }
        }
        // Parts are gathered first so that a composite left with none is never added.
        if (parts.empty()) {
          err(label + ": composite " + b.name + " without parts");
          continue;
        }
        // The composite must go in first with its parts straight after it, since Resolve and
        // bindings() tie parts to it by position alone.
        map->AddBinding(std::move(b));
        for (auto& p : parts) map->AddBinding(std::move(p));
      }
    }
  }
  return asset;
}

}  // namespace tp
