/*
 * Serves the rooms of one RoomCore to peers that come over ENet or through another listener's
 * queue. A round of Service takes the queued external commands, then the socket's events, and
 * hands messages to the core, whose answers come back through Link::Deliver. There, small messages
 * to ENet peers join batches that Flush sends when due, while external peers get theirs at once.
 * Links, core and live_ are used without a lock by the servicing thread; the external queue and
 * the published metrics have a mutex each. Service does nothing until Start has succeeded.
 */
#include "platform/net/room_server.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"

namespace tp::net {

namespace {
using wire::EventTag;
using wire::RequestTag;

// State events go unreliably on their own channel, so a lost one is not resent; the rest go
// reliably. ENet takes over the packet only when the send succeeds, hence the destroy on failure.
void SendTo(ENetPeer* peer, const Bytes& message) {
  bool state = wire::IsStateEvent(message);
  ENetPacket* p = enet_packet_create(message.data(), message.size(), state ? 0 : ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(peer, state ? wire::kStates : wire::kReliable, p) != 0) enet_packet_destroy(p);
}

std::string PeerText(const ENetAddress& a) {
  char ip[64] = {};
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(a.port);
}
}  // namespace

// One connection, of either kind, as the core sees it.
struct RoomServer::Link : PeerLink {
  RoomServer* server = nullptr;
  RoomCore::PeerId id = 0;
  ENetPeer* enet = nullptr;                // an ENet peer, or
  std::shared_ptr<ExternalPeer> external;  // a peer of another listener
  uint32_t externalId = 0;
  std::string label;
  std::string room;       // the room it is in, for the log
  bool inCore = true;     // the core still knows this peer
  bool closing = false;   // the server is ending it
  // What waits for it (see Batch): a frame of unreliable messages ([0]) and
  // one of reliable ones ([1]), each with its count.
  struct Frame {
    Bytes bytes;
    size_t count = 0;
  };
  Frame frames[2];
  bool Waiting() const { return !frames[0].bytes.empty() || !frames[1].bytes.empty(); }

  void Deliver(const Bytes& message) override {
    // The count of players on the service goes to everyone whenever anyone
    // comes or goes: quadratic with thousands of peers. The server sends it
    // itself, at most once a second (see Service).
    if (!message.empty() && message[0] == EventTag<proto::ServiceStats>()) {
      server->statsDue_ = true;
      return;
    }
    ServerMetrics& m = server->live_;
    ++m.messagesOut;
    m.bytesOut += message.size();
    // OnMessage clears this before the core runs and reads it afterwards, so a message that led to
    // no delivery is not timed.
    ++server->sentThisMessage_;
    if (!message.empty()) {
      uint8_t tag = message[0];
      if (tag == EventTag<proto::RoomJoined>()) {
        proto::RoomJoined j;
        // Decoded just for the log and the room name; the message itself goes on below whether or
        // not this succeeds.
        if (proto::DecodeRoomJoined(message, j)) {
          room = j.name;
          server->log_.Info(fmt::format("join {}: room {} as actor {} ({} players){}", label, j.name, j.localActor,
                                        j.players.size(), j.created ? ", created it" : ""));
        }
      } else if (tag == EventTag<proto::RoomLeft>()) {
        server->log_.Info(fmt::format("leave {}: left room {}", label, room));
        room.clear();
      } else if (tag == EventTag<proto::JoinFailed>()) {
        proto::Event e;
        if (proto::Decode(message, e)) {
          auto& f = std::get<proto::JoinFailed>(e);
          server->log_.Info(fmt::format("refusal {}: {}", label, f.message));
          if (f.kind == JoinKind::Create && f.code == RoomError::NotAllowed) ++server->live_.refusals;  // the room limit
        }
      }
    }
    if (enet && message.size() <= wire::kMaxBatchedMessage) {
      server->Batch(*this, message, !wire::IsStateEvent(message));
    } else if (enet) {
      server->SendBatch(*this);  // what waits goes first, in order
      SendTo(enet, message);
    } else if (external) {
      external->Send(message);
    }
  }

  // Ends the connection at the core's request. The link stays in links_ until ENet's disconnect
  // event or the listener's Gone command reaches Forget, which sees inCore false and neither logs
  // nor removes the peer a second time.
  void Closed(DisconnectCause cause) override {
    inCore = false;
    if (closing) return;  // the server is already ending it
    switch (cause) {
      case DisconnectCause::ServiceFull:
        ++server->live_.refusals;
        server->log_.Info(fmt::format("refusal {}: the server is full ({} players)", label, server->settings_.maxPlayers));
        break;
      case DisconnectCause::OverRate: {
        // The core has just logged the reason, with the peer's rates.
        const auto& lines = server->core_->log().Lines();
        ++server->live_.drops;
        server->log_.Info(fmt::format("drop {}: {}", label, lines.empty() ? "over its rate" : lines.back().text));
        break;
      }
      case DisconnectCause::DisconnectByServerLogic: {
        // The master's kick, or the core's own drop (which it has just logged, with its reason).
        const auto& lines = server->core_->log().Lines();
        // rfind with position 0 is a starts-with test. Kick and drop arrive with the same cause,
        // so the core's log text decides between them: changing that wording there would make
        // drops count as kicks.
        if (!lines.empty() && lines.back().text.rfind("Dropped peer", 0) == 0) {
          ++server->live_.drops;
          server->log_.Info(fmt::format("drop {}: {}", label, lines.back().text));
        } else {
          ++server->live_.kicks;
          server->log_.Info(fmt::format("kick {}: dropped by the master of room {}", label, room));
        }
        break;
      }
      default:
        ++server->live_.drops;
        server->log_.Info(fmt::format("drop {}: {}", label, DisconnectCauseName(cause)));
        break;
    }
    room.clear();
    closing = true;
    server->SendBatch(*this);  // its last messages (the goodbye) leave before the disconnect
    // The "later" form lets ENet send the queued packets first; a plain enet_peer_disconnect would
    // discard them.
    if (enet) enet_peer_disconnect_later(enet, uint32_t(cause));
    else if (external) external->Close();
  }
};

// log_ is built from settings_, not from the parameter, which has been moved from by then; this
// relies on settings_ being declared before log_.
RoomServer::RoomServer(RoomServerSettings settings) : settings_(std::move(settings)), log_(settings_.logName) {
  RoomCoreSettings cs;
  cs.name = settings_.logName + "-core";
  cs.maxPeers = settings_.maxPlayers;
  cs.maxRooms = settings_.maxRooms;
  cs.limits.maxMessagesPerSecond = settings_.maxMessagesPerSecond;
  cs.limits.maxBytesPerSecond = settings_.maxBytesPerSecond;
  // A constructor has no result to return, so the error is kept and Start reports it.
  if (!settings_.rulesFile.empty() && !LoadRoomRules(settings_.rulesFile, cs, &rulesError_))
    rulesError_ = "No room rules: " + rulesError_;
  // Runs last, so it can override the limits and rules set above.
  if (settings_.configureCore) settings_.configureCore(cs);
  core_ = std::make_unique<RoomCore>(std::move(cs));
}

// The order matters. The thread is joined before anything is torn down; the core goes while links
// and ENet host still exist, because it holds plain pointers to the links and their Closed may
// still use an ENet peer.
RoomServer::~RoomServer() {
  StopThread();
  if (!shutDown_ && host_) Shutdown(200);
  core_.reset();  // tells the links it still holds that they are closed
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
  links_.clear();
}

bool RoomServer::Start(std::string* error) {
  if (host_) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    log_.Error(why);
    return false;
  };
  if (!rulesError_.empty()) return fail(rulesError_);
  if (!EnsureEnet()) return fail("ENet could not start");
  ENetAddress a{};
  if (enet_address_set_host(&a, settings_.listen.host.c_str()) != 0)
    return fail("Unknown listen address " + settings_.listen.host);
  a.port = settings_.listen.port;
  // ENet refuses a peer count above its protocol maximum, so the setting is capped. The two zeros
  // mean no bandwidth limit in either direction.
  host_ = enet_host_create(&a, std::min<size_t>(settings_.maxConnections, ENET_PROTOCOL_MAXIMUM_PEER_ID),
                           wire::kChannelCount, 0, 0);
  if (!host_) return fail("Cannot listen on " + settings_.listen.Text() + " (in use, or not this machine's address)");
  ENetAddress got{};
  enet_socket_get_address(host_->socket, &got);
  bound_ = {settings_.listen.host, got.port};
  if (settings_.socketBufferBytes > 0) {
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, settings_.socketBufferBytes);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, settings_.socketBufferBytes);
  }
  log_.Info(fmt::format("listening on {} (UDP), region {}, players {}, rooms {}, peer time-out {} ms", bound_.Text(),
                        settings_.region, settings_.maxPlayers > 0 ? std::to_string(settings_.maxPlayers) : "unlimited",
                        settings_.maxRooms > 0 ? std::to_string(settings_.maxRooms) : "unlimited",
                        settings_.peerTimeoutMs));
  return true;
}

void RoomServer::OnConnect(ENetPeer* peer) {
  auto link = std::make_unique<Link>();
  link->server = this;
  link->enet = peer;
  link->label = PeerText(peer->address);
  // The 0 keeps ENet's default retry limit. The other two are the shortest and longest time
  // without an acknowledgement before a peer is given up: a setting of 10000 gives 5000 and 10000,
  // a setting of 3000 gives 3000 for both.
  enet_peer_timeout(peer, 0, std::min(settings_.peerTimeoutMs, 5000), settings_.peerTimeoutMs);
  // The link is filled in before this, since Deliver and Closed need its server, peer and label as
  // soon as the core knows it.
  link->id = core_->AddPeer(link.get());
  peer->data = link.get();
  ++live_.connects;
  log_.Info(fmt::format("connect {} (UDP)", link->label));
  links_[link->id] = std::move(link);
}

// Last step for a link of either kind. It destroys the Link, so neither the reference nor a
// pointer to it may be used afterwards.
void RoomServer::Forget(Link& link, const std::string& why, bool timedOut) {
  if (link.inCore) {
    if (timedOut) {
      ++live_.drops;
      log_.Info(fmt::format("drop {}: {}{}", link.label, why, link.room.empty() ? "" : ", left room " + link.room));
    } else {
      log_.Info(fmt::format("leave {}: {}{}", link.label, why, link.room.empty() ? "" : ", left room " + link.room));
    }
    link.inCore = false;
    core_->RemovePeer(link.id);
  }
  // External ids start at 1, so 0 marks an ENet link.
  if (link.externalId) externals_.erase(link.externalId);
  links_.erase(link.id);
}

void RoomServer::OnDisconnect(ENetPeer* peer, uint32_t data) {
  auto* link = static_cast<Link*>(peer->data);
  peer->data = nullptr;
  if (!link) return;
  // Cleared before Forget, so that nothing the core delivers while removing the peer goes to a
  // connection that has ended.
  link->enet = nullptr;
  bool timedOut = data != wire::kLeaveData;
  Forget(*link, timedOut ? "silent past the time-out" : "disconnected", timedOut);
}

void RoomServer::OnMessage(Link& link, uint8_t channel, Bytes message) {
  if (link.closing || !link.inCore) return;
  ++live_.messagesIn;
  live_.bytesIn += message.size();
  // Clock frames are answered here, past the core and the batches, so that waiting in a batch does
  // not distort the time being measured.
  if (wire::IsClockFrame(message)) {
    double sent = 0;
    std::optional<double> server;
    // A frame that already carries a server time is an answer, not a question.
    if (!wire::ReadClockFrame(message, sent, server) || server) return;
    Bytes reply = wire::ClockReply(sent, core_->Now());
    ++live_.messagesOut;
    live_.bytesOut += reply.size();
    if (link.enet) {
      ENetPacket* p = enet_packet_create(reply.data(), reply.size(), 0);
      if (enet_peer_send(link.enet, wire::kClock, p) != 0) enet_packet_destroy(p);
    } else if (link.external) {
      link.external->Send(std::move(reply));
    }
    return;
  }
  sentThisMessage_ = 0;
  batchedThisMessage_ = false;
  core_->Receive(link.id, message);
  // Messages of one pass share its start time. The flag tells Flush whether to wait for a batch
  // before timing this one.
  if (sentThisMessage_ > 0) takenAt_.emplace_back(passNow_, batchedThisMessage_);
}

void RoomServer::DrainExternal() {
  std::vector<ExternalCommand> commands;
  {
    // Swapping holds the lock just briefly, and the commands then run without it, so listeners can
    // go on queueing meanwhile.
    std::lock_guard<std::mutex> lock(externalMutex_);
    commands.swap(externalQueue_);
  }
  passNow_ = LocalSeconds();
  for (auto& c : commands) {
    if (c.kind == ExternalCommand::Connect) {
      auto link = std::make_unique<Link>();
      link->server = this;
      link->external = c.peer;
      link->externalId = c.id;
      link->label = c.peer->Label();
      link->id = core_->AddPeer(link.get());
      externals_[c.id] = link.get();
      ++live_.connects;
      log_.Info(fmt::format("connect {} (WebSocket)", link->label));
      links_[link->id] = std::move(link);
      continue;
    }
    auto it = externals_.find(c.id);
    // Commands for an id that is already forgotten, such as a message queued after Gone, are
    // dropped.
    if (it == externals_.end()) continue;
    Link& link = *it->second;
    if (c.kind == ExternalCommand::Message) {
      if (!c.message.empty()) OnMessage(link, wire::kReliable, std::move(c.message));
    } else {
      Forget(link, c.reason.empty() ? "disconnected" : c.reason, false);
    }
  }
}

// Finds the first bound not below s. 0.0007 passes 0.0001, 0.00025 and 0.0005 and lands in bucket
// 3 (up to 0.001); 0.2 passes all 14 bounds and lands in the extra bucket 14.
void RoomServer::Observe(double s) {
  size_t b = 0;
  while (b < kLatencyBuckets.size() && s > kLatencyBuckets[b]) ++b;
  ++live_.latencyCounts[b];
  live_.latencySum += s;
  ++live_.latencyCount;
}

void RoomServer::Batch(Link& link, const Bytes& message, bool reliable) {
  Link::Frame& frame = link.frames[reliable];
  // A full frame leaves at once, without waiting for its time, and the message starts a new one.
  if (!frame.bytes.empty() && !wire::BatchFits(frame.bytes, message)) SendFrame(link, reliable);
  // Entered when both frames are empty, so they share one deadline: with stateBatchMs 1, a pass
  // begun at 5.000 makes it 5.001. As the delay is constant and passes move forward in time, the
  // front of batchesDue_ is the earliest.
  if (!link.Waiting()) batchesDue_.emplace_back(link.id, passNow_ + settings_.stateBatchMs / 1000.0);
  wire::AppendToBatch(frame.bytes, message);
  ++frame.count;
  batchedThisMessage_ = true;
}

void RoomServer::SendFrame(Link& link, bool reliable) {
  Link::Frame& frame = link.frames[reliable];
  if (frame.bytes.empty()) return;
  if (link.enet) {
    // A batch of one goes as the bare message.
    size_t skip = frame.count == 1 ? 3 : 0;
    // The skip drops the 3 bytes in front of a lone message, so a 43-byte frame goes out as 40
    // bytes. ENet copies the data, which lets the frame be cleared below.
    ENetPacket* p =
        enet_packet_create(frame.bytes.data() + skip, frame.bytes.size() - skip, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(link.enet, reliable ? wire::kReliable : wire::kStates, p) != 0) enet_packet_destroy(p);
    ++live_.packetsOut;
  }
  frame.bytes.clear();
  frame.count = 0;
}

void RoomServer::SendBatch(Link& link) {
  // Reliable first: an object's creation before its first states.
  SendFrame(link, true);
  SendFrame(link, false);
}

void RoomServer::Flush(bool force, bool toSocket) {
  double now = LocalSeconds();
  // Each receiver's batches leave when their time has come.
  while (!batchesDue_.empty() && (force || batchesDue_.front().second <= now)) {
    // Looked up by id because the link may have gone since. If its frames already left early,
    // SendBatch finds them empty and does nothing.
    if (auto it = links_.find(batchesDue_.front().first); it != links_.end()) SendBatch(*it->second);
    batchesDue_.pop_front();
  }
  // ENet's flush walks every connection slot; between passes the next
  // service call sends what is queued anyway.
  if (host_ && toSocket) enet_host_flush(host_);
  // A message whose states wait is sent once the batches begun in its moment have left.
  double leftBefore = batchesDue_.empty() ? now : batchesDue_.front().second - settings_.stateBatchMs / 1000.0;
  // leftBefore is when the oldest waiting batch began. With a delay of 1 ms and the front due at
  // 5.003 it is 5.002: a message taken at 5.001 is timed now, one from 5.0025 stays.
  while (!takenAt_.empty() && (!takenAt_.front().second || takenAt_.front().first < leftBefore)) {
    Observe(now - takenAt_.front().first);
    takenAt_.pop_front();
  }
}

void RoomServer::Service(int timeoutMs) {
  if (!host_) return;
  DrainExternal();
  ENetEvent ev;
  if (!batchesDue_.empty()) {
    // No longer than the first batch may wait.
    int due = int((batchesDue_.front().second - LocalSeconds()) * 1000 + 0.999);
    timeoutMs = std::min(timeoutMs, std::max(0, due));
  }
  int r = enet_host_service(host_, &ev, enet_uint32(std::max(0, timeoutMs)));
  // Read after the wait, so idle time does not count as relay latency.
  passNow_ = LocalSeconds();
  // Several passes over the socket, so a burst is taken in one round; each
  // pass reads what is waiting and hands out its events.
  for (int pass = 0; r > 0; ++pass) {
    while (r > 0) {
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: OnConnect(ev.peer); break;
        case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(ev.peer, ev.data); break;
        case ENET_EVENT_TYPE_RECEIVE: {
          Bytes b(ev.packet->data, ev.packet->data + ev.packet->dataLength);
          enet_packet_destroy(ev.packet);
          if (auto* link = static_cast<Link*>(ev.peer->data); link && !b.empty())
            OnMessage(*link, ev.channelID, std::move(b));
          break;
        }
        default: break;
      }
      // Hands out events ENet has already read, without reading the socket again.
      r = enet_host_check_events(host_, &ev);
    }
    // Passes 0 to 6 are followed by another enet_host_service, which sends what they queued. The
    // eighth is the last, so it flushes to the socket itself.
    Flush(false, pass == 7);
    if (pass == 7) break;  // the rest waits for the next round
    r = enet_host_service(host_, &ev, 0);
    passNow_ = LocalSeconds();
  }
  // Takes commands that came during the wait, so they need not sit through the next one.
  DrainExternal();
  Flush();
  double now = LocalSeconds();
  // Changes within a second share one message. After a send at 10.0, changes at 10.2 and 10.7 lead
  // to one send in the first round from 11.0 on, with the count of that moment.
  if (statsDue_ && now >= nextStats_) {
    statsDue_ = false;
    nextStats_ = now + 1.0;
    Bytes stats = proto::Encode(proto::Event{proto::ServiceStats{core_->PeerCount()}});
    for (auto& [id, link] : links_) {
      if (!link->inCore || link->closing) continue;
      ++live_.messagesOut;
      live_.bytesOut += stats.size();
      // Goes around Deliver, which would merely set statsDue_ again.
      if (link->enet) SendTo(link->enet, stats);
      else if (link->external) link->external->Send(stats);
    }
    enet_host_flush(host_);
  }
  if (now >= nextRoomCount_) {
    live_.rooms = int(core_->Rooms().size());
    nextRoomCount_ = now + 0.25;
  }
  live_.peers = core_->PeerCount();
  std::lock_guard<std::mutex> lock(metricsMutex_);
  published_ = live_;
}

void RoomServer::Shutdown(int graceMs) {
  if (shutDown_) return;
  shutDown_ = true;
  // Lets peers still in the queue join, so they are told as well.
  DrainExternal();
  size_t rooms = core_->Rooms().size();
  Bytes bye = proto::Encode(proto::Event{proto::Goodbye{DisconnectCause::DisconnectByServerLogic}});
  size_t told = 0;
  for (auto& [id, link] : links_) {
    if (!link->inCore || link->closing) continue;
    link->Deliver(bye);
    // Sent now rather than when due, as the disconnect below must come after it.
    SendBatch(*link);
    link->closing = true;
    ++told;
    if (link->enet) enet_peer_disconnect_later(link->enet, uint32_t(DisconnectCause::DisconnectByServerLogic));
    else if (link->external) link->external->Close();
  }
  log_.Info(fmt::format("shutting down: {} rooms closed, {} peers told", rooms, told));
  if (!host_) return;
  enet_host_flush(host_);
  double deadline = LocalSeconds() + graceMs / 1000.0;
  auto enetLeft = [&] {
    for (auto& [id, link] : links_)
      if (link->enet) return true;
    return false;
  };
  ENetEvent ev;
  while (enetLeft() && LocalSeconds() < deadline) {
    if (enet_host_service(host_, &ev, 10) > 0) {
      // Passing kLeaveData makes these count as leaving, not as time-outs.
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) OnDisconnect(ev.peer, wire::kLeaveData);
      else if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
  }
  // Peers that have not finished by the deadline are cut off without notice, and the pointers
  // cleared so that later calls from the core cannot reach them.
  for (auto& [id, link] : links_)
    if (link->enet) enet_peer_reset(link->enet), link->enet = nullptr;
  std::lock_guard<std::mutex> lock(metricsMutex_);
  published_ = live_;
}

void RoomServer::StartThread() {
  if (thread_.joinable() || !host_) return;
  stop_ = false;
  // Queued external commands do not wake the socket wait, so 2 ms bounds how long they and a stop
  // request sit idle.
  thread_ = std::thread([this] {
    while (!stop_) Service(2);
    Shutdown();
  });
}

// Must not be called on the service thread, which would join itself. The join also covers
// Shutdown, with its grace of up to 1000 ms.
void RoomServer::StopThread() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
}

// The id can be used at once: messages sent under it queue behind the Connect.
uint32_t RoomServer::ExternalConnected(std::shared_ptr<ExternalPeer> peer) {
  uint32_t id = nextExternal_++;
  std::lock_guard<std::mutex> lock(externalMutex_);
  externalQueue_.push_back({ExternalCommand::Connect, id, std::move(peer), {}, {}});
  return id;
}

void RoomServer::ExternalMessage(uint32_t id, Bytes message) {
  std::lock_guard<std::mutex> lock(externalMutex_);
  externalQueue_.push_back({ExternalCommand::Message, id, nullptr, std::move(message), {}});
}

void RoomServer::ExternalGone(uint32_t id, const std::string& reason) {
  std::lock_guard<std::mutex> lock(externalMutex_);
  externalQueue_.push_back({ExternalCommand::Gone, id, nullptr, {}, reason});
}

ServerMetrics RoomServer::Metrics() const {
  // Copies the figures of the last finished round, so a reader does not see one half counted.
  std::lock_guard<std::mutex> lock(metricsMutex_);
  return published_;
}

}  // namespace tp::net
