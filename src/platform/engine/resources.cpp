/*
 * Turns JSON files into dormant game objects and data assets, and keeps templates and assets by
 * path. BuildObjects() walks a list through BuildOne(), which may call LoadTemplate(), which in
 * turn runs BuildObjects() on the template's own file. One FileLoad per file collects ids, errors
 * and deferred fixups, which run after the objects or fields are read. Missing or broken files are
 * cached as null, so they are not read again.
 */
#include "platform/engine/resources.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"

namespace tp {

namespace {
// Loading state of one data file: ids, deferred reference fixups, errors.
class FileLoad : public LoadContext {
 public:
  FileLoad(Resources& r, Context& ctx, std::string label) : res_(r), ctx_(ctx), label_(std::move(label)) {}
  // Held back until the whole list is built, so that a fixup can find the ids of objects further
  // down the file.
  void Defer(std::function<void()> fn) override { deferred_.push_back(std::move(fn)); }
  GameObject* FindById(const std::string& id) override {
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
  }
  GameObject* TemplateByPath(const std::string& path) override { return res_.LoadTemplate(path); }
  Asset* AssetByName(const std::string& type, const std::string& name) override {
    // A missing clip or sprite leaves the field empty: the object still loads.
    Asset* a = res_.GetNamed(type, name);
    if (!a) ctx_.log.Warning(label_ + ": missing " + type + " \"" + name + "\"");
    return a;
  }
  void Error(const std::string& what) override {
    ++errors;
    ctx_.log.Error(label_ + ": " + (field ? std::string(field) + ": " : std::string()) + what);
  }
  void RunDeferred() {
    // Fixups may add more (nested templates resolve on their own).
    for (size_t i = 0; i < deferred_.size(); ++i) deferred_[i]();
    deferred_.clear();
  }
  std::map<std::string, GameObject*> ids;
  int errors = 0;

 private:
  Resources& res_;
  Context& ctx_;
  std::string label_;
  std::vector<std::function<void()>> deferred_;
};

Vector3 Vec3(const Json& j, Vector3 def) {
  if (j.is_array() && j.size() >= 3 && j[0].is_number() && j[1].is_number() && j[2].is_number())
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
  return def;
}

// Keys absent from the file change nothing, so an instance keeps its template's values for them.
void ApplyObjectHeader(GameObject* go, const Json& j, FileLoad& fl, bool isInstance) {
  if (auto it = j.find("name"); it != j.end() && it->is_string()) go->name = it->get<std::string>();
  if (auto it = j.find("tag"); it != j.end() && it->is_string()) go->tag = it->get<std::string>();
  if (auto it = j.find("layer"); it != j.end() && it->is_number_integer()) go->layer = it->get<int>();
  if (auto it = j.find("active"); it != j.end() && it->is_boolean()) go->SetActive(it->get<bool>());
  Transform* t = go->transform();
  if (auto it = j.find("position"); it != j.end()) {
    if (!it->is_array() || it->size() < 3) fl.Error("position must be [x, y, z]");
    else t->SetLocalPosition(Vec3(*it, t->localPosition()));
  }
  if (auto it = j.find("rotation"); it != j.end()) t->SetLocalRotation(fields_detail::QuatFromJson(*it));
  if (auto it = j.find("scale"); it != j.end()) {
    // A single number scales evenly: 2 becomes (2, 2, 2).
    if (it->is_number()) t->SetLocalScale(Vector3(it->get<float>()));
    else t->SetLocalScale(Vec3(*it, t->localScale()));
  }
  (void)isInstance;
}
}  // namespace

Resources::Resources(Context& ctx) : ctx_(ctx) {}
Resources::~Resources() = default;

std::filesystem::path Resources::PathOf(const std::filesystem::path& relative) const {
  return ctx_.assetsDir() / relative;
}

// Both a file that can't be opened and one that can't be parsed are logged here, so callers need
// only handle the empty result.
std::optional<Json> Resources::ReadJson(const std::filesystem::path& relative) {
  auto full = PathOf(relative);
  std::ifstream in(full, std::ios::binary);
  if (!in) {
    ctx_.log.Error("Missing data file " + relative.generic_string());
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return Json::parse(ss.str());
  } catch (const std::exception& e) {
    ctx_.log.Error("Malformed data file " + relative.generic_string() + ": " + e.what());
    return std::nullopt;
  }
}

static GameObject* BuildOne(Resources& res, World& world, const Json& j, FileLoad& fl, Transform* parent,
                            int depth);

// Applies each entry to a component: the object's own Transform, a matching one when
// overrideExisting is set, or else a new one. A bad entry is reported and skipped, and the rest
// still load.
static void LoadComponents(GameObject* go, const Json& comps, FileLoad& fl, bool overrideExisting) {
  if (!comps.is_array()) {
    fl.Error("components must be an array");
    return;
  }
  for (const Json& cj : comps) {
    if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
      fl.Error("a component needs a \"type\"");
      continue;
    }
    std::string type = cj["type"].get<std::string>();
    Component* target = nullptr;
    if (type == "Transform") {
      target = go->transform();
    } else if (overrideExisting) {
      // The first component of the type takes the values; without one, a new component is added
      // below.
      for (auto& c : go->components())
        if (type == c->TypeName()) {
          target = c.get();
          break;
        }
    }
    if (!target) {
      auto c = TypeRegistry::Get().MakeComponent(type);
      if (!c) {
        fl.Error("unknown component type " + type);
        continue;
      }
      target = c.get();
      go->AddComponentDormant(std::move(c));
    }
    JsonFieldLoader loader(cj, fl);
    Fields f(loader);
    target->DeclareFields(f);
  }
}

static GameObject* BuildOne(Resources& res, World& world, const Json& j, FileLoad& fl, Transform* parent,
                            int depth) {
  // Children nest by recursion, so a limit keeps a deep file from exhausting the stack.
  if (depth > 64) {
    fl.Error("objects nested too deeply");
    return nullptr;
  }
  if (!j.is_object()) {
    fl.Error("an object must be a JSON object");
    return nullptr;
  }
  GameObject* go = nullptr;
  if (auto it = j.find("template"); it != j.end()) {
    if (!it->is_string()) {
      fl.Error("template must be a resource path");
      return nullptr;
    }
    GameObject* t = res.LoadTemplate(it->get<std::string>());
    if (!t) {
      fl.Error("missing template " + it->get<std::string>());
      return nullptr;
    }
    // The clone comes first; the header and components of this entry are then laid over the
    // template's values.
    go = world.CloneDormant(t);
    ApplyObjectHeader(go, j, fl, true);
    if (auto c = j.find("components"); c != j.end()) LoadComponents(go, *c, fl, true);
  } else {
    go = world.CreateDormant("GameObject");
    ApplyObjectHeader(go, j, fl, false);
    if (auto c = j.find("components"); c != j.end()) LoadComponents(go, *c, fl, false);
  }
  if (auto it = j.find("id"); it != j.end() && it->is_string()) {
    std::string id = it->get<std::string>();
    if (fl.ids.count(id)) fl.Error("duplicate id " + id);
    // The later object takes over a duplicate id, but the counted error makes a template load
    // fail.
    fl.ids[id] = go;
    go->SetFileId(id);
  }
  // Attached before the children are built, so each subtree grows from the root down.
  if (parent) go->transform()->AttachDormantParent(parent);
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) fl.Error("children must be an array");
    else
      for (const Json& cj : *it) BuildOne(res, world, cj, fl, go->transform(), depth + 1);
  }
  return go;
}

// Returns the top-level objects that were built, even when errors is not 0. What becomes of a
// partial result is up to the caller; LoadTemplate() destroys it.
std::vector<GameObject*> Resources::BuildObjects(const Json& list, const std::string& fileLabel, int& errors) {
  std::vector<GameObject*> roots;
  FileLoad fl(*this, ctx_, fileLabel);
  if (!list.is_array()) {
    fl.Error("objects must be an array");
    errors = fl.errors;
    return roots;
  }
  // An exception becomes a counted error; fixups not yet run are dropped with fl.
  try {
    for (const Json& j : list)
      if (GameObject* g = BuildOne(*this, ctx_.world, j, fl, nullptr, 0)) roots.push_back(g);
    fl.RunDeferred();
  } catch (const std::exception& e) {
    fl.Error(e.what());
  }
  errors = fl.errors;
  return roots;
}

GameObject* Resources::LoadTemplate(const std::string& path) {
  if (auto it = templates_.find(path); it != templates_.end()) return it->second;
  // If a uses b and b uses a, the inner request finds a still in this list and gets nullptr; b
  // then fails, and so does a.
  if (std::find(loadingTemplates_.begin(), loadingTemplates_.end(), path) != loadingTemplates_.end()) {
    ctx_.log.Error("Template " + path + " contains itself");
    return nullptr;
  }
  auto j = ReadJson("resources/" + path + ".json");
  if (!j) {
    templates_[path] = nullptr;
    return nullptr;
  }
  if (!j->is_object() || !j->contains("object")) {
    ctx_.log.Error("Malformed template " + path + ": no \"object\"");
    templates_[path] = nullptr;
    return nullptr;
  }
  loadingTemplates_.push_back(path);
  int errors = 0;
  // Wrapped in a one-element list, so a template is built the same way as any other list of
  // objects.
  auto roots = BuildObjects(Json::array({(*j)["object"]}), "resources/" + path, errors);
  loadingTemplates_.pop_back();
  if (errors || roots.size() != 1) {
    ctx_.log.Error("Failed to load template " + path);
    // The world made these objects, so it also has to take down the partial result.
    for (auto* r : roots) ctx_.world.DestroyImmediate(r);
    templates_[path] = nullptr;
    return nullptr;
  }
  GameObject* root = roots[0];
  root->MarkAsset(path);
  templates_[path] = root;
  return root;
}

Asset* Resources::LoadAsset(const std::string& path) {
  if (auto it = assets_.find(path); it != assets_.end()) return it->second.get();
  auto j = ReadJson("resources/" + path + ".json");
  if (!j) {
    assets_[path] = nullptr;
    return nullptr;
  }
  if (!j->is_object() || !j->contains("asset") || !(*j)["asset"].is_string()) {
    ctx_.log.Error("Malformed data asset " + path + ": no \"asset\" type");
    assets_[path] = nullptr;
    return nullptr;
  }
  std::string type = (*j)["asset"].get<std::string>();
  auto a = TypeRegistry::Get().MakeDataAsset(type);
  if (!a) {
    ctx_.log.Error("Data asset " + path + " has unknown type " + type);
    assets_[path] = nullptr;
    return nullptr;
  }
  // Keeps the last part of the path: "items/sword" is named "sword", and a path without a slash
  // stays whole.
  a->name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  FileLoad fl(*this, ctx_, "resources/" + path);
  Json fields = j->contains("fields") ? (*j)["fields"] : Json::object();
  if (!fields.is_object()) fl.Error("fields must be an object");
  else {
    JsonFieldLoader loader(fields, fl);
    Fields f(loader);
    a->DeclareFields(f);
    fl.RunDeferred();
  }
  if (fl.errors) {
    ctx_.log.Error("Failed to load data asset " + path);
    assets_[path] = nullptr;
    return nullptr;
  }
  // Stored only after its fields loaded without errors; assets_ then owns it and callers get a raw
  // pointer.
  assets_[path] = a;
  return a.get();
}

// Types with a registered loader go to it by name; for the others the name is a path for
// LoadAsset(), and the asset's type must match. The type is part of the key, so two types can use
// the same name.
Asset* Resources::GetNamed(const std::string& typeName, const std::string& name) {
  std::string key = typeName + ":" + name;
  if (auto it = named_.find(key); it != named_.end()) return it->second.get();
  std::shared_ptr<Asset> a;
  if (const auto* loader = TypeRegistry::Get().Loader(typeName)) {
    a = (*loader)(*this, name);
    if (!a) ctx_.log.Error("Missing " + typeName + " " + name);
  } else {
    Asset* d = LoadAsset(name);
    if (d && typeName != d->TypeName()) {
      ctx_.log.Error("Asset " + name + " is a " + d->TypeName() + ", not a " + typeName);
      d = nullptr;
    }
    // Shares ownership with assets_; a type mismatch is cached as null under this key only.
    named_[key] = d ? assets_[name] : nullptr;
    return d;
  }
  named_[key] = a;
  return a.get();
}

// Puts a ready-made asset under its type and name, where GetNamed() finds it before trying a
// loader or file. It replaces an entry already there, a cached null included.
void Resources::Add(const std::string& typeName, std::shared_ptr<Asset> a) {
  named_[typeName + ":" + a->name] = std::move(a);
}

}  // namespace tp
