// The smallest headless program on the engine: a client context, a scene, a
// component of our own that turns its object and runs routines, and the step
// loop that drives them. Run it: build/bin/hello_pods
#include <cstdio>

#include <fmt/format.h>

#include "platform/engine/engine.h"

namespace {

// A component: authored fields, per-frame work and routines.
class Spinner : public tp::Behaviour {
  TP_TYPE(Spinner)
 public:
  float degreesPerSecond = 90;
  int laps = 0;        // whole turns counted by a routine
  bool bowed = false;

  void DeclareFields(tp::Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, degreesPerSecond);  // loads from JSON, copies in Instantiate
  }

  void Start() override {
    counting_ = StartCoroutine(CountLaps());
    StartCoroutine(TakeABow());
  }

  void Update() override {
    float dt = float(tp::CurrentTime().deltaTime);
    transform()->Rotate(tp::Vector3(0, 1, 0), degreesPerSecond * dt);
  }

 private:
  tp::Coroutine counting_;

  // A routine: resumed by the world between frames until it returns.
  tp::Routine CountLaps() {
    while (true) {
      co_await tp::WaitForSeconds(360.0 / degreesPerSecond);
      ++laps;
      fmt::print("lap {} at {:.2f} s\n", laps, tp::CurrentTime().time);
    }
  }

  // The other waits: a condition, the next frame, another routine.
  tp::Routine TakeABow() {
    co_await tp::WaitUntil([this] { return laps == 2; });
    StopCoroutine(counting_);       // a routine stops by its handle
    co_await tp::NextFrame();
    co_await tp::Run(Bow());        // start another routine and wait for it
    bowed = true;
  }

  tp::Routine Bow() {
    co_await tp::WaitForSeconds(0.5);
    fmt::print("{} bows at {:.2f} s\n", gameObject()->name, tp::CurrentTime().time);
  }
};

}  // namespace

// Registered by name, so scenes and templates can name it too.
TP_REGISTER_COMPONENT(Spinner);

int main() {
  tp::ContextOptions options;
  options.name = "example";
  options.headless = true;
  tp::Context ctx(options);
  tp::ContextScope scope(ctx);

  // A scene of our own with one object carrying the component.
  tp::Scene* scene = ctx.world.CreateScene("Example", 0, "");
  ctx.world.SetActiveScene(scene);
  tp::GameObject* pod = ctx.world.CreateObject("Pod");
  auto* spinner = pod->AddComponent<Spinner>();
  spinner->degreesPerSecond = 180;

  // The step loop: ten seconds of game time at 30 frames a second.
  for (int frame = 0; frame < 300 && !spinner->bowed; ++frame) ctx.Step(1.0 / 30.0);

  fmt::print("{} turned {} laps\n", pod->name, spinner->laps);
  return spinner->bowed && spinner->laps == 2 ? 0 : 1;
}
