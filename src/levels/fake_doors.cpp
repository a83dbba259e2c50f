/*
 * Draws a random order of places, then walks the doors by index and puts a template copy at each
 * place, the first realDoorsCount of them real. Only the deciding client runs this, so the draw is
 * made once for the room.
 */
#include "levels/fake_doors.h"

#include "framework/multi_function.h"
#include "levels/level_net.h"

namespace tp {

void DoorShuffler::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, fakeDoorSet, realDoorSet, realDoorsCount, doorPositions);
}

void DoorShuffler::Start() {
  if (levelnet::Decides()) CreateDoors();
}

int DoorShuffler::DoorCount() const { return transform()->childCount(); }

void DoorShuffler::CreateDoors() {
  MultiFunction::Shuffle(doorPositions);
  int count = DoorCount();
  for (int i = 0; i < count; ++i) {
    // A row with fewer places than doors leaves the extra doors out.
    if (size_t(i) >= doorPositions.size()) {
      debug::LogError("Door row " + gameObject()->name + " has " + std::to_string(count) + " doors but only " +
                      std::to_string(doorPositions.size()) + " places");
      break;
    }
    Transform* place = doorPositions[size_t(i)].get();
    if (!place) continue;
    // The places are already in random order, so counting is enough: with 5 doors and
    // realDoorsCount 2, indices 0 and 1 are real.
    GameObject* tpl = i < realDoorsCount ? realDoorSet.get() : fakeDoorSet.get();
    GameObject* door = levelnet::CreateShared(tpl, place->position(), Quaternion(1, 0, 0, 0));
    if (door) doors.push_back(door);
  }
}

TP_REGISTER_COMPONENT(DoorShuffler);

}  // namespace tp
