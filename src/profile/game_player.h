#pragma once
// The player's profile: money, experience, owned and chosen cosmetics,
// settings and the daily timers. One long-lived manager per client; other
// code reads and writes the public fields directly, then calls SavePlayer().
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "game/character_packs.h"

namespace tp {

class GamePlayer : public Behaviour {
  TP_TYPE(GamePlayer)
  static GamePlayer* Instance();

  // --- saved fields, in save-file order -------------------------------------
  int32_t quality = 0;  // graphics quality: 0 smooth, 1 good, 2 high
  bool offlineMode = false;
  bool hapticOn = true;
  bool bgmMute = false;
  bool sfxMute = false;
  bool viewNames = false;
  float camSensitivity = 0;
  std::string playerName = "Pod";
  int32_t currentSkin = 0;
  std::vector<int32_t> skinsUnlocked;  // per catalogue index: 1 owned
  int32_t gems = 0;
  int32_t coins = 0;
  int32_t trophies = 0;  // crowns
  std::vector<bool> bonusesClaimed = std::vector<bool>(3, false);
  bool rateBonusClaimed = false;
  int32_t region = 0;
  std::vector<int32_t> unlockedEmojis = std::vector<int32_t>(51, 0);
  std::vector<int32_t> chosenEmojis = std::vector<int32_t>(4, 0);
  bool viewChat = false;
  bool fixedJoystick = true;
  std::vector<int32_t> unlockedDances = std::vector<int32_t>(22, 0);
  int32_t chosenDance = 0;
  int32_t EXP = 0;
  std::vector<int32_t> levelsUnlocked = std::vector<int32_t>(40, 0);
  std::vector<int32_t> unlockedTaunts = std::vector<int32_t>(17, 0);
  std::vector<int32_t> unlockedEpicSkins = std::vector<int32_t>(30, 0);
  std::string timeSave;
  int32_t dateSave = 0;
  std::string timeShopSave;
  int32_t dateShopSave = 0;

  // The full character catalogue; its length sizes skinsUnlocked.
  CharacterPacks* allCharacters = nullptr;

  // Writes the whole profile to the save file now.
  void SavePlayer();
  // Reads the save file into the profile and repairs missing values.
  void LoadPlayer();
  // Sets the ownership tables to their first-run values.
  void ResetSkins();
  void GrantPlayer(int plusTrophies, int plusCoins, int plusGems);

  // The number of characters in the catalogue (0 without one).
  int CatalogueLength() const { return allCharacters ? allCharacters->Count() : 0; }

  void Awake() override;
  void DeclareFields(Fields& f) override;
};

}  // namespace tp
