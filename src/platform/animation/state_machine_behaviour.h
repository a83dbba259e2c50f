#pragma once
// Behaviours attached to states (and sub-state machines) of an animator
// controller. The controller names them by type with their authored fields:
//
//   "behaviours": [{"type": "ResetTimer", "timerName": "IdleTime"}]
//
// and every Animator makes its own instances, so a behaviour may keep state.
// A behaviour on a state machine also hears the enter/update/exit of every
// state inside it, and the machine's own enter and exit (taken through its
// entry and exit).
//
//   class ResetTimer : public StateMachineBehaviour {
//     TP_TYPE(ResetTimer)
//     std::string timerName;
//     void DeclareFields(Fields& f) override { TP_FIELDS(f, timerName); }
//     void OnStateUpdate(Animator& a, const AnimatorStateInfo& s, int layer) override { … }
//   };
//   TP_REGISTER_STATE_BEHAVIOUR(ResetTimer);   // in its .cpp
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class Animator;

// What a layer is playing.
struct AnimatorStateInfo {
  int fullPathHash = 0;   // "Layer.Machine.State"
  int nameHash = 0;       // "Machine.State" (the full name within the layer)
  int shortNameHash = 0;  // "State"
  int tagHash = 0;
  float normalizedTime = 0;  // whole part: loops done; fraction: progress in the current one
  float length = 0;          // seconds of one pass at speed 1
  float speed = 1;
  bool loop = false;
  std::string fullName;  // "GetUp.GetUpFromBelly" (empty when nothing plays)

  // True for the full name within the layer, the layer-qualified path, or the
  // state's own short name.
  bool IsName(const std::string& name) const;
  bool IsTag(const std::string& tag) const;
  bool valid() const { return !fullName.empty(); }
};

class StateMachineBehaviour : public Object {
 public:
  ~StateMachineBehaviour() override = default;
  virtual const char* TypeName() const = 0;
  virtual void DeclareFields(Fields&) {}

  virtual void OnStateEnter(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {}
  virtual void OnStateUpdate(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {}
  virtual void OnStateExit(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {}
  // After the animator has evaluated the frame's pose (and root motion).
  virtual void OnStateMove(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {}
  virtual void OnStateMachineEnter(Animator& animator, int stateMachinePathHash) {}
  virtual void OnStateMachineExit(Animator& animator, int stateMachinePathHash) {}
};

// Process-wide table of behaviour types by name (filled before main starts).
class StateBehaviourRegistry {
 public:
  using Factory = std::function<std::shared_ptr<StateMachineBehaviour>()>;
  static StateBehaviourRegistry& Get();
  void Add(const std::string& name, Factory f) { factories_[name] = std::move(f); }
  bool Has(const std::string& name) const { return factories_.count(name) != 0; }
  std::shared_ptr<StateMachineBehaviour> Make(const std::string& name) const;

 private:
  std::map<std::string, Factory> factories_;
};

template <class T>
struct StateBehaviourRegistrar {
  explicit StateBehaviourRegistrar(const char* name) {
    StateBehaviourRegistry::Get().Add(name, [] { return std::make_shared<T>(); });
  }
};

}  // namespace tp

#define TP_REGISTER_STATE_BEHAVIOUR(T) \
  static ::tp::StateBehaviourRegistrar<T> TP_CAT_(tp_reg_state_behaviour_, __COUNTER__)(T::StaticTypeName())
