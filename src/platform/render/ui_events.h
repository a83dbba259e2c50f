#pragma once
// The UI's walk order and its input: which canvases are on top, where each
// element is, and the event system that turns pointer positions, keys and pad
// buttons into the elements' pointer events and selection. No GL here: the
// drawer walks the same tree, and tests drive the event system headless.
#include <functional>
#include <map>
#include <vector>

#include "platform/engine/engine.h"

namespace tp::render {

// An element met by the walk, with everything placement and input need.
struct UINode {
  GameObject* go = nullptr;
  Canvas* canvas = nullptr;
  Rect local;              // its rect() in its own units
  glm::mat3 toCanvas{1.f};  // own units → canvas units
  float alpha = 1;          // product of the canvas groups above (and on it)
  bool blocksRaycasts = true;
  bool interactable = true;
  bool clipped = false;     // inside a scroll view: only `clip` shows
  Rect clip;                // canvas units
  int depth = 0;
};

// Root canvases of the world, from the bottom-most to the top-most (sorting
// order, then the long-lived ones over the scene's).
std::vector<Canvas*> SortedRootCanvases(World& world);
// Visits the active elements of a canvas tree in drawing order (parents
// before children, siblings in order).
void WalkCanvas(Canvas* canvas, const std::function<void(const UINode&)>& visit);
// Screen pixels (origin bottom-left) → a canvas's units, for screen-space canvases.
Vector2 ScreenToCanvas(const Canvas& c, Vector2 screen);
// Is the canvas-unit point inside the node's rectangle (and its clip)?
bool NodeContains(const UINode& n, Vector2 canvasPoint);

enum class NavDirection { Up, Down, Left, Right };

// One client's UI input state (ctx.Get<UIEventSystem>()).
class UIEventSystem {
 public:
  // The top-most raycast target under a screen point, or null; groups that do
  // not block raycasts let the point through.
  GameObject* Raycast(World& world, Vector2 screen) const;

  // Pointers: mouse (id −1) and touches (0…), screen pixels from bottom-left.
  void PointerMove(World& world, int pointerId, Vector2 screen);
  void PointerDown(World& world, int pointerId, Vector2 screen, int button = 0);
  void PointerUp(World& world, int pointerId, Vector2 screen, int button = 0);
  void PointerGone(World& world, int pointerId);  // a finger lifted, the mouse left the window
  void Scroll(World& world, Vector2 screen, Vector2 delta);

  // Keyboard and pad. With nothing selected the first key picks the top-left
  // element, except in play (a follow camera has a target), where the keys
  // belong to the player until a click or tap picks an element.
  void Navigate(World& world, NavDirection d);
  void Submit(World& world);
  void TypeText(const std::string& utf8);
  void Backspace();
  // Whether the last input was keys or a pad (the drawer shows the selection then).
  bool navigating() const { return navigating_; }
  // A text field has the keyboard.
  bool TextFieldFocused() const;
  // Whether Submit would go to an element: a text field with the keyboard, or
  // outside play (no follow camera with a target) a selected element. Such a
  // press is the element's alone, not the game's as well.
  bool TakesSubmit(World& world) const;

 private:
  struct Pointer {
    Ref<GameObject> hover;     // handler under the pointer
    Ref<GameObject> pressed;   // handler that got Down
    Ref<GameObject> dragging;  // handler that got BeginDrag
    Vector2 downAt{0, 0}, last{0, 0};
    bool down = false;
  };
  std::map<int, Pointer> pointers_;
  bool navigating_ = false;
};

// The object that takes pointer events for a hit: the hit itself or its
// nearest parent with a pointer handler.
GameObject* PointerHandlerFor(GameObject* hit);

}  // namespace tp::render
