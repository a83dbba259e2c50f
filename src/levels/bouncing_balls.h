#pragma once
// The bouncing-ball course: cannons keep firing balls that bounce, drift
// toward -z and knock pods about. Only the master client fires; the balls
// are room objects, so every client sees the same ones.
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

class Cannon : public Behaviour {
  TP_TYPE(Cannon)
 public:
  Ref<GameObject> _bullet;  // the ball, created by its template name
  Vector3 _velocity{0};     // launch velocity, units per second
  float interval = 2;       // seconds between shots
  float initInterval = 0.5f;  // seconds before the first shot; then `interval`

  void DeclareFields(Fields& f) override;
  void Start() override;

  // Creates one ball at the cannon with the launch velocity (the master only).
  GameObject* Fire();

 private:
  Routine Firing();
};

class KBall : public Behaviour {
  TP_TYPE(KBall)
 public:
  static constexpr float kDriftPerFrame = -0.25f;  // added to the z velocity every frame
  static constexpr float kRemoveHeight = -10;

  Ref<Collider> collider;
  Ref<Rigidbody> rb;
  std::vector<Material*> material;  // five looks, or none
  bool isChecked = false;

  void DeclareFields(Fields& f) override;
  void Start() override;
  void Update() override;

 private:
  bool removed_ = false;
};

}  // namespace tp
