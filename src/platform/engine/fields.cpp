/*
 * Loads or copies one listed field at a time, and forms the text by which a reference is dumped.
 */
#include "platform/engine/fields.h"

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"

namespace tp {

void JsonFieldLoader::Visit(const char* name, void* field, const FieldOps& ops) {
  auto it = j_.find(name);
  if (it == j_.end()) return;
  const char* outer = lc_.field;
  lc_.field = name;
  try {
    ops.load(field, *it, lc_);
    lc_.field = outer;
  } catch (const std::exception& e) {
    // Reported before the outer name is put back, so the message can name the field that failed.
    lc_.Error(e.what());
    lc_.field = outer;
  }
}

void FieldCopier::Visit(const char*, void* field, const FieldOps& ops) {
  if (i_ >= src_.fields.size()) return;
  // The index moves on even when the types differ, so later fields still pair up by position.
  auto& [src, srcOps] = src_.fields[i_++];
  if (srcOps != &ops) return;  // declarations differ (should not happen for one class)
  ops.copy(field, src, cc_);
}

namespace fields_detail {
std::string ObjectIdOf(const Object* o) {
  if (auto* g = dynamic_cast<const GameObject*>(o)) return g->fileId().empty() ? "#" + g->name : "#" + g->fileId();
  if (auto* c = dynamic_cast<const Component*>(o)) return ObjectIdOf(c->gameObject());
  if (auto* a = dynamic_cast<const Asset*>(o)) return a->name;
  return "";
}
}  // namespace fields_detail

}  // namespace tp
