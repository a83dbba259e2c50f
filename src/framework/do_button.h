#pragma once
#include <stack>
#include <string>
#include <vector>

#include <tweeny/tweeny.h>

#include "platform/engine/engine.h"

namespace tp {

class DoButton;

// The animation part of an animated button.
class IAnimatable {
 public:
  virtual ~IAnimatable() = default;
  virtual void OnStart(DoButton* b) = 0;
  virtual void OnDown(DoButton* b) = 0;
  virtual void OnUp(DoButton* b) = 0;
  virtual void OnEnter(DoButton* b) = 0;
  virtual void OnExit(DoButton* b) = 0;
};

// The action part of an animated button.
class IActionable {
 public:
  virtual ~IActionable() = default;
  virtual void Do(DoButton* b) = 0;
};

// A button with exchangeable animation and action parts; the action runs when
// the release animation has been seen.
class DoButton : public Behaviour, public IPointerHandler {
  TP_TYPE(DoButton)
  Transform* Transform_ = nullptr;
  std::vector<Ref<Image>> Images;
  std::stack<IActionable*> _actionStack;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    f("Images", Images);
  }
  IActionable* actionable();
  IAnimatable* animatable();
  void Execute();

  void Start() override;
  void OnPointerDown(const PointerEvent&) override;
  void OnPointerUp(const PointerEvent&) override;
  void OnPointerEnter(const PointerEvent&) override;
  void OnPointerExit(const PointerEvent&) override;
  void OnPointerClick(const PointerEvent&) override;

 private:
  IActionable* _actionable = nullptr;
  IAnimatable* _animatable = nullptr;
  bool lookedUp_ = false;
  void LookUp();
};

// Tweens a button's scale: a new tween first stops the running one.
class Pulse : public Behaviour, public IAnimatable {
  TP_TYPE(Pulse)
  void Awake() override;
  void OnDisable() override;
  void OnStart(DoButton*) override {}
  void OnDown(DoButton* b) override;
  void OnUp(DoButton* b) override;
  void OnEnter(DoButton* b) override;
  void OnExit(DoButton* b) override;
  bool pointerOver() const { return over_; }

 private:
  Routine ScaleTo(Transform* t, Vector3 to, float seconds);
  Routine UpSequence(DoButton* b);
  Routine ExitSequence(Transform* t);
  void Animate(Routine r);
  Coroutine tween_;
  int siblingIndex_ = 0;
  bool over_ = false;
};

// Tweens every image of a button to a highlight colour and grows it on press.
class HiLite : public Behaviour, public IAnimatable {
  TP_TYPE(HiLite)
  Color32 HiLiteColor;
  Color32 HiLiteToo;
  float Growth = 1;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, HiLiteColor, HiLiteToo, Growth);
  }
  void OnStart(DoButton* b) override;
  void OnDown(DoButton* b) override;
  void OnUp(DoButton* b) override;
  void OnEnter(DoButton* b) override;
  void OnExit(DoButton* b) override;

 private:
  Routine Tween(DoButton* b, bool scale, Vector3 toScale, float scaleTime, Color toColor, float colorTime, bool execute);
  void Animate(Routine r);
  Coroutine tween_;
  bool over_ = false;
  bool haveFirst_ = false;
  Color first_;
};

class PrintToConsole : public Behaviour, public IActionable {
  TP_TYPE(PrintToConsole)
  std::string _message;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, _message);
  }
  void Do(DoButton*) override { debug::Log(_message); }
};

// Runs authored calls when the button's action fires (menus use this).
class InvokeAction : public Behaviour, public IActionable {
  TP_TYPE(InvokeAction)
  UIEvent onAction;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, onAction);
  }
  void Do(DoButton*) override { onAction.Invoke(); }
};

}  // namespace tp
