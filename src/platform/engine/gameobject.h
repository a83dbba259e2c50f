#pragma once
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/engine/fields.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace tp {

class GameObject;
class Transform;
class World;
struct Scene;

// Base of every component. Plain components (transforms, renderers, colliders,
// UI state) hold data; Behaviour adds the lifecycle callbacks.
class Component : public Object {
 public:
  ~Component() override;
  GameObject* gameObject() const { return go_; }
  Transform* transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(const std::string& t) const;

  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInParent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponents() const;

  // The registered type name ("AudioManager"), used by data files.
  virtual const char* TypeName() const = 0;
  // Authored fields; see fields.h.
  virtual void DeclareFields(Fields&) {}

  // Called after this component was cloned from `src` (fields already copied).
  virtual void OnCloned(const Component& src) {}

 protected:
  friend class GameObject;
  friend class World;
  // Engine hooks for plain components (renderers, colliders) that need to know
  // when their object switches on or off, or goes away.
  virtual void OnActivationChanged(bool activeNow) {}
  virtual void OnComponentDestroyed() {}
  GameObject* go_ = nullptr;
};

// Components with game logic: the lifecycle of the frame loop.
class Behaviour : public Component {
 public:
  ~Behaviour() override;
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The defaults do nothing; the frame loop notes that the first time and
  // stops calling them.
  virtual void Update() { idle_ |= kIdleUpdate; }
  virtual void LateUpdate() { idle_ |= kIdleLateUpdate; }
  virtual void FixedUpdate() { idle_ |= kIdleFixedUpdate; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  bool enabled() const { return enabled_; }
  void SetEnabled(bool e);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  Coroutine StartCoroutine(Routine r);
  void StopCoroutine(const Coroutine& c);
  void StopAllCoroutines();

  void DeclareFields(Fields& f) override { f("enabled", enabled_); }

 private:
  friend class GameObject;
  friend class World;
  friend struct RoutineState;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
  bool registered_ = false;
  enum : unsigned char { kIdleUpdate = 1, kIdleLateUpdate = 2, kIdleFixedUpdate = 4 };
  unsigned char idle_ = 0;  // the steps this type leaves to the defaults
  std::vector<std::weak_ptr<RoutineState>> routines_;
};

class Transform : public Component {
 public:
  const char* TypeName() const override { return "Transform"; }
  void DeclareFields(Fields& f) override;

  // Local values (relative to the parent).
  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  void SetLocalPosition(const Vector3& p);
  void SetLocalRotation(const Quaternion& q);
  void SetLocalScale(const Vector3& s);
  void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q);
  Vector3 localEulerAngles() const { return math::ToEuler(localRotation_); }
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(math::Euler(e)); }

  // World values.
  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 lossyScale() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return math::ToEuler(rotation()); }
  void SetEulerAngles(const Vector3& e) { SetRotation(math::Euler(e)); }
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

  Vector3 forward() const { return rotation() * Vector3(0, 0, 1); }
  Vector3 right() const { return rotation() * Vector3(1, 0, 0); }
  Vector3 up() const { return rotation() * Vector3(0, 1, 0); }
  void SetForward(const Vector3& f) { SetRotation(math::LookRotation(f)); }
  void SetUp(const Vector3& u) { SetRotation(math::FromToRotation(Vector3(0, 1, 0), u)); }

  void Translate(const Vector3& d) { SetPosition(position() + d); }
  void Rotate(const Vector3& eulerDeg) { SetLocalRotation(localRotation_ * math::Euler(eulerDeg)); }
  void Rotate(const Vector3& axis, float deg) { SetLocalRotation(localRotation_ * math::AngleAxis(deg, axis)); }
  void RotateWorld(const Vector3& axis, float deg) { SetRotation(math::AngleAxis(deg, axis) * rotation()); }
  void LookAt(const Vector3& target, const Vector3& up = Vector3(0, 1, 0));

  const Matrix4& localToWorldMatrix() const;
  Matrix4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
  Vector3 TransformPoint(const Vector3& p) const;
  Vector3 InverseTransformPoint(const Vector3& p) const;
  Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(const Vector3& d) const { return glm::inverse(rotation()) * d; }

  // Hierarchy.
  Transform* parent() const { return parent_; }
  Transform* root() const;
  void SetParent(Transform* p, bool worldPositionStays = true);
  int childCount() const { return int(children_.size()); }
  Transform* GetChild(int i) const;
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int i);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // Child by name, or a path "a/b/c" of names.
  Transform* Find(const std::string& path) const;
  bool IsChildOf(const Transform* t) const;
  void DetachChildren();

  // Bumped on every change of this transform or a parent; renderers and
  // physics use it to see movement cheaply.
  uint64_t version() const;
  // Links a dormant object under a parent without any lifecycle (loaders).
  void AttachDormantParent(Transform* p);

 private:
  friend class GameObject;
  friend class World;
  void MarkDirty();
  Vector3 localPosition_{0, 0, 0};
  Quaternion localRotation_{1, 0, 0, 0};
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  mutable Matrix4 world_{1.f};
  mutable bool dirty_ = true;
  // Someone read version() (here or below) since the last change.
  mutable bool versionRead_ = false;
  uint64_t version_ = 1;
};

class GameObject : public Object {
 public:
  // Use World::CreateObject / Instantiate; this is public for make_shared.
  GameObject(World& w, std::string name);
  ~GameObject() override;

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;

  World& world() const { return *world_; }
  Transform* transform() const { return transform_; }
  Scene* scene() const;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool a);
  bool CompareTag(const std::string& t) const { return tag == t; }

  template <class T, class... A>
  T* AddComponent(A&&... a);
  Component* AddComponentByName(const std::string& type);
  template <class T> T* GetComponent() const;
  template <class T> std::vector<T*> GetComponents() const;
  template <class T> T* GetComponentInParent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
  // Bumped whenever a component joins or leaves the list.
  uint64_t componentsVersion() const { return componentsVersion_; }

  // Asset objects (templates) are dormant: they never run a lifecycle.
  bool isAsset() const { return isAsset_; }
  // Built but not yet woken (being loaded, or a template).
  bool dormant() const { return dormant_ || isAsset_; }
  // The template this object was copied from, if any (for the network layer).
  const std::string& templatePath() const { return templatePath_; }
  // The data-file id ("#id" references), empty when none.
  const std::string& fileId() const { return fileId_; }

  // Loader plumbing (data files, templates).
  void AddComponentDormant(std::shared_ptr<Component> c);
  void SetFileId(std::string id) { fileId_ = std::move(id); }
  void MarkAsset(const std::string& templatePath);

 private:
  friend class World;
  friend class Transform;
  friend class Component;
  friend class Behaviour;
  friend class SceneLoaderJob;
  friend class Resources;
  void AttachComponent(std::shared_ptr<Component> c);
  void SetActiveInternal(bool a);
  void PropagateActivation(bool wasActive);

  World* world_;
  Transform* transform_ = nullptr;
  std::vector<std::shared_ptr<Component>> components_;
  uint64_t componentsVersion_ = 0;
  bool activeSelf_ = true;
  bool isAsset_ = false;
  bool dormant_ = false;       // built but not yet woken: no lifecycle runs
  Scene* scene_ = nullptr;     // only meaningful on roots
  std::string templatePath_;
  std::string fileId_;
};

// --- template bodies ------------------------------------------------------------

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}
template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (auto& c : components_) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  return out;
}
template <class T>
T* GameObject::GetComponentInParent() const {
  for (Transform* t = transform_; t; t = t->parent()) {
    if (!t->gameObject()->activeInHierarchy() && t != transform_) continue;
    if (auto* c = t->gameObject()->GetComponent<T>()) return c;
  }
  return nullptr;
}
template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (auto* c = GetComponent<T>()) return c;
  for (Transform* ch : transform_->children()) {
    if (auto* c = ch->gameObject()->GetComponentInChildren<T>(includeInactive)) return c;
  }
  return nullptr;
}
template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  std::function<void(const GameObject*)> walk = [&](const GameObject* g) {
    if (!includeInactive && !g->activeInHierarchy()) return;
    for (auto* c : g->GetComponents<T>()) out.push_back(c);
    for (Transform* ch : g->transform()->children()) walk(ch->gameObject());
  };
  walk(this);
  return out;
}

template <class T> T* Component::GetComponent() const { return go_->GetComponent<T>(); }
template <class T> std::vector<T*> Component::GetComponents() const { return go_->GetComponents<T>(); }
template <class T> T* Component::GetComponentInParent() const { return go_->GetComponentInParent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool i) const { return go_->GetComponentInChildren<T>(i); }
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool i) const {
  return go_->GetComponentsInChildren<T>(i);
}

namespace fields_detail {
template <class T>
Object* CastFromObject(GameObject* go) {
  if constexpr (std::is_same_v<T, GameObject>) return go;
  else if constexpr (std::is_same_v<T, Transform>) return go->transform();
  else return go->GetComponent<T>();
}
}  // namespace fields_detail

// Shows or hides an optional object of a scene (panels, buttons): nothing
// happens when the reference is empty.
inline void Show(const Ref<GameObject>& go, bool on) {
  if (GameObject* g = go.get()) g->SetActive(on);
}
// Whether such an object is there and showing.
inline bool Showing(const Ref<GameObject>& go) {
  GameObject* g = go.get();
  return g && g->activeInHierarchy();
}

}  // namespace tp
