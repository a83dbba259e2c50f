/*
 * Builds random names from rule strings and syllable lists. GetNextRandomName first calls
 * LoadRules, which fetches a table by class name, parses its rules and checks that each key they
 * use has a non-empty list. Drawing can then index rules and lists without further checks. Tables
 * come from factories in a registry and are cached in the current Context, so generators there
 * share one table, while each keeps its own parsed rules and random sequence.
 */
#include "platform/names/name_generator.h"

#include <fstream>
#include <sstream>

namespace tp {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsKeyChar(char c) { return c >= 'a' && c <= 'z'; }

// Tries to read one token at `pos`; on success moves `pos` past it.
bool ReadToken(const std::string& s, size_t& pos, NameRuleToken& out) {
  if (pos >= s.size() || s[pos] != '%') return false;
  size_t digits = 0;
  while (pos + 1 + digits < s.size() && IsDigit(s[pos + 1 + digits])) ++digits;
  const std::string num = s.substr(pos + 1, digits);
  // One or two digits, or exactly "100".
  if (!(digits == 1 || digits == 2 || num == "100")) return false;
  size_t k = pos + 1 + digits;
  size_t keyStart = k;
  while (k < s.size() && IsKeyChar(s[k])) ++k;
  if (k == keyStart) return false;
  out.chance = std::stoi(num);
  out.key = s.substr(keyStart, k - keyStart);
  pos = k;
  return true;
}

struct NameTableCache {
  std::map<std::string, std::shared_ptr<NameTable>> tables;
};

int32_t SeedFromClock(const DateTime& t) {
  // Changes every millisecond and differs from day to day.
  int64_t v = ((((int64_t(t.DayOfYear()) * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 1000) + t.millisecond;
  // The cast keeps the low 32 bits, so just the low eight bits of the year count, landing in the
  // top byte: 2024 (0x7E8) contributes 0xE8.
  return int32_t(v ^ (int64_t(t.year) << 24));
}

}  // namespace

std::optional<std::vector<NameRuleToken>> ParseNameRule(const std::string& rule) {
  std::vector<NameRuleToken> tokens;
  size_t pos = 0;
  while (pos < rule.size()) {
    NameRuleToken t;
    if (!ReadToken(rule, pos, t)) return std::nullopt;
    tokens.push_back(std::move(t));
  }
  if (tokens.empty()) return std::nullopt;
  return tokens;
}

const std::vector<std::string>* NameTable::GetSyllableSet(const std::string& key) const {
  auto it = syllableSets.find(key);
  return it == syllableSets.end() ? nullptr : &it->second;
}

bool NameTable::LoadJson(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  // Text that is not a JSON object leaves the old contents alone; a failure after this point
  // leaves the table partly filled. Either member may be absent and counts as empty.
  syllableSets.clear();
  rules.clear();
  if (j.contains("syllableSets")) {
    const Json& sets = j["syllableSets"];
    if (!sets.is_object()) return fail("\"syllableSets\" is not an object");
    for (auto it = sets.begin(); it != sets.end(); ++it) {
      if (!it.value().is_array()) return fail("list \"" + it.key() + "\" is not an array");
      auto& list = syllableSets[it.key()];
      for (const Json& e : it.value()) {
        if (!e.is_string()) return fail("list \"" + it.key() + "\" holds a non-string");
        list.push_back(e.get<std::string>());
      }
    }
  }
  if (j.contains("rules")) {
    const Json& r = j["rules"];
    if (!r.is_array()) return fail("\"rules\" is not an array");
    for (const Json& e : r) {
      if (!e.is_string()) return fail("a rule is not a string");
      rules.push_back(e.get<std::string>());
    }
  }
  return true;
}

NameTableRegistry& NameTableRegistry::Get() {
  // A function-local static is built on first use, so registrations run during static
  // initialization can rely on it whatever their order.
  static NameTableRegistry r;
  return r;
}

const NameTableRegistry::Factory* NameTableRegistry::Find(const std::string& className) const {
  auto it = factories_.find(className);
  return it == factories_.end() ? nullptr : &it->second;
}

bool LoadNameTableFile(NameTable& table, const std::string& file, std::string* error) {
  const auto path = Context::Current().assetsDir() / "names" / file;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string why;
  if (!table.LoadJson(ss.str(), &why)) {
    if (error) *error = path.string() + ": " + why;
    return false;
  }
  return true;
}

std::shared_ptr<NameTable> GetNameTable(const std::string& className, std::string* error) {
  auto& cache = Context::Current().Get<NameTableCache>();
  auto it = cache.tables.find(className);
  if (it != cache.tables.end()) return it->second;
  const auto* make = NameTableRegistry::Get().Find(className);
  if (!make) {
    if (error) *error = TypeRegistry::Get().HasComponent(className)
                            ? "\"" + className + "\" is not a name table"
                            : "no name table class \"" + className + "\"";
    return nullptr;
  }
  auto t = (*make)(error);
  // Failed loads are not kept, so a mended file is read again next time.
  if (t) cache.tables[className] = t;
  return t;
}

void NameGenerator::SetSeed(int32_t seed) {
  random_.InitState(seed);
  // Stops LoadRules from replacing this seed with one from the clock.
  seeded_ = true;
}

void NameGenerator::OnCloned(const Component&) {
  // A copy starts afresh: its own table load and its own sequence.
  loaded_ = false;
  seeded_ = false;
  table_.reset();
  parsed_.clear();
  refusal_.clear();
}

bool NameGenerator::LoadRules() {
  if (loaded_ && loadedClass_ == namesSourceClass) return table_ != nullptr;
  // Set before the work, so a refusal is remembered too: later calls return false without retrying
  // or logging again until namesSourceClass changes or the component is cloned.
  loaded_ = true;
  loadedClass_ = namesSourceClass;
  table_.reset();
  parsed_.clear();
  refusal_.clear();
  auto refuse = [&](const std::string& why) {
    refusal_ = why;
    parsed_.clear();
    debug::LogError("Name generator: " + why);
    return false;
  };
  std::string error;
  auto table = GetNameTable(namesSourceClass, &error);
  if (!table) return refuse(error);
  const auto& rules = table->GetRules();
  if (rules.empty()) return refuse("\"" + namesSourceClass + "\" has no rules");
  // One bad rule or list refuses the whole table.
  for (const auto& text : rules) {
    auto tokens = ParseNameRule(text);
    if (!tokens) return refuse("bad rule \"" + text + "\" in \"" + namesSourceClass + "\"");
    for (const auto& t : *tokens) {
      const auto* list = table->GetSyllableSet(t.key);
      if (!list) return refuse("no list \"" + t.key + "\" in \"" + namesSourceClass + "\"");
      if (list->empty()) return refuse("list \"" + t.key + "\" in \"" + namesSourceClass + "\" is empty");
    }
    parsed_.push_back(Rule{std::move(*tokens)});
  }
  // Assigned last, so a non-null table_ means that every rule passed. Changing the class later
  // keeps the running random sequence.
  table_ = std::move(table);
  if (!seeded_) SetSeed(SeedFromClock(Context::Current().clock().Now()));
  return true;
}

std::string NameGenerator::GetNextRandomName() {
  if (!LoadRules()) return {};
  const Rule& rule = parsed_[size_t(random_.Range(0, int(parsed_.size())))];
  std::string name;
  for (const auto& t : rule.tokens) {
    const int r = random_.Range(0, 99);  // 0..98
    // Chance 0 never appends, 50 does for 50 of the 99 draws, and 99 and 100 both always do. If
    // every token is skipped the name is empty, just as after a refusal.
    if (r >= t.chance) continue;
    const auto& list = *table_->GetSyllableSet(t.key);
    name += list[size_t(random_.Range(0, int(list.size())))];
  }
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

TP_REGISTER_COMPONENT(NameGenerator);

}  // namespace tp
