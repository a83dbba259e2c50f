#pragma once
// The rewarded-advertisement offers at the end of the local player's round:
// the free gift (coins or a skin) and the doubled reward.
#include "platform/engine/engine.h"

namespace tp {

class PlayerSpawner;
class RoundRewards;

class AdOffers {
 public:
  explicit AdOffers(PlayerSpawner& owner) : s_(owner) {}

  void ShowAfterQualifying(int round);
  // Web editions offer no advertisement on the eliminated screen.
  void ShowAfterElimination(bool mobile);
  // Buttons: watch an advertisement for the free gift, or for double.
  void ClaimFreeGift();
  void ClaimDouble();
  void NoThanks();

 private:
  // Shows rewarded advertisement `kind`; `grant` runs when it was watched.
  void ShowRewarded(int kind, void (RoundRewards::*grant)());
  Routine ShowRewardsThenNoThanks();

  PlayerSpawner& s_;
};

}  // namespace tp
