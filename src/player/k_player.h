#pragma once
// A participant of a level, on every client: one per human and per bot. It
// carries the participant's identity, state and button flags (read by its
// movement controller), and turns contacts and trigger volumes into the
// game's rules: knock-backs, the goal, checkpoints, falls.
//
// Only its owner simulates it; the other clients hold a copy that follows
// the network smoothing and the owner's remote calls.
#include <array>
#include <memory>
#include <string>

#include "levels/kentity.h"
#include "game/types.h"
#include "platform/animation/avatar.h"
#include "platform/input/input_actions.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/net/room_callbacks.h"
#include "platform/net/room_client.h"
#include "platform/motor/motor.h"
#include "platform/physics/physics.h"
#include "game/character_packs.h"
#include "game/round_controller.h"
#include "player/example_character_controller.h"
#include "player/get_up_animation_behaviour.h"
#include "platform/ragdoll/ragdoll.h"

namespace tp {

class Animator;

class KPlayer : public KEntity, public ICollisionHandler, public net::INetworkInstantiateCallback {
  TP_TYPE(KPlayer)
 public:
  Avatar* knightAvatar = nullptr;
  CharacterPacks* heroPack = nullptr;
  Ref<GameObject> playerUIPrefab;
  Ref<ExampleCharacterController> Character;
  Ref<net::NetworkView> pv;
  Ref<RagdollKit> bzragdoll;
  Ref<GetUpAnimationBehaviour> bzanimation;
  Ref<Behaviour> kai;
  Ref<Behaviour> actTrigger;
  Ref<Behaviour> nav;
  Ref<Component> fixedJoint;
  Ref<net::NetworkTransform> smoothsync;
  std::string Name = "Zubbly";
  PlayerControl playerControl = PlayerControl::Bot;
  int SceneObjectID = 0;
  bool isGrabbed = false;
  int skinIndex = 0;
  int botSkinIndex = 0;
  std::string botName;
  Ref<GameObject> skinPrefab;
  Ref<Transform> hips;
  Ref<GameObject> OrbitCamera;
  Ref<RoundController> playerSpawner;
  Vector3 spawnPosition{0};
  Vector2 MovementStickValue{0};
  Quaternion CameraRotation{0, 0, 0, 0};  // all zero: leaves directions as they are
  bool isBusy = false;
  PlayerState playerState = PlayerState::Normal;
  bool Grab = false;
  bool Jump = false;
  bool Dive = false;
  bool isInvincible = false;
  std::unique_ptr<InputActions> controls;
  float timeToInvincible = 3;
  double invincibleTime = 0;
  float timeToGrabbed = 3;
  double grabbedTime = 0;
  float impactSpeed = 3;
  double fakeDoorsStage = 0;
  float bottomPit = -30;
  float waitTime = 1;
  int emojiPressed = -1;
  std::array<int, 4> emojisChosen{0, 0, 0, 0};
  std::array<int, 4> botEmojisChosen{0, 0, 0, 0};

  void DeclareFields(Fields& f) override;

  // Creation data: control type, scene object id, bot skin, bot name, bot emojis 1-4.
  void OnNetworkInstantiate(const net::MessageInfo& info) override;
  void ReadInstantiationData(const std::vector<Value>& data);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

  void JumpPressed();
  void JumpReleased() { Jump = false; }
  void DivePressed();
  void DiveReleased() { Jump = false, Dive = false; }
  void GrabPressed();
  void GrabReleased();
  void DancePressed();
  void EmojiPressed(int slot);

  bool gameStateDisabled() const;
  bool IsOwner() const;
  bool IsGettingUp() const;

  void OnDamage(Vector3 pos, Vector3 hit) override;
  void publicOnDamage(Vector3 pos, Vector3 hit, float invincibleUntil);
  void syncOnDamage(Vector3 pos, Vector3 hit, float invincibleUntil) { publicOnDamage(pos, hit, invincibleUntil); }
  void OnHit(Vector3 pos) override { KEntity::OnHit(pos); }
  void ToggleUseNavmesh(bool on);
  void OnFinishItem();

  // Tile removal: the owner starts it on a touched tile and tells the others.
  void StartRemoveTile(Transform* tile, float wait);
  void syncStartRemoveTile(int siblingIndex, float wait);
  void syncStartRemoveHex(int floorIndex, int siblingIndex, float wait);
  void syncStartTintTile(int siblingIndex);
  // The removal of one tile: the warning look (hex tiles) or leaving the list
  // of remaining tiles (fake floors), then after 1.5 x wait the hole. `entity`
  // is the pod it runs for (a bot may jump off), empty under the round
  // controller. `index` is always 6.
  static Routine RemoveTileRoutine(Ref<Transform> tile, Ref<KPlayer> entity, int index, float wait);

  void SyncEmoji(int slot) { emojiPressed = slot; }
  void syncPlayerQualified(Vector3 p);
  void syncPlayerEliminated(bool senderIsOpponent);

  // ICollisionHandler
  void OnCollisionEnter(const Collision& c) override;
  void OnTriggerEnter(Collider* other) override;
  bool ReceivesCollisions() const override { return !isInvincible; }

  // Sends a remote call to the other clients of the room (nothing offline
  // without a room).
  template <class... A>
  void SendOthers(const std::string& method, A&&... args) {
    if (net::NetworkView* v = pv.get(); v && Context::Current().Get<net::RoomClient>().InRoom())
      v->RPC(method, net::RpcTarget::Others, std::forward<A>(args)...);
  }

  Animator* animator() const;
  KinematicCharacterMotor* motor() const;

  // On a survival level, the owner tells the others once that this pod fell
  // below the pit.
  void AnnounceFall();
  bool BelowPit() const;

 private:
  bool fallAnnounced_ = false;
  void TouchRealFloor(GameObject* piece);
  void BindControls();
  void BuildSkin();
  bool InSurvivalLevel() const;
  std::string LevelName() const;
  void FallenBelowPit();
};

// Runs the tile removals that the round controller owns (those a remote call
// asks for): they go on when the touching pod has already left the round.
class TileRemoval : public Behaviour {
  TP_TYPE(TileRemoval)
 public:
  // The runner on the level's round controller (added on first use), or on
  // `fallback` when the level has none.
  static Behaviour* For(Behaviour* fallback);
};

}  // namespace tp
