#include "platform/net/network_transform.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"

namespace tp::net {

TP_REGISTER_COMPONENT(NetworkTransform);

namespace {
float AngleBetween(const Quaternion& a, const Quaternion& b) {
  float d = std::min(1.f, std::fabs(glm::dot(a, b)));
  return 2.f * std::acos(d) * math::kRad2Deg;
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  float angle = AngleBetween(from, to);
  if (angle <= maxDegrees || angle < 1e-4f) return to;
  return glm::slerp(from, to, maxDegrees / angle);
}
}  // namespace

NetworkView* NetworkTransform::view() const {
  if (NetworkView* v = view_.get(); v && v->gameObject() == gameObject()) return v;
  view_ = GetComponent<NetworkView>();
  return view_.get();
}

void NetworkTransform::Awake() {
  position_ = transform()->position();
  rotation_ = transform()->rotation();
}

void NetworkTransform::ReceiveState(const Vector3& position, const Quaternion& rotation, double sentTime) {
  if (received_ && sentTime < lastTime_) return;  // older than what we have
  if (received_) {
    double gap = std::max(sentTime - lastTime_, 1e-3);
    speed_ = float(glm::distance(position, targetPosition_) / gap);
    angularSpeed_ = float(AngleBetween(rotation, targetRotation_) / gap);
  }
  targetPosition_ = position;
  targetRotation_ = rotation;
  lastTime_ = sentTime;
  received_ = true;
}

void NetworkTransform::LateUpdate() {
  NetworkView* v = view();
  RoomClient& room = RoomOf(gameObject()->world().context());
  Transform* t = transform();
  float dt = float(gameObject()->world().time().deltaTime);
  if (!v || !room.InRoom() || v->IsMine()) {
    position_ = t->position();
    rotation_ = t->rotation();
    snapNext_ = true;
    if (!v || !room.InRoom() || room.OfflineMode()) return;
    // Owner: a state every interval while moving, and a keep-alive each second.
    sinceSend_ += dt;
    sinceChange_ += dt;
    if (sinceSend_ < Interval()) return;
    bool moved = !sentOnce_ || glm::distance(position_, sentPosition_) > 1e-4f ||
                 AngleBetween(rotation_, sentRotation_) > 0.01f;
    if (!moved && sinceChange_ < 1.f) return;
    room.SendState(*v, position_, rotation_);
    sentOnce_ = true;
    sentPosition_ = position_;
    sentRotation_ = rotation_;
    sinceSend_ = 0;
    sinceChange_ = 0;
    return;
  }
  sentOnce_ = false;
  if (!received_) return;
  float distance = glm::distance(t->position(), targetPosition_);
  if (snapNext_ || distance > teleportDistance) {
    position_ = targetPosition_;
    rotation_ = targetRotation_;
    snapNext_ = false;
  } else {
    // Fast enough to keep up with the owner, and to arrive within one interval.
    float speed = std::max(speed_, distance / Interval());
    Vector3 to = targetPosition_ - t->position();
    position_ = distance <= speed * dt || distance < 1e-6f ? targetPosition_ : t->position() + to * (speed * dt / distance);
    float angle = AngleBetween(t->rotation(), targetRotation_);
    float turn = std::max(angularSpeed_, angle / Interval()) * dt;
    rotation_ = RotateTowards(t->rotation(), targetRotation_, turn);
  }
  if (syncPosition) t->SetPosition(position_);
  if (syncRotation) t->SetRotation(rotation_);
}

}  // namespace tp::net
