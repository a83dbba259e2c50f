/*
 * Converts save records to JSON text and back for the command line. Both directions walk the
 * record with ForEachField and choose the conversion from each field's type at compile time, so
 * the field names serve as the JSON keys. Writing starts from a first-run record, lays the given
 * JSON over it and touches the file only once the whole input has been accepted.
 */
#include "profile/save_tool.h"

#include <fmt/format.h>

#include <cmath>
#include <istream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <type_traits>

#include "platform/engine/context.h"
#include "platform/engine/resources.h"
#include "game/character_packs.h"
#include "profile/save_system.h"

namespace tp {

namespace {

using OJson = nlohmann::ordered_json;

// Skin numbers 0..262 are regular and 30 epic ones follow: the catalogue's
// length when the game's data cannot be found.
constexpr int kDefaultCatalogueLength = CharacterPacks::kFirstEpicSkin + profile_sizes::kEpicSkins;

int CatalogueLength() {
  auto count = [](Context& c) {
    auto* packs = c.resources().Load<CharacterPacks>("CharacterPacks");
    return packs ? packs->Count() : -1;
  };
  // -1 stands for a catalogue that could not be loaded; a loaded but empty one counts as 0 and
  // does not trigger the default.
  int n = -1;
  if (Context* c = Context::TryCurrent()) {
    n = count(*c);
  } else {
    // With no current context, a temporary one is built just to load the catalogue. Only the
    // number leaves this block, so nothing refers to the context once it is destroyed.
    ContextOptions o;
    o.name = "save";
    Context tool(o);
    n = count(tool);
  }
  return n >= 0 ? n : kDefaultCatalogueLength;
}

OJson FloatToJson(float f) {
  // JSON numbers cannot express these values, so they become strings that SaveDataFromJson
  // recognises.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  // The shortest decimal that reads back as the same float.
  return std::stod(fmt::format("{}", f));
}

const char* const kUsage =
    "usage: tumblepods save show FILE\n"
    "       tumblepods save write FILE < profile.json\n";

}  // namespace

std::string SaveDataToJson(const GamePlayerData& d) {
  OJson j = OJson::object();
  // The ordered JSON type keeps insertion order, which is what makes the keys follow the members.
  d.ForEachField([&](const char* name, const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, float>) {
      j[name] = FloatToJson(v);
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, bool>) {
      j[name] = v;
    } else if constexpr (std::is_same_v<T, std::optional<std::vector<bool>>>) {
      // An absent array becomes null and an empty one [], so the two stay distinct when read back.
      if (!v) j[name] = nullptr;
      else {
        OJson a = OJson::array();
        for (bool b : *v) a.push_back(b);
        j[name] = std::move(a);
      }
    } else {
      j[name] = v ? OJson(*v) : OJson(nullptr);
    }
  });
  return j.dump(2);
}

// Fields are assigned as they are visited, so on failure `d` may already hold some new values; the
// caller must discard it, as RunSaveCommand does.
bool SaveDataFromJson(const std::string& text, GamePlayerData& d, std::string* error) {
  OJson j;
  try {
    j = OJson::parse(text);
  } catch (const std::exception& e) {
    if (error) *error = std::string("not JSON: ") + e.what();
    return false;
  }
  if (!j.is_object()) {
    if (error) *error = "expected one JSON object";
    return false;
  }
  auto asInt = [](const OJson& v, int32_t& out) {
    // The parser stores non-negative integers as unsigned, and they are tested first because a
    // huge one would turn negative as int64_t: 18446744073709551615 would pass as -1. 2147483648
    // is refused as one too large, and 5.0 is refused because it is a floating-point number.
    if (v.is_number_unsigned()) {
      if (v.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())) return false;
      out = static_cast<int32_t>(v.get<uint64_t>());
      return true;
    }
    if (!v.is_number_integer()) return false;
    int64_t x = v.get<int64_t>();
    if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(x);
    return true;
  };
  std::string why;
  d.ForEachField([&](const char* name, auto& field) {
    // The visit cannot be stopped early, so after the first problem the remaining fields are
    // skipped and that first reason is reported.
    if (!why.empty()) return;
    // The lookup goes from field to key, so unknown keys are never examined.
    auto it = j.find(name);
    if (it == j.end()) return;
    const OJson& v = *it;
    using T = std::decay_t<decltype(field)>;
    auto bad = [&](const char* what) { why = fmt::format("{}: expected {}", name, what); };
    if constexpr (std::is_same_v<T, int32_t>) {
      if (!asInt(v, field)) bad("a 32-bit integer");
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) return bad("true or false");
      field = v.get<bool>();
    } else if constexpr (std::is_same_v<T, float>) {
      if (v.is_string()) {
        std::string s = v.get<std::string>();
        // The same three spellings that FloatToJson produces; any other string is refused.
        if (s == "NaN") field = std::numeric_limits<float>::quiet_NaN();
        else if (s == "Infinity") field = std::numeric_limits<float>::infinity();
        else if (s == "-Infinity") field = -std::numeric_limits<float>::infinity();
        else bad("a number");
        return;
      }
      if (!v.is_number()) return bad("a number");
      double x = v.get<double>();
      // Checked before narrowing: 1e39 fits a double but lies beyond the largest float, about
      // 3.4e38.
      if (std::fabs(x) > double(std::numeric_limits<float>::max())) return bad("a number in the range of a float");
      field = static_cast<float>(x);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (v.is_null()) field.reset();
      else if (v.is_string()) field = v.get<std::string>();
      else bad("a string or null");
    } else {
      using Elem = typename T::value_type::value_type;
      // Elem is the type inside the optional's vector, so one branch serves both boolean and
      // integer arrays.
      constexpr bool kBools = std::is_same_v<Elem, bool>;
      const char* what = kBools ? "an array of true/false or null" : "an array of 32-bit integers or null";
      if (v.is_null()) {
        field.reset();
        return;
      }
      if (!v.is_array()) return bad(what);
      // Collected aside, so a wrong element leaves the field's previous array untouched.
      typename T::value_type values;
      for (const OJson& e : v) {
        if constexpr (kBools) {
          if (!e.is_boolean()) return bad(what);
          values.push_back(e.get<bool>());
        } else {
          int32_t x = 0;
          if (!asInt(e, x)) return bad(what);
          values.push_back(x);
        }
      }
      field = std::move(values);
    }
  });
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  return true;
}

int RunSaveCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.size() != 2 || (args[0] != "show" && args[0] != "write")) {
    err << kUsage;
    return 1;
  }
  const std::filesystem::path file = args[1];
  if (args[0] == "show") {
    // Reads directly instead of through LoadPlayer, so an unreadable file is reported but not
    // moved aside.
    SaveSystem::ReadResult r = SaveSystem::ReadSaveFile(file);
    if (!r.exists) {
      err << "tumblepods save: " << file.string() << ": no such file\n";
      return 1;
    }
    if (!r.data) {
      err << "tumblepods save: " << file.string() << ": not a readable save file (" << r.error << ")\n";
      return 1;
    }
    out << SaveDataToJson(*r.data) << "\n";
    return 0;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The catalogue length is needed up front, because the first-run record supplies the value of
  // every key the input leaves out.
  GamePlayerData d = GamePlayerData::FirstRun(CatalogueLength());
  std::string error;
  if (!SaveDataFromJson(text, d, &error)) {
    err << "tumblepods save: standard input: " << error << "\n";
    return 1;
  }
  auto bytes = SerializeGamePlayerData(d);
  if (!SaveSystem::WriteFileAtomically(file, bytes, &error)) {
    err << "tumblepods save: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tp
