#pragma once
// Carries the position and rotation of a moving networked object. The client
// that simulates the object sends them a few times a second; the other
// clients move their copy smoothly toward the latest values. The game reads
// SmoothedPosition / SmoothedRotation (also applied to the transform).

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"

namespace tp::net {

class NetworkView;

class NetworkTransform : public Behaviour {
  TP_TYPE(NetworkTransform)
 public:
  float sendRate = 15;          // updates per second from the owner
  float teleportDistance = 8;   // a copy further off than this jumps
  bool syncPosition = true;
  bool syncRotation = true;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, sendRate, teleportDistance, syncPosition, syncRotation);
  }
  void Awake() override;
  void LateUpdate() override;

  Vector3 SmoothedPosition() const { return position_; }
  Quaternion SmoothedRotation() const { return rotation_; }
  bool HasReceived() const { return received_; }

  // A state from the owner (the room client calls this).
  void ReceiveState(const Vector3& position, const Quaternion& rotation, double sentTime);

 private:
  NetworkView* view() const;
  mutable Ref<NetworkView> view_;  // found once: asked every frame
  float Interval() const { return sendRate > 0 ? 1.f / sendRate : 0.1f; }
  Vector3 position_{0, 0, 0};
  Quaternion rotation_{1, 0, 0, 0};
  // Owner side.
  float sinceSend_ = 0;
  float sinceChange_ = 0;
  bool sentOnce_ = false;
  Vector3 sentPosition_{0, 0, 0};
  Quaternion sentRotation_{1, 0, 0, 0};
  // Copy side.
  bool received_ = false;
  bool snapNext_ = true;
  Vector3 targetPosition_{0, 0, 0};
  Quaternion targetRotation_{1, 0, 0, 0};
  double lastTime_ = 0;
  float speed_ = 0;         // units per second between the last two states
  float angularSpeed_ = 0;  // degrees per second
};

}  // namespace tp::net
