#pragma once
// A character of the catalogue shown on its own, outside a level (the waiting
// room, the winner and loser scenes).
#include "platform/animation/animator.h"
#include "platform/engine/engine.h"

namespace tp {

// A copy of the skin's model under `parent`, at its origin and turned towards
// the camera, with an animator on the rig of its kind (`epic` skins use the
// second rig) and neither ragdoll nor pickup: it only plays its animations.
Animator* ShowCharacter(World& world, GameObject* model, bool epic, Transform* parent, Avatar* stickAvatar,
                        Avatar* knightAvatar, AnimatorController* controller);

}  // namespace tp
