/*
 * Applies the stored settings to audio, vibration, networking, controls and graphics, and answers
 * the panel's buttons. The per-setting Toggle methods take `change`: true flips the profile's flag
 * first, false only pushes its current value to the button and the service behind it. Start sends
 * every setting through ApplyAll, then attaches the slider listener and shows the stored
 * sensitivity. Changes sit in the shared GamePlayer until SavePlayer runs, which happens in
 * ToggleOptions and, outside the menu, in ChangeQuality. Without a profile the setting toggles
 * return early.
 */
#include "profile/options_manager.h"

#include <fmt/format.h>

#include <cfenv>
#include <cmath>

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "framework/multi_function.h"
#include "game/global_info.h"
#include "platform/engine/manager.h"
#include "platform/engine/render_data.h"
#include "platform/input/input_actions.h"
#include "platform/net/room_client.h"
#include "platform/vibration/vibration.h"
#include "platform/web/web_address.h"
#include "profile/daily_timers.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(OptionsManager);
TP_REGISTER_METHOD(OptionsManager, ToggleOptions);
TP_REGISTER_METHOD(OptionsManager, ToggleMusic);
TP_REGISTER_METHOD(OptionsManager, ToggleSFX);
TP_REGISTER_METHOD(OptionsManager, ToggleHaptic);
TP_REGISTER_METHOD(OptionsManager, ToggleOnline);
TP_REGISTER_METHOD(OptionsManager, ToggleViewNames);
TP_REGISTER_METHOD(OptionsManager, ToggleViewChat);
TP_REGISTER_METHOD(OptionsManager, ToggleFixedJoystick);
TP_REGISTER_METHOD(OptionsManager, ChangeQuality);
TP_REGISTER_METHOD(OptionsManager, SetValue);
TP_REGISTER_METHOD(OptionsManager, ResetCamValue);
TP_REGISTER_METHOD(OptionsManager, OpenPrivacyPolicy);
TP_REGISTER_METHOD(OptionsManager, OpenLink);

std::string ShortestDecimal(float v) { return fmt::format("{}", v); }

std::string SensitivityText(float v) {
  // Two decimals, halves to even (the default rounding mode of nearbyint).
  const int old = std::fegetround();
  // 0.375 becomes 37.5, is rounded to the even 38 and prints as "0.38". The rounding mode is state
  // of the whole thread, so the caller's mode is put back right after the one call that depends on
  // it.
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(double(v) * 100.0) / 100.0;
  std::fesetround(old);
  return fmt::format("{}", r);
}

OptionsManager::OptionsManager() = default;
OptionsManager::~OptionsManager() = default;

OptionsManager* OptionsManager::Instance() { return ManagerInstance<OptionsManager>("Managers/_OptionsManager"); }

// gamePlayerInstance, optionsOn, controls_ and listening_ are left out: they are run-time state
// built up by the methods below.
void OptionsManager::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, Setting, mobileOnlyButtons, optionsPanel, settingsButton, onlineNotice, settingsSprite, exitSprite,
            settingsButtonImage, enabledSprite, disabledSprite, enabledButton, disabledButton, bgmToggle, sfxToggle,
            hapticToggle, onlineToggle, viewNamesToggle, viewChatToggle, fixedJoystickToggle, high, good, smooth,
            camSlider, camValue, privacyPolicy, links, applyResolution);
}

// If RegisterManager refuses this object, controls_ stays null and no action is bound, which is
// why OnEnable and OnDisable test it. The handler captures a Ref instead of `this`, so an event
// that arrives after the component is gone does nothing.
void OptionsManager::Awake() {
  if (!RegisterManager(this)) return;
  controls_ = std::make_unique<InputActions>();
  Ref<OptionsManager> self(this);
  if (InputAction* a = controls_->UI.Options) a->cancelled += [self](auto&) {
      if (self) self->ToggleOptions();
    };
}

void OptionsManager::OnEnable() {
  if (controls_) controls_->Enable();
}
void OptionsManager::OnDisable() {
  if (controls_) controls_->Disable();
}

// The plain pointer is kept after the first successful lookup; while it is null, each call tries
// again.
GamePlayer* OptionsManager::Profile() {
  if (!gamePlayerInstance) gamePlayerInstance = GamePlayer::Instance();
  return gamePlayerInstance;
}

// With no active scene the answer is false, so callers then behave as they do in a level.
bool OptionsManager::InMenu() const {
  Scene* s = Context::Current().scenes().GetActiveScene();
  return s && s->name == "Menu";
}

void OptionsManager::Start() {
  Profile();
  ApplyAll();
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  if (info && !info->isMobile) {
    if (Setting) Setting->SetActive(true);
    for (auto& b : mobileOnlyButtons)
      if (b) b->SetActive(false);
  }
  // listening_ keeps a second Start from adding the listener again, which would vibrate and store
  // the value twice for one slider move.
  if (camSlider && !listening_) {
    listening_ = true;
    Ref<OptionsManager> self(this);
    camSlider->onValueChanged.AddListener([self](float v) {
      if (self) self->SetValue(v);
    });
  }
  SetDefaultValue();
  if (optionsPanel) optionsPanel->SetActive(optionsOn);
}

// Outside the menu this also saves the profile, because ChangeQuality does.
void OptionsManager::ApplyAll() {
  GamePlayer* p = Profile();
  if (!p) return;
  ToggleMusic(false);
  ToggleSFX(false);
  ToggleHaptic(false);
  ToggleOnline(false);
  ToggleViewNames(false);
  ToggleViewChat(false);
  ToggleFixedJoystick(false);
  ChangeQuality(p->quality);
}

void OptionsManager::Lit(const Ref<Image>& img, bool on) {
  if (img) img->sprite = on ? enabledButton : disabledButton;
}

// The flag stores muting, so the button shows its opposite: a click while bgmMute is false sets it
// to true, puts disabledButton on the image and mutes the music. A missing audio manager skips
// only the last step.
void OptionsManager::ToggleMusic(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  if (change) p->bgmMute = !p->bgmMute;
  Lit(bgmToggle, !p->bgmMute);
  if (AudioManager* a = AudioManager::Instance()) p->bgmMute ? a->MuteBGM() : a->UnmuteBGM();
}

void OptionsManager::ToggleSFX(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  if (change) p->sfxMute = !p->sfxMute;
  Lit(sfxToggle, !p->sfxMute);
  if (AudioManager* a = AudioManager::Instance()) p->sfxMute ? a->MuteSFX() : a->UnmuteSFX();
}

void OptionsManager::ToggleHaptic(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  if (change) p->hapticOn = !p->hapticOn;
  // Written on each call, so ApplyAll restores the stored choice in the service at start.
  Context::Current().Get<VibrationService>().hapticsAllowed = p->hapticOn;
  Lit(hapticToggle, p->hapticOn);
}

void OptionsManager::ToggleOnline(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // Going offline is refused while connected to a real room service, and going online is refused
  // outside the menu. With offlineMode true, a click in a level is refused, while the same click
  // in the menu sets it to false.
  const bool refused = (!p->offlineMode && room.IsConnected() && !room.OfflineMode()) || (p->offlineMode && !InMenu());
  if (change && refused) {
    if (onlineNotice) onlineNotice->SetActive(true);
  } else {
    // When only applying, the refusal is ignored and this branch runs: the room changes mode if it
    // differs from the profile and the player is in no room.
    if (change) p->offlineMode = !p->offlineMode;
    // Applying the setting never drops a room the player is in.
    if (room.OfflineMode() != p->offlineMode && (change || !room.InRoom())) room.SetOfflineMode(p->offlineMode);
  }
  // Painted after either branch, so a refused click leaves the button showing the unchanged mode.
  Lit(onlineToggle, !p->offlineMode);
}

void OptionsManager::ToggleViewNames(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  if (change) p->viewNames = !p->viewNames;
  Lit(viewNamesToggle, p->viewNames);
}

void OptionsManager::ToggleViewChat(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  if (change) p->viewChat = !p->viewChat;
  Lit(viewChatToggle, p->viewChat);
}

// The level's object is looked up on each call, so ApplyAll hands the stored choice to it at
// start; a scene without that object skips the step.
void OptionsManager::ToggleFixedJoystick(bool change) {
  GamePlayer* p = Profile();
  if (!p) return;
  if (change) p->fixedJoystick = !p->fixedJoystick;
  Lit(fixedJoystickToggle, p->fixedJoystick);
  // The level's controls take the setting by name: they sit above the options.
  if (GameObject* gm = CurrentWorld().Find("GameManager")) InvokeOnObject(gm, "SetFixedJoystick", {p->fixedJoystick});
}

// 0 is smooth, 1 good and 2 high. Another value leaves all three icons disabled and keeps the
// resolution and time step, yet it is still stored and still picks ambient colours: below zero
// those of level 0, above two those of level 2.
void OptionsManager::ChangeQuality(int val) {
  GamePlayer* p = Profile();
  if (!p) return;
  Context& ctx = Context::Current();
  p->quality = val;
  // All three are cleared first, so the switch has to mark only the chosen one.
  for (const Ref<Image>* img : {&high, &good, &smooth})
    if (*img) (*img)->sprite = disabledSprite;
  RenderSettings& rs = ctx.Get<RenderSettings>();
  const Color white(1, 1, 1, 0), black(0, 0, 0, 0);
  const Color equator(210 / 255.f, 210 / 255.f, 210 / 255.f, 0), ground(180 / 255.f, 180 / 255.f, 180 / 255.f, 0);
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  const bool mobile = applyResolution && info && info->isMobile;
  Screen& screen = ctx.Get<Screen>();
  switch (val) {
    case 0:
      if (mobile) screen.SetResolution(960, 540, true);
      // A longer fixed step means fewer simulation steps per second: 0.0425 gives about 23.5,
      // level 1 gives 25 and level 2 about 28.6.
      ctx.time().fixedDeltaTime = 0.0425;
      if (smooth) smooth->sprite = enabledSprite;
      break;
    case 1:
      if (mobile) screen.SetResolution(1280, 720, true);
      ctx.time().fixedDeltaTime = 0.04;
      if (good) good->sprite = enabledSprite;
      break;
    case 2:
      if (mobile) screen.SetResolution(1920, 1080, true);
      ctx.time().fixedDeltaTime = 0.035;
      if (high) high->sprite = enabledSprite;
      break;
    default: break;
  }
  if (val <= 0) {
    rs.ambientEquatorColor = white;
    rs.ambientGroundColor = black;
  } else {
    rs.ambientEquatorColor = equator;
    rs.ambientGroundColor = ground;
  }
  // In the menu the level is only remembered in the profile; QualitySettings receives it when this
  // runs in another scene.
  if (!InMenu()) {
    ctx.Get<QualitySettings>().level = val;
    p->SavePlayer();
  }
}

// The profile keeps the exact value and only the text is rounded: 2.346 is shown as "2.35" but
// stored as it came.
void OptionsManager::SetValue(float val) {
  MultiFunction::DoVibrate(HapticTypes::MediumImpact);
  if (camValue) camValue->text = SensitivityText(val);
  if (GamePlayer* p = Profile()) p->camSensitivity = val;
}

void OptionsManager::SetDefaultValue() {
  GamePlayer* p = Profile();
  if (!p) return;
  if (camSlider) camSlider->SetValue(p->camSensitivity, false);
  if (camValue) camValue->text = ShortestDecimal(p->camSensitivity);
}

void OptionsManager::ResetCamValue() {
  // SetValue updates the text and the profile but does not move the slider, so the slider is set
  // separately.
  SetValue(5);
  if (camSlider) camSlider->SetValue(5, false);
}

void OptionsManager::ToggleOptions() {
  const bool menu = InMenu();
  if (menu)
    if (DailyReward* d = DailyReward::Instance(); d && d->timeLabel) d->timeLabel->text = "";
  // Flipped before the button image, the portal and the panel read it, so all three follow the new
  // state.
  optionsOn = !optionsOn;
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  const bool zappix = info && !info->isMobile && info->website == Website::Zappix;
  if (settingsButtonImage) settingsButtonImage->sprite = optionsOn ? exitSprite : settingsSprite;
  if (!menu && zappix) {
    WebPortal& portal = gameObject()->world().context().Get<WebPortal>();
    // Opening the panel during a level reports a stop in play, closing it a start.
    optionsOn ? portal.GameplayStop() : portal.GameplayStart();
  }
  SetDefaultValue();
  if (optionsPanel) optionsPanel->SetActive(optionsOn);
  if (onlineNotice) onlineNotice->SetActive(false);
  if (GamePlayer* p = Profile()) p->SavePlayer();
}

void OptionsManager::OpenPrivacyPolicy() { OpenWebAddress(privacyPolicy); }

void OptionsManager::OpenLink(int value) {
  // The index is checked against the list as well as against 3: with two links, 2 is ignored. The
  // negative test must precede the cast to size_t, which would turn -1 into a huge index.
  if (value < 0 || value > 3 || value >= int(links.size())) return;
  OpenWebAddress(links[size_t(value)]);
}

}  // namespace tp
