#pragma once
// A client whose process is killed mid-game: its ENet link, serviced on a
// thread of its own, would go on answering the server however long the game
// thread stalls, so a test cuts the link itself (no goodbye; the server's
// time-out notices).
#include <memory>

#include "platform/net/enet_transport.h"

namespace tp::testing {

class CuttableLink : public net::ClientTransport {
 public:
  explicit CuttableLink(std::shared_ptr<net::ClientTransport> inner) : inner_(std::move(inner)) {}
  bool Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Send(const net::Bytes& message) override { inner_->Send(message); }
  bool Poll(net::Bytes& out) override { return inner_->Poll(out); }
  double ServerTime() const override { return inner_->ServerTime(); }
  int RoundTripMs() const override { return inner_->RoundTripMs(); }
  std::string Region() const override { return inner_->Region(); }

 private:
  std::shared_ptr<net::ClientTransport> inner_;
};

// The last link a factory made, to cut when its client is "killed".
struct LinkCutter {
  std::weak_ptr<net::ClientTransport> link;
  void Cut() {
    if (auto l = link.lock())
      if (auto* e = dynamic_cast<net::EnetClientTransport*>(l.get())) e->Abandon();
  }
  // Wraps `make` so that every link it makes can be cut through this.
  net::TransportFactory Wrap(net::TransportFactory make) {
    return [this, make](const std::string& region) -> std::unique_ptr<net::ClientTransport> {
      std::shared_ptr<net::ClientTransport> inner = make(region);
      link = inner;
      return std::make_unique<CuttableLink>(std::move(inner));
    };
  }
};

}  // namespace tp::testing
