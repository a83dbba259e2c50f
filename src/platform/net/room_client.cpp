/*
 * Keeps the client's side of the room service: requests are encoded and sent over one link, which
 * leads to a server or, in offline mode, to a room core in this process. Incoming events are
 * decoded into inbox_ at the start of a frame, and Handle applies them to the players, the room
 * and the views around the callbacks it gives. state_ decides which calls are accepted and which
 * events still count: connect, wait for ConnectedToMaster, join, wait for the reply, then use the
 * room. Endings the client causes itself pass through the same inbox, marked local. Handling stops
 * while a level loads, so events meant for the new scene wait for it.
 */
#include "platform/net/room_client.h"

#include <algorithm>
#include <climits>

#include "platform/engine/resources.h"
#include "platform/engine/scene_manager.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/net/wire.h"

namespace tp::net {

using namespace proto;


// --- players and the room ----------------------------------------------------------

bool Player::IsMasterClient() const {
  // Outside a room there is no master to compare with, so the local player counts as master only
  // in offline mode.
  if (!client_) return false;
  if (client_->InRoom()) return client_->room_.MasterClientId() == actor_;
  return local_ && client_->OfflineMode();
}

bool Player::SetCustomProperties(const PropertyTable& changes) {
  if (!client_ || !local_) {
    debug::LogError("Only the local player's properties can be set");
    return false;
  }
  // In a room props_ is not touched here: the change is merged when PlayerPropertiesChanged comes
  // in.
  if (client_->InRoom()) {
    client_->Send(SetPlayerProperties{actor_, changes});
  } else {
    // Merged at once, so the next join request carries it. A request already sent holds the older
    // table, hence the extra message below.
    props_.Merge(changes);
    // A join is on its way: the room takes the change after the join.
    if (client_->state_ == RoomClient::State::Joining) client_->Send(SetPlayerProperties{kSelf, changes});
  }
  return true;
}

int NetRoom::PlayerCount() const { return int(client_->players_.size()); }

bool NetRoom::SetCustomProperties(const PropertyTable& changes) {
  if (!client_->InRoom()) {
    client_->ctx_->log.Error("Room properties can only be set in a room");
    return false;
  }
  // props_ changes when RoomPropertiesChanged arrives, so a read right after this call still gives
  // the old values. True does not mean the room has accepted the change.
  client_->Send(SetRoomProperties{changes});
  return true;
}

bool NetRoom::SetIsOpen(bool open) {
  if (!client_->IsMasterClient()) {
    client_->ctx_->log.Error("Only the master client can open or close the room");
    return false;
  }
  client_->Send(SetRoomOpen{open});
  // Set without waiting, so the caller reads its own value back. A later RoomFlagsChanged
  // overwrites it with what the room says.
  open_ = open;
  return true;
}

bool NetRoom::SetIsVisible(bool visible) {
  if (!client_->IsMasterClient()) {
    client_->ctx_->log.Error("Only the master client can show or hide the room");
    return false;
  }
  client_->Send(SetRoomVisible{visible});
  visible_ = visible;
  return true;
}

// --- the client ----------------------------------------------------------------------

RoomClient::RoomClient(Context& ctx) : WorldSystem(SystemOrder::Network) {
  // This one Player serves in every room: HandleRoomJoined puts the same object into players_, so
  // pointers to the local player stay good across joins.
  local_ = std::make_shared<Player>();
  local_->client_ = this;
  local_->local_ = true;
  room_.client_ = this;
  Bind(ctx);
}

RoomClient::~RoomClient() {
  *self_ = nullptr;
  // The link goes before offlineCore_, because an offline link was built on that core.
  if (link_) link_->Close();
  link_.reset();
  offlineCore_.reset();
  if (ctx_) ctx_->world.RemoveSystem(this);
}

void RoomClient::Bind(Context& ctx) {
  ctx_ = &ctx;
  ctx.world.AddSystem(this);
  // A load of the game's own may replace the room's level load; the pause
  // then ends when that scene has opened.
  std::weak_ptr<RoomClient*> self = self_;
  // The handler is not taken out of the list when the client ends. It holds just a weak pointer,
  // and does nothing once the lock fails or the pointer inside is null.
  ctx.scenes().sceneLoaded.push_back([self](Scene&, LoadSceneMode mode) {
    if (auto p = self.lock(); p && *p && mode == LoadSceneMode::Single) (*p)->sceneOpened_ = true;
  });
}

template <class F>
void RoomClient::Notify(F&& f) {
  // A callback may add or remove targets, so the loop runs over a copy and looks each target up
  // again in the live list. With A, B and C, if A removes B, the next one called is C. A target
  // added during the round waits for the next one.
  auto targets = targets_;
  for (IRoomCallbacks* t : targets)
    if (std::find(targets_.begin(), targets_.end(), t) != targets_.end()) f(*t);
}

void RoomClient::AddCallbackTarget(IRoomCallbacks* target) {
  // Null and repeated targets are ignored, so a target hears each event once however often it is
  // added.
  if (target && std::find(targets_.begin(), targets_.end(), target) == targets_.end()) targets_.push_back(target);
}

void RoomClient::RemoveCallbackTarget(IRoomCallbacks* target) {
  targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

void RoomClient::Send(const Request& r) {
  // Without an open link the request is dropped with no word to the caller, which is why the
  // public calls check the state and log first.
  if (link_ && link_->IsOpen()) link_->Send(Encode(r));
}

// --- connection ------------------------------------------------------------------------

bool RoomClient::ConnectUsingSettings(const std::string& version) {
  version_ = version;
  return Connect(fixedRegion_);
}

bool RoomClient::ConnectToRegion(const std::string& code) { return Connect(code); }

bool RoomClient::Connect(const std::string& region) {
  if (offline_) {
    ctx_->log.Info("Connecting leaves offline mode");
    // With notify false, neither OnLeftRoom nor OnDisconnected is queued for the offline session
    // that ends here.
    EndConnection(DisconnectCause::DisconnectByClientLogic, false);
    offline_ = false;
    offlineCore_.reset();
  }
  if (state_ != State::Disconnected) {
    ctx_->log.Warning("Connect ignored: the client is already connected or connecting");
    return false;
  }
  std::unique_ptr<ClientTransport> t = factory_ ? factory_(region) : nullptr;
  if (!t || !t->Open()) {
    ctx_->log.Error(factory_ ? "Could not reach the room server of region \"" + region + "\""
                             : std::string("No room server is set for this client"));
    // Besides returning false, a failed connect gives OnDisconnected from the inbox. It is marked
    // local because state_ is still Disconnected and there is nothing to tear down.
    inbox_.push_back({Goodbye{DisconnectCause::ServerUnreachable}, true});
    return false;
  }
  link_ = std::move(t);
  // Asked of the link, because for an empty code the factory may choose the region itself.
  region_ = link_->Region();
  state_ = State::Connecting;
  helloPending_ = true;  // sent between frames, with the version set by then
  return true;
}

void RoomClient::Disconnect() {
  // Both are tested because a lost link is reset before its Goodbye is handled. In between link_
  // is null while state_ may still be InRoom, and Disconnect must then still clean up.
  if (state_ == State::Disconnected && !link_) return;
  bool wasOffline = offline_;
  EndConnection(DisconnectCause::DisconnectByClientLogic, true);
  if (wasOffline) {
    offline_ = false;
    offlineCore_.reset();
  }
}

void RoomClient::EndConnection(DisconnectCause cause, bool notify) {
  // Read before state_ changes below. Leaving counts as well, since OnLeftRoom has not been given
  // yet.
  bool wasInRoom = state_ == State::InRoom || state_ == State::Leaving;
  if (link_) link_->Close();
  link_.reset();
  helloPending_ = false;
  state_ = State::Disconnected;
  ClearRoom();
  // Whatever the old link still held is void now.
  inbox_.clear();
  if (notify) {
    // Queued in this order so that OnLeftRoom comes before OnDisconnected. The local mark tells
    // Handle that the state is already cleared and just the callbacks remain.
    if (wasInRoom) inbox_.push_back({RoomLeft{}, true});
    inbox_.push_back({Goodbye{cause}, true});
  }
}

void RoomClient::SetOfflineMode(bool on) {
  if (on == offline_) return;
  if (on) {
    if (link_) {
      ctx_->log.Error("Offline mode cannot start while connected");
      return;
    }
    RoomCoreSettings s;
    s.name = ctx_->name() + "-offline";
    s.createRoomOnRandomMiss = true;
    // The only peer is this client itself: no rates to keep.
    s.limits.maxMessagesPerSecond = s.limits.maxBytesPerSecond = 0;
    // The core's clock shares ownership of the number, so it can be read even if the core outlives
    // this client. OnFrameStart moves it on by unscaled time, so it keeps running when the game's
    // time scale is 0.
    std::shared_ptr<double> clock = offlineClock_;
    s.clock = [clock] { return *clock; };
    offlineCore_ = std::make_shared<RoomCore>(std::move(s));
    link_ = std::make_unique<LocalTransport>(offlineCore_, "offline");
    link_->Open();
    offline_ = true;
    region_ = "offline";
    // Sent directly instead of through helloPending_. The answering Welcome changes state_ only
    // from Connecting, so a join started right after this call stays Joining.
    Send(Hello{version_, local_->nick_});
    state_ = State::ConnectedToMaster;  // at once; OnConnectedToMaster comes between frames
  } else {
    bool wasInRoom = InRoom();
    if (link_) link_->Close();
    link_.reset();
    offline_ = false;
    offlineCore_.reset();
    state_ = State::Disconnected;
    ClearRoom();
    inbox_.clear();
    // Turning offline mode off reports just the lost room: no Goodbye is queued, unlike in
    // Disconnect.
    if (wasInRoom) inbox_.push_back({RoomLeft{}, true});
  }
}

bool RoomClient::IsConnected() const { return link_ && link_->IsOpen(); }

bool RoomClient::IsConnectedAndReady() const {
  return IsConnected() && state_ != State::Connecting && state_ != State::Disconnected;
}

// region_ keeps its last value after the link ends, so the link is asked first.
std::string RoomClient::CloudRegion() const { return IsConnected() ? region_ : std::string(); }

int RoomClient::GetPing() const { return link_ ? link_->RoundTripMs() : 0; }

double RoomClient::Time() const { return link_ ? link_->ServerTime() : 0.0; }

// --- rooms -----------------------------------------------------------------------------

bool RoomClient::Ready(const char* what) const {
  // Joining and Leaving fail this test too. A second join is therefore refused until the first is
  // answered, and a new one until the room has confirmed the leave.
  if (state_ == State::ConnectedToMaster && IsConnected()) return true;
  ctx_->log.Error(std::string(what) + " failed: the client must be connected and not in a room");
  return false;
}

bool RoomClient::JoinRandomRoom() {
  if (!Ready("JoinRandomRoom")) return false;
  state_ = State::Joining;
  Send(JoinRandom{local_->nick_, local_->props_});
  return true;
}

bool RoomClient::JoinRandomOrCreateRoom(const std::string& name, const RoomOptions& options) {
  if (!Ready("JoinRandomOrCreateRoom")) return false;
  state_ = State::Joining;
  Send(proto::JoinRandomOrCreate{name, options.maxPlayers, local_->nick_, local_->props_});
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  if (!Ready("CreateRoom")) return false;
  state_ = State::Joining;
  Send(proto::CreateRoom{name, options.isVisible, options.isOpen, options.maxPlayers, local_->nick_, local_->props_});
  return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (!Ready("JoinRoom")) return false;
  state_ = State::Joining;
  Send(proto::JoinRoom{name, local_->nick_, local_->props_});
  return true;
}

bool RoomClient::LeaveRoom() {
  if (!InRoom()) {
    ctx_->log.Warning("LeaveRoom ignored: not in a room");
    return false;
  }
  Send(proto::LeaveRoom{});
  // The room is gone for the caller at once, but OnLeftRoom waits for the RoomLeft reply. Room
  // events that arrive meanwhile are dropped in Handle because state_ is no longer InRoom.
  ClearRoom();
  state_ = State::Leaving;
  return true;
}

// Takes the client out of its room without sending anything. Players other than the local one move
// to retired_, because the game may still hold plain pointers from PlayerList or a callback. They
// are kept until the next room is joined.
void RoomClient::ClearRoom() {
  for (auto& [id, p] : players_)
    if (p != local_) retired_.push_back(p);
  players_.clear();
  room_ = NetRoom{};
  // The fresh NetRoom has lost its way back to the client, which its methods use without a null
  // check.
  room_.client_ = this;
  local_->actor_ = -1;
  // It may point at a player or view of the room just left.
  current_ = {};
  // Networked objects stay in the scene as they are, cut off from the room.
  for (auto it = views_.begin(); it != views_.end();) {
    // Views made by MakeCopy lose their registration, which frees their ids. Views that were
    // placed in a scene stay registered and can serve in the next room.
    if (it->second->instantiated_) {
      it->second->registered_ = false;
      it = views_.erase(it);
    } else {
      ++it;
    }
  }
}

// --- players -------------------------------------------------------------------------

std::vector<Player*> RoomClient::PlayerList() const {
  std::vector<Player*> out;
  for (auto& [a, p] : players_) out.push_back(p.get());
  return out;
}

std::vector<Player*> RoomClient::PlayerListOthers() const {
  std::vector<Player*> out;
  for (auto& [a, p] : players_)
    if (!p->local_) out.push_back(p.get());
  return out;
}

Player* RoomClient::GetPlayer(int actorNumber) const {
  auto it = players_.find(actorNumber);
  return it == players_.end() ? nullptr : it->second.get();
}

bool RoomClient::IsMasterClient() const { return local_->IsMasterClient(); }

Player* RoomClient::MasterClient() const {
  if (InRoom()) return GetPlayer(room_.master_);
  return offline_ ? local_.get() : nullptr;
}

bool RoomClient::CloseConnection(Player* player) {
  if (!InRoom() || !IsMasterClient()) {
    ctx_->log.Error("CloseConnection: only the master client can drop a player");
    return false;
  }
  // The game may hold a Player who has left. The lookup refuses one whose actor number is no
  // longer in players_.
  if (!player || player->local_ || !GetPlayer(player->actor_)) {
    ctx_->log.Error("CloseConnection: that player is not another player of this room");
    return false;
  }
  Send(proto::CloseConnection{player->actor_});
  return true;
}

void RoomClient::SetNickName(const std::string& name) {
  // Kept locally even without a link, as Hello and the join requests carry it later.
  local_->nick_ = name;
  if (IsConnected()) Send(proto::SetNickName{name});
}

std::shared_ptr<Player> RoomClient::MakePlayer(const PlayerInfo& info) {
  auto p = std::make_shared<Player>();
  p->client_ = this;
  p->actor_ = info.actor;
  p->nick_ = info.nickname;
  p->props_ = info.props;
  return p;
}

// --- frame -----------------------------------------------------------------------------

void RoomClient::OnFrameStart() {
  if (!ctx_) return;
  *offlineClock_ += ctx_->time().unscaledDeltaTime;
  if (helloPending_ && link_) {
    helloPending_ = false;
    Send(Hello{version_, local_->nick_});
  }
  // Either sign ends the pause: the operation itself, or another single scene that opened in its
  // place. A failed load ends it too, or the inbox would stay blocked.
  if (loadOp_ && (loadOp_->isDone || sceneOpened_)) {
    if (loadOp_->failed) ctx_->log.Error("The room's level \"" + loadOp_->sceneName + "\" could not be loaded");
    loadOp_.reset();
    loadPaused_ = false;
    levelProgress_ = 1;
  }
  // The link is read even while handling is paused: messages pile up in inbox_ in order, and a
  // lost link is still noticed.
  if (link_) {
    Bytes b;
    while (link_ && link_->Poll(b)) {
      Event e;
      std::string error;
      if (Decode(b, e, &error)) inbox_.push_back({std::move(e), false});
      else ctx_->log.Error("Dropped a malformed message from the room server: " + error);
    }
    if (link_ && !link_->IsOpen()) {
      // The link is gone. The server's farewell, if it sent one, is queued
      // behind what came before it; otherwise the loss itself is.
      link_.reset();
      helloPending_ = false;
      bool farewell = false;
      // A local Goodbye comes from an earlier connection and says nothing about this one. state_
      // stays as it is until the Goodbye is handled, so room events queued before it still take
      // effect.
      for (auto& p : inbox_) farewell |= !p.local && std::holds_alternative<Goodbye>(p.event);
      if (!farewell) inbox_.push_back({Goodbye{DisconnectCause::ConnectionLost}, false});
    }
  }
  // Only what is here now: anything the callbacks cause waits for the next frame.
  size_t n = inbox_.size();
  // The pauses and the size are tested again each round, because a callback may start a load or
  // disconnect, which empties the inbox. With five events waiting, if the second starts a level
  // load, the other three stay queued.
  for (size_t i = 0; i < n && !inbox_.empty() && !userPaused_ && !loadPaused_; ++i) {
    // Taken out before it is handled, as Handle can clear the inbox and would otherwise destroy
    // the event it is reading.
    Pending p = std::move(inbox_.front());
    inbox_.pop_front();
    Handle(p.event, p.local);
  }
}

// The order of the branches matters. Events about the connection, joining and leaving come first
// and check the state themselves; then the test on inRoom drops the rest unless the client is in a
// room, so the branches after it can rely on room_ and players_ being current.
void RoomClient::Handle(const Event& ev, bool local) {
  const bool inRoom = state_ == State::InRoom;
  if (auto* m = std::get_if<Welcome>(&ev)) {
    countOfPlayers_ = m->peers;
    if (state_ == State::Connecting) state_ = State::ConnectedToMaster;
    Notify([](IRoomCallbacks& t) { t.OnConnectedToMaster(); });
  } else if (auto* m = std::get_if<Goodbye>(&ev)) {
    // A local Goodbye comes after the state was cleared, so it goes straight to the callback.
    if (!local) {
      // The server dropped this client (kicked, the service is full) or the link was lost.
      bool wasInRoom = state_ == State::InRoom || state_ == State::Leaving;
      // Notify is false because the callbacks are given directly below. Queueing them as well
      // would report the same loss twice.
      EndConnection(m->cause, false);
      if (offline_) {
        offline_ = false;
        offlineCore_.reset();
      }
      if (wasInRoom) Notify([](IRoomCallbacks& t) { t.OnLeftRoom(); });
    }
    DisconnectCause cause = m->cause;
    ctx_->log.Info(std::string("Disconnected: ") + DisconnectCauseName(cause));
    Notify([cause](IRoomCallbacks& t) { t.OnDisconnected(cause); });
  } else if (auto* m = std::get_if<ServiceStats>(&ev)) {
    countOfPlayers_ = m->peers;
  } else if (auto* m = std::get_if<RoomJoined>(&ev)) {
    // A reply that comes after the client has given up the join, for example by disconnecting, is
    // ignored.
    if (state_ == State::Joining) HandleRoomJoined(*m);
  } else if (auto* m = std::get_if<JoinFailed>(&ev)) {
    if (state_ != State::Joining) return;
    // Set before the callbacks, so that OnJoinRandomFailed can call CreateRoom right away and pass
    // Ready.
    state_ = State::ConnectedToMaster;
    RoomError code = m->code;
    std::string msg = m->message;
    ctx_->log.Info("Room operation failed: " + msg);
    switch (m->kind) {
      case JoinKind::Random: Notify([&](IRoomCallbacks& t) { t.OnJoinRandomFailed(code, msg); }); break;
      case JoinKind::Create: Notify([&](IRoomCallbacks& t) { t.OnCreateRoomFailed(code, msg); }); break;
      case JoinKind::ByName: Notify([&](IRoomCallbacks& t) { t.OnJoinRoomFailed(code, msg); }); break;
    }
  } else if (std::holds_alternative<RoomLeft>(ev)) {
    if (local) {
      Notify([](IRoomCallbacks& t) { t.OnLeftRoom(); });
    } else if (state_ == State::Leaving) {
      // The client can join again from here, so OnConnectedToMaster is given a second time, after
      // OnLeftRoom.
      state_ = State::ConnectedToMaster;
      Notify([](IRoomCallbacks& t) { t.OnLeftRoom(); });
      Notify([](IRoomCallbacks& t) { t.OnConnectedToMaster(); });
    }
  } else if (!inRoom) {
    // Room news for a room this client has left.
  } else if (auto* m = std::get_if<PlayerJoined>(&ev)) {
    auto p = MakePlayer(m->player);
    players_[p->actor_] = p;
    Notify([&](IRoomCallbacks& t) { t.OnPlayerEnteredRoom(*p); });
  } else if (auto* m = std::get_if<PlayerGone>(&ev)) {
    auto it = players_.find(m->actor);
    if (it == players_.end() || it->second == local_) return;
    std::shared_ptr<Player> p = it->second;
    // Removed before the callback, so PlayerList no longer holds the player while OnPlayerLeftRoom
    // runs. The entry in retired_ keeps the object alive for code that stored the pointer.
    players_.erase(it);
    retired_.push_back(p);
    Notify([&](IRoomCallbacks& t) { t.OnPlayerLeftRoom(*p); });
  } else if (auto* m = std::get_if<MasterChanged>(&ev)) {
    // Stored even when that actor is not in players_; there is then no Player to pass on, and no
    // callback is given.
    room_.master_ = m->actor;
    if (auto p = players_.find(m->actor); p != players_.end()) {
      std::shared_ptr<Player> pl = p->second;
      Notify([&](IRoomCallbacks& t) { t.OnMasterClientSwitched(*pl); });
    }
  } else if (auto* m = std::get_if<RoomPropertiesChanged>(&ev)) {
    // Merged first, so a callback that reads the room sees the new values, while its argument
    // holds just the changes.
    room_.props_.Merge(m->changes);
    Notify([&](IRoomCallbacks& t) { t.OnRoomPropertiesUpdate(m->changes); });
  } else if (auto* m = std::get_if<PlayerPropertiesChanged>(&ev)) {
    auto it = players_.find(m->actor);
    if (it == players_.end()) return;
    std::shared_ptr<Player> p = it->second;
    p->props_.Merge(m->changes);
    Notify([&](IRoomCallbacks& t) { t.OnPlayerPropertiesUpdate(*p, m->changes); });
  } else if (auto* m = std::get_if<NickNameChanged>(&ev)) {
    if (auto it = players_.find(m->actor); it != players_.end()) it->second->nick_ = m->nickname;
  } else if (auto* m = std::get_if<RoomFlagsChanged>(&ev)) {
    room_.open_ = m->open;
    room_.visible_ = m->visible;
  } else if (auto* m = std::get_if<RpcCall>(&ev)) {
    HandleRpc(*m);
  } else if (auto* m = std::get_if<ObjectCreated>(&ev)) {
    MakeCopy(m->object);
  } else if (auto* m = std::get_if<ObjectRemoved>(&ev)) {
    if (NetworkView* v = FindView(m->viewId)) {
      GameObject* root = v->transform()->root()->gameObject();
      // The id may belong to any view of the object, so all views under the root are unregistered.
      // Their ids are free at once, whenever the object itself goes.
      for (NetworkView* cv : root->GetComponentsInChildren<NetworkView>(true)) UnregisterView(cv);
      ctx_->world.Destroy(root);
    }
  } else if (auto* m = std::get_if<LevelChanged>(&ev)) {
    // This sets loadPaused_, which stops the loop in OnFrameStart: an ObjectCreated queued behind
    // it is made in the new scene.
    if (syncScene_) StartSceneLoad(m->scene);
  } else if (auto* m = std::get_if<StateUpdate>(&ev)) {
    if (NetworkView* v = FindView(m->state.viewId))
      if (auto* nt = v->GetComponent<NetworkTransform>())
        nt->ReceiveState(m->state.position, m->state.rotation, m->state.time);
  }
}

void RoomClient::HandleRoomJoined(const RoomJoined& m) {
  // From here on, Player pointers kept from the room before are no longer held alive by this
  // client.
  retired_.clear();
  players_.clear();
  room_ = NetRoom{};
  room_.client_ = this;
  room_.name_ = m.name;
  // Worked out from the room's name, which the members of a room share, and kept as well as given
  // to the link.
  sendPhase_ = wire::RoomSendPhase(m.name);
  if (link_) link_->SetSendPhase(sendPhase_);
  room_.visible_ = m.visible;
  room_.open_ = m.open;
  room_.maxPlayers_ = m.maxPlayers;
  room_.props_ = m.props;
  room_.master_ = m.masterActor;
  for (auto& info : m.players) {
    if (info.actor == m.localActor) {
      local_->actor_ = info.actor;
      // The room's record replaces the local nickname and properties, so both sides start from the
      // same values.
      local_->nick_ = info.nickname;
      local_->props_ = info.props;
      players_[info.actor] = local_;
    } else {
      players_[info.actor] = MakePlayer(info);
    }
  }
  nextViewSeq_ = 1;
  // Set before the callbacks, so that they can already send calls and create objects.
  state_ = State::InRoom;
  ctx_->log.Info("Joined room " + m.name + " as actor " + std::to_string(m.localActor));
  if (m.created) Notify([](IRoomCallbacks& t) { t.OnCreatedRoom(); });
  // A callback may leave the room or disconnect, so InRoom is asked again before the level is
  // followed.
  Notify([](IRoomCallbacks& t) { t.OnJoinedRoom(); });
  // Follow the room's level; its objects (queued behind) wait for it.
  if (InRoom() && syncScene_ && !m.level.empty()) {
    Scene* active = ctx_->scenes().GetActiveScene();
    // A client already in the right scene does not load it again, and its inbox is not paused.
    if (!active || active->name != m.level) StartSceneLoad(m.level);
  }
}

// --- scenes ------------------------------------------------------------------------------

void RoomClient::StartSceneLoad(const std::string& scene) {
  // The name can come from the network as well as from LoadLevel, so it is checked here for both.
  if (!IsSafeResourceName(scene)) {
    ctx_->log.Error("Refused to load level \"" + scene + "\"");
    return;
  }
  // A second load replaces the first in loadOp_, and the pause then waits for the newer one.
  loadOp_ = ctx_->scenes().LoadSceneAsync(scene);
  sceneOpened_ = false;
  loadPaused_ = true;
  levelProgress_ = 0;
}

void RoomClient::LoadLevel(const std::string& sceneName) {
  if (!ctx_->scenes().Exists(sceneName)) {
    ctx_->log.Error("LoadLevel: no scene named \"" + sceneName + "\" in the build");
    return;
  }
  // The request goes out just from the master of a room that keeps scenes in step. Anyone else who
  // calls this loads the scene on this client alone.
  if (InRoom() && syncScene_ && IsMasterClient()) Send(proto::LoadLevel{sceneName});
  StartSceneLoad(sceneName);
}

float RoomClient::LevelLoadingProgress() const { return loadOp_ ? loadOp_->progress : levelProgress_; }

// --- remote calls -------------------------------------------------------------------------

void RoomClient::SendRpc(NetworkView& view, const std::string& method, RpcTarget target,
                         const std::vector<Value>& args) {
  if (!InRoom()) {
    ctx_->log.Error("RPC " + method + " not sent: the client is not in a room");
    return;
  }
  if (view.viewID == 0) {
    ctx_->log.Error("RPC " + method + " not sent: the view of " + view.gameObject()->name + " has no id");
    return;
  }
  // Sent before the local call below, so calls made by that handler go out behind this one.
  Send(proto::SendRpc{view.viewID, method, target, args});
  if (target == RpcTarget::All) {
    // The sender may itself be inside a remote call, whose message info must be back in place when
    // this one returns.
    MessageInfo saved = current_;
    current_ = {local_.get(), &view, Time()};
    std::string error;
    RemoteMethod rm = FindRemoteMethod(view.gameObject(), method);
    if (!rm) error = "no component of " + view.gameObject()->name + " has a remote call " + method;
    // The first test keeps InvokeRemote from running on a method that was not found, and leaves
    // the lookup's reason in error.
    if (!rm || !InvokeRemote(rm, args, &error))
      ctx_->log.Error("RPC " + method + " on view " + std::to_string(view.viewID) + " dropped: " + error);
    current_ = saved;
  }
}

void RoomClient::HandleRpc(const RpcCall& m) {
  NetworkView* v = FindView(m.viewId);
  if (!v) {
    ctx_->log.Warning("RPC " + m.method + " dropped: no view with id " + std::to_string(m.viewId));
    return;
  }
  RemoteMethod rm = FindRemoteMethod(v->gameObject(), m.method);
  if (!rm) {
    ctx_->log.Warning("RPC " + m.method + " on view " + std::to_string(m.viewId) + " dropped: no component of " +
                      v->gameObject()->name + " has a remote call of that name");
    return;
  }
  // The rule is applied on arrival, against this client's own view of owner and master. SendRpc
  // does not check it, so a refused call shows up in the receiver's log.
  if (!MaySend(rm.method->sender, m.sender, *v)) {
    ctx_->log.Warning("RPC " + m.method + " on view " + std::to_string(m.viewId) + " from actor " +
                      std::to_string(m.sender) + " refused: only " + RpcSenderName(rm.method->sender) +
                      " may send it");
    return;
  }
  // Valid just while the handler runs. MaySend has already found the sender in players_, so it is
  // not null here.
  current_ = {GetPlayer(m.sender), v, Time()};
  std::string error;
  if (!InvokeRemote(rm, m.args, &error))
    ctx_->log.Error("RPC " + m.method + " on view " + std::to_string(m.viewId) + " dropped: " + error);
  current_ = {};
}

// A sender who is not in the room is refused even under Anyone. An owner of 0 marks a room object,
// which follows the current master: with master 1, a view owned by 3 takes Owner calls from 3, and
// a view owned by 0 takes them from 1.
bool RoomClient::MaySend(RpcSender rule, int32_t sender, const NetworkView& view) const {
  if (!GetPlayer(sender)) return false;
  switch (rule) {
    case RpcSender::Anyone: return true;
    case RpcSender::Master: return sender == room_.master_;
    case RpcSender::Owner: return sender == (view.ownerActor_ ? view.ownerActor_ : room_.master_);
  }
  return false;
}

void RoomClient::SendState(NetworkView& view, const Vector3& position, const Quaternion& rotation) {
  // An offline room has nobody else to tell where things are.
  if (offline_) return;
  if (InRoom() && view.viewID) Send(proto::SendState{view.viewID, position, rotation, Time()});
}

// --- networked objects -----------------------------------------------------------------

NetworkView* RoomClient::FindView(int viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second;
}

void RoomClient::RegisterView(NetworkView* view) {
  if (!view || view->viewID == 0 || view->registered_) return;
  auto [it, added] = views_.emplace(view->viewID, view);
  // The first view keeps the id. The second stays unregistered, so unregistering it later cannot
  // remove the first one's entry.
  if (!added) {
    ctx_->log.Error("View id " + std::to_string(view->viewID) + " of " + view->gameObject()->name +
                    " is already used by " + it->second->gameObject()->name);
    return;
  }
  view->registered_ = true;
}

void RoomClient::UnregisterView(NetworkView* view) {
  if (!view || !view->registered_) return;
  auto it = views_.find(view->viewID);
  // The entry is compared with the view, so that another view under the same id is not removed by
  // mistake.
  if (it != views_.end() && it->second == view) views_.erase(it);
  view->registered_ = false;
}

int32_t RoomClient::NextViewId() {
  // The strict bound keeps the largest id inside 32 bits. A local actor of -1, which means no
  // room, also ends here; 0 means no id.
  if (local_->actor_ <= 0 || local_->actor_ >= INT32_MAX / kViewIdsPerActor) return 0;
  for (int tries = 0; tries < kViewIdsPerActor; ++tries) {
    int32_t seq = nextViewSeq_++;
    if (nextViewSeq_ >= kViewIdsPerActor) nextViewSeq_ = 1;
    // Each actor has its own block of ids, so clients can choose without asking each other. If
    // kViewIdsPerActor were 1000, actor 3 would use 3001 to 3999 and then start again at 3001,
    // passing over ids still in views_.
    int32_t id = local_->actor_ * kViewIdsPerActor + seq;
    if (!views_.count(id)) return id;
  }
  return 0;
}

GameObject* RoomClient::Instantiate(const std::string& templateName, const Vector3& position,
                                    const Quaternion& rotation, const std::vector<Value>& data) {
  return Create(templateName, position, rotation, data, false);
}

GameObject* RoomClient::InstantiateRoomObject(const std::string& templateName, const Vector3& position,
                                              const Quaternion& rotation, const std::vector<Value>& data) {
  return Create(templateName, position, rotation, data, true);
}

GameObject* RoomClient::Create(const std::string& templateName, const Vector3& position, const Quaternion& rotation,
                               const std::vector<Value>& data, bool roomObject) {
  if (!InRoom()) {
    ctx_->log.Error("Failed to instantiate " + templateName + ": the client must be in a room");
    return nullptr;
  }
  if (roomObject && !IsMasterClient()) {
    ctx_->log.Error("Failed to instantiate room object " + templateName + ": only the master client can");
    return nullptr;
  }
  if (!IsSafeResourceName(templateName)) {
    ctx_->log.Error("Failed to instantiate \"" + templateName + "\": not a template name");
    return nullptr;
  }
  GameObject* tmpl = ctx_->resources().LoadTemplate(templateName);
  if (!tmpl) {
    ctx_->log.Error("Failed to instantiate " + templateName + ": no such template");
    return nullptr;
  }
  // Counted on the template, inactive children included, because the ids must be in the record
  // before a copy exists.
  size_t views = tmpl->GetComponentsInChildren<NetworkView>(true).size();
  if (views == 0) {
    ctx_->log.Error("Failed to instantiate " + templateName + ": the template has no NetworkView");
    return nullptr;
  }
  ObjectRecord rec;
  rec.templateName = templateName;
  rec.position = position;
  rec.rotation = rotation;
  rec.data = data;
  // 0 leaves the object to whoever is master at the time, so it does not depend on its creator
  // staying.
  rec.ownerActor = roomObject ? 0 : local_->actor_;
  rec.creatorActor = local_->actor_;
  for (size_t i = 0; i < views; ++i) {
    int32_t id = NextViewId();
    if (!id) {
      ctx_->log.Error("Failed to instantiate " + templateName + ": no free view id");
      return nullptr;
    }
    rec.viewIds.push_back(id);
  }
  // The local copy comes first and the request follows only if it worked, so other clients are not
  // asked for an object its creator could not make.
  GameObject* go = MakeCopy(rec);
  if (go) Send(CreateObject{rec});
  return go;
}

// Builds the object for a local Create and for an ObjectCreated from the room alike, so both get
// the same checks and the same setup. Null means nothing was left in the world.
GameObject* RoomClient::MakeCopy(const ObjectRecord& rec) {
  std::string what = rec.templateName + " (view " + std::to_string(rec.viewIds.empty() ? 0 : rec.viewIds[0]) + ")";
  if (!IsSafeResourceName(rec.templateName)) {
    ctx_->log.Error("Refused to create \"" + rec.templateName + "\": not a template name");
    return nullptr;
  }
  GameObject* tmpl = ctx_->resources().LoadTemplate(rec.templateName);
  if (!tmpl) {
    ctx_->log.Error("Could not create " + what + ": no such template");
    return nullptr;
  }
  // Cloned dormant so that ids, owner and data are in place before any component of the copy runs.
  GameObject* go = ctx_->world.CloneDormant(tmpl);
  if (!go) return nullptr;
  auto views = go->GetComponentsInChildren<NetworkView>(true);
  bool clash = false;
  for (int32_t id : rec.viewIds) clash |= views_.count(id) != 0;
  // Ids go to views by position, so the counts must agree. A template that differs between clients
  // is caught here when its number of views differs.
  if (views.size() != rec.viewIds.size() || clash) {
    ctx_->log.Error("Could not create " + what + (clash ? ": its view id is in use" : ": its views do not match"));
    ctx_->world.DestroyImmediate(go);
    return nullptr;
  }
  go->name = tmpl->name + "(Clone)";
  go->transform()->SetPosition(rec.position);
  go->transform()->SetRotation(rec.rotation);
  for (size_t i = 0; i < views.size(); ++i) {
    NetworkView* v = views[i];
    v->viewID = rec.viewIds[i];
    v->ownerActor_ = rec.ownerActor;
    v->creatorActor_ = rec.creatorActor;
    v->instantiated_ = true;
    v->data_ = rec.data;
    RegisterView(v);
  }
  ctx_->world.Wake(go, ctx_->world.activeScene());
  // sender is null when the creator is no longer in the room.
  MessageInfo info{GetPlayer(rec.creatorActor), views[0], Time()};
  if (!go->IsDestroyed())
    for (Component* c : go->GetComponentsInChildren<Component>(true))
      if (auto* cb = dynamic_cast<INetworkInstantiateCallback*>(c)) cb->OnNetworkInstantiate(info);
  return go;
}

bool RoomClient::Destroy(GameObject* object) {
  NetworkView* v = object ? object->transform()->root()->gameObject()->GetComponent<NetworkView>() : nullptr;
  // Views placed in a scene fail on instantiated_, and copies left over from an earlier room fail
  // on registered_, as ClearRoom cut them off.
  if (!v || !v->instantiated_ || !v->registered_) {
    ctx_->log.Error("Destroy: not a networked object of this room");
    return false;
  }
  if (!(v->IsMine() || IsMasterClient())) {
    ctx_->log.Error("Destroy: only the owner or the master client can remove " + v->gameObject()->name);
    return false;
  }
  // The object goes here without waiting for an answer. Should an ObjectRemoved for this id come
  // in later, it finds no view and does nothing.
  Send(RemoveObject{v->viewID});
  GameObject* root = v->gameObject();
  for (NetworkView* cv : root->GetComponentsInChildren<NetworkView>(true)) UnregisterView(cv);
  ctx_->world.Destroy(root);
  return true;
}

// --- callbacks behaviour -----------------------------------------------------------------

void RoomBehaviour::OnEnable() { gameObject()->world().context().Get<RoomClient>().AddCallbackTarget(this); }
// targets_ holds plain pointers, so a behaviour must be taken out before it is destroyed. One
// disabled during a round of callbacks is also skipped for the rest of that round.
void RoomBehaviour::OnDisable() { gameObject()->world().context().Get<RoomClient>().RemoveCallbackTarget(this); }
NetworkView* RoomBehaviour::networkView() const { return GetComponent<NetworkView>(); }

}  // namespace tp::net
