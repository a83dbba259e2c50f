#include "player/input/touch_controls.h"

namespace tp {

TP_REGISTER_COMPONENT(TouchControls);

bool TouchControls::WantedFor(InputKind kind, bool shownBeforeInput) {
  return kind == InputKind::Touch || (kind == InputKind::None && shownBeforeInput);
}

void TouchControls::Start() { Apply(WantedFor(Context::Current().Get<InputSystem>().lastUsed(), shownBeforeInput)); }

void TouchControls::Update() {
  bool want = WantedFor(Context::Current().Get<InputSystem>().lastUsed(), shownBeforeInput);
  if (want != shown_ || !applied_) Apply(want);
}

// The level hides the whole panel when the player's round ends: what lives
// outside it goes too, and the next time it is on it starts afresh.
void TouchControls::OnDisable() {
  for (auto& o : alsoShow)
    if (GameObject* g = o.get()) g->SetActive(false);
  shown_ = false;
  applied_ = false;
}

void TouchControls::Apply(bool shown) {
  shown_ = shown;
  applied_ = true;
  for (Transform* c : transform()->children()) c->gameObject()->SetActive(shown);
  for (auto& o : alsoShow)
    if (GameObject* g = o.get()) g->SetActive(shown);
}

}  // namespace tp
