/*
 * Keeps a world's scenes, objects and coroutines alive and advances them one frame at a time. An
 * object enters either live or as a dormant clone that is copied in full, then attached and woken,
 * which leads to its Awake and OnEnable calls. Step then runs the frame in a set order: Start,
 * fixed steps, Update, coroutines, LateUpdate, end-of-frame coroutines, and last the release of
 * what was destroyed. Destruction has two stages: objects are flagged and unlinked first, and
 * their memory is held until FlushDestroyed, because the behaviour lists, scene roots and parent
 * links are raw pointers. Callbacks may create, destroy or disable things at nearly any point, so
 * loops here work on copies or on a length fixed beforehand.
 */
#include "platform/engine/world.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/engine/context.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

namespace tp {

// The persistent scene must exist before anything is added, since AddRoot falls back to it when
// there is no active scene. Both scenes use build index -1 and an empty path because they are made
// in code.
World::World(Context& ctx) : ctx_(ctx) {
  persistent_ = CreateScene("DontDestroyOnLoad", -1, "");
  persistent_->persistent = true;
  persistent_->isLoaded = true;
  active_ = CreateScene("Untitled", -1, "");
  active_->isLoaded = true;
}

World::~World() { Shutdown(); }

// Tears everything down without OnDisable or OnDestroy calls. The destructor calls it too, so it
// has to work on a world that is already empty.
void World::Shutdown() {
  // Routines first: their frames may refer to objects.
  auto rs = std::move(routines_);
  routines_.clear();
  for (auto& r : rs) {
    // A coroutine frame cannot be destroyed while it is executing, so a running one is just marked
    // done.
    if (r->handle && !r->running) {
      r->handle.destroy();
      r->handle = nullptr;
    }
    r->done = true;
  }
  rs.clear();
  // All flags are set before the first release, so code that checks an object's flag during the
  // teardown sees it as gone, whatever the order of release.
  for (auto& o : objects_) {
    o->destroyed_ = true;
    for (auto& c : o->components_) c->destroyed_ = true;
  }
  behaviours_.clear();
  fixedList_.clear();
  updateList_.clear();
  lateList_.clear();
  graveyard_.clear();
  pendingDestroy_.clear();
  for (auto& s : scenes_) s->roots.clear();
  // Break parent links before release so nothing walks a freed parent.
  for (auto& o : objects_) {
    o->transform_->parent_ = nullptr;
    o->transform_->children_.clear();
  }
  objects_.clear();
}

// --- scenes ----------------------------------------------------------------------

Scene* World::CreateScene(const std::string& name, int buildIndex, const std::string& path) {
  auto s = std::make_unique<Scene>();
  s->name = name;
  s->buildIndex = buildIndex;
  s->path = path;
  s->handle = nextSceneHandle_++;
  Scene* raw = s.get();
  // Scenes are held by unique_ptr, so the raw pointers in active_, persistent_ and each object's
  // scene_ stay valid when this vector grows.
  scenes_.push_back(std::move(s));
  return raw;
}

std::vector<Scene*> World::scenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_)
    if (!s->persistent) out.push_back(s.get());
  return out;
}

void World::RemoveScene(Scene* s) {
  if (!s || s->persistent) return;
  // Works on a copy because DestroyNow takes each root out of s->roots through RemoveRoot. A root
  // that a callback has destroyed in the meantime is still allocated, and DestroyNow returns early
  // for it.
  auto roots = s->roots;
  for (GameObject* r : roots) DestroyNow(r);
  s->roots.clear();
  s->isLoaded = false;
  if (active_ == s) active_ = nullptr;
  scenes_.erase(std::remove_if(scenes_.begin(), scenes_.end(), [&](auto& p) { return p.get() == s; }),
                scenes_.end());
  // The first remaining ordinary scene becomes active. With none left, active_ stays null and new
  // roots go to the persistent scene.
  if (!active_) {
    for (auto& sc : scenes_)
      if (!sc->persistent) {
        active_ = sc.get();
        break;
      }
  }
}

// Does not check whether the object is already a root somewhere, so a caller that moves one must
// call RemoveRoot first, as MoveToScene does.
void World::AddRoot(GameObject* go, Scene* s) {
  if (!s) s = active_ ? active_ : persistent_;
  go->scene_ = s;
  s->roots.push_back(go);
}

void World::RemoveRoot(GameObject* go) {
  if (Scene* s = go->scene_) {
    auto& r = s->roots;
    r.erase(std::remove(r.begin(), r.end(), go), r.end());
  }
  go->scene_ = nullptr;
}

// Applies to roots; an object with a parent is left where it is. A null scene means the active
// one, by way of AddRoot.
void World::MoveToScene(GameObject* go, Scene* s) {
  if (!go || go->transform_->parent_) return;
  RemoveRoot(go);
  AddRoot(go, s);
}

void World::DontDestroyOnLoad(GameObject* o) {
  if (!o) return;
  // The whole tree moves, not just the given object, because scenes hold roots. RemoveScene
  // refuses the persistent scene, which is what keeps the tree alive.
  GameObject* root = o->transform()->root()->gameObject();
  MoveToScene(root, persistent_);
}

// --- objects ---------------------------------------------------------------------

GameObject* World::CreateDormant(const std::string& name) {
  auto go = std::make_shared<GameObject>(*this, name);
  // A dormant object is owned by objects_ but belongs to no scene. The Find functions skip it, and
  // it gets no OnEnable until Wake clears the flag.
  go->dormant_ = true;
  GameObject* raw = go.get();
  objects_.push_back(std::move(go));
  return raw;
}

GameObject* World::CreateObject(const std::string& name, Transform* parent) {
  auto go = std::make_shared<GameObject>(*this, name);
  GameObject* raw = go.get();
  objects_.push_back(std::move(go));
  if (parent) {
    raw->transform_->parent_ = parent;
    parent->children_.push_back(raw->transform_);
    raw->transform_->MarkDirty();
  } else {
    AddRoot(raw, active_);
  }
  return raw;
}

// Attaches a dormant tree to a parent or a scene and starts its life. The scene argument is
// ignored when there is a parent.
void World::Wake(GameObject* root, Scene* scene, Transform* parent) {
  if (parent) {
    root->transform_->parent_ = parent;
    parent->children_.push_back(root->transform_);
  } else {
    AddRoot(root, scene);
  }
  root->transform_->MarkDirty();
  std::function<void(GameObject*)> clear = [&](GameObject* g) {
    g->dormant_ = false;
    for (Transform* c : g->transform_->children_) clear(c->gameObject());
  };
  // The flag is cleared on the whole tree before any callback runs, so an Awake on the root
  // already finds its children awake.
  clear(root);
  // Under a dormant parent no callbacks run yet; they come when the tree holding that parent is
  // woken.
  if (!(parent && parent->gameObject()->dormant_) && root->activeInHierarchy()) Activate(root);
}

// Builds the objects and components of the copy without their declared fields, and records in
// cc.map which original became which copy. CloneDormant fills the fields in afterwards.
GameObject* World::CloneTree(GameObject* src, CopyContext& cc, std::vector<std::pair<Component*, Component*>>& pairs) {
  GameObject* g = CreateDormant(src->name);
  g->tag = src->tag;
  g->layer = src->layer;
  g->activeSelf_ = src->activeSelf_;
  g->templatePath_ = src->templatePath_;
  g->fileId_ = src->fileId_;
  cc.map[src] = g;
  cc.map[src->transform_] = g->transform_;
  pairs.push_back({src->transform_, g->transform_});
  for (auto& c : src->components_) {
    // The new object already has its own transform, so the source's is paired with it above
    // instead of being made again.
    if (c.get() == src->transform_ || c->IsDestroyed()) continue;
    auto copy = TypeRegistry::Get().MakeComponent(c->TypeName());
    if (!copy) {
      ctx_.log.Error(std::string("Cannot copy component of unknown type ") + c->TypeName());
      continue;
    }
    copy->go_ = g;
    cc.map[c.get()] = copy.get();
    pairs.push_back({c.get(), copy.get()});
    g->components_.push_back(std::move(copy));
    ++g->componentsVersion_;
  }
  for (Transform* ch : src->transform_->children_) {
    if (ch->gameObject()->IsDestroyed()) continue;
    GameObject* cg = CloneTree(ch->gameObject(), cc, pairs);
    cg->transform_->parent_ = g->transform_;
    g->transform_->children_.push_back(cg->transform_);
  }
  return g;
}

GameObject* World::CloneDormant(GameObject* src) {
  if (!src || src->IsDestroyed()) return nullptr;
  CopyContext cc;
  std::vector<std::pair<Component*, Component*>> pairs;
  GameObject* clone = CloneTree(src, cc, pairs);
  // Fields are copied once the whole tree exists, so a reference from the root to a child several
  // levels down can be remapped to the cloned child. Copying during CloneTree would meet targets
  // that are not in the map yet.
  for (auto& [s, d] : pairs) {
    FieldGatherer g;
    Fields fg(g);
    s->DeclareFields(fg);
    FieldCopier cp(g, cc);
    Fields fc(cp);
    d->DeclareFields(fc);
  }
  // Runs after all fields are copied, so a component's hook can rely on the values of the other
  // clones.
  for (auto& [s, d] : pairs) d->OnCloned(*s);
  return clone;
}

GameObject* World::Instantiate(GameObject* original, Transform* parent, bool worldPositionStays) {
  if (!original || original->IsDestroyed()) {
    ctx_.log.Error("The object you want to instantiate is null.");
    return nullptr;
  }
  Vector3 wp = original->transform_->position();
  Quaternion wr = original->transform_->rotation();
  GameObject* clone = CloneDormant(original);
  clone->name = original->name + "(Clone)";
  // The parent is linked for a moment so that the world pose is turned into local values under it.
  // It is unlinked again because Wake makes the real link, including the parent's child list.
  // Without worldPositionStays the copied local values are kept as they are.
  if (worldPositionStays && parent) {
    clone->transform_->parent_ = parent;
    clone->transform_->SetPosition(wp);
    clone->transform_->SetRotation(wr);
    clone->transform_->parent_ = nullptr;
  }
  Wake(clone, parent ? nullptr : active_, parent);
  return clone;
}

GameObject* World::Instantiate(GameObject* original, const Vector3& pos, const Quaternion& rot, Transform* parent) {
  if (!original || original->IsDestroyed()) {
    ctx_.log.Error("The object you want to instantiate is null.");
    return nullptr;
  }
  GameObject* clone = CloneDormant(original);
  clone->name = original->name + "(Clone)";
  if (parent) {
    clone->transform_->parent_ = parent;
    clone->transform_->MarkDirty();
  }
  // The given pose is in world space even with a parent, hence the temporary link above.
  clone->transform_->SetPosition(pos);
  clone->transform_->SetRotation(rot);
  clone->transform_->parent_ = nullptr;
  Wake(clone, parent ? nullptr : active_, parent);
  return clone;
}

GameObject* World::Find(const std::string& nameOrPath) const {
  // "A/B/C" splits into the root name "A" and the rest "B/C", which is looked up below that root.
  // If the path fails under one root, or ends at an inactive object, the search goes on to the
  // next root of the same name.
  if (nameOrPath.find('/') != std::string::npos) {
    std::string first = nameOrPath.substr(0, nameOrPath.find('/'));
    std::string rest = nameOrPath.substr(nameOrPath.find('/') + 1);
    for (auto& o : objects_) {
      if (o->IsDestroyed() || o->dormant_ || o->isAsset_ || o->transform_->parent_ || o->name != first) continue;
      Transform* t = o->transform_->Find(rest);
      if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
    }
    return nullptr;
  }
  // Scans in creation order, so among active objects that share a name the oldest one is returned.
  for (auto& o : objects_)
    if (!o->IsDestroyed() && !o->dormant_ && !o->isAsset_ && o->name == nameOrPath && o->activeInHierarchy())
      return o.get();
  return nullptr;
}

GameObject* World::FindWithTag(const std::string& tag) const {
  for (auto& o : objects_)
    if (!o->IsDestroyed() && !o->dormant_ && !o->isAsset_ && o->tag == tag && o->activeInHierarchy()) return o.get();
  return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(const std::string& tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->IsDestroyed() && !o->dormant_ && !o->isAsset_ && o->tag == tag && o->activeInHierarchy())
      out.push_back(o.get());
  return out;
}

// --- lifecycle -------------------------------------------------------------------

void World::AwakeComponent(Component* c, bool runEnable) {
  GameObject* go = c->go_;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (!b->awoken_) {
      // Set before the call, so Awake runs once even if it leads back here. The order of first
      // Awake is also the order in the update lists below.
      b->awoken_ = true;
      if (!b->registered_) {
        b->registered_ = true;
        behaviours_.push_back(b);
        fixedList_.push_back(b);
        updateList_.push_back(b);
        lateList_.push_back(b);
      }
      b->Awake();
    }
    // Checked after Awake, which may have destroyed, disabled or switched off the behaviour.
    // enabledCalled_ pairs each OnEnable with one OnDisable, and startsPending_ makes Step look
    // for behaviours that still need Start.
    if (runEnable && !b->destroyed_ && b->enabled_ && !b->enabledCalled_ && !go->dormant_ &&
        go->activeInHierarchy()) {
      b->enabledCalled_ = true;
      startsPending_ = true;
      b->OnEnable();
    }
  } else if (go->activeInHierarchy()) {
    c->OnActivationChanged(true);
  }
}

void World::Activate(GameObject* go) {
  if (go->IsDestroyed() || !go->activeInHierarchy()) return;
  auto comps = go->components_;  // callbacks may add components
  for (auto& c : comps) {
    if (c->IsDestroyed()) continue;
    if (!go->activeInHierarchy()) return;  // a callback switched us off
    AwakeComponent(c.get(), true);
  }
  // Copied because callbacks may reparent or add children. A child that is switched off itself is
  // skipped with everything below it.
  auto children = go->transform_->children_;
  for (Transform* ch : children)
    if (ch->gameObject()->activeSelf_) Activate(ch->gameObject());
}

void World::Deactivate(GameObject* go) {
  if (go->IsDestroyed()) return;
  auto comps = go->components_;
  for (auto& c : comps) {
    if (c->IsDestroyed()) continue;
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
      if (b->enabledCalled_) {
        b->enabledCalled_ = false;
        b->OnDisable();
      }
      // Coroutines stop when the object is switched off. Disabling just the behaviour, as in
      // OnBehaviourEnabledChanged, leaves them running.
      b->StopAllCoroutines();
    } else {
      c->OnActivationChanged(false);
    }
  }
  auto children = go->transform_->children_;
  for (Transform* ch : children)
    if (ch->gameObject()->activeSelf_) Deactivate(ch->gameObject());
}

void World::OnBehaviourEnabledChanged(Behaviour* b) {
  GameObject* go = b->go_;
  // On an inactive object nothing happens now; Activate reads enabled_ when the object is switched
  // on.
  if (!go->activeInHierarchy()) return;
  if (b->enabled_) {
    AwakeComponent(b, true);
  } else if (b->enabledCalled_) {
    b->enabledCalled_ = false;
    b->OnDisable();
  }
}

// --- destruction -----------------------------------------------------------------

void World::Destroy(Object* o, double delay) {
  if (!o || o->destroyed_) return;
  if (dynamic_cast<Transform*>(o)) {
    ctx_.log.Error("Destroying a transform is not allowed; destroy its object instead.");
    return;
  }
  // Stores the due time in scaled game time: at time 10 a delay of 2 gives 12. Without a delay, -1
  // marks it as due at the next flush. Repeated requests are harmless, since the flush skips what
  // is already destroyed.
  pendingDestroy_.push_back({o, delay > 0 ? time_.time + delay : -1.0});
}

void World::DestroyImmediate(Object* o) {
  if (!o || o->destroyed_) return;
  DestroyNow(o);
}

void World::DestroyNow(Object* o) {
  if (o->destroyed_) return;
  if (auto* go = dynamic_cast<GameObject*>(o)) {
    // Worked out before the unlinking below, because the active state depends on the parents.
    // Deactivate must also come before destroyed_ is set, as it returns at once for a destroyed
    // object.
    bool wasActive = !go->dormant_ && !go->isAsset_ && go->activeInHierarchy();
    if (wasActive) Deactivate(go);
    if (go->transform_->parent_) {
      auto& c = go->transform_->parent_->children_;
      c.erase(std::remove(c.begin(), c.end(), go->transform_), c.end());
      go->transform_->parent_ = nullptr;
    } else {
      RemoveRoot(go);
    }
    DestroyObjectTree(go);
  } else if (auto* c = dynamic_cast<Component*>(o)) {
    DestroyComponent(c);
  }
}

void World::DestroyObjectTree(GameObject* go) {
  go->destroyed_ = true;
  anyDestroyed_ = true;
  for (auto& c : go->components_) {
    if (c->destroyed_) continue;
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
      b->StopAllCoroutines();
      // OnDestroy goes to behaviours that had their Awake, so one that was never activated hears
      // nothing.
      if (b->awoken_) b->OnDestroy();
    } else {
      c->OnComponentDestroyed();
    }
    c->destroyed_ = true;
  }
  auto children = go->transform_->children_;
  for (Transform* ch : children) DestroyObjectTree(ch->gameObject());
}

void World::DestroyComponent(Component* c) {
  GameObject* go = c->go_;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->enabledCalled_) {
      b->enabledCalled_ = false;
      b->OnDisable();
    }
    b->StopAllCoroutines();
    if (b->awoken_) b->OnDestroy();
  } else {
    c->OnComponentDestroyed();
  }
  c->destroyed_ = true;
  anyDestroyed_ = true;
  auto& list = go->components_;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == c) {
      // The graveyard keeps the component allocated until the flush: it may be destroying itself
      // from its own method, and the update lists still point to it.
      graveyard_.push_back(*it);
      list.erase(it);
      ++go->componentsVersion_;
      break;
    }
}

void World::FlushDestroyed() {
  if (!pendingDestroy_.empty()) {
    // Taken out of the member first, because OnDestroy may call Destroy and append to it. Those
    // new requests, and the ones not due yet, wait for a later flush.
    auto pending = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    for (auto& [o, at] : pending) {
      if (at >= 0 && time_.time < at) {
        pendingDestroy_.push_back({o, at});
        continue;
      }
      if (!o->destroyed_) DestroyNow(o);
    }
  }
  if (anyDestroyed_) {
    anyDestroyed_ = false;
    // Moving the owners to the graveyard keeps the memory valid while the behaviour lists below
    // read destroyed_ and the pending entries are compared by address.
    for (auto& o : objects_)
      if (o->destroyed_) graveyard_.push_back(o);
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->destroyed_; }),
                   objects_.end());
    auto gone = [](Behaviour* b) { return b->destroyed_; };
    for (auto* list : {&behaviours_, &fixedList_, &updateList_, &lateList_})
      list->erase(std::remove_if(list->begin(), list->end(), gone), list->end());
    // Pending delayed destroys of objects that are gone now.
    pendingDestroy_.erase(std::remove_if(pendingDestroy_.begin(), pendingDestroy_.end(),
                                         [this](auto& p) {
                                           for (auto& g : graveyard_)
                                             if (g.get() == p.first) return true;
                                           return false;
                                         }),
                          pendingDestroy_.end());
  }
  // Here the memory goes, once the lists above no longer hold the destroyed behaviours.
  graveyard_.clear();
}

// --- routines --------------------------------------------------------------------

Coroutine World::StartRoutine(Behaviour* owner, Routine r) {
  if (!r) return nullptr;
  if (!owner || owner->destroyed_ || !owner->go_ || owner->go_->dormant_ || !owner->go_->activeInHierarchy()) {
    ctx_.log.Error("Coroutine couldn't be started because the game object is inactive");
    return nullptr;
  }
  auto st = std::make_shared<RoutineState>();
  st->handle = r.Release();
  // The promise gets a plain pointer back to its state, so the state must outlive the coroutine
  // frame.
  st->handle.promise().state = st.get();
  st->owner = owner;
  st->frame = time_.frameCount;
  routines_.push_back(st);
  owner->routines_.push_back(st);
  // The owner's list holds weak references and is tidied once it passes 32 entries. Routines still
  // going are kept, so it can stay longer than that.
  if (owner->routines_.size() > 32) {
    auto& v = owner->routines_;
    v.erase(std::remove_if(v.begin(), v.end(), [](auto& w) { return w.expired() || w.lock()->done; }), v.end());
  }
  // Runs the routine right away up to its first wait, so the returned coroutine may already be
  // done.
  Resume(st);
  return st;
}

void World::StopRoutine(const Coroutine& c) {
  if (!c || c->done) return;
  if (c->running) {
    // A routine that stops itself is still executing, so its frame is destroyed by Resume after it
    // next suspends.
    c->stopRequested = true;
    return;
  }
  if (c->handle) {
    c->handle.destroy();
    c->handle = nullptr;
  }
  c->done = true;
  c->pred = nullptr;
  c->waitOn = nullptr;
}

void World::Resume(const Coroutine& c) {
  if (c->done || c->running || !c->handle) return;
  Behaviour* o = c->owner;
  // An inactive owner ends the routine for good; it does not pause and carry on later.
  if (!o || o->destroyed_ || !o->go_->activeInHierarchy()) {
    StopRoutine(c);
    return;
  }
  c->running = true;
  c->handle.resume();
  c->running = false;
  if (c->handle.done() || c->stopRequested) {
    c->handle.destroy();
    c->handle = nullptr;
    c->done = true;
    c->pred = nullptr;
    c->waitOn = nullptr;
  }
}

bool World::Ready(RoutineState& s, bool fixedPhase, bool endOfFrame) const {
  if (endOfFrame) return s.wait == WaitKind::EndOfFrame;
  // Waits for the step count to pass the stored one: with until at 5, the routine resumes in step
  // 6.
  if (fixedPhase) return s.wait == WaitKind::Fixed && double(fixedSteps_) > s.until;
  switch (s.wait) {
    case WaitKind::Frame: return time_.frameCount > s.frame;
    // The margin absorbs rounding: with until at 2.0, a time of 1.9999995 counts as reached. The
    // frame check means that even a zero wait lasts until the next frame.
    case WaitKind::Seconds: return time_.frameCount > s.frame && time_.time >= s.until - 1e-6;
    case WaitKind::Realtime: return time_.realtimeSinceStartup() >= s.until;
    case WaitKind::Until: return time_.frameCount > s.frame && (!s.pred || s.pred());
    // If the awaited routine finishes earlier in the same pass, the waiting one resumes in that
    // pass; if it comes later in the list, a frame later.
    case WaitKind::Routine: return !s.waitOn || s.waitOn->done;
    default: return false;
  }
}

void World::RunRoutines(bool fixedPhase, bool endOfFrame) {
  // Routines started during the pass have already run to their first wait, so they are left for
  // the next pass. The second bound in the loop covers a list that is emptied meanwhile.
  size_t n = routines_.size();
  for (size_t i = 0; i < n && i < routines_.size(); ++i) {
    // A shared copy, because resuming may add routines and reallocate the vector.
    Coroutine c = routines_[i];
    if (c->done || c->running) continue;
    if (Ready(*c, fixedPhase, endOfFrame)) Resume(c);
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](auto& c) { return c->done; }),
                  routines_.end());
}

size_t World::RoutineCount() const {
  size_t n = 0;
  for (auto& r : routines_)
    if (!r->done) ++n;
  return n;
}

// --- frame -----------------------------------------------------------------------

void World::AddSystem(WorldSystem* s) {
  systems_.push_back(s);
  // A stable sort keeps systems of equal order in the order they were added.
  std::stable_sort(systems_.begin(), systems_.end(), [](auto* a, auto* b) { return a->order < b->order; });
}

void World::RemoveSystem(WorldSystem* s) { systems_.erase(std::remove(systems_.begin(), systems_.end(), s), systems_.end()); }

void World::RunStep(std::vector<Behaviour*>& list, unsigned char idleBit, void (Behaviour::*step)()) {
  // Behaviours that come during the step wait for the next one.
  size_t n = list.size();
  bool idleFound = false;
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i];
    if (b->idle_ & idleBit) continue;
    if (!b->destroyed_ && b->enabledCalled_ && b->started_) {
      (b->*step)();
      // A behaviour whose idle bit is set after its call has no use for this step and leaves the
      // list. Removal waits until the loop is over so that the indexes stay right.
      idleFound = idleFound || (b->idle_ & idleBit);
    }
  }
  if (idleFound)
    list.erase(std::remove_if(list.begin(), list.end(), [idleBit](Behaviour* b) { return (b->idle_ & idleBit) != 0; }),
               list.end());
}

void World::Step(double dt) {
  if (dt < 0) dt = 0;
  // Caps a long frame, which also limits how many fixed steps it can cause. Unscaled time advances
  // by the capped value too.
  if (dt > time_.maximumDeltaTime) dt = time_.maximumDeltaTime;
  ++time_.frameCount;
  time_.unscaledDeltaTime = dt;
  time_.unscaledTime += dt;
  time_.deltaTime = dt * time_.timeScale;
  time_.time += time_.deltaTime;

  auto systems = systems_;
  for (auto* s : systems) s->OnFrameStart();

  auto startPending = [this] {
    if (!startsPending_) return;
    // Cleared before the loop, so a behaviour enabled from within a Start sets it again and is
    // picked up by the next call.
    startsPending_ = false;
    size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
      Behaviour* b = behaviours_[i];
      if (!b->destroyed_ && b->enabledCalled_ && !b->started_) {
        b->started_ = true;
        b->Start();
      }
    }
  };
  startPending();

  // With a fixed step of 0.02 and a frame of 0.05, two steps run and 0.01 carries over to the next
  // frame.
  fixedAccumulator_ += time_.deltaTime;
  double frameDelta = time_.deltaTime;
  while (time_.fixedDeltaTime > 0 && fixedAccumulator_ >= time_.fixedDeltaTime - 1e-9) {
    fixedAccumulator_ -= time_.fixedDeltaTime;
    // Frame times given in single precision leave a tiny remainder each step;
    // without this the remainders add up until a step is lost.
    if (std::abs(fixedAccumulator_) < 1e-6) fixedAccumulator_ = 0;
    time_.fixedTime += time_.fixedDeltaTime;
    ++fixedSteps_;
    time_.inFixedStep = true;
    // Code that reads deltaTime during a fixed step gets the fixed length; the frame's own value
    // is put back after each step.
    time_.deltaTime = time_.fixedDeltaTime;
    RunStep(fixedList_, Behaviour::kIdleFixedUpdate, &Behaviour::FixedUpdate);
    for (auto* s : systems) s->OnFixedStep(time_.fixedDeltaTime);
    RunRoutines(true, false);
    time_.deltaTime = frameDelta;
    time_.inFixedStep = false;
  }

  // Behaviours enabled during the fixed steps get their Start before their first Update.
  startPending();
  RunStep(updateList_, Behaviour::kIdleUpdate, &Behaviour::Update);
  RunRoutines(false, false);
  RunStep(lateList_, Behaviour::kIdleLateUpdate, &Behaviour::LateUpdate);
  for (auto* s : systems) s->OnLateFrame();
  RunRoutines(false, true);
  // Comes after the end-of-frame routines, so an object passed to Destroy without a delay stays
  // usable for the rest of the frame.
  FlushDestroyed();
  for (auto* s : systems) s->OnEndOfFrame();
}

}  // namespace tp
