#pragma once
// What each skin looks like, as data: colours, pattern, face, hat, accessory,
// and whether it is an epic skin. One entry per skin number, in catalogue
// order (assets/resources/Looks/SkinLooks.json, made by tools/gen_looks).
#include <string>
#include <vector>

#include "platform/engine/asset.h"
#include "platform/engine/fields.h"
#include "platform/engine/math.h"

namespace tp {

// Markings on the body, in the second colour.
enum class PodPattern { None = 0, Belly = 1, Stripes = 2, Band = 3, Spots = 4, Pants = 5, Gloves = 6, Count };
// How the eyes are drawn.
enum class PodFace { Visor = 0, Dots = 1, Big = 2, Cyclops = 3, Shades = 4, Happy = 5, Count };
// What sits on top of the head.
enum class PodHat {
  None = 0, Antenna, Cap, Beanie, TopHat, PartyHat, Ears, Horns, Propeller, Bow, Crown, Helmet, Halo, Count
};
// What is worn on the body.
enum class PodAccessory { None = 0, Scarf, Backpack, Bowtie, Belt, Cape, Wings, Count };

struct PodLook {
  Color bodyColor{1, 0.4f, 0.55f, 1};
  Color secondColor{1, 1, 1, 1};
  Color hatColor{0.2f, 0.6f, 1, 1};
  PodPattern pattern = PodPattern::None;
  PodFace face = PodFace::Visor;
  PodHat hat = PodHat::None;
  PodAccessory accessory = PodAccessory::None;
  bool epic = false;
  float scale = 1;  // the whole look, on top of the rig's size
  void DeclareFields(Fields& f) {
    TP_FIELDS(f, bodyColor, secondColor, hatColor, pattern, face, hat, accessory, epic, scale);
  }
};

class SkinLooks : public Asset {
  TP_TYPE(SkinLooks)
  std::vector<PodLook> looks;  // by skin number
  void DeclareFields(Fields& f) override {
    Asset::DeclareFields(f);
    TP_FIELDS(f, looks);
  }
  int Count() const { return static_cast<int>(looks.size()); }
  // The look of a skin, or null when the number is out of range.
  const PodLook* Find(int skin) const {
    return skin >= 0 && skin < Count() ? &looks[static_cast<size_t>(skin)] : nullptr;
  }
};

}  // namespace tp
