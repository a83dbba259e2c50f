#include "platform/engine/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"

namespace tp {

TP_REGISTER_COMPONENT(RectTransform);
TP_REGISTER_COMPONENT(Canvas);
TP_REGISTER_COMPONENT(Image);
TP_REGISTER_COMPONENT(Text);
TP_REGISTER_COMPONENT(CanvasGroup);
TP_REGISTER_COMPONENT(Button);
TP_REGISTER_COMPONENT(Toggle);
TP_REGISTER_COMPONENT(Slider);
TP_REGISTER_COMPONENT(Dropdown);
TP_REGISTER_COMPONENT(InputField);
TP_REGISTER_COMPONENT(ScrollRect);
TP_REGISTER_DATA_ASSET(Sprite);

float Canvas::scaleFactor() const {
  const Screen& s = Context::Current().Get<Screen>();
  float lw = std::log2(float(s.width) / referenceResolution.x);
  float lh = std::log2(float(s.height) / referenceResolution.y);
  return std::pow(2.f, lw + (lh - lw) * matchWidthOrHeight);
}

Vector2 Canvas::size() const {
  const Screen& s = Context::Current().Get<Screen>();
  float k = scaleFactor();
  return {float(s.width) / k, float(s.height) / k};
}

RectTransform* RectTransform::parentRect() const {
  Transform* p = transform()->parent();
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Rect RectTransform::canvasRect() const {
  Rect parent;
  if (RectTransform* p = parentRect()) {
    parent = p->canvasRect();
  } else if (auto* c = gameObject()->GetComponent<Canvas>()) {
    Vector2 s = c->size();
    return {0, 0, s.x, s.y};
  } else {
    const Screen& s = Context::Current().Get<Screen>();
    parent = {0, 0, float(s.width), float(s.height)};
  }
  float minX = parent.x + parent.width * anchorMin.x, maxX = parent.x + parent.width * anchorMax.x;
  float minY = parent.y + parent.height * anchorMin.y, maxY = parent.y + parent.height * anchorMax.y;
  float w = (maxX - minX) + sizeDelta.x, h = (maxY - minY) + sizeDelta.y;
  // The pivot sits at the anchors' reference point plus anchoredPosition.
  float refX = minX + (maxX - minX) * pivot.x + anchoredPosition.x;
  float refY = minY + (maxY - minY) * pivot.y + anchoredPosition.y;
  Vector3 s = transform()->localScale();
  w *= s.x;
  h *= s.y;
  return {refX - w * pivot.x, refY - h * pivot.y, w, h};
}

Rect RectTransform::rect() const {
  Rect c = canvasRect();
  Vector3 s = transform()->localScale();
  float w = s.x != 0 ? c.width / s.x : 0, h = s.y != 0 ? c.height / s.y : 0;
  return {-w * pivot.x, -h * pivot.y, w, h};
}

GroupState EffectiveGroupState(const GameObject* go) {
  GroupState st;
  for (const Transform* t = go->transform(); t; t = t->parent()) {
    if (auto* g = t->gameObject()->GetComponent<CanvasGroup>()) {
      st.alpha *= g->alpha;
      st.interactable = st.interactable && g->interactable;
      st.blocksRaycasts = st.blocksRaycasts && g->blocksRaycasts;
      if (g->ignoreParentGroups) break;
    }
  }
  return st;
}

float Graphic::EffectiveAlpha() const { return color.a * EffectiveGroupState(gameObject()).alpha; }

std::string EscapeRichText(const std::string& s) {
  // The rich-text reader turns these entities back into plain characters.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

int SendPointerEvent(GameObject* go, PointerEventKind kind, const PointerEvent& e) {
  if (!go) return 0;
  int n = 0;
  auto comps = go->components();
  for (auto& c : comps) {
    if (c->IsDestroyed()) continue;
    auto* h = dynamic_cast<IPointerHandler*>(c.get());
    if (!h) continue;
    if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->isActiveAndEnabled()) continue;
    ++n;
    switch (kind) {
      case PointerEventKind::Down: h->OnPointerDown(e); break;
      case PointerEventKind::Up: h->OnPointerUp(e); break;
      case PointerEventKind::Enter: h->OnPointerEnter(e); break;
      case PointerEventKind::Exit: h->OnPointerExit(e); break;
      case PointerEventKind::Click: h->OnPointerClick(e); break;
      case PointerEventKind::Drag: h->OnDrag(e); break;
    }
  }
  return n;
}

bool Selectable::IsInteractable() const { return interactable && EffectiveGroupState(gameObject()).interactable; }

void Selectable::Select() { Context::Current().Get<UIFocus>().selected = this; }
bool Selectable::IsSelected() const { return Context::Current().Get<UIFocus>().selected.get() == this; }

void Toggle::SetIsOn(bool on, bool notify) {
  if (isOn == on) return;
  isOn = on;
  if (graphic) graphic->SetActive(on);
  if (notify) onValueChanged.Invoke(on);
}

void Slider::SetValue(float v, bool notify) {
  v = std::clamp(v, minValue, maxValue);
  if (wholeNumbers) v = std::round(v);
  if (v == value) return;
  value = v;
  if (notify) onValueChanged.Invoke(v);
}

void Dropdown::SetValue(int v, bool notify) {
  if (options.empty()) return;
  v = std::clamp(v, 0, int(options.size()) - 1);
  if (v == value) return;
  value = v;
  if (notify) onValueChanged.Invoke(v);
}

void InputField::SetText(const std::string& t) {
  std::string v = t;
  if (characterLimit > 0 && int(v.size()) > characterLimit) v.resize(size_t(characterLimit));
  if (v == text) return;
  text = v;
  onValueChanged.Invoke(text);
}

void InputField::ActivateInputField() {
  focused_ = true;
  Select();
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  focused_ = false;
  onEndEdit.Invoke(text);
}

void InputField::TypeText(const std::string& utf8) {
  if (!focused_ || !IsInteractable()) return;
  SetText(text + utf8);
}

void InputField::Backspace() {
  if (!focused_ || text.empty()) return;
  // Drop one UTF-8 character.
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  SetText(text.substr(0, i));
}

void InputField::Submit() { DeactivateInputField(); }

void InputField::LateUpdate() {
  if (textComponent) textComponent->text = text;
  if (placeholder) placeholder->SetEnabled(text.empty());
}

void ScrollRect::OnDrag(const PointerEvent& e) {
  if (!content) return;
  Vector2 p = content->anchoredPosition;
  if (horizontal) p.x += e.delta.x;
  if (vertical) p.y += e.delta.y;
  content->anchoredPosition = p;
}

}  // namespace tp
