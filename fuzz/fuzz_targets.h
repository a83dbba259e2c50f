#pragma once
// The fuzzed entry points. Each takes any bytes and must neither crash nor
// misbehave; a broken invariant traps. libFuzzer drives them in the `fuzz`
// preset; fuzz_replay runs them over the committed corpus in every build.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tp::fuzz {

// The wire decoder: the bytes as a client's request and as a server's event.
// Whatever decodes must encode back to bytes that decode to the same encoding.
int FuzzWire(const uint8_t* data, size_t size);

// A room core driven by four peers: the bytes are a script of connects,
// disconnects, clock steps and messages (see room_target.cpp).
int FuzzRoom(const uint8_t* data, size_t size);

// Writes the seed inputs of both targets under dir/wire and dir/room.
bool WriteSeeds(const std::string& dir);

}  // namespace tp::fuzz
