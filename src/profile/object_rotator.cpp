/*
 * Turns pointer drags and a per-frame input axis into rotation of `targetObject`, and toggles the
 * skins panel on a click or an input action. A press seeds `mPrevPos`, drags derive `mPosDelta`
 * from it, and OpenSkinsPanel checks that delta before it acts.
 */
#include "profile/object_rotator.h"

#include "framework/multi_function.h"
#include "platform/engine/render_data.h"
#include "platform/input/input_actions.h"
#include "profile/avatar_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(ObjectRotator);
TP_REGISTER_METHOD(ObjectRotator, OpenSkinsPanel);

ObjectRotator::ObjectRotator() = default;
ObjectRotator::~ObjectRotator() = default;

void ObjectRotator::Awake() {
  controls_ = std::make_unique<InputActions>();
  Ref<ObjectRotator> self(this);
  if (InputAction* a = controls_->UI.CharacterSelect) a->performed += [self](auto&) {
      if (self) self->OpenSkinsPanel();
    };
}

void ObjectRotator::OnEnable() {
  if (controls_) controls_->Enable();
}
void ObjectRotator::OnDisable() {
  if (controls_) controls_->Disable();
}

// Callers divide by this, so a missing canvas or a scale of zero or less counts as 1.
float ObjectRotator::Scale() const {
  float s = canvas ? canvas->scaleFactor() : 1.f;
  return s > 0 ? s : 1.f;
}

void ObjectRotator::Turn(float degrees) {
  if (targetObject) targetObject->transform()->RotateWorld(transform()->up(), degrees);
}

void ObjectRotator::OnPointerDown(const PointerEvent& e) {
  const float s = Scale();
  mPrevPos = Vector3(e.position.x / s, e.position.y / s, 0);
  // Runs with the position just stored, so `mPosDelta.x` becomes 0 and a press without movement
  // still opens the panel.
  OnDrag(e);
}

void ObjectRotator::OnDrag(const PointerEvent& e) {
  const float s = Scale();
  input = Vector2(e.position.x / s, e.position.y / s);
  mPosDelta = Vector3(input.x, 0, 0) - mPrevPos;
  Vector3 right(1, 0, 0);
  if (Camera* cam = Camera::main()) right = cam->transform()->right();
  // With the camera's right at (1, 0, 0), moving from x 100 to 130 turns by -30 degrees.
  Turn(-glm::dot(mPosDelta, right));
  mPrevPos = Vector3(input.x, input.y, 0);
}

void ObjectRotator::OnPointerClick(const PointerEvent&) { OpenSkinsPanel(); }

void ObjectRotator::Update() {
  if (!controls_ || !controls_->UI.Rotate) return;
  input = controls_->UI.Rotate->ReadValue<Vector2>();
  // Only the sign counts; the step is the same for a slight or a full push.
  if (input.x < 0) Turn(axisStepDegrees);
  else if (input.x > 0) Turn(-axisStepDegrees);
}

void ObjectRotator::OpenSkinsPanel() {
  AvatarManager* shop = avatarManager ? avatarManager.get() : AvatarManager::Instance();
  if (!shop || shop->rankPanelOn || mPosDelta.x != 0) return;
  MultiFunction::DoVibrate(HapticTypes::MediumImpact);
  shop->ToggleSkinsPanel();
}

}  // namespace tp
