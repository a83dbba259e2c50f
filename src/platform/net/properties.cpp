/*
 * Stores typed values by key and converts them on reading. The typed getters look the key up
 * through Find; the numeric ones share AsDouble, while the bool and string ones accept just their
 * own type.
 */
#include "platform/net/properties.h"

#include <fmt/format.h>

#include <cstdlib>

namespace tp::net {

std::string PropertyText(const PropertyValue& v) {
  struct V {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int32_t x) const { return std::to_string(x); }
    // Kept apart from double: 0.1f prints as "0.1" here, but widened first it would print
    // 0.10000000149011612.
    std::string operator()(float x) const { return fmt::format("{}", x); }
    std::string operator()(double x) const { return fmt::format("{}", x); }
    std::string operator()(bool x) const { return x ? "True" : "False"; }
    std::string operator()(const std::string& x) const { return x; }
  };
  return std::visit(V{}, v);
}

void PropertyTable::Merge(const PropertyTable& changes) {
  for (auto& [k, v] : changes.values_) {
    // An empty value erases the key here, whereas Set would store it; merging an absent key's
    // removal does nothing.
    if (std::holds_alternative<std::monostate>(v)) values_.erase(k);
    else values_[k] = v;
  }
}

bool PropertyTable::Has(const std::string& key) const {
  auto it = values_.find(key);
  // A stored removal counts as absent here, though Find still returns it.
  return it != values_.end() && !std::holds_alternative<std::monostate>(it->second);
}

const PropertyValue* PropertyTable::Find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

namespace {
bool AsDouble(const PropertyValue* v, double& out) {
  if (!v) return false;
  if (auto* i = std::get_if<int32_t>(v)) out = *i;
  else if (auto* f = std::get_if<float>(v)) out = *f;
  else if (auto* d = std::get_if<double>(v)) out = *d;
  else if (auto* s = std::get_if<std::string>(v)) {
    // strtod on "" stops at the terminator, so the check below would take it for a number.
    if (s->empty()) return false;
    char* end = nullptr;
    out = std::strtod(s->c_str(), &end);
    // The whole string must be consumed: "12.5" converts, "12abc" does not.
    return end && *end == '\0';
  } else return false;
  return true;
}
}  // namespace

int PropertyTable::GetInt(const std::string& key, int def) const {
  const PropertyValue* v = Find(key);
  // Other numeric types go through double and lose their fraction towards zero: "12.9" gives 12. A
  // bool gives def.
  if (auto* i = v ? std::get_if<int32_t>(v) : nullptr) return *i;
  double d;
  return AsDouble(v, d) ? static_cast<int>(d) : def;
}

float PropertyTable::GetFloat(const std::string& key, float def) const {
  double d;
  return AsDouble(Find(key), d) ? static_cast<float>(d) : def;
}

double PropertyTable::GetDouble(const std::string& key, double def) const {
  double d;
  return AsDouble(Find(key), d) ? d : def;
}

bool PropertyTable::GetBool(const std::string& key, bool def) const {
  const PropertyValue* v = Find(key);
  if (auto* b = v ? std::get_if<bool>(v) : nullptr) return *b;
  return def;
}

std::string PropertyTable::GetString(const std::string& key, const std::string& def) const {
  const PropertyValue* v = Find(key);
  if (auto* s = v ? std::get_if<std::string>(v) : nullptr) return *s;
  return def;
}

std::string PropertyTable::Text(const std::string& key) const {
  const PropertyValue* v = Find(key);
  return v ? PropertyText(*v) : std::string();
}

}  // namespace tp::net
