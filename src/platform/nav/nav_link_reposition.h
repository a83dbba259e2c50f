#pragma once
// Puts the object carrying the bots' navigation link at the real final door
// when the level is created, so that the link (which follows its object)
// leads bots through the door that lets them pass.
#include "platform/engine/engine.h"

namespace tp {

class NavMeshLinkReposition : public Behaviour {
  TP_TYPE(NavMeshLinkReposition)
 public:
  Ref<Transform> realFinalDoor;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, realFinalDoor);
  }
  void Awake() override;
};

}  // namespace tp
