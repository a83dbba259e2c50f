#pragma once
// The end of a match: the winner scene ("Winner") and the loser scene
// ("Loser") share this manager; `playerLose` tells them apart. It shows the
// player's character (dancing and crowned when it won), totals the coins and
// XP of the match's rounds, plays the music, and offers two rewarded
// advertisements (double the winnings, or free coins), the store page and the
// way back to the menu.
#include <string>
#include <vector>

#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "game/character_packs.h"

namespace tp {

class WinnerManager : public Behaviour {
  TP_TYPE(WinnerManager)
 public:
  // The scene's manager: the first one that wakes.
  static WinnerManager* Instance();

  // Coins paid by the winner scene's free-coins advertisement.
  static constexpr int kFreeWinnerCoins = 100;
  // Rewarded advertisement kinds used here.
  static constexpr int kDoubleRewardAd = 1;
  static constexpr int kWinnerCoinsAd = 4;
  // Under the crown a regular skin takes off what it wears on its head; its
  // face (eyes, visor, mouth, cheeks, glasses), built on the same head bone,
  // stays. True for the head parts that stay.
  static bool KeepsOnHead(const std::string& partName);
  // Skin numbers from here on wear the second rig.
  static constexpr int kFirstEpicSkin = CharacterPacks::kFirstEpicSkin;

  bool playerLose = false;
  CharacterPacks* allCharacters = nullptr;
  Ref<GameObject> crownObject;  // the crown template
  Avatar* stickAvatar = nullptr;
  Avatar* knightAvatar = nullptr;
  AnimatorController* characterAnimator = nullptr;
  std::vector<Ref<Text>> roundCoinWinningsText;  // one per round; entry 2 shows the total
  Ref<Text> roundEXPWinningsText;
  Ref<Text> crownWinningsText;  // may be empty
  Ref<GameObject> coinWinnerParticles;
  Ref<GameObject> offerWinnerButton;
  Ref<GameObject> rateButton;  // may be empty
  Ref<GameObject> GooglePlayButton;
  Ref<GameObject> noAdAvailable;
  Ref<GameObject> optionsButton;  // may be empty
  std::string storeAddress;       // the game's store page, opened by Rate

  // --- at run time ---
  int skinIndex = 0;
  Ref<Transform> _head;
  int totalWinnings = 0;
  int totalEXP = 0;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, playerLose, allCharacters, crownObject, stickAvatar, knightAvatar, characterAnimator,
              roundCoinWinningsText, roundEXPWinningsText, crownWinningsText, coinWinnerParticles, offerWinnerButton,
              rateButton, GooglePlayButton, noAdAvailable, optionsButton, storeAddress);
  }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // --- bound to the scene's buttons ---
  void DoubleRewards();
  void ClaimFreeWinnerCoins();
  void Rate();
  void Exit();

  // --- the advertisement's answers ---
  void GiveDoubleRewards();
  void FailDoubleRewards();
  void GiveWinnerReward();

  // Shows the player's character in skin `skinIndex` under this object.
  void SpawnSkin();

  // The character and the crown made by SpawnSkin (empty before).
  GameObject* character() const { return character_.get(); }
  GameObject* crown() const { return crown_.get(); }

 private:
  Routine PlayMusic();
  void ShowTotals();
  Ref<GameObject> character_;
  Ref<GameObject> crown_;
};

// An outside address the game wants shown (the store page): what the window
// layer opens, kept per client. Headless runs only log it.
struct ExternalAddressRequests {
  std::vector<std::string> opened;
};

}  // namespace tp
