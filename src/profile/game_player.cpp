/*
 * Holds the live profile and moves it to and from the save file. Awake registers the manager, sets
 * first-run values and then lets LoadPlayer overwrite them if a save exists. LoadPlayer copies the
 * stored record field by field, replaces nulls and tops up short tables. It does not save, so
 * repaired values reach the file only with the next SavePlayer.
 */
#include "profile/game_player.h"

#include "platform/engine/manager.h"
#include "platform/engine/registry.h"
#include "profile/game_player_data.h"
#include "profile/save_system.h"

namespace tp {

TP_REGISTER_COMPONENT(GamePlayer);

namespace ps = profile_sizes;

GamePlayer* GamePlayer::Instance() { return ManagerInstance<GamePlayer>("Managers/GamePlayerManager"); }

void GamePlayer::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, quality, offlineMode, hapticOn, bgmMute, sfxMute, viewNames, camSensitivity, playerName, currentSkin,
            skinsUnlocked, gems, coins, trophies, bonusesClaimed, rateBonusClaimed, region, unlockedEmojis,
            chosenEmojis, viewChat, fixedJoystick, unlockedDances, chosenDance, EXP, levelsUnlocked, unlockedTaunts,
            unlockedEpicSkins, timeSave, dateSave, timeShopSave, dateShopSave, allCharacters);
}

void GamePlayer::Awake() {
  if (!RegisterManager(this)) {
    debug::LogError("Error instance is not null");
    // This copy is being destroyed; the registered profile is the one in use.
    return;
  }
  quality = 1;
  region = 0;
  viewNames = true;
  viewChat = true;
  camSensitivity = 5;
  gems = coins = trophies = EXP = 0;
  bonusesClaimed.assign(ps::kBonuses, false);
  timeSave = "";
  dateSave = 0;
  if (!allCharacters) debug::LogError("GamePlayer has no character catalogue");
  // The defaults must come before the load: without a save LoadPlayer returns early and these
  // values remain, while with one they are overwritten.
  ResetSkins();
  LoadPlayer();
}

// Covers emojis, dances, levels, taunts and epic skins as well as skins. The selected skin and
// dance are not changed, and nothing is saved. Without a catalogue skinsUnlocked becomes empty.
void GamePlayer::ResetSkins() {
  skinsUnlocked = FirstRunSkins(CatalogueLength());
  unlockedEmojis = FirstRunEmojis();
  chosenEmojis = FirstRunChosenEmojis();
  unlockedDances = FirstRunDances();
  levelsUnlocked = FirstRunLevels();
  unlockedTaunts.assign(ps::kEpicDances, 0);
  unlockedEpicSkins.assign(ps::kEpicSkins, 0);
}

namespace {
// A stored table shorter than the game now expects (saved by an older build,
// or null) is completed with the first-run values of the missing entries, so
// that code indexing it never reads past its end.
template <class T>
void Complete(std::vector<T>& v, const std::vector<T>& firstRun) {
  // Stored entries are kept and a longer table is not cut. A saved emoji table of 48 entries gains
  // 48, 49 and 50 from the first-run table, reaching 51.
  for (size_t i = v.size(); i < firstRun.size(); ++i) v.push_back(firstRun[i]);
}
}  // namespace

void GamePlayer::LoadPlayer() {
  std::optional<GamePlayerData> stored = SaveSystem::LoadPlayer();
  if (!stored) return;
  GamePlayerData& d = *stored;

  quality = d.quality;
  offlineMode = d.offlineMode;
  hapticOn = d.hapticOn;
  bgmMute = d.bgmMute;
  sfxMute = d.sfxMute;
  viewNames = d.viewNames;
  camSensitivity = d.camSensitivity;
  currentSkin = d.currentSkin;
  gems = d.gems;
  coins = d.coins;
  trophies = d.trophies;
  rateBonusClaimed = d.rateBonusClaimed;
  region = d.region;
  viewChat = d.viewChat;
  fixedJoystick = d.fixedJoystick;
  chosenDance = d.chosenDance;
  EXP = d.EXP;
  dateSave = d.dateSave;
  dateShopSave = d.dateShopSave;

  // Repairs of missing values, in this order.
  if (d.playerName) playerName = *d.playerName;
  else playerName = "Guest" + std::to_string(CurrentRandom().Range(0, 10000));
  if (!viewNames) viewNames = true;
  // Zero counts as missing and gets the same default as in Awake.
  if (camSensitivity == 0) camSensitivity = 5;
  skinsUnlocked = d.skinsUnlocked ? *d.skinsUnlocked : FirstRunSkins(CatalogueLength());
  if (!viewChat) viewChat = true;
  // The chosen emojis depend on the owned ones: if the ownership table is missing, the stored
  // choice is dropped too, and both return to the matching first-run set, emojis 0 to 3. If only
  // the choice is missing, it starts empty and Complete fills it with 0, 1, 2, 3.
  if (d.unlockedEmojis) {
    unlockedEmojis = *d.unlockedEmojis;
    chosenEmojis = d.chosenEmojis ? *d.chosenEmojis : std::vector<int32_t>{};
  } else {
    unlockedEmojis = FirstRunEmojis();
    chosenEmojis = FirstRunChosenEmojis();
  }
  unlockedDances = d.unlockedDances ? *d.unlockedDances : FirstRunDances();
  levelsUnlocked = d.levelsUnlocked && !d.levelsUnlocked->empty() ? *d.levelsUnlocked : FirstRunLevels();
  unlockedTaunts = d.unlockedTaunts && !d.unlockedTaunts->empty() ? *d.unlockedTaunts
                                                                  : std::vector<int32_t>(ps::kEpicDances, 0);
  unlockedEpicSkins = d.unlockedEpicSkins && !d.unlockedEpicSkins->empty()
                          ? *d.unlockedEpicSkins
                          : std::vector<int32_t>(ps::kEpicSkins, 0);
  // A missing time becomes empty, which DailyReward::Start treats as a reward ready to claim.
  timeSave = d.timeSave ? *d.timeSave : "";
  timeShopSave = d.timeShopSave ? *d.timeShopSave : "";
  bonusesClaimed = d.bonusesClaimed ? *d.bonusesClaimed : std::vector<bool>{};

  // Runs after the null handling above, so it also fills tables that were left empty there, such
  // as bonusesClaimed.
  Complete(skinsUnlocked, FirstRunSkins(CatalogueLength()));
  Complete(bonusesClaimed, std::vector<bool>(ps::kBonuses, false));
  Complete(unlockedEmojis, FirstRunEmojis());
  Complete(chosenEmojis, FirstRunChosenEmojis());
  Complete(unlockedDances, FirstRunDances());
  Complete(levelsUnlocked, FirstRunLevels());
  Complete(unlockedTaunts, std::vector<int32_t>(ps::kEpicDances, 0));
  Complete(unlockedEpicSkins, std::vector<int32_t>(ps::kEpicSkins, 0));
}

void GamePlayer::SavePlayer() { SaveSystem::SavePlayer(*this); }

// Negative amounts subtract. The three totals change before a single save, so the file does not
// receive a partly applied grant.
void GamePlayer::GrantPlayer(int plusTrophies, int plusCoins, int plusGems) {
  // Wraps on overflow like the profile's 32-bit integers always have, rather
  // than being undefined.
  trophies = static_cast<int32_t>(int64_t(trophies) + plusTrophies);
  // The sum is made in 64 bits and then narrowed: 2147483647 coins plus 1 becomes -2147483648.
  coins = static_cast<int32_t>(int64_t(coins) + plusCoins);
  gems = static_cast<int32_t>(int64_t(gems) + plusGems);
  SavePlayer();
}

}  // namespace tp
