#pragma once
// A row of doors across the fake-door course. Only a few doors of a row let
// pods through; the others throw them back. The master client draws which
// places get the real doors and creates every door as a room object, so all
// clients see the same row.
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

class DoorShuffler : public Behaviour {
  TP_TYPE(DoorShuffler)
 public:
  Ref<GameObject> fakeDoorSet;  // created by its template name
  Ref<GameObject> realDoorSet;  // likewise
  int realDoorsCount = 2;
  std::vector<Ref<Transform>> doorPositions;  // at least as many as the row has doors
  std::vector<Ref<GameObject>> doors;         // the doors this client created, in order

  void DeclareFields(Fields& f) override;
  void Start() override;

  // The number of doors of the row: the direct children of this object.
  int DoorCount() const;
  // Shuffles the places and creates the doors (the master only; the others
  // receive them through the room).
  void CreateDoors();
};

}  // namespace tp
