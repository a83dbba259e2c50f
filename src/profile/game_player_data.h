#pragma once
// The profile's snapshot record: the 30 saved fields, in the save file's
// member order, and its save-file encoding.
//
// Strings and arrays may be null in a record read from a file (or written by
// the save tool); a record made from a live profile never holds a null.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tp {

class GamePlayer;

// Sizes of the profile's fixed tables.
namespace profile_sizes {
inline constexpr int kBonuses = 3;         // social-link bonus buttons
inline constexpr int kEmojis = 51;         // every Emoji value
inline constexpr int kEmoteSlots = 4;
inline constexpr int kRegularDances = 22;
inline constexpr int kRanks = 40;
inline constexpr int kEpicDances = 17;
inline constexpr int kEpicSkins = 30;
inline constexpr int kStarterSkins[] = {0, 1, 2, 18, 19, 20};
inline constexpr int kStarterEmojis = 4;   // emojis 0..3, also the first slots
}  // namespace profile_sizes

// First-run contents of the ownership tables.
std::vector<int32_t> FirstRunSkins(int catalogueLength);
std::vector<int32_t> FirstRunEmojis();
std::vector<int32_t> FirstRunChosenEmojis();
std::vector<int32_t> FirstRunDances();
std::vector<int32_t> FirstRunLevels();

struct GamePlayerData {
  int32_t quality = 0;
  bool offlineMode = false;
  bool hapticOn = false;
  bool bgmMute = false;
  bool sfxMute = false;
  bool viewNames = false;
  float camSensitivity = 0;
  std::optional<std::string> playerName;
  int32_t currentSkin = 0;
  std::optional<std::vector<int32_t>> skinsUnlocked;
  int32_t gems = 0;
  int32_t coins = 0;
  int32_t trophies = 0;
  std::optional<std::vector<bool>> bonusesClaimed;
  bool rateBonusClaimed = false;
  int32_t region = 0;
  std::optional<std::vector<int32_t>> unlockedEmojis;
  std::optional<std::vector<int32_t>> chosenEmojis;
  bool viewChat = false;
  bool fixedJoystick = false;
  std::optional<std::vector<int32_t>> unlockedDances;
  int32_t chosenDance = 0;
  int32_t EXP = 0;
  std::optional<std::vector<int32_t>> levelsUnlocked;
  std::optional<std::vector<int32_t>> unlockedTaunts;
  std::optional<std::vector<int32_t>> unlockedEpicSkins;
  std::optional<std::string> timeSave;
  int32_t dateSave = 0;
  std::optional<std::string> timeShopSave;
  int32_t dateShopSave = 0;

  // A blank record (zeros, nulls): what a reader fills in.
  GamePlayerData() = default;
  // A snapshot of every saved field of the profile.
  explicit GamePlayerData(const GamePlayer& p);

  // The values of a profile that has never been saved.
  static GamePlayerData FirstRun(int catalogueLength);

  bool operator==(const GamePlayerData&) const = default;

  // Calls f(name, field) for the 30 fields, in member order.
  template <class F>
  void ForEachField(F&& f) {
    f("quality", quality);
    f("offlineMode", offlineMode);
    f("hapticOn", hapticOn);
    f("bgmMute", bgmMute);
    f("sfxMute", sfxMute);
    f("viewNames", viewNames);
    f("camSensitivity", camSensitivity);
    f("playerName", playerName);
    f("currentSkin", currentSkin);
    f("skinsUnlocked", skinsUnlocked);
    f("gems", gems);
    f("coins", coins);
    f("trophies", trophies);
    f("bonusesClaimed", bonusesClaimed);
    f("rateBonusClaimed", rateBonusClaimed);
    f("region", region);
    f("unlockedEmojis", unlockedEmojis);
    f("chosenEmojis", chosenEmojis);
    f("viewChat", viewChat);
    f("fixedJoystick", fixedJoystick);
    f("unlockedDances", unlockedDances);
    f("chosenDance", chosenDance);
    f("EXP", EXP);
    f("levelsUnlocked", levelsUnlocked);
    f("unlockedTaunts", unlockedTaunts);
    f("unlockedEpicSkins", unlockedEpicSkins);
    f("timeSave", timeSave);
    f("dateSave", dateSave);
    f("timeShopSave", timeShopSave);
    f("dateShopSave", dateShopSave);
  }
  template <class F>
  void ForEachField(F&& f) const {
    const_cast<GamePlayerData*>(this)->ForEachField([&](const char* n, auto& v) { f(n, std::as_const(v)); });
  }
};

// The record's class and library names in the save file.
inline constexpr const char* kGamePlayerDataClass = "GamePlayerData";
inline constexpr const char* kGamePlayerDataLibrary =
    "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// The save file's bytes for a record: header, library, the class record with
// its 30 typed members, the arrays by reference in member order, message end.
// Equal strings are written once, later ones as references to the first.
std::vector<uint8_t> SerializeGamePlayerData(const GamePlayerData& d);

// Reads a save file. Accepts what the format allows for these members (typed
// or untyped class records, strings and arrays inline or by reference, nulls);
// refuses anything else, including a root object of another class, with a
// short reason in `error`.
std::optional<GamePlayerData> DeserializeGamePlayerData(std::span<const uint8_t> bytes,
                                                        std::string* error = nullptr);

}  // namespace tp
