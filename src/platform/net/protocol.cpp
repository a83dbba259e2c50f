/*
 * Turns room messages into bytes and back. A message is one byte for its place in the Request or
 * Event variant, followed by its fields with no names or padding. Each Io function lists a
 * message's fields once, and Writer or Reader walks that list, recursing into nested records and
 * vectors. Both ends therefore need the same variant order and field order. Reader remembers its
 * first failure, and Decode reports it once the walk is over.
 */
#include "platform/net/protocol.h"

#include <cstring>
#include <type_traits>

namespace tp::net {

const char* DisconnectCauseName(DisconnectCause c) {
  switch (c) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
    case DisconnectCause::DisconnectByServerLogic: return "DisconnectByServerLogic";
    case DisconnectCause::ServiceFull: return "ServiceFull";
    case DisconnectCause::ServerUnreachable: return "ServerUnreachable";
    case DisconnectCause::ConnectionLost: return "ConnectionLost";
    case DisconnectCause::OverRate: return "OverRate";
  }
  // Reached by values outside the enum, which can occur because Reader casts a plain byte to the
  // enum type.
  return "?";
}

const char* RoomErrorText(RoomError e) {
  switch (e) {
    case RoomError::None: return "no error";
    case RoomError::RoomFull: return "Room full";
    case RoomError::RoomClosed: return "Room closed";
    case RoomError::RoomMissing: return "Room does not exist";
    case RoomError::NameTaken: return "A room with that name already exists";
    case RoomError::NoMatchFound: return "No open room found";
    case RoomError::NotAllowed: return "Not allowed";
    case RoomError::BadRequest: return "Bad request";
  }
  return "?";
}

// Checks the name part by part between slashes: "maps/arena 1" passes, while "maps//a" fails on
// its empty part and "maps/../a" on "..". Parentheses are accepted too.
bool IsSafeResourceName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name.front() == '/' || name.back() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                c == '.' || c == ' ' || c == '(' || c == ')';
      if (!ok) return false;
    }
    // After the last part this becomes size + 1, which ends the loop.
    start = end + 1;
  }
  return true;
}

namespace proto {
// Declared ahead of Writer and Reader because ObjectRecord lives in tp::net, so argument-dependent
// lookup from their templates would not find an Io defined later in proto.
template <class A> void Io(A& a, ObjectRecord& m);

namespace {

template <class T> struct IsVec : std::false_type {};
template <class T> struct IsVec<std::vector<T>> : std::true_type {};

// Appends each value to `out`. The plain overloads win for the basic types; enums, vectors and
// records fall to the template at the end. The order of calls is the layout, so Reader must make
// the matching calls in the same order.
class Writer {
 public:
  Bytes out;
  void Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  // Copies the value's bytes as they lie in memory, so T must be a plain type with the same width
  // on both ends. Callers cast sizes and tags to fixed-width types for that reason.
  template <class T>
  void Pod(T v) {
    // Little-endian on every platform we build for.
    Raw(&v, sizeof v);
  }
  void operator()(const bool& v) { Pod<uint8_t>(v ? 1 : 0); }
  void operator()(const int32_t& v) { Pod(v); }
  void operator()(const float& v) { Pod(v); }
  void operator()(const double& v) { Pod(v); }
  // The length goes first, without a terminator: "abc" becomes 3, 0, 0, 0, then its three
  // characters, seven bytes in all.
  void operator()(const std::string& s) {
    Pod(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void operator()(const Vector3& v) { Pod(v.x), Pod(v.y), Pod(v.z); }
  void operator()(const Quaternion& q) { Pod(q.x), Pod(q.y), Pod(q.z), Pod(q.w); }
  // The type tag tells Reader which payload follows. An actor 7 is the tag and the four bytes 7,
  // 0, 0, 0.
  void operator()(const Value& v) {
    Pod(static_cast<uint8_t>(TypeOf(v)));
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // An empty value is its tag alone.
          if constexpr (std::is_same_v<T, std::monostate>) {
          } else if constexpr (std::is_same_v<T, ActorRef>) {
            Pod(static_cast<int32_t>(x.actorNumber));
          } else {
            (*this)(x);
          }
        },
        v);
  }
  // The tag is the alternative's index in PropertyValue, and Reader's switch repeats those numbers
  // by hand. Reordering the variant's types means changing that switch as well.
  void operator()(const PropertyValue& v) {
    Pod(static_cast<uint8_t>(v.index()));
    std::visit(
        [this](const auto& x) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, std::monostate>) (*this)(x);
        },
        v);
  }
  void operator()(const PropertyTable& t) {
    Pod(static_cast<uint32_t>(t.size()));
    // Empty values are written too, so the removals in a change set reach the other end.
    for (auto& [k, v] : t) {
      (*this)(k);
      (*this)(v);
    }
  }
  template <class T>
  void operator()(const T& m) {
    if constexpr (std::is_enum_v<T>) {
      Pod(static_cast<uint8_t>(m));
    } else if constexpr (IsVec<T>::value) {
      Pod(static_cast<uint32_t>(m.size()));
      for (auto& e : m) (*this)(e);
    } else {
      // Io takes a mutable reference so that Reader can fill the message; Writer only reads
      // through it, which is why the const can be cast away.
      Io(*this, const_cast<T&>(m));
    }
  }
};

// Reads from a buffer it does not own, which must outlive it. After a failure every further read
// yields zero or an empty count, so the field lists need no checks of their own; the caller looks
// at `ok` at the end.
class Reader {
 public:
  Reader(const Bytes& b) : b_(b) {}
  bool ok = true;
  std::string error;
  bool AtEnd() const { return pos_ == b_.size(); }
  void Fail(const char* why) {
    // The first reason is kept, since later failures merely follow from it.
    if (ok) error = why;
    ok = false;
  }
  bool Raw(void* p, size_t n) {
    // pos_ never passes the end, so the subtraction cannot wrap.
    if (!ok || b_.size() - pos_ < n) {
      Fail("message ends early");
      return false;
    }
    std::memcpy(p, b_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  template <class T>
  T Pod() {
    // Zeroed first, because a failed Raw leaves it untouched.
    T v{};
    Raw(&v, sizeof v);
    return v;
  }
  // A count of elements that each take at least `minSize` bytes.
  uint32_t Count(size_t minSize) {
    uint32_t n = Pod<uint32_t>();
    // With 10 bytes left and a minimum of 5, a count of 2 passes and 3 fails. Checking before any
    // element is read keeps a short message from claiming a huge string and having it allocated.
    if (ok && size_t(n) * minSize > b_.size() - pos_) {
      Fail("count larger than the message");
      return 0;
    }
    return ok ? n : 0;
  }
  void operator()(bool& v) { v = Pod<uint8_t>() != 0; }
  void operator()(int32_t& v) { v = Pod<int32_t>(); }
  void operator()(float& v) { v = Pod<float>(); }
  void operator()(double& v) { v = Pod<double>(); }
  void operator()(std::string& s) {
    uint32_t n = Count(1);
    s.assign(n, '\0');
    if (n) Raw(s.data(), n);
  }
  void operator()(Vector3& v) { v.x = Pod<float>(), v.y = Pod<float>(), v.z = Pod<float>(); }
  void operator()(Quaternion& q) { q.x = Pod<float>(), q.y = Pod<float>(), q.z = Pod<float>(), q.w = Pod<float>(); }
  void operator()(Value& v) {
    switch (static_cast<ValueType>(Pod<uint8_t>())) {
      case ValueType::None: v = std::monostate{}; break;
      case ValueType::Bool: v = Pod<uint8_t>() != 0; break;
      case ValueType::Int: v = Pod<int32_t>(); break;
      case ValueType::Float: v = Pod<float>(); break;
      case ValueType::String: { std::string s; (*this)(s); v = std::move(s); break; }
      case ValueType::Vector3: { Vector3 x; (*this)(x); v = x; break; }
      case ValueType::Actor: v = ActorRef{Pod<int32_t>()}; break;
      // The tag cannot be skipped, as the length of an unknown payload is not known, so the whole
      // message fails.
      default: Fail("unknown value type");
    }
  }
  void operator()(PropertyValue& v) {
    switch (Pod<uint8_t>()) {
      case 0: v = std::monostate{}; break;
      case 1: v = Pod<int32_t>(); break;
      case 2: v = Pod<float>(); break;
      case 3: v = Pod<double>(); break;
      case 4: v = Pod<uint8_t>() != 0; break;
      case 5: { std::string s; (*this)(s); v = std::move(s); break; }
      default: Fail("unknown property type");
    }
  }
  void operator()(PropertyTable& t) {
    t = {};
    // The smallest entry is 5 bytes: four for the length of an empty key and one for the type tag
    // of an empty value.
    uint32_t n = Count(5);
    for (uint32_t i = 0; i < n && ok; ++i) {
      std::string k;
      PropertyValue v;
      (*this)(k);
      (*this)(v);
      // Set stores empty values as they are, keeping removals for Merge. If a key comes twice, the
      // later value stands.
      t.Set(k, std::move(v));
    }
  }
  template <class T>
  void operator()(T& m) {
    if constexpr (std::is_enum_v<T>) {
      m = static_cast<T>(Pod<uint8_t>());
    } else if constexpr (IsVec<T>::value) {
      m.clear();
      // The element type's real minimum is not worked out; one byte each is enough to bound the
      // count by the bytes left.
      uint32_t n = Count(1);
      // Testing `ok` ends the loop at the first broken element instead of filling the vector with
      // empty ones.
      for (uint32_t i = 0; i < n && ok; ++i) {
        m.emplace_back();
        (*this)(m.back());
      }
    } else {
      Io(*this, m);
    }
  }

 private:
  const Bytes& b_;
  size_t pos_ = 0;
};

}  // namespace

// One field list per message serves both directions.
template <class A> void Io(A&, LeaveRoom&) {}
template <class A> void Io(A&, RoomLeft&) {}
// The comma operator runs these calls from left to right, so the order written here is the order
// on the wire. Adding, removing or moving a field changes the format for both ends.
template <class A> void Io(A& a, Hello& m) { a(m.version), a(m.nickname); }
template <class A> void Io(A& a, JoinRandom& m) { a(m.nickname), a(m.props); }
template <class A> void Io(A& a, CreateRoom& m) { a(m.name), a(m.visible), a(m.open), a(m.maxPlayers), a(m.nickname), a(m.props); }
template <class A> void Io(A& a, JoinRoom& m) { a(m.name), a(m.nickname), a(m.props); }
template <class A> void Io(A& a, JoinRandomOrCreate& m) { a(m.name), a(m.maxPlayers), a(m.nickname), a(m.props); }
template <class A> void Io(A& a, SetRoomProperties& m) { a(m.changes); }
template <class A> void Io(A& a, SetPlayerProperties& m) { a(m.actor), a(m.changes); }
template <class A> void Io(A& a, SetNickName& m) { a(m.nickname); }
template <class A> void Io(A& a, SetRoomOpen& m) { a(m.open); }
template <class A> void Io(A& a, SetRoomVisible& m) { a(m.visible); }
template <class A> void Io(A& a, CloseConnection& m) { a(m.actor); }
template <class A> void Io(A& a, SendRpc& m) { a(m.viewId), a(m.method), a(m.target), a(m.args); }
template <class A> void Io(A& a, ObjectRecord& m) {
  a(m.viewIds), a(m.templateName), a(m.position), a(m.rotation), a(m.data), a(m.ownerActor), a(m.creatorActor);
}
template <class A> void Io(A& a, CreateObject& m) { a(m.object); }
template <class A> void Io(A& a, RemoveObject& m) { a(m.viewId); }
template <class A> void Io(A& a, LoadLevel& m) { a(m.scene); }
template <class A> void Io(A& a, SendState& m) { a(m.viewId), a(m.position), a(m.rotation), a(m.time); }
template <class A> void Io(A& a, PlayerInfo& m) { a(m.actor), a(m.nickname), a(m.props); }
template <class A> void Io(A& a, Welcome& m) { a(m.peers); }
template <class A> void Io(A& a, Goodbye& m) { a(m.cause); }
template <class A> void Io(A& a, ServiceStats& m) { a(m.peers); }
template <class A> void Io(A& a, RoomJoined& m) {
  a(m.name), a(m.visible), a(m.open), a(m.maxPlayers), a(m.props), a(m.localActor), a(m.masterActor), a(m.players),
      a(m.level), a(m.created);
}
template <class A> void Io(A& a, JoinFailed& m) { a(m.kind), a(m.code), a(m.message); }
template <class A> void Io(A& a, PlayerJoined& m) { a(m.player); }
template <class A> void Io(A& a, PlayerGone& m) { a(m.actor); }
template <class A> void Io(A& a, MasterChanged& m) { a(m.actor); }
template <class A> void Io(A& a, RoomPropertiesChanged& m) { a(m.changes); }
template <class A> void Io(A& a, PlayerPropertiesChanged& m) { a(m.actor), a(m.changes); }
template <class A> void Io(A& a, NickNameChanged& m) { a(m.actor), a(m.nickname); }
template <class A> void Io(A& a, RoomFlagsChanged& m) { a(m.open), a(m.visible); }
// Unlike SendRpc, this names the sender and carries no target.
template <class A> void Io(A& a, RpcCall& m) { a(m.sender), a(m.viewId), a(m.method), a(m.args); }
template <class A> void Io(A& a, ObjectCreated& m) { a(m.object); }
template <class A> void Io(A& a, ObjectRemoved& m) { a(m.viewId); }
template <class A> void Io(A& a, LevelChanged& m) { a(m.scene); }
template <class A> void Io(A& a, StateUpdate& m) { a(m.sender), a(m.state); }

namespace {
template <class V>
Bytes EncodeVariant(const V& v) {
  Writer w;
  // The kind is the index in the variant, so inserting an alternative in the middle renumbers
  // those after it.
  w.Pod(static_cast<uint8_t>(v.index()));
  std::visit([&w](const auto& m) { Io(w, const_cast<std::decay_t<decltype(m)>&>(m)); }, v);
  // A member is not moved on return by itself; without std::move the buffer would be copied.
  return std::move(w.out);
}

// Turns a run-time index into a compile-time one by trying I = 0, 1, 2 and so on. Index 2 matches
// on the third step and default-constructs that alternative; an index past the last returns false.
template <class V, size_t I = 0>
bool Emplace(V& v, size_t index) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) {
      v.template emplace<I>();
      return true;
    }
    return Emplace<V, I + 1>(v, index);
  } else {
    return false;
  }
}

// The steps build on each other: the kind selects an empty message, Io fills it, and the end is
// checked last. On failure `out` may already hold another kind or a half-read message, so its
// content counts only when this returns true.
template <class V>
bool DecodeVariant(const Bytes& b, V& out, std::string* error) {
  Reader r(b);
  uint8_t index = r.Pod<uint8_t>();
  if (r.ok && !Emplace(out, index)) r.Fail("unknown message kind");
  if (r.ok) std::visit([&r](auto& m) { Io(r, m); }, out);
  // Leftover bytes mean the two ends disagree on the field list, even though every read succeeded.
  if (r.ok && !r.AtEnd()) r.Fail("bytes left after the message");
  if (!r.ok && error) *error = r.error;
  return r.ok;
}
}  // namespace

// Requests and events are numbered separately, so the same first byte can mean either; the
// receiver must know which of the two it decodes.
Bytes Encode(const Request& r) { return EncodeVariant(r); }
Bytes Encode(const Event& e) { return EncodeVariant(e); }
bool Decode(const Bytes& b, Request& out, std::string* error) { return DecodeVariant(b, out, error); }
bool Decode(const Bytes& b, Event& out, std::string* error) { return DecodeVariant(b, out, error); }

Bytes EncodeRoomJoined(const RoomJoined& m) {
  Writer w;
  // The temporary event serves only to find the index. The message itself is written straight from
  // `m`, with no copy into a variant, and the bytes equal those of Encode for the same event.
  w.Pod(static_cast<uint8_t>(Event(std::in_place_type<RoomJoined>).index()));
  Io(w, const_cast<RoomJoined&>(m));
  return std::move(w.out);
}

bool DecodeRoomJoined(const Bytes& b, RoomJoined& out, std::string* error) {
  // Decoded into a local event first, so `out` stays as it was when the bytes are broken or hold
  // another kind of event.
  Event e;
  if (!DecodeVariant(b, e, error)) return false;
  auto* m = std::get_if<RoomJoined>(&e);
  if (!m) {
    if (error) *error = "not a room-joined message";
    return false;
  }
  out = std::move(*m);
  return true;
}

}  // namespace proto
}  // namespace tp::net
