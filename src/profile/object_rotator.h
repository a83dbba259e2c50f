#pragma once
// The UI area over the menu's turntable: a sideways drag spins the worn
// character, the "Rotate" axis spins it too, and a plain tap (or
// "CharacterSelect") opens the skins panel.
#include <memory>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

class AvatarManager;
class InputActions;

class ObjectRotator : public Behaviour, public IPointerHandler {
  TP_TYPE(ObjectRotator)
 public:
  ObjectRotator();
  ~ObjectRotator() override;
  Vector3 mPrevPos{0, 0, 0};
  Vector3 mPosDelta{0, 0, 0};
  Vector2 input{0, 0};
  Ref<Canvas> canvas;
  Ref<AvatarManager> avatarManager;
  Ref<GameObject> targetObject;
  float axisStepDegrees = 10;  // per frame while the axis is held
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, canvas, avatarManager, targetObject, axisStepDegrees);
  }

  void OnPointerDown(const PointerEvent& e) override;
  void OnDrag(const PointerEvent& e) override;
  void OnPointerClick(const PointerEvent& e) override;
  void OpenSkinsPanel();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void Turn(float degrees);
  float Scale() const;
  std::unique_ptr<InputActions> controls_;
};

}  // namespace tp
