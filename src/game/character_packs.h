#pragma once
// The character catalogue: one entry per skin, in skin-number order (regular
// skins first, then the epic ones). Read-only game data.
#include <string>
#include <vector>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"
#include "platform/engine/ui.h"

namespace tp {

class CharacterPacks : public Asset {
  TP_TYPE(CharacterPacks)
  std::string packName;
  std::vector<Ref<GameObject>> characterModels;  // character templates
  std::vector<Sprite*> characterSprites;         // icons
  std::vector<std::string> characterNames;
  std::vector<int> cost;  // coins for regular skins, crowns for epic skins

  // Skin numbers from here on are epic skins (epic skin k is kFirstEpicSkin + k).
  static constexpr int kFirstEpicSkin = 263;

  // The number of characters in the catalogue.
  int Count() const { return static_cast<int>(characterModels.size()); }

  void DeclareFields(Fields& f) override {
    Asset::DeclareFields(f);
    TP_FIELDS(f, packName, characterModels, characterSprites, characterNames, cost);
  }
};

}  // namespace tp
