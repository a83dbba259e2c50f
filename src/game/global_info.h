#pragma once
// The match record: carries a match from scene to scene, plus the movement
// tuning each participant takes when it starts. An authored data asset
// ("GlobalInfoData"), loaded once per client and changed in memory only.
#include <string>
#include <vector>

#include "game/types.h"
#include "platform/engine/asset.h"

namespace tp {

// How every pod moves: the one list of movement values. The match record holds
// the authored ones (flat among its own fields); each movement controller
// takes the whole set from it when it starts.
struct MovementTuning {
  float MaxStableMoveSpeed = 4;
  float MaxStableGrabMoveSpeed = 6;
  float StableMovementSharpness = 10;
  float MaxFallSpeed = 15;
  float OrientationSharpness = 20;
  float MaxAirMoveSpeed = 4;
  float AirAccelerationSpeed = 20;
  float Drag = 0;
  bool AllowJumpingWhenSliding = false;
  float JumpUpSpeed = 15;
  float JumpScalableForwardSpeed = 0;
  float JumpPreGroundingGraceTime = 0.1f;
  float JumpPostGroundingGraceTime = 0.1f;
  float DiveSpeedY = 1;
  float DiveSpeedX = 1;

  // Declares the values as fields of the object that holds them.
  void DeclareTuning(Fields& f) {
    TP_FIELDS(f, MaxStableMoveSpeed, MaxStableGrabMoveSpeed, StableMovementSharpness, MaxFallSpeed,
              OrientationSharpness, MaxAirMoveSpeed, AirAccelerationSpeed, Drag, AllowJumpingWhenSliding,
              JumpUpSpeed, JumpScalableForwardSpeed, JumpPreGroundingGraceTime, JumpPostGroundingGraceTime,
              DiveSpeedY, DiveSpeedX);
  }
};

class GlobalInfoData : public Asset, public MovementTuning {
  TP_TYPE(GlobalInfoData)
  bool firstOpened = false;
  bool isMobile = true;
  Website website = Website::Vexla;
  bool Debugging = false;
  int PlayCount = 0;
  int ShowAdsEvery = 3;
  std::vector<int> roundCoinWinnings{0, 0, 0};
  std::vector<int> roundEXPWinnings{0, 0, 0};
  std::vector<std::string> roundGameLevel;
  std::vector<GameLevel> roundGameLevelDefault;
  std::vector<std::string> gameMusic;
  std::vector<std::string> levelName;
  std::vector<std::string> levelDescription;
  int roomPlayersCount = 16;
  int qualifiedMax = 16;
  int gameRound = 0;
  std::vector<std::string> qualifierNames;
  std::vector<int> qualifierSkins;
  float timeToInvincible = 3;
  float impactSpeed = 3;
  float velocityToGetUp = 3;

  void DeclareFields(Fields& f) override {
    TP_FIELDS(f, firstOpened, isMobile, website, Debugging, PlayCount, ShowAdsEvery, roundCoinWinnings,
              roundEXPWinnings, roundGameLevel, roundGameLevelDefault, gameMusic, levelName, levelDescription,
              roomPlayersCount, qualifiedMax, gameRound, qualifierNames, qualifierSkins, timeToInvincible,
              impactSpeed, velocityToGetUp);
    DeclareTuning(f);
  }
};

// The accessor: the client's match record, loaded from the resource
// "GlobalInfoData" on first use (and again while the held one is empty).
class GlobalInfo {
 public:
  static tp::GlobalInfoData* GlobalInfoData();

  // What the menu does to the record each time it starts: draw the match's
  // levels (two from the pool, shuffled, and a final), zero the winnings,
  // size the lobby, count the start. Returns `firstOpened` as it was before
  // (the menu's interstitial decision reads it) and sets it.
  static bool ResetForMenuStart(tp::GlobalInfoData& d);

  // The edition switches given on the command line, applied on every load.
  struct EditionOverride {
    bool set = false;
    bool isMobile = true;
    Website website = Website::Vexla;
  };
  static void SetEditionOverride(EditionOverride o);

  // The match's levels chosen on the command line (developers, autopilot
  // runs): when set, every menu start uses them instead of drawing.
  static void SetLevelsOverride(std::vector<std::string> levels);
};

}  // namespace tp
