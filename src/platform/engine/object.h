#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace tp {

// Base of everything that lives in a client's world or asset store: game
// objects, components and assets. An object that has been destroyed reads as
// empty through every Ref<> to it, even before its memory is released.
class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  bool IsDestroyed() const { return destroyed_; }
  uint64_t InstanceId() const { return id_; }

 protected:
  friend class World;
  friend class GameObject;
  bool destroyed_ = false;

 private:
  uint64_t id_;
};

// A weak reference to an object: empty when never set, when the object is gone,
// and as soon as the object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* raw) {  // NOLINT: implicit on purpose, like a plain object reference
    if (raw) {
      p_ = std::static_pointer_cast<T>(static_cast<Object*>(raw)->shared_from_this());
      raw_ = raw;
    }
  }
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  Ref(const Ref<U>& o) : Ref(o.get()) {}

  // Objects live and die on their client's thread: while the weak count says
  // the object is alive, the pointer kept beside it is still good (no lock of
  // the shared count on every read).
  T* get() const {
    if (!raw_ || p_.expired()) return nullptr;
    return !static_cast<const Object*>(raw_)->IsDestroyed() ? raw_ : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }
  void reset() {
    p_.reset();
    raw_ = nullptr;
  }

 private:
  std::weak_ptr<T> p_;
  T* raw_ = nullptr;
};

}  // namespace tp
