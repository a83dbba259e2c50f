#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/gameobject.h"
#include "platform/engine/time.h"

namespace tp {

class Context;

struct Scene {
  std::string name;
  std::string path;
  int buildIndex = -1;
  int handle = 0;
  bool isLoaded = false;
  bool persistent = false;  // the scene of objects that survive scene changes
  std::vector<GameObject*> roots;
  bool IsValid() const { return handle != 0; }
};

// The engine's systems in the order they run, the one list of it. Within each
// phase of the frame (see World) the systems of that phase run in this order.
enum class SystemOrder : int {
  // frame start
  Input,    // the devices are read: the frame starts from them
  Network,  // the messages received since the last frame are delivered
  // fixed step
  Physics,  // bodies, the character motors' callbacks, contacts and triggers
  // late frame, after LateUpdate
  Camera,      // the rigs follow their targets
  Navigation,  // the crowd of agents, when some agent moves its own object
  Ragdoll,     // the limbs are posed after whatever moved the roots
  Scenes,      // scene loading and opening, last: a scene opened here starts next frame
  // end of frame
  Audio,   // sound output
  Render,  // drawing
};

// Engine subsystems that join the frame (physics, networking, camera, drawing).
class WorldSystem {
 public:
  explicit WorldSystem(SystemOrder o) : order(o) {}
  virtual ~WorldSystem() = default;
  virtual void OnFrameStart() {}               // before anything else: deliver messages
  virtual void OnFixedStep(double dt) {}       // after FixedUpdate of behaviours
  virtual void OnLateFrame() {}                // after LateUpdate
  virtual void OnEndOfFrame() {}               // after destroyed objects are gone
  const SystemOrder order;
};

// One client's objects and its frame loop. The order of work in a frame:
//   systems' OnFrameStart; Start of new behaviours; fixed steps (FixedUpdate,
//   systems' OnFixedStep, fixed-step routines) as many as the frame's time
//   holds; Update; routines; LateUpdate; systems' OnLateFrame; end-of-frame
//   routines; destruction of destroyed objects; systems' OnEndOfFrame.
// Systems run in SystemOrder within each phase.
class World {
 public:
  explicit World(Context& ctx);
  ~World();
  Context& context() const { return ctx_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }

  // --- objects ---
  GameObject* CreateObject(const std::string& name, Transform* parent = nullptr);
  GameObject* Instantiate(GameObject* original, Transform* parent = nullptr, bool worldPositionStays = false);
  GameObject* Instantiate(GameObject* original, const Vector3& pos, const Quaternion& rot, Transform* parent = nullptr);
  template <class T>
  T* Instantiate(T* originalComponent, Transform* parent = nullptr);
  void Destroy(Object* o, double delay = 0);
  void Destroy(GameObject* o, double delay = 0) { Destroy(static_cast<Object*>(o), delay); }
  void DestroyImmediate(Object* o);
  void DontDestroyOnLoad(GameObject* o);

  GameObject* Find(const std::string& nameOrPath) const;  // active objects only
  GameObject* FindWithTag(const std::string& tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;
  template <class T> T* FindObjectOfType(bool includeInactive = false) const;
  template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
  const std::vector<std::shared_ptr<GameObject>>& objects() const { return objects_; }

  // --- scenes (SceneManager drives these) ---
  Scene* CreateScene(const std::string& name, int buildIndex, const std::string& path);
  void RemoveScene(Scene* s);  // destroys its objects now
  Scene* activeScene() const { return active_; }
  void SetActiveScene(Scene* s) { active_ = s; }
  Scene* persistentScene() const { return persistent_; }
  std::vector<Scene*> scenes() const;
  void MoveToScene(GameObject* root, Scene* s);

  // Dormant objects (being loaded, or templates) run no lifecycle until woken.
  GameObject* CreateDormant(const std::string& name);
  void Wake(GameObject* root, Scene* scene, Transform* parent = nullptr);
  // A dormant copy of a hierarchy with every authored field copied (references
  // inside the copied hierarchy point at the copies).
  GameObject* CloneDormant(GameObject* src);
  // Ends every routine and releases every object (the context is going away).
  void Shutdown();
  long long fixedSteps() const { return fixedSteps_; }

  // --- frame ---
  void Step(double dt);
  void AddSystem(WorldSystem* s);
  void RemoveSystem(WorldSystem* s);

  // --- routines (Behaviour uses these) ---
  Coroutine StartRoutine(Behaviour* owner, Routine r);
  void StopRoutine(const Coroutine& c);
  size_t RoutineCount() const;

  // Lifecycle plumbing, used by GameObject.
  void Activate(GameObject* go);
  void Deactivate(GameObject* go);
  void AwakeComponent(Component* c, bool runEnable);
  void OnBehaviourEnabledChanged(Behaviour* b);

 private:
  friend class GameObject;
  friend class Behaviour;
  void Resume(const Coroutine& c);
  bool Ready(RoutineState& s, bool fixedPhase, bool endOfFrame) const;
  void RunRoutines(bool fixedPhase, bool endOfFrame);
  void FlushDestroyed();
  void DestroyNow(Object* o);
  void DestroyObjectTree(GameObject* go);
  void DestroyComponent(Component* c);
  GameObject* CloneTree(GameObject* src, CopyContext& cc, std::vector<std::pair<Component*, Component*>>& pairs);
  long long fixedSteps_ = 0;
  void AddRoot(GameObject* go, Scene* s);
  void RemoveRoot(GameObject* go);

  Context& ctx_;
  Time time_;
  double fixedAccumulator_ = 0;
  std::vector<std::shared_ptr<GameObject>> objects_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* active_ = nullptr;
  Scene* persistent_ = nullptr;
  int nextSceneHandle_ = 1;
  void RunStep(std::vector<Behaviour*>& list, unsigned char idleBit, void (Behaviour::*step)());
  std::vector<Behaviour*> behaviours_;
  // The behaviours each step still calls (in the order they came): one found
  // keeping the empty default of that step leaves its list.
  std::vector<Behaviour*> fixedList_, updateList_, lateList_;
  std::vector<Coroutine> routines_;
  std::vector<std::pair<Object*, double>> pendingDestroy_;
  std::vector<std::shared_ptr<Object>> graveyard_;
  std::vector<WorldSystem*> systems_;
  bool anyDestroyed_ = false;
  bool startsPending_ = false;  // a behaviour was enabled since the last look for Starts to run

 public:
  // The transform of a object; friends of Transform use it.
  friend class Transform;
};

template <class T, class... A>
T* GameObject::AddComponent(A&&... a) {
  auto c = std::make_shared<T>(std::forward<A>(a)...);
  T* raw = c.get();
  AttachComponent(std::move(c));
  return raw;
}

template <class T>
T* World::Instantiate(T* originalComponent, Transform* parent) {
  if (!originalComponent) return nullptr;
  GameObject* src = originalComponent->gameObject();
  // Find which of the source's components (in tree order) the original is.
  auto all = src->template GetComponentsInChildren<Component>(true);
  size_t idx = 0;
  for (; idx < all.size(); ++idx)
    if (all[idx] == originalComponent) break;
  GameObject* clone = Instantiate(src, parent);
  if (!clone) return nullptr;
  auto cl = clone->template GetComponentsInChildren<Component>(true);
  return idx < cl.size() ? dynamic_cast<T*>(cl[idx]) : nullptr;
}

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
  for (auto& o : objects_) {
    if (o->IsDestroyed() || o->isAsset()) continue;
    if (!includeInactive && !o->activeInHierarchy()) continue;
    if (auto* c = o->GetComponent<T>()) return c;
  }
  return nullptr;
}
template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
  std::vector<T*> out;
  for (auto& o : objects_) {
    if (o->IsDestroyed() || o->isAsset()) continue;
    if (!includeInactive && !o->activeInHierarchy()) continue;
    for (auto* c : o->GetComponents<T>()) out.push_back(c);
  }
  return out;
}

}  // namespace tp
