#pragma once
// Authored data of one client: templates ("Managers/_AudioManager"), data
// assets ("GlobalInfoData"), and named assets (clips, sprites, materials).
//
// Files (under the assets folder):
//   resources/<path>.json   {"object": {…}}                  a template
//                           {"asset": "Type", "fields": {…}} a data asset
//   scenes/<Name>.json      {"objects": [{…}, …]}           a scene
//   scenes/build.json       ["Splash", "Menu", …]            the built scenes, by index
//
// An object: {"name", "id", "tag", "layer", "active", "position", "rotation"
// (euler degrees or [x,y,z,w]), "scale", "components": [{"type": "X", field: value…}],
// "children": [ … ]} — or {"template": "path", "name"…, "position"…} for a copy
// of a template placed in a scene or another template.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"

namespace tp {

class Context;

class Resources {
 public:
  explicit Resources(Context& ctx);
  ~Resources();

  // A template's root, dormant (copy it with World::Instantiate). Null when
  // missing or malformed (logged).
  GameObject* LoadTemplate(const std::string& path);
  // A data asset, loaded once and kept (not copied). Null when missing.
  Asset* LoadAsset(const std::string& path);
  template <class T>
  T* Load(const std::string& path) {
    return dynamic_cast<T*>(LoadAsset(path));
  }
  // A named asset of a type with a registered loader (clips, sprites…), or a
  // data asset at that path when the type has none.
  Asset* GetNamed(const std::string& typeName, const std::string& name);
  template <class T>
  T* Get(const std::string& name) {
    return dynamic_cast<T*>(GetNamed(T::StaticTypeName(), name));
  }
  // Registers an asset made in code (generated meshes, clips) under a name.
  void Add(const std::string& typeName, std::shared_ptr<Asset> a);

  // Reads a JSON file under the assets folder; logs and returns nullopt on failure.
  std::optional<Json> ReadJson(const std::filesystem::path& relative);
  std::filesystem::path PathOf(const std::filesystem::path& relative) const;
  Context& context() const { return ctx_; }

  // Builds objects from their JSON description. Roots are dormant; `errors`
  // counts what went wrong (each logged). Used by templates and scenes.
  std::vector<GameObject*> BuildObjects(const Json& list, const std::string& fileLabel, int& errors);

 private:
  Context& ctx_;
  std::map<std::string, GameObject*> templates_;
  std::map<std::string, std::shared_ptr<GameObject>> templateOwners_;
  std::map<std::string, std::shared_ptr<Asset>> assets_;
  std::map<std::string, std::shared_ptr<Asset>> named_;  // "Type:name"
  std::vector<std::string> loadingTemplates_;            // cycle guard
};

}  // namespace tp
