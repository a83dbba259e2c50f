#pragma once
// Property tables of rooms and players: small maps from a key to an int,
// float, double, bool or string. A change set uses the same type; an empty
// value in a change set removes that key.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>

namespace tp::net {

using PropertyValue = std::variant<std::monostate, int32_t, float, double, bool, std::string>;

// The value's text form ("12.5", "3", "True", the string itself; "" when empty).
std::string PropertyText(const PropertyValue& v);

class PropertyTable {
 public:
  using Map = std::map<std::string, PropertyValue>;
  PropertyTable() = default;
  PropertyTable(std::initializer_list<std::pair<const std::string, PropertyValue>> init) : values_(init) {}

  // Sets a key; an empty value stores an explicit removal (for change sets).
  void Set(const std::string& key, PropertyValue v) { values_[key] = std::move(v); }
  void Remove(const std::string& key) { values_.erase(key); }
  // Applies a change set: keys with an empty value are removed.
  void Merge(const PropertyTable& changes);

  bool Has(const std::string& key) const;
  const PropertyValue* Find(const std::string& key) const;
  // Typed reads; numbers convert between int, float and double, strings are
  // parsed. `def` when the key is missing or does not convert.
  int GetInt(const std::string& key, int def = 0) const;
  float GetFloat(const std::string& key, float def = 0) const;
  double GetDouble(const std::string& key, double def = 0) const;
  bool GetBool(const std::string& key, bool def = false) const;
  std::string GetString(const std::string& key, const std::string& def = "") const;
  // The text form of a key's value ("" when missing).
  std::string Text(const std::string& key) const;

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  Map::const_iterator begin() const { return values_.begin(); }
  Map::const_iterator end() const { return values_.end(); }
  const Map& values() const { return values_; }
  bool operator==(const PropertyTable&) const = default;

 private:
  Map values_;
};

}  // namespace tp::net
