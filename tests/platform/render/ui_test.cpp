#include <gtest/gtest.h>

#include "platform/render/text.h"
#include "platform/render/ui_events.h"
#include "test_support.h"

using namespace tp;
using namespace tp::render;

namespace {

std::string Plain(const std::vector<RichChar>& cs) {
  std::string s;
  for (auto& c : cs) {
    if (!c.sprite.empty()) s += "[" + c.sprite + "]";
    else if (c.codepoint < 0x80) s += char(c.codepoint);
    else s += "?";
  }
  return s;
}

TEST(RichText, TagsEntitiesAndEscapedPlayerText) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"<b>GO!</b>", "GO!"},
      {"Loading <color=#ffd23f>46</color>%", "Loading 46%"},
      {"<size=150%>big</size> <sprite=3> <sprite name=\"Happy\">", "big [3] [Happy]"},
      {"a<br>b", "a\nb"},
      {"<blink>x</blink>", "<blink>x</blink>"},  // unknown tags stay as text
      {"1 < 2 & 3 > 2", "1 < 2 & 3 > 2"},       // a lone '<' is text
      {"&lt;b&gt; &amp;lt;", "<b> &lt;"},
      {EscapeRichText("<b>Bob</b> & <color=red>"), "<b>Bob</b> & <color=red>"},
      {EscapeRichText("<sprite=1>"), "<sprite=1>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plain(ParseRichText(c.in, true, 36, false, false)), c.shown) << c.in;
  }
  // Styles: bold and colour apply to what they enclose only.
  auto cs = ParseRichText("a<b>b<color=#ff0000>c</color></b>d", true, 36, false, false);
  ASSERT_EQ(cs.size(), 4u);
  EXPECT_FALSE(cs[0].bold);
  EXPECT_TRUE(cs[1].bold);
  EXPECT_TRUE(cs[2].bold && cs[2].hasColor && cs[2].color.r == 1 && cs[2].color.g == 0);
  EXPECT_FALSE(cs[3].bold || cs[3].hasColor);
  // Without rich text nothing is interpreted.
  EXPECT_EQ(Plain(ParseRichText("<b>x</b>&amp;", false, 36, false, false)), "<b>x</b>&amp;");
}

struct LayoutFixture : ::testing::Test {
  std::unique_ptr<GlyphAtlas> atlas = LoadGameFonts("/nonexistent");
  void SetUp() override { ASSERT_TRUE(atlas) << "the DejaVu fonts are part of the setup"; }
  TextLayout Lay(Text& t, Rect r) { return LayoutText(*atlas, t, r); }
};

TEST_F(LayoutFixture, AlignsWrapsAndFits) {
  Text t;
  t.text = "QUALIFIED!";
  t.fontSize = 60;
  Rect r{-500, -100, 1000, 200};
  struct Case {
    TextAnchor a;
    int col, row;
  } cases[] = {{TextAnchor::UpperLeft, 0, 0}, {TextAnchor::MiddleCenter, 1, 1}, {TextAnchor::LowerRight, 2, 2}};
  for (const Case& c : cases) {
    t.alignment = c.a;
    TextLayout l = Lay(t, r);
    ASSERT_EQ(l.quads.size(), 10u);
    float cx = l.bounds.x + l.bounds.width / 2, cy = l.bounds.y + l.bounds.height / 2;
    float expectX = c.col == 0 ? l.bounds.x - r.x : c.col == 1 ? cx : l.bounds.x + l.bounds.width - (r.x + r.width);
    EXPECT_NEAR(expectX, 0, 12) << int(c.a);
    if (c.row == 0) {
      EXPECT_GT(cy, 40);
    } else if (c.row == 1) {
      EXPECT_NEAR(cy, 0, 12);
    } else {
      EXPECT_LT(cy, -40);
    }
  }
  // Wrapping at spaces keeps every line inside the rectangle.
  t.text = "While crouching, damage is reduced by 50% if hit from the front.";
  t.fontSize = 40;
  t.alignment = TextAnchor::UpperLeft;
  TextLayout wrapped = Lay(t, {0, 0, 500, 400});
  EXPECT_GE(wrapped.lines, 3);
  for (auto& q : wrapped.quads) EXPECT_LE(q.box.x + q.box.width, 502);
  // Best fit shrinks a long line into a small box.
  t.wrap = false;
  t.bestFit = true;
  TextLayout fit = Lay(t, {0, 0, 300, 60});
  EXPECT_LT(fit.fontSize, 40);
  EXPECT_LE(fit.bounds.width, 302);
  // Escaped player names show every character.
  Text name;
  name.text = EscapeRichText("<b>Z&Z</b>");
  EXPECT_EQ(Lay(name, {0, 0, 900, 100}).quads.size(), 10u);
}

// --- the event system, headless ---

class ClickCounter : public Behaviour, public IPointerHandler {
  TP_TYPE(ClickCounter)
  std::vector<std::string> events;
  void OnPointerDown(const PointerEvent&) override { events.push_back("down"); }
  void OnPointerUp(const PointerEvent&) override { events.push_back("up"); }
  void OnPointerEnter(const PointerEvent&) override { events.push_back("enter"); }
  void OnPointerExit(const PointerEvent&) override { events.push_back("exit"); }
  void OnPointerClick(const PointerEvent&) override { events.push_back("click"); }
  void OnBeginDrag(const PointerEvent&) override { events.push_back("begin"); }
  void OnEndDrag(const PointerEvent&) override { events.push_back("end"); }
};
TP_REGISTER_COMPONENT(ClickCounter);

struct EventFixture : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  GameObject* canvas = nullptr;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("ui", dir.path() / "data"));
    ContextScope s(*ctx);
    canvas = ctx->world.CreateObject("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
  }
  // A 200×100 element centred at (cx, cy) canvas units (the screen is the reference size).
  GameObject* Element(const std::string& name, float cx, float cy, Transform* parent = nullptr) {
    GameObject* g = ctx->world.CreateObject(name, parent ? parent : canvas->transform());
    auto* rt = g->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->anchoredPosition = {cx, cy};
    rt->sizeDelta = {200, 100};
    g->AddComponent<Image>();
    return g;
  }
  UIEventSystem& es() { return ctx->Get<UIEventSystem>(); }
};

TEST_F(EventFixture, ClicksReachTheTopMostTargetAndGroupsBlockOrLetThrough) {
  ContextScope s(*ctx);
  World& w = ctx->world;
  GameObject* b = Element("Button", 400, 300);
  auto* button = b->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  GameObject* label = Element("Label", 0, 0, b->transform());  // a child graphic: the hit bubbles up
  label->GetComponent<RectTransform>()->anchorMin = label->GetComponent<RectTransform>()->anchorMax = {0.5f, 0.5f};
  es().PointerDown(w, -1, {400, 300});
  es().PointerUp(w, -1, {400, 300});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button->IsSelected());
  // Releasing somewhere else is no click.
  es().PointerDown(w, -1, {400, 300});
  es().PointerUp(w, -1, {900, 900});
  EXPECT_EQ(clicks, 1);
  // A full-screen cover drawn later takes the press while it blocks…
  GameObject* cover = w.CreateObject("Cover");
  auto* crt = cover->AddComponent<RectTransform>();
  crt->anchorMin = {0, 0};
  crt->anchorMax = {1, 1};
  crt->sizeDelta = {0, 0};
  cover->AddComponent<Canvas>()->sortingOrder = 10;
  GameObject* coverImage = w.CreateObject("Image", cover->transform());
  auto* irt = coverImage->AddComponent<RectTransform>();
  irt->anchorMin = {0, 0};
  irt->anchorMax = {1, 1};
  irt->sizeDelta = {0, 0};
  coverImage->AddComponent<Image>();
  auto* group = cover->AddComponent<CanvasGroup>();
  EXPECT_EQ(es().Raycast(w, {400, 300}), coverImage);
  es().PointerDown(w, -1, {400, 300});
  es().PointerUp(w, -1, {400, 300});
  EXPECT_EQ(clicks, 1);
  // …and lets it through when it does not.
  group->blocksRaycasts = false;
  es().PointerDown(w, -1, {400, 300});
  es().PointerUp(w, -1, {400, 300});
  EXPECT_EQ(clicks, 2);
  // A group that makes the button not interactable stops the click.
  b->AddComponent<CanvasGroup>()->interactable = false;
  es().PointerDown(w, -1, {400, 300});
  es().PointerUp(w, -1, {400, 300});
  EXPECT_EQ(clicks, 2);
}

TEST_F(EventFixture, PointerEventsInOrderIncludingDragAndTouch) {
  ContextScope s(*ctx);
  World& w = ctx->world;
  auto* cc = Element("Target", 500, 500)->AddComponent<ClickCounter>();
  es().PointerMove(w, -1, {500, 500});
  es().PointerDown(w, -1, {500, 500});
  es().PointerUp(w, -1, {505, 500});
  es().PointerMove(w, -1, {1500, 900});
  EXPECT_EQ(cc->events, (std::vector<std::string>{"enter", "down", "up", "click", "exit"}));
  cc->events.clear();
  // A finger that drags: no click, begin and end of the drag, and it leaves on lifting.
  es().PointerDown(w, 0, {500, 500});
  es().PointerMove(w, 0, {560, 500});
  es().PointerMove(w, 0, {580, 500});
  es().PointerUp(w, 0, {580, 500});
  EXPECT_EQ(cc->events, (std::vector<std::string>{"enter", "down", "begin", "up", "end", "exit"}));
}

TEST_F(EventFixture, KeysMoveTheSelectionAndSubmitPresses) {
  ContextScope s(*ctx);
  World& w = ctx->world;
  auto* play = Element("Play", 960, 600)->AddComponent<Button>();
  auto* shop = Element("Shop", 960, 400)->AddComponent<Button>();
  auto* quit = Element("Quit", 1400, 400)->AddComponent<Button>();
  std::vector<std::string> pressed;
  play->onClick.AddListener([&] { pressed.push_back("play"); });
  shop->onClick.AddListener([&] { pressed.push_back("shop"); });
  quit->onClick.AddListener([&] { pressed.push_back("quit"); });
  es().Navigate(w, NavDirection::Down);  // first key: the top element
  EXPECT_TRUE(play->IsSelected());
  es().Navigate(w, NavDirection::Down);
  EXPECT_TRUE(shop->IsSelected());
  es().Navigate(w, NavDirection::Right);
  EXPECT_TRUE(quit->IsSelected());
  es().Navigate(w, NavDirection::Right);  // nothing further right
  EXPECT_TRUE(quit->IsSelected());
  es().Submit(w);
  es().Navigate(w, NavDirection::Up);
  es().Submit(w);
  EXPECT_EQ(pressed, (std::vector<std::string>{"quit", "play"}));
  // A text field takes typing while focused; a press elsewhere ends it.
  GameObject* f = Element("Name", 400, 800);
  auto* field = f->AddComponent<InputField>();
  field->characterLimit = 4;
  es().PointerDown(w, -1, {400, 800});
  es().PointerUp(w, -1, {400, 800});
  EXPECT_TRUE(field->isFocused());
  es().TypeText("Zoë");
  es().TypeText("Zed");
  es().Backspace();
  EXPECT_EQ(field->text, "Zoë");  // the limit counts characters, the ë stays whole
  es().PointerDown(w, -1, {960, 600});
  EXPECT_FALSE(field->isFocused());
  // What was typed shows as typed, tags and all.
  GameObject* shown = Element("Shown", 0, 0, f->transform());
  field->textComponent = shown->AddComponent<Text>();
  field->characterLimit = 0;
  field->SetText("<b>Zed</b>");
  ctx->Step(1.0 / 30);
  EXPECT_EQ(field->textComponent->text, EscapeRichText("<b>Zed</b>"));
}

TEST_F(EventFixture, SlidersFollowThePointerAndDropdownsStepThroughTheirOptions) {
  ContextScope s(*ctx);
  World& w = ctx->world;
  GameObject* g = Element("Sensitivity", 1000, 500);  // x from 900 to 1100
  auto* slider = g->AddComponent<Slider>();
  slider->minValue = 0;
  slider->maxValue = 10;
  GameObject* fill = Element("Fill", 0, 0, g->transform());
  slider->fillRect = fill->GetComponent<RectTransform>();
  std::vector<float> seen;
  slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  es().PointerDown(w, -1, {1050, 500});
  es().PointerMove(w, -1, {950, 510});
  es().PointerUp(w, -1, {950, 510});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0], 7.5f, 1e-3f);
  EXPECT_NEAR(seen[1], 2.5f, 1e-3f);
  ctx->Step(1.0 / 30);
  EXPECT_NEAR(slider->fillRect->anchorMax.x, 0.25f, 1e-4f);
  // The keys move a selected slider by a tenth.
  slider->Select();
  es().Navigate(w, NavDirection::Right);
  EXPECT_NEAR(slider->value, 3.5f, 1e-3f);

  GameObject* d = Element("Quality", 400, 200);
  auto* dd = d->AddComponent<Dropdown>();
  dd->options = {"Smooth", "Good", "High"};
  GameObject* caption = Element("Caption", 0, 0, d->transform());
  dd->captionText = caption->AddComponent<Text>();
  for (int i = 0; i < 4; ++i) {
    es().PointerDown(w, -1, {400, 200});
    es().PointerUp(w, -1, {400, 200});
  }
  ctx->Step(1.0 / 30);
  EXPECT_EQ(dd->value, 1);  // three options, four clicks
  EXPECT_EQ(dd->captionText->text, "Good");
}

TEST_F(EventFixture, ScrollViewsFollowTheFingerAndStopAtTheirEnds) {
  ContextScope s(*ctx);
  World& w = ctx->world;
  ctx->Get<Screen>() = Screen{960, 540};  // half the reference size: a pixel is two canvas units
  GameObject* view = Element("List", 960, 540);
  view->GetComponent<RectTransform>()->sizeDelta = {400, 300};
  auto* sr = view->AddComponent<ScrollRect>();
  GameObject* content = w.CreateObject("Content", view->transform());
  auto* crt = content->AddComponent<RectTransform>();
  crt->anchorMin = crt->anchorMax = {0.5f, 1};
  crt->pivot = {0.5f, 1};
  crt->sizeDelta = {400, 1000};
  sr->content = crt;
  // Drag up by 50 pixels (100 canvas units): the list moves with the finger.
  es().PointerDown(w, -1, {480, 250});
  es().PointerMove(w, -1, {480, 290});
  es().PointerMove(w, -1, {480, 300});
  EXPECT_NEAR(crt->anchoredPosition.y, 100, 1e-3f);
  // Far past the end: it stops with the content's bottom on the view's bottom.
  es().PointerMove(w, -1, {480, 900});
  es().PointerUp(w, -1, {480, 900});
  EXPECT_NEAR(crt->anchoredPosition.y, 700, 1e-3f);
  EXPECT_NEAR(sr->normalizedPosition.y, 0, 1e-4f);
  // And back past the top.
  es().PointerDown(w, -1, {480, 340});
  es().PointerMove(w, -1, {480, -100});  // dragged out past the window's edge
  es().PointerUp(w, -1, {480, -100});
  EXPECT_NEAR(crt->anchoredPosition.y, 0, 1e-3f);
  EXPECT_NEAR(sr->normalizedPosition.y, 1, 1e-4f);
}

}  // namespace
