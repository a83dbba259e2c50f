#pragma once
// The one place that includes the coroutine header: g++ and current clang have
// <coroutine>; the web toolchain's libc++ 14 only has <experimental/coroutine>.
#if __has_include(<coroutine>) && !defined(TP_FORCE_EXPERIMENTAL_COROUTINES)
#include <coroutine>
namespace tp::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace tp::coro
#else
#include <experimental/coroutine>
namespace tp::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace tp::coro
#endif
