#pragma once
#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

class KPlayer;

// The base of everything a player can run into that answers with sparks and
// sounds: obstacles, the players themselves, pickups.
class KEntity : public Behaviour {
 public:
  Ref<Collider> collider;
  Ref<Rigidbody> rb;
  bool isChecked = false;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, collider, rb);
  }

  virtual void OnHit(Vector3 pos);
  virtual void OnDamage(Vector3 pos, Vector3 hitPoint) {}

  void HitSparkEffect(Vector3 pos);
  void HitStarEffect(Vector3 pos);
  void JumpSparkEffect(Vector3 pos);
  void LandSmokeEffect(Vector3 pos);
  void SilverBlastEffect(Vector3 pos);
};

// A plain hittable object placed in level data.
class KEntityObject : public KEntity {
  TP_TYPE(KEntity)
};

// Marks the grabbable body of a character skin.
class KPickup : public KEntity {
  TP_TYPE(KPickup)
  Ref<Transform> hips;
  Ref<Behaviour> kplayer;
  void DeclareFields(Fields& f) override {
    KEntity::DeclareFields(f);
    TP_FIELDS(f, hips, kplayer);
  }
};

}  // namespace tp
