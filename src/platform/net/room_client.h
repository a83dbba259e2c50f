#pragma once
// The game's link to the room service: one RoomClient per game client,
// reached as ctx.Get<net::RoomClient>(). It connects (online through a
// transport, or in offline mode to a room core of its own), finds and creates rooms, keeps the
// players and properties of the current room, creates and removes networked
// objects, relays remote calls of network views and keeps the current level
// in step with the room's master. Incoming messages are handled at the start
// of the client's frame, in the order they were sent; callbacks run then.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/context.h"
#include "platform/net/protocol.h"
#include "platform/net/room_callbacks.h"
#include "platform/net/transport.h"

namespace tp {
class AsyncOperation;
}

namespace tp::net {

class RoomClient;

class Player {
 public:
  int ActorNumber() const { return actor_; }
  const std::string& NickName() const { return nick_; }
  bool IsLocal() const { return local_; }
  bool IsMasterClient() const;
  const PropertyTable& CustomProperties() const { return props_; }
  // Only the local player's table can be changed. Out of a room the change
  // is kept and sent with the next join; in a room every client (this one
  // too) sees it when the room has taken it.
  bool SetCustomProperties(const PropertyTable& changes);
  ActorRef Ref() const { return ActorRef{actor_}; }

 private:
  friend class RoomClient;
  RoomClient* client_ = nullptr;
  int actor_ = -1;
  std::string nick_;
  PropertyTable props_;
  bool local_ = false;
};

struct RoomOptions {
  bool isVisible = true;
  bool isOpen = true;
  int maxPlayers = 0;  // 0: no limit
};

// The room this client is in.
class NetRoom {
 public:
  const std::string& Name() const { return name_; }
  int PlayerCount() const;
  int MaxPlayers() const { return maxPlayers_; }
  bool IsOpen() const { return open_; }
  bool IsVisible() const { return visible_; }
  int MasterClientId() const { return master_; }
  const PropertyTable& CustomProperties() const { return props_; }
  // Every client of the room (this one too) sees the change when the room has
  // taken it, through OnRoomPropertiesUpdate.
  bool SetCustomProperties(const PropertyTable& changes);
  // The master only.
  bool SetIsOpen(bool open);
  bool SetIsVisible(bool visible);

 private:
  friend class RoomClient;
  RoomClient* client_ = nullptr;
  std::string name_;
  int maxPlayers_ = 0;
  bool open_ = true, visible_ = true;
  int master_ = 0;
  PropertyTable props_;
};

class NetworkView;

class RoomClient : public WorldSystem {
 public:
  // Made by ctx.Get<net::RoomClient>(), joined to that client's frame.
  explicit RoomClient(Context& ctx);
  ~RoomClient() override;
  RoomClient(const RoomClient&) = delete;

  // --- where the service is ---
  // The transports used to go online; LocalServer(core) links to an in-process core.
  void SetTransportFactory(TransportFactory f) { factory_ = std::move(f); }
  void UseLocalServer(std::shared_ptr<RoomCore> core) { SetTransportFactory(LocalServer(std::move(core))); }

  // --- connection ---
  bool ConnectUsingSettings(const std::string& version);  // the fixed region, or the best one
  bool ConnectToRegion(const std::string& code);
  void Disconnect();
  bool IsConnected() const;          // the link is up (offline mode counts)
  bool IsConnectedAndReady() const;  // and the service has greeted this client
  bool OfflineMode() const { return offline_; }
  // True: a room core of this client's own stands in for the service; the
  // connection succeeds at once (the callback still comes between frames).
  // Refused while connected online. False: leaves the offline room.
  void SetOfflineMode(bool on);
  const std::string& GameVersion() const { return version_; }
  void SetGameVersion(const std::string& v) { version_ = v; }
  const std::string& FixedRegion() const { return fixedRegion_; }
  void SetFixedRegion(const std::string& code) { fixedRegion_ = code; }
  std::string CloudRegion() const;
  int CountOfPlayers() const { return countOfPlayers_; }
  int GetPing() const;
  // The room clock in seconds, the same on every client of the service.
  double Time() const;
  // The room's send phase (wire::RoomSendPhase of its name): its players'
  // states and messages leave on ticks of the room clock offset by it.
  double SendPhase() const { return sendPhase_; }

  // --- rooms ---
  bool JoinRandomRoom();
  // Quick play: joins a random open public room, else creates a public room
  // (named `name` if that is free) with these options, in one step on the
  // service, so that players pressing together end in the same room. A
  // failure is a failed creation (OnCreateRoomFailed).
  bool JoinRandomOrCreateRoom(const std::string& name, const RoomOptions& options = {});
  bool CreateRoom(const std::string& name, const RoomOptions& options = {});
  bool JoinRoom(const std::string& name);
  bool LeaveRoom();
  bool InRoom() const { return state_ == State::InRoom; }
  NetRoom* CurrentRoom() { return InRoom() ? &room_ : nullptr; }

  // --- players ---
  Player* LocalPlayer() { return local_.get(); }
  std::vector<Player*> PlayerList() const;        // by actor number
  std::vector<Player*> PlayerListOthers() const;
  Player* GetPlayer(int actorNumber) const;
  Player* GetPlayer(ActorRef ref) const { return GetPlayer(ref.actorNumber); }
  bool IsMasterClient() const;
  Player* MasterClient() const;
  // The master drops another player's connection.
  bool CloseConnection(Player* player);
  const std::string& NickName() const { return local_->nick_; }
  void SetNickName(const std::string& name);

  // --- messages ---
  // Paused: incoming messages wait, in order, until delivery runs again.
  void SetMessageQueueRunning(bool running) { userPaused_ = !running; }
  bool IsMessageQueueRunning() const { return !userPaused_; }
  // The player whose message is being handled (remote calls, object creation).
  Player* MessageSender() const { return current_.sender; }
  const MessageInfo& CurrentMessage() const { return current_; }

  // --- scenes ---
  bool AutomaticallySyncScene() const { return syncScene_; }
  void SetAutomaticallySyncScene(bool on) { syncScene_ = on; }
  // Loads a scene; the master of a room that syncs scenes loads it for every
  // client. Incoming messages wait until the new scene has loaded.
  void LoadLevel(const std::string& sceneName);
  float LevelLoadingProgress() const;

  // --- networked objects ---
  // A copy of the template at that resource path on every client of the room,
  // owned by this client (Instantiate) or by the room (InstantiateRoomObject,
  // the master only). Null when that cannot be done (logged).
  GameObject* Instantiate(const std::string& templateName, const Vector3& position, const Quaternion& rotation,
                          const std::vector<Value>& data = {});
  GameObject* InstantiateRoomObject(const std::string& templateName, const Vector3& position,
                                    const Quaternion& rotation, const std::vector<Value>& data = {});
  // Removes a networked object for everyone: its owner or the master only.
  bool Destroy(GameObject* object);
  NetworkView* FindView(int viewId) const;

  // --- callbacks ---
  void AddCallbackTarget(IRoomCallbacks* target);
  void RemoveCallbackTarget(IRoomCallbacks* target);

  // --- used by NetworkView and NetworkTransform ---
  void RegisterView(NetworkView* view);
  void UnregisterView(NetworkView* view);
  void SendRpc(NetworkView& view, const std::string& method, RpcTarget target, const std::vector<Value>& args);
  void SendState(NetworkView& view, const Vector3& position, const Quaternion& rotation);

  // WorldSystem
  void OnFrameStart() override;

 private:
  friend class Player;
  friend class NetRoom;
  enum class State { Disconnected, Connecting, ConnectedToMaster, Joining, InRoom, Leaving };
  struct Pending {
    proto::Event event;
    bool local = false;  // made by this client (a disconnection), not received
  };

  bool Connect(const std::string& region);
  void Send(const proto::Request& r);
  // Ends the link now; the callbacks follow between frames.
  void EndConnection(DisconnectCause cause, bool notify);
  void ClearRoom();
  bool Ready(const char* what) const;
  void Handle(const proto::Event& e, bool local);
  void HandleRoomJoined(const proto::RoomJoined& m);
  void HandleRpc(const proto::RpcCall& m);
  // Whether that actor may send a remote call with that rule to the view.
  bool MaySend(RpcSender rule, int32_t sender, const NetworkView& view) const;
  void StartSceneLoad(const std::string& scene);
  GameObject* Create(const std::string& templateName, const Vector3& position, const Quaternion& rotation,
                     const std::vector<Value>& data, bool roomObject);
  GameObject* MakeCopy(const ObjectRecord& rec);
  int32_t NextViewId();
  std::shared_ptr<Player> MakePlayer(const proto::PlayerInfo& info);
  template <class F>
  void Notify(F&& f);

  Context* ctx_ = nullptr;
  TransportFactory factory_;
  std::unique_ptr<ClientTransport> link_;
  std::shared_ptr<RoomCore> offlineCore_;
  std::shared_ptr<double> offlineClock_ = std::make_shared<double>(0);
  bool offline_ = false;
  State state_ = State::Disconnected;
  bool helloPending_ = false;
  std::string version_, fixedRegion_, region_;
  int countOfPlayers_ = 0;
  double sendPhase_ = 0;

  NetRoom room_;
  std::shared_ptr<Player> local_;
  std::map<int, std::shared_ptr<Player>> players_;
  std::vector<std::shared_ptr<Player>> retired_;  // players who left, kept while handlers may hold them

  std::deque<Pending> inbox_;
  bool userPaused_ = false;
  bool loadPaused_ = false;
  std::shared_ptr<AsyncOperation> loadOp_;
  bool sceneOpened_ = false;  // a single-mode scene opened since loadOp_ began
  std::shared_ptr<RoomClient*> self_ = std::make_shared<RoomClient*>(this);
  float levelProgress_ = 0;
  bool syncScene_ = false;
  MessageInfo current_;

  std::unordered_map<int, NetworkView*> views_;
  int32_t nextViewSeq_ = 1;
  std::vector<IRoomCallbacks*> targets_;
  void Bind(Context& ctx);
};

}  // namespace tp::net
