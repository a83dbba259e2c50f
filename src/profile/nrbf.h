#pragma once
// The .NET Remoting binary format (MS-NRBF), as far as our save file needs it.
//
// Writer: emits records one after another; the caller decides the layout.
// Reader: parses a whole stream into a small object table (classes, strings,
// primitive arrays) that the caller then inspects. The reader treats its input
// as hostile: every length is checked against the bytes that remain, nesting
// is bounded, references are checked, and the decoded table never grows faster
// than the input.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tp::nrbf {

enum class RecordType : uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
  MethodCall = 21,
  MethodReturn = 22,
};

enum class BinaryType : uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
  None = 0,  // not a primitive (no additional info)
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

// Fixed size in bytes of a primitive's value; 0 for the variable-sized ones
// (Char is one UTF-8 character, Decimal a length-prefixed string) and for
// types that are not valid primitives.
int PrimitiveSize(PrimitiveType t);
// A primitive type that may carry a value (Boolean … UInt64, not Null/String).
bool IsValuePrimitive(PrimitiveType t);

// One member's declared type: the binary type and its additional info.
struct MemberType {
  BinaryType type = BinaryType::Object;
  PrimitiveType primitive = PrimitiveType::None;  // Primitive, PrimitiveArray
  std::string className;                          // SystemClass, Class
  int32_t libraryId = 0;                          // Class
};

struct ClassMember {
  std::string name;
  MemberType type;
};

// --- writer ------------------------------------------------------------------

class Writer {
 public:
  void Header(int32_t rootId, int32_t headerId = -1, int32_t major = 1, int32_t minor = 0);
  void Library(int32_t libraryId, std::string_view name);
  void ClassWithMembersAndTypes(int32_t objectId, std::string_view className,
                                const std::vector<ClassMember>& members, int32_t libraryId);
  // Untyped member values (their type is in the class record).
  void Boolean(bool v) { U8(v ? 1 : 0); }
  void Int32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Single(float v);
  void ObjectString(int32_t objectId, std::string_view value);
  void MemberReference(int32_t idRef);
  void ObjectNull();
  void ArrayOfInt32(int32_t objectId, const std::vector<int32_t>& values);
  void ArrayOfBoolean(int32_t objectId, const std::vector<bool>& values);
  void MessageEnd();

  // Raw pieces, for callers and tests that build unusual streams.
  void U8(uint8_t v) { out_.push_back(v); }
  void U32(uint32_t v);
  void Record(RecordType t) { U8(static_cast<uint8_t>(t)); }
  void LengthPrefixedString(std::string_view s);
  void Bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  const std::vector<uint8_t>& bytes() const { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// --- reader ------------------------------------------------------------------

// A primitive value as read (little-endian bits in `raw`; 0 for Char/Decimal).
struct Primitive {
  PrimitiveType type = PrimitiveType::None;
  uint64_t raw = 0;
  bool AsBool() const { return raw != 0; }
  int32_t AsInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(raw)); }
  float AsSingle() const;
};

struct Null {};
struct Reference {
  int32_t id = 0;
};
// A member's value: null, a primitive, or an object of the table by id (an
// object written inline gets its id too).
using Value = std::variant<Null, Primitive, Reference>;

struct ClassInfo {
  std::string name;
  int32_t libraryId = 0;  // 0 for system classes
  bool system = false;
  bool typed = false;     // the record carried member types
  std::vector<ClassMember> members;
};

struct ClassObject {
  std::shared_ptr<const ClassInfo> info;
  std::vector<Value> values;  // one per member
  // The value of the first member named `name`, or null when there is none.
  const Value* Member(std::string_view name) const;
};

struct StringObject {
  std::string value;  // UTF-8; invalid sequences read as U+FFFD
};

// A one-dimensional array of primitives with lower bound 0 (the values are
// kept as they were stored; decode them with Int32s / Booleans).
struct PrimitiveArray {
  PrimitiveType type = PrimitiveType::None;
  int32_t length = 0;
  std::vector<uint8_t> raw;  // only for fixed-size element types
  bool Int32s(std::vector<int32_t>& out) const;
  bool Booleans(std::vector<bool>& out) const;
};

// Any other array (objects, strings, several dimensions, other bounds): parsed
// and checked but its elements are not kept.
struct OtherArray {
  int32_t length = 0;
};

using Object = std::variant<ClassObject, StringObject, PrimitiveArray, OtherArray>;

struct Document {
  int32_t rootId = 0;
  std::map<int32_t, std::string> libraries;
  std::map<int32_t, Object> objects;
  const Object* Find(int32_t id) const;
  const Object* Root() const { return Find(rootId); }
};

struct ReadLimits {
  int maxDepth = 32;           // nested inline objects
  size_t maxInputBytes = 16u << 20;
  // Memory the decoded table may take: this many bytes per input byte, plus
  // the slack. A stream that needs more is refused.
  int memoryPerInputByte = 8;
  size_t memorySlack = 64u << 10;
};

// Parses one stream: header, records up to the message end. Bytes after the
// message end are ignored, as the .NET reader does.
// On failure returns nullopt and, when `error` is given, a short reason with
// the byte offset.
std::optional<Document> Read(std::span<const uint8_t> data, std::string* error = nullptr,
                             const ReadLimits& limits = {});

// Replaces invalid UTF-8 sequences with U+FFFD (as the .NET decoder does).
std::string SanitizeUtf8(std::string_view s);

}  // namespace tp::nrbf
