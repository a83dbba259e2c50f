#include "levels/fake_doors.h"

namespace tp {

void DoorShuffler::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, fakeDoorSet, realDoorSet, realDoorsCount, doorPositions);
}

void DoorShuffler::Start() { CreateDoors(); }

int DoorShuffler::DoorCount() const { return int(transform()->childCount()); }

void DoorShuffler::CreateDoors() {}

TP_REGISTER_COMPONENT(DoorShuffler);

}  // namespace tp
