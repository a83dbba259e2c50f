/*
 * Drives the showcase dancer from keys, mouse and stage buttons, and starts the pods around it.
 * Update turns held inputs into single presses and calls NextDance or Shake. NextDance and
 * ChangeDanceAnim share firstclick, the number of steps taken so far, which selects the dance and
 * decides what a button may do.
 */
#include "player/change_dance.h"

#include <iterator>

#include "levels/camera_shake.h"
#include "game/types.h"
#include "platform/input/input_system.h"

namespace tp {

TP_REGISTER_COMPONENT(ChangeDance);
TP_REGISTER_COMPONENT(ShowcaseDancer);
TP_REGISTER_METHOD(ChangeDance, ChangeDanceAnim);

// Press 0 gives 0.03 and press 6 gives 0.965; from press 7 on, as for negative values, the result
// is 0.
float ChangeDance::DanceNumberForPress(int press) {
  static constexpr float kSet[] = {0.03f, 0.138f, 0.93224f, 0.06666f, 0.09999f, 0.3333f, 0.965f};
  if (press < 0 || press >= int(std::size(kSet))) return 0;
  return kSet[press];
}

void ChangeDance::Start() {
  if (!anims) anims = GetComponentInChildren<Animator>();
}

void ChangeDance::Update() {
  InputSystem& input = Context::Current().Get<InputSystem>();
  bool r = input.keyboard().IsDown(Key::R);
  bool space = input.keyboard().IsDown(Key::Space);
  bool click = input.mouse().IsDown(MouseButton::Left);
  // A press counts on the frame the input goes down, so holding space advances one dance.
  bool pressedR = r && !lastR_, pressedSpace = space && !lastSpace_, clicked = click && !lastClick_;
  lastR_ = r, lastSpace_ = space, lastClick_ = click;
  if (pressedR) {
    Context::Current().scenes().LoadScene("Dancing");
    return;
  }
  if (pressedSpace) NextDance();
  if (clicked) Shake();
}

void ChangeDance::Restart() {
  Animator* a = anims.get();
  if (!a) return;
  AnimatorStateInfo s = a->GetCurrentAnimatorStateInfo(0);
  // Plays the current state again from time 0; a zero hash is taken as no state to replay.
  if (s.fullPathHash != 0) a->Play(s.fullPathHash, 0, 0);
}

void ChangeDance::NextDance() {
  transform()->SetRotation(math::Euler(0, 180, 0));
  if (Animator* a = anims.get()) a->SetFloat("DanceNumber", DanceNumberForPress(firstclick));
  if (Behaviour* w = waypointMover.get()) {
    // Counting from 0, the fourth press starts the walk and the seventh ends it.
    if (firstclick == 3) w->SetEnabled(true);
    if (firstclick == 6) w->SetEnabled(false);
  }
  Restart();
  firstclick += 1;
}

// Buttons 0, 2 and 3 jump to the mark of the same index. Button 1 jumps to mark 4, but only while
// firstclick is 1; it then raises firstclick to 2, so pressing it again does not repeat the scene.
void ChangeDance::ChangeDanceAnim(int val) {
  auto jumpTo = [&](int i) {
    if (i < 0 || i >= int(positions.size()) || !positions[size_t(i)]) return;
    Transform* p = positions[size_t(i)].get();
    transform()->SetPositionAndRotation(p->position(), p->rotation());
  };
  Animator* a = anims.get();
  if (val == 0 || val == 2 || val == 3) {
    jumpTo(val);
    if (val == 0) {
      if (GameObject* g = plus.get()) g->SetActive(false);
      if (GameObject* g = check.get()) g->SetActive(true);
    }
  } else if (val == 1 && firstclick == 1) {
    jumpTo(4);
    if (a) {
      a->SetBool("dance", true);
      a->SetFloat("DanceNumber", 0.42f);
    }
    Restart();
    if (a) a->SetLayerWeight(1, 1);
    if (Image* h = heart.get()) h->color = Color(1, 0, 0, 1);
    if (ParticleSystem* p = heartParticle.get()) p->Play();
    firstclick += 1;
  }
  if (a) a->SetFloat("DanceNumber", CurrentRandom().Range(0.f, 1.f));
  if (val >= 0 && val < int(counts.size()))
    if (GameObject* c = counts[size_t(val)].get()) c->SetActive(true);
}

void ChangeDance::Shake() { StartCoroutine(ShakeFor(shakeSeconds)); }

Routine ChangeDance::ShakeFor(float seconds) {
  if (CameraShake* s = cameraShake.get()) s->toggleShake = true;
  co_await WaitForSeconds(seconds);
  // The reference is looked up again, as the object may have gone during the wait.
  if (CameraShake* s = cameraShake.get()) s->toggleShake = false;
}

// Needs an Animator on this object or below it; without one the pod is left alone.
void ShowcaseDancer::Start() {
  Animator* a = GetComponent<Animator>();
  if (!a) a = GetComponentInChildren<Animator>();
  if (!a) return;
  a->SetFloat("DanceNumber", float(dance) / kDanceNumberScale);
  a->SetBool("Dancing", true);
}

}  // namespace tp
