#pragma once
// The dance and emoji catalogues of the shop. Read-only game data.
#include <vector>

#include "game/types.h"
#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"
#include "platform/engine/ui.h"

namespace tp {

// One dance list: the regular dances, or the epic ones.
class DanceModel : public Asset {
  TP_TYPE(DanceModel)
  std::vector<Sprite*> danceSprite;  // icons
  std::vector<int> cost;             // coins
  void DeclareFields(Fields& f) override {
    Asset::DeclareFields(f);
    TP_FIELDS(f, danceSprite, cost);
  }
  int Count() const { return static_cast<int>(danceSprite.size()); }
};

// Every emoji, by Emoji value: the effect shown over a pod and its picture.
class EmojiModel : public Asset {
  TP_TYPE(EmojiModel)
  std::vector<Ref<GameObject>> emojiModel;  // effect templates
  std::vector<Sprite*> emojiSprite;          // icons
  std::vector<int> cost;                     // coins
  Emoji emoji = Emoji::Angry;
  void DeclareFields(Fields& f) override {
    Asset::DeclareFields(f);
    TP_FIELDS(f, emojiModel, emojiSprite, cost, emoji);
  }
  int Count() const { return static_cast<int>(emojiSprite.size()); }
};

}  // namespace tp
