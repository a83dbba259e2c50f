#pragma once
// The shop's item buttons: one template each for skins, dances and emojis.
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

// What every item button has: its lock, whether it is owned, and the price in
// coins with the coin icon.
class ShopItemButton : public Behaviour {
 public:
  Ref<GameObject> lockObject;
  bool unlocked = false;
  int cost = 0;
  Ref<Text> coinsCost;
  Ref<GameObject> coinObject;  // the coin icon with the price
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, lockObject, unlocked, cost, coinsCost, coinObject);
  }
  // Shows the button as owned: no lock, no price.
  void MarkOwned();
};

// Skins and dances may also come with a rank or be sold for crowns.
class RankedItemButton : public ShopItemButton {
 public:
  Ref<GameObject> rankUnlocked;  // a badge naming the rank that grants the item
  Ref<Text> levelCost;           // that rank's number
  Ref<Text> crownCost;
  void DeclareFields(Fields& f) override {
    ShopItemButton::DeclareFields(f);
    TP_FIELDS(f, rankUnlocked, levelCost, crownCost);
  }
  // … and no rank badge.
  void MarkOwned();
};

class SkinButtonController : public RankedItemButton {
  TP_TYPE(SkinButtonController)
  Ref<Image> skinSprite;
  void DeclareFields(Fields& f) override {
    RankedItemButton::DeclareFields(f);
    TP_FIELDS(f, skinSprite);
  }
};

class DanceButtonController : public RankedItemButton {
  TP_TYPE(DanceButtonController)
  Ref<Image> danceSprite;
  void DeclareFields(Fields& f) override {
    RankedItemButton::DeclareFields(f);
    TP_FIELDS(f, danceSprite);
  }
};

class EmojiButtonController : public ShopItemButton {
  TP_TYPE(EmojiButtonController)
  Ref<Image> emojiSprite;
  void DeclareFields(Fields& f) override {
    ShopItemButton::DeclareFields(f);
    TP_FIELDS(f, emojiSprite);
  }
};

}  // namespace tp
