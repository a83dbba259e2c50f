/*
 * Registers the two shop catalogue types as loadable data assets.
 */
#include "profile/catalogues.h"

#include "platform/engine/registry.h"

namespace tp {
TP_REGISTER_DATA_ASSET(DanceModel);
TP_REGISTER_DATA_ASSET(EmojiModel);
}  // namespace tp
