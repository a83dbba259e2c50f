#pragma once
// What happened to the participants of the round being played on this
// client, counted where it happens: knock-backs by obstacles, falls off the
// course, landings in a ragdoll, dives, and when each one reached the goal
// or fell out. The match driver starts it at "GO!" and prints it at the end.
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

struct RoundStats {
  int hits = 0;      // knocked back by a door, log, bar or ball
  int falls = 0;     // dropped below the level's bottom
  int ragdolls = 0;  // landed in a ragdoll
  int dives = 0;
  std::vector<double> ends;  // game time of each finish (race) or elimination by a fall (survival)

  static void Count(int RoundStats::*what) {
    if (Context* c = Context::TryCurrent()) c->Get<RoundStats>().*what += 1;
  }
  static void End() {
    if (Context* c = Context::TryCurrent()) c->Get<RoundStats>().ends.push_back(c->time().time);
  }
};

}  // namespace tp
