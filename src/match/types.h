#pragma once
// The game's shared vocabulary: levels, round and player states, who controls
// a participant, spawn orders, bot behaviour, editions and emojis. All travel
// as plain integers on the wire and in the save file.
#include <array>
#include <optional>
#include <string>

namespace tp {

enum class GameLevel { FakeDoors = 0, SlidingDoors = 1, JumpChamp = 2, CrownRace = 3, HexTiles = 4, FakeFloors = 5, BouncingBalls = 6 };
constexpr int kGameLevelCount = 7;
const char* GameLevelName(GameLevel l);
// The level whose scene is named `name`, if any.
std::optional<GameLevel> GameLevelFromName(const std::string& name);
bool IsRaceLevel(GameLevel l);
// How a scene's round is played: a race to the goal, a survival round where a
// fall eliminates, or (any scene that is not one of the levels) a round on the clock.
enum class LevelKind { Race, Survival, Timed };
LevelKind LevelKindOf(const std::string& sceneName);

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
