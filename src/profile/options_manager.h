#pragma once
// The settings panel of every scene: music, effects, vibration, online or
// offline, names, chat, fixed or floating stick, camera sensitivity and the
// three quality levels, with the links. Every setting lives in the profile;
// this applies it to the game and saves it when the panel is toggled.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

class GamePlayer;
class InputActions;

class OptionsManager : public Behaviour {
  TP_TYPE(OptionsManager)
 public:
  OptionsManager();
  ~OptionsManager() override;
  // Created from "Managers/_OptionsManager" on first use; kept across scenes.
  static OptionsManager* Instance();

  Ref<GameObject> Setting;
  std::vector<Ref<GameObject>> mobileOnlyButtons;
  Ref<GameObject> optionsPanel;
  Ref<GameObject> settingsButton;
  Ref<GameObject> onlineNotice;
  Sprite* settingsSprite = nullptr;
  Sprite* exitSprite = nullptr;
  Ref<Image> settingsButtonImage;
  Sprite* enabledSprite = nullptr;
  Sprite* disabledSprite = nullptr;
  Sprite* enabledButton = nullptr;
  Sprite* disabledButton = nullptr;
  Ref<Image> bgmToggle, sfxToggle, hapticToggle, onlineToggle, viewNamesToggle, viewChatToggle, fixedJoystickToggle;
  Ref<Image> high, good, smooth;
  Ref<Slider> camSlider;
  Ref<Text> camValue;
  std::string privacyPolicy;
  std::vector<std::string> links;  // Twitter, Facebook, Discord, store
  // Full-screen resolution of the quality levels is a phone's: the desktop
  // window keeps the size the player gave it.
  bool applyResolution = false;

  GamePlayer* gamePlayerInstance = nullptr;
  bool optionsOn = false;

  void DeclareFields(Fields& f) override;

  void ToggleOptions();
  void ToggleMusic(bool change);
  void ToggleSFX(bool change);
  void ToggleHaptic(bool change);
  void ToggleOnline(bool change);
  void ToggleViewNames(bool change);
  void ToggleViewChat(bool change);
  void ToggleFixedJoystick(bool change);
  void ChangeQuality(int val);
  void SetValue(float val);
  void SetDefaultValue();
  void ResetCamValue();
  void OpenPrivacyPolicy();
  void OpenLink(int value);
  // Applies every setting without changing it (start, and a new scene).
  void ApplyAll();

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  GamePlayer* Profile();
  void Lit(const Ref<Image>& img, bool on);
  bool InMenu() const;
  std::unique_ptr<InputActions> controls_;
  bool listening_ = false;
};

// The slider's text: `v` rounded to two decimals, halves to even, in its
// shortest decimal form (5 → "5", 2.346 → "2.35", 5.125 → "5.12").
std::string SensitivityText(float v);
// A float in its shortest decimal form that reads back the same.
std::string ShortestDecimal(float v);

}  // namespace tp
