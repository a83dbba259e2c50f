#pragma once
// Methods of components callable by name with typed values. Two tables that
// never mix: handlers of authored UI events (buttons, input fields) and
// remote calls between the clients of a room. A UI handler is never reachable
// from the network, and a remote call is never an authored UI event.
//
//   TP_REGISTER_METHOD(PlayerSpawner, GoToLoserScene);    // a UI handler
//   TP_REGISTER_RPC(KPlayer, syncOnDamage, Owner);        // a remote call
//   InvokeOnObject(go, "GoToLoserScene", {});
//   FindRemoteMethod(go, "syncOnDamage");                 // what the room client runs
//
// A remote call names who may send it (RpcSender): the room's master, the
// owner of the view it goes to (the master for the room's own views), or
// anyone in the room. The room core refuses what no registration of that
// name allows, and the receiving client checks the rule of the handler the
// call would run.
//
// Argument types: bool, int (and enums, sent as int), float, string, Vector3
// and a room player (ActorRef). A call whose name is unknown or whose
// arguments do not match is refused with a reason, never run.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/registry.h"

namespace tp {

class Component;
class GameObject;

// A player of the room, by actor number (the net layer maps it to its player).
struct ActorRef {
  int actorNumber = -1;
  bool operator==(const ActorRef&) const = default;
};

enum class ValueType : uint8_t { None = 0, Bool, Int, Float, String, Vector3, Actor };
using Value = std::variant<std::monostate, bool, int32_t, float, std::string, Vector3, ActorRef>;
ValueType TypeOf(const Value& v);
const char* ValueTypeName(ValueType t);

// Who may send a remote call.
enum class RpcSender : uint8_t {
  Master = 0,  // the room's master client
  Owner = 1,   // the owner of the view it is sent to; the master for the room's views
  Anyone = 2,  // any player of the room
};
const char* RpcSenderName(RpcSender s);

struct MethodInfo {
  std::string name;
  std::vector<ValueType> params;
  bool (*accepts)(Component*) = nullptr;  // is the component of the declaring class?
  std::function<void(Component*, const std::vector<Value>&)> invoke;
  bool remote = false;                    // a remote call (else a UI handler)
  RpcSender sender = RpcSender::Master;   // remote calls: who may send it
};

class MethodRegistry {
 public:
  static MethodRegistry& Get();
  // Into the remote table when m.remote, else into the UI table.
  void Add(MethodInfo m);
  // The UI handler of that name declared by some class of `c`.
  const MethodInfo* Find(Component* c, const std::string& name) const;
  // The remote call of that name declared by some class of `c`.
  const MethodInfo* FindRemote(Component* c, const std::string& name) const;
  bool Has(const std::string& name) const { return ui_.count(name) != 0; }
  bool HasRemote(const std::string& name) const { return remote_.count(name) != 0; }
  // The senders that some registration of a remote call of that name allows
  // (a bit per RpcSender value); 0 when no class registers it as a remote call.
  unsigned RemoteSenders(const std::string& name) const;
  // Every remote call name, once each.
  std::vector<std::string> RemoteNames() const;

 private:
  std::multimap<std::string, MethodInfo> ui_, remote_;
};

// Calls the UI handler `name` on the first component of `go` that declares
// it. False (and `error` says why) when no component has it or the arguments
// do not fit. Remote calls are not found here.
bool InvokeOnObject(GameObject* go, const std::string& name, const std::vector<Value>& args,
                    std::string* error = nullptr);
bool InvokeOnComponent(Component* c, const std::string& name, const std::vector<Value>& args,
                       std::string* error = nullptr);

// The remote call `name` of the first live component of `go` that declares it.
struct RemoteMethod {
  Component* component = nullptr;
  const MethodInfo* method = nullptr;
  explicit operator bool() const { return method != nullptr; }
};
RemoteMethod FindRemoteMethod(GameObject* go, const std::string& name);
// Runs it with `args`; false (and `error` says why) when they do not fit.
bool InvokeRemote(const RemoteMethod& m, const std::vector<Value>& args, std::string* error = nullptr);

namespace methods_detail {
template <class A>
using Plain = std::remove_cv_t<std::remove_reference_t<A>>;

template <class A>
constexpr ValueType TypeFor() {
  using P = Plain<A>;
  if constexpr (std::is_same_v<P, bool>) return ValueType::Bool;
  else if constexpr (std::is_enum_v<P> || std::is_integral_v<P>) return ValueType::Int;
  else if constexpr (std::is_floating_point_v<P>) return ValueType::Float;
  else if constexpr (std::is_same_v<P, std::string>) return ValueType::String;
  else if constexpr (std::is_same_v<P, Vector3>) return ValueType::Vector3;
  else if constexpr (std::is_same_v<P, ActorRef>) return ValueType::Actor;
  else static_assert(sizeof(P) == 0, "unsupported method argument type");
}

template <class A>
Plain<A> Get(const Value& v) {
  using P = Plain<A>;
  if constexpr (std::is_same_v<P, bool>) return std::get<bool>(v);
  else if constexpr (std::is_enum_v<P>) return static_cast<P>(std::get<int32_t>(v));
  else if constexpr (std::is_integral_v<P>) return static_cast<P>(std::get<int32_t>(v));
  else if constexpr (std::is_floating_point_v<P>) return static_cast<P>(std::get<float>(v));
  else if constexpr (std::is_same_v<P, std::string>) return std::get<std::string>(v);
  else if constexpr (std::is_same_v<P, Vector3>) return std::get<Vector3>(v);
  else return std::get<ActorRef>(v);
}

template <class T, class... A, size_t... I>
void Call(T* self, void (T::*fn)(A...), const std::vector<Value>& args, std::index_sequence<I...>) {
  (self->*fn)(Get<A>(args[I])...);
}
}  // namespace methods_detail

template <class T, class... A>
MethodInfo MakeMethod(const char* name, void (T::*fn)(A...)) {
  MethodInfo m;
  m.name = name;
  m.params = {methods_detail::TypeFor<A>()...};
  m.accepts = [](Component* c) { return dynamic_cast<T*>(c) != nullptr; };
  m.invoke = [fn](Component* c, const std::vector<Value>& args) {
    methods_detail::Call(dynamic_cast<T*>(c), fn, args, std::index_sequence_for<A...>{});
  };
  return m;
}

template <class T, class... A>
MethodInfo MakeRemoteMethod(const char* name, RpcSender sender, void (T::*fn)(A...)) {
  MethodInfo m = MakeMethod<T>(name, fn);
  m.remote = true;
  m.sender = sender;
  return m;
}

struct MethodRegistrar {
  explicit MethodRegistrar(MethodInfo m) { MethodRegistry::Get().Add(std::move(m)); }
};

}  // namespace tp

// A UI handler (authored button and input events); never reachable from the network.
#define TP_REGISTER_METHOD(T, M) \
  static ::tp::MethodRegistrar TP_CAT_(tp_reg_method_, __COUNTER__)(::tp::MakeMethod(#M, &T::M))
// A method with overloads: name the one to expose by its signature.
#define TP_REGISTER_METHOD_AS(T, M, SIG) \
  static ::tp::MethodRegistrar TP_CAT_(tp_reg_method_, __COUNTER__)(::tp::MakeMethod<T>(#M, static_cast<SIG>(&T::M)))
// A remote call, with who may send it: Master, Owner or Anyone.
#define TP_REGISTER_RPC(T, M, SENDER)                                   \
  static ::tp::MethodRegistrar TP_CAT_(tp_reg_method_, __COUNTER__)( \
      ::tp::MakeRemoteMethod(#M, ::tp::RpcSender::SENDER, &T::M))
// A remote call with overloads: name the one to expose by its signature.
#define TP_REGISTER_RPC_AS(T, M, SIG, SENDER)                           \
  static ::tp::MethodRegistrar TP_CAT_(tp_reg_method_, __COUNTER__)( \
      ::tp::MakeRemoteMethod<T>(#M, ::tp::RpcSender::SENDER, static_cast<SIG>(&T::M)))
