#include "platform/net/network_transform.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/net/wire.h"

namespace tp::net {

TP_REGISTER_COMPONENT(NetworkTransform);

namespace {
float AngleBetween(const Quaternion& a, const Quaternion& b) {
  float d = std::min(1.f, std::fabs(glm::dot(a, b)));
  return 2.f * std::acos(d) * math::kRad2Deg;
}
constexpr size_t kMaxStates = 32;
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
  if (!std::isfinite(sentTime) || !std::isfinite(position.x) || !std::isfinite(position.y) ||
      !std::isfinite(position.z))
    return;
  if (!states_.empty()) {
    const State& newest = states_.back();
    if (sentTime <= newest.time) return;  // older than what we have
    if (glm::distance(position, newest.position) > teleportDistance) {
      states_.clear();
      snapNext_ = true;
    } else {
      double gap = sentTime - newest.time;
      velocity_ = (position - newest.position) / float(gap);
      // After a pause (the owner stood still), the move starts one interval
      // before this state, not when the last state was sent.
      if (gap > 2 * Interval()) {
        states_.push_back({sentTime - Interval(), newest.position, newest.rotation});
        velocity_ = (position - newest.position) / Interval();
      }
    }
  }
  if (states_.empty()) velocity_ = {0, 0, 0};
  states_.push_back({sentTime, position, rotation});
  while (states_.size() > kMaxStates) states_.pop_front();
  received_ = true;
}

void NetworkTransform::Sample(double t, Vector3& position, Quaternion& rotation) const {
  if (states_.empty()) {
    position = position_;
    rotation = rotation_;
    return;
  }
  if (t <= states_.front().time) {
    position = states_.front().position;
    rotation = states_.front().rotation;
    return;
  }
  for (size_t i = 1; i < states_.size(); ++i) {
    const State& b = states_[i];
    if (t > b.time) continue;
    const State& a = states_[i - 1];
    float u = float((t - a.time) / (b.time - a.time));
    position = glm::mix(a.position, b.position, u);
    rotation = glm::slerp(a.rotation, b.rotation, u);
    return;
  }
  // Past the newest state: on at its velocity, for a bounded time.
  const State& last = states_.back();
  float ahead = float(std::min<double>(t - last.time, maxExtrapolation));
  position = last.position + velocity_ * ahead;
  rotation = last.rotation;
}

void NetworkTransform::LateUpdate() {
  NetworkView* v = view();
  RoomClient& room = gameObject()->world().context().Get<RoomClient>();
  Transform* t = transform();
  float dt = float(gameObject()->world().time().deltaTime);
  if (!v || !room.InRoom() || v->IsMine()) {
    position_ = t->position();
    rotation_ = t->rotation();
    snapNext_ = true;
    states_.clear();
    received_ = false;
    if (!v || !room.InRoom() || room.OfflineMode()) return;
    // Owner: a state each send tick of the room clock while moving, one more
    // when it stops, and a keep-alive each second while it stands. On the
    // room's ticks, the states of all its players reach the server together
    // (see wire::kSendTicksPerSecond).
    sinceChange_ += dt;
    const double rate = sendRate > 0 ? double(sendRate) : 1.0 / Interval();
    double tick = wire::SendTickStart(room.Time(), room.SendPhase(), rate);
    if (std::abs(tick - lastTick_) < 0.5 / rate) return;
    lastTick_ = tick;
    bool moved = !sentOnce_ || glm::distance(position_, sentPosition_) > 1e-4f ||
                 AngleBetween(rotation_, sentRotation_) > 0.01f;
    if (moved) stillSent_ = false;
    if (!moved && stillSent_ && sinceChange_ < 1.f) return;
    if (!moved) stillSent_ = true;
    room.SendState(*v, position_, rotation_);
    sentOnce_ = true;
    sentPosition_ = position_;
    sentRotation_ = rotation_;
    sinceChange_ = 0;
    return;
  }
  sentOnce_ = false;
  if (!received_) return;
  double renderAt = room.Time() - InterpolationDelay();
  if (snapNext_) {
    position_ = states_.back().position;
    rotation_ = states_.back().rotation;
    snapNext_ = false;
  } else {
    Sample(renderAt, position_, rotation_);
  }
  // States older than the one before the shown moment are done with.
  while (states_.size() > 2 && states_[1].time <= renderAt) states_.pop_front();
  if (syncPosition) t->SetPosition(position_);
  if (syncRotation) t->SetRotation(rotation_);
}

}  // namespace tp::net
