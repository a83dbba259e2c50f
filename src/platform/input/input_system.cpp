/*
 * Owns the client's devices, applies their queued events once per Update and lets the registered
 * actions react. Setters reach QueueEvent; Update writes each event's values into the leaf
 * controls, notes which kind of device was used, then evaluates the actions that use that device.
 * Device changes make all actions resolve again. Callbacks may queue events or unregister actions
 * while this runs, so loops use indexes or copies and removals_ tells when a copy may be out of
 * date. Rumble patterns are loaded once from JSON and advanced at the end of each Update.
 */
#include "platform/input/input_system.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/engine/log.h"
#include "platform/engine/resources.h"
#include "platform/input/input_action.h"

namespace tp {

namespace {
// These are the JSON keys of the patterns, and the position is the HapticTypes value that
// PlayRumble indexes with, so the order has to follow that enum.
const char* const kHapticNames[] = {"Selection",    "Success",     "Warning",     "Failure",    "LightImpact",
                                    "MediumImpact", "HeavyImpact", "RigidImpact", "SoftImpact", "None"};
}

InputSystem::InputSystem(Context& ctx) : WorldSystem(SystemOrder::Input), ctx_(ctx) {
  keyboard_ = AddDevice<Keyboard>(*this);
  mouse_ = AddDevice<Mouse>(*this);
  touchscreen_ = AddDevice<Touchscreen>(*this);
  ctx_.world.AddSystem(this);
  rumbleOutput_ = std::make_shared<GamepadRumbleOutput>(this);
  ctx_.Get<VibrationService>().AddOutput(rumbleOutput_);
}

InputSystem::~InputSystem() {
  ctx_.world.RemoveSystem(this);
  // The vibration service was given this shared output too and may keep it longer than this system
  // lives, so the link is cut here.
  rumbleOutput_->Detach();
  for (auto* a : actions_) a->Detach();
  actions_.clear();
  ++removals_;
}

// Does not tell the actions about the device; callers do that with DevicesChanged once it is fully
// set up.
template <class T, class... A>
T* InputSystem::AddDevice(A&&... a) {
  auto d = std::make_shared<T>(std::forward<A>(a)...);
  T* raw = d.get();
  devices_.push_back(std::move(d));
  return raw;
}

Gamepad* InputSystem::AddGamepad(std::string name) {
  Gamepad* g = AddDevice<Gamepad>(*this, std::move(name));
  DevicesChanged();
  return g;
}

// The three built-in devices are never removed, as the system keeps raw pointers to them.
void InputSystem::RemoveDevice(InputDevice* device) {
  if (!device || device == keyboard_ || device == mouse_ || device == touchscreen_) return;
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.get() == device; });
  if (it == devices_.end()) return;
  std::shared_ptr<InputDevice> keep = *it;  // alive until every action has let go of it
  devices_.erase(it);
  // Events are emptied, not erased, because Update may be walking queue_ by index when a callback
  // gets here; it skips empty ones.
  for (auto& e : queue_)
    if (e.device.lock() == keep) e.changes.clear();
  accumulated_.erase(std::remove_if(accumulated_.begin(), accumulated_.end(),
                                    [&](StateControl* c) { return c->device() == keep.get(); }),
                     accumulated_.end());
  DevicesChanged();
}

std::vector<Gamepad*> InputSystem::gamepads() const {
  std::vector<Gamepad*> out;
  for (auto& d : devices_)
    if (auto* g = dynamic_cast<Gamepad*>(d.get())) out.push_back(g);
  return out;
}

// Reuses a virtual device that answers to the layout, so "Pointer" finds an existing virtual
// mouse, though only Gamepad, Keyboard and Mouse can be created.
InputDevice* InputSystem::VirtualDevice(std::string_view layout) {
  for (auto& d : devices_)
    if (d->isVirtual && d->IsLayout(layout)) return d.get();
  InputDevice* made = nullptr;
  if (SameControlName(layout, "Gamepad")) made = AddDevice<Gamepad>(*this, "OnScreenGamepad");
  else if (SameControlName(layout, "Keyboard")) made = AddDevice<Keyboard>(*this);
  else if (SameControlName(layout, "Mouse")) made = AddDevice<Mouse>(*this);
  if (!made) {
    ctx_.log.Error(fmt::format("No on-screen device for layout {}", layout));
    return nullptr;
  }
  made->isVirtual = true;
  DevicesChanged();
  return made;
}

// The search finds the owning pointer, so the queue can refer to the device without keeping it
// alive. Events of a device that is not in the list are dropped.
void InputSystem::QueueEvent(InputDevice& device, std::vector<std::pair<StateControl*, float>> changes) {
  if (changes.empty()) return;
  for (auto& d : devices_) {
    if (d.get() == &device) {
      queue_.push_back({d, std::move(changes)});
      return;
    }
  }
}

void InputSystem::RegisterAction(InputAction* a) {
  if (std::find(actions_.begin(), actions_.end(), a) == actions_.end()) actions_.push_back(a);
}

void InputSystem::UnregisterAction(InputAction* a) {
  actions_.erase(std::remove(actions_.begin(), actions_.end(), a), actions_.end());
  ++removals_;
}

bool InputSystem::StillRegistered(InputAction* a, unsigned long long removalsBefore) const {
  // Only a removal since the loop began can have taken it out of the list.
  return removals_ == removalsBefore || std::find(actions_.begin(), actions_.end(), a) != actions_.end();
}

// Resolves each action against the new device list and evaluates it at once instead of at the next
// Update.
void InputSystem::DevicesChanged() {
  auto acts = actions_;
  const auto removals = removals_;
  for (auto* a : acts) {
    if (!StillRegistered(a, removals)) continue;
    a->Resolve();
    a->Evaluate(nullptr);
  }
}

void InputSystem::EvaluateActions(InputDevice* device) {
  // Callbacks may enable or disable actions (or drop whole maps): work on a
  // copy and skip whatever left the list meanwhile.
  auto acts = actions_;
  const auto removals = removals_;
  for (auto* a : acts) {
    if (!StillRegistered(a, removals)) continue;
    if (device && !a->UsesDevice(device)) continue;
    a->Evaluate(nullptr);
  }
}

// Virtual devices do not count, so an on-screen stick does not switch the kind to Gamepad.
void InputSystem::NoteUse(const InputDevice& device, const std::vector<std::pair<StateControl*, float>>& changes) {
  if (device.isVirtual) return;
  InputKind kind = InputKind::None;
  if (device.IsLayout("Touchscreen")) kind = InputKind::Touch;
  else if (device.IsLayout("Gamepad")) kind = InputKind::Gamepad;
  else if (device.IsLayout("Keyboard") || device.IsLayout("Mouse")) kind = InputKind::KeyboardMouse;
  if (kind == InputKind::None) return;
  // A mouse counts when it moves; keys, buttons and sticks when pressed or
  // pushed well over (a resting pad's drift and key releases do not).
  bool mouse = device.IsLayout("Mouse");
  // A stick at 0.3 is ignored and one at 0.6 counts; a mouse button release queues 0 and is
  // ignored as well.
  for (auto& [c, v] : changes)
    if (mouse ? v != 0 : std::abs(v) >= 0.5f) {
      lastUsed_ = kind;
      return;
    }
}

void InputSystem::Update() {
  if (updating_) return;  // an Update from inside a callback would reorder events
  updating_ = true;
  ++updateCount_;
  // Unscaled time, so a changed time scale does not stretch rumble patterns.
  clock_ += ctx_.time().unscaledDeltaTime;

  // Actions enabled since the last update look at their controls first
  // (value actions pick up a stick that is already held).
  EvaluateActions(nullptr);

  // Deltas of the last frame end now, unless this frame brings new ones.
  std::vector<StateControl*> stale = std::move(accumulated_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  accumulated_.clear();

  // Events that callbacks queue while we work are taken in the same update.
  for (size_t i = 0; i < queue_.size(); ++i) {
    // Device and changes are taken out of the queue first: a callback that queues an event can
    // reallocate queue_, and the strong pointer keeps the device alive until its actions have run.
    std::shared_ptr<InputDevice> dev = queue_[i].device.lock();
    auto changes = std::move(queue_[i].changes);
    if (!dev || changes.empty()) continue;
    for (auto& [c, v] : changes) {
      // The first event of a frame replaces last frame's sum and later ones add to it: with 5 left
      // over, events of 3 and 4 give 3, then 7. Leaving stale spares the control from the reset
      // below.
      if (c->accumulates) {
        auto it = std::find(stale.begin(), stale.end(), c);
        bool fresh = std::find(accumulated_.begin(), accumulated_.end(), c) != accumulated_.end();
        if (it != stale.end()) stale.erase(it);
        c->state = fresh ? c->state + v : v;
        if (!fresh) accumulated_.push_back(c);
      } else {
        c->state = v;
      }
    }
    // Comes before the actions, so their callbacks already see the new kind. Evaluating after each
    // event lets a press and release within one frame both be noticed.
    NoteUse(*dev, changes);
    EvaluateActions(dev.get());
  }
  queue_.clear();

  std::vector<InputDevice*> touched;
  // All leftover deltas are zeroed before any action runs, so x and y end together and each device
  // is evaluated once.
  for (auto* c : stale) {
    if (c->state == 0) continue;
    c->state = 0;
    if (std::find(touched.begin(), touched.end(), c->device()) == touched.end()) touched.push_back(c->device());
  }
  for (auto* d : touched) EvaluateActions(d);

  AdvanceRumble();
  updating_ = false;
}

const GamepadSettings& InputSystem::gamepadSettings() {
  if (settings_.loaded) return settings_;
  // Set before reading, so a missing or broken file is not tried again on each call.
  settings_.loaded = true;
  settings_.rumble.assign(std::size(kHapticNames), {});
  auto j = ctx_.resources().ReadJson("input/GamepadSettings.json");
  if (!j || !j->is_object()) return settings_;
  // A value of the wrong type throws; what was read before it stays, and the rest keeps its
  // defaults.
  try {
    settings_.stickDeadzoneMin = j->value("stickDeadzoneMin", settings_.stickDeadzoneMin);
    settings_.stickDeadzoneMax = j->value("stickDeadzoneMax", settings_.stickDeadzoneMax);
    if (auto r = j->find("rumble"); r != j->end() && r->is_object()) {
      for (size_t k = 0; k < std::size(kHapticNames); ++k) {
        auto p = r->find(kHapticNames[k]);
        if (p == r->end() || !p->is_array()) continue;
        for (auto& step : *p) {
          GamepadSettings::RumbleStep s;
          s.low = std::clamp(step.value("low", 0.f), 0.f, 1.f);
          s.high = std::clamp(step.value("high", 0.f), 0.f, 1.f);
          s.seconds = std::max(0.0, step.value("seconds", 0.0));
          settings_.rumble[k].push_back(s);
        }
      }
    }
  } catch (const std::exception& e) {
    ctx_.log.Error(std::string("input/GamepadSettings.json: ") + e.what());
  }
  return settings_;
}

void InputSystem::PlayRumble(HapticTypes kind) {
  const auto& st = gamepadSettings();
  size_t k = size_t(kind);
  if (k >= st.rumble.size() || st.rumble[k].empty()) return;
  for (auto& d : devices_) {
    auto* g = dynamic_cast<Gamepad*>(d.get());
    if (!g || !g->motor) continue;
    // A new pattern replaces the one playing on that pad.
    rumble_.erase(std::remove_if(rumble_.begin(), rumble_.end(), [&](auto& r) { return r.pad.lock() == d; }),
                  rumble_.end());
    // The pointer into settings_ stays valid because the patterns are filled only once.
    rumble_.push_back({d, &st.rumble[k], 0, clock_});
  }
  AdvanceRumble();
}

// Sends every step that is due. Steps of 0.1 and 0.2 seconds started at clock 5 go out at 5 and
// 5.1, and the entry is dropped after the second.
void InputSystem::AdvanceRumble() {
  for (auto& r : rumble_) {
    auto pad = std::static_pointer_cast<Gamepad>(r.pad.lock());
    while (pad && pad->motor && r.next < r.steps->size() && clock_ + 1e-9 >= r.nextTime) {
      const auto& s = (*r.steps)[r.next++];
      pad->motor->Rumble(s.low, s.high, s.seconds);
      // Counted from the planned time, not from the clock, so late frames do not add up to a
      // delay. The small tolerance above absorbs rounding in the sums.
      r.nextTime += s.seconds;
    }
    if (!pad || !pad->motor) r.next = r.steps->size();
  }
  rumble_.erase(std::remove_if(rumble_.begin(), rumble_.end(), [](auto& r) { return r.next >= r.steps->size(); }),
                rumble_.end());
}

}  // namespace tp
