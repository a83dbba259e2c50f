#pragma once
#include <string>

#include "platform/engine/fields.h"
#include "platform/engine/object.h"

namespace tp {

// Base of shared data: data assets (authored records such as "GlobalInfoData"),
// clips, sprites, materials and meshes. Owned by a client's Resources.
class Asset : public Object {
 public:
  std::string name;
  virtual const char* TypeName() const = 0;
  virtual void DeclareFields(Fields&) {}
};

}  // namespace tp

// Inside a component or asset class: names the type for data files.
#define TP_TYPE(T)                                              \
 public:                                                        \
  static const char* StaticTypeName() { return #T; }            \
  const char* TypeName() const override { return #T; }          \
                                                                \
 public:
