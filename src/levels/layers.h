#pragma once
// The physics layers by name. Which number each has, what it holds and which
// pairs pass through each other are authored data (assets/layers.json), the
// same table the level generator writes the levels from; code names a layer
// and never its number.
#include <string>

namespace tp {

class Context;

enum class GameLayer { Default, Sensor, Obstacle, Ragdoll, Player, Marker };

class Layers {
 public:
  // The layer's number (0 when the table does not name it; logged once).
  static int Of(GameLayer layer);
  static int Bit(GameLayer layer) { return 1 << Of(layer); }
  static const char* Name(GameLayer layer);
  // The layers whose colliders touch colliders on `layer`, as a bit mask.
  static int CollidingWith(GameLayer layer);
  // The layers the bots' navigation is built from, as a bit mask.
  static int Navigation();
  // Puts the table's pass-through pairs into this client's physics.
  static void ApplyCollisionRules();
};

}  // namespace tp
