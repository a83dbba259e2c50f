/*
 * Looks up component methods by name and runs them after checking their arguments. Registration
 * fills one of two tables, UI handlers or remote calls, and each lookup reads just one of them,
 * which keeps the two kinds apart. UI calls are found and run in one step, while remote calls are
 * split into FindRemoteMethod and InvokeRemote.
 */
#include "platform/engine/methods.h"

#include "platform/engine/gameobject.h"

namespace tp {

// Works only while ValueType lists its values in the order of the Value variant: a float has index
// 3, which is ValueType::Float.
ValueType TypeOf(const Value& v) { return static_cast<ValueType>(v.index()); }

const char* ValueTypeName(ValueType t) {
  switch (t) {
    case ValueType::None: return "none";
    case ValueType::Bool: return "bool";
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::String: return "string";
    case ValueType::Vector3: return "Vector3";
    case ValueType::Actor: return "player";
  }
  return "?";
}

const char* RpcSenderName(RpcSender s) {
  switch (s) {
    case RpcSender::Master: return "the master";
    case RpcSender::Owner: return "the view's owner";
    case RpcSender::Anyone: return "anyone";
  }
  return "?";
}

MethodRegistry& MethodRegistry::Get() {
  static MethodRegistry r;
  return r;
}

void MethodRegistry::Add(MethodInfo m) {
  // The name is needed both as key and inside the MethodInfo, so it is copied before m is moved.
  std::string n = m.name;
  (m.remote ? remote_ : ui_).emplace(std::move(n), std::move(m));
}

namespace {
// Several classes may register one name. The first entry, in order of registration, whose class
// matches c wins; a base class also matches its derived components.
const MethodInfo* FindIn(const std::multimap<std::string, MethodInfo>& table, Component* c, const std::string& name) {
  auto [b, e] = table.equal_range(name);
  for (auto it = b; it != e; ++it)
    if (it->second.accepts(c)) return &it->second;
  return nullptr;
}
}  // namespace

const MethodInfo* MethodRegistry::Find(Component* c, const std::string& name) const { return FindIn(ui_, c, name); }

const MethodInfo* MethodRegistry::FindRemote(Component* c, const std::string& name) const {
  return FindIn(remote_, c, name);
}

unsigned MethodRegistry::RemoteSenders(const std::string& name) const {
  unsigned bits = 0;
  auto [b, e] = remote_.equal_range(name);
  // Master sets 1, Owner 2 and Anyone 4, so a name registered for Master and for Anyone gives 5.
  for (auto it = b; it != e; ++it) bits |= 1u << static_cast<unsigned>(it->second.sender);
  return bits;
}

// Types must match exactly: an int is refused where a float is declared. Call reads each argument
// with std::get, which throws on another type, so this check has to come before invoke.
static bool Fits(const MethodInfo& m, const std::vector<Value>& args, std::string* error) {
  if (args.size() != m.params.size()) {
    if (error) *error = m.name + " takes " + std::to_string(m.params.size()) + " arguments, got " + std::to_string(args.size());
    return false;
  }
  for (size_t i = 0; i < args.size(); ++i)
    if (TypeOf(args[i]) != m.params[i]) {
      if (error)
        *error = m.name + " argument " + std::to_string(i) + " must be " + ValueTypeName(m.params[i]) + ", got " +
                 ValueTypeName(TypeOf(args[i]));
      return false;
    }
  return true;
}

bool InvokeOnComponent(Component* c, const std::string& name, const std::vector<Value>& args, std::string* error) {
  const MethodInfo* m = c ? MethodRegistry::Get().Find(c, name) : nullptr;
  if (!m) {
    if (error) *error = "no method " + name;
    return false;
  }
  if (!Fits(*m, args, error)) return false;
  m->invoke(c, args);
  return true;
}

bool InvokeOnObject(GameObject* go, const std::string& name, const std::vector<Value>& args, std::string* error) {
  if (!go) {
    if (error) *error = "no object";
    return false;
  }
  for (auto& c : go->components()) {
    if (c->IsDestroyed()) continue;
    if (const MethodInfo* m = MethodRegistry::Get().Find(c.get(), name)) {
      // The first component that has the method decides: wrong arguments end the search, and later
      // components are not tried.
      if (!Fits(*m, args, error)) return false;
      m->invoke(c.get(), args);
      return true;
    }
  }
  if (error) *error = "no component of " + go->name + " has a method " + name;
  return false;
}

std::vector<std::string> MethodRegistry::RemoteNames() const {
  std::vector<std::string> out;
  // The table is sorted by name, so duplicates are neighbours and comparing with the last entry is
  // enough.
  for (auto& [name, m] : remote_)
    if (out.empty() || out.back() != name) out.push_back(name);
  return out;
}

RemoteMethod FindRemoteMethod(GameObject* go, const std::string& name) {
  if (!go) return {};
  for (auto& c : go->components()) {
    if (c->IsDestroyed()) continue;
    // The method pointer stays valid, as multimap entries do not move; the component pointer lasts
    // only as long as the component.
    if (const MethodInfo* m = MethodRegistry::Get().FindRemote(c.get(), name)) return {c.get(), m};
  }
  return {};
}

// Checks the arguments only. A caller can read m.method->sender between lookup and this call.
bool InvokeRemote(const RemoteMethod& m, const std::vector<Value>& args, std::string* error) {
  if (!m) {
    if (error) *error = "no remote call";
    return false;
  }
  if (!Fits(*m.method, args, error)) return false;
  m.method->invoke(m.component, args);
  return true;
}

}  // namespace tp
