/*
 * Finds factories and loaders by exact type name in one shared registry; an unknown name gives
 * nullptr.
 */
#include "platform/engine/registry.h"

namespace tp {

TypeRegistry& TypeRegistry::Get() {
  static TypeRegistry r;
  return r;
}

std::shared_ptr<Component> TypeRegistry::MakeComponent(const std::string& name) const {
  auto it = components_.find(name);
  return it == components_.end() ? nullptr : it->second();
}

std::shared_ptr<Asset> TypeRegistry::MakeDataAsset(const std::string& name) const {
  auto it = dataAssets_.find(name);
  return it == dataAssets_.end() ? nullptr : it->second();
}

// Points into the map: registering the same name again replaces the loader behind the pointer.
const TypeRegistry::AssetLoader* TypeRegistry::Loader(const std::string& name) const {
  auto it = loaders_.find(name);
  return it == loaders_.end() ? nullptr : &it->second;
}

}  // namespace tp
