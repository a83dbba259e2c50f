/*
 * Registers the table of skin looks as a data asset.
 */
#include "player/looks/skin_looks.h"

#include "platform/engine/registry.h"

namespace tp {
TP_REGISTER_DATA_ASSET(SkinLooks);
}  // namespace tp
