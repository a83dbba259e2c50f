#pragma once
// The game's name tables. Their lists and rules are data: assets/names/<Class>.json,
// written by tools/gen_names.
#include "platform/names/name_generator.h"

namespace tp {

// The bots' names: one "firstnames" entry each, in the style of players' names.
class BotsNames : public NameTable {};

// Rulers' names and words with numbers and titles ("Henry69", "LancetheBold").
class OnlineNames : public NameTable {};

}  // namespace tp
