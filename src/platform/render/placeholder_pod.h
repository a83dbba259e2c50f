#pragma once
// A stand-in character for scenes and tests before the real rigs exist: a
// rounded body in a bright colour, a dark visor with two eyes, little feet,
// and a blob shadow. Its root is at the feet; it is 1.5 tall and faces +z.
#include "platform/engine/engine.h"

namespace tp {

class PlaceholderPod : public Behaviour {
  TP_TYPE(PlaceholderPod)
  int colorIndex = 0;           // into the party palette
  Color bodyColor{0, 0, 0, 0};  // alpha 0: from the palette
  bool bob = true;              // a little idle bounce
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, colorIndex, bodyColor, bob);
  }
  void Awake() override;
  void Update() override;
  static Color PaletteColor(int i);

 private:
  Ref<Transform> body_;
  float phase_ = 0;
};

// Turns its object at a steady rate (test scenes: rotating obstacles, props).
class PlaceholderSpin : public Behaviour {
  TP_TYPE(PlaceholderSpin)
  Vector3 degreesPerSecond{0, 90, 0};
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, degreesPerSecond);
  }
  void Update() override {
    transform()->Rotate(degreesPerSecond * float(CurrentTime().deltaTime));
  }
};

}  // namespace tp

namespace tp {
// Scrolls the texture of its renderer's material (a conveyor belt's stripes).
class PlaceholderConveyor : public Behaviour {
  TP_TYPE(PlaceholderConveyor)
  Vector2 speed{0, 0.6f};  // texture widths per second
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, speed);
  }
  void Update() override;

 private:
  Vector2 offset_{0, 0};
};
}  // namespace tp
