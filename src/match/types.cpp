/*
 * Translates levels and emojis to names, finds a level by its name, and tells how a scene is
 * played. Enum values index the name tables directly, and a scene name has to match a level before
 * its kind is chosen.
 */
#include "match/types.h"

namespace tp {

namespace {
// Must keep the order of GameLevel, whose value is the index: HexTiles is 4 and reads the fifth
// name.
constexpr std::array<const char*, kGameLevelCount> kLevelNames = {
    "FakeDoors", "SlidingDoors", "JumpChamp", "CrownRace", "HexTiles", "FakeFloors", "BouncingBalls"};
constexpr std::array<const char*, kEmojiCount> kEmojiNames = {
    "Angry", "Scream", "Blush", "Clench", "Cool", "Crazy", "Cry", "Cute", "Dead", "DeadTired", "Derp",
    "DerpGasp", "Disappointed", "Drool", "Evil", "Expressionless", "Happy", "Heart", "Injured", "Kiss",
    "Kissyface", "LOL", "Sweatdrop", "Mad", "Nauseous", "Nervous", "OwO", "Eyebrow", "Pleading", "Poop",
    "Puke", "Queasy", "Sad", "SadTear", "Scared", "Shocked", "Sick", "Silly", "Haha", "Smirk", "Wink",
    "Sinister", "Sleepy", "Smile", "Starstruck", "Teary", "ThumbsDown", "ThumbsUp", "UwU", "XD", "Yawn"};
}  // namespace

const char* GameLevelName(GameLevel l) {
  int i = static_cast<int>(l);
  return i >= 0 && i < kGameLevelCount ? kLevelNames[size_t(i)] : "";
}

std::optional<GameLevel> GameLevelFromName(const std::string& name) {
  for (int i = 0; i < kGameLevelCount; ++i)
    if (name == kLevelNames[size_t(i)]) return static_cast<GameLevel>(i);
  return std::nullopt;
}

bool IsRaceLevel(GameLevel l) { return l != GameLevel::JumpChamp && l != GameLevel::HexTiles; }

LevelKind LevelKindOf(const std::string& sceneName) {
  std::optional<GameLevel> l = GameLevelFromName(sceneName);
  // "Menu" matches no level and gives Timed, while "HexTiles" gives Survival and "CrownRace" gives
  // Race.
  if (!l) return LevelKind::Timed;
  return IsRaceLevel(*l) ? LevelKind::Race : LevelKind::Survival;
}

const char* EmojiName(Emoji e) {
  int i = static_cast<int>(e);
  return i >= 0 && i < kEmojiCount ? kEmojiNames[size_t(i)] : "";
}

}  // namespace tp
