#pragma once
// Stepwise routines: C++20 coroutines owned by a behaviour and resumed by the
// world between frames.
//
//   Routine FadeRoutine(float time) {
//     while (...) { ...; co_await NextFrame(); }
//     co_await WaitForSeconds(1);
//   }
//   Coroutine h = StartCoroutine(FadeRoutine(0.5f));
//
// A routine runs synchronously up to its first co_await when started, dies with
// its owner (destroyed or switched off), and can be stopped by handle.
#include <functional>
#include <memory>

#include "platform/engine/coro.h"

namespace tp {

class Behaviour;
struct RoutineState;
class Routine;

// The handle a started routine is known by; empty handle = no routine.
using Coroutine = std::shared_ptr<RoutineState>;

enum class WaitKind { Start, Frame, Seconds, Realtime, Fixed, Until, Routine, EndOfFrame };

struct RoutinePromise {
  RoutineState* state = nullptr;
  Routine get_return_object();
  coro::suspend_always initial_suspend() noexcept { return {}; }
  coro::suspend_always final_suspend() noexcept { return {}; }
  void return_void() {}
  void unhandled_exception();
};

class Routine {
 public:
  using promise_type = RoutinePromise;
  using Handle = coro::coroutine_handle<RoutinePromise>;
  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() {
    Handle h = h_;
    h_ = nullptr;
    return h;
  }
  explicit operator bool() const { return bool(h_); }

 private:
  Handle h_{};
};

struct RoutineState {
  Routine::Handle handle{};
  Behaviour* owner = nullptr;
  WaitKind wait = WaitKind::Start;
  double until = 0;           // game or real time to wait for
  long long frame = 0;        // frame the wait was set in
  std::function<bool()> pred; // WaitUntil
  Coroutine waitOn;           // another routine
  bool done = false;
  bool running = false;
  bool stopRequested = false;

  bool IsRunning() const { return !done; }
  ~RoutineState();
};

// --- awaitables ---------------------------------------------------------------
struct WaitAwaiter {
  WaitKind kind;
  double amount = 0;
  std::function<bool()> pred;
  Coroutine other;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

inline WaitAwaiter NextFrame() { return {WaitKind::Frame}; }
inline WaitAwaiter WaitForSeconds(double s) { return {WaitKind::Seconds, s}; }
inline WaitAwaiter WaitForSecondsRealtime(double s) { return {WaitKind::Realtime, s}; }
inline WaitAwaiter WaitForFixedUpdate() { return {WaitKind::Fixed}; }
inline WaitAwaiter WaitForEndOfFrame() { return {WaitKind::EndOfFrame}; }
inline WaitAwaiter WaitUntil(std::function<bool()> p) { return {WaitKind::Until, 0, std::move(p)}; }
inline WaitAwaiter WaitWhile(std::function<bool()> p) {
  return {WaitKind::Until, 0, [p = std::move(p)] { return !p(); }};
}
// Waits until another routine has finished (an empty or finished one: next frame).
inline WaitAwaiter WaitFor(Coroutine c) { return {WaitKind::Routine, 0, {}, std::move(c)}; }

}  // namespace tp

namespace tp {
// co_await Run(Child()): starts the child routine on the same owner and waits
// until it is done.
struct RunAwaiter {
  Routine child;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};
inline RunAwaiter Run(Routine r) { return {std::move(r)}; }
}  // namespace tp
