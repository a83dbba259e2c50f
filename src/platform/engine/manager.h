#pragma once
// Long-lived managers created on first use from a template under "Managers/".
//
//   class AudioManager : public Behaviour {
//    public:
//     static AudioManager* Instance() { return ManagerInstance<AudioManager>("Managers/_AudioManager"); }
//     void Awake() override { if (!RegisterManager(this)) return; ... }
//   };
//
// The first object wins: it is kept in the client's slot and survives scene
// changes; any later copy destroys itself when it is created.
#include <string>

#include "platform/engine/context.h"
#include "platform/engine/resources.h"

namespace tp {

// The creation step. True when `self` is (now) the registered instance; false
// when another one is, in which case `self`'s object is being destroyed.
template <class T>
bool RegisterManager(T* self, bool surviveSceneChanges = true) {
  Ref<T>& slot = Context::Current().template Slot<T>();
  if (!slot) {
    slot = self;
    if (surviveSceneChanges) CurrentWorld().DontDestroyOnLoad(self->gameObject());
    return true;
  }
  if (slot.get() != self) {
    CurrentWorld().Destroy(self->gameObject());
    return false;
  }
  return true;
}

// The accessor: the registered instance, creating it from its template when
// the slot is empty (or holds a destroyed object). Null only when the template
// is missing.
template <class T>
T* ManagerInstance(const std::string& resourcePath) {
  Context& ctx = Context::Current();
  Ref<T>& slot = ctx.template Slot<T>();
  if (!slot) {
    GameObject* t = ctx.resources().LoadTemplate(resourcePath);
    if (!t) return nullptr;
    GameObject* copy = ctx.world.Instantiate(t);
    if (!slot && copy) slot = copy->GetComponent<T>();
  }
  return slot.get();
}

// The slot alone (for classes that register themselves, like a scene's own
// manager): may be empty.
template <class T>
T* RegisteredInstance() {
  return Context::Current().template Slot<T>().get();
}

}  // namespace tp
