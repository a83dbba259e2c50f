#pragma once
// The dance showcase: a stage of pods dancing their dances, and one dancer
// that the keyboard and the mouse drive (space steps through a set of
// dances, r starts the show again, a click shakes the camera).
#include <vector>

#include "platform/animation/animator.h"
#include "platform/engine/engine.h"

namespace tp {

class CameraShake;

class ChangeDance : public Behaviour {
  TP_TYPE(ChangeDance)
 public:
  Ref<Animator> anims;                    // the showcase dancer's animation
  std::vector<Ref<Transform>> positions;  // marks on the stage
  std::vector<Ref<GameObject>> counts;    // shown once their dance was picked
  Ref<Image> heart;
  Ref<ParticleSystem> heartParticle;
  Ref<GameObject> plus, check;
  Ref<CameraShake> cameraShake;
  Ref<Behaviour> waypointMover;  // walks the dancer around the stage; may be empty
  int firstclick = 0;
  float shakeSeconds = 0.125f;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, anims, positions, counts, heart, heartParticle, plus, check, cameraShake, waypointMover, firstclick,
              shakeSeconds);
  }

  void Start() override;
  void Update() override;

  // The space bar's step through the set of dances.
  void NextDance();
  // A stage button: `val` picks a mark and a dance.
  void ChangeDanceAnim(int val);
  void Shake();

  // "DanceNumber" for the n-th press of the space bar.
  static float DanceNumberForPress(int press);

 private:
  void Restart();
  Routine ShakeFor(float seconds);
  bool lastR_ = false, lastSpace_ = false, lastClick_ = false;
};

// A pod on the showcase stage that dances one dance from the start.
class ShowcaseDancer : public Behaviour {
  TP_TYPE(ShowcaseDancer)
 public:
  int dance = 0;  // the dance number (regular dances first, then the epic ones)
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, dance);
  }
  void Start() override;
};

}  // namespace tp
