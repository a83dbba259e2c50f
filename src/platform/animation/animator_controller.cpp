/*
 * Builds an animation controller from a JSON document and looks up its states and parameters by
 * name or hash. FromJson reads the parameters first, because conditions, blend trees and state
 * speeds are tied to them by index. Each layer is then read in two passes: the first walks the
 * machine tree and creates machines and states while setting transition lists aside, and the
 * second turns the names in those lists into indices once all states exist. Errors travel as
 * exceptions up to FromJson, which gives back null and a message; an unknown behaviour type only
 * leaves a warning.
 */
#include "platform/animation/animator_controller.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/animation/state_machine_behaviour.h"

namespace tp {

// The arithmetic is unsigned so that overflow wraps modulo 2^32. The final cast makes hashes with
// the top bit set negative, so a negative hash is an ordinary value and must not be read as "not
// found".
int AnimatorStringToHash(const std::string& s) {
  uint32_t h = 2166136261u;  // FNV-1a
  // Bytes are taken as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would otherwise
  // be sign-extended and flip the upper 24 bits too, giving another hash.
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return int(h);
}

// Two passes let a full name win over a short one wherever the states stand in the list. In layer
// "Base Layer", both "GetUp.GetUpFromBelly" and "Base Layer.GetUp.GetUpFromBelly" match in the
// first pass and "GetUpFromBelly" in the second. Where several machines have a state with that
// short name, the lowest index is returned.
int AnimatorControllerLayer::FindState(const std::string& n) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].fullName == n || name + "." + states[i].fullName == n) return int(i);
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return int(i);
  return -1;
}

// Uses the same precedence as FindState, with the hashes that Parser::State stored. Only hashes
// are compared, so between equal ones the lower index wins within a pass.
int AnimatorControllerLayer::FindStateByHash(int h) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].fullPathHash == h || states[i].nameHash == h) return int(i);
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].shortNameHash == h) return int(i);
  return -1;
}

// The index returned is what conditions, blend trees and speed parameters store, so the parameter
// list must not be reordered after loading.
int AnimatorController::ParameterIndex(const std::string& n) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == n) return int(i);
  return -1;
}

int AnimatorController::ParameterIndex(int h) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].nameHash == h) return int(i);
  return -1;
}

namespace {

// Being a std::exception, it lands in the same handler in FromJson as the errors thrown by the
// JSON library.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where a transition list waits to be resolved (names may point forwards).
struct PendingTransitions {
  // Says which list the entries end up in. Default is the odd one out: its JSON is a single name,
  // not a list.
  enum Kind { StateList, Entry, Exit, AnyState, Default } kind;
  // The machine that owns the list, or the one around the state for StateList. Names are looked up
  // from here, except for Exit, which uses its parent.
  int machine;
  int state;  // StateList only
  // Borrowed from the document passed to FromJson, which has to stay alive and unchanged until
  // Layer has resolved the list.
  const Json* json;
};

// Fills the controller it is given. Parameters must run before Layer, since every parameter name
// in a layer is looked up on the spot. One parser can read several layers in turn, because Layer
// resets the state kept per layer.
class Parser {
 public:
  Parser(AnimatorController& c, Resources& r, std::vector<std::string>* warnings)
      : c_(c), res_(r), warnings_(warnings) {}

  void Parameters(const Json& j) {
    if (!j.is_array()) throw LoadError("parameters must be a list");
    for (const Json& pj : j) {
      if (!pj.is_object() || !pj.contains("name") || !pj["name"].is_string())
        throw LoadError("every parameter needs a name");
      AnimatorControllerParameter p;
      p.name = pj["name"].get<std::string>();
      // Each parameter is appended at the end of its round, so this search sees exactly those
      // listed before it.
      if (c_.ParameterIndex(p.name) >= 0) throw LoadError("parameter " + p.name + " is listed twice");
      std::string type = pj.value("type", std::string("Float"));
      if (type == "Float") p.type = AnimatorControllerParameterType::Float;
      else if (type == "Int") p.type = AnimatorControllerParameterType::Int;
      else if (type == "Bool") p.type = AnimatorControllerParameterType::Bool;
      else if (type == "Trigger") p.type = AnimatorControllerParameterType::Trigger;
      else throw LoadError("parameter " + p.name + " has unknown type " + type);
      // The default is not checked against the type. A number fills all three forms: 2.6 gives
      // float 2.6, int 3 and bool true. A bool sets only the bool form, and a missing default
      // leaves all three as constructed.
      if (auto it = pj.find("default"); it != pj.end()) {
        if (it->is_boolean()) p.defaultBool = it->get<bool>();
        else if (it->is_number()) {
          p.defaultFloat = it->get<float>();
          // lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
          p.defaultInt = int(std::lround(it->get<double>()));
          p.defaultBool = it->get<double>() != 0;
        } else {
          throw LoadError("parameter " + p.name + ": default must be a number or a bool");
        }
      }
      p.nameHash = AnimatorStringToHash(p.name);
      c_.parameters.push_back(std::move(p));
    }
  }

  // The layer is built in a local variable and appended only when complete, so an error never
  // leaves a half-read layer in the controller.
  void Layer(const Json& lj) {
    if (!lj.is_object()) throw LoadError("a layer must be an object");
    AnimatorControllerLayer layer;
    layer.name = lj.value("name", std::string("Base Layer"));
    for (auto& l : c_.layers)
      if (l.name == layer.name) throw LoadError("layer " + layer.name + " is listed twice");
    // Depends on layers being read in order: the first starts at full weight, later ones at 0
    // unless the JSON gives a weight. A given weight is clamped, so 1.5 becomes 1.
    layer.defaultWeight = c_.layers.empty() ? 1.f : 0.f;
    if (auto it = lj.find("weight"); it != lj.end()) {
      if (!it->is_number()) throw LoadError("layer " + layer.name + ": weight must be a number");
      layer.defaultWeight = std::clamp(it->get<float>(), 0.f, 1.f);
    }
    std::string blending = lj.value("blending", std::string("Override"));
    if (blending == "Override") layer.blendingMode = AnimatorLayerBlendingMode::Override;
    else if (blending == "Additive") layer.blendingMode = AnimatorLayerBlendingMode::Additive;
    else throw LoadError("layer " + layer.name + ": blending is Override or Additive");
    if (auto it = lj.find("mask"); it != lj.end()) {
      if (!it->is_array()) throw LoadError("layer " + layer.name + ": mask must be a list of bone names");
      for (auto& b : *it) {
        if (!b.is_string()) throw LoadError("layer " + layer.name + ": mask must be a list of bone names");
        layer.mask.push_back(b.get<std::string>());
      }
    }
    auto sm = lj.find("stateMachine");
    if (sm == lj.end()) throw LoadError("layer " + layer.name + " has no stateMachine");
    // Where, Machine, State, Lookup and Resolve all work on the layer through this pointer, so
    // they can only be called between here and the reset below.
    layer_ = &layer;
    // Entries hold machine and state indices of one layer and would point at the wrong ones in the
    // next.
    pending_.clear();
    // The layer has no machines yet, so its own machine gets index 0; Resolve and Lookup rely on
    // that.
    Machine(*sm, -1);
    // Resolving adds no machines, states or pending entries, so indices and references stay valid
    // during this loop. Defaults given by name are filled in here as well, which is why the check
    // for a default state comes after it.
    for (auto& p : pending_) Resolve(p);
    // Every machine must lead somewhere when entered.
    for (auto& m : layer.machines)
      if (m.defaultTarget.destination < 0)
        throw LoadError("machine " + (m.fullName.empty() ? layer.name : m.fullName) + " has no default state");
    // The layer is a local about to be moved from, so the pointer must not outlive this step.
    layer_ = nullptr;
    c_.layers.push_back(std::move(layer));
  }

 private:
  // Returns a path for messages, such as "Base Layer.GetUp"; the layer's own machine gives just
  // the layer name.
  std::string Where(int machine) const {
    const auto& m = layer_->machines[size_t(machine)];
    return layer_->name + (m.fullName.empty() ? "" : "." + m.fullName);
  }

  // A malformed entry fails the whole load, but a well-formed one with an unregistered type is
  // skipped with a warning, so the controller still loads without it. The registry is asked at
  // load time, so behaviour types have to be registered before that.
  std::vector<BehaviourSpec> Behaviours(const Json& owner, const std::string& where) {
    std::vector<BehaviourSpec> out;
    auto it = owner.find("behaviours");
    if (it == owner.end()) return out;
    if (!it->is_array()) throw LoadError(where + ": behaviours must be a list");
    for (const Json& bj : *it) {
      if (!bj.is_object() || !bj.contains("type") || !bj["type"].is_string())
        throw LoadError(where + ": every behaviour needs a type");
      std::string type = bj["type"].get<std::string>();
      if (!StateBehaviourRegistry::Get().Has(type)) {
        if (warnings_) warnings_->push_back(where + ": no state behaviour named " + type);
        continue;
      }
      out.push_back({type, bj});
    }
    return out;
  }

  // Unlike an unknown behaviour, a missing clip makes the load fail.
  AnimationClip* Clip(const Json& j, const std::string& where) {
    if (!j.is_string()) throw LoadError(where + ": a clip is named by a string");
    std::string n = j.get<std::string>();
    auto* clip = res_.Get<AnimationClip>(n);
    if (!clip) throw LoadError(where + ": missing clip " + n);
    return clip;
  }

  // Accepts null, a clip name or a blend tree object. Null gives a motion with neither clip nor
  // tree, the same as leaving out "motion" in the state.
  Motion ParseMotion(const Json& j, const std::string& where) {
    Motion m;
    if (j.is_null()) return m;
    if (j.is_string()) {
      m.clip = Clip(j, where);
      return m;
    }
    if (!j.is_object() || !j.contains("blendTree") || !j["blendTree"].is_object())
      throw LoadError(where + ": motion is a clip name or {\"blendTree\": …}");
    const Json& bt = j["blendTree"];
    m.isBlendTree = true;
    m.blendParameter = bt.value("parameter", std::string());
    m.blendParameterIndex = c_.ParameterIndex(m.blendParameter);
    if (m.blendParameterIndex < 0 ||
        c_.parameters[size_t(m.blendParameterIndex)].type != AnimatorControllerParameterType::Float)
      throw LoadError(where + ": a blend tree needs a float parameter, not \"" + m.blendParameter + "\"");
    auto ch = bt.find("children");
    if (ch == bt.end() || !ch->is_array() || ch->empty()) throw LoadError(where + ": a blend tree needs children");
    for (const Json& cj : *ch) {
      if (!cj.is_object() || !cj.contains("clip") || !cj.contains("threshold") || !cj["threshold"].is_number())
        throw LoadError(where + ": every blend tree child needs a clip and a threshold");
      BlendTreeChild c;
      c.clip = Clip(cj["clip"], where);
      c.threshold = cj["threshold"].get<float>();
      if (auto it = cj.find("timeScale"); it != cj.end()) {
        if (!it->is_number()) throw LoadError(where + ": timeScale must be a number");
        c.timeScale = it->get<float>();
      }
      m.children.push_back(c);
    }
    // Children end up in rising threshold order however they are listed: 1, 0, 0.5 becomes 0, 0.5,
    // 1. The sort is stable, so children with equal thresholds keep their order from the JSON.
    std::stable_sort(m.children.begin(), m.children.end(),
                     [](const BlendTreeChild& a, const BlendTreeChild& b) { return a.threshold < b.threshold; });
    return m;
  }

  // Reads a machine and everything nested in it, depth first, and returns its index. A machine
  // takes its index before its children do, so a parent's index is always lower than theirs.
  // Nested calls grow the machines vector, which can move its elements; no reference into it may
  // be kept across such a call.
  int Machine(const Json& mj, int parent) {
    if (!mj.is_object()) throw LoadError("a state machine must be an object");
    int index = int(layer_->machines.size());
    // The entry must exist before anything below is read, since Where and the nested states and
    // machines refer to it by index.
    layer_->machines.emplace_back();
    {
      auto& m = layer_->machines.back();
      m.parent = parent;
      // The layer's own machine is left without a name, so names directly under it have no prefix:
      // a machine there is "GetUp", and a state inside that is "GetUp.GetUpFromBelly".
      if (parent >= 0) {
        m.name = mj.value("name", std::string());
        if (m.name.empty()) throw LoadError("a sub-state machine in " + Where(parent) + " needs a name");
        const auto& pm = layer_->machines[size_t(parent)];
        m.fullName = pm.fullName.empty() ? m.name : pm.fullName + "." + m.name;
      }
      m.pathHash = AnimatorStringToHash(layer_->name + (m.fullName.empty() ? "" : "." + m.fullName));
    }
    std::string where = Where(index);
    layer_->machines[size_t(index)].behaviours = Behaviours(mj, where);

    if (auto it = mj.find("states"); it != mj.end()) {
      if (!it->is_array()) throw LoadError(where + ": states must be a list");
      for (const Json& sj : *it) State(sj, index);
    }
    if (auto it = mj.find("stateMachines"); it != mj.end()) {
      if (!it->is_array()) throw LoadError(where + ": stateMachines must be a list");
      for (const Json& cj : *it) {
        int child = Machine(cj, index);
        // Fetched anew on each round, because the nested call above may have reallocated the
        // vector.
        auto& m = layer_->machines[size_t(index)];
        const std::string& cn = layer_->machines[size_t(child)].name;
        // Transitions name states and machines in the same way, so a name shared by both would be
        // ambiguous.
        for (int s : m.states)
          if (layer_->states[size_t(s)].name == cn) throw LoadError(where + ": " + cn + " names a state and a machine");
        for (int o : m.machines)
          if (o != child && layer_->machines[size_t(o)].name == cn) throw LoadError(where + ": two machines named " + cn);
      }
    }
    // These lists wait for the second pass because they may name states not yet read. Only the
    // owner's index and a pointer to the JSON are kept.
    for (auto [key, kind] : {std::pair{"entry", PendingTransitions::Entry}, std::pair{"exit", PendingTransitions::Exit},
                             std::pair{"anyState", PendingTransitions::AnyState}}) {
      if (auto it = mj.find(key); it != mj.end()) {
        if (!it->is_array()) throw LoadError(where + ": " + key + " must be a list of transitions");
        pending_.push_back({kind, index, -1, &*it});
      }
    }
    // A default given by name may also be a full name elsewhere in the layer, so it waits like the
    // transitions do.
    auto def = mj.find("defaultState");
    if (def != mj.end()) {
      if (!def->is_string()) throw LoadError(where + ": defaultState must be a name");
      pending_.push_back({PendingTransitions::Default, index, -1, &*def});
    } else {
      // The first state (or machine) listed.
      auto& m = layer_->machines[size_t(index)];
      // The first state listed is already known by index and needs no lookup later.
      if (!m.states.empty()) {
        m.defaultTarget.target = AnimatorTransition::Target::State;
        m.defaultTarget.destination = m.states.front();
      } else if (!m.machines.empty()) {
        m.defaultTarget.target = AnimatorTransition::Target::Machine;
        m.defaultTarget.destination = m.machines.front();
      }
    }
    return index;
  }

  // Adds one state to the layer and its index to the machine. The reference to the machine stays
  // valid throughout, because reading a state adds no machines.
  void State(const Json& sj, int machine) {
    std::string where = Where(machine);
    if (!sj.is_object() || !sj.contains("name") || !sj["name"].is_string() || sj["name"].get<std::string>().empty())
      throw LoadError(where + ": every state needs a name");
    AnimatorState s;
    s.name = sj["name"].get<std::string>();
    s.machine = machine;
    auto& m = layer_->machines[size_t(machine)];
    // Short names need to be unique only within one machine; the same name in another machine
    // gives a different full name.
    for (int o : m.states)
      if (layer_->states[size_t(o)].name == s.name) throw LoadError(where + ": two states named " + s.name);
    s.fullName = m.fullName.empty() ? s.name : m.fullName + "." + s.name;
    where = layer_->name + "." + s.fullName;
    // Three hashes serve the three ways to name a state. For one state they cover "Base
    // Layer.GetUp.GetUpFromBelly", "GetUp.GetUpFromBelly" and "GetUpFromBelly".
    s.fullPathHash = AnimatorStringToHash(layer_->name + "." + s.fullName);
    s.nameHash = AnimatorStringToHash(s.fullName);
    s.shortNameHash = AnimatorStringToHash(s.name);
    s.tag = sj.value("tag", std::string());
    s.tagHash = AnimatorStringToHash(s.tag);
    if (auto it = sj.find("motion"); it != sj.end()) s.motion = ParseMotion(*it, where);
    if (auto it = sj.find("speed"); it != sj.end()) {
      if (!it->is_number()) throw LoadError(where + ": speed must be a number");
      s.speed = it->get<float>();
    }
    s.speedParameter = sj.value("speedParameter", std::string());
    // An empty name means the state has no speed parameter, and the index keeps its initial value.
    if (!s.speedParameter.empty()) {
      s.speedParameterIndex = c_.ParameterIndex(s.speedParameter);
      if (s.speedParameterIndex < 0) throw LoadError(where + ": no parameter named " + s.speedParameter);
    }
    s.behaviours = Behaviours(sj, where);
    // Taken before the push, so it is the position the state is about to get. The local state is
    // moved from right after, and the transitions below must use this index.
    int index = int(layer_->states.size());
    layer_->states.push_back(std::move(s));
    layer_->machines[size_t(machine)].states.push_back(index);
    if (auto it = sj.find("transitions"); it != sj.end()) {
      if (!it->is_array()) throw LoadError(where + ": transitions must be a list");
      pending_.push_back({PendingTransitions::StateList, machine, index, &*it});
    }
  }

  // A name seen from `machine`: its own states and machines, then full names.
  bool Lookup(const std::string& n, int machine, AnimatorTransition& t) {
    // The nearest match wins: from inside "GetUp", the name "Idle" means GetUp's own Idle if it
    // has one, otherwise the top-level Idle, whose full name is just "Idle". A hit sets only
    // target and destination; a miss leaves the transition untouched and returns false.
    const auto& m = layer_->machines[size_t(machine)];
    for (int s : m.states)
      if (layer_->states[size_t(s)].name == n) {
        t.target = AnimatorTransition::Target::State;
        t.destination = s;
        return true;
      }
    for (int c : m.machines)
      if (layer_->machines[size_t(c)].name == n) {
        t.target = AnimatorTransition::Target::Machine;
        t.destination = c;
        return true;
      }
    for (size_t s = 0; s < layer_->states.size(); ++s)
      if (layer_->states[s].fullName == n) {
        t.target = AnimatorTransition::Target::State;
        t.destination = int(s);
        return true;
      }
    // Starts at 1 because machine 0 is the layer's own, which has no name to be reached by.
    for (size_t c = 1; c < layer_->machines.size(); ++c)
      if (layer_->machines[c].fullName == n) {
        t.target = AnimatorTransition::Target::Machine;
        t.destination = int(c);
        return true;
      }
    return false;
  }

  // Takes ["Movement", "Greater", 0.1] or the same as an object. The object form falls back to
  // mode If, while the list form has to state its mode; list elements after the third are ignored.
  AnimatorCondition Condition(const Json& cj, const std::string& where) {
    AnimatorCondition c;
    std::string mode;
    if (cj.is_array() && cj.size() >= 2 && cj[0].is_string() && cj[1].is_string()) {
      c.parameter = cj[0].get<std::string>();
      mode = cj[1].get<std::string>();
      if (cj.size() > 2) {
        if (!cj[2].is_number()) throw LoadError(where + ": a condition's threshold is a number");
        c.threshold = cj[2].get<float>();
      }
    } else if (cj.is_object() && cj.contains("parameter") && cj["parameter"].is_string()) {
      c.parameter = cj["parameter"].get<std::string>();
      mode = cj.value("mode", std::string("If"));
      if (auto it = cj.find("threshold"); it != cj.end()) {
        if (!it->is_number()) throw LoadError(where + ": a condition's threshold is a number");
        c.threshold = it->get<float>();
      }
    } else {
      throw LoadError(where + ": a condition is {\"parameter\", \"mode\", \"threshold\"} or [parameter, mode, threshold]");
    }
    if (mode == "If") c.mode = AnimatorConditionMode::If;
    else if (mode == "IfNot") c.mode = AnimatorConditionMode::IfNot;
    else if (mode == "Greater") c.mode = AnimatorConditionMode::Greater;
    else if (mode == "Less") c.mode = AnimatorConditionMode::Less;
    else if (mode == "Equals") c.mode = AnimatorConditionMode::Equals;
    else if (mode == "NotEqual") c.mode = AnimatorConditionMode::NotEqual;
    else throw LoadError(where + ": unknown condition mode " + mode);
    c.parameterIndex = c_.ParameterIndex(c.parameter);
    if (c.parameterIndex < 0) throw LoadError(where + ": no parameter named " + c.parameter);
    auto type = c_.parameters[size_t(c.parameterIndex)].type;
    bool boolish = type == AnimatorControllerParameterType::Bool || type == AnimatorControllerParameterType::Trigger;
    bool isIf = c.mode == AnimatorConditionMode::If || c.mode == AnimatorConditionMode::IfNot;
    bool isEq = c.mode == AnimatorConditionMode::Equals || c.mode == AnimatorConditionMode::NotEqual;
    // Bool and Trigger go only with If and IfNot, Float with Greater and Less, Int with those two
    // and Equals and NotEqual. For Float with Equals, both flags of the first test are false, so
    // it passes, and the second test refuses it.
    if (boolish != isIf || (isEq && type != AnimatorControllerParameterType::Int))
      throw LoadError(where + ": mode " + mode + " does not fit parameter " + c.parameter);
    return c;
  }

  // Names are looked up from the given machine. Entry and any-state lists pass allowExit as false,
  // so only transitions of states and machine exits may lead to the exit. When both "exit": true
  // and "to" are present, the exit wins.
  AnimatorTransition Transition(const Json& tj, int machine, const std::string& where, bool allowExit) {
    if (!tj.is_object()) throw LoadError(where + ": a transition must be an object");
    AnimatorTransition t;
    if (tj.value("exit", false)) {
      if (!allowExit) throw LoadError(where + ": this transition cannot lead to the exit");
      t.target = AnimatorTransition::Target::Exit;
      // Never looked up; it gives the error text in Resolve a name to show.
      t.destinationName = "exit";
    } else {
      auto to = tj.find("to");
      if (to == tj.end() || !to->is_string()) throw LoadError(where + ": a transition needs \"to\" or \"exit\": true");
      t.destinationName = to->get<std::string>();
      if (!Lookup(t.destinationName, machine, t)) throw LoadError(where + ": no state or machine " + t.destinationName);
    }
    if (auto it = tj.find("conditions"); it != tj.end()) {
      if (!it->is_array()) throw LoadError(where + ": conditions must be a list");
      for (const Json& cj : *it) t.conditions.push_back(Condition(cj, where));
    }
    // A missing key leaves the field at the default of AnimatorTransition; a key with the wrong
    // type is an error, not a fallback. The flag helper below works alike.
    auto num = [&](const char* key, float& out) {
      if (auto it = tj.find(key); it != tj.end()) {
        if (!it->is_number() || !std::isfinite(it->get<double>())) throw LoadError(where + ": " + key + " must be a number");
        out = it->get<float>();
      }
    };
    auto flag = [&](const char* key, bool& out) {
      if (auto it = tj.find(key); it != tj.end()) {
        if (!it->is_boolean()) throw LoadError(where + ": " + key + " must be true or false");
        out = it->get<bool>();
      }
    };
    flag("hasExitTime", t.hasExitTime);
    num("exitTime", t.exitTime);
    num("duration", t.duration);
    flag("fixedDuration", t.hasFixedDuration);
    num("offset", t.offset);
    flag("canTransitionToSelf", t.canTransitionToSelf);
    // A negative duration or exit time counts as 0, while a negative offset is kept as given.
    if (t.duration < 0) t.duration = 0;
    if (t.exitTime < 0) t.exitTime = 0;
    return t;
  }

  // Handles one list set aside by Machine or State and appends its transitions in JSON order. It
  // must run after the whole machine tree has been read, or names listed later would not be found.
  void Resolve(const PendingTransitions& p) {
    auto& m = layer_->machines[size_t(p.machine)];
    std::string where = Where(p.machine);
    bool root = p.machine == 0;
    switch (p.kind) {
      case PendingTransitions::Default: {
        AnimatorTransition t;
        std::string n = p.json->get<std::string>();
        if (!Lookup(n, p.machine, t)) throw LoadError(where + ": no default state " + n);
        // Only the destination matters for a default, so the duration that a new transition starts
        // with is cleared.
        t.duration = 0;
        m.defaultTarget = t;
        break;
      }
      case PendingTransitions::StateList: {
        auto& s = layer_->states[size_t(p.state)];
        for (const Json& tj : *p.json) {
          AnimatorTransition t = Transition(tj, p.machine, layer_->name + "." + s.fullName, true);
          // With neither a condition nor an exit time there would be nothing to hold the
          // transition back. Entry and exit lists have no such rule, so an unconditional entry is
          // accepted.
          if (!t.hasExitTime && t.conditions.empty())
            throw LoadError(layer_->name + "." + s.fullName + ": a transition to " + t.destinationName +
                            " needs conditions or an exit time");
          s.transitions.push_back(std::move(t));
        }
        break;
      }
      case PendingTransitions::Entry:
        for (const Json& tj : *p.json) {
          AnimatorTransition t = Transition(tj, p.machine, where + " entry", false);
          // Any duration written in the JSON for an entry transition is dropped here.
          t.duration = 0;
          m.entry.push_back(std::move(t));
        }
        break;
      case PendingTransitions::Exit:
        // The layer's own machine has parent -1, and the lookup below would use that as an index.
        if (root) throw LoadError(where + ": the layer's own machine has no exit transitions");
        // Seen from the parent machine, where they are taken.
        for (const Json& tj : *p.json) m.exit.push_back(Transition(tj, m.parent, where + " exit", true));
        break;
      case PendingTransitions::AnyState:
        for (const Json& tj : *p.json) {
          AnimatorTransition t = Transition(tj, p.machine, where + " any state", false);
          // Stricter than for a state's own transitions: an exit time alone does not suffice here.
          if (t.conditions.empty()) throw LoadError(where + ": an any-state transition needs conditions");
          m.anyState.push_back(std::move(t));
        }
        break;
    }
  }

  AnimatorController& c_;
  Resources& res_;
  // May be null, in which case warnings are dropped.
  std::vector<std::string>* warnings_;
  AnimatorControllerLayer* layer_ = nullptr;
  std::vector<PendingTransitions> pending_;
};

TP_REGISTER_ASSET_LOADER(
    "AnimatorController", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
      auto j = r.ReadJson("animation/controllers/" + name + ".json");
      // Nothing is logged here when there is no JSON to read; the caller just gets null.
      if (!j) return nullptr;
      std::string error;
      std::vector<std::string> warnings;
      auto c = AnimatorController::FromJson(*j, name, r, &error, &warnings);
      auto& log = Context::Current().log;
      // Warnings are logged before the result is checked, so those collected ahead of an error
      // still show up.
      for (auto& w : warnings) log.Warning("Controller " + name + ": " + w);
      if (!c) log.Error("Controller " + name + ": " + error);
      return c;
    });

}  // namespace

// Returns null on failure and drops the partly filled controller with it. Both output pointers may
// be null. The error text is written only on failure, whereas warnings can be added either way.
std::shared_ptr<AnimatorController> AnimatorController::FromJson(const Json& j, const std::string& name,
                                                                 Resources& resources, std::string* error,
                                                                 std::vector<std::string>* warnings) {
  auto c = std::make_shared<AnimatorController>();
  c->name = name;
  try {
    if (!j.is_object()) throw LoadError("a controller must be a JSON object");
    // Parameters are optional, but a layer that refers to one then fails to load.
    if (auto it = j.find("parameters"); it != j.end()) Parser(*c, resources, warnings).Parameters(*it);
    auto layers = j.find("layers");
    if (layers == j.end() || !layers->is_array() || layers->empty())
      throw LoadError("a controller needs a non-empty \"layers\" list");
    // One parser reads the layers in list order, which fixes their indices and decides which one
    // gets the default weight of 1.
    Parser p(*c, resources, warnings);
    for (const Json& lj : *layers) p.Layer(lj);
  } catch (const std::exception& e) {
    // JSON library errors arrive here too, for example when value() finds a number where a layer's
    // name should be a string.
    if (error) *error = e.what();
    return nullptr;
  }
  return c;
}

}  // namespace tp
