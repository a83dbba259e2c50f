/*
 * Coroutine plumbing of the routines. A suspending routine finds its RoutineState through its
 * promise and writes there what it waits for, for the world to resume it later. That state owns
 * the coroutine frame and destroys it with itself.
 */
#include "platform/engine/routine.h"

#include "platform/engine/context.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"

namespace tp {

Routine RoutinePromise::get_return_object() { return Routine(Routine::Handle::from_promise(*this)); }

void RoutinePromise::unhandled_exception() {
  try {
    // Rethrown to recover the exception's type. It is logged and goes no further, so the routine
    // then ends as if it had returned.
    throw;
  } catch (const std::exception& e) {
    debug::LogError(std::string("Routine failed: ") + e.what());
  } catch (...) {
    debug::LogError("Routine failed");
  }
}

RoutineState::~RoutineState() {
  if (handle) {
    handle.destroy();
    handle = nullptr;
  }
}

namespace {
World* WorldOf(RoutineState* s) {
  if (s && s->owner && s->owner->gameObject()) return &s->owner->gameObject()->world();
  return &CurrentWorld();
}
}  // namespace

void WaitAwaiter::await_suspend(Routine::Handle h) {
  // The promise's state must be set before the routine first runs.
  RoutineState* s = h.promise().state;
  World* w = WorldOf(s);
  s->wait = kind;
  s->frame = w->time().frameCount;
  switch (kind) {
    case WaitKind::Seconds: s->until = w->time().time + amount; break;
    case WaitKind::Realtime: s->until = w->time().realtimeSinceStartup() + amount; break;
    case WaitKind::Fixed: s->until = double(w->fixedSteps()); break;
    case WaitKind::Until: s->pred = std::move(pred); break;
    case WaitKind::Routine: s->waitOn = std::move(other); break;
    default: break;
  }
}

void RunAwaiter::await_suspend(Routine::Handle h) {
  RoutineState* s = h.promise().state;
  World* w = WorldOf(s);
  s->frame = w->time().frameCount;
  // The child may already be done when this returns, having run to its first co_await.
  Coroutine c = w->StartRoutine(s->owner, std::move(child));
  s->wait = WaitKind::Routine;
  s->waitOn = c;
}

}  // namespace tp
