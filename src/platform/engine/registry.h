#pragma once
// Process-wide tables of types (immutable once main starts): which component
// and asset classes exist under which names. No game state lives here.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tp {

class Component;
class Asset;
class Resources;

class TypeRegistry {
 public:
  using ComponentFactory = std::function<std::shared_ptr<Component>()>;
  using AssetFactory = std::function<std::shared_ptr<Asset>()>;
  // Loads a named asset of a type that is not a JSON data asset (clips, sprites…).
  using AssetLoader = std::function<std::shared_ptr<Asset>(Resources&, const std::string& name)>;

  static TypeRegistry& Get();

  void AddComponent(const std::string& name, ComponentFactory f) { components_[name] = std::move(f); }
  void AddDataAsset(const std::string& name, AssetFactory f) { dataAssets_[name] = std::move(f); }
  void AddAssetLoader(const std::string& name, AssetLoader f) { loaders_[name] = std::move(f); }

  std::shared_ptr<Component> MakeComponent(const std::string& name) const;
  std::shared_ptr<Asset> MakeDataAsset(const std::string& name) const;
  const AssetLoader* Loader(const std::string& name) const;
  bool HasComponent(const std::string& name) const { return components_.count(name) != 0; }

 private:
  std::map<std::string, ComponentFactory> components_;
  std::map<std::string, AssetFactory> dataAssets_;
  std::map<std::string, AssetLoader> loaders_;
};

template <class T>
struct ComponentRegistrar {
  explicit ComponentRegistrar(const char* name) {
    TypeRegistry::Get().AddComponent(name, [] { return std::make_shared<T>(); });
  }
};
template <class T>
struct DataAssetRegistrar {
  explicit DataAssetRegistrar(const char* name) {
    TypeRegistry::Get().AddDataAsset(name, [] { return std::make_shared<T>(); });
  }
};
struct AssetLoaderRegistrar {
  AssetLoaderRegistrar(const char* type, TypeRegistry::AssetLoader load) {
    TypeRegistry::Get().AddAssetLoader(type, std::move(load));
  }
};

}  // namespace tp

#define TP_CAT2_(a, b) a##b
#define TP_CAT_(a, b) TP_CAT2_(a, b)
// In one .cpp per class: makes the component known to data files by its name.
#define TP_REGISTER_COMPONENT(T) \
  static ::tp::ComponentRegistrar<T> TP_CAT_(tp_reg_component_, __COUNTER__)(T::StaticTypeName())
#define TP_REGISTER_DATA_ASSET(T) \
  static ::tp::DataAssetRegistrar<T> TP_CAT_(tp_reg_asset_, __COUNTER__)(T::StaticTypeName())
// In the .cpp that loads an asset kind kept outside the data files (clips,
// sprites, rigs…): the loader, (Resources&, const std::string& name) -> the
// named asset or nullptr, may be a lambda written in place. The registration runs in that file's static
// initialisation; the registry itself is made on first use, so the order of
// files does not matter, and executables link every module whole, so the
// file is always there.
#define TP_REGISTER_ASSET_LOADER(TYPE, ...) \
  static ::tp::AssetLoaderRegistrar TP_CAT_(tp_reg_loader_, __COUNTER__)(TYPE, __VA_ARGS__)
