#pragma once
// The shop's item buttons: one template each for skins, dances and emojis.
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

class SkinButtonController : public Behaviour {
  TP_TYPE(SkinButtonController)
  Ref<Image> skinSprite;
  Ref<GameObject> lockObject;
  bool unlocked = false;
  int cost = 0;
  Ref<Text> coinsCost;
  Ref<GameObject> coinObject;    // the coin icon with the price
  Ref<GameObject> rankUnlocked;  // a badge naming the rank that grants the item
  Ref<Text> levelCost;           // that rank's number
  Ref<Text> crownCost;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, skinSprite, lockObject, unlocked, cost, coinsCost, coinObject, rankUnlocked, levelCost, crownCost);
  }
  // Shows the button as owned: no lock, no price, no rank badge.
  void MarkOwned();
};

class DanceButtonController : public Behaviour {
  TP_TYPE(DanceButtonController)
  Ref<Image> danceSprite;
  Ref<GameObject> lockObject;
  bool unlocked = false;
  int cost = 0;
  Ref<Text> coinsCost;
  Ref<GameObject> coinObject;
  Ref<GameObject> rankUnlocked;
  Ref<Text> levelCost;
  Ref<Text> crownCost;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, danceSprite, lockObject, unlocked, cost, coinsCost, coinObject, rankUnlocked, levelCost, crownCost);
  }
  void MarkOwned();
};

class EmojiButtonController : public Behaviour {
  TP_TYPE(EmojiButtonController)
  Ref<Image> emojiSprite;
  Ref<GameObject> lockObject;
  bool unlocked = false;
  int cost = 0;
  Ref<Text> coinsCost;
  Ref<GameObject> coinObject;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, emojiSprite, lockObject, unlocked, cost, coinsCost, coinObject);
  }
  void MarkOwned();
};

}  // namespace tp
