/*
 * Lays out the UI rectangles and runs the controls on them. Place walks up the parents to find a
 * rectangle and its matrix to canvas units, and the slider and scroll view build on that to turn
 * pointer pixels into values and offsets. SendPointerEvent passes pointer events to the components
 * of an object. Controls change state through setters that raise an event when the value differs,
 * while the LateUpdate methods copy that state to the visible parts. Screen size and the selected
 * control are shared through the current Context.
 */
#include "platform/engine/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"
#include "platform/engine/render_data.h"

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

// Screen pixels per canvas unit. Blending the logarithms makes a doubling and a halving cancel
// out. With a reference of 800x600, a 1600x600 screen and a match of 0.5, the logs are 1 and 0, so
// the factor is 2^0.5, about 1.41.
float Canvas::scaleFactor() const {
  if (renderMode == RenderMode::WorldSpace) return 1;
  const Screen& s = Context::Current().Get<Screen>();
  float lw = std::log2(float(s.width) / referenceResolution.x);
  float lh = std::log2(float(s.height) / referenceResolution.y);
  return std::pow(2.f, lw + (lh - lw) * matchWidthOrHeight);
}

Vector2 Canvas::size() const {
  if (renderMode == RenderMode::WorldSpace) {
    if (auto* rt = GetComponent<RectTransform>()) return rt->sizeDelta;
    return referenceResolution;
  }
  const Screen& s = Context::Current().Get<Screen>();
  float k = scaleFactor();
  return {float(s.width) / k, float(s.height) / k};
}

// Looks at the direct parent alone: a plain Transform in between ends the chain of rectangles.
RectTransform* RectTransform::parentRect() const {
  Transform* p = transform()->parent();
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

namespace {
// A screen-space canvas root spans the canvas from its bottom-left corner, in
// canvas units; a world-space one is centred on its pivot.
bool RootCanvasRect(const RectTransform& rt, Rect& out) {
  auto* c = rt.gameObject()->GetComponent<Canvas>();
  if (!c) return false;
  Vector2 s = c->size();
  if (c->renderMode == RenderMode::WorldSpace) out = {-s.x * rt.pivot.x, -s.y * rt.pivot.y, s.x, s.y};
  else out = {0, 0, s.x, s.y};
  return true;
}

struct Placement {
  Rect local;        // own rectangle around the pivot, own units
  glm::mat3 toCanvas{1.f};
};

// Recurses to the topmost rectangle and multiplies the matrices on the way back. Nothing is
// cached, so a result is current but costs a walk up the hierarchy per call. A canvas counts as
// the root only when it has no parent rectangle; nested ones are placed like other rectangles.
Placement Place(const RectTransform& rt) {
  Placement p;
  RectTransform* parent = rt.parentRect();
  Rect pr;
  glm::mat3 parentM(1.f);
  if (parent) {
    Placement pp = Place(*parent);
    pr = pp.local;
    parentM = pp.toCanvas;
  } else if (RootCanvasRect(rt, p.local)) {
    return p;  // the canvas itself: its units are canvas units
  } else {
    // With neither a parent rectangle nor a canvas, the screen in pixels serves as the parent.
    const Screen& s = Context::Current().Get<Screen>();
    pr = {0, 0, float(s.width), float(s.height)};
  }
  glm::mat3 local;
  PlaceInParent(rt, pr, p.local, local);
  p.toCanvas = parentM * local;
  return p;
}
}  // namespace

// Anchors are fractions of the parent, and sizeDelta is added to the span between them. In a
// 200x100 parent at the origin, anchors (0,0) to (1,1), a sizeDelta of (-20,-20), a centred pivot
// and no offset give a 180x80 rectangle with its pivot at (100,50) and a localRect of
// {-90,-40,180,80}.
void PlaceInParent(const RectTransform& rt, const Rect& pr, Rect& localRect, glm::mat3& toParent) {
  float minX = pr.x + pr.width * rt.anchorMin.x, maxX = pr.x + pr.width * rt.anchorMax.x;
  float minY = pr.y + pr.height * rt.anchorMin.y, maxY = pr.y + pr.height * rt.anchorMax.y;
  float w = (maxX - minX) + rt.sizeDelta.x, h = (maxY - minY) + rt.sizeDelta.y;
  // The pivot sits at the anchors' reference point plus anchoredPosition.
  float refX = minX + (maxX - minX) * rt.pivot.x + rt.anchoredPosition.x;
  float refY = minY + (maxY - minY) * rt.pivot.y + rt.anchoredPosition.y;
  localRect = {-w * rt.pivot.x, -h * rt.pivot.y, w, h};
  Transform* t = rt.transform();
  Vector3 sc = t->localScale();
  Quaternion q = t->localRotation();
  // The axes are rotated in 3D and then lose their z, so a turn about x or y shows as
  // foreshortening: 60 degrees about y halves the width.
  Vector3 ax = q * Vector3(sc.x, 0, 0), ay = q * Vector3(0, sc.y, 0);
  toParent = glm::mat3(Vector3(ax.x, ax.y, 0), Vector3(ay.x, ay.y, 0), Vector3(refX, refY, 1));
}

glm::mat3 RectTransform::localToCanvas() const { return Place(*this).toCanvas; }

// The upright box around the four transformed corners, which is larger than a rotated rectangle
// itself: 100x100 turned by 45 degrees gives about 141x141.
Rect RectTransform::canvasRect() const {
  Placement p = Place(*this);
  Vector2 lo(1e30f), hi(-1e30f);
  for (Vector2 c : {Vector2(p.local.x, p.local.y), Vector2(p.local.x + p.local.width, p.local.y),
                    Vector2(p.local.x, p.local.y + p.local.height),
                    Vector2(p.local.x + p.local.width, p.local.y + p.local.height)}) {
    Vector3 w = p.toCanvas * Vector3(c, 1);
    lo = glm::min(lo, Vector2(w));
    hi = glm::max(hi, Vector2(w));
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

Rect RectTransform::rect() const { return Place(*this).local; }

// Combines the groups from the object upwards. A group with ignoreParentGroups still counts itself
// before the walk stops: alpha 0.5 inside 0.5 gives 0.25, or 0.5 if the inner one ignores its
// parents.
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
    // The ampersand is escaped too, or a typed "&lt;" would come out as "<".
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// Returns how many handlers were called, so 0 means that nothing here took the event.
int SendPointerEvent(GameObject* go, PointerEventKind kind, const PointerEvent& e) {
  if (!go) return 0;
  int n = 0;
  // A copy, since a handler may add or destroy components; those destroyed meanwhile are skipped
  // below.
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
      case PointerEventKind::BeginDrag: h->OnBeginDrag(e); break;
      case PointerEventKind::EndDrag: h->OnEndDrag(e); break;
    }
  }
  return n;
}

bool Selectable::IsInteractable() const { return interactable && EffectiveGroupState(gameObject()).interactable; }

// Focus is one shared slot, so selecting this control deselects the previous one.
void Selectable::Select() { Context::Current().Get<UIFocus>().selected = this; }
bool Selectable::IsSelected() const { return Context::Current().Get<UIFocus>().selected.get() == this; }

void Toggle::SetIsOn(bool on, bool notify) {
  // Setting the same state does nothing, which also stops a listener that writes the value back
  // from looping.
  if (isOn == on) return;
  isOn = on;
  if (graphic) graphic->SetActive(on);
  if (notify) onValueChanged.Invoke(on);
}

void Slider::SetValue(float v, bool notify) {
  // A range authored the wrong way round still clamps (std::clamp would not).
  v = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
  if (wholeNumbers) v = std::round(v);
  if (v == value) return;
  value = v;
  if (notify) onValueChanged.Invoke(v);
}

// Goes from pixels to canvas units, then through the inverse matrix into the slider's own units,
// so rotated and scaled sliders work. With a rect from x = -100 and 200 wide, local x = 50 gives t
// = 0.75, which is 7.5 on a range of 0 to 10. Dragging past an end holds that end.
void Slider::SetFromPointer(const PointerEvent& e) {
  if (!IsInteractable()) return;
  auto* rt = GetComponent<RectTransform>();
  auto* canvas = GetComponentInParent<Canvas>();
  if (!rt || !canvas) return;
  Vector2 p = e.position / canvas->scaleFactor();
  Vector3 local = glm::inverse(rt->localToCanvas()) * Vector3(p, 1);
  Rect r = rt->rect();
  float t = r.width > 0 ? (local.x - r.x) / r.width : 0;
  SetValue(minValue + (maxValue - minValue) * std::clamp(t, 0.f, 1.f));
}

void Slider::OnPointerDown(const PointerEvent& e) {
  Selectable::OnPointerDown(e);
  SetFromPointer(e);
}

void Slider::OnDrag(const PointerEvent& e) { SetFromPointer(e); }

// The fill stretches from the left edge to t. The handle has both x anchors at t, so it moves but
// keeps its width. The y anchors are left as authored.
void Slider::LateUpdate() {
  float t = std::clamp(normalizedValue(), 0.f, 1.f);
  if (fillRect) {
    fillRect->anchorMin = {0, fillRect->anchorMin.y};
    fillRect->anchorMax = {t, fillRect->anchorMax.y};
  }
  if (handleRect) {
    handleRect->anchorMin = {t, handleRect->anchorMin.y};
    handleRect->anchorMax = {t, handleRect->anchorMax.y};
  }
}

// Scales a viewport fraction to canvas units, so 0.5 across an 800-unit canvas is 400; z passes
// through unchanged.
Vector3 WorldToCanvasPoint(const Canvas& canvas, const Camera& camera, const Vector3& world) {
  Vector3 v = camera.WorldToViewportPoint(world);
  Vector2 size = canvas.size();
  return {v.x * size.x, v.y * size.y, v.z};
}

void Dropdown::SetValue(int v, bool notify) {
  // Without options there is no valid index to clamp to, so the value stays.
  if (options.empty()) return;
  v = std::clamp(v, 0, int(options.size()) - 1);
  if (v == value) return;
  value = v;
  if (notify) onValueChanged.Invoke(v);
}

void InputField::SetText(const std::string& t) {
  std::string v = t;
  if (characterLimit > 0) {
    // Count characters, so a limit never cuts a UTF-8 sequence in half.
    int chars = 0;
    // With a limit of 2, "aéb" counts a and é, skips the second byte of é, and is cut to 3 bytes
    // at b.
    for (size_t i = 0; i < v.size(); ++i) {
      if ((static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) continue;
      if (chars == characterLimit) {
        v.resize(i);
        break;
      }
      ++chars;
    }
  }
  if (v == text) return;
  text = v;
  onValueChanged.Invoke(text);
}

void InputField::ActivateInputField() {
  focused_ = true;
  Select();
}

// Raises onEndEdit once per activation. The flag is cleared first, so a listener that deactivates
// the field again has no effect.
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
  // Going through SetText raises onValueChanged as typing does.
  SetText(text.substr(0, i));
}

void InputField::Submit() { DeactivateInputField(); }

void InputField::LateUpdate() {
  if (textComponent) {
    // What a player typed shows as typed: tags in it are never interpreted.
    std::string shown = textComponent->richText ? EscapeRichText(text) : text;
    // A blinking caret while typing.
    if (focused_ && std::fmod(CurrentTime().time, 1.0) < 0.5) shown += "|";
    textComponent->text = shown;
  }
  // The hint shows while the field is empty, even when it has focus.
  if (placeholder) placeholder->SetEnabled(text.empty());
}

void ScrollRect::OnDrag(const PointerEvent& e) {
  if (!content) return;
  // The pointer moves in screen pixels, the content in canvas units.
  auto* canvas = GetComponentInParent<Canvas>();
  float k = canvas ? canvas->scaleFactor() : 1.f;
  Vector2 d = k > 0 ? e.delta / k : e.delta;
  Vector2 p = content->anchoredPosition;
  if (horizontal) p.x += d.x;
  if (vertical) p.y += d.y;
  content->anchoredPosition = p;
  // Keep the content over the view: no scrolling past either end.
  auto* view = GetComponent<RectTransform>();
  if (!view) return;
  Rect v = view->canvasRect(), c = content->canvasRect();
  Vector2 fix(0, 0);
  if (vertical) {
    // y runs upwards, so the top edges are compared first, and content shorter than the view is
    // held to the top. With a view from 0 to 100 and content 300 high at y = -250, the content's
    // top is at 50 and it moves up by 50.
    if (c.height <= v.height || c.y + c.height < v.y + v.height) fix.y = (v.y + v.height) - (c.y + c.height);
    else if (c.y > v.y) fix.y = v.y - c.y;
  }
  if (horizontal) {
    // Content narrower than the view is held to the left edge.
    if (c.width <= v.width || c.x > v.x) fix.x = v.x - c.x;
    else if (c.x + c.width < v.x + v.width) fix.x = (v.x + v.width) - (c.x + c.width);
  }
  content->anchoredPosition += fix;
  // Read again after the correction. Position 1 is the top and 0 the bottom; horizontally 0 is the
  // left. Content that fits keeps its previous value, which avoids dividing by zero.
  c = content->canvasRect();
  if (c.height > v.height) normalizedPosition.y = math::Clamp01((v.y - c.y) / (c.height - v.height));
  if (c.width > v.width) normalizedPosition.x = math::Clamp01((v.x - c.x) / (c.width - v.width));
}

}  // namespace tp
