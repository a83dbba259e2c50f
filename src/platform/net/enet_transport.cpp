#include "platform/net/enet_transport.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace tp::net {

bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

double LocalSeconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

EnetClientTransport::EnetClientTransport(EnetTransportSettings settings) : settings_(std::move(settings)) {}

EnetClientTransport::~EnetClientTransport() { Close(); }

bool EnetClientTransport::Open() {
  if (open_) return true;
  Close();
  if (!EnsureEnet()) return false;
  ENetAddress address{};
  if (enet_address_set_host(&address, settings_.server.host.c_str()) != 0) return false;
  address.port = settings_.server.port;
  // The handshake runs here, before the link's thread starts; the lock only
  // keeps the analysers content.
  std::unique_lock<std::mutex> lock(mutex_);
  clock_ = RoomClockEstimator();
  nextPing_ = 0;
  host_ = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
  if (!host_) return false;
  peer_ = enet_host_connect(host_, &address, wire::kChannelCount, 0);
  if (!peer_) {
    Teardown();
    return false;
  }
  enet_peer_timeout(peer_, 0, std::min<int>(settings_.peerTimeoutMs, 5000), settings_.peerTimeoutMs);
  const double deadline = LocalSeconds() + settings_.connectTimeoutMs / 1000.0;
  ENetEvent ev;
  bool connected = false;
  while (!connected) {
    int left = int((deadline - LocalSeconds()) * 1000);
    if (left <= 0) break;
    int r = enet_host_service(host_, &ev, enet_uint32(left));
    if (r < 0) break;
    if (r > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    else if (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) break;
    else if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  }
  if (!connected) {
    Teardown();
    return false;
  }
  open_ = true;
  // The first clock answer, so that Time() means something at once. Pings
  // are unreliable, and the server drops any that overtake the end of its
  // handshake, so they are sent again until one is answered.
  SendPing();
  while (!clock_.HasEstimate() && open_) {
    int left = int((deadline - LocalSeconds()) * 1000);
    if (left <= 0) break;
    Pump(std::min(left, 20));
    if (LocalSeconds() >= nextPing_) SendPing();
  }
  if (!open_) {
    Teardown();
    return false;
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void EnetClientTransport::Run() {
  while (!stop_) {
    ENetSocket socket;
    int waitMs = 5;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!host_ || !open_) return;
      Pump(0);
      if (open_ && LocalSeconds() >= nextPing_) SendPing();
      if (!open_) return;
      SendWaiting(false);
      socket = host_->socket;
      waitMs = UntilNextTick(5);
    }
    // Waits for traffic without the lock, so Send and Poll go on meanwhile;
    // until the next send tick, and a few milliseconds at most, for ENet's
    // resends and keep-alives and for a prompt stop.
    enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_INTERRUPT;
    enet_socket_wait(socket, &wait, enet_uint32(waitMs));
  }
}

void EnetClientTransport::Teardown() {
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
  peer_ = nullptr;
}

void EnetClientTransport::Close() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_ && peer_) {
    SendWaiting(true);
    // Says goodbye so the server sees the peer go now, not after its time-out.
    enet_peer_disconnect(peer_, wire::kLeaveData);
    enet_host_flush(host_);
  }
  open_ = false;
  Teardown();
  inbox_.clear();
  outbox_.clear();
}

void EnetClientTransport::Abandon() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  Teardown();  // resets the peer without a word on the wire
  inbox_.clear();
  outbox_.clear();
}

void EnetClientTransport::SendPing() {
  if (!open_ || !peer_) return;
  Bytes b = wire::ClockPing(LocalSeconds());
  ENetPacket* p = enet_packet_create(b.data(), b.size(), 0);
  if (enet_peer_send(peer_, wire::kClock, p) != 0) enet_packet_destroy(p);
  enet_host_flush(host_);
  // Quick pings until the estimate has a few samples to pick from, then slow ones.
  nextPing_ = LocalSeconds() + (!clock_.HasEstimate() ? 0.1 : clock_.SampleCount() < 6 ? 0.2 : 2.0);
}

void EnetClientTransport::Send(const Bytes& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !peer_) return;
  if (outbox_.empty()) firstWaiting_ = LocalSeconds();
  outbox_.push_back(message);
  // Without the link's thread (before it starts, or with no ticks) nothing would take it.
  if (settings_.sendTicksPerSecond <= 0 || !thread_.joinable()) SendWaiting(true);
}

void EnetClientTransport::SetSendPhase(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  sendPhase_ = seconds;
}

void EnetClientTransport::SendWaiting(bool now) {
  const double rate = settings_.sendTicksPerSecond;
  if (rate > 0) {
    // A tick starts when the room clock crosses it. The estimate may jump a
    // little when it improves: nothing waits longer than one tick of this
    // machine's clock whatever it says.
    double local = LocalSeconds();
    double tick = wire::SendTickStart(clock_.RoomTime(local), sendPhase_, rate);
    bool started = tick > lastTick_ + 0.5 / rate || tick < lastTick_ - 0.5 / rate;
    if (started) lastTick_ = tick;
    if (!now && !started && local - firstWaiting_ < 1 / rate) return;
  }
  if (outbox_.empty() || !peer_) return;
  for (const Bytes& message : outbox_) {
    bool state = wire::IsStateRequest(message);
    ENetPacket* p = enet_packet_create(message.data(), message.size(), state ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer_, state ? wire::kStates : wire::kReliable, p) != 0) enet_packet_destroy(p);
  }
  outbox_.clear();
  enet_host_flush(host_);
}

int EnetClientTransport::UntilNextTick(int cap) const {
  const double rate = settings_.sendTicksPerSecond;
  if (rate <= 0) return cap;
  double room = clock_.RoomTime(LocalSeconds());
  double next = wire::SendTickStart(room, sendPhase_, rate) + 1 / rate;
  return std::clamp(int(std::ceil((next - room) * 1000)), 0, cap);
}

void EnetClientTransport::Pump(int timeoutMs) {
  if (!host_) return;
  ENetEvent ev;
  int r = enet_host_service(host_, &ev, enet_uint32(std::max(0, timeoutMs)));
  while (r > 0) {
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      Bytes b(ev.packet->data, ev.packet->data + ev.packet->dataLength);
      enet_packet_destroy(ev.packet);
      if (ev.channelID == wire::kClock) {
        double sent = 0;
        std::optional<double> server;
        if (wire::ReadClockFrame(b, sent, server) && server) clock_.AddSample(sent, *server, LocalSeconds());
      } else if (wire::IsBatchFrame(b)) {
        // The server's batch of unreliable messages: each in order, as if sent alone.
        unbatched_.clear();
        if (wire::SplitBatch(b, unbatched_))
          for (auto& m : unbatched_) inbox_.push_back(std::move(m));
      } else {
        inbox_.push_back(std::move(b));
      }
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      // The server closed the link, or it went silent past the time-out.
      open_ = false;
      peer_ = nullptr;
      return;
    }
    r = enet_host_service(host_, &ev, 0);
  }
}

bool EnetClientTransport::Poll(Bytes& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inbox_.empty()) return false;
  out = std::move(inbox_.front());
  inbox_.pop_front();
  return true;
}

RoomClockEstimator EnetClientTransport::Clock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_;
}

double EnetClientTransport::ServerTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_.RoomTime(LocalSeconds());
}

int EnetClientTransport::RoundTripMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(clock_.RoundTrip() * 1000 + 0.5);
}

TransportFactory EnetServer(wire::Endpoint server, std::string regionName) {
  return [server, regionName](const std::string& region) -> std::unique_ptr<ClientTransport> {
    EnetTransportSettings s;
    s.server = server;
    s.region = regionName.empty() ? (region.empty() ? server.Text() : region) : regionName;
    return std::make_unique<EnetClientTransport>(s);
  };
}

}  // namespace tp::net
