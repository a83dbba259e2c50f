#include "levels/bouncing_balls.h"

namespace tp {

void Cannon::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, _bullet, _velocity, interval, initInterval);
}
void Cannon::Start() {}
GameObject* Cannon::Fire() { return nullptr; }
Routine Cannon::Firing() { co_return; }

void KBall::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, collider, rb, material, isChecked);
}
void KBall::Start() {}
void KBall::Update() {}

TP_REGISTER_COMPONENT(Cannon);
TP_REGISTER_COMPONENT(KBall);

}  // namespace tp
