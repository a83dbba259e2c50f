/*
 * Turns a copy of a skin's model into a display figure by placing it, giving it an animator and
 * removing its gameplay components.
 */
#include "match/character_display.h"

#include "levels/kentity.h"
#include "platform/ragdoll/ragdoll.h"

namespace tp {

Animator* ShowCharacter(World& world, GameObject* model, bool epic, Transform* parent, Avatar* stickAvatar,
                        Avatar* knightAvatar, AnimatorController* controller) {
  GameObject* go = world.Instantiate(model, parent);
  Transform* t = go->transform();
  t->SetLocalPosition(Vector3(0, 0, 0));
  t->SetLocalRotation(math::Euler(0, 165, 0));
  if (t->childCount() > 0) t->GetChild(0)->SetLocalRotation(Quaternion(1, 0, 0, 0));
  Animator* anim = go->AddComponent<Animator>();
  anim->avatar = epic ? knightAvatar : stickAvatar;
  anim->runtimeAnimatorController = controller;
  // Root motion would let the animations carry the figure away from the origin set above.
  anim->applyRootMotion = false;
  // Both components are removed from the copy only; the model keeps its own.
  if (RagdollKit* kit = go->GetComponent<RagdollKit>()) world.Destroy(kit);
  if (KPickup* pickup = go->GetComponent<KPickup>()) world.Destroy(pickup);
  return anim;
}

}  // namespace tp
