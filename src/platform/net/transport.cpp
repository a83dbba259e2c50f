/*
 * Links a client to a RoomCore in the same process by direct calls: once Open has registered it,
 * Send runs the core's Receive before returning, and Poll takes the oldest message waiting in
 * inbox_.
 */
#include "platform/net/transport.h"

namespace tp::net {

LocalTransport::LocalTransport(std::shared_ptr<RoomCore> core, std::string region)
    : core_(std::move(core)), region_(std::move(region)) {}

LocalTransport::~LocalTransport() { Close(); }

bool LocalTransport::Open() {
  if (open_) return true;
  if (!core_) return false;
  inbox_.clear();
  id_ = core_->AddPeer(this);
  open_ = true;
  return true;
}

void LocalTransport::Close() {
  // The core was given a plain pointer to this object, so it must be told before the object goes.
  if (open_) core_->RemovePeer(id_);
  open_ = false;
  inbox_.clear();
}

void LocalTransport::Send(const Bytes& message) {
  if (open_) core_->Receive(id_, message);
}

bool LocalTransport::Poll(Bytes& out) {
  if (inbox_.empty()) return false;
  out = std::move(inbox_.front());
  inbox_.pop_front();
  return true;
}

TransportFactory LocalServer(std::shared_ptr<RoomCore> core, std::string regionName) {
  return [core, regionName](const std::string& region) -> std::unique_ptr<ClientTransport> {
    return std::make_unique<LocalTransport>(core, region.empty() ? regionName : region);
  };
}

}  // namespace tp::net
