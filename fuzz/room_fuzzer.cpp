/*
 * Hands each libFuzzer input to the room target as it is.
 */
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tp::fuzz::FuzzRoom(data, size); }
