#pragma once
// Counts what the heap is asked for on this thread while armed (the global
// operator new of the profile tests is replaced in alloc_counter.cpp).
#include <cstddef>

namespace tp::profile_test {

struct AllocCount {
  size_t total = 0;    // bytes requested
  size_t largest = 0;  // the largest single request
};

void StartCountingAllocations();
AllocCount StopCountingAllocations();

}  // namespace tp::profile_test
