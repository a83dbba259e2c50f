/*
 * Sets the round's amounts on the controller and pays them into the profile and the match's
 * winnings per round. SetQualifiedReward or SetEliminatedReward has to run before
 * GrantRoundReward, which pays whatever the controller holds and leaves it there, so each further
 * call pays again. A missing record or profile skips only its own share.
 */
#include "match/round_rewards.h"

#include "framework/audio_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "profile/game_player.h"

namespace tp {

namespace {
GlobalInfoData* Record() { return GlobalInfo::GlobalInfoData(); }

void PlayRewardSound() {
  if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Reward);
}
}  // namespace

void RoundRewards::SetQualifiedReward(int round) {
  PlayerSpawner& s = s_;
  switch (round) {
    case 0: s.coinsToGive = 15, s.EXPToGive = 15, s.crownsToGive = 0; break;
    case 1: s.coinsToGive = 20, s.EXPToGive = 20, s.crownsToGive = 0; break;
    // Round 2 lands here, as does any value other than 0 and 1.
    default: s.coinsToGive = 50, s.EXPToGive = 50, s.crownsToGive = 1; break;
  }
}

void RoundRewards::SetEliminatedReward() { s_.coinsToGive = 5, s_.EXPToGive = 5, s_.crownsToGive = 0; }

void RoundRewards::GrantRoundReward() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  if (profile) {
    profile->coins += s_.coinsToGive;
    profile->EXP += s_.EXPToGive;
    profile->trophies += s_.crownsToGive;
  }
  if (d && d->gameRound >= 0) {
    size_t r = size_t(d->gameRound);
    // Coins and EXP have separate tables, so each is checked against its own size; crowns go to
    // the profile alone.
    if (r < d->roundCoinWinnings.size()) d->roundCoinWinnings[r] += s_.coinsToGive;
    if (r < d->roundEXPWinnings.size()) d->roundEXPWinnings[r] += s_.EXPToGive;
  }
  if (profile) profile->SavePlayer();
}

void RoundRewards::GrantFirstPlaceBonus() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  // Kept for the round's log line, which adds them to the base reward: in round 0, 15 + 15 coins
  // and 15 + 10 XP.
  firstPlaceCoins_ = 15;
  firstPlaceXP_ = 10;
  if (profile) {
    profile->coins += 15;
    profile->EXP += 10;
  }
  if (d && d->gameRound >= 0 && size_t(d->gameRound) < d->roundCoinWinnings.size())
    d->roundCoinWinnings[size_t(d->gameRound)] += 15;
  if (profile) profile->SavePlayer();
  Show(s_.firstTrophy, true);
}

void RoundRewards::GiveFreeGift() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  PlayRewardSound();
  // An interval of 0 would divide by zero below, so it becomes 1. With 3, play count 4 gives coins
  // and 6 the skin; without a record the skin branch runs.
  int every = d && d->ShowAdsEvery != 0 ? d->ShowAdsEvery : 1;
  if (d && d->PlayCount % every != 0) {
    Show(s_.coinParticles, true);
    if (profile) {
      profile->coins += 15;
      profile->SavePlayer();
    }
  } else {
    if (GameObject* img = s_.freeSkinImage.get()) img->transform()->SetLocalPosition(Vector3(0, -170, 0));
    if (profile) {
      int skin = s_.randomFreeSkin;
      if (skin >= 0 && size_t(skin) < profile->skinsUnlocked.size())
        profile->skinsUnlocked[size_t(skin)] = 1;
      else
        debug::Log("Free skin " + std::to_string(skin) + " is not in the catalogue");
      profile->SavePlayer();
    }
  }
}

void RoundRewards::GiveDouble() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  Show(s_.coinParticles, true);
  PlayRewardSound();
  if (s_.qualified == 1 && d && (d->gameRound == 0 || d->gameRound == 1)) {
    if (profile) {
      profile->coins += 15;
      profile->EXP += 15;
    }
    if (size_t(d->gameRound) < d->roundCoinWinnings.size()) d->roundCoinWinnings[size_t(d->gameRound)] += 15;
  }
  // Paying the unchanged amounts once more makes the double: 20 coins in round 1 come to 40.
  GrantRoundReward();
}

}  // namespace tp
