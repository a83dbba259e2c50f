/*
 * Encodes and reads what the socket links add around room messages: clock frames, batch frames and
 * endpoint text. The first byte tells the frame kinds apart, so a receiver can sort a frame before
 * it reads the rest. A sender asks BatchFits, then calls AppendToBatch; SplitBatch undoes this on
 * arrival. The send-tick functions are plain arithmetic, so ends that share a room name and a
 * clock get the same moments.
 */
#include "platform/net/wire.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>


namespace tp::net::wire {

namespace {
void PutDouble(Bytes& b, double v) {
  uint8_t raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  b.insert(b.end(), raw, raw + sizeof v);
}
// Copied rather than cast, since a value after the one-byte tag is not aligned. The caller must
// have checked that eight bytes follow `at`.
double GetDouble(const Bytes& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
}  // namespace

Bytes ClockPing(double clientTime) {
  Bytes b{kClockTag};
  PutDouble(b, clientTime);
  return b;
}

Bytes ClockReply(double clientTime, double serverTime) {
  Bytes b{kClockTag};
  PutDouble(b, clientTime);
  PutDouble(b, serverTime);
  return b;
}

bool IsClockFrame(const Bytes& b) { return !b.empty() && b[0] == kClockTag; }

bool ReadClockFrame(const Bytes& b, double& clientTime, std::optional<double>& serverTime) {
  // The length alone tells a ping (9 bytes) from a reply (17); a frame of another length fails and
  // leaves both outputs untouched.
  if (!IsClockFrame(b)) return false;
  if (b.size() == 1 + sizeof(double)) {
    clientTime = GetDouble(b, 1);
    serverTime.reset();
    return true;
  }
  if (b.size() == 1 + 2 * sizeof(double)) {
    clientTime = GetDouble(b, 1);
    serverTime = GetDouble(b, 1 + sizeof(double));
    return true;
  }
  return false;
}

void AppendToBatch(Bytes& frame, const Bytes& message) {
  if (frame.empty()) frame.push_back(kBatchTag);
  // The low byte goes first: a length of 300 is written as 0x2C, 0x01.
  frame.push_back(uint8_t(message.size() & 0xff));
  frame.push_back(uint8_t(message.size() >> 8));
  frame.insert(frame.end(), message.begin(), message.end());
}

bool BatchFits(const Bytes& frame, const Bytes& message) {
  // An empty frame still has its tag to come, so it counts as 1: the largest first message is 1097
  // bytes (1 + 2 + 1097 = 1100).
  return std::max<size_t>(frame.size(), 1) + 2 + message.size() <= kBatchBytes;
}

bool IsBatchFrame(const Bytes& b) { return !b.empty() && b[0] == kBatchTag; }

bool SplitBatch(const Bytes& frame, std::vector<Bytes>& out) {
  if (!IsBatchFrame(frame)) return false;
  // The ranges are collected first, so a bad tail is found before `out` is touched.
  std::vector<std::pair<size_t, size_t>> parts;
  size_t at = 1;
  while (at < frame.size()) {
    if (frame.size() - at < 2) return false;
    size_t n = size_t(frame[at]) | size_t(frame[at + 1]) << 8;
    at += 2;
    if (n == 0 || frame.size() - at < n) return false;
    parts.emplace_back(at, n);
    at += n;
  }
  if (parts.empty()) return false;
  for (auto [from, n] : parts) out.emplace_back(frame.begin() + long(from), frame.begin() + long(from + n));
  return true;
}

double RoomSendPhase(const std::string& roomName) {
  // FNV-1a: the same phase on every client, whatever the platform.
  uint32_t h = 2166136261u;
  for (unsigned char c : roomName) h = (h ^ c) * 16777619u;
  // Gives 0 to 0.9999 seconds in steps of 0.0001.
  return double(h % 10000u) / 10000.0;
}

// With phase 0.5 and rate 60, t = 0.51 gives floor(0.6) = 0, so 0.5. Times before the phase round
// down too: 0.49 gives -1, so about 0.483.
double SendTickStart(double t, double phase, double rate) { return std::floor((t - phase) * rate) / rate + phase; }

bool IsStateRequest(const Bytes& b) { return !b.empty() && b[0] == RequestTag<proto::SendState>(); }

bool IsStateEvent(const Bytes& b) { return !b.empty() && b[0] == EventTag<proto::StateUpdate>(); }

std::optional<Endpoint> ParseEndpoint(const std::string& text, uint16_t defaultPort) {
  Endpoint e;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    e.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') != colon) return std::nullopt;  // bare IPv6: use brackets
    // Without a colon the position is npos, and substr then takes the whole text.
    e.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) return std::nullopt;
    }
  }
  if (e.host.empty()) return std::nullopt;
  for (char c : e.host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':' || c == '_';
    if (!ok) return std::nullopt;
  }
  e.port = defaultPort;
  if (!portText.empty()) {
    // Five digits are enough for 65535, and the limit keeps the sum below from overflowing.
    if (portText.size() > 5) return std::nullopt;
    unsigned long p = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + unsigned(c - '0');
    }
    if (p > 65535) return std::nullopt;
    e.port = uint16_t(p);
  }
  return e;
}

bool IsThisMachine(const std::string& host) {
  if (host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 || host == "0.0.0.0") return true;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && host == name) return true;
  return false;
}

}  // namespace tp::net::wire
