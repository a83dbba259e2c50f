/*
 * Registers the character catalogue as a data asset type.
 */
#include "game/character_packs.h"

#include "platform/engine/registry.h"

namespace tp {
TP_REGISTER_DATA_ASSET(CharacterPacks);
}  // namespace tp
