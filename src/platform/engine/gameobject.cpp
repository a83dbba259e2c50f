/*
 * Implements the object tree: game objects own their components, and transforms link those objects
 * into a hierarchy with world matrices worked out on demand. Pose setters write local values and
 * then call MarkDirty, which flags the transform and what hangs below it; the next matrix read
 * rebuilds from the parents down. Changes of activity or parent compare activeInHierarchy before
 * and after the edit, and pass only a real difference to the World. Dormant objects skip that
 * hand-over, so they can be built and linked without waking.
 */
#include "platform/engine/gameobject.h"

#include <algorithm>

#include "platform/engine/context.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/engine/world.h"

namespace tp {

// --- Component -------------------------------------------------------------------

Component::~Component() = default;
Transform* Component::transform() const { return go_ ? go_->transform() : nullptr; }
// Valid only on an attached component, because go_ is followed directly.
const std::string& Component::name() const { return go_->name; }
const std::string& Component::tag() const { return go_->tag; }
bool Component::CompareTag(const std::string& t) const { return go_ && go_->tag == t; }

// --- Behaviour -------------------------------------------------------------------

Behaviour::~Behaviour() {
  for (auto& w : routines_)
    if (auto s = w.lock()) {
      // A coroutine frame may be destroyed only while it is suspended. One that is running right
      // now keeps its frame and is only marked done and ownerless, so nothing reaches back into
      // this object.
      if (s->handle && !s->running) {
        s->handle.destroy();
        s->handle = nullptr;
      }
      s->done = true;
      s->owner = nullptr;
    }
}

void Behaviour::SetEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // The flag is already stored, so a dormant object keeps the choice even though the world is not
  // told.
  if (!go_ || go_->dormant_ || destroyed_) return;
  go_->world().OnBehaviourEnabledChanged(this);
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && go_ && !go_->dormant_ && go_->activeInHierarchy() && !destroyed_;
}

Coroutine Behaviour::StartCoroutine(Routine r) { return go_->world().StartRoutine(this, std::move(r)); }

void Behaviour::StopCoroutine(const Coroutine& c) {
  if (c && go_) go_->world().StopRoutine(c);
}

void Behaviour::StopAllCoroutines() {
  // Walks a copy, so the loop stays valid even if stopping a routine changes routines_.
  auto list = routines_;
  for (auto& w : list)
    if (auto s = w.lock()) go_->world().StopRoutine(s);
  routines_.clear();
}

// --- Transform -------------------------------------------------------------------

void Transform::DeclareFields(Fields& f) {
  f("position", localPosition_)("rotation", localRotation_)("scale", localScale_);
}

void Transform::MarkDirty() {
  dirty_ = true;
  ++version_;
  // Clearing the mark lets later changes higher up stop at this transform until version() is read
  // again.
  versionRead_ = false;
  // A child already waiting to be worked out again, whose version nobody has
  // read since it last changed (nor any of its own children's), needs nothing
  // more: a pose written bone by bone then costs each bone once, not once per
  // bone above it.
  for (Transform* c : children_)
    if (!c->dirty_ || c->versionRead_) c->MarkDirty();
}

uint64_t Transform::version() const {
  // Read marks: this transform and every parent up to one already marked
  // (a marked transform's parents are always marked; a change of parent
  // marks the moved transform changed, which clears it and everything marked
  // under it, so that holds there too).
  for (const Transform* t = this; t && !t->versionRead_; t = t->parent_) t->versionRead_ = true;
  return version_;
}


void Transform::SetLocalPosition(const Vector3& p) {
  localPosition_ = p;
  MarkDirty();
}
void Transform::SetLocalRotation(const Quaternion& q) {
  localRotation_ = glm::normalize(q);
  MarkDirty();
}
void Transform::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
  localPosition_ = p;
  localRotation_ = glm::normalize(q);
  MarkDirty();
}
void Transform::SetLocalScale(const Vector3& s) {
  localScale_ = s;
  MarkDirty();
}

const Matrix4& Transform::localToWorldMatrix() const {
  if (dirty_) {
    // Applies scale first, then rotation, then translation. With scale 2, no rotation and position
    // (5,0,0), the local point (1,0,0) becomes (2,0,0) and then (7,0,0).
    Matrix4 local = glm::translate(Matrix4(1.f), localPosition_) * glm::mat4_cast(localRotation_) *
                    glm::scale(Matrix4(1.f), localScale_);
    // The recursion cleans the parents too, so a clean transform has no dirty one above it.
    // MarkDirty relies on this when it stops at a dirty child.
    world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
    dirty_ = false;
  }
  return world_;
}

Vector3 Transform::position() const { return Vector3(localToWorldMatrix()[3]); }

// Multiplies the local rotations up the chain instead of reading the matrix, which has scale mixed
// in. Nothing is cached, so the cost grows with depth.
Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  for (Transform* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

// A per-axis product that ignores rotation: a parent of (2,1,1) and a child of (3,1,1) give
// (6,1,1) even if the child is turned. It is therefore only approximate under a rotated, unevenly
// scaled hierarchy.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (Transform* p = parent_; p; p = p->parent_) s *= p->localScale_;
  return s;
}

void Transform::SetPosition(const Vector3& p) {
  // Under a parent at (10,0,0) with scale 2 and no rotation, the world point (14,0,0) is stored as
  // (2,0,0).
  if (parent_) localPosition_ = Vector3(parent_->worldToLocalMatrix() * Vector4(p, 1.f));
  else localPosition_ = p;
  MarkDirty();
}

void Transform::SetRotation(const Quaternion& q) {
  // World rotation is parent times local, so the parent's inverse must go on the left.
  if (parent_) localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * q);
  else localRotation_ = glm::normalize(q);
  MarkDirty();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  // Both local values first (the parent does not depend on them), then the
  // hierarchy below is marked once.
  if (parent_) {
    localPosition_ = Vector3(parent_->worldToLocalMatrix() * Vector4(p, 1.f));
    localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * q);
  } else {
    localPosition_ = p;
    localRotation_ = glm::normalize(q);
  }
  MarkDirty();
}

void Transform::LookAt(const Vector3& target, const Vector3& up) {
  Vector3 d = target - position();
  // A target at nearly the same point gives no usable direction, so the rotation is kept.
  if (glm::length(d) > 1e-6f) SetRotation(math::LookRotation(d, up));
}

Vector3 Transform::TransformPoint(const Vector3& p) const { return Vector3(localToWorldMatrix() * Vector4(p, 1.f)); }
Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
  return Vector3(worldToLocalMatrix() * Vector4(p, 1.f));
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int i) const {
  if (i < 0 || i >= int(children_.size())) return nullptr;
  return children_[size_t(i)];
}

// Objects without a parent are ordered by their scene's root list; 0 also stands for not being in
// a scene or its list.
int Transform::GetSiblingIndex() const {
  if (parent_) {
    auto& c = parent_->children_;
    return int(std::find(c.begin(), c.end(), this) - c.begin());
  }
  Scene* s = go_->scene();
  if (!s) return 0;
  auto it = std::find(s->roots.begin(), s->roots.end(), go_);
  return it == s->roots.end() ? 0 : int(it - s->roots.begin());
}

void Transform::SetSiblingIndex(int i) {
  std::vector<Transform*>* list = parent_ ? &parent_->children_ : nullptr;
  if (list) {
    auto it = std::find(list->begin(), list->end(), this);
    if (it == list->end()) return;
    list->erase(it);
    // Clamped after the removal, so the index refers to the list without this transform. With four
    // siblings, index 9 becomes 3, which is the last place.
    i = std::clamp(i, 0, int(list->size()));
    list->insert(list->begin() + i, this);
    return;
  }
  if (Scene* s = go_->scene()) {
    auto it = std::find(s->roots.begin(), s->roots.end(), go_);
    if (it == s->roots.end()) return;
    s->roots.erase(it);
    i = std::clamp(i, 0, int(s->roots.size()));
    s->roots.insert(s->roots.begin() + i, go_);
  }
}

// The huge index is cut down to the end of the list by the clamp.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

Transform* Transform::Find(const std::string& path) const {
  const Transform* cur = this;
  size_t start = 0;
  // Each name is matched against direct children only, one level per step. For "a/b" the first
  // pass takes "a" and moves start to 2, the second takes "b" and stops. Inactive children are
  // found, destroyed ones are passed over.
  while (cur && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const Transform* next = nullptr;
    for (Transform* c : cur->children_)
      if (!c->go_->IsDestroyed() && c->go_->name == part) {
        next = c;
        break;
      }
    cur = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return const_cast<Transform*>(cur);
}

// A transform counts as its own child here, which is how SetParent also refuses to parent
// something to itself.
bool Transform::IsChildOf(const Transform* t) const {
  for (const Transform* p = this; p; p = p->parent_)
    if (p == t) return true;
  return false;
}

void Transform::DetachChildren() {
  // SetParent erases each child from children_, so the loop needs its own copy.
  auto copy = children_;
  for (Transform* c : copy) c->SetParent(nullptr, true);
}

// Expects a non-null parent and a transform that has none yet: no old parent's list or root list
// is updated, and cycles are not checked.
void Transform::AttachDormantParent(Transform* p) {
  parent_ = p;
  p->children_.push_back(this);
  MarkDirty();
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
  if (p == parent_) return;
  if (p && p->IsChildOf(this)) {
    debug::LogError("Cannot parent a transform to one of its own children");
    return;
  }
  GameObject* go = go_;
  World& w = go->world();
  // Activity, world pose and scene are all found by walking up the parents, so they must be read
  // before the old link is cut.
  bool wasActive = !go->dormant_ && go->activeInHierarchy();
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  Scene* oldScene = go->scene();
  if (parent_) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  } else {
    w.RemoveRoot(go);
  }
  parent_ = p;
  if (p) {
    p->children_.push_back(this);
  } else {
    // A detached object stays in the scene it came from; the active scene is used only when it had
    // none.
    w.AddRoot(go, oldScene && !oldScene->persistent ? oldScene : (oldScene ? oldScene : w.activeScene()));
  }
  if (worldPositionStays) {
    if (p) {
      localPosition_ = Vector3(p->worldToLocalMatrix() * Vector4(wp, 1.f));
      localRotation_ = glm::normalize(glm::inverse(p->rotation()) * wr);
      Vector3 ps = p->lossyScale();
      // Divides the old world scale by the new parent's, so 6 under a parent of 2 becomes 3. An
      // axis the parent scales to zero gets 0 instead of a division by zero.
      localScale_ = Vector3(ps.x != 0 ? ws.x / ps.x : 0, ps.y != 0 ? ws.y / ps.y : 0, ps.z != 0 ? ws.z / ps.z : 0);
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  MarkDirty();
  // Links and pose are complete by now; only the lifecycle is skipped when either side is dormant.
  if (go->dormant_ || (p && p->go_->dormant_)) return;
  bool nowActive = go->activeInHierarchy();
  if (wasActive != nowActive) {
    if (nowActive) w.Activate(go);
    else w.Deactivate(go);
  }
}

// --- GameObject ------------------------------------------------------------------

GameObject::GameObject(World& w, std::string n) : name(std::move(n)), world_(&w) {
  auto t = std::make_shared<Transform>();
  t->go_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() = default;

// Asks the root, since scene_ is not kept up to date on children.
Scene* GameObject::scene() const { return transform_->root()->gameObject()->scene_; }

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (!t->gameObject()->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool a) {
  if (activeSelf_ == a) return;
  if (dormant_ || isAsset_) {
    activeSelf_ = a;
    return;
  }
  // Below an inactive parent both answers are false, so only the flag changes and the world is not
  // called.
  bool was = activeInHierarchy();
  activeSelf_ = a;
  bool now = activeInHierarchy();
  if (was != now) {
    if (now) world_->Activate(this);
    else world_->Deactivate(this);
  }
}

void GameObject::AttachComponent(std::shared_ptr<Component> c) {
  c->go_ = this;
  Component* raw = c.get();
  // Added to the list before waking, so the component can already be found through GetComponent by
  // then.
  components_.push_back(std::move(c));
  ++componentsVersion_;
  if (!dormant_ && !isAsset_ && activeInHierarchy()) world_->AwakeComponent(raw, true);
}

void GameObject::AddComponentDormant(std::shared_ptr<Component> c) {
  c->go_ = this;
  components_.push_back(std::move(c));
  ++componentsVersion_;
}

void GameObject::MarkAsset(const std::string& path) {
  templatePath_ = path;
  // Flags the whole subtree, while the template path is kept on the top object alone. A
  // std::function is used because the lambda has to call itself.
  std::function<void(GameObject*)> mark = [&](GameObject* g) {
    g->isAsset_ = true;
    for (Transform* c : g->transform_->children_) mark(c->gameObject());
  };
  mark(this);
}

Component* GameObject::AddComponentByName(const std::string& type) {
  auto c = TypeRegistry::Get().MakeComponent(type);
  if (!c) {
    debug::LogError("Unknown component type " + type);
    return nullptr;
  }
  // Taken before the move empties c. On an active, awake object the component has been handed to
  // the world for waking before this returns.
  Component* raw = c.get();
  AttachComponent(std::move(c));
  return raw;
}

}  // namespace tp
