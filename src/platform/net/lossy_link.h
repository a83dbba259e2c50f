#pragma once
// For tests and benchmarks: a UDP relay on 127.0.0.1 that stands between
// clients and a server and makes the link worse on purpose: delay, jitter
// (which also reorders) and loss, each way. Clients connect to Port()
// instead of the server's port. A loss of 1 is a pulled cable.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tp::net {

struct LinkFaults {
  double delayMs = 0;   // one way
  double jitterMs = 0;  // each datagram's delay is delay ± up to this
  double loss = 0;      // 0..1, each way
};

class LossyLink {
 public:
  LossyLink(uint16_t serverPort, LinkFaults faults, uint32_t seed = 1);
  ~LossyLink();
  LossyLink(const LossyLink&) = delete;
  LossyLink& operator=(const LossyLink&) = delete;

  uint16_t Port() const { return port_; }
  void SetFaults(LinkFaults f);
  uint64_t Forwarded() const { return forwarded_; }
  uint64_t Dropped() const { return dropped_; }

 private:
  void Run();
  struct State;
  State* state_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> forwarded_{0}, dropped_{0};
  std::thread thread_;
};

}  // namespace tp::net
