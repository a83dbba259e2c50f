/*
 * Builds the first-run tables and converts the profile record to and from the bytes of the save
 * file. Writing and reading both walk the record through ForEachField, so the field list there
 * decides the member names, types and order. Serialization describes the members first, then
 * writes their values, then the arrays they refer to. Reading looks members up by name, checks
 * their types strictly and returns either a complete record or a reason for refusing.
 */
#include "profile/game_player_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "profile/game_player.h"
#include "profile/nrbf.h"

namespace tp {

namespace ps = profile_sizes;

std::vector<int32_t> FirstRunSkins(int catalogueLength) {
  // A negative length is treated as 0, which gives an empty table.
  std::vector<int32_t> v(size_t(std::max(catalogueLength, 0)), 0);
  // Starters beyond the catalogue are skipped to stay inside the table: with 19 characters, 0, 1,
  // 2 and 18 are owned, while 19 and 20 are left out.
  for (int i : ps::kStarterSkins)
    if (i < catalogueLength) v[size_t(i)] = 1;
  return v;
}

std::vector<int32_t> FirstRunEmojis() {
  std::vector<int32_t> v(ps::kEmojis, 0);
  for (int i = 0; i < ps::kStarterEmojis; ++i) v[size_t(i)] = 1;
  return v;
}

// Each slot holds an emoji index, giving 0, 1, 2, 3. FirstRunEmojis must own at least these, so
// kStarterEmojis should not drop below kEmoteSlots.
std::vector<int32_t> FirstRunChosenEmojis() {
  std::vector<int32_t> v(ps::kEmoteSlots);
  for (int i = 0; i < ps::kEmoteSlots; ++i) v[size_t(i)] = i;
  return v;
}

std::vector<int32_t> FirstRunDances() {
  std::vector<int32_t> v(ps::kRegularDances, 0);
  v[0] = 1;
  return v;
}

std::vector<int32_t> FirstRunLevels() {
  std::vector<int32_t> v(ps::kRanks, 0);
  v[0] = 1;
  return v;
}

// Copies the values, so later changes to the profile do not affect the snapshot.
GamePlayerData::GamePlayerData(const GamePlayer& p)
    : quality(p.quality),
      offlineMode(p.offlineMode),
      hapticOn(p.hapticOn),
      bgmMute(p.bgmMute),
      sfxMute(p.sfxMute),
      viewNames(p.viewNames),
      camSensitivity(p.camSensitivity),
      playerName(p.playerName),
      currentSkin(p.currentSkin),
      skinsUnlocked(p.skinsUnlocked),
      gems(p.gems),
      coins(p.coins),
      trophies(p.trophies),
      bonusesClaimed(p.bonusesClaimed),
      rateBonusClaimed(p.rateBonusClaimed),
      region(p.region),
      unlockedEmojis(p.unlockedEmojis),
      chosenEmojis(p.chosenEmojis),
      viewChat(p.viewChat),
      fixedJoystick(p.fixedJoystick),
      unlockedDances(p.unlockedDances),
      chosenDance(p.chosenDance),
      EXP(p.EXP),
      levelsUnlocked(p.levelsUnlocked),
      unlockedTaunts(p.unlockedTaunts),
      unlockedEpicSkins(p.unlockedEpicSkins),
      timeSave(p.timeSave),
      dateSave(p.dateSave),
      timeShopSave(p.timeShopSave),
      dateShopSave(p.dateShopSave) {}

// Must agree with what GamePlayer holds after Awake without a save. Fields not set here keep the
// record's zeros, which is why hapticOn and fixedJoystick are set explicitly: they default to
// false in the record but to true in the profile.
GamePlayerData GamePlayerData::FirstRun(int catalogueLength) {
  GamePlayerData d;
  d.quality = 1;
  d.hapticOn = true;
  d.viewNames = true;
  d.camSensitivity = 5;
  d.playerName = "Pod";
  d.skinsUnlocked = FirstRunSkins(catalogueLength);
  d.bonusesClaimed = std::vector<bool>(ps::kBonuses, false);
  d.unlockedEmojis = FirstRunEmojis();
  d.chosenEmojis = FirstRunChosenEmojis();
  d.viewChat = true;
  d.fixedJoystick = true;
  d.unlockedDances = FirstRunDances();
  d.levelsUnlocked = FirstRunLevels();
  d.unlockedTaunts = std::vector<int32_t>(ps::kEpicDances, 0);
  d.unlockedEpicSkins = std::vector<int32_t>(ps::kEpicSkins, 0);
  d.timeSave = "";
  d.timeShopSave = "";
  return d;
}

namespace {

// Maps a field's C++ type to its declared type in the file, at compile time. The final assertion
// depends on T, so it fires only when a field of an unsupported type is added, and the build then
// stops.
template <class T>
nrbf::MemberType MemberTypeOf() {
  using nrbf::BinaryType;
  using nrbf::PrimitiveType;
  if constexpr (std::is_same_v<T, int32_t>) return {BinaryType::Primitive, PrimitiveType::Int32, {}, 0};
  else if constexpr (std::is_same_v<T, bool>) return {BinaryType::Primitive, PrimitiveType::Boolean, {}, 0};
  else if constexpr (std::is_same_v<T, float>) return {BinaryType::Primitive, PrimitiveType::Single, {}, 0};
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return {BinaryType::String, PrimitiveType::None, {}, 0};
  else if constexpr (std::is_same_v<T, std::optional<std::vector<int32_t>>>)
    return {BinaryType::PrimitiveArray, PrimitiveType::Int32, {}, 0};
  else if constexpr (std::is_same_v<T, std::optional<std::vector<bool>>>)
    return {BinaryType::PrimitiveArray, PrimitiveType::Boolean, {}, 0};
  else static_assert(sizeof(T) == 0, "unexpected field type");
}

constexpr int32_t kRootId = 1;
constexpr int32_t kLibraryId = 2;

}  // namespace

std::vector<uint8_t> SerializeGamePlayerData(const GamePlayerData& d) {
  nrbf::Writer w;
  w.Header(kRootId);
  w.Library(kLibraryId, kGamePlayerDataLibrary);
  // This first pass collects names and types only. The values follow in a second pass over the
  // same list, so they line up with the declared members.
  std::vector<nrbf::ClassMember> members;
  d.ForEachField([&](const char* name, const auto& v) {
    members.push_back({name, MemberTypeOf<std::decay_t<decltype(v)>>()});
  });
  w.ClassWithMembersAndTypes(kRootId, kGamePlayerDataClass, members, kLibraryId);

  // Ids follow the order in which objects are first met, after the root and
  // the library; arrays are written after the root's members.
  int32_t nextId = kLibraryId + 1;
  // Holds views into the strings of d and is used only during this call, while d is unchanged.
  std::vector<std::pair<std::string_view, int32_t>> strings;
  using ArrayRef = std::variant<const std::vector<int32_t>*, const std::vector<bool>*>;
  // Keeps each array's id with a pointer into d, avoiding a copy. Two pointer types are needed
  // because std::vector<bool> is a separate, packed type.
  std::vector<std::pair<int32_t, ArrayRef>> arrays;
  d.ForEachField([&](const char*, const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, int32_t>) w.Int32(v);
    else if constexpr (std::is_same_v<T, bool>) w.Boolean(v);
    else if constexpr (std::is_same_v<T, float>) w.Single(v);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (!v) {
        // A null takes no id, so the numbering moves on only for strings and arrays actually
        // written.
        w.ObjectNull();
        return;
      }
      // Searches the strings already written. For a record without nulls, playerName gets id 3,
      // the eight arrays 4 to 11 and timeSave 12; a timeShopSave with the same text is then
      // written as a reference to 12.
      for (const auto& [s, id] : strings)
        if (s == *v) {
          w.MemberReference(id);
          return;
        }
      strings.push_back({*v, nextId});
      w.ObjectString(nextId++, *v);
    } else {
      if (!v) {
        w.ObjectNull();
        return;
      }
      // The member receives only a reference now; the id is reserved here and must be the one
      // written with the array later.
      arrays.push_back({nextId, ArrayRef(&*v)});
      w.MemberReference(nextId++);
    }
  });
  for (const auto& [id, a] : arrays) {
    if (auto* ints = std::get_if<const std::vector<int32_t>*>(&a)) w.ArrayOfInt32(id, **ints);
    else w.ArrayOfBoolean(id, *std::get<const std::vector<bool>*>(a));
  }
  w.MessageEnd();
  return w.Take();
}

// Passing no error pointer is allowed; the reason is then dropped. Nulls are accepted and stay
// null in the record, leaving the repair to GamePlayer::LoadPlayer.
std::optional<GamePlayerData> DeserializeGamePlayerData(std::span<const uint8_t> bytes, std::string* error) {
  std::string why;
  auto fail = [&](std::string w) -> std::optional<GamePlayerData> {
    if (error) *error = std::move(w);
    return std::nullopt;
  };
  auto doc = nrbf::Read(bytes, &why);
  if (!doc) return fail(why);
  const auto* root = std::get_if<nrbf::ClassObject>(doc->Root());
  if (!root) return fail("the root object is not a class");
  if (root->info->name != kGamePlayerDataClass) return fail("the root object is a " + root->info->name);

  GamePlayerData d;
  bool ok = true;
  d.ForEachField([&](const char* name, auto& field) {
    // ForEachField cannot be stopped early, so after a failure the remaining fields are skipped.
    // This also keeps the first reason from being overwritten.
    if (!ok) return;
    using T = std::decay_t<decltype(field)>;
    const nrbf::Value* v = root->Member(name);
    auto bad = [&](const char* what) {
      ok = false;
      why = fmt::format("member {}: {}", name, what);
    };
    if (!v) return bad("missing");
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, bool> || std::is_same_v<T, float>) {
      const auto* p = std::get_if<nrbf::Primitive>(v);
      nrbf::PrimitiveType want = MemberTypeOf<T>().primitive;
      // The stored type must match exactly; an Int32 is not converted for a float field, for
      // example.
      if (!p || p->type != want) return bad("wrong type");
      if constexpr (std::is_same_v<T, int32_t>) field = p->AsInt32();
      else if constexpr (std::is_same_v<T, bool>) field = p->AsBool();
      else field = p->AsSingle();
    } else {
      if (std::holds_alternative<nrbf::Null>(*v)) {
        field.reset();
        return;
      }
      const auto* r = std::get_if<nrbf::Reference>(v);
      if (!r) return bad("wrong type");
      // The lookup can come back null, so the pointer is tested before use and an unresolved
      // reference is refused as a wrong object.
      const nrbf::Object* o = doc->Find(r->id);
      if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        const auto* s = o ? std::get_if<nrbf::StringObject>(o) : nullptr;
        if (!s) return bad("not a string");
        field = s->value;
      } else {
        const auto* a = o ? std::get_if<nrbf::PrimitiveArray>(o) : nullptr;
        // Decoded into a local first, so the field is assigned only once the element type has
        // proved right.
        typename T::value_type values;
        bool got = false;
        if (a) {
          if constexpr (std::is_same_v<typename T::value_type, std::vector<bool>>) got = a->Booleans(values);
          else got = a->Int32s(values);
        }
        if (!got) return bad("not an array of the right type");
        field = std::move(values);
      }
    }
  });
  // A single bad member rejects the whole record; the partly filled d is not returned.
  if (!ok) return fail(why);
  return d;
}

}  // namespace tp
