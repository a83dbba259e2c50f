#pragma once
// The game's shared vocabulary: levels, round and player states, who controls
// a participant, spawn orders, bot behaviour, editions and emojis. All travel
// as plain integers on the wire and in the save file.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tp {

enum class GameLevel { FakeDoors = 0, SlidingDoors = 1, JumpChamp = 2, CrownRace = 3, HexTiles = 4, FakeFloors = 5, BouncingBalls = 6 };
constexpr int kGameLevelCount = 7;
const char* GameLevelName(GameLevel l);
// The level whose scene is named `name`, if any.
std::optional<GameLevel> GameLevelFromName(const std::string& name);

// How a scene's round is played: a race to the goal, a survival round where a
// fall eliminates, or (any scene that is not one of the levels) a round on the clock.
enum class LevelKind { Race, Survival, Timed };
// Floors whose tiles drop away under the pods.
enum class LevelFloor { Solid, FakeFloors, HexTiles };

// What sets a level apart. Levels are told apart by their scene's name; this
// table is the one place that says what each one is like.
struct LevelTraits {
  GameLevel level;
  const char* name;  // the level's scene
  LevelKind kind;
  int finalDraw;      // its place in the draw of the match's final; -1: never the final
  bool spinningLogs;  // the two rotating logs, started at "GO!" and speeding up
  LevelFloor floor;
  bool doorRows;  // rows of doors, some fake: race bots aim at a door of the leading row
  // Survival bots circle the arcs under the logs.
  bool botsAimAtArcs;
  // Bots charge at once instead of standing back first.
  bool botsChargeAtOnce;
  // Bots run straight down the level towards the goal line.
  bool botsRunForGoalLine;
  // Where on the course (z, inclusive) a bot at a marked obstacle leaves its
  // navigation agent to jump it; an empty range for none.
  float botsLeaveAgentFromZ, botsLeaveAgentToZ;
};
const LevelTraits& TraitsOf(GameLevel l);
// The traits of the level played in scene `sceneName`; nullptr for any other scene.
const LevelTraits* FindLevelTraits(const std::string& sceneName);
LevelKind LevelKindOf(const std::string& sceneName);
LevelFloor LevelFloorOf(const std::string& sceneName);
bool IsRaceLevel(GameLevel l);
// The levels a match's final is drawn from, in the order of the draw.
std::vector<GameLevel> FinalLevels();

enum class GameState { Waiting = 0, Countdown = 1, Start = 2, GameEnd = 3 };
enum class PlayerState { Normal = 0, Grabbed = 1, Ragdolled = 2, Qualified = 3, Eliminated = 4 };
enum class PlayerControl { Human = 0, Bot = 1 };
enum class ControlType { Human = 0, Bot = 1 };
enum class SpawnSequence { Connection = 0, Random = 1, RoundRobin = 2 };
enum class AIType { Race = 0, Survive = 1, None = 2 };
enum class AIState { Idle = 0, Charge = 1, StandBack = 2 };
enum class Website { Vexla = 0, Trundo = 1, Zappix = 2 };

enum class Emoji {
  Angry, Scream, Blush, Clench, Cool, Crazy, Cry, Cute, Dead, DeadTired, Derp, DerpGasp, Disappointed, Drool,
  Evil, Expressionless, Happy, Heart, Injured, Kiss, Kissyface, LOL, Sweatdrop, Mad, Nauseous, Nervous, OwO,
  Eyebrow, Pleading, Poop, Puke, Queasy, Sad, SadTear, Scared, Shocked, Sick, Silly, Haha, Smirk, Wink,
  Sinister, Sleepy, Smile, Starstruck, Teary, ThumbsDown, ThumbsUp, UwU, XD, Yawn
};
constexpr int kEmojiCount = 51;
const char* EmojiName(Emoji e);

// Skins: 0..262 regular, 263 + k the epic skin k.
constexpr int kRegularSkinCount = 263;
constexpr int kEpicSkinCount = 30;
constexpr int kFirstEpicSkin = 263;
// Dances: 0..21 regular, 22 + j the epic dance j; "DanceNumber" is dance / 38.
constexpr int kRegularDanceCount = 22;
constexpr int kEpicDanceCount = 17;
constexpr float kDanceNumberScale = 38.f;

}  // namespace tp
