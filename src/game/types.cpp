/*
 * Holds the constant tables behind the game's enums and the lookups into them. Levels are found by
 * enum value, which is a direct index into the table, or by scene name, which is a linear search.
 * Both ways tolerate unknown input: value lookups fall back to an empty name or to kNotALevel, and
 * name lookups to nullptr, nullopt, a timed round or a solid floor.
 */
#include "game/types.h"

#include <limits>

namespace tp {

namespace {
// Bounds the z ranges of the table: from kInf to -kInf holds no z at all, 200 to kInf means from
// 200 onwards, and -kInf to 30 means everything up to 30.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr LevelKind R = LevelKind::Race, S = LevelKind::Survival;
constexpr LevelFloor Solid = LevelFloor::Solid;

// In GameLevel order.
constexpr std::array<LevelTraits, kGameLevelCount> kLevels = {{
    // level                    name             kind final logs   floor                   doors  arcs   charge goal   leave agent z
    {GameLevel::FakeDoors,     "FakeDoors",     R, -1, false, Solid,                  true,  false, false, false, kInf, -kInf},
    {GameLevel::SlidingDoors,  "SlidingDoors",  R, -1, false, Solid,                  false, false, false, false, 200, kInf},
    {GameLevel::JumpChamp,     "JumpChamp",     S, 1,  true,  Solid,                  false, true,  false, false, kInf, -kInf},
    {GameLevel::CrownRace,     "CrownRace",     R, 0,  false, Solid,                  false, false, false, false, kInf, -kInf},
    {GameLevel::HexTiles,      "HexTiles",      S, 2,  false, LevelFloor::HexTiles,   false, false, true,  false, kInf, -kInf},
    {GameLevel::FakeFloors,    "FakeFloors",    R, -1, false, LevelFloor::FakeFloors, false, false, true,  true,  kInf, -kInf},
    {GameLevel::BouncingBalls, "BouncingBalls", R, -1, false, Solid,                  false, false, false, false, -kInf, 30},
}};

// Checked at compile time because lookups use the enum value as the row index; a row out of place
// would silently give one level another's traits.
constexpr bool InGameLevelOrder() {
  for (size_t i = 0; i < kLevels.size(); ++i)
    if (static_cast<size_t>(kLevels[i].level) != i) return false;
  return true;
}
static_assert(InGameLevelOrder(), "the level table is in GameLevel order");

// Any value that is not one of the levels (from a scene's data or the wire).
constexpr LevelTraits kNotALevel{GameLevel(-1), "", LevelKind::Timed, -1, false, Solid, false, false, false, false, kInf, -kInf};
// Must follow the order of the Emoji enum, since EmojiName indexes by value. Too many names fail
// to compile, but too few would leave null pointers at the end.
constexpr std::array<const char*, kEmojiCount> kEmojiNames = {
    "Angry", "Scream", "Blush", "Clench", "Cool", "Crazy", "Cry", "Cute", "Dead", "DeadTired", "Derp",
    "DerpGasp", "Disappointed", "Drool", "Evil", "Expressionless", "Happy", "Heart", "Injured", "Kiss",
    "Kissyface", "LOL", "Sweatdrop", "Mad", "Nauseous", "Nervous", "OwO", "Eyebrow", "Pleading", "Poop",
    "Puke", "Queasy", "Sad", "SadTear", "Scared", "Shocked", "Sick", "Silly", "Haha", "Smirk", "Wink",
    "Sinister", "Sleepy", "Smile", "Starstruck", "Teary", "ThumbsDown", "ThumbsUp", "UwU", "XD", "Yawn"};
}  // namespace

const char* GameLevelName(GameLevel l) {
  int i = static_cast<int>(l);
  return i >= 0 && i < kGameLevelCount ? kLevels[size_t(i)].name : "";
}

std::optional<GameLevel> GameLevelFromName(const std::string& name) {
  if (const LevelTraits* t = FindLevelTraits(name)) return t->level;
  return std::nullopt;
}

const LevelTraits& TraitsOf(GameLevel l) {
  int i = static_cast<int>(l);
  // The range check comes before the index because a cast integer can hold any value: -1 or 7
  // gives kNotALevel. Either way the reference is to static data and stays valid.
  return i >= 0 && i < kGameLevelCount ? kLevels[size_t(i)] : kNotALevel;
}

const LevelTraits* FindLevelTraits(const std::string& sceneName) {
  for (const LevelTraits& t : kLevels)
    if (sceneName == t.name) return &t;
  return nullptr;
}

LevelKind LevelKindOf(const std::string& sceneName) {
  const LevelTraits* t = FindLevelTraits(sceneName);
  return t ? t->kind : LevelKind::Timed;
}

LevelFloor LevelFloorOf(const std::string& sceneName) {
  const LevelTraits* t = FindLevelTraits(sceneName);
  return t ? t->floor : LevelFloor::Solid;
}

// Timed rounds count as races here, so a value that is not a level gives true.
bool IsRaceLevel(GameLevel l) { return TraitsOf(l).kind != LevelKind::Survival; }

std::vector<GameLevel> FinalLevels() {
  std::vector<GameLevel> out;
  for (const LevelTraits& t : kLevels)
    if (t.finalDraw >= 0) {
      // Rows arrive in table order, not draw order: JumpChamp (place 1) grows the list to two,
      // CrownRace fills place 0, and HexTiles (place 2) grows it to three. Places must have no
      // gaps, as a gap would be left as GameLevel 0, FakeDoors.
      if (out.size() <= size_t(t.finalDraw)) out.resize(size_t(t.finalDraw) + 1);
      out[size_t(t.finalDraw)] = t.level;
    }
  return out;
}

const char* EmojiName(Emoji e) {
  int i = static_cast<int>(e);
  return i >= 0 && i < kEmojiCount ? kEmojiNames[size_t(i)] : "";
}

}  // namespace tp
