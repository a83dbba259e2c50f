#pragma once
// The animation state machine as data: parameters, layers, state machines
// with states and sub-state machines, transitions on parameters, blend trees.
// Controllers live in assets/animation/controllers/<name>.json:
//
// {"parameters": [{"name": "IsGrounded", "type": "Bool", "default": true},
//                 {"name": "Movement", "type": "Float"}, {"name": "Jump", "type": "Trigger"}, …],
//  "layers": [{"name": "Base Layer", "weight": 1, "blending": "Override", "mask": ["LeftUpperArm", …],
//              "stateMachine": MACHINE}]}
//
// MACHINE: {"name": "GetUp", "defaultState": "GetUpFromBelly",
//           "states": [STATE…], "stateMachines": [MACHINE…],
//           "anyState": [TRANSITION…],   transitions from any state of the layer
//           "entry": [TRANSITION…],      tried in order when the machine is entered; else defaultState
//           "exit": [TRANSITION…],       tried in the parent when a state leaves through "exit"
//           "behaviours": [BEHAVIOUR…]}
// STATE:   {"name": "Grounded", "motion": "Idle" | {"blendTree": {"parameter": "Movement",
//              "children": [{"clip": "Idle", "threshold": 0}, {"clip": "Run", "threshold": 4}]}},
//           "speed": 1, "speedParameter": "", "tag": "", "behaviours": [...], "transitions": [...]}
//           (a state without motion leaves the pose to the layers below it)
// TRANSITION: {"to": "Jump" | "GetUp.GetUpFromBack" | "Dances", or "exit": true,
//              "conditions": [{"parameter": "Movement", "mode": "Greater", "threshold": 0.1}]
//                            (or the short form ["Movement", "Greater", 0.1]),
//              "hasExitTime": false, "exitTime": 1, "duration": 0.1, "fixedDuration": true,
//              "offset": 0, "canTransitionToSelf": false}
// Condition modes: If, IfNot (bools and triggers), Greater, Less (floats and
// ints), Equals, NotEqual (ints). A transition target is looked up among its
// machine's own states and machines first, then by full name in the layer.
#include <memory>
#include <string>
#include <vector>

#include "platform/animation/animation_clip.h"

namespace tp {

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
  std::string name;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  int nameHash = 0;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

enum class AnimatorConditionMode { If = 1, IfNot = 2, Greater = 3, Less = 4, Equals = 6, NotEqual = 7 };

struct AnimatorCondition {
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  std::string parameter;
  float threshold = 0;
  int parameterIndex = -1;  // -1: the controller has no such parameter (never true)
};

struct BlendTreeChild {
  AnimationClip* clip = nullptr;
  float threshold = 0;
  float timeScale = 1;
};

// A clip, a 1D blend tree of clips, or nothing.
struct Motion {
  AnimationClip* clip = nullptr;
  bool isBlendTree = false;
  std::string blendParameter;
  int blendParameterIndex = -1;
  std::vector<BlendTreeChild> children;  // by rising threshold
  bool empty() const { return !clip && children.empty(); }
};

struct BehaviourSpec {
  std::string type;
  Json fields;
};

struct AnimatorTransition {
  enum class Target { State, Machine, Exit };
  Target target = Target::State;
  int destination = -1;  // a state or machine index in the layer
  std::vector<AnimatorCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;
  float duration = 0.1f;
  bool hasFixedDuration = true;
  float offset = 0;
  bool canTransitionToSelf = false;
  std::string destinationName;
};

struct AnimatorState {
  std::string name;
  std::string fullName;  // within the layer: "GetUp.GetUpFromBelly"
  int machine = 0;       // the machine it belongs to
  int fullPathHash = 0, nameHash = 0, shortNameHash = 0, tagHash = 0;
  std::string tag;
  Motion motion;
  float speed = 1;
  std::string speedParameter;
  int speedParameterIndex = -1;
  std::vector<BehaviourSpec> behaviours;
  std::vector<AnimatorTransition> transitions;
};

struct AnimatorStateMachine {
  std::string name;
  std::string fullName;  // "" for the layer's root machine
  int parent = -1;
  int pathHash = 0;
  AnimatorTransition defaultTarget;  // the default state or machine
  std::vector<int> states, machines;
  std::vector<AnimatorTransition> entry, exit, anyState;
  std::vector<BehaviourSpec> behaviours;
};

enum class AnimatorLayerBlendingMode { Override = 0, Additive = 1 };

struct AnimatorControllerLayer {
  std::string name;
  float defaultWeight = 0;
  AnimatorLayerBlendingMode blendingMode = AnimatorLayerBlendingMode::Override;
  std::vector<std::string> mask;  // bones this layer may move; empty: all
  std::vector<AnimatorState> states;
  std::vector<AnimatorStateMachine> machines;  // [0] is the root

  // A state by its full name in the layer, the layer-qualified path or its
  // short name (the first such state); -1 when none.
  int FindState(const std::string& name) const;
  int FindStateByHash(int hash) const;
};

class AnimatorController : public Asset {
  TP_TYPE(AnimatorController)
  std::vector<AnimatorControllerParameter> parameters;
  std::vector<AnimatorControllerLayer> layers;

  int ParameterIndex(const std::string& name) const;
  int ParameterIndex(int nameHash) const;

  // Parses a controller file; clips are taken from `resources` by name.
  // Null with `error` set when it is malformed; problems that leave a usable
  // controller (a behaviour type nobody registered) go to `warnings`.
  static std::shared_ptr<AnimatorController> FromJson(const Json& j, const std::string& name, Resources& resources,
                                                      std::string* error, std::vector<std::string>* warnings);
};

// Stable name hashes of states, machines, parameters and tags.
int AnimatorStringToHash(const std::string& s);

}  // namespace tp
