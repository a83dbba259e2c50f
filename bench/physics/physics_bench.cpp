// One physics step with 24 pods on a course: the goal is under 1 ms here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/motor/motor.h"
#include "platform/physics/physics.h"

using namespace tp;

namespace {

// Runs forward, hops now and then, falls under gravity; back to the start at the end.
class Runner : public Behaviour, public ICharacterController {
  TP_TYPE(Runner)
 public:
  KinematicCharacterMotor* motor = nullptr;
  Vector3 start{0};
  // Sideways share of the heading. The vector is normalised with z = 1, so a larger value turns
  // the pod without making it faster.
  float side = 0;
  int tick = 0;
  void Awake() override {
    // The motor must already be on the object and the object at its starting spot, since both are
    // read just once here.
    motor = GetComponent<KinematicCharacterMotor>();
    motor->CharacterController = this;
    start = transform()->position();
  }
  void UpdateRotation(Quaternion&, float) override {}
  void UpdateVelocity(Vector3& v, float dt) override {
    ++tick;
    Vector3 wish = glm::normalize(Vector3(side, 0, 1)) * 4.f;
    if (motor->GroundingStatus.IsStableOnGround) {
      // Dividing by 4 gives the unit heading again, so the slope changes only the direction and
      // the target speed stays 4.
      Vector3 target = motor->GetDirectionTangentToSurface(wish / 4.f, motor->GroundingStatus.GroundNormal) * 4.f;
      // Exponential approach, so the blend depends on elapsed time and not on step count: dt =
      // 0.02 closes about 18% of the gap.
      v = glm::mix(v, target, 1 - std::exp(-10 * dt));
      // A pod that is airborne on a multiple of 50 misses that hop and waits for the next
      // multiple.
      if (tick % 50 == 0) {
        v += motor->CharacterUp() * 10.f;
        // Without this the motor's ground snapping would hold the pod down and cancel the jump.
        motor->ForceUnground();
      }
    } else {
      v += Vector3(0, -30, 0) * dt;
      // The cap scales the whole vector, so a fast fall also loses forward speed: (0, -16, 12) has
      // length 20 and becomes (0, -12, 9).
      if (glm::length(v) > 15) v *= 15 / glm::length(v);
    }
  }
  void AfterCharacterUpdate(float) override {
    Vector3 p = motor->TransientPosition();
    // The floor ends at z = 160, so runners turn back 10 short of the edge; the height test
    // catches those that fell off.
    if (p.z > 150 || p.y < -10) {
      motor->BaseVelocity = Vector3(0);
      motor->SetPosition(start);
    }
  }
};

GameObject* Box(World& w, const char* name, Vector3 pos, Vector3 size, Quaternion rot = Quaternion(1, 0, 0, 0)) {
  GameObject* go = w.CreateObject(name);
  go->transform()->SetPositionAndRotation(pos, rot);
  go->AddComponent<BoxCollider>()->size = size;
  go->GetComponent<BoxCollider>()->SetEnabled(true);
  return go;
}

void BuildCourse(World& w) {
  // Top surface at y = 0, reaching from z = -10 to 160; the other heights are set against it.
  Box(w, "Floor", {0, -0.5f, 75}, {24, 1, 170});
  Box(w, "WallL", {-12.5f, 1.5f, 75}, {1, 4, 170});
  Box(w, "WallR", {12.5f, 1.5f, 75}, {1, 4, 170});
  // Blocks to steer round, and steps to climb.
  for (int i = 0; i < 30; ++i) {
    // 7 and 19 share no factor, so x visits 19 different columns from -9 to 9 before repeating:
    // -9, -2, 5, -7 and so on.
    float x = float((i * 7) % 19) - 9.f;
    float z = 10.f + float(i) * 4.f;
    if (i % 3 == 0) Box(w, "Step", {x, 0.15f, z}, {3, 0.3f, 2});
    else Box(w, "Block", {x, 0.75f, z}, {1.5f, 1.5f, 1.5f});
  }
  // Ramps up onto a deck and down again.
  Box(w, "RampUp", {0, 0.9f, 25}, {20, 0.4f, 6}, math::AngleAxis(-15, {1, 0, 0}));
  Box(w, "Deck", {0, 1.6f, 31}, {20, 0.4f, 6});
  Box(w, "RampDown", {0, 0.9f, 37}, {20, 0.4f, 6}, math::AngleAxis(15, {1, 0, 0}));
  // A log sweeping the course.
  GameObject* log = Box(w, "SpinningLog", {0, 0.7f, 60}, {16, 0.8f, 0.8f});
  log->tag = "SpinningLog";
  auto* lrb = log->AddComponent<Rigidbody>();
  lrb->isKinematic = true;
  // The log reaches 8 from its centre, leaving a gap of 4 to each wall.
  lrb->SetAngularVelocity({0, 1.5f, 0});
  // A platform turning under the pods.
  GameObject* table = Box(w, "Turntable", {0, 0.1f, 95}, {18, 0.4f, 18});
  auto* trb = table->AddComponent<Rigidbody>();
  trb->isKinematic = true;
  trb->SetAngularVelocity({0, 0.6f, 0});
  // A few balls rolling about.
  for (int i = 0; i < 6; ++i) {
    GameObject* ball = w.CreateObject("Ball");
    ball->transform()->SetPosition({float(i) * 3 - 7.5f, 1, 115});
    ball->AddComponent<SphereCollider>()->radius = 0.6f;
    ball->GetComponent<SphereCollider>()->SetEnabled(true);
    // Rolls towards the start, against the runners.
    ball->AddComponent<Rigidbody>()->SetVelocity({0, 0, -3});
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number parses as 0 and so runs the minimum of 100 steps.
  int steps = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1500;
  ContextOptions o;
  o.name = "physics-bench";
  o.dataDir = std::filesystem::temp_directory_path() / "tumblepods-physics-bench";
  o.assetsDir = o.dataDir;
  Context ctx(o);
  ContextScope scope(ctx);
  BuildCourse(ctx.world);
  std::vector<Runner*> pods;
  for (int i = 0; i < 24; ++i) {
    GameObject* go = ctx.world.CreateObject("Pod");
    // Three rows of eight at z = 2, 4.5 and 7, short of the first obstacle at z = 10.
    go->transform()->SetPosition({float(i % 8) * 2.5f - 8.75f, 0.05f, 2.f + float(i / 8) * 2.5f});
    go->AddComponent<KinematicCharacterMotor>();
    auto* r = go->AddComponent<Runner>();
    r->side = float(i % 5) * 0.1f - 0.2f;
    // Staggered counters, 0 to 46, spread the hops over different steps instead of stacking their
    // cost in one.
    r->tick = i * 2;
    pods.push_back(r);
  }
  PhysicsWorld& physics = Context::Current().Get<PhysicsWorld>();
  const double dt = ctx.time().fixedDeltaTime;
  // Full engine steps here; the timed loop below calls the physics step alone.
  for (int i = 0; i < 50; ++i) ctx.Step(dt);  // settle

  std::vector<double> us;
  us.reserve(size_t(steps));
  int grounded = 0;
  for (int i = 0; i < steps; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    physics.OnFixedStep(dt);
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    for (auto* p : pods) grounded += p->motor->GroundingStatus.IsStableOnGround ? 1 : 0;
  }
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  double mean = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
  // Rounds the rank down: with 1500 samples p95 reads index 1424.
  auto pct = [&](double q) { return sorted[size_t(q * double(sorted.size() - 1))]; };
  float furthest = 0;
  // Positions at the end of the run, so a pod just sent back counts from its start.
  for (auto* p : pods) furthest = std::max(furthest, p->transform()->position().z);
  std::printf("physics step, 24 capsule motors, %d bodies, %d steps\n", physics.bodyCount(), steps);
  std::printf("  mean %.1f us   p50 %.1f us   p95 %.1f us   max %.1f us   (goal: under 1000 us)\n", mean, pct(0.5),
              pct(0.95), sorted.back());
  std::printf("  pods on stable ground %.0f%% of the time; furthest pod at z = %.1f\n",
              100.0 * grounded / (double(steps) * 24), furthest);
  return 0;
}
