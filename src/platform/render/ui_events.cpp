/*
 * Turns a world's canvas trees into a flat sequence of placed elements, and pointer, key and pad
 * input into events on those elements. A recursive walk carries the placement, opacity, group
 * flags and clip down from parent to child, and hit testing and key navigation both read the nodes
 * it yields. Hit testing takes the last match in walk order, so the walk must follow drawing
 * order. Per-pointer state in pointers_ links move, press and release, while the selected element
 * lives in the context's UIFocus, shared by clicks, navigation and submit.
 */
#include "platform/render/ui_events.h"

#include <algorithm>
#include <cmath>

#include "platform/camera/follow_camera.h"

namespace tp::render {

namespace {

// Parents whose canvas is disabled are skipped, so a canvas below only a disabled one counts as a
// root itself.
bool IsRootCanvas(Canvas* c) {
  Transform* p = c->transform()->parent();
  for (; p; p = p->parent())
    if (auto* pc = p->gameObject()->GetComponent<Canvas>(); pc && pc->isActiveAndEnabled()) return false;
  return true;
}

bool LongLived(Canvas* c) {
  Scene* s = c->transform()->root()->gameObject()->scene();
  return s && s->persistent;
}

// The node starts as a copy of its parent's, so alpha, group flags, clip and canvas are inherited
// unless changed here. The root keeps the rectangle WalkCanvas gave it, and an object without a
// RectTransform keeps its parent's placement.
void Walk(GameObject* go, const UINode& parent, bool isRoot, const std::function<void(const UINode&)>& visit) {
  if (!go->activeSelf()) return;
  UINode n = parent;
  n.go = go;
  n.depth = isRoot ? 0 : parent.depth + 1;
  if (!isRoot) {
    if (auto* rt = go->GetComponent<RectTransform>()) {
      glm::mat3 toParent;
      PlaceInParent(*rt, parent.local, n.local, toParent);
      // The order matters: a point goes from its own units to the parent's first, then on to the
      // canvas.
      n.toCanvas = parent.toCanvas * toParent;
    }
  }
  if (auto* g = go->GetComponent<CanvasGroup>()) {
    // A group that ignores its parents replaces the inherited values instead of combining them:
    // alpha 0.5 under a parent at 0.5 stays 0.5 rather than becoming 0.25. The inherited clip
    // still applies.
    if (g->ignoreParentGroups) {
      n.alpha = g->alpha;
      n.interactable = g->interactable;
      n.blocksRaycasts = g->blocksRaycasts;
    } else {
      n.alpha *= g->alpha;
      n.interactable = n.interactable && g->interactable;
      n.blocksRaycasts = n.blocksRaycasts && g->blocksRaycasts;
    }
  }
  // Visited before the scroll clip is worked out, so a scroll view is limited by outer clips but
  // not by its own.
  visit(n);
  UINode forChildren = n;
  if (auto* sr = go->GetComponent<ScrollRect>(); sr && sr->isActiveAndEnabled()) {
    // A scroll view shows its content only inside itself.
    Vector2 lo(1e30f), hi(-1e30f);
    // All four corners are needed because toCanvas may rotate. The clip is their upright bounding
    // box, so a 10 × 10 view turned by 45° clips to about 14 × 14.
    for (Vector2 c : {Vector2(n.local.x, n.local.y), Vector2(n.local.x + n.local.width, n.local.y + n.local.height),
                      Vector2(n.local.x, n.local.y + n.local.height), Vector2(n.local.x + n.local.width, n.local.y)}) {
      Vector3 w = n.toCanvas * Vector3(c, 1);
      lo = glm::min(lo, Vector2(w));
      hi = glm::max(hi, Vector2(w));
    }
    Rect r{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    if (n.clipped) {  // inside another: the overlap
      float x0 = std::max(r.x, n.clip.x), y0 = std::max(r.y, n.clip.y);
      float x1 = std::min(r.x + r.width, n.clip.x + n.clip.width), y1 = std::min(r.y + r.height, n.clip.y + n.clip.height);
      // Views that don't overlap would give a negative size: spans 0–10 and 20–30 give x0 = 20 and
      // x1 = 10, held at width 0.
      r = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
    }
    forChildren.clipped = true;
    forChildren.clip = r;
  }
  auto children = go->transform()->children();
  for (Transform* ch : children) {
    GameObject* cg = ch->gameObject();
    if (cg->IsDestroyed()) continue;
    // A nested canvas that is switched off hides its subtree.
    if (auto* nc = cg->GetComponent<Canvas>(); nc && !nc->enabled()) continue;
    Walk(cg, forChildren, false, visit);
  }
}

bool IsGraphicTarget(GameObject* go) {
  for (auto* g : go->GetComponents<Graphic>())
    if (g->raycastTarget && g->isActiveAndEnabled()) return true;
  return false;
}

Selectable* SelectableOf(GameObject* go) {
  for (auto* s : go->GetComponents<Selectable>())
    if (s->isActiveAndEnabled()) return s;
  return nullptr;
}

// The field must be both selected and focused; one that is merely selected leaves the keys to
// navigation. With no selection the cast yields null.
InputField* FocusedField() {
  Selectable* s = Context::Current().Get<UIFocus>().selected.get();
  auto* f = dynamic_cast<InputField*>(s);
  return f && f->isFocused() ? f : nullptr;
}

}  // namespace

std::vector<Canvas*> SortedRootCanvases(World& world) {
  std::vector<Canvas*> out;
  for (Canvas* c : world.FindObjectsOfType<Canvas>())
    if (c->isActiveAndEnabled() && IsRootCanvas(c)) out.push_back(c);
  // On equal sorting order a scene canvas goes below a long-lived one, and the stable sort keeps
  // the found order for what is still tied.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
    if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
    return !LongLived(a) && LongLived(b);
  });
  return out;
}

void WalkCanvas(Canvas* canvas, const std::function<void(const UINode&)>& visit) {
  UINode root;
  root.canvas = canvas;
  Vector2 s = canvas->size();
  auto* rt = canvas->GetComponent<RectTransform>();
  // World-space canvases have their origin at the pivot: 200 × 100 with pivot (0.5, 0.5) spans
  // from (-100, -50). Otherwise the origin is the bottom-left corner.
  if (canvas->renderMode == RenderMode::WorldSpace && rt) root.local = {-s.x * rt->pivot.x, -s.y * rt->pivot.y, s.x, s.y};
  else root.local = {0, 0, s.x, s.y};
  Walk(canvas->gameObject(), root, true, visit);
}

Vector2 ScreenToCanvas(const Canvas& c, Vector2 screen) { return screen / c.scaleFactor(); }

// The clip is tested in canvas units, before the point is taken back into the node's own units. A
// node scaled to nothing has no inverse and contains no point.
bool NodeContains(const UINode& n, Vector2 p) {
  if (n.clipped && !n.clip.Contains(p)) return false;
  float det = glm::determinant(n.toCanvas);
  if (std::fabs(det) < 1e-12f) return false;
  Vector3 l = glm::inverse(n.toCanvas) * Vector3(p, 1);
  return n.local.Contains(Vector2(l));
}

// Disabled behaviours are passed over, so the search can go on to a parent's handler. A null hit
// gives null.
GameObject* PointerHandlerFor(GameObject* hit) {
  for (Transform* t = hit ? hit->transform() : nullptr; t; t = t->parent()) {
    for (auto& c : t->gameObject()->components()) {
      if (c->IsDestroyed() || !dynamic_cast<IPointerHandler*>(c.get())) continue;
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->isActiveAndEnabled()) continue;
      return t->gameObject();
    }
  }
  return nullptr;
}

GameObject* UIEventSystem::Raycast(World& world, Vector2 screen) const {
  auto canvases = SortedRootCanvases(world);
  // Runs from the top-most canvas down and stops at the first with a hit, so lower canvases are
  // not reached through it.
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* c = *it;
    if (c->renderMode == RenderMode::WorldSpace) continue;
    Vector2 p = ScreenToCanvas(*c, screen);
    GameObject* top = nullptr;
    WalkCanvas(c, [&](const UINode& n) {
      if (!n.blocksRaycasts || !n.go->activeInHierarchy() || !IsGraphicTarget(n.go)) return;
      if (NodeContains(n, p)) top = n.go;  // later in the walk is drawn on top
    });
    if (top) return top;
  }
  return nullptr;
}

void UIEventSystem::PointerMove(World& world, int id, Vector2 screen) {
  Pointer& p = pointers_[id];
  PointerEvent e;
  e.position = screen;
  e.delta = screen - p.last;
  e.pointerId = id;
  p.last = screen;
  if (id < 0) navigating_ = false;
  GameObject* h = PointerHandlerFor(Raycast(world, screen));
  if (id < 0 || p.down) {  // touches hover only while down
    // Handlers are compared, not raw hits, so moving between two children of one button sends
    // neither Exit nor Enter.
    if (h != p.hover.get()) {
      if (p.hover) SendPointerEvent(p.hover.get(), PointerEventKind::Exit, e);
      p.hover = h;
      if (h) SendPointerEvent(h, PointerEventKind::Enter, e);
    }
  }
  if (p.down && p.pressed) {
    // A drag begins past 8 pixels from the press, which lets a slightly shaky tap remain a click.
    // BeginDrag carries the whole travel and Drag just the latest step: pressed at x = 100, then
    // moved to 106 and 109, BeginDrag gets 9 and Drag gets 3.
    if (!p.dragging && glm::distance(screen, p.downAt) > 8) {
      p.dragging = p.pressed;
      PointerEvent b = e;
      b.delta = screen - p.downAt;
      SendPointerEvent(p.dragging.get(), PointerEventKind::BeginDrag, b);
    }
    if (p.dragging) SendPointerEvent(p.dragging.get(), PointerEventKind::Drag, e);
  }
}

void UIEventSystem::PointerDown(World& world, int id, Vector2 screen, int button) {
  if (button != 0) return;
  Pointer& p = pointers_[id];
  // Set before the move so that its delta is zero.
  p.last = screen;
  PointerMove(world, id, screen);
  p.down = true;
  p.downAt = screen;
  PointerEvent e;
  e.position = screen;
  e.pointerId = id;
  GameObject* h = PointerHandlerFor(Raycast(world, screen));
  // A touch that isn't down yet gets no hover from the move above, so its Enter is sent here,
  // ahead of Down.
  if (h != p.hover.get()) {
    if (p.hover) SendPointerEvent(p.hover.get(), PointerEventKind::Exit, e);
    p.hover = h;
    if (h) SendPointerEvent(h, PointerEventKind::Enter, e);
  }
  // A press elsewhere ends typing in a text field.
  if (InputField* f = FocusedField(); f && (!h || f->gameObject() != h)) f->DeactivateInputField();
  // Stored even when null: a press on empty space then starts no drag and gives no click on
  // release.
  p.pressed = h;
  if (!h) return;
  // Selection comes before Down. An element that isn't interactable is not selected but still gets
  // the event.
  if (Selectable* s = SelectableOf(h); s && s->IsInteractable()) s->Select();
  SendPointerEvent(h, PointerEventKind::Down, e);
}

void UIEventSystem::PointerUp(World& world, int id, Vector2 screen, int button) {
  if (button != 0) return;
  Pointer& p = pointers_[id];
  PointerEvent e;
  e.position = screen;
  e.pointerId = id;
  e.delta = screen - p.last;
  p.last = screen;
  GameObject* h = PointerHandlerFor(Raycast(world, screen));
  GameObject* pressed = p.pressed.get();
  bool dragged = bool(p.dragging);
  if (pressed) SendPointerEvent(pressed, PointerEventKind::Up, e);
  // A click needs release over the handler that was pressed and no drag in between, even if the
  // pointer came back to where it started.
  if (pressed && h == pressed && !dragged) SendPointerEvent(pressed, PointerEventKind::Click, e);
  if (dragged) SendPointerEvent(p.dragging.get(), PointerEventKind::EndDrag, e);
  // Cleared before PointerGone, which would otherwise send Up and EndDrag a second time for a
  // lifted finger. The mouse keeps its hover.
  p.down = false;
  p.pressed = nullptr;
  p.dragging = nullptr;
  if (id >= 0) PointerGone(world, id);  // a lifted finger leaves what it touched
}

// Ends whatever is in progress without a Click. An unknown id is ignored.
void UIEventSystem::PointerGone(World&, int id) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  Pointer& p = it->second;
  PointerEvent e;
  e.position = p.last;
  e.pointerId = id;
  if (p.dragging) SendPointerEvent(p.dragging.get(), PointerEventKind::EndDrag, e);
  if (p.pressed) SendPointerEvent(p.pressed.get(), PointerEventKind::Up, e);
  if (p.hover) SendPointerEvent(p.hover.get(), PointerEventKind::Exit, e);
  pointers_.erase(it);
}

// The nearest active scroll view at or above the hit takes the whole delta as a drag; outer ones
// get nothing.
void UIEventSystem::Scroll(World& world, Vector2 screen, Vector2 delta) {
  GameObject* hit = Raycast(world, screen);
  for (Transform* t = hit ? hit->transform() : nullptr; t; t = t->parent())
    if (auto* sr = t->gameObject()->GetComponent<ScrollRect>(); sr && sr->isActiveAndEnabled()) {
      PointerEvent e;
      e.position = screen;
      e.delta = delta;
      sr->OnDrag(e);
      return;
    }
}

void UIEventSystem::Navigate(World& world, NavDirection d) {
  navigating_ = true;
  if (FocusedField()) return;
  UIFocus& focus = Context::Current().Get<UIFocus>();
  // Where every selectable element shows now, in screen pixels.
  struct Cand {
    Selectable* s;
    Vector2 at;
  };
  std::vector<Cand> cands;
  for (Canvas* c : SortedRootCanvases(world)) {
    if (c->renderMode == RenderMode::WorldSpace) continue;
    float k = c->scaleFactor();
    WalkCanvas(c, [&](const UINode& n) {
      Selectable* s = SelectableOf(n.go);
      if (!s || !n.blocksRaycasts || !n.interactable || n.alpha <= 0.01f || !s->IsInteractable()) return;
      if (!n.go->activeInHierarchy()) return;
      Vector3 centre = n.toCanvas * Vector3(n.local.center(), 1);
      // Scaling to pixels makes elements of canvases with different scale factors comparable:
      // centre (100, 50) at factor 2 becomes (200, 100).
      cands.push_back({s, Vector2(centre) * k});
    });
  }
  if (cands.empty()) return;
  Selectable* cur = focus.selected.get();
  auto found = std::find_if(cands.begin(), cands.end(), [&](const Cand& c) { return c.s == cur; });
  // Also reached when the selected element is now hidden or not interactable, since it is then no
  // candidate.
  if (found == cands.end()) {
    // In play (a follow camera has its target) the keys steer the player: they
    // only move between elements once a click or tap has chosen one.
    for (FollowCamera* rig : world.FindObjectsOfType<FollowCamera>())
      if (rig->isActiveAndEnabled() && rig->Follow) return;
    // Nothing chosen yet: the top-left element of the top-most screen.
    Cand best = cands.back();
    // Heights within one pixel count as the same row, where the smaller x wins: (20, 499.5) beats
    // (50, 500), but (20, 498) does not.
    for (const Cand& c : cands)
      if (c.at.y > best.at.y + 1 || (std::fabs(c.at.y - best.at.y) <= 1 && c.at.x < best.at.x)) best = c;
    best.s->Select();
    return;
  }
  // Left and right change a selected slider instead of leaving it, by 1 or a tenth of its range
  // (0.5 for 0 to 5). Up and down still move on.
  if (auto* sl = dynamic_cast<Slider*>(cur); sl && (d == NavDirection::Left || d == NavDirection::Right)) {
    float step = sl->wholeNumbers ? 1 : (sl->maxValue - sl->minValue) * 0.1f;
    sl->SetValue(sl->value + (d == NavDirection::Right ? step : -step));
    return;
  }
  Vector2 dir = d == NavDirection::Up ? Vector2(0, 1) : d == NavDirection::Down ? Vector2(0, -1)
              : d == NavDirection::Left ? Vector2(-1, 0) : Vector2(1, 0);
  Selectable* best = nullptr;
  float bestScore = 0;
  for (const Cand& c : cands) {
    if (c.s == cur) continue;
    Vector2 v = c.at - found->at;
    float len2 = glm::dot(v, v);
    if (len2 < 1e-4f) continue;
    float along = glm::dot(dir, v) / std::sqrt(len2);
    // Leaves out elements more than about 75° off the pressed direction.
    if (along <= 0.25f) continue;
    // Favours near elements over well-aligned ones. Going right, an offset of (50, 50) scores 0.71
    // / 5000 = 0.00014 and beats (100, 0) at 1 / 10000 = 0.0001.
    float score = along / len2;
    if (score > bestScore) {
      bestScore = score;
      best = c.s;
    }
  }
  if (best) best->Select();
}

void UIEventSystem::Submit(World&) {
  navigating_ = true;
  if (InputField* f = FocusedField()) {
    f->Submit();
    return;
  }
  Selectable* s = Context::Current().Get<UIFocus>().selected.get();
  if (!s || !s->isActiveAndEnabled() || !s->IsInteractable()) return;
  // The same as a tap: the press animations run, then the click.
  GameObject* go = s->gameObject();
  PointerEvent e;
  Vector3 c = go->GetComponent<RectTransform>() ? Vector3(go->GetComponent<RectTransform>()->canvasRect().center(), 0)
                                               : Vector3(0);
  e.position = Vector2(c);
  // Sent straight to the selected object with no raycast, so something drawn over it does not
  // intercept the press.
  SendPointerEvent(go, PointerEventKind::Down, e);
  SendPointerEvent(go, PointerEventKind::Up, e);
  SendPointerEvent(go, PointerEventKind::Click, e);
}

void UIEventSystem::TypeText(const std::string& utf8) {
  if (InputField* f = FocusedField()) f->TypeText(utf8);
}

void UIEventSystem::Backspace() {
  if (InputField* f = FocusedField()) f->Backspace();
}

bool UIEventSystem::TextFieldFocused() const { return FocusedField() != nullptr; }

// Submit does not repeat the follow-camera test, so a caller sharing the button with the game has
// to ask here first.
bool UIEventSystem::TakesSubmit(World& world) const {
  if (FocusedField()) return true;
  Selectable* s = Context::Current().Get<UIFocus>().selected.get();
  if (!s || !s->isActiveAndEnabled() || !s->IsInteractable()) return false;
  for (FollowCamera* rig : world.FindObjectsOfType<FollowCamera>())
    if (rig->isActiveAndEnabled() && rig->Follow) return false;
  return true;
}

}  // namespace tp::render
