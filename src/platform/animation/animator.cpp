/*
 * Runs an AnimatorController's layered state machines and writes the blended pose onto the rig's
 * bones. A Tick advances the layers, fires at most one transition in each, lets state behaviours
 * react, then samples the playing clips and moves the transforms. Parameter, state and play calls
 * first go through EnsureController, which rebuilds the run-time state when another controller has
 * been assigned. Behaviours may call back into the animator, so dispatching_ counts the open
 * callbacks: while it is above zero no rebinding happens and play requests wait in pendingPlays_
 * for FlushPlays. Bones are bound separately, when a pose is written or a bone is asked for.
 */
#include "platform/animation/animator.h"

#include <algorithm>
#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(Animator);

// --- small pieces ------------------------------------------------------------------

bool AnimatorStateInfo::IsName(const std::string& n) const {
  // An info without a full name describes no state, so it matches no name.
  if (fullName.empty()) return false;
  int h = AnimatorStringToHash(n);
  return h == fullPathHash || h == nameHash || h == shortNameHash;
}

bool AnimatorStateInfo::IsTag(const std::string& t) const {
  return valid() && AnimatorStringToHash(t) == tagHash;
}

StateBehaviourRegistry& StateBehaviourRegistry::Get() {
  // Built on first use, so it exists for whichever caller comes first, even during static
  // initialisation.
  static StateBehaviourRegistry r;
  return r;
}

std::shared_ptr<StateMachineBehaviour> StateBehaviourRegistry::Make(const std::string& name) const {
  auto it = factories_.find(name);
  // An unknown name gives null, and EnsureController then leaves that behaviour out.
  return it == factories_.end() ? nullptr : it->second();
}

namespace {

// Loads a behaviour's authored fields from its entry in the controller.
class BehaviourLoad : public LoadContext {
 public:
  BehaviourLoad(Context& ctx, std::string label) : ctx_(ctx), label_(std::move(label)) {}
  void Defer(std::function<void()> fn) override { deferred_.push_back(std::move(fn)); }
  // A controller's behaviours are loaded apart from a scene, so object ids resolve to nothing
  // here; templates and assets are still found through the resources.
  GameObject* FindById(const std::string&) override { return nullptr; }
  GameObject* TemplateByPath(const std::string& path) override { return ctx_.resources().LoadTemplate(path); }
  Asset* AssetByName(const std::string& type, const std::string& name) override {
    return ctx_.resources().GetNamed(type, name);
  }
  void Error(const std::string& what) override {
    ctx_.log.Error(label_ + ": " + (field ? std::string(field) + ": " : std::string()) + what);
  }
  // Called once DeclareFields has returned, so postponed work sees the other fields already
  // loaded.
  void RunDeferred() {
    for (size_t i = 0; i < deferred_.size(); ++i) deferred_[i]();
    deferred_.clear();
  }

 private:
  Context& ctx_;
  std::string label_;
  std::vector<std::function<void()>> deferred_;
};

bool MotionLoops(const Motion& m) {
  // A blend tree takes its looping from its first child, whatever the other children say. A motion
  // with no clip at all does not loop.
  if (m.clip) return m.clip->isLooping;
  return !m.children.empty() && m.children.front().clip->isLooping;
}

// Position within one pass, 0..1.
float PassPosition(float nt, bool loop) {
  // A one-shot stops at its last pose, while a loop keeps only the fraction: 2.25 gives 0.25, and
  // exactly 1 gives 0, the first pose again.
  if (!loop) return std::clamp(nt, 0.f, 1.f);
  float f = nt - std::floor(nt);
  return f < 0 ? 0 : f;
}

void Accumulate(Vector4& acc, const Quaternion& q, float w) {
  Vector4 v(q.x, q.y, q.z, q.w);
  // q and -q are the same rotation. Flipping to the side of the running sum keeps two nearly equal
  // rotations from cancelling each other out.
  if (glm::dot(acc, v) < 0) v = -v;
  acc += v * w;
}

Quaternion FromAcc(const Vector4& acc) {
  // Dividing by the length makes the weighted sum a unit quaternion whatever the weights add up
  // to. A sum that cancelled to almost nothing has no direction, so it becomes the identity. The
  // Quaternion constructor takes w first.
  float len = glm::length(acc);
  if (len < 1e-8f) return Quaternion(1, 0, 0, 0);
  Vector4 n = acc / len;
  return Quaternion(n.w, n.x, n.y, n.z);
}

// Limits nested ResolveTarget calls, so machines whose entries and exits lead round in a circle
// end in an error rather than a stack overflow.
constexpr int kMaxResolveDepth = 32;

}  // namespace

// --- controller binding ---------------------------------------------------------------

bool Animator::EnsureController() {
  // A controller swapped from inside a behaviour takes effect after the callbacks.
  if (runtimeAnimatorController == bound_ || dispatching_ > 0) return bound_ != nullptr;
  // Set before the layers are built, so calls that behaviours make from InitLayer below pass the
  // check above and see this controller.
  bound_ = runtimeAnimatorController;
  // Layer, state and parameter indices belong to the old controller, so everything that holds them
  // goes, queued plays included. Parameter values set earlier are lost in a swap.
  layers_.clear();
  values_.clear();
  allBehaviours_.clear();
  pendingPlays_.clear();
  if (!bound_) return false;
  AnimatorController& c = *bound_;
  for (auto& p : c.parameters) {
    Value v;
    v.f = p.defaultFloat;
    v.i = p.defaultInt;
    // A trigger starts unset even when the controller gives it a default of true.
    v.b = p.type == AnimatorControllerParameterType::Trigger ? false : p.defaultBool;
    values_.push_back(v);
  }
  Context& ctx = gameObject()->world().context();
  // Builds this animator's own instances from the authored specs. allBehaviours_ keeps them alive,
  // and the per-machine and per-state lists hold plain pointers into it, so the two must be
  // cleared together.
  auto make = [&](const std::vector<BehaviourSpec>& specs, const std::string& where) {
    std::vector<StateMachineBehaviour*> out;
    for (const auto& spec : specs) {
      auto b = StateBehaviourRegistry::Get().Make(spec.type);
      if (!b) continue;
      BehaviourLoad lc(ctx, "Controller " + c.name + ", " + where + ", " + spec.type);
      JsonFieldLoader loader(spec.fields, lc);
      Fields f(loader);
      b->DeclareFields(f);
      lc.RunDeferred();
      out.push_back(b.get());
      allBehaviours_.push_back(std::move(b));
    }
    return out;
  };
  layers_.resize(c.layers.size());
  for (size_t li = 0; li < c.layers.size(); ++li) {
    const auto& layer = c.layers[li];
    LayerRun& L = layers_[li];
    // The base layer starts at full weight whatever its defaultWeight says.
    L.weight = li == 0 ? 1.f : layer.defaultWeight;
    L.machineBehaviours.resize(layer.machines.size());
    for (size_t m = 0; m < layer.machines.size(); ++m)
      L.machineBehaviours[m] = make(layer.machines[m].behaviours, layer.name + "." + layer.machines[m].fullName);
    L.stateBehaviours.resize(layer.states.size());
    for (size_t s = 0; s < layer.states.size(); ++s) {
      const auto& st = layer.states[s];
      // A state also reports to the behaviours of the machines around it. The walk collects
      // machines from the inside out and the list is filled in reverse: a state in machine 2,
      // whose parent is 0, calls machine 0's behaviours first, then machine 2's, then its own.
      // States under the same machine share that machine's instances.
      std::vector<int> chain;
      for (int m = st.machine; m >= 0; m = layer.machines[size_t(m)].parent) chain.push_back(m);
      auto& list = L.stateBehaviours[s];
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (auto* b : L.machineBehaviours[size_t(*it)]) list.push_back(b);
      for (auto* b : make(st.behaviours, layer.name + "." + st.fullName)) list.push_back(b);
    }
  }
  // Held up over all layers, so a play requested while one layer starts waits until the others
  // have their start state too; FlushPlays then carries it out.
  ++dispatching_;
  for (size_t li = 0; li < layers_.size(); ++li) InitLayer(int(li));
  --dispatching_;
  FlushPlays();
  return bound_ != nullptr;
}

void Animator::InitLayer(int li) {
  // Machine 0 is the layer's root. Finding the start state can already call machine behaviours and
  // use up triggers.
  int s = EnterMachine(li, 0);
  LayerRun& L = layers_[size_t(li)];
  L.cur = Playback{};
  L.inTransition = false;
  // With no start state the layer idles at -1 until something is played on it.
  if (s < 0) return;
  L.cur.state = s;
  // A state entered during a Tick is fresh and gets no OnStateUpdate in that same step.
  L.cur.fresh = inTick_;
  Enter(li, L.cur);
}

void Animator::EnsureBones() {
  Transform* root = skeletonRoot ? skeletonRoot.get() : transform();
  // As long as an avatar is set but none of its bones were found, each call searches again, so a
  // model attached later is picked up.
  bool need = avatar != boundAvatar_ || root != boundRoot_ || (avatar && !bonesFound_);
  if (!need)
    for (auto& b : bones_)
      if (b.get() == nullptr && bonesFound_) {
        // A bone that was there is gone (the model was replaced).
        need = true;
        break;
      }
  if (need) Rebind();
}

void Animator::Rebind() {
  Transform* root = skeletonRoot ? skeletonRoot.get() : transform();
  boundAvatar_ = avatar;
  boundRoot_ = root;
  bones_.clear();
  // The cached track maps hold indices into the previous avatar's bones, so they cannot outlive
  // it.
  trackBones_.clear();
  bonesFound_ = false;
  if (!avatar) return;
  // bones_ runs parallel to avatar->bones, so one index serves the rig, the transforms and the
  // sampled poses. A bone the model lacks keeps its slot as null.
  bones_.resize(avatar->bones.size());
  bool any = false;
  std::vector<bool> found(avatar->bones.size(), false);
  for (size_t i = 0; i < avatar->bones.size(); ++i) {
    Transform* t = FindDeep(root, avatar->bones[i].name);
    bones_[i] = Ref<Transform>(t);
    found[i] = t != nullptr;
    any = any || t;
  }
  bonesFound_ = any;
  // Bones the rig names but the model lacks are left out for good (not re-searched each frame).
  if (any)
    for (size_t i = 0; i < bones_.size(); ++i)
      if (!found[i]) bones_[i] = Ref<Transform>();
}

// --- parameters ---------------------------------------------------------------------

int Animator::ParamIndex(const std::string& name, AnimatorControllerParameterType want) {
  // Binding here lets parameters be set before the first Tick. An unknown name and a parameter of
  // another type both give -1, which the setters ignore and the getters answer with false or 0.
  if (!EnsureController()) return -1;
  int i = bound_->ParameterIndex(name);
  if (i < 0 || bound_->parameters[size_t(i)].type != want) return -1;
  return i;
}

int Animator::ParamIndex(int hash, AnimatorControllerParameterType want) {
  if (!EnsureController()) return -1;
  int i = bound_->ParameterIndex(hash);
  if (i < 0 || bound_->parameters[size_t(i)].type != want) return -1;
  return i;
}

void Animator::SetBool(const std::string& n, bool v) {
  if (int i = ParamIndex(n, AnimatorControllerParameterType::Bool); i >= 0) values_[size_t(i)].b = v;
}
void Animator::SetFloat(const std::string& n, float v) {
  if (int i = ParamIndex(n, AnimatorControllerParameterType::Float); i >= 0) values_[size_t(i)].f = v;
}
void Animator::SetInteger(const std::string& n, int v) {
  if (int i = ParamIndex(n, AnimatorControllerParameterType::Int); i >= 0) values_[size_t(i)].i = v;
}
void Animator::SetTrigger(const std::string& n) {
  // A trigger is a flag that stays set until a transition that lists it fires, or until
  // ResetTrigger.
  if (int i = ParamIndex(n, AnimatorControllerParameterType::Trigger); i >= 0) values_[size_t(i)].b = true;
}
void Animator::ResetTrigger(const std::string& n) {
  if (int i = ParamIndex(n, AnimatorControllerParameterType::Trigger); i >= 0) values_[size_t(i)].b = false;
}
bool Animator::GetBool(const std::string& n) {
  int i = ParamIndex(n, AnimatorControllerParameterType::Bool);
  // Triggers can be read as bools too, which tells whether one is still waiting to be used.
  if (i < 0) i = ParamIndex(n, AnimatorControllerParameterType::Trigger);
  return i >= 0 && values_[size_t(i)].b;
}
float Animator::GetFloat(const std::string& n) {
  int i = ParamIndex(n, AnimatorControllerParameterType::Float);
  return i >= 0 ? values_[size_t(i)].f : 0.f;
}
int Animator::GetInteger(const std::string& n) {
  int i = ParamIndex(n, AnimatorControllerParameterType::Int);
  return i >= 0 ? values_[size_t(i)].i : 0;
}
bool Animator::HasParameter(const std::string& n) {
  // Asks for the name alone, so a parameter of any type counts.
  return EnsureController() && bound_->ParameterIndex(n) >= 0;
}
// The overloads from here on take a hash in place of the name, with the same type check and the
// same silent answer to a miss.
void Animator::SetBool(int h, bool v) {
  if (int i = ParamIndex(h, AnimatorControllerParameterType::Bool); i >= 0) values_[size_t(i)].b = v;
}
void Animator::SetFloat(int h, float v) {
  if (int i = ParamIndex(h, AnimatorControllerParameterType::Float); i >= 0) values_[size_t(i)].f = v;
}
void Animator::SetInteger(int h, int v) {
  if (int i = ParamIndex(h, AnimatorControllerParameterType::Int); i >= 0) values_[size_t(i)].i = v;
}
void Animator::SetTrigger(int h) {
  if (int i = ParamIndex(h, AnimatorControllerParameterType::Trigger); i >= 0) values_[size_t(i)].b = true;
}
void Animator::ResetTrigger(int h) {
  if (int i = ParamIndex(h, AnimatorControllerParameterType::Trigger); i >= 0) values_[size_t(i)].b = false;
}
bool Animator::GetBool(int h) {
  int i = ParamIndex(h, AnimatorControllerParameterType::Bool);
  if (i < 0) i = ParamIndex(h, AnimatorControllerParameterType::Trigger);
  return i >= 0 && values_[size_t(i)].b;
}
float Animator::GetFloat(int h) {
  int i = ParamIndex(h, AnimatorControllerParameterType::Float);
  return i >= 0 ? values_[size_t(i)].f : 0.f;
}
int Animator::GetInteger(int h) {
  int i = ParamIndex(h, AnimatorControllerParameterType::Int);
  return i >= 0 ? values_[size_t(i)].i : 0;
}

// --- layers -------------------------------------------------------------------------

int Animator::layerCount() { return EnsureController() ? int(layers_.size()) : 0; }

std::string Animator::GetLayerName(int layer) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return {};
  return bound_->layers[size_t(layer)].name;
}

int Animator::GetLayerIndex(const std::string& n) {
  if (!EnsureController()) return -1;
  for (size_t i = 0; i < bound_->layers.size(); ++i)
    if (bound_->layers[i].name == n) return int(i);
  return -1;
}

float Animator::GetLayerWeight(int layer) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return 0;
  return layers_[size_t(layer)].weight;
}

void Animator::SetLayerWeight(int layer, float w) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return;
  // Clamping would let NaN through, so a weight that is not finite becomes 0. WritePose reads this
  // weight for the layers above the base.
  layers_[size_t(layer)].weight = std::isfinite(w) ? std::clamp(w, 0.f, 1.f) : 0.f;
}

// --- state information --------------------------------------------------------------

float Animator::StateLength(const AnimatorState& s) const {
  // Seconds that one pass takes at speed 1. For a blend tree this follows the blend parameter, so
  // the length can change while the state plays.
  const Motion& m = s.motion;
  if (m.clip) return m.clip->length;
  // A state without motion counts as one second long, so its time still advances and exit times
  // can be reached.
  if (m.children.empty()) return 1;
  float x = m.blendParameterIndex >= 0 ? values_[size_t(m.blendParameterIndex)].f : 0;
  auto len = [](const BlendTreeChild& c) { return c.clip->length / (c.timeScale > 0 ? c.timeScale : 1); };
  const auto& ch = m.children;
  if (ch.size() == 1 || x <= ch.front().threshold) return len(ch.front());
  if (x >= ch.back().threshold) return len(ch.back());
  for (size_t i = 0; i + 1 < ch.size(); ++i)
    if (x < ch[i + 1].threshold) {
      // Lengths are mixed by the parameter's place between two ascending thresholds. With
      // thresholds 0 and 1, lengths 2 and 1 and x = 0.25, the pass takes 2 * 0.75 + 1 * 0.25 =
      // 1.75 seconds.
      float span = ch[i + 1].threshold - ch[i].threshold;
      float f = span > 0 ? (x - ch[i].threshold) / span : 0;
      return len(ch[i]) * (1 - f) + len(ch[i + 1]) * f;
    }
  return len(ch.back());
}

float Animator::StateSpeed(const AnimatorState& s) const {
  float v = s.speed;
  // The parameter multiplies the authored speed, so a value of 0 freezes the state.
  if (s.speedParameterIndex >= 0) v *= values_[size_t(s.speedParameterIndex)].f;
  return v;
}

AnimatorStateInfo Animator::Info(int li, const Playback& p) const {
  AnimatorStateInfo info;
  if (!bound_ || p.state < 0) return info;
  const auto& s = bound_->layers[size_t(li)].states[size_t(p.state)];
  info.fullPathHash = s.fullPathHash;
  info.nameHash = s.nameHash;
  info.shortNameHash = s.shortNameHash;
  info.tagHash = s.tagHash;
  // Neither wrapped nor clamped: 2.25 means two passes done and a quarter of the third.
  info.normalizedTime = p.time;
  info.length = StateLength(s);
  info.speed = StateSpeed(s);
  info.loop = MotionLoops(s.motion);
  info.fullName = s.fullName;
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return {};
  return Info(layer, layers_[size_t(layer)].cur);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return {};
  const LayerRun& L = layers_[size_t(layer)];
  return L.inTransition ? Info(layer, L.next) : AnimatorStateInfo{};
}

bool Animator::IsInTransition(int layer) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return false;
  return layers_[size_t(layer)].inTransition;
}

bool Animator::HasState(int layer, int hash) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return false;
  return bound_->layers[size_t(layer)].FindStateByHash(hash) >= 0;
}

// --- transitions --------------------------------------------------------------------

bool Animator::ConditionsHold(const AnimatorTransition& t) const {
  // All conditions must hold, and an empty list holds, which lets a transition depend on its exit
  // time alone.
  for (const auto& c : t.conditions) {
    // A condition whose parameter was not found blocks its transition.
    if (c.parameterIndex < 0) return false;
    const Value& v = values_[size_t(c.parameterIndex)];
    bool isInt = bound_->parameters[size_t(c.parameterIndex)].type == AnimatorControllerParameterType::Int;
    bool ok = false;
    switch (c.mode) {
      case AnimatorConditionMode::If: ok = v.b; break;
      case AnimatorConditionMode::IfNot: ok = !v.b; break;
      case AnimatorConditionMode::Greater: ok = isInt ? float(v.i) > c.threshold : v.f > c.threshold; break;
      case AnimatorConditionMode::Less: ok = isInt ? float(v.i) < c.threshold : v.f < c.threshold; break;
      // Equality reads the integer value and rounds the threshold, so 2.6 is compared as 3.
      case AnimatorConditionMode::Equals: ok = v.i == int(std::lround(c.threshold)); break;
      case AnimatorConditionMode::NotEqual: ok = v.i != int(std::lround(c.threshold)); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool Animator::ExitTimeReached(const AnimatorTransition& t, const Playback& p, const AnimatorState& s) const {
  if (!t.hasExitTime) return true;
  // With an exit time of 0.75, a step from 0.7 to 0.8 goes from floor(-0.05) = -1 to floor(0.05) =
  // 0 and passes. The step from 0.8 to 0.9 stays at 0 and does not; the next chance comes at 1.75.
  if (MotionLoops(s.motion) && t.exitTime < 1) {
    // Once in every pass, when the pass crosses the exit time.
    return std::floor(p.prevTime - t.exitTime) < std::floor(p.time - t.exitTime);
  }
  // Otherwise the exit time is a point in the whole run, and it stays reached, so a condition that
  // comes true later can still fire.
  return p.time >= t.exitTime;
}

void Animator::ConsumeTriggers(const AnimatorTransition& t) {
  // One SetTrigger serves one transition. The values are shared by the layers, so a layer updated
  // later in the same step no longer sees the trigger.
  for (const auto& c : t.conditions)
    if (c.parameterIndex >= 0 &&
        bound_->parameters[size_t(c.parameterIndex)].type == AnimatorControllerParameterType::Trigger)
      values_[size_t(c.parameterIndex)].b = false;
}

int Animator::EnterMachine(int li, int machine) {
  const auto& layer = bound_->layers[size_t(li)];
  const auto& m = layer.machines[size_t(machine)];
  // The root machine gets no enter callback.
  if (machine != 0)
    for (auto* b : layers_[size_t(li)].machineBehaviours[size_t(machine)]) b->OnStateMachineEnter(*this, m.pathHash);
  int result = -1;
  // Tracks whether an entry was chosen, not whether it led anywhere: an entry that resolves to -1
  // does not fall back to the default target.
  bool taken = false;
  // Order is priority, as the first entry whose conditions hold wins.
  for (const auto& t : m.entry)
    if (ConditionsHold(t)) {
      ConsumeTriggers(t);
      result = ResolveTarget(li, t, machine);
      taken = true;
      break;
    }
  if (!taken) result = ResolveTarget(li, m.defaultTarget, machine);
  return result;
}

int Animator::ResolveTarget(int li, const AnimatorTransition& t, int fromMachine) {
  if (resolveDepth_ > kMaxResolveDepth) {
    gameObject()->world().context().log.Error("Animator on " + name() + ": state machine entries and exits loop");
    return -1;
  }
  // Lowers the depth again on whichever return is taken.
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(++x) {}
    ~Depth() { --d; }
  } depth(resolveDepth_);
  const auto& layer = bound_->layers[size_t(li)];
  switch (t.target) {
    case AnimatorTransition::Target::State: return t.destination;
    case AnimatorTransition::Target::Machine: return EnterMachine(li, t.destination);
    case AnimatorTransition::Target::Exit: {
      // Leaving the root machine starts the layer over through the root's entries.
      if (fromMachine <= 0) return EnterMachine(li, 0);
      const auto& m = layer.machines[size_t(fromMachine)];
      for (auto* b : layers_[size_t(li)].machineBehaviours[size_t(fromMachine)])
        b->OnStateMachineExit(*this, m.pathHash);
      // The machine's own exit transitions are tried first. They resolve with the parent as the
      // starting point, so a further exit leaves the parent in turn.
      for (const auto& et : m.exit)
        if (ConditionsHold(et)) {
          ConsumeTriggers(et);
          return ResolveTarget(li, et, m.parent);
        }
      // Back to where the parent machine starts (it is not entered anew).
      const auto& parent = layer.machines[size_t(m.parent)];
      for (const auto& et : parent.entry)
        if (ConditionsHold(et)) {
          ConsumeTriggers(et);
          return ResolveTarget(li, et, m.parent);
        }
      return ResolveTarget(li, parent.defaultTarget, m.parent);
    }
  }
  return -1;
}

void Animator::Enter(int li, const Playback& p) {
  if (p.state < 0) return;
  // While this is raised the controller cannot be rebound, so the behaviour pointers stay valid
  // during the calls, and a play made by a behaviour is queued.
  ++dispatching_;
  AnimatorStateInfo info = Info(li, p);
  auto list = layers_[size_t(li)].stateBehaviours[size_t(p.state)];
  for (auto* b : list) b->OnStateEnter(*this, info, li);
  --dispatching_;
}

void Animator::Exit(int li, const Playback& p) {
  // A layer that had no state yet has nothing to leave.
  if (p.state < 0) return;
  ++dispatching_;
  AnimatorStateInfo info = Info(li, p);
  auto list = layers_[size_t(li)].stateBehaviours[size_t(p.state)];
  for (auto* b : list) b->OnStateExit(*this, info, li);
  --dispatching_;
}

void Animator::StartState(int li, int state, float time, float fadeSeconds) {
  LayerRun& L = layers_[size_t(li)];
  Playback p;
  p.state = state;
  p.time = p.prevTime = time;
  p.fresh = inTick_;
  // Without a fade, or with nothing to fade from, the layer cuts straight over.
  if (fadeSeconds <= 0 || L.cur.state < 0) {
    // The state that was fading in has already been entered, so it gets its exit too. The order is
    // the interrupted state's exit, the old state's exit, then the new state's enter.
    if (L.inTransition) {
      Playback interrupted = L.next;
      L.inTransition = false;
      Exit(li, interrupted);
    }
    Playback old = L.cur;
    // Replaced before the callbacks, so a behaviour that asks for the current state from its exit
    // already gets the new one.
    L.cur = p;
    Exit(li, old);
    Enter(li, L.cur);
    return;
  }
  // A new cross-fade while one runs: the running one completes first.
  if (L.inTransition) FinishTransition(li);
  // The new state is entered when the fade begins and the old one exits when it ends, so both
  // count as playing in between.
  L.next = p;
  L.inTransition = true;
  L.elapsed = 0;
  L.duration = fadeSeconds;
  Enter(li, L.next);
}

void Animator::FinishTransition(int li) {
  LayerRun& L = layers_[size_t(li)];
  if (!L.inTransition) return;
  // Copied first, because the exit callback needs the outgoing state after cur has been
  // overwritten.
  Playback old = L.cur;
  L.cur = L.next;
  L.inTransition = false;
  Exit(li, old);
}

void Animator::Fire(int li, const AnimatorTransition& t, int fromState) {
  const auto& layer = bound_->layers[size_t(li)];
  // Used up before the target is resolved, so a machine entry that asks for the same trigger finds
  // it unset.
  ConsumeTriggers(t);
  float fade = t.duration;
  // A duration that is not fixed is a share of the source state's length: 0.25 of a 2-second state
  // fades for 0.5 seconds.
  if (!t.hasFixedDuration && fromState >= 0) fade *= StateLength(layer.states[size_t(fromState)]);
  int fromMachine = fromState >= 0 ? layer.states[size_t(fromState)].machine : 0;
  // Resolving may call machine behaviours, and a play from one of them must wait until this
  // transition has been made.
  ++dispatching_;
  int dest = ResolveTarget(li, t, fromMachine);
  --dispatching_;
  // A target that resolves to no state leaves the layer playing what it played.
  if (dest < 0) return;
  StartState(li, dest, t.offset, fade);
}

void Animator::UpdateLayer(int li, float dt) {
  LayerRun& L = layers_[size_t(li)];
  const auto& layer = bound_->layers[size_t(li)];
  if (L.cur.state < 0) return;
  auto advance = [&](Playback& p) {
    // The previous time is kept for exit-time crossings and for the root's travel. Time counts
    // passes, so 0.1 seconds at speed 1 in a 2-second state adds 0.05.
    p.prevTime = p.time;
    const auto& s = layer.states[size_t(p.state)];
    float len = StateLength(s);
    if (len > 0) p.time += dt * StateSpeed(s) / len;
  };
  advance(L.cur);
  if (L.inTransition) advance(L.next);
  if (L.inTransition) {
    // Fades run in seconds of the animator's step, independent of the speeds of the two states.
    L.elapsed += dt;
    if (L.elapsed >= L.duration) FinishTransition(li);
  }

  // Any-state transitions first (they may cut into a cross-fade), then the state's own.
  const AnimatorTransition* chosen = nullptr;
  // During a cross-fade the incoming state counts as the one playing.
  int playing = L.inTransition ? L.next.state : L.cur.state;
  auto inside = [&](int state, int machine) {
    for (int m = layer.states[size_t(state)].machine; m >= 0; m = layer.machines[size_t(m)].parent)
      if (m == machine) return true;
    return false;
  };
  // Any-state transitions of all the layer's machines are tried, wherever the playing state sits,
  // and the first match wins.
  for (const auto& m : layer.machines) {
    for (const auto& t : m.anyState) {
      // Without this skip a condition that stays true would restart the state, or re-enter the
      // machine, on every step.
      if (!t.canTransitionToSelf) {
        if (t.target == AnimatorTransition::Target::State && t.destination == playing) continue;
        if (t.target == AnimatorTransition::Target::Machine && inside(playing, t.destination)) continue;
      }
      if (ConditionsHold(t)) {
        chosen = &t;
        break;
      }
    }
    if (chosen) break;
  }
  // A state's own transitions wait for a running fade to end.
  if (!chosen && !L.inTransition) {
    const auto& s = layer.states[size_t(L.cur.state)];
    for (const auto& t : s.transitions)
      if (ExitTimeReached(t, L.cur, s) && ConditionsHold(t)) {
        chosen = &t;
        break;
      }
  }
  if (chosen) Fire(li, *chosen, L.inTransition ? L.next.state : L.cur.state);

  // Updates for states that were already playing before this step.
  auto update = [&](const Playback& p) {
    // A state entered in this step has just had its OnStateEnter, so its updates begin with the
    // next one.
    if (p.state < 0 || p.fresh) return;
    ++dispatching_;
    AnimatorStateInfo info = Info(li, p);
    auto list = L.stateBehaviours[size_t(p.state)];
    for (auto* b : list) b->OnStateUpdate(*this, info, li);
    --dispatching_;
  };
  update(L.cur);
  if (L.inTransition) update(L.next);
}

// --- playing by name ----------------------------------------------------------------

void Animator::QueuePlay(int li, int state, float time, float fade) { pendingPlays_.push_back({li, state, time, fade}); }

void Animator::FlushPlays() {
  // A played state's behaviours may ask for further plays, which form the next round. The limit
  // keeps behaviours that play each other in a circle from hanging the step; what is left stays
  // queued for a later flush.
  for (int round = 0; round < 8 && !pendingPlays_.empty() && dispatching_ == 0; ++round) {
    // Moved out first, because callbacks append to pendingPlays_ while the loop runs.
    auto plays = std::move(pendingPlays_);
    pendingPlays_.clear();
    for (auto& p : plays) DoPlay(p.layer, p.state, p.time, p.fade);
  }
}

void Animator::DoPlay(int li, int state, float time, float fade) {
  if (!bound_ || li < 0 || li >= int(layers_.size())) return;
  LayerRun& L = layers_[size_t(li)];
  bool playing = L.cur.state == state && !L.inTransition;
  // A time that is not finite means no particular time: a state already playing goes on
  // undisturbed, and another one starts at 0.
  if (!std::isfinite(time)) {
    if (playing) return;
    time = 0;
  }
  if (playing) {
    // Restarting the state that plays only moves its time.
    L.cur.time = L.cur.prevTime = time;
    return;
  }
  // The wanted state is already fading in, so the fade is cut short instead of entering it a
  // second time. Only the outgoing state gets a callback.
  if (L.inTransition && L.next.state == state && fade <= 0) {
    Playback old = L.cur;
    L.cur = L.next;
    L.cur.time = L.cur.prevTime = time;
    L.inTransition = false;
    Exit(li, old);
    return;
  }
  StartState(li, state, time, fade);
}

void Animator::PlayByName(const std::string& n, int layer, float time, float fade, bool normalizedFade) {
  if (!EnsureController()) return;
  int li = -1, state = -1;
  if (layer >= 0) {
    if (layer < int(layers_.size())) {
      li = layer;
      state = bound_->layers[size_t(li)].FindState(n);
    }
  } else {
    // A negative layer searches them in order, and the first layer that has the state is used.
    for (size_t i = 0; i < layers_.size() && state < 0; ++i) {
      state = bound_->layers[i].FindState(n);
      if (state >= 0) li = int(i);
    }
  }
  if (state < 0) {
    gameObject()->world().context().log.Warning("Animator on " + name() + ": no state " + n);
    return;
  }
  if (normalizedFade) {
    const LayerRun& L = layers_[size_t(li)];
    // The share is turned into seconds of the state playing now, even if the request is then
    // queued. With nothing playing it becomes 0, an immediate cut.
    fade *= L.cur.state >= 0 ? StateLength(bound_->layers[size_t(li)].states[size_t(L.cur.state)]) : 0;
  }
  if (dispatching_) {
    QueuePlay(li, state, time, fade);
    return;
  }
  DoPlay(li, state, time, fade);
  FlushPlays();  // what the state's behaviours played in turn
}

void Animator::Play(const std::string& n, int layer, float normalizedTime) {
  PlayByName(n, layer, normalizedTime, 0, false);
}

void Animator::Play(int hash, int layer, float normalizedTime) {
  if (!EnsureController()) return;
  // Same search as by name, but the request goes to the first matching layer straight from the
  // loop.
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layer >= 0 && int(i) != layer) continue;
    int s = bound_->layers[i].FindStateByHash(hash);
    if (s < 0) continue;
    if (dispatching_) {
      QueuePlay(int(i), s, normalizedTime, 0);
    } else {
      DoPlay(int(i), s, normalizedTime, 0);
      FlushPlays();
    }
    return;
  }
  gameObject()->world().context().log.Warning("Animator on " + name() + ": no state with hash " +
                                              std::to_string(hash));
}

void Animator::CrossFadeInFixedTime(const std::string& n, float seconds, int layer, float normalizedTime) {
  // A negative duration becomes 0, which DoPlay treats as a cut.
  PlayByName(n, layer, normalizedTime, std::max(0.f, seconds), false);
}

void Animator::CrossFade(const std::string& n, float normalizedDuration, int layer, float normalizedTime) {
  PlayByName(n, layer, normalizedTime, std::max(0.f, normalizedDuration), true);
}

// --- rig ----------------------------------------------------------------------------

Transform* Animator::GetBone(const std::string& n) {
  // Binds on demand, so bones can be asked for before the first pose. The result is null when the
  // avatar or the model lacks the bone.
  EnsureBones();
  if (!avatar) return nullptr;
  int i = avatar->IndexOf(n);
  return i >= 0 && size_t(i) < bones_.size() ? bones_[size_t(i)].get() : nullptr;
}

Transform* Animator::GetBoneTransform(HumanBodyBones b) { return GetBone(HumanBoneName(b)); }

const std::vector<int>& Animator::TrackBones(const AnimationClip* clip) const {
  // Track names are matched to avatar bones once per clip and cached until Rebind. A track for a
  // bone the avatar lacks maps to -1 and is skipped in sampling.
  auto it = trackBones_.find(clip);
  if (it != trackBones_.end()) return it->second;
  std::vector<int> map;
  for (const auto& t : clip->tracks) map.push_back(boundAvatar_ ? boundAvatar_->IndexOf(t.bone) : -1);
  return trackBones_.emplace(clip, std::move(map)).first->second;
}

// --- pose ---------------------------------------------------------------------------

void Animator::SampleMotion(const Motion& m, float nt, bool loop, float weight, std::vector<BonePose>& out) const {
  // Adds weighted samples to what out already holds, so several clips and both sides of a fade can
  // share it. The caller divides by the collected cover afterwards.
  if (weight <= 0 || m.empty()) return;
  auto sampleClip = [&](const AnimationClip* clip, float w) {
    if (w <= 0) return;
    float t = PassPosition(nt, loop) * clip->length;
    const auto& map = TrackBones(clip);
    auto& seen = seen_;
    seen.assign(out.size(), 0);
    for (size_t k = 0; k < clip->tracks.size(); ++k) {
      int b = map[k];
      if (b < 0 || size_t(b) >= out.size()) continue;
      const BoneTrack& tr = clip->tracks[k];
      Accumulate(out[size_t(b)].acc, clip->SampleRotation(tr, t), w);
      out[size_t(b)].pos += clip->SamplePosition(tr, t) * w;
      out[size_t(b)].cover += w;
      seen[size_t(b)] = 1;
    }
    // Bones the clip does not move hold the rest pose.
    for (size_t b = 0; b < out.size(); ++b)
      if (!seen[b]) {
        // Counting the rest pose keeps cover equal to the full weight. If one of two half-weight
        // clips moves a bone by p, the result is 0.5p / 1; without this it would be 0.5p / 0.5,
        // the full p.
        Accumulate(out[b].acc, Quaternion(1, 0, 0, 0), w);
        out[b].cover += w;
      }
  };
  if (m.clip) {
    sampleClip(m.clip, weight);
    return;
  }
  const auto& ch = m.children;
  float x = m.blendParameterIndex >= 0 ? values_[size_t(m.blendParameterIndex)].f : 0;
  if (ch.size() == 1 || x <= ch.front().threshold) return sampleClip(ch.front().clip, weight);
  if (x >= ch.back().threshold) return sampleClip(ch.back().clip, weight);
  for (size_t i = 0; i + 1 < ch.size(); ++i)
    if (x < ch[i + 1].threshold) {
      float span = ch[i + 1].threshold - ch[i].threshold;
      // Both neighbours are sampled at the same share of their pass, so clips of different lengths
      // stay in step. At x = 0.25 between thresholds 0 and 1 they weigh 0.75 and 0.25.
      float f = span > 0 ? (x - ch[i].threshold) / span : 0;
      sampleClip(ch[i].clip, weight * (1 - f));
      sampleClip(ch[i + 1].clip, weight * f);
      return;
    }
}

Vector3 Animator::RootOffset(const Motion& m, float u, bool) const {
  // u: position in the pass, 0..1 (1 is the pass's last pose, even when looping).
  auto fromClip = [&](const AnimationClip* clip) {
    // Bone 0 of the avatar carries the root's travel, and a clip without a track for it travels
    // nowhere.
    const auto& map = TrackBones(clip);
    for (size_t k = 0; k < clip->tracks.size(); ++k)
      if (map[k] == 0) return clip->SamplePosition(clip->tracks[k], u * clip->length);
    return Vector3(0);
  };
  if (m.clip) return fromClip(m.clip);
  if (m.children.empty()) return Vector3(0);
  const auto& ch = m.children;
  // Blends with the same shares as SampleMotion, so the travel matches the pose.
  float x = m.blendParameterIndex >= 0 ? values_[size_t(m.blendParameterIndex)].f : 0;
  if (ch.size() == 1 || x <= ch.front().threshold) return fromClip(ch.front().clip);
  if (x >= ch.back().threshold) return fromClip(ch.back().clip);
  for (size_t i = 0; i + 1 < ch.size(); ++i)
    if (x < ch[i + 1].threshold) {
      float span = ch[i + 1].threshold - ch[i].threshold;
      float f = span > 0 ? (x - ch[i].threshold) / span : 0;
      return fromClip(ch[i].clip) * (1 - f) + fromClip(ch[i + 1].clip) * f;
    }
  return fromClip(ch.back().clip);
}

void Animator::SampleState(int li, const Playback& p, float weight, std::vector<BonePose>& out, Vector3& rootDelta,
                           float) {
  if (p.state < 0 || weight <= 0) return;
  const auto& s = bound_->layers[size_t(li)].states[size_t(p.state)];
  bool loop = MotionLoops(s.motion);
  SampleMotion(s.motion, p.time, loop, weight, out);
  // Travel comes from the base layer alone; upper layers affect just the bones.
  if (li != 0 || s.motion.empty()) return;
  // The root's travel in this step, passes that wrapped around included.
  Vector3 d;
  if (loop) {
    // For a loop that moves 2 units per pass, a step from 0.9 to 1.1 gives 0.2 - 1.8 plus one full
    // pass of 2, which is 0.4. Without the passes term the object would jump back at each wrap.
    float a = p.prevTime, b = p.time;
    float ua = PassPosition(a, true), ub = PassPosition(b, true);
    float passes = std::floor(b) - std::floor(a);
    d = RootOffset(s.motion, ub, true) - RootOffset(s.motion, ua, true) +
        passes * (RootOffset(s.motion, 1, true) - RootOffset(s.motion, 0, true));
  } else {
    // Both ends are clamped, so a finished one-shot adds no more travel.
    d = RootOffset(s.motion, PassPosition(p.time, false), false) -
        RootOffset(s.motion, PassPosition(p.prevTime, false), false);
  }
  // Height is left out because it stays in the bone's own offset; a fade scales the travel by each
  // state's weight.
  rootDelta += Vector3(d.x, 0, d.z) * weight;
}

void Animator::ApplyPose(const std::vector<BonePose>& pose, const Vector3& rootDelta, bool moveRoot) {
  float scale = boundAvatar_->humanScale;
  for (size_t i = 0; i < bones_.size() && i < pose.size(); ++i) {
    Transform* t = bones_[i].get();
    if (!t) continue;
    const AvatarBone& rb = boundAvatar_->bones[i];
    Quaternion r = pose[i].cover > 0 ? pose[i].rot : Quaternion(1, 0, 0, 0);
    Vector3 off = pose[i].cover > 0 ? pose[i].pos : Vector3(0);
    // With root motion the object itself makes the horizontal move, so it is taken out of the root
    // bone to avoid counting it twice.
    if (i == 0 && applyRootMotion) off.x = off.z = 0;
    // The rotation offset multiplies on the right, so it turns the bone within its rest
    // orientation.
    t->SetLocalPositionAndRotation(rb.position + off * scale, rb.rotation * r);
  }
  if (!moveRoot) return;
  Transform* self = transform();
  // Turned into the object's facing. It is computed even when applyRootMotion is off, and then the
  // object stays put.
  deltaPosition_ = self->rotation() * (rootDelta * scale);
  if (applyRootMotion && deltaPosition_ != Vector3(0)) self->SetPosition(self->position() + deltaPosition_);
}

void Animator::WritePose(bool moveRoot) {
  EnsureBones();
  Vector3 rootDelta(0);
  if (boundAvatar_ && bonesFound_) {
    size_t n = boundAvatar_->bones.size();
    auto reset = [n](std::vector<BonePose>& v) {
      v.assign(n, BonePose{});
    };
    reset(scratch_);
    auto finish = [](std::vector<BonePose>& v) {
      // Turns the weighted sums into averages. Bones without cover are left alone, which avoids
      // dividing by zero.
      for (auto& b : v)
        if (b.cover > 0) {
          b.rot = FromAcc(b.acc);
          b.pos /= b.cover;
        }
    };
    const LayerRun& base = layers_[0];
    // The incoming state's share: 0.1 seconds into a 0.4-second fade gives 0.25, leaving 0.75 for
    // the outgoing one.
    float w = base.inTransition && base.duration > 0 ? std::clamp(base.elapsed / base.duration, 0.f, 1.f) : 0;
    SampleState(0, base.cur, 1 - w, scratch_, rootDelta, 0);
    if (base.inTransition) SampleState(0, base.next, w, scratch_, rootDelta, 0);
    finish(scratch_);
    for (size_t li = 1; li < layers_.size(); ++li) {
      const LayerRun& L = layers_[li];
      // Silent or idle layers are skipped before the cost of sampling.
      if (L.weight <= 0 || L.cur.state < 0) continue;
      const auto& layer = bound_->layers[li];
      reset(layerScratch_);
      Vector3 ignored(0);
      float lw = L.inTransition && L.duration > 0 ? std::clamp(L.elapsed / L.duration, 0.f, 1.f) : 0;
      SampleState(int(li), L.cur, 1 - lw, layerScratch_, ignored, 0);
      if (L.inTransition) SampleState(int(li), L.next, lw, layerScratch_, ignored, 0);
      finish(layerScratch_);
      for (size_t b = 0; b < n; ++b) {
        const BonePose& lp = layerScratch_[b];
        if (lp.cover <= 0) continue;
        // An empty mask lets the layer reach the whole rig; otherwise just the bones it names.
        if (!layer.mask.empty() &&
            std::find(layer.mask.begin(), layer.mask.end(), boundAvatar_->bones[b].name) == layer.mask.end())
          continue;
        float a = std::clamp(L.weight * std::min(lp.cover, 1.f), 0.f, 1.f);
        BonePose& bp = scratch_[b];
        // A bone the base layer left uncovered starts from the rest pose, so the upper layer has
        // something to blend with.
        if (bp.cover <= 0) {
          bp.cover = 1;
          bp.rot = Quaternion(1, 0, 0, 0);
          bp.pos = Vector3(0);
        }
        // Override moves the pose so far towards the layer's, while the other mode adds that share
        // of the layer's offset on top: at weight 0.5 a 40-degree turn adds 20 degrees.
        if (layer.blendingMode == AnimatorLayerBlendingMode::Override) {
          bp.rot = glm::slerp(bp.rot, lp.rot, a);
          bp.pos = glm::mix(bp.pos, lp.pos, a);
        } else {
          bp.rot = bp.rot * glm::slerp(Quaternion(1, 0, 0, 0), lp.rot, a);
          bp.pos += lp.pos * a;
        }
      }
    }
    ApplyPose(scratch_, rootDelta, moveRoot);
  } else {
    // Without a bound rig there is no travel, and the last step's value must not linger.
    deltaPosition_ = Vector3(0);
  }

}

void Animator::EvaluatePose() {
  if (!EnsureController()) return;
  // Rewrites the pose for the present times without advancing them, and without moving the object.
  WritePose(false);
}

// --- the step -----------------------------------------------------------------------

void Animator::Tick(float dt) {
  if (!EnsureController()) return;
  // A negative or non-finite step is treated as no time passing, so it cannot spoil the stored
  // times.
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  float step = dt * speed;
  // Set after binding, so start states entered by EnsureController above are not fresh and are
  // updated in this very step.
  inTick_ = true;
  ++dispatching_;
  for (size_t li = 0; li < layers_.size(); ++li) UpdateLayer(int(li), step);
  --dispatching_;
  // Plays requested by the behaviours take effect before the pose is written, so the pose already
  // shows them.
  FlushPlays();

  WritePose(true);

  // OnStateMove comes after the pose, when the bones and deltaPosition_ hold this step's result.
  ++dispatching_;
  for (size_t li = 0; li < layers_.size(); ++li) {
    LayerRun& L = layers_[li];
    for (Playback* p : {&L.cur, &L.next}) {
      if (p == &L.next && !L.inTransition) continue;
      if (p->state < 0) continue;
      AnimatorStateInfo info = Info(int(li), *p);
      auto list = L.stateBehaviours[size_t(p->state)];
      for (auto* b : list) b->OnStateMove(*this, info, int(li));
    }
  }
  --dispatching_;
  // States played from OnStateMove begin now, but their pose is written by the next step.
  FlushPlays();
  // Cleared last, so that states entered anywhere in this step get their first OnStateUpdate in
  // the next one.
  for (auto& L : layers_) L.cur.fresh = L.next.fresh = false;
  inTick_ = false;
}

void Animator::Update() { Tick(float(CurrentTime().deltaTime)); }

}  // namespace tp
