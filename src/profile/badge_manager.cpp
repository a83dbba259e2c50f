/*
 * Turns the player's XP into a rank, builds a strip of rank badges and pays out the rank rewards.
 * Start builds the strip once from expLevel; after that Update polls the player's EXP, so a change
 * in XP needs no notification here. RewardOf is the one rule for what a rank pays: the strip takes
 * its icons from it and UnlockReward pays by it, so the two agree. Badge i, threshold i and
 * levelsUnlocked[i] all stand for rank i + 1. With notMenu set, Start builds no badges and Update
 * grants no rewards.
 */
#include "profile/badge_manager.h"

#include <algorithm>

#include "framework/audio_manager.h"
#include "profile/avatar_manager.h"
#include "profile/catalogues.h"
#include "game/character_packs.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(BadgeVariables);
TP_REGISTER_COMPONENT(BadgeManager);
TP_REGISTER_METHOD(BadgeManager, SetDefaultPos);

BadgeManager* BadgeManager::Instance() { return Context::Current().Slot<BadgeManager>().get(); }

void BadgeManager::Awake() {
  // The first instance to wake keeps the slot; OnDestroy clears it only for that owner, so a later
  // duplicate can't unregister it.
  Ref<BadgeManager>& slot = Context::Current().Slot<BadgeManager>();
  if (!slot) slot = this;
}

void BadgeManager::OnDestroy() {
  Ref<BadgeManager>& slot = Context::Current().Slot<BadgeManager>();
  if (slot.get() == this) slot = Ref<BadgeManager>();
}

void BadgeManager::Start() {
  // -1 marks an empty table and makes InitiateRanksRewards return before it reads a threshold.
  totalTrophies = expLevel.empty() ? -1 : expLevel.back();
  gamePlayerInstance = GamePlayer::Instance();
  if (int(expLevel.size()) != kRanks)
    debug::LogError("BadgeManager: the rank table has " + std::to_string(expLevel.size()) + " thresholds, not 40");
  if (!notMenu) InitiateRanksRewards();
}

// Rewards repeat in a cycle of four ranks, and rank 1 pays nothing. Rank 5 gives q = 1 and
// remainder 1, so crownRewards[1]; rank 7 gives epic dance (7 - 3) / 4 = 1; rank 8 gives epic skin
// (8 - 4) / 4 = 1. A currency table that is too short yields 0.
BadgeManager::Reward BadgeManager::RewardOf(int r) const {
  Reward w;
  if (r <= 1) return w;
  const int q = r / 4;
  auto at = [q](const std::vector<int>& v) { return q >= 0 && q < int(v.size()) ? v[size_t(q)] : 0; };
  switch (r % 4) {
    case 1: w = {1, at(crownRewards)}; break;
    case 2: w = {2, at(coinRewards)}; break;
    case 3: w = {3, (r - 3) / 4}; break;
    default: w = {4, (r - 4) / 4}; break;
  }
  return w;
}

void BadgeManager::InitiateRanksRewards() {
  if (totalTrophies < 0) return;
  World& world = CurrentWorld();
  GameObject* tmpl = Context::Current().resources().LoadTemplate(badgePrefab);
  // XP is walked in steps of 10 and compared with one pending threshold at a time, so thresholds
  // must be strictly ascending multiples of 10 from 0 up. One that is never matched holds back all
  // the badges after it.
  for (int off = 0; off <= totalTrophies && level < int(expLevel.size()); off += 10) {
    if (off != expLevel[size_t(level)]) continue;
    GameObject* go = tmpl ? world.Instantiate(tmpl, badgeContainer ? badgeContainer->transform() : nullptr) : nullptr;
    BadgeVariables* b = go ? go->GetComponent<BadgeVariables>() : nullptr;
    if (go) {
      if (auto* rt = go->GetComponent<RectTransform>()) rt->anchoredPosition = {kBadgeStep * float(level), rt->anchoredPosition.y};
    }
    if (b && b->trophiesText) b->trophiesText->text = std::to_string(off);
    if (b && off == expLevel.back() && b->blackBar) b->blackBar->SetActive(false);
    // Pushed even when null, so that indices in allBadges stay in line with expLevel.
    allBadges.push_back(Ref<BadgeVariables>(b));
    ++level;
    const int r = level;
    if (b) {
      Reward w = RewardOf(r);
      if (w.kind == 0) {
        if (b->rewardImage) b->rewardImage->gameObject()->SetActive(false);
        if (b->rewardQuantity) b->rewardQuantity->gameObject()->SetActive(false);
      } else {
        Sprite* icon = nullptr;
        bool quantity = w.kind <= 2;
        if (w.kind == 1) icon = crown;
        if (w.kind == 2) icon = coins;
        if (w.kind == 3 && tauntModel && w.amount < tauntModel->Count()) icon = tauntModel->danceSprite[size_t(w.amount)];
        const int skin = CharacterPacks::kFirstEpicSkin + w.amount;
        if (w.kind == 4 && characterPack && skin < int(characterPack->characterSprites.size()))
          icon = characterPack->characterSprites[size_t(skin)];
        if (b->rewardImage) b->rewardImage->sprite = icon;
        if (b->rewardQuantity) {
          b->rewardQuantity->gameObject()->SetActive(quantity);
          b->rewardQuantity->text = std::to_string(w.amount);
        }
      }
      if (b->thisLevel) b->thisLevel->text = std::to_string(r);
    }
  }
}

void BadgeManager::Update() {
  if (expLevel.empty()) return;
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p) return;
  const int n = int(expLevel.size());
  trophies = std::clamp(p->EXP, 0, std::max(expLevel.back(), 0));
  if (trophyCountText) trophyCountText->text = std::to_string(trophies) + "XP";
  // myLevel still holds the value from the previous Update, as the loop below recomputes it. At
  // the top rank there is no next threshold, so both numbers keep their last values and the text
  // is replaced.
  if (myLevel < n && myLevel >= 1) {
    nextDiff = expLevel[size_t(myLevel)] - expLevel[size_t(myLevel - 1)];
    excessTrophies = trophies - expLevel[size_t(myLevel - 1)];
  }
  if (EXPText) EXPText->text = std::to_string(excessTrophies) + "/" + std::to_string(nextDiff);
  if (EXPFill) EXPFill->SetFillAmount(nextDiff != 0 ? float(excessTrophies) / float(nextDiff) : 0.f);
  if (myLevel >= n && EXPText) EXPText->text = "MAX LEVEL";

  const int badges = int(allBadges.size());
  for (int i = 0; i < n; ++i) {
    const float x = kBadgeStep * float(i);
    const int span = i < badges - 1 && i + 1 < n ? expLevel[size_t(i + 1)] - expLevel[size_t(i)] : 0;
    float d;
    if (span != 0) d = float(trophies - expLevel[size_t(i)]) / float(span);
    else d = trophies >= expLevel[size_t(i)] ? 1.f : 0.f;
    if (!notMenu && i < badges && allBadges[size_t(i)] && allBadges[size_t(i)]->barFilled)
      allBadges[size_t(i)]->barFilled->SetFillAmount(d);
    // Later reached ranks overwrite myLevel, the texts and the marker, so the highest one wins. If
    // XP jumps several ranks, this same pass grants every reward still owed.
    if (trophies < expLevel[size_t(i)]) continue;
    myLevel = i + 1;
    if (levelText) levelText->text = std::to_string(myLevel);
    if (levelRankText) levelRankText->text = std::to_string(myLevel);
    if (notMenu) continue;
    if (currentTrophies) {
      // Halfway between two thresholds d is 0.5, which puts the marker 150 units past its badge.
      const float frac = trophies < expLevel.back() ? std::clamp(d, 0.f, 1.f) * kBadgeStep : 0.f;
      const float containerX = badgeContainer ? badgeContainer->anchoredPosition.x : 0.f;
      currentTrophies->anchoredPosition = {frac + x + containerX - 810.f, currentTrophies->anchoredPosition.y};
    }
    if (i < int(p->levelsUnlocked.size()) && p->levelsUnlocked[size_t(i)] == 0) {
      UnlockReward(myLevel);
      p->levelsUnlocked[size_t(i)] = 1;
      // UnlockReward saved before the flag was set; this save stores the flag, which stops a
      // second grant.
      p->SavePlayer();
    }
  }
}

void BadgeManager::UnlockReward(int val) {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p) return;
  Reward w = RewardOf(val);
  debug::Log("Rank " + std::to_string(val) + " reward");
  AvatarManager* shop = AvatarManager::Instance();
  switch (w.kind) {
    case 1: p->trophies += w.amount; break;
    case 2: p->coins += w.amount; break;
    case 3:
      if (w.amount >= 0 && w.amount < int(p->unlockedTaunts.size())) p->unlockedTaunts[size_t(w.amount)] = 1;
      // Epic dances follow the 22 regular ones in the combined list, so epic dance 0 is button 22.
      if (shop) shop->UnlockDanceButton(w.amount + 22);
      break;
    case 4:
      if (w.amount >= 0 && w.amount < int(p->unlockedEpicSkins.size())) p->unlockedEpicSkins[size_t(w.amount)] = 1;
      if (shop) shop->UnlockSkinButton(CharacterPacks::kFirstEpicSkin + w.amount);
      break;
    default: break;
  }
  if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Reward);
  p->SavePlayer();
}

void BadgeManager::SetDefaultPos() {
  // At rank 5 the container moves to 810 - 1500 = -690. Update then puts the marker at 1200 - 690
  // - 810 = -300 plus its progress, the same place for any rank.
  if (badgeContainer)
    badgeContainer->anchoredPosition = {810.f - kBadgeStep * float(myLevel), badgeContainer->anchoredPosition.y};
}

}  // namespace tp
