/*
 * Shows the offers on the player spawner's panels and turns a button press into an advertisement
 * followed by a grant. Each claim hides its button and passes a RoundRewards method to
 * ShowRewarded, which calls it on the spawner's rewards from the advertisement's callback. The
 * widgets and rewards belong to the spawner, which must outlive this object.
 */
#include "match/ad_offers.h"

#include "framework/ad_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"

namespace tp {

namespace {
// Rewarded advertisement kinds offered here.
constexpr int kFreeGiftAd = 0;
constexpr int kDoubleRewardAd = 1;
}  // namespace

void AdOffers::ShowAfterQualifying(int round) {
  if (round == 0 || round == 1) s_.StartCoroutine(ShowRewardsThenNoThanks());
  Show(s_.winPanel, true);
  Show(s_.offerPanel, true);
}

void AdOffers::ShowAfterElimination(bool mobile) {
  Show(s_.offerPanel, true);
  // The eliminated screen has no doubling beside it: the gift stands alone, in the middle.
  if (GameObject* gift = s_.offerButton.get())
    if (auto* rt = gift->GetComponent<RectTransform>()) rt->anchoredPosition.x = 0;
  if (!mobile) {
    Show(s_.offerButton, false);
    Show(s_.freeOfferCoins, false);
    Show(s_.freeSkinImage, false);
    RoundHud::SetText(s_.freeOfferText, "TRY AGAIN!");
  }
}

Routine AdOffers::ShowRewardsThenNoThanks() {
  co_await WaitForSeconds(2);
  co_await WaitForSeconds(2);
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  if (d && d->gameRound == 2) RoundHud::SetText(s_.noThanks, "EXIT");
}

void AdOffers::ShowRewarded(int kind, void (RoundRewards::*grant)()) {
  // The spawner may be gone when the advertisement ends, so the callback holds a checked reference
  // and not this object.
  Ref<PlayerSpawner> self(&s_);
  if (AdManager* ads = AdManager::Instance())
    ads->ShowRewarded(kind, [self, grant] {
      if (PlayerSpawner* s = self.get()) (s->rewards_.*grant)();
    });
}

void AdOffers::ClaimFreeGift() {
  // Hidden first, so a second press cannot ask for a second gift. Nothing here shows it again.
  Show(s_.offerButton, false);
  ShowRewarded(kFreeGiftAd, &RoundRewards::GiveFreeGift);
}

void AdOffers::ClaimDouble() {
  Show(s_.rewardButton, false);
  ShowRewarded(kDoubleRewardAd, &RoundRewards::GiveDouble);
}

void AdOffers::NoThanks() { Show(s_.winPanel, false); }

}  // namespace tp
