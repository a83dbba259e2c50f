/*
 * Turns each name and member given to Fields into a FieldVisitor::Visit call with the name, an
 * untyped address and the FieldOps table for the member's type. The visitor behind Fields decides
 * what happens: loading from JSON, dumping, or gathering and then copying. The work on a value is
 * done by LoadValue, DumpValue and CopyValue, which choose a branch by type at compile time;
 * loading and dumping recurse into vectors, arrays and nested structs. References by id are filled
 * in later, when the LoadContext runs its deferred functions.
 */
#pragma once
// Authored fields. A component (or data asset, or plain serializable struct)
// lists its authored fields once, in DeclareFields; that one list loads the
// fields from JSON, copies them when a template is instantiated, and dumps them.
//
//   void DeclareFields(Fields& f) override {
//     Base::DeclareFields(f);
//     f("defaultFadeInTime", defaultFadeInTime)("canvasGroup", canvasGroup);
//   }
// or, when the JSON key is the member's name:  TP_FIELDS(f, defaultFadeInTime, canvasGroup);
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/methods.h"
#include "platform/engine/object.h"

namespace tp {

// Forward declarations are enough for the pointers in this header, but code that lists a Ref or an
// asset pointer field must see the full classes.
class GameObject;
class Component;
class Transform;
class Asset;
using Json = nlohmann::json;

// What a JSON load needs from the surrounding loader: object references by
// "#id" resolve once the whole file exists, assets resolve by name.
class LoadContext {
 public:
  virtual ~LoadContext() = default;
  // Run after every object of the file exists (references by id).
  virtual void Defer(std::function<void()> fn) = 0;
  // Takes the id without its leading '#'. LoadValue reports a null result as a missing object.
  virtual GameObject* FindById(const std::string& id) = 0;
  // A template's root object, by resource path (dormant: for instantiating).
  virtual GameObject* TemplateByPath(const std::string& path) = 0;
  // LoadValue casts the result to the field's type without a check, so it must be an asset of the
  // type named by typeName, or null.
  virtual Asset* AssetByName(const std::string& typeName, const std::string& name) = 0;
  virtual void Error(const std::string& what) = 0;
  // The field being read, for error messages.
  const char* field = nullptr;
};

// Maps originals to their copies while a hierarchy is cloned.
class CopyContext {
 public:
  // Must hold the copies before the fields are copied, since Remap leaves alone whatever it does
  // not find here.
  std::unordered_map<const Object*, Object*> map;
  template <class T>
  T* Remap(T* src) const {
    // Null stays null, a cloned object becomes its copy, and anything else stays as it is. When a
    // parent and its child are cloned, a reference to the child leads to the new child, while one
    // to an object outside the hierarchy still leads to that same object.
    if (!src) return nullptr;
    auto it = map.find(static_cast<const Object*>(src));
    return it == map.end() ? src : static_cast<T*>(it->second);
  }
};

// The operations for one field type with the type erased. The void pointers must point at a value
// of exactly the type the table was made for, as the functions cast them back unchecked.
struct FieldOps {
  void (*load)(void* field, const Json& j, LoadContext& lc);
  void (*copy)(void* dst, const void* src, CopyContext& cc);
  Json (*dump)(const void* field);
};

// What a pass over the fields implements. Names and order come from DeclareFields, so a visitor
// needs to know nothing about the class it walks.
class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Visit(const char* name, void* field, const FieldOps& ops) = 0;
};

// Declared ahead because Fields uses it, while its body needs the value functions further down.
template <class T>
const FieldOps& OpsFor();

// Keeps only a reference to the visitor, which must outlive it. Returning itself from each call is
// what lets calls be chained.
class Fields {
 public:
  explicit Fields(FieldVisitor& v) : v_(v) {}
  template <class T>
  Fields& operator()(const char* name, T& field) {
    v_.Visit(name, &field, OpsFor<T>());
    return *this;
  }

 private:
  FieldVisitor& v_;
};

// --- traits -----------------------------------------------------------------

template <class T>
struct IsVector : std::false_type {};
// These specialisations match the container whatever its element type, and steer the branches of
// the value functions below.
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// True when a T can be called as CopyFrom(const T&, CopyContext&). If that expression does not
// compile, the specialisation drops out and this false default remains.
template <class T, class = void>
struct HasCopyFrom : std::false_type {};
template <class T>
struct HasCopyFrom<T, std::void_t<decltype(std::declval<T&>().CopyFrom(std::declval<const T&>(), std::declval<CopyContext&>()))>>
    : std::true_type {};

// Found the same way: a type that can take DeclareFields(Fields&) is loaded and dumped as a JSON
// object of its own fields.
template <class T, class = void>
struct HasDeclareFields : std::false_type {};
template <class T>
struct HasDeclareFields<T, std::void_t<decltype(std::declval<T&>().DeclareFields(std::declval<Fields&>()))>>
    : std::true_type {};

// Type names of assets, for by-name lookups; every asset class names itself.
template <class T>
std::string AssetTypeName() {
  // This string is what AssetByName gets as typeName, so a class without StaticTypeName cannot be
  // used as a pointer field.
  return T::StaticTypeName();
}

namespace fields_detail {
GameObject* RefTargetObject(Object* o);
Object* ResolveComponentRef(GameObject* go, const std::type_info& type,
                            Object* (*cast)(GameObject*));
std::string ObjectIdOf(const Object* o);

// Turns a game object into the object that a Ref<T> should hold; LoadValue takes null to mean that
// the component is not there.
template <class T>
Object* CastFromObject(GameObject* go);  // defined in gameobject.h

template <class T>
void LoadValue(T& v, const Json& j, LoadContext& lc);
template <class T>
Json DumpValue(const T& v);
template <class T>
void CopyValue(T& dst, const T& src, CopyContext& cc);

inline Quaternion QuatFromJson(const Json& j) {
  // JSON holds x, y, z, w but the constructor takes w first, so [0, 0, 0, 1] becomes Quaternion(1,
  // 0, 0, 0), the identity. Three numbers are read as Euler angles, and any other shape gives the
  // identity without an error.
  if (j.is_array() && j.size() == 4) return Quaternion(j[3].get<float>(), j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
  if (j.is_array() && j.size() == 3) return math::Euler(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
  return Quaternion(1, 0, 0, 0);
}

// Reads one value of a field. JSON of the wrong kind is reported through lc.Error and in most
// branches leaves the value as it was. A wrong element inside an array, such as text in a vector,
// makes get throw instead; JsonFieldLoader::Visit catches that and reports it.
template <class T>
void LoadValue(T& v, const Json& j, LoadContext& lc) {
  // Tested before the arithmetic branch, because bool is an arithmetic type too and would
  // otherwise be read as a number.
  if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) v = j.get<bool>();
    else if (j.is_number()) v = j.get<double>() != 0;
    else lc.Error("expected a bool");
  } else if constexpr (std::is_enum_v<T>) {
    if (j.is_number_integer()) v = static_cast<T>(j.get<int64_t>());
    else lc.Error("expected an enum value (integer)");
  } else if constexpr (std::is_arithmetic_v<T>) {
    // The number is converted to the field's type, so 2.7 read into an int gives 2, and true gives
    // 1.
    if (j.is_number()) v = j.get<T>();
    else if (j.is_boolean()) v = static_cast<T>(j.get<bool>());
    else lc.Error("expected a number");
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) v = j.get<std::string>();
    else if (j.is_null()) v.clear();
    else lc.Error("expected a string");
  } else if constexpr (std::is_same_v<T, Vector2>) {
    // Extra elements are ignored: [1, 2, 3] gives (1, 2). The larger vectors below work the same
    // way.
    if (j.is_array() && j.size() >= 2) v = Vector2(j[0].get<float>(), j[1].get<float>());
    else lc.Error("expected [x, y]");
  } else if constexpr (std::is_same_v<T, Vector3>) {
    if (j.is_array() && j.size() >= 3) v = Vector3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    else lc.Error("expected [x, y, z]");
  } else if constexpr (std::is_same_v<T, Vector4>) {
    if (j.is_array() && j.size() >= 4) v = Vector4(j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>());
    else lc.Error("expected [x, y, z, w]");
  } else if constexpr (std::is_same_v<T, Quaternion>) {
    v = QuatFromJson(j);
  } else if constexpr (std::is_same_v<T, Value>) {
    // The JSON kind decides the type held. Integers are tested before numbers in general, since an
    // integer passes both tests: 3 becomes an int and 3.0 a float. Only an array of exactly three
    // elements is taken as a Vector3.
    if (j.is_boolean()) v = j.get<bool>();
    else if (j.is_number_integer()) v = j.get<int32_t>();
    else if (j.is_number()) v = j.get<float>();
    else if (j.is_string()) v = j.get<std::string>();
    else if (j.is_array() && j.size() == 3) v = Vector3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    else if (j.is_null()) v = std::monostate{};
    else lc.Error("unsupported value");
  } else if constexpr (std::is_same_v<T, Color>) {
    // Three components leave alpha at 1.
    if (j.is_array() && j.size() >= 3) v = Color(j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.f);
    else if (j.is_string()) {  // "#rrggbb" or "#rrggbbaa"
      std::string s = j.get<std::string>();
      // The '#' is optional; the length of what is left decides how the digits are read.
      if (!s.empty() && s[0] == '#') s = s.substr(1);
      unsigned long x = std::strtoul(s.c_str(), nullptr, 16);
      // Each pair of digits becomes one channel from 0 to 1. For "#ff8000", x is 0xff8000, which
      // gives red 255/255 = 1, green 128/255, about 0.5, blue 0 and alpha 1. With eight digits
      // every channel sits 8 bits higher and alpha takes the lowest byte.
      if (s.size() == 6) v = Color(((x >> 16) & 255) / 255.f, ((x >> 8) & 255) / 255.f, (x & 255) / 255.f, 1.f);
      else if (s.size() == 8) v = Color(((x >> 24) & 255) / 255.f, ((x >> 16) & 255) / 255.f, ((x >> 8) & 255) / 255.f, (x & 255) / 255.f);
      else lc.Error("bad colour " + j.get<std::string>());
    } else lc.Error("expected a colour");
  } else if constexpr (std::is_same_v<T, Color32>) {
    if (j.is_array() && j.size() >= 3) v = Color32{j[0].get<uint8_t>(), j[1].get<uint8_t>(), j[2].get<uint8_t>(), j.size() > 3 ? j[3].get<uint8_t>() : uint8_t(255)};
    else lc.Error("expected [r, g, b, a] in 0..255");
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) { lc.Error("expected an array"); return; }
    // Cleared first so that the elements start from their defaults and keep nothing from earlier
    // contents.
    v.clear();
    // Sized once before any element is read. A Ref element hands its address to a deferred
    // function, and growing the vector during the loop would move the elements away from it.
    v.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if constexpr (std::is_same_v<typename T::value_type, bool>) {
        // A std::vector<bool> packs its bits and has no bool& to hand out, so each element goes
        // through a local.
        bool b = false;
        LoadValue(b, j[i], lc);
        v[i] = b;
      } else {
        LoadValue(v[i], j[i], lc);
      }
    }
  } else if constexpr (IsStdArray<T>::value) {
    if (!j.is_array()) { lc.Error("expected an array"); return; }
    // Stops at the shorter of the two. With four slots and two JSON elements, the last two slots
    // keep their values, and surplus JSON elements are ignored.
    for (size_t i = 0; i < j.size() && i < v.size(); ++i) LoadValue(v[i], j[i], lc);
  } else if constexpr (IsRef<T>::value) {
    using Target = std::remove_pointer_t<decltype(std::declval<T>().get())>;
    // Null clears the reference at once, with nothing deferred.
    if (j.is_null()) { v.reset(); return; }
    auto* slot = &v;
    if (j.is_string()) {
      std::string s = j.get<std::string>();
      if (s.empty() || s[0] != '#') { lc.Error("object reference must be \"#id\": " + s); return; }
      std::string id = s.substr(1);
      // The deferred function can run after this call has returned, so it holds pointers. The
      // context must still exist then, and the field must still be at the same address; id is
      // captured by value because the local string will be gone.
      LoadContext* plc = &lc;
      lc.Defer([slot, id, plc] {
        GameObject* go = plc->FindById(id);
        if (!go) { plc->Error("no object with id " + id); return; }
        // The id names a game object, but the field may want one of its components, so the target
        // is looked up on that object.
        Object* o = CastFromObject<Target>(go);
        if (!o) { plc->Error("object " + id + " lacks the referenced component"); return; }
        *slot = Ref<Target>(static_cast<Target*>(o));
      });
    } else if (j.is_object() && j.contains("resource")) {
      // An object of the form {"resource": path} is resolved at once, because a template does not
      // depend on the objects of the file being loaded.
      GameObject* go = lc.TemplateByPath(j["resource"].get<std::string>());
      if (!go) { lc.Error("missing template " + j["resource"].get<std::string>()); return; }
      Object* o = CastFromObject<Target>(go);
      if (o) *slot = Ref<Target>(static_cast<Target*>(o));
      else lc.Error("template lacks the referenced component");
    } else {
      lc.Error("bad object reference");
    }
  } else if constexpr (std::is_pointer_v<T>) {
    using Target = std::remove_pointer_t<T>;
    // Checking the base class needs the full definition of Target, so a forward-declared asset
    // class is not enough here.
    static_assert(std::is_base_of_v<Asset, Target>, "pointer fields must point at assets");
    if (j.is_null()) { v = nullptr; return; }
    if (!j.is_string()) { lc.Error("asset reference must be a name"); return; }
    // The name is looked up within the field's own asset type, and a null result is stored as null
    // with no error reported here.
    Asset* a = lc.AssetByName(AssetTypeName<Target>(), j.get<std::string>());
    v = static_cast<T>(a);
  } else if constexpr (HasDeclareFields<T>::value) {
    // Unlike JsonFieldLoader, this one neither sets lc.field nor catches exceptions. Errors inside
    // a nested struct therefore carry the name of the outer field, and an exception skips the rest
    // of the struct. Keys that are absent leave their members unchanged.
    struct Loader : FieldVisitor {
      const Json& j;
      LoadContext& lc;
      Loader(const Json& j_, LoadContext& lc_) : j(j_), lc(lc_) {}
      void Visit(const char* name, void* field, const FieldOps& ops) override {
        auto it = j.find(name);
        if (it != j.end()) ops.load(field, *it, lc);
      }
    };
    if (!j.is_object()) { lc.Error("expected an object"); return; }
    Loader l(j, lc);
    Fields f(l);
    v.DeclareFields(f);
  } else {
    // The condition depends on T, so it fails only when a field of an unsupported type is really
    // used, not whenever this header is read.
    static_assert(sizeof(T) == 0, "unsupported authored field type");
  }
}

// Writes a value in a form that mirrors LoadValue, so a change to the JSON shape of a type has to
// be made in both.
template <class T>
Json DumpValue(const T& v) {
  if constexpr (std::is_enum_v<T>) {
    // Written as a number because LoadValue accepts only integers for enums.
    return static_cast<int64_t>(v);
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, Vector2>) {
    return Json::array({v.x, v.y});
  } else if constexpr (std::is_same_v<T, Vector3>) {
    return Json::array({v.x, v.y, v.z});
  } else if constexpr (std::is_same_v<T, Vector4>) {
    return Json::array({v.x, v.y, v.z, v.w});
  } else if constexpr (std::is_same_v<T, Quaternion>) {
    // The same x, y, z, w order that QuatFromJson expects, not the constructor's order.
    return Json::array({v.x, v.y, v.z, v.w});
  } else if constexpr (std::is_same_v<T, Value>) {
    switch (TypeOf(v)) {
      case ValueType::Bool: return std::get<bool>(v);
      case ValueType::Int: return std::get<int32_t>(v);
      case ValueType::Float: return std::get<float>(v);
      case ValueType::String: return std::get<std::string>(v);
      case ValueType::Vector3: { auto x = std::get<Vector3>(v); return Json::array({x.x, x.y, x.z}); }
      case ValueType::Actor: return std::get<ActorRef>(v).actorNumber;
      // An empty value ends up here and is written as null, which LoadValue turns back into an
      // empty one.
      default: return nullptr;
    }
  } else if constexpr (std::is_same_v<T, Color>) {
    // Four floats in every case, even when the colour was read from "#rrggbb" text.
    return Json::array({v.r, v.g, v.b, v.a});
  } else if constexpr (std::is_same_v<T, Color32>) {
    return Json::array({v.r, v.g, v.b, v.a});
  } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
    Json a = Json::array();
    for (const auto& e : v) {
      if constexpr (std::is_same_v<std::decay_t<decltype(e)>, bool> || !std::is_class_v<std::decay_t<decltype(e)>>) {
        a.push_back(DumpValue(static_cast<typename T::value_type>(e)));
      } else {
        a.push_back(DumpValue(e));
      }
    }
    return a;
  } else if constexpr (IsRef<T>::value) {
    auto* o = v.get();
    // Only the identity of the target is written, never its contents, so objects that refer to
    // each other cannot cause endless recursion.
    return o ? Json(ObjectIdOf(o)) : Json(nullptr);
  } else if constexpr (std::is_pointer_v<T>) {
    return v ? Json(ObjectIdOf(v)) : Json(nullptr);
  } else if constexpr (HasDeclareFields<T>::value) {
    struct Dumper : FieldVisitor {
      Json out = Json::object();
      void Visit(const char* name, void* field, const FieldOps& ops) override { out[name] = ops.dump(field); }
    };
    Dumper d;
    Fields f(d);
    // DeclareFields is not const because loading writes through the same list. The cast lets a
    // const value use it, and Dumper only reads the fields.
    const_cast<T&>(v).DeclareFields(f);
    return d.out;
  } else {
    // Has no compile-time check of its own: OpsFor builds the load function along with this one,
    // so listing an unsupported type already fails in LoadValue.
    return nullptr;
  }
}

// Copies one value while a hierarchy is cloned, with references led to the copies. A type's own
// CopyFrom comes first, so a struct can decide how its members are copied.
template <class T>
void CopyValue(T& dst, const T& src, CopyContext& cc) {
  if constexpr (HasCopyFrom<T>::value) {
    dst.CopyFrom(src, cc);
  } else if constexpr (IsRef<T>::value) {
    dst = T(cc.Remap(src.get()));
  } else if constexpr (IsVector<T>::value) {
    if constexpr (IsRef<typename T::value_type>::value) {
      // Rebuilt element by element, because assigning the whole vector would leave its references
      // on the originals.
      dst.clear();
      for (const auto& e : src) dst.push_back(typename T::value_type(cc.Remap(e.get())));
    } else if constexpr (HasCopyFrom<typename T::value_type>::value) {
      // Resizing keeps elements that dst already has, so each CopyFrom must overwrite whatever
      // should not survive.
      dst.resize(src.size());
      for (size_t i = 0; i < src.size(); ++i) dst[i].CopyFrom(src[i], cc);
    } else {
      dst = src;
    }
  } else {
    // Plain assignment, asset pointers included, so a copy shares its assets with the original. A
    // struct that holds Refs needs a CopyFrom for them to be remapped.
    dst = src;
  }
}
}  // namespace fields_detail

template <class T>
const FieldOps& OpsFor() {
  // One table per type, made on first use and kept for the rest of the program. FieldCopier relies
  // on this: it compares table addresses to tell whether two fields have the same type.
  static const FieldOps ops{
      [](void* f, const Json& j, LoadContext& lc) { fields_detail::LoadValue(*static_cast<T*>(f), j, lc); },
      [](void* d, const void* s, CopyContext& cc) {
        fields_detail::CopyValue(*static_cast<T*>(d), *static_cast<const T*>(s), cc);
      },
      [](const void* f) { return fields_detail::DumpValue(*static_cast<const T*>(f)); },
  };
  return ops;
}

// Visitors used by the loaders.
class JsonFieldLoader : public FieldVisitor {
 public:
  // Keeps references only, so the JSON and the context must outlive the loader.
  JsonFieldLoader(const Json& j, LoadContext& lc) : j_(j), lc_(lc) {}
  void Visit(const char* name, void* field, const FieldOps& ops) override;

 private:
  const Json& j_;
  LoadContext& lc_;
};

// Pass one to DeclareFields through a Fields, then take the result from out. When two fields share
// a name, the later one replaces the earlier.
class JsonFieldDumper : public FieldVisitor {
 public:
  Json out = Json::object();
  void Visit(const char* name, void* field, const FieldOps& ops) override { out[name] = ops.dump(field); }
};

// Collects field addresses of a source, then copies them into a destination of
// the same class, in declaration order.
class FieldGatherer : public FieldVisitor {
 public:
  // Addresses inside the source object, not values: the source must stay alive and its fields in
  // place until the copy is done.
  std::vector<std::pair<void*, const FieldOps*>> fields;
  void Visit(const char*, void* field, const FieldOps& ops) override { fields.push_back({field, &ops}); }
};
class FieldCopier : public FieldVisitor {
 public:
  // Pass the source through a FieldGatherer first, then the destination through this. Use a new
  // copier for each destination, as its position starts at 0 and only moves forward.
  FieldCopier(const FieldGatherer& src, CopyContext& cc) : src_(src), cc_(cc) {}
  void Visit(const char*, void* field, const FieldOps& ops) override;

 private:
  const FieldGatherer& src_;
  CopyContext& cc_;
  // Position in src_.fields of the source field that pairs with the next visited one.
  size_t i_ = 0;
};

}  // namespace tp

// TP_FIELDS(f, a, b, c) == f("a", a)("b", b)("c", c);
#define TP_FIELD_ONE_(f, x) f(#x, x);
// Each step handles one field and hands the rest to the step below. A macro is not expanded again
// inside its own expansion, so every count needs its own name. The fields become separate
// statements, so a TP_FIELDS under an if needs braces.
#define TP_FE_1(f, x) TP_FIELD_ONE_(f, x)
#define TP_FE_2(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_1(f, __VA_ARGS__)
#define TP_FE_3(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_2(f, __VA_ARGS__)
#define TP_FE_4(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_3(f, __VA_ARGS__)
#define TP_FE_5(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_4(f, __VA_ARGS__)
#define TP_FE_6(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_5(f, __VA_ARGS__)
#define TP_FE_7(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_6(f, __VA_ARGS__)
#define TP_FE_8(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_7(f, __VA_ARGS__)
#define TP_FE_9(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_8(f, __VA_ARGS__)
#define TP_FE_10(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_9(f, __VA_ARGS__)
#define TP_FE_11(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_10(f, __VA_ARGS__)
#define TP_FE_12(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_11(f, __VA_ARGS__)
#define TP_FE_13(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_12(f, __VA_ARGS__)
#define TP_FE_14(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_13(f, __VA_ARGS__)
#define TP_FE_15(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_14(f, __VA_ARGS__)
#define TP_FE_16(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_15(f, __VA_ARGS__)
#define TP_FE_17(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_16(f, __VA_ARGS__)
#define TP_FE_18(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_17(f, __VA_ARGS__)
#define TP_FE_19(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_18(f, __VA_ARGS__)
#define TP_FE_20(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_19(f, __VA_ARGS__)
#define TP_FE_21(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_20(f, __VA_ARGS__)
#define TP_FE_22(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_21(f, __VA_ARGS__)
#define TP_FE_23(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_22(f, __VA_ARGS__)
#define TP_FE_24(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_23(f, __VA_ARGS__)
#define TP_FE_25(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_24(f, __VA_ARGS__)
#define TP_FE_26(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_25(f, __VA_ARGS__)
#define TP_FE_27(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_26(f, __VA_ARGS__)
#define TP_FE_28(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_27(f, __VA_ARGS__)
#define TP_FE_29(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_28(f, __VA_ARGS__)
#define TP_FE_30(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_29(f, __VA_ARGS__)
#define TP_FE_31(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_30(f, __VA_ARGS__)
#define TP_FE_32(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_31(f, __VA_ARGS__)
#define TP_FE_33(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_32(f, __VA_ARGS__)
#define TP_FE_34(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_33(f, __VA_ARGS__)
#define TP_FE_35(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_34(f, __VA_ARGS__)
#define TP_FE_36(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_35(f, __VA_ARGS__)
#define TP_FE_37(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_36(f, __VA_ARGS__)
#define TP_FE_38(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_37(f, __VA_ARGS__)
#define TP_FE_39(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_38(f, __VA_ARGS__)
#define TP_FE_40(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_39(f, __VA_ARGS__)
#define TP_FE_41(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_40(f, __VA_ARGS__)
#define TP_FE_42(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_41(f, __VA_ARGS__)
#define TP_FE_43(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_42(f, __VA_ARGS__)
#define TP_FE_44(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_43(f, __VA_ARGS__)
#define TP_FE_45(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_44(f, __VA_ARGS__)
#define TP_FE_46(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_45(f, __VA_ARGS__)
#define TP_FE_47(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_46(f, __VA_ARGS__)
#define TP_FE_48(f, x, ...) TP_FIELD_ONE_(f, x) TP_FE_47(f, __VA_ARGS__)
// Yields its 49th argument. The fields come first and push the list of step names to the right by
// their number, which brings the matching step into that place.
#define TP_FE_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                    _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38,  \
                    _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, N, ...)                                  \
  N
// With two fields a and b, the 49th argument is the 47th name in the list, TP_FE_2, which is then
// called with (f, a, b). The limit is 48 fields; raising it takes a new step, a new placeholder in
// TP_FE_PICK_ and a new name at the head of this list.
#define TP_FIELDS(f, ...)                                                                                       \
  TP_FE_PICK_(__VA_ARGS__, TP_FE_48, TP_FE_47, TP_FE_46, TP_FE_45, TP_FE_44, TP_FE_43, TP_FE_42, TP_FE_41,      \
              TP_FE_40, TP_FE_39, TP_FE_38, TP_FE_37, TP_FE_36, TP_FE_35, TP_FE_34, TP_FE_33, TP_FE_32,         \
              TP_FE_31, TP_FE_30, TP_FE_29, TP_FE_28, TP_FE_27, TP_FE_26, TP_FE_25, TP_FE_24, TP_FE_23,         \
              TP_FE_22, TP_FE_21, TP_FE_20, TP_FE_19, TP_FE_18, TP_FE_17, TP_FE_16, TP_FE_15, TP_FE_14,         \
              TP_FE_13, TP_FE_12, TP_FE_11, TP_FE_10, TP_FE_9, TP_FE_8, TP_FE_7, TP_FE_6, TP_FE_5, TP_FE_4,     \
              TP_FE_3, TP_FE_2, TP_FE_1)                                                                        \
  (f, __VA_ARGS__)
