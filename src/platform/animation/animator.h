#pragma once
// The animation state machine on a character: it runs an AnimatorController
// on its own parameters and writes the resulting pose into the bones of its
// rig (an Avatar) as local rotations and positions, once per frame.
//
//   auto* anim = go->AddComponent<Animator>();
//   anim->runtimeAnimatorController = resources.Get<AnimatorController>("Player");
//   anim->avatar = resources.Get<Avatar>("Pod");
//   anim->SetFloat("Movement", speed);
//   if (anim->GetCurrentAnimatorStateInfo(0).IsName("GetUp.GetUpFromBelly")) …
//   anim->Play("GetUp.GetUpFromBack", 0, 0);   // from its start
//
// Bones are found by name under `skeletonRoot` (or under this object), and
// found again when the rig or controller changes, when a bone is destroyed,
// or on Rebind(). Swapping the rig (avatar = knight) keeps the controller's
// state and parameters.
//
// Per layer and frame: the playing state's time moves on; an any-state
// transition or one of the state's own whose conditions hold (and whose exit
// time has come) starts; a cross-fade blends the two states' poses. Layers
// above the base one override (or add to) the bones in their mask by their
// weight. With applyRootMotion the root bone's travel across the floor moves
// this object instead of the hips.
//
// State behaviours hear OnStateEnter when a state starts playing (at the start
// of a cross-fade into it), OnStateUpdate on each later frame while it plays,
// and OnStateExit when it stops (at the end of a cross-fade out of it). Play()
// switches at once (behaviours hear it at once); restarting the state that
// already plays only resets its time.
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/animation/animator_controller.h"
#include "platform/animation/avatar.h"
#include "platform/animation/state_machine_behaviour.h"

namespace tp {

class Animator : public Behaviour {
  TP_TYPE(Animator)
 public:
  AnimatorController* runtimeAnimatorController = nullptr;
  Avatar* avatar = nullptr;
  bool applyRootMotion = false;
  float speed = 1;
  Ref<Transform> skeletonRoot;  // where the bones are; empty: this object

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, runtimeAnimatorController, avatar, applyRootMotion, speed, skeletonRoot);
  }

  static int StringToHash(const std::string& s) { return AnimatorStringToHash(s); }

  // --- parameters (a name the controller lacks is ignored; reads give 0/false) ---
  void SetBool(const std::string& name, bool v);
  void SetFloat(const std::string& name, float v);
  void SetInteger(const std::string& name, int v);
  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  bool GetBool(const std::string& name);
  float GetFloat(const std::string& name);
  int GetInteger(const std::string& name);
  bool HasParameter(const std::string& name);
  void SetBool(int hash, bool v);
  void SetFloat(int hash, float v);
  void SetInteger(int hash, int v);
  void SetTrigger(int hash);
  void ResetTrigger(int hash);
  bool GetBool(int hash);
  float GetFloat(int hash);
  int GetInteger(int hash);

  // --- layers ---
  int layerCount();
  std::string GetLayerName(int layer);
  int GetLayerIndex(const std::string& name);  // -1 when none
  float GetLayerWeight(int layer);
  void SetLayerWeight(int layer, float weight);  // clamped to 0..1; the base layer always counts fully

  // --- states ---
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer);
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer);  // empty unless cross-fading
  bool IsInTransition(int layer);
  bool HasState(int layer, int stateHash);
  // Plays a state by full name ("GetUp.GetUpFromBelly"), layer-qualified
  // path or short name. layer -1: the first layer that has it. With the
  // default normalizedTime a state that already plays goes on, another one
  // starts from its beginning; 0 always starts from the beginning.
  void Play(const std::string& stateName, int layer = -1,
            float normalizedTime = -std::numeric_limits<float>::infinity());
  void Play(int stateHash, int layer = -1, float normalizedTime = -std::numeric_limits<float>::infinity());
  // Cross-fades into a state over `seconds`.
  void CrossFadeInFixedTime(const std::string& stateName, float seconds, int layer = -1,
                            float normalizedTime = -std::numeric_limits<float>::infinity());
  // The same over a share of the current state's length.
  void CrossFade(const std::string& stateName, float normalizedDuration, int layer = -1,
                 float normalizedTime = -std::numeric_limits<float>::infinity());

  // --- rig ---
  Transform* GetBoneTransform(HumanBodyBones bone);
  Transform* GetBone(const std::string& name);
  // Finds the bones again (after the model under this object changed).
  void Rebind();
  bool isInitialized() const { return bound_ != nullptr; }
  // Root travel of the last update (world space), applied or not.
  Vector3 deltaPosition() const { return deltaPosition_; }

  // Behaviours made for this animator, by type.
  template <class T>
  T* GetBehaviour() {
    EnsureController();
    for (auto& b : allBehaviours_)
      if (auto* t = dynamic_cast<T*>(b.get())) return t;
    return nullptr;
  }

  // One animation step of `dt` seconds (Update calls it with the frame time).
  void Tick(float dt);
  // Writes the pose of the states as they stand into the bones, without moving
  // time, taking transitions or applying root motion (after Play, to see the
  // new state's first frame at once).
  void EvaluatePose();
  void Update() override;

 private:
  struct Playback {
    int state = -1;
    float time = 0;      // normalized
    float prevTime = 0;  // before this update
    bool fresh = true;   // entered during this update: no OnStateUpdate yet
  };
  struct LayerRun {
    float weight = 0;
    Playback cur, next;
    bool inTransition = false;
    float elapsed = 0, duration = 0;  // seconds
    std::vector<std::vector<StateMachineBehaviour*>> stateBehaviours;  // own, then the machines' around it
    std::vector<std::vector<StateMachineBehaviour*>> machineBehaviours;
  };
  struct Value {
    float f = 0;
    int i = 0;
    bool b = false;
  };
  struct PendingPlay {
    int layer, state;
    float time, fade;
  };
  struct BonePose {
    Vector4 acc{0};  // weighted sum of rotations while sampling
    Quaternion rot{1, 0, 0, 0};
    Vector3 pos{0};
    float cover = 0;  // how much of this bone the samples cover (0: untouched)
  };

  bool EnsureController();
  void EnsureBones();
  void InitLayer(int li);
  int ParamIndex(const std::string& name, AnimatorControllerParameterType want);
  int ParamIndex(int hash, AnimatorControllerParameterType want);
  void SetValue(int index, const Value& v);
  AnimatorStateInfo Info(int li, const Playback& p) const;
  float StateLength(const AnimatorState& s) const;
  float StateSpeed(const AnimatorState& s) const;
  bool ConditionsHold(const AnimatorTransition& t) const;
  bool ExitTimeReached(const AnimatorTransition& t, const Playback& p, const AnimatorState& s) const;
  void ConsumeTriggers(const AnimatorTransition& t);
  // Follows a transition target down through machine entries (and up through
  // exits) to a state; calls the machines' enter/exit behaviours on the way.
  int ResolveTarget(int li, const AnimatorTransition& t, int fromMachine);
  int EnterMachine(int li, int machine);
  void Fire(int li, const AnimatorTransition& t, int fromState);
  void StartState(int li, int state, float time, float fadeSeconds);
  void FinishTransition(int li);
  void UpdateLayer(int li, float dt);
  void Enter(int li, const Playback& p);
  void Exit(int li, const Playback& p);
  void DoPlay(int li, int state, float time, float fade);
  void QueuePlay(int li, int state, float time, float fade);
  void FlushPlays();
  void SampleState(int li, const Playback& p, float weight, std::vector<BonePose>& out, Vector3& rootDelta,
                   float dt);
  void SampleMotion(const Motion& m, float nt, bool loop, float weight, std::vector<BonePose>& out) const;
  Vector3 RootOffset(const Motion& m, float nt, bool loop) const;
  const std::vector<int>& TrackBones(const AnimationClip* clip) const;
  void ApplyPose(const std::vector<BonePose>& pose, const Vector3& rootDelta, bool moveRoot);
  void WritePose(bool moveRoot);
  void PlayByName(const std::string& name, int layer, float time, float fade, bool normalizedFade);

  AnimatorController* bound_ = nullptr;
  Avatar* boundAvatar_ = nullptr;
  Transform* boundRoot_ = nullptr;
  bool bonesFound_ = false;
  std::vector<Ref<Transform>> bones_;  // by avatar bone index
  std::vector<Value> values_;
  std::vector<LayerRun> layers_;
  std::vector<std::shared_ptr<StateMachineBehaviour>> allBehaviours_;
  std::vector<PendingPlay> pendingPlays_;
  int dispatching_ = 0;
  int resolveDepth_ = 0;
  bool inTick_ = false;
  Vector3 deltaPosition_{0};
  mutable std::unordered_map<const AnimationClip*, std::vector<int>> trackBones_;
  std::vector<BonePose> scratch_, layerScratch_;
  mutable std::vector<char> seen_;
};

}  // namespace tp
