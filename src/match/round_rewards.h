#pragma once
// The local player's round reward: the amounts by round and outcome, what is
// granted to the profile and the match's winnings, the first-place bonus and
// the rewards bought with an advertisement.
namespace tp {

class PlayerSpawner;

class RoundRewards {
 public:
  explicit RoundRewards(PlayerSpawner& owner) : s_(owner) {}

  // Sets the controller's coinsToGive, EXPToGive and crownsToGive.
  void SetQualifiedReward(int round);
  void SetEliminatedReward();
  // Adds the round's reward to the profile and the match's winnings, and saves.
  void GrantRoundReward();
  // The first to qualify in rounds 0 and 1.
  void GrantFirstPlaceBonus();
  // The advertisement's free gift: coins, or every few plays a skin.
  void GiveFreeGift();
  // The advertisement's doubling of the round's reward.
  void GiveDouble();

  int FirstPlaceCoins() const { return firstPlaceCoins_; }
  int FirstPlaceXP() const { return firstPlaceXP_; }

 private:
  PlayerSpawner& s_;
  int firstPlaceCoins_ = 0, firstPlaceXP_ = 0;
};

}  // namespace tp
