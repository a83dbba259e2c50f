#pragma once
// The rule-based name generator: a name table holds named lists ("syllable
// sets") and rules; a rule like "%100firstnames%50numbers%100titles" says which
// lists to draw from, in order, each with a chance out of 99.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

struct NameRuleToken {
  int chance = 0;   // 0..100; a draw r in [0, 99) appends when r < chance
  std::string key;  // lower-case letters a to z
  bool operator==(const NameRuleToken&) const = default;
};

// Splits a rule into its tokens; nothing when the rule is not one or more
// "%<chance><key>" tokens with no separators (chance: one or two digits, or 100).
std::optional<std::vector<NameRuleToken>> ParseNameRule(const std::string& rule);

// The base of name tables. A table's lists and rules are the game's data: each
// table class reads them from its file under assets/names/ once per client.
class NameTable {
 public:
  virtual ~NameTable() = default;
  // The list of `key`, or null when the table has none.
  const std::vector<std::string>* GetSyllableSet(const std::string& key) const;
  const std::vector<std::string>& GetRules() const { return rules; }

  std::map<std::string, std::vector<std::string>> syllableSets;
  std::vector<std::string> rules;

  // Reads {"syllableSets": {key: [..]}, "rules": [..]}; false with `error` set.
  bool LoadJson(const std::string& text, std::string* error);
};

// The table classes by name (set up by static registration, read-only after).
class NameTableRegistry {
 public:
  using Factory = std::function<std::shared_ptr<NameTable>(std::string* error)>;
  static NameTableRegistry& Get();
  void Add(const std::string& className, Factory f) { factories_[className] = std::move(f); }
  const Factory* Find(const std::string& className) const;

 private:
  std::map<std::string, Factory> factories_;
};

// Fills `table` from assets/names/<file> of the current client; false with
// `error` set when the file is missing or malformed.
bool LoadNameTableFile(NameTable& table, const std::string& file, std::string* error);

// Registers a table class (derived from NameTable) whose data lives in
// assets/names/<ClassName>.json.
#define TP_REGISTER_NAME_TABLE(T)                                                                   \
  static const bool TP_CAT_(tp_reg_names_, __COUNTER__) = [] {                                      \
    ::tp::NameTableRegistry::Get().Add(#T, [](std::string* e) -> std::shared_ptr<::tp::NameTable> { \
      auto t = std::make_shared<T>();                                                               \
      if (!::tp::LoadNameTableFile(*t, #T ".json", e)) return nullptr;                              \
      return t;                                                                                     \
    });                                                                                             \
    return true;                                                                                    \
  }()

// The current client's copy of a table class (loaded once per client), or null
// with `error` set.
std::shared_ptr<NameTable> GetNameTable(const std::string& className, std::string* error);

// The generator component. `namesSourceClass` names its table class.
class NameGenerator : public Component {
  TP_TYPE(NameGenerator)
  std::string namesSourceClass = "BotsNames";
  void DeclareFields(Fields& f) override { TP_FIELDS(f, namesSourceClass); }

  // One new name, or "" when the table is refused (the reason goes to the log
  // and to refusal()). Repeats are possible.
  std::string GetNextRandomName();

  // Loads and checks the table now (GetNextRandomName does it on first use).
  bool LoadRules();
  const std::string& refusal() const { return refusal_; }
  // The generator's own sequence: seeded once from the device clock when the
  // rules are first loaded, unless a seed was given before.
  void SetSeed(int32_t seed);

  void OnCloned(const Component&) override;

 private:
  struct Rule {
    std::vector<NameRuleToken> tokens;
  };
  bool loaded_ = false;
  bool seeded_ = false;
  std::string loadedClass_;
  std::string refusal_;
  std::shared_ptr<NameTable> table_;
  std::vector<Rule> parsed_;
  Random random_;
};

}  // namespace tp
