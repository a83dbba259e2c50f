/*
 * Replaces the global operator new and delete with malloc and free and, while a thread is armed,
 * adds up the bytes that thread requests. Starting zeroes the thread's count before arming it, and
 * stopping disarms and returns a copy. Releases are not subtracted, so the total is what was asked
 * for, not what is live.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool g_counting = false;
thread_local tp::profile_test::AllocCount g_count;
}  // namespace

namespace tp::profile_test {
void StartCountingAllocations() {
  g_count = {};
  g_counting = true;
}
AllocCount StopCountingAllocations() {
  g_counting = false;
  return g_count;
}
}  // namespace tp::profile_test

namespace {
void* Allocate(std::size_t n) noexcept {
  if (g_counting) {
    g_count.total += n;
    if (n > g_count.largest) g_count.largest = n;
  }
  // malloc(0) may return null, which the throwing forms would report as bad_alloc, so one byte is
  // taken.
  return std::malloc(n ? n : 1);
}
}  // namespace

// Every plain form, so that each allocation is released by its own kind.
void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
