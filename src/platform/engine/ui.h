#pragma once
// UI elements as components with their state. The window layer draws them and
// feeds them pointer input; headless, their state is all there is.
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"
#include "platform/engine/log.h"

namespace tp {

class Camera;

// The screen of a client (the window's size; 1920×1080 headless).
struct Screen {
  int width = 1920;
  int height = 1080;
  bool fullScreen = false;
  float dpi = 96;
  // Asks for a window size (and full screen or not). Headless the size
  // changes at once; with a window it changes when the window has resized.
  void SetResolution(int w, int h, bool full) {
    if (w > 0 && h > 0) {
      width = w;
      height = h;
    }
    fullScreen = full;
    ++resolutionRequest;
  }
  uint64_t resolutionRequest = 0;  // bumped by SetResolution; the window follows it
};

// A picture for UI images: a PNG under assets/sprites (or made in code).
// The "Sprite" loader finds assets/sprites/<name>.png (an optional data asset
// at resources/<name>.json can add a 9-slice border), or one of the shapes
// made in code: "White", "Circle", "RoundedRect" (sliced), "SoftShadow", "Star".
class Sprite : public Asset {
  TP_TYPE(Sprite)
  std::string file;            // path under the assets folder
  Vector2 size{64, 64};        // pixels
  Vector4 border{0, 0, 0, 0};  // 9-slice border in pixels: left, bottom, right, top
  float pixelsPerUnit = 100;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, file, size, border, pixelsPerUnit); }
  // Decoded picture: RGBA, 8 bits a channel, rows from the top. Empty for a
  // plain white sprite.
  std::vector<uint8_t> pixels;
  int pixelWidth = 0, pixelHeight = 0;
  uint64_t version = 1;  // bumped when the pixels change
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vector2 center() const { return {x + width / 2, y + height / 2}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
};

// Placement of a UI element inside its parent's rectangle.
class RectTransform : public Component {
  TP_TYPE(RectTransform)
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{0, 0};
  Vector2 sizeDelta{100, 100};
  void DeclareFields(Fields& f) override { TP_FIELDS(f, anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta); }

  // This element's rectangle relative to its pivot, in its own units (before
  // its scale and rotation).
  Rect rect() const;
  // The rectangle in canvas coordinates (origin bottom-left of the canvas):
  // the bounds of rect() after the scale and rotation of this element and of
  // every element above it.
  Rect canvasRect() const;
  // Maps this element's own units (rect()) to canvas coordinates: the
  // placement, scale and rotation about z of it and its parents.
  glm::mat3 localToCanvas() const;
  RectTransform* parentRect() const;
};

// Places an element inside its parent's own rectangle: its own rectangle
// around its pivot, and the map from its units to the parent's.
void PlaceInParent(const RectTransform& rt, const Rect& parentLocal, Rect& local, glm::mat3& toParent);

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// The root of a UI tree, scaled from a 1920×1080 reference resolution.
class Canvas : public Behaviour {
  TP_TYPE(Canvas)
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  Vector2 referenceResolution{1920, 1080};
  float matchWidthOrHeight = 0.5f;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, renderMode, sortingOrder, referenceResolution, matchWidthOrHeight);
  }
  // Screen pixels per canvas unit (1 for a world-space canvas).
  float scaleFactor() const;
  // The canvas size in canvas units (a world-space canvas: its rectangle's size).
  Vector2 size() const;
};

// Colour and input-catching of anything drawn in the UI.
class Graphic : public Behaviour {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, color, raycastTarget);
  }
  // Alpha after the canvas groups above.
  float EffectiveAlpha() const;
};

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

class Image : public Graphic {
  TP_TYPE(Image)
  Sprite* sprite = nullptr;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;
  int fillOrigin = 0;
  bool preserveAspect = false;
  void DeclareFields(Fields& f) override {
    Graphic::DeclareFields(f);
    // "type" names the component class in data files, so the image type is "imageType".
    f("imageType", type);
    TP_FIELDS(f, sprite, fillMethod, fillAmount, fillOrigin, preserveAspect);
  }
  void SetFillAmount(float v) { fillAmount = v < 0 ? 0 : (v > 1 ? 1 : v); }
};

enum class TextAnchor {
  UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// Text in the game's font. With richText on, <b>, <i>, <color=…>, <size=…>
// and <sprite=N> / <sprite name="X"> tags are interpreted when drawn (an
// inline sprite is the sprite "<spriteSheet>/<N or X>"), and the entities
// &lt; &gt; &amp; read as plain characters; text that comes from players must
// go through EscapeRichText first.
class Text : public Graphic {
  TP_TYPE(Text)
  std::string text;
  int fontSize = 36;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool richText = true;
  bool bestFit = false;
  bool wrap = true;
  float lineSpacing = 1;
  std::string font = "DejaVuSans";
  std::string spriteSheet = "Emoji";
  float outlineWidth = 0;  // in pixels of the font size; 0: none
  Color outlineColor{0, 0, 0, 0.8f};
  void DeclareFields(Fields& f) override {
    Graphic::DeclareFields(f);
    TP_FIELDS(f, text, fontSize, fontStyle, alignment, richText, bestFit, wrap, lineSpacing, font, spriteSheet,
              outlineWidth, outlineColor);
  }
};
// Makes outside text (player names, chat) show literally in rich text.
std::string EscapeRichText(const std::string& s);

// Opacity and input of a whole UI subtree.
class CanvasGroup : public Component {
  TP_TYPE(CanvasGroup)
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, alpha, interactable, blocksRaycasts, ignoreParentGroups); }
};

// Alpha, interactable and blocksRaycasts as the groups above `go` combine them.
struct GroupState {
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};
GroupState EffectiveGroupState(const GameObject* go);

// A call authored in data: a method of a component on a target object, with
// constant arguments ({"target": "#id", "method": "LoadScene", "args": ["Menu"]}).
struct PersistentCall {
  Ref<GameObject> target;
  std::string method;
  std::vector<Value> args;
  void DeclareFields(Fields& f) { TP_FIELDS(f, target, method, args); }
  void CopyFrom(const PersistentCall& o, CopyContext& cc) {
    target = cc.Remap(o.target.get());
    method = o.method;
    args = o.args;
  }
};

// A UI event: authored calls plus listeners added at run time (not copied).
template <class... A>
class UIEventT {
 public:
  std::vector<PersistentCall> calls;
  void AddListener(std::function<void(A...)> f) { listeners_.push_back(std::move(f)); }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }
  void Invoke(A... a) {
    for (auto& c : calls) {
      std::string err;
      if (c.target && !InvokeOnObject(c.target.get(), c.method, c.args, &err)) debug::LogError("UI event: " + err);
    }
    auto ls = listeners_;
    for (auto& l : ls) l(a...);
  }
  void DeclareFields(Fields& f) { f("calls", calls); }
  void CopyFrom(const UIEventT& o, CopyContext& cc) {
    calls.resize(o.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) calls[i].CopyFrom(o.calls[i], cc);
  }

 private:
  std::vector<std::function<void(A...)>> listeners_;
};
using UIEvent = UIEventT<>;

struct PointerEvent {
  Vector2 position{0, 0};  // screen pixels, origin bottom-left
  Vector2 delta{0, 0};
  int pointerId = -1;      // -1 mouse, 0.. touches
  int button = 0;
};

// Components that react to pointer input implement this.
class IPointerHandler {
 public:
  virtual ~IPointerHandler() = default;
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
  virtual void OnPointerEnter(const PointerEvent&) {}
  virtual void OnPointerExit(const PointerEvent&) {}
  virtual void OnPointerClick(const PointerEvent&) {}
  virtual void OnDrag(const PointerEvent&) {}
  virtual void OnBeginDrag(const PointerEvent&) {}
  virtual void OnEndDrag(const PointerEvent&) {}
};

enum class PointerEventKind { Down, Up, Enter, Exit, Click, Drag, BeginDrag, EndDrag };
// Delivers a pointer event to every handler on `go` (the window layer's event
// system and the tests call this). Returns how many handlers took it.
int SendPointerEvent(GameObject* go, PointerEventKind kind, const PointerEvent& e = {});

// Base of interactive elements.
class Selectable : public Behaviour, public IPointerHandler {
 public:
  bool interactable = true;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, interactable);
  }
  // Interactable here and in every canvas group above.
  bool IsInteractable() const;
  bool isPointerInside() const { return pointerInside_; }
  bool isPointerDown() const { return pointerDown_; }
  void OnPointerDown(const PointerEvent&) override { pointerDown_ = true; }
  void OnPointerUp(const PointerEvent&) override { pointerDown_ = false; }
  void OnPointerEnter(const PointerEvent&) override { pointerInside_ = true; }
  void OnPointerExit(const PointerEvent&) override { pointerInside_ = false; }
  // Keyboard / gamepad focus.
  void Select();
  bool IsSelected() const;

 protected:
  bool pointerInside_ = false;
  bool pointerDown_ = false;
};

class Button : public Selectable {
  TP_TYPE(Button)
  UIEvent onClick;
  void DeclareFields(Fields& f) override {
    Selectable::DeclareFields(f);
    TP_FIELDS(f, onClick);
  }
  void OnPointerClick(const PointerEvent&) override { Press(); }
  // What a click, or Submit from keyboard or gamepad, does.
  void Press() {
    if (IsInteractable() && isActiveAndEnabled()) onClick.Invoke();
  }
};

class Toggle : public Selectable {
  TP_TYPE(Toggle)
  bool isOn = false;
  Ref<GameObject> graphic;  // shown when on
  UIEventT<bool> onValueChanged;
  void DeclareFields(Fields& f) override {
    Selectable::DeclareFields(f);
    TP_FIELDS(f, isOn, graphic, onValueChanged);
  }
  void SetIsOn(bool on, bool notify = true);
  void OnPointerClick(const PointerEvent&) override {
    if (IsInteractable()) SetIsOn(!isOn);
  }
};

// A horizontal slider: the fill stretches from the left to the value, the
// handle sits at it; a press or drag on the slider sets the value there.
class Slider : public Selectable {
  TP_TYPE(Slider)
  float minValue = 0, maxValue = 1, value = 0;
  bool wholeNumbers = false;
  UIEventT<float> onValueChanged;
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  void DeclareFields(Fields& f) override {
    Selectable::DeclareFields(f);
    TP_FIELDS(f, minValue, maxValue, value, wholeNumbers, onValueChanged, fillRect, handleRect);
  }
  void SetValue(float v, bool notify = true);
  float normalizedValue() const { return maxValue > minValue ? (value - minValue) / (maxValue - minValue) : 0; }
  void OnPointerDown(const PointerEvent& e) override;
  void OnDrag(const PointerEvent& e) override;
  void LateUpdate() override;

 private:
  void SetFromPointer(const PointerEvent& e);
};

// A choice among options; a click moves to the next one, the caption shows
// the chosen one.
class Dropdown : public Selectable {
  TP_TYPE(Dropdown)
  std::vector<std::string> options;
  int value = 0;
  UIEventT<int> onValueChanged;
  Ref<Text> captionText;
  void DeclareFields(Fields& f) override {
    Selectable::DeclareFields(f);
    TP_FIELDS(f, options, value, onValueChanged, captionText);
  }
  void SetValue(int v, bool notify = true);
  void OnPointerClick(const PointerEvent&) override {
    if (IsInteractable() && !options.empty()) SetValue((value + 1) % int(options.size()));
  }
  void LateUpdate() override {
    if (captionText && value >= 0 && value < int(options.size())) captionText->text = options[size_t(value)];
  }
};

// A one-line text entry with keyboard focus.
class InputField : public Selectable {
  TP_TYPE(InputField)
  std::string text;
  int characterLimit = 0;  // in characters (not bytes); 0: none
  Ref<Text> textComponent;
  Ref<Text> placeholder;
  UIEventT<std::string> onValueChanged;
  UIEventT<std::string> onEndEdit;
  void DeclareFields(Fields& f) override {
    Selectable::DeclareFields(f);
    TP_FIELDS(f, text, characterLimit, textComponent, placeholder, onValueChanged, onEndEdit);
  }
  void SetText(const std::string& t);
  void ActivateInputField();
  void DeactivateInputField();
  bool isFocused() const { return focused_; }
  // Keyboard input while focused (the window layer calls these).
  void TypeText(const std::string& utf8);
  void Backspace();
  void Submit();
  void OnPointerClick(const PointerEvent&) override {
    if (IsInteractable()) ActivateInputField();
  }
  void LateUpdate() override;

 private:
  bool focused_ = false;
};

// Shows a child "content" rectangle through a viewport, scrolled by dragging.
class ScrollRect : public Selectable {
  TP_TYPE(ScrollRect)
  Ref<RectTransform> content;
  bool horizontal = false, vertical = true;
  Vector2 normalizedPosition{0, 1};
  void DeclareFields(Fields& f) override {
    Selectable::DeclareFields(f);
    TP_FIELDS(f, content, horizontal, vertical, normalizedPosition);
  }
  void OnDrag(const PointerEvent& e) override;
};

// Where a world point shows on a screen-space canvas, in canvas units from
// its bottom-left corner (z: the distance in front of the camera; behind it
// when negative). Name tags follow players with it.
Vector3 WorldToCanvasPoint(const Canvas& canvas, const Camera& camera, const Vector3& world);

// Which element has keyboard / gamepad focus, per client.
struct UIFocus {
  Ref<Selectable> selected;
};

}  // namespace tp
