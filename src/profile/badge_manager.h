#pragma once
// Experience ranks: 40 thresholds of XP, a strip of badges in the menu with a
// marker and the progress bar, and each rank's reward granted exactly once.
// Outside the menu (notMenu) only the rank and XP texts are kept up to date.
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "profile/catalogues.h"
#include "game/character_packs.h"

namespace tp {

class GamePlayer;
class AvatarManager;

// The parts of one badge on the strip.
class BadgeVariables : public Behaviour {
  TP_TYPE(BadgeVariables)
  Ref<GameObject> rank;       // the badge itself
  Ref<Text> trophiesText;     // its XP threshold
  Ref<Image> barFilled;       // the connector's fill towards the next badge
  Ref<GameObject> blackBar;   // the connector's background
  Ref<Text> thisLevel;        // its rank number
  Ref<Image> rewardImage;
  Ref<Text> rewardQuantity;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, rank, trophiesText, barFilled, blackBar, thisLevel, rewardImage, rewardQuantity);
  }
};

class BadgeManager : public Behaviour {
  TP_TYPE(BadgeManager)
 public:
  static BadgeManager* Instance();

  static constexpr int kRanks = 40;
  static constexpr float kBadgeStep = 300;  // canvas units between badges

  bool notMenu = false;
  std::vector<int> expLevel;  // XP threshold of rank r at r - 1
  Ref<RectTransform> badgeContainer;
  std::string badgePrefab = "UI/RankBadge";  // template of one badge
  Ref<RectTransform> currentTrophies;        // the marker
  Ref<Text> trophyCountText;                 // optional
  Ref<Text> EXPText;
  Ref<Text> levelRankText;                   // optional
  Ref<Text> levelText;
  Sprite* crown = nullptr;
  Sprite* coins = nullptr;
  CharacterPacks* characterPack = nullptr;
  DanceModel* tauntModel = nullptr;
  std::vector<int> coinRewards = std::vector<int>(10, 0);   // by rank / 4
  std::vector<int> crownRewards = std::vector<int>(10, 0);  // by rank / 4
  Ref<Image> EXPFill;

  // Run time.
  GamePlayer* gamePlayerInstance = nullptr;
  std::vector<Ref<BadgeVariables>> allBadges;
  int trophies = 0;
  int totalTrophies = 0;
  int level = 0;
  int myLevel = 1;
  int nextDiff = 0;
  int excessTrophies = 0;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, notMenu, expLevel, badgeContainer, badgePrefab, currentTrophies, trophyCountText, EXPText,
              levelRankText, levelText, crown, coins, characterPack, tauntModel, coinRewards, crownRewards, EXPFill);
  }

  void InitiateRanksRewards();
  // Grants the reward of rank `val` (1-based) and saves.
  void UnlockReward(int val);
  // Scrolls the strip so that the current rank is in view.
  void SetDefaultPos();

  // What rank r pays: kind 0 none, 1 crowns, 2 coins, 3 epic dance, 4 epic
  // skin; `amount` is the currency amount or the epic item's index.
  struct Reward {
    int kind = 0;
    int amount = 0;
  };
  Reward RewardOf(int r) const;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
};

}  // namespace tp
