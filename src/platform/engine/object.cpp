/*
 * Gives each object a process-wide unique id, counting from 1.
 */
#include "platform/engine/object.h"

#include <atomic>

namespace tp {
namespace {
std::atomic<uint64_t> g_nextId{1};
}
Object::Object() : id_(g_nextId++) {}
Object::~Object() = default;
}  // namespace tp
