/*
 * Runs the same bytes through the request decoder and then the event decoder, and checks that
 * whatever is accepted survives being encoded again.
 */
#include <cstdlib>

#include "fuzz_targets.h"
#include "platform/net/protocol.h"

namespace tp::fuzz {

namespace {
template <class M>
void RoundTrip(const net::Bytes& in) {
  M first;
  // Refusing the bytes is a valid outcome, so the check ends here.
  if (!net::proto::Decode(in, first)) return;
  net::Bytes once = net::proto::Encode(first);
  M second;
  if (!net::proto::Decode(once, second)) __builtin_trap();  // our own encoding must decode
  // Compares the two encodings, not the input, which may differ from our own encoding of the same
  // message.
  if (net::proto::Encode(second) != once) __builtin_trap();  // and be stable
}
}  // namespace

int FuzzWire(const uint8_t* data, size_t size) {
  net::Bytes in(data, data + size);
  RoundTrip<net::proto::Request>(in);
  RoundTrip<net::proto::Event>(in);
  return 0;
}

}  // namespace tp::fuzz
