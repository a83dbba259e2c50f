#include "platform/nav/nav_link_reposition.h"

#include "platform/nav/navigation.h"

namespace tp {

TP_REGISTER_COMPONENT(NavMeshLinkReposition);

void NavMeshLinkReposition::Awake() {
  Transform* door = realFinalDoor.get();
  if (!door) return;
  transform()->SetPosition(door->position());
  // The links on this object take the new place now rather than at the next frame.
  for (NavMeshLink* link : gameObject()->GetComponents<NavMeshLink>())
    if (link->isActiveAndEnabled()) link->UpdateLink();
}

}  // namespace tp
