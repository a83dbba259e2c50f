#pragma once
// Carries the position and rotation of a moving networked object. The client
// that simulates the object sends them `sendRate` times a second, on the
// room clock's ticks, while it
// moves (and once a second while it stands); the other clients show their
// copy a little in the past, `interpolationIntervals` send intervals behind
// the room clock, interpolating between the two states around that moment,
// so late or lost states do not show. When no newer state has come, the copy
// goes on at its last velocity for at most `maxExtrapolation` seconds, then
// waits. The game reads SmoothedPosition / SmoothedRotation (also applied to
// the transform).
#include <deque>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"

namespace tp::net {

class NetworkView;

class NetworkTransform : public Behaviour {
  TP_TYPE(NetworkTransform)
 public:
  float sendRate = 15;                // states per second from the owner
  float interpolationIntervals = 2;   // how far behind the copy shows, in send intervals
  float maxExtrapolation = 0.2f;      // seconds a copy may run on past its newest state
  float teleportDistance = 8;         // a state further off than this is jumped to at once
  bool syncPosition = true;
  bool syncRotation = true;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, sendRate, interpolationIntervals, maxExtrapolation, teleportDistance, syncPosition, syncRotation);
  }
  void Awake() override;
  void LateUpdate() override;

  Vector3 SmoothedPosition() const { return position_; }
  Quaternion SmoothedRotation() const { return rotation_; }
  bool HasReceived() const { return received_; }
  // Seconds behind the room clock at which copies are shown.
  double InterpolationDelay() const { return interpolationIntervals * Interval(); }

  // A state from the owner (the room client calls this).
  void ReceiveState(const Vector3& position, const Quaternion& rotation, double sentTime);
  // Where the copy stands at room time `t` (what LateUpdate applies at t).
  void Sample(double t, Vector3& position, Quaternion& rotation) const;

 private:
  struct State {
    double time;
    Vector3 position;
    Quaternion rotation;
  };
  NetworkView* view() const;
  mutable Ref<NetworkView> view_;  // found once: asked every frame
  float Interval() const { return sendRate > 0 ? 1.f / sendRate : 0.1f; }
  Vector3 position_{0, 0, 0};
  Quaternion rotation_{1, 0, 0, 0};
  // Owner side.
  double lastTick_ = -1e300;  // the send tick last served (room time)
  float sinceChange_ = 0;
  bool sentOnce_ = false;
  bool stillSent_ = false;  // the state that says "stopped here" has gone out
  Vector3 sentPosition_{0, 0, 0};
  Quaternion sentRotation_{1, 0, 0, 0};
  // Copy side.
  bool received_ = false;
  bool snapNext_ = true;
  std::deque<State> states_;  // oldest first
  Vector3 velocity_{0, 0, 0};   // between the newest two states
};

}  // namespace tp::net
