/*
 * Writes and parses the record stream behind a save file, with integers in little-endian order.
 * Writer methods append to one buffer, so the order of calls is the layout of the stream. Read
 * runs a Parser over the input: the header, then top-level records, with inline objects handled by
 * recursion between ReadObject, ReadClass, ReadArray and ReadMemberValue. These share a read
 * position, a memory budget and the object table, and signal failure by throwing ParseError, which
 * Read turns into an error string. References are checked after the message end, so a record may
 * point to an object that comes later.
 */
#include "profile/nrbf.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <new>

namespace tp::nrbf {

// The zero result doubles as a branch flag: ReadPrimitive and ReadPrimitiveElements take their
// fixed-size path only when it is nonzero. Input bytes cast to PrimitiveType that match no
// enumerator also end in the default.
int PrimitiveSize(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte: return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16: return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single: return 4;
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::Double:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime: return 8;
    default: return 0;
  }
}

bool IsValuePrimitive(PrimitiveType t) {
  return PrimitiveSize(t) > 0 || t == PrimitiveType::Char || t == PrimitiveType::Decimal;
}

// Uses the low 32 bits of `raw`, where Fixed(4) puts them. Copying the bits avoids undefined type
// punning; 0x3F800000 gives 1.0f.
float Primitive::AsSingle() const {
  uint32_t bits = static_cast<uint32_t>(raw);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The result points into `values`, so it lasts only as long as this object and its vector stay
// unchanged.
const Value* ClassObject::Member(std::string_view name) const {
  if (!info) return nullptr;
  for (size_t i = 0; i < info->members.size() && i < values.size(); ++i)
    if (info->members[i].name == name) return &values[i];
  return nullptr;
}

// On a false return `out` is left as it was.
bool PrimitiveArray::Int32s(std::vector<int32_t>& out) const {
  // The size check keeps the four-byte indexing below inside `raw`. The length is widened before
  // the multiplication so that a large one cannot overflow a 32-bit int.
  if (type != PrimitiveType::Int32 || raw.size() != size_t(length) * 4) return false;
  out.resize(size_t(length));
  for (size_t i = 0; i < out.size(); ++i) {
    // Each byte is widened to uint32_t first, because a byte promoted to int and shifted by 24
    // could run into the sign bit.
    uint32_t v = uint32_t(raw[i * 4]) | uint32_t(raw[i * 4 + 1]) << 8 | uint32_t(raw[i * 4 + 2]) << 16 |
                 uint32_t(raw[i * 4 + 3]) << 24;
    out[i] = static_cast<int32_t>(v);
  }
  return true;
}

bool PrimitiveArray::Booleans(std::vector<bool>& out) const {
  if (type != PrimitiveType::Boolean || raw.size() != size_t(length)) return false;
  out.assign(size_t(length), false);
  // Any nonzero byte reads as true, not just 1.
  for (size_t i = 0; i < raw.size(); ++i) out[i] = raw[i] != 0;
  return true;
}

// The pointer goes to a map node, so inserting other objects does not invalidate it, but moving or
// destroying the Document may.
const Object* Document::Find(int32_t id) const {
  auto it = objects.find(id);
  return it == objects.end() ? nullptr : &it->second;
}

// --- writer ------------------------------------------------------------------

void Writer::U32(uint32_t v) {
  // The low byte goes first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length goes out seven bits at a time, low group first, with the high bit set while more
// groups follow. A length of 300 becomes AC 02. The do loop makes an empty string still emit its
// single 00 byte.
void Writer::LengthPrefixedString(std::string_view s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  do {
    uint8_t b = n & 0x7F;
    n >>= 7;
    if (n) b |= 0x80;
    out_.push_back(b);
  } while (n);
  out_.insert(out_.end(), s.begin(), s.end());
}

void Writer::Header(int32_t rootId, int32_t headerId, int32_t major, int32_t minor) {
  Record(RecordType::SerializedStreamHeader);
  Int32(rootId);
  Int32(headerId);
  Int32(major);
  Int32(minor);
}

void Writer::Library(int32_t libraryId, std::string_view name) {
  Record(RecordType::BinaryLibrary);
  Int32(libraryId);
  LengthPrefixedString(name);
}

// Writes the class description only. The caller must append one value per member next, in member
// order: bare bytes for Primitive members, a record for the others. `libraryId` must already have
// been introduced by Library, or the reader here rejects the stream.
void Writer::ClassWithMembersAndTypes(int32_t objectId, std::string_view className,
                                      const std::vector<ClassMember>& members, int32_t libraryId) {
  Record(RecordType::ClassWithMembersAndTypes);
  Int32(objectId);
  LengthPrefixedString(className);
  Int32(static_cast<int32_t>(members.size()));
  // Names, type bytes and additional info are three separate runs over the members, not one group
  // per member; ReadClass reads them back in the same order.
  for (const auto& m : members) LengthPrefixedString(m.name);
  for (const auto& m : members) U8(static_cast<uint8_t>(m.type.type));
  for (const auto& m : members) {
    switch (m.type.type) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray: U8(static_cast<uint8_t>(m.type.primitive)); break;
      case BinaryType::SystemClass: LengthPrefixedString(m.type.className); break;
      case BinaryType::Class:
        LengthPrefixedString(m.type.className);
        Int32(m.type.libraryId);
        break;
      // The remaining kinds have no additional info, and ReadAdditionalInfo reads none for them.
      default: break;
    }
  }
  Int32(libraryId);
}

void Writer::Single(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  U32(bits);
}

void Writer::ObjectString(int32_t objectId, std::string_view value) {
  Record(RecordType::BinaryObjectString);
  Int32(objectId);
  LengthPrefixedString(value);
}

void Writer::MemberReference(int32_t idRef) {
  Record(RecordType::MemberReference);
  Int32(idRef);
}

void Writer::ObjectNull() { Record(RecordType::ObjectNull); }

// The element type byte comes after the length, as ReadArray expects, and the elements follow as
// bare values without record bytes.
void Writer::ArrayOfInt32(int32_t objectId, const std::vector<int32_t>& values) {
  Record(RecordType::ArraySinglePrimitive);
  Int32(objectId);
  Int32(static_cast<int32_t>(values.size()));
  U8(static_cast<uint8_t>(PrimitiveType::Int32));
  for (int32_t v : values) Int32(v);
}

void Writer::ArrayOfBoolean(int32_t objectId, const std::vector<bool>& values) {
  Record(RecordType::ArraySinglePrimitive);
  Int32(objectId);
  Int32(static_cast<int32_t>(values.size()));
  U8(static_cast<uint8_t>(PrimitiveType::Boolean));
  for (bool v : values) Boolean(v);
}

void Writer::MessageEnd() { Record(RecordType::MessageEnd); }

// --- UTF-8 ---------------------------------------------------------------------

std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    // The lead byte fixes the length, and `min` is the smallest code point that needs that length.
    // A stray continuation byte such as 80 matches no branch, so `len` stays 0 and it is rejected.
    if (c < 0x80) len = 1, cp = c;
    else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    bool ok = len > 0 && i + len <= n;
    size_t j = 1;
    for (; ok && j < len; ++j) {
      if ((p[i + j] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    // Rejects overlong forms, values beyond Unicode and surrogates. C0 80 decodes to 0, which is
    // below the two-byte minimum of 0x80.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so good text right after a bad lead byte survives: C3 41 gives
      // U+FFFD followed by "A".
      ++i;
    }
  }
  return out;
}

// --- reader ------------------------------------------------------------------

namespace {

// Internal to the parser: thrown by Fail and caught in Read, which adds the byte offset.
struct ParseError {
  std::string what;
};

// What a member-value record turned out to be: a value, or a run of nulls.
struct MemberRead {
  Value value;
  int64_t nulls = 0;  // > 0: this many consecutive null values
};

// A single-use parser over a borrowed byte span. Reads check Need before they advance `pos_`, and
// memory for the table is charged through Spend against an allowance that is not refunded.
class Parser {
 public:
  Parser(std::span<const uint8_t> d, const ReadLimits& lim) : d_(d), lim_(lim) {
    // Everything the table keeps is paid for in bytes of memory: class
    // metadata (members, their names and types), values, strings, arrays and
    // the table's own nodes. One byte of input can describe an empty-named
    // member that costs dozens of bytes to hold, so the allowance is a small
    // multiple of the input plus room for an ordinary save file.
    budget_ = uint64_t(d.size()) * uint64_t(lim.memoryPerInputByte) + lim.memorySlack;
  }

  // Moves the table out at the end, so a Parser can run only once.
  Document Run() {
    ReadHeader();
    for (;;) {
      RecordType rt = ReadRecordType();
      if (rt == RecordType::MessageEnd) break;
      if (rt == RecordType::BinaryLibrary) {
        ReadLibrary();
        continue;
      }
      // Nulls, references and bare primitives make sense only inside an object, so at the top
      // level they end the parse.
      if (!IsReferenceable(rt)) Fail(fmt::format("record type {} not allowed here", int(rt)));
      ReadObject(rt, 0);
    }
    // Whatever follows the message end is not part of the message: the .NET
    // reader stops there too.
    for (int32_t id : refs_)
      if (!doc_.objects.count(id)) Fail(fmt::format("reference to missing object {}", id));
    if (!doc_.objects.count(doc_.rootId)) Fail(fmt::format("root object {} missing", doc_.rootId));
    return std::move(doc_);
  }

  size_t pos() const { return pos_; }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw ParseError{what}; }

  size_t Remaining() const { return d_.size() - pos_; }
  // Takes 64 bits so that a count times an element size arrives here untruncated. `pos_` does not
  // pass the end, so Remaining cannot wrap around.
  void Need(uint64_t n) const {
    if (n > Remaining()) Fail(fmt::format("truncated (need {} bytes, {} left)", n, Remaining()));
  }
  uint8_t U8() {
    Need(1);
    return d_[pos_++];
  }
  int32_t I32() {
    Need(4);
    uint32_t v = uint32_t(d_[pos_]) | uint32_t(d_[pos_ + 1]) << 8 | uint32_t(d_[pos_ + 2]) << 16 |
                 uint32_t(d_[pos_ + 3]) << 24;
    pos_ += 4;
    return static_cast<int32_t>(v);
  }
  uint64_t Fixed(int size) {
    Need(size_t(size));
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint64_t(d_[pos_ + size_t(i)]) << (8 * i);
    pos_ += size_t(size);
    return v;
  }
  int32_t Count(const char* what) {
    int32_t n = I32();
    if (n < 0) Fail(fmt::format("negative {} {}", what, n));
    return n;
  }
  // Reverses the Writer's seven-bit groups, then checks the length against the input before
  // building the string.
  std::string LengthPrefixedString() {
    uint32_t len = 0;
    for (int i = 0;; ++i) {
      uint8_t b = U8();
      if (i == 4) {
        // Four bytes have already supplied 28 bits, so the fifth may add only three. This caps the
        // length at 2^31 - 1 and also refuses a sixth byte.
        if (b & 0xF8) Fail("bad string length");
        len |= uint32_t(b) << 28;
        break;
      }
      len |= uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    Need(len);
    std::string_view raw(reinterpret_cast<const char*>(d_.data() + pos_), len);
    pos_ += len;
    return SanitizeUtf8(raw);
  }
  RecordType ReadRecordType() { return static_cast<RecordType>(U8()); }

  static bool IsClassRecord(RecordType rt) {
    return rt == RecordType::ClassWithId || rt == RecordType::SystemClassWithMembers ||
           rt == RecordType::ClassWithMembers || rt == RecordType::SystemClassWithMembersAndTypes ||
           rt == RecordType::ClassWithMembersAndTypes;
  }
  static bool IsArrayRecord(RecordType rt) {
    return rt == RecordType::BinaryArray || rt == RecordType::ArraySinglePrimitive ||
           rt == RecordType::ArraySingleObject || rt == RecordType::ArraySingleString;
  }
  static bool IsReferenceable(RecordType rt) {
    return IsClassRecord(rt) || IsArrayRecord(rt) || rt == RecordType::BinaryObjectString;
  }

  void ReadHeader() {
    if (ReadRecordType() != RecordType::SerializedStreamHeader) Fail("not a serialization header");
    doc_.rootId = I32();
    I32();  // header id
    int32_t major = I32(), minor = I32();
    if (major != 1 || minor != 0) Fail(fmt::format("unsupported version {}.{}", major, minor));
  }

  void ReadLibrary() {
    int32_t id = I32();
    std::string name = LengthPrefixedString();
    Spend(kNodeCost + name.size());
    // emplace keeps the first entry and reports failure on a duplicate id, which makes a
    // redefinition an error rather than an overwrite.
    if (!doc_.libraries.emplace(id, std::move(name)).second) Fail(fmt::format("library {} defined twice", id));
  }

  // The gate for type bytes from the input: Null, String and unknown values fail here, before any
  // value is read with them.
  PrimitiveType ReadPrimitiveType() {
    auto t = static_cast<PrimitiveType>(U8());
    if (!IsValuePrimitive(t)) Fail(fmt::format("bad primitive type {}", int(t)));
    return t;
  }

  // Char and Decimal are read only to move past them; the result then has its type set and `raw`
  // at 0.
  Primitive ReadPrimitive(PrimitiveType t) {
    Primitive p;
    p.type = t;
    if (int s = PrimitiveSize(t)) {
      p.raw = Fixed(s);
    } else if (t == PrimitiveType::Char) {
      uint8_t c = U8();
      // The lead byte tells how many bytes follow: E2 82 AC starts with E2, so two more are
      // skipped.
      int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
      Need(size_t(extra));
      pos_ += size_t(extra);
    } else if (t == PrimitiveType::Decimal) {
      LengthPrefixedString();
    } else {
      Fail(fmt::format("bad primitive type {}", int(t)));
    }
    return p;
  }

  // Takes ownership of the object. Ids are unique across classes, strings and arrays, because they
  // share one map.
  void Register(int32_t id, Object obj) {
    Spend(kNodeCost);
    if (!doc_.objects.emplace(id, std::move(obj)).second) Fail(fmt::format("object {} defined twice", id));
  }

  // Approximate cost of a node in one of the table's maps, beyond its value.
  static constexpr uint64_t kNodeCost = sizeof(Object) + 64;

  void Spend(uint64_t bytes) {
    // Compared before subtracting, since the unsigned budget would otherwise wrap to a huge
    // allowance.
    if (bytes > budget_) Fail("more than the stream can justify (memory budget)");
    budget_ -= bytes;
  }
  // Heap bytes a string holds beyond its own object.
  static uint64_t HeapOf(const std::string& s) { return s.size() < sizeof(std::string) ? 0 : s.size() + 1; }

  // A class, array or string record (its type byte already read); returns its id.
  int32_t ReadObject(RecordType rt, int depth) {
    // Top-level records start at depth 0 and each inline object adds one, so the default limit of
    // 32 accepts depth 32 and fails at 33. This bounds the recursion on the call stack.
    if (depth > lim_.maxDepth) Fail("objects nested too deeply");
    if (rt == RecordType::BinaryObjectString) {
      int32_t id = I32();
      StringObject so{LengthPrefixedString()};
      Spend(HeapOf(so.value));
      Register(id, std::move(so));
      return id;
    }
    if (IsClassRecord(rt)) return ReadClass(rt, depth);
    if (IsArrayRecord(rt)) return ReadArray(rt, depth);
    Fail(fmt::format("record type {} is not an object", int(rt)));
  }

  MemberType ReadAdditionalInfo(BinaryType bt) {
    MemberType mt;
    mt.type = bt;
    switch (bt) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray: mt.primitive = ReadPrimitiveType(); break;
      case BinaryType::SystemClass:
        mt.className = LengthPrefixedString();
        Spend(HeapOf(mt.className));
        break;
      case BinaryType::Class:
        mt.className = LengthPrefixedString();
        Spend(HeapOf(mt.className));
        mt.libraryId = I32();
        break;
      case BinaryType::String:
      case BinaryType::Object:
      case BinaryType::ObjectArray:
      case BinaryType::StringArray: break;
      default: Fail(fmt::format("bad binary type {}", int(bt)));
    }
    return mt;
  }

  // Either reuses the metadata of an earlier class record or reads a new description, then reads
  // one value per member. The object is registered after its values, so inline children enter the
  // table before their parent.
  int32_t ReadClass(RecordType rt, int depth) {
    int32_t id = I32();
    std::shared_ptr<const ClassInfo> info;
    if (rt == RecordType::ClassWithId) {
      int32_t metadataId = I32();
      auto it = metas_.find(metadataId);
      if (it == metas_.end()) Fail(fmt::format("class metadata {} unknown", metadataId));
      // Instances share one ClassInfo, so repeated objects do not copy the member names.
      info = it->second;
    } else {
      auto ci = std::make_shared<ClassInfo>();
      Spend(sizeof(ClassInfo) + 64);
      ci->name = LengthPrefixedString();
      Spend(HeapOf(ci->name));
      int32_t count = Count("member count");
      Need(uint64_t(count));  // each name takes at least one byte
      // The member list is paid for before it is made.
      Spend(uint64_t(count) * sizeof(ClassMember));
      ci->members.reserve(size_t(count));
      for (int32_t i = 0; i < count; ++i) {
        ci->members.push_back({LengthPrefixedString(), {}});
        Spend(HeapOf(ci->members.back().name));
      }
      ci->system = rt == RecordType::SystemClassWithMembers || rt == RecordType::SystemClassWithMembersAndTypes;
      ci->typed = rt == RecordType::ClassWithMembersAndTypes || rt == RecordType::SystemClassWithMembersAndTypes;
      if (ci->typed) {
        Need(uint64_t(count));
        Spend(uint64_t(count));
        // All type bytes come before the first additional info, so they are held here until the
        // second pass. This temporary list is charged to the budget as well.
        std::vector<BinaryType> kinds;
        kinds.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) kinds.push_back(static_cast<BinaryType>(U8()));
        for (int32_t i = 0; i < count; ++i) ci->members[size_t(i)].type = ReadAdditionalInfo(kinds[size_t(i)]);
      }
      if (!ci->system) {
        ci->libraryId = I32();
        // Unlike object references, a library must be defined before the class that uses it.
        if (!doc_.libraries.count(ci->libraryId)) Fail(fmt::format("library {} not defined", ci->libraryId));
      }
      info = ci;
      Spend(kNodeCost);
      // Stored before the values are read, so an object nested in this one can already name this
      // metadata by id.
      metas_[id] = info;
    }
    const size_t n = info->members.size();
    // Charged per instance: a short ClassWithId record can name a class with many members, and a
    // null run can fill them from a few bytes.
    Spend(uint64_t(n) * sizeof(Value));
    ClassObject obj;
    obj.info = info;
    obj.values.reserve(n);
    while (obj.values.size() < n) {
      const ClassMember& m = info->members[obj.values.size()];
      // A member declared as primitive is stored as bare bytes. Untyped classes have no such
      // declaration, so their primitives arrive as MemberPrimitiveTyped records.
      if (info->typed && m.type.type == BinaryType::Primitive) {
        obj.values.push_back(ReadPrimitive(m.type.primitive));
        continue;
      }
      MemberRead r = ReadMemberValue(depth);
      if (r.nulls > 0) {
        // `values.size()` is the cursor. With 5 members and 2 already read, a run of 3 fits and a
        // run of 4 fails.
        if (uint64_t(r.nulls) > n - obj.values.size()) Fail("null run past the last member");
        for (int64_t k = 0; k < r.nulls; ++k) obj.values.push_back(Null{});
      } else {
        obj.values.push_back(r.value);
      }
    }
    Register(id, std::move(obj));
    return id;
  }

  // One value in a member or element position: a record.
  MemberRead ReadMemberValue(int depth) {
    for (;;) {
      RecordType rt = ReadRecordType();
      switch (rt) {
        // A library record may precede the value; it fills no slot, so the loop goes on to the
        // next record.
        case RecordType::BinaryLibrary: ReadLibrary(); continue;
        case RecordType::MemberPrimitiveTyped: {
          PrimitiveType t = ReadPrimitiveType();
          return {ReadPrimitive(t)};
        }
        case RecordType::MemberReference: {
          int32_t id = I32();
          Spend(2 * sizeof(int32_t));  // the list may hold twice its size while it grows
          // The target may not have been read yet, so Run checks the collected ids at the end.
          refs_.push_back(id);
          return {Reference{id}};
        }
        case RecordType::ObjectNull: return {Null{}, 1};
        case RecordType::ObjectNullMultiple256: {
          uint8_t n = U8();
          // A run of zero would leave `nulls` at 0, and callers would take it for a single value.
          if (n == 0) Fail("empty null run");
          return {Null{}, n};
        }
        case RecordType::ObjectNullMultiple: {
          int32_t n = Count("null run");
          if (n == 0) Fail("empty null run");
          return {Null{}, n};
        }
        default:
          if (!IsReferenceable(rt)) Fail(fmt::format("record type {} not allowed as a value", int(rt)));
          // ReadObject has registered the object by the time it returns, so this id needs no entry
          // in `refs_`.
          return {Reference{ReadObject(rt, depth + 1)}};
      }
    }
  }

  // `count` element values (records, with null runs), not kept.
  void SkipElements(int64_t count, int depth, bool stringsOnly) {
    int64_t done = 0;
    while (done < count) {
      MemberRead r = ReadMemberValue(depth);
      if (r.nulls > 0) {
        if (r.nulls > count - done) Fail("null run past the end of the array");
        done += r.nulls;
        continue;
      }
      if (stringsOnly && std::holds_alternative<Primitive>(r.value)) Fail("a primitive in a string array");
      ++done;
    }
  }

  PrimitiveArray ReadPrimitiveElements(PrimitiveType t, int64_t count) {
    PrimitiveArray a;
    a.type = t;
    a.length = static_cast<int32_t>(count);
    if (int s = PrimitiveSize(t)) {
      // The count is at most 2^31 - 1 and the size at most 8, so the product fits easily in 64
      // bits. Both checks come before the allocation.
      uint64_t bytes = uint64_t(count) * uint64_t(s);
      Need(bytes);
      Spend(bytes);
      a.raw.assign(d_.begin() + std::ptrdiff_t(pos_), d_.begin() + std::ptrdiff_t(pos_ + bytes));
      pos_ += bytes;
    } else {
      Need(uint64_t(count));  // at least one byte each
      // Char and Decimal elements are only walked over, so the array keeps its length while `raw`
      // stays empty.
      for (int64_t i = 0; i < count; ++i) ReadPrimitive(t);
    }
    return a;
  }

  int32_t ReadArray(RecordType rt, int depth) {
    int32_t id = I32();
    if (rt == RecordType::ArraySinglePrimitive) {
      int32_t len = Count("array length");
      PrimitiveType t = ReadPrimitiveType();
      Register(id, ReadPrimitiveElements(t, len));
      return id;
    }
    if (rt == RecordType::ArraySingleObject || rt == RecordType::ArraySingleString) {
      int32_t len = Count("array length");
      // Registered before its elements so that they may refer back to it.
      Register(id, OtherArray{len});
      SkipElements(len, depth, rt == RecordType::ArraySingleString);
      return id;
    }
    // BinaryArray
    uint8_t kind = U8();
    if (kind > 5) Fail(fmt::format("bad array kind {}", int(kind)));
    int32_t rank = Count("rank");
    if (rank < 1 || rank > 32) Fail(fmt::format("bad rank {}", rank));
    bool offsets = kind >= 3;
    // At most 32 dimensions of 8 bytes, so this asks for no more than 256 bytes.
    Need(uint64_t(rank) * (offsets ? 8 : 4));
    int64_t total = 1;
    for (int32_t i = 0; i < rank; ++i) {
      int32_t len = Count("array length");
      // Testing after each factor keeps the product below 2^62, so int64_t cannot overflow. A zero
      // dimension makes the total 0, and no elements are read.
      total *= len;
      if (total > std::numeric_limits<int32_t>::max()) Fail("array too large");
    }
    bool zeroBased = true;
    if (offsets)
      for (int32_t i = 0; i < rank; ++i)
        if (I32() != 0) zeroBased = false;
    auto bt = static_cast<BinaryType>(U8());
    MemberType et = ReadAdditionalInfo(bt);
    // Only this shape can be represented by PrimitiveArray, which has a single length and no lower
    // bound.
    bool single = (kind == 0 || kind == 3) && rank == 1 && zeroBased;
    if (bt == BinaryType::Primitive) {
      // The elements are read even when the array is not kept, to bring the position to the next
      // record.
      PrimitiveArray a = ReadPrimitiveElements(et.primitive, total);
      if (single) Register(id, std::move(a));
      else Register(id, OtherArray{static_cast<int32_t>(total)});
      return id;
    }
    Register(id, OtherArray{static_cast<int32_t>(total)});
    SkipElements(total, depth, bt == BinaryType::String);
    return id;
  }

  // Borrowed, not copied: the caller's bytes must outlive the parser.
  std::span<const uint8_t> d_;
  ReadLimits lim_;
  size_t pos_ = 0;
  uint64_t budget_ = 0;
  Document doc_;
  // Keyed by the object id of the class record that carried the description. Used only while
  // parsing; the table keeps its own shared pointers.
  std::map<int32_t, std::shared_ptr<const ClassInfo>> metas_;
  std::vector<int32_t> refs_;
};

}  // namespace

// `error` is written only on failure. Running out of memory is reported the same way as a
// malformed stream instead of reaching the caller as an exception.
std::optional<Document> Read(std::span<const uint8_t> data, std::string* error, const ReadLimits& limits) {
  if (data.size() > limits.maxInputBytes) {
    if (error) *error = fmt::format("too large ({} bytes)", data.size());
    return std::nullopt;
  }
  // Built outside the try block so that the handler can still ask it for the position.
  Parser p(data, limits);
  try {
    return p.Run();
  } catch (const ParseError& e) {
    if (error) *error = fmt::format("{} at byte {}", e.what, p.pos());
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
  }
  return std::nullopt;
}

}  // namespace tp::nrbf
