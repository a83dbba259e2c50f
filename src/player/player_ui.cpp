/*
 * Runs the overlay in two steps each frame. Update consumes a pressed emoji and sets the ring and
 * grab markers from the target's input state, then LateUpdate projects the head point onto the
 * names panel and decides visibility and fade. Awake borrows the shared pieces from the
 * "GameManager" object and must run before SetTarget, whose emoji loading and stick setup read
 * them. The target reference steers everything: once it is empty, the next Update destroys the
 * overlay.
 */
#include "player/player_ui.h"

#include <algorithm>

#include <cmath>

#include "framework/multi_function.h"
#include "game/round_controller.h"
#include "platform/animation/animator.h"
#include "platform/physics/physics.h"
#include "player/input/touch_controls.h"
#include "player/input/virtual_joystick.h"
#include "player/k_player.h"
#include "player/ui_controller.h"
#include "profile/catalogues.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(PlayerUI);

std::string PlayerUI::EscapeRichText(const std::string& s) { return tp::EscapeRichText(s); }

void PlayerUI::Awake() {
  _canvasGroup = GetComponent<CanvasGroup>();
  World& world = gameObject()->world();
  GameObject* gm = world.Find("GameManager");
  canvas = gm;
  if (gm) {
    if (RoundController* sp = gm->GetComponent<RoundController>()) wincanvas = sp->namesPanel;
    if (UIController* ui = gm->GetComponent<UIController>()) {
      uicontroller = ui;
      WorldCamera = ui->WorldCamera;
      UICamera = ui->UICamera;
      circleGlow = ui->circleGlow;
      aimObject = ui->aimTarget;
      aimEscape = ui->aimEscape;
      // A notice set on this component stays in use when the controller has none.
      if (ui->chatNotice) chatNotice = ui->chatNotice;
    }
  }
  if (GameObject* panel = wincanvas.get()) transform()->SetParent(panel->transform(), false);
}

// Both tests are needed: a bot owned here fails the first, another person's pod fails the second.
bool PlayerUI::IsLocalHuman() const {
  KPlayer* k = target.get();
  return k && k->playerControl == PlayerControl::Human && k->IsOwner();
}

// A null argument is logged and leaves the previous target in place.
void PlayerUI::SetTarget(KPlayer* k) {
  if (!k) {
    debug::LogError("<Color=Red><b>Missing</b></Color> KDCharacter target for PlayerUI.SetTarget.");
    return;
  }
  // Stored before anything else, because IsLocalHuman and LoadEmojis read the target from the
  // field.
  target = k;
  targetTransform = k->transform();
  auto renderers = k->GetComponentsInChildren<Renderer>(true);
  // The first renderer found stands for the whole pod in TargetSeen's visibility test.
  targetRenderer = renderers.empty() ? nullptr : renderers.front();
  bool local = IsLocalHuman();
  if (!local) {
    if (GameObject* p = pointer.get()) p->SetActive(false);
  }
  if (Text* t = playerNameText.get()) {
    if (local) {
      t->fontSize = 32;
      t->fontStyle = FontStyle::Bold;
      t->transform()->SetLocalPosition({0, 48, 0});
      t->color = localNameColor;
    }
    t->text = EscapeRichText(k->Name);
  }
  // Effects are appended as children and later picked by index, so slot numbers match only if the
  // container starts out empty.
  LoadEmojis();
  if (local) ApplyStickMode();
}

// The on-screen stick follows the profile's choice: fixed when set, else it
// appears where the finger goes down.
void PlayerUI::ApplyStickMode() {
  UIController* ui = uicontroller.get();
  GamePlayer* profile = GamePlayer::Instance();
  if (!ui || !profile) return;
  // The joystick reference is typed as a plain Behaviour. If it is empty or holds another kind of
  // component, the cast gives null and the stick is looked for under the touch controls.
  auto* stick = dynamic_cast<VirtualJoystick*>(ui->joystick.get());
  if (!stick)
    if (TouchControls* tc = ui->touchControls.get()) stick = tc->GetComponentInChildren<VirtualJoystick>(true);
  if (stick) stick->SetFixed(profile->fixedJoystick);
}

// Without touch controls the answer is true, so the ring and markers still work on a level that
// has none.
bool PlayerUI::TouchControlsShown() const {
  UIController* ui = uicontroller.get();
  TouchControls* tc = ui ? ui->touchControls.get() : nullptr;
  return !tc || tc->shown();
}

// One effect per slot, as child `slot` of the container, hidden until the
// emoji is pressed. A chosen emoji outside the catalogue leaves an empty
// slot, so the others keep their places.
void PlayerUI::LoadEmojis() {
  KPlayer* k = target.get();
  GameObject* box = emojiContainer.get();
  if (!k || !box) return;
  World& world = gameObject()->world();
  // A catalogue set on the component wins over the one from the resources.
  EmojiModel* model = emojiModel ? emojiModel : world.context().resources().Load<EmojiModel>("EmojiModel");
  bool local = IsLocalHuman();
  UIController* ui = uicontroller.get();
  for (int slot = 0; slot < 4; ++slot) {
    int id = k->emojisChosen[size_t(slot)];
    // With ten entries, ids 0 to 9 pass if their entry is filled; -1, 10 or an empty entry gives
    // the placeholder object.
    bool known = model && id >= 0 && id < int(model->emojiModel.size()) && model->emojiModel[size_t(id)];
    GameObject* fx = known ? world.Instantiate(model->emojiModel[size_t(id)].get(), box->transform(), false)
                           : world.CreateObject("Emoji", box->transform());
    // 75 clears the local player's name, which SetTarget puts at height 48.
    fx->transform()->SetLocalPosition({0, local ? 75.f : 30.f, 0});
    fx->transform()->SetLocalScale({100, 100, 0});
    fx->SetActive(false);
    // The sprite list may be shorter than the effect list; the button then keeps the picture it
    // had.
    if (local && ui && slot < int(ui->emojiControls.size()))
      if (Image* button = ui->emojiControls[size_t(slot)].get())
        if (known && id < int(model->emojiSprite.size())) button->sprite = model->emojiSprite[size_t(id)];
  }
}

void PlayerUI::Update() {
  KPlayer* k = target.get();
  if (!k) {
    gameObject()->world().Destroy(gameObject());
    return;
  }
  if (k->playerControl == PlayerControl::Bot) return;
  // A negative value means no press is waiting. It goes back to -1 below, so one press is played
  // once.
  if (k->emojiPressed >= 0) {
    Transform* box = emojiContainer ? emojiContainer->transform() : nullptr;
    // Earlier effects are hidden first, so that one emoji at a time is visible.
    if (box)
      for (Transform* c : box->children()) c->gameObject()->SetActive(false);
    GamePlayer* profile = GamePlayer::Instance();
    // With chat view off, the container is hidden by LateUpdate, so a notice appears in place of
    // the effect.
    if (profile && profile->viewChat) {
      if (box && k->emojiPressed < box->childCount()) {
        GameObject* fx = box->GetChild(k->emojiPressed)->gameObject();
        fx->SetActive(true);
        if (auto* ps = fx->GetComponent<ParticleSystem>()) ps->Play();
      }
    } else if (GameObject* notice = chatNotice.get()) {
      notice->SetActive(true);
      StartCoroutine(HideChatNotice());
    }
    k->emojiPressed = -1;
  }
  // Emoji handling above also runs for other people's pods; the input feedback below is for the
  // local player alone.
  if (!IsLocalHuman()) return;

  Vector2 stick = k->MovementStickValue;
  if (stick.x != 0 || stick.y != 0) {
    if (Animator* a = k->animator()) a->SetBool("Dancing", false);
    // Degrees counted from the right: stick (1, 0) gives 0, (0, 1) gives 90 and (-1, 0) gives 180.
    // On release the last angle is kept.
    angle = std::atan2(stick.y, stick.x) * math::kRad2Deg;
    RoundController* sp = k->playerSpawner.get();
    bool roundOver = sp && (sp->RoundComplete || sp->gameState == GameState::GameEnd);
    // ringShown_ still holds the previous frame's state here, so the vibration comes once per
    // push; setting it earlier would silence it.
    if (!ringShown_ && !roundOver) MultiFunction::DoVibrate(HapticTypes::MediumImpact);
    ringShown_ = true;
  } else {
    ringShown_ = false;
  }
  // The ring and the grab markers belong to the on-screen stick and grab
  // button: they go when those are hidden.
  bool touch = TouchControlsShown();
  if (GameObject* ring = circleGlow.get()) {
    ring->SetActive(ringShown_ && touch);
    ring->transform()->SetLocalRotation(math::Euler(0, 0, angle));
  }
  // The two markers exclude each other: Grab selects the first, its absence the second.
  if (GameObject* g = aimObject.get()) g->SetActive(touch && k->Grab);
  if (GameObject* g = aimEscape.get()) g->SetActive(touch && !k->Grab);
}

// Whether the pod itself can be seen: switched on, drawn by some camera and,
// for other pods, not behind a wall (a tag floating over a wall with nobody
// under it is worse than none). Other pods never hide a tag.
bool PlayerUI::TargetSeen(Camera* cam) const {
  KPlayer* k = target.get();
  if (!k || !k->gameObject()->activeInHierarchy()) return false;
  if (Renderer* r = targetRenderer.get(); r && !r->isVisible) return false;
  if (!cam || IsLocalHuman()) return true;
  Vector3 from = cam->transform()->position();
  Vector3 d = targetPosition - from;
  float len = glm::length(d);
  // Avoids dividing by a length near zero when the camera sits on the head point.
  if (len < 1e-3f) return true;
  // The pod's own layer is taken out of the ray's mask: on layer 8, bit 8 is cleared. That is how
  // other pods on that layer fail to block the view.
  int mask = Physics::kDefaultRaycastLayers & ~(1 << k->gameObject()->layer);
  auto hit = Physics::Raycast(from, d / len, len, mask, QueryTriggers::Ignore);
  // Seen when the ray meets nothing, or when it meets a part of this same pod lying on another
  // layer.
  return !hit || (hit->transform() && hit->transform()->IsChildOf(k->transform()));
}

void PlayerUI::LateUpdate() {
  KPlayer* k = target.get();
  CanvasGroup* group = _canvasGroup.get();
  if (GamePlayer* profile = GamePlayer::Instance()) {
    if (Text* t = playerNameText.get()) t->gameObject()->SetActive(profile->viewNames);
    if (GameObject* box = emojiContainer.get()) box->SetActive(profile->viewChat);
  }
  // If the target is gone, the last head point stays in use until Update removes the overlay.
  if (k) targetPosition = k->transform()->position() + Vector3(0, headHeight, 0);
  Camera* cam = WorldCamera ? WorldCamera.get() : Camera::main();
  // Sets the base alpha anew each frame; the steps below can only lower it, so they must come
  // after.
  if (group && (targetRenderer || k)) group->alpha = TargetSeen(cam) ? 1.f : 0.f;
  GameObject* panel = wincanvas.get();
  auto* rect = panel ? panel->GetComponent<RectTransform>() : nullptr;
  if (!cam || !rect) return;
  // A head behind the camera would land mirrored on the screen: hidden instead.
  if (cam->WorldToViewportPoint(targetPosition).z <= 0) {
    if (group) group->alpha = 0;
    return;
  }
  if (group && k && fadeEndDistance > fadeStartDistance && !(k->playerControl == PlayerControl::Human && k->IsOwner())) {
    float d = glm::length(cam->transform()->position() - targetPosition);
    // With distances 20 and 40, a pod at 30 gets (40 - 30) / 20 = 0.5, one at 10 is clamped to 1
    // and one at 50 to 0. Multiplying keeps an unseen tag at 0.
    group->alpha *= std::clamp((fadeEndDistance - d) / (fadeEndDistance - fadeStartDistance), 0.f, 1.f);
  }
  Vector2 p = MultiFunction::WorldToCanvasPosition(rect, cam, targetPosition);
  // Anchored at the panel's centre, which is where the canvas point is measured from.
  if (auto* own = GetComponent<RectTransform>()) {
    own->anchorMin = own->anchorMax = Vector2(0.5f, 0.5f);
    // The correction is zero for a panel pivot of (0.5, 0.5). With pivot (0, 0) on a 1920 by 1080
    // panel it subtracts (960, 540).
    own->anchoredPosition = p - Vector2(rect->rect().width, rect->rect().height) * (Vector2(0.5f) - rect->pivot);
  } else {
    transform()->SetLocalPosition({p.x, p.y, 0});
  }
}

Routine PlayerUI::HideChatNotice() {
  co_await WaitForSeconds(3);
  // Looked up again after the wait, since the notice may have been destroyed meanwhile.
  if (GameObject* n = chatNotice.get()) n->SetActive(false);
}

}  // namespace tp
