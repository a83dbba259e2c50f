/*
 * Switches off the lock, price and badge objects of a shop button once its item is owned.
 */
#include "profile/shop_buttons.h"

namespace tp {

TP_REGISTER_COMPONENT(SkinButtonController);
TP_REGISTER_COMPONENT(DanceButtonController);
TP_REGISTER_COMPONENT(EmojiButtonController);

namespace {
void Hide(const Ref<GameObject>& go) {
  if (go) go->SetActive(false);
}
}  // namespace

void ShopItemButton::MarkOwned() {
  unlocked = true;
  Hide(lockObject);
  Hide(coinObject);
}

// Not virtual: called through ShopItemButton, it would leave the badge showing.
void RankedItemButton::MarkOwned() {
  ShopItemButton::MarkOwned();
  Hide(rankUnlocked);
}

}  // namespace tp
