// Record declarations: one table per record names its fields (number, schema
// name, member, JSON key and rule). The wire codec, equality, reset, text form,
// JSON writer and reader are generic code driven by these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "api/core/v2/internal/value.h"
#include "util/error.h"

namespace simdjson::dom {
class element;
}

namespace korvo::core::v2 {

namespace internal {
struct JsonContext;
}

// One schema file: its name, its codec suffix and its three decode-error values.
struct FileInfo {
  std::string_view name;    // "meta.proto"
  std::string_view suffix;  // "Meta"
  const Error* negative_length;
  const Error* integer_overflow;
  const Error* unexpected_group_end;
};

// The result of the sized writers: bytes written, or an error for a buffer too small.
struct WriteResult {
  size_t n = 0;
  Error err;
};

// The compressed descriptor of a record's schema file and the record's index path in it.
struct DescriptorRef {
  std::string_view compressed;
  std::vector<int> path;
};

namespace internal {
enum class JsonRule : uint8_t;
}

// What a declaration says of one field, for code that walks records at run time.
struct FieldInfo {
  enum class Kind : uint8_t { kString, kBytes, kBool, kInt32, kInt64, kUint32, kDouble, kFloat, kMessage };
  uint32_t number;
  std::string_view schema;   // schema field name
  std::string_view member;   // member name
  std::string_view json;     // JSON key
  internal::JsonRule rule;
  Kind kind;                 // of the value (the element of a list, the value of a map)
  bool repeated;
  bool map;
  bool reference;            // a record held by reference (may be absent)
  std::string_view message;  // the value's record name, for message kinds
};

namespace internal {

// How a member appears in JSON.
enum class JsonRule : uint8_t {
  kAlways,     // always written (absent list/map/reference as null)
  kArray,      // a list always written, an absent one as [] like an empty one
  kOmitEmpty,  // left out when empty: "", 0, false, absent reference, absent or empty list or map
  kNever,      // never written or read
  kInline,     // an embedded record whose keys stand in the holder's own object
};

template <auto Ptr>
struct Field;

template <class R, class M, M R::*Ptr>
struct Field<Ptr> {
  using Record = R;
  using Member = M;
  uint32_t number;
  std::string_view schema;  // schema field name
  std::string_view member;  // member name, as printed by decode errors
  std::string_view json;    // JSON key
  JsonRule rule;

  static const M& get(const R& r) noexcept { return r.*Ptr; }
  static M& get(R& r) noexcept { return r.*Ptr; }
};

// Specialised once per record by KORVO_SCHEMA.
template <class R>
struct Schema;

template <class R>
concept Record = requires { Schema<R>::fields; };

// Any generated record, declared or not in this translation unit: nested records
// are reached through their own operations.
template <class R>
concept Message = requires(const R& r, uint8_t* p) { r.XXX_WriteBack(p); };

template <class T>
struct ListTraits : std::false_type {};
template <class T>
struct ListTraits<List<T>> : std::true_type {
  using elem = T;
};
template <class T>
struct MapTraits : std::false_type {};
template <class V>
struct MapTraits<Map<V>> : std::true_type {
  using mapped = V;
};
template <class T>
struct RefTraits : std::false_type {};
template <class T>
struct RefTraits<std::shared_ptr<T>> : std::true_type {
  using elem = T;
};

template <class T>
inline constexpr bool kIsList = ListTraits<T>::value;
template <class T>
inline constexpr bool kIsMap = MapTraits<T>::value;
template <class T>
inline constexpr bool kIsRef = RefTraits<T>::value;

// The wire type of a member's kind.
template <class M>
constexpr uint32_t WireTypeOf() {
  if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, int32_t> || std::is_same_v<M, int64_t> ||
                std::is_same_v<M, uint32_t>)
    return 0;
  else if constexpr (std::is_same_v<M, double>)
    return 1;
  else if constexpr (std::is_same_v<M, float>)
    return 5;
  else
    return 2;
}

// Equality with "any value": the same record by value, pointer or shared
// reference is compared; an absent one equals only an absent receiver; any
// other type is unequal.
template <class R, class T>
bool EqualAny(const R* self, const T& other) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return self == nullptr;
  } else if constexpr (std::is_pointer_v<U> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, R>) {
    if (other == nullptr || self == nullptr) return other == nullptr && self == nullptr;
    return self->Equal(*other);
  } else if constexpr (kIsRef<U>) {
    if constexpr (std::is_same_v<std::remove_cv_t<typename RefTraits<U>::elem>, R>)
      return EqualAny(self, static_cast<const R*>(other.get()));
    else
      return false;
  } else if constexpr (std::is_same_v<U, R>) {
    return self != nullptr && self->Equal(other);
  } else {
    return false;
  }
}

constexpr std::string_view BareName(std::string_view qualified) {
  const size_t at = qualified.rfind(':');
  return at == std::string_view::npos ? qualified : qualified.substr(at + 1);
}

template <class R>
const R& OrEmpty(const R* r) {
  static const R empty{};
  return r ? *r : empty;
}

}  // namespace internal

// Equal and Size with a receiver that may be absent.
template <internal::Message R, class T>
bool Equal(const R* self, const T& other) {
  return internal::EqualAny(self, other);
}
template <internal::Message R>
size_t Size(const R* self) {
  return self ? self->Size() : 0;
}

}  // namespace korvo::core::v2

// Declares the generated codec operations inside a record's body. The record
// stays an aggregate: only member functions are added.
#define KORVO_MESSAGE(X)                                                                     \
  std::string Marshal() const;                                                               \
  ::korvo::core::v2::WriteResult MarshalTo(std::span<uint8_t> buffer) const;                 \
  ::korvo::core::v2::WriteResult MarshalToSizedBuffer(std::span<uint8_t> buffer) const;      \
  size_t Size() const;                                                                       \
  ::korvo::Error Unmarshal(std::string_view data);                                           \
  bool Equal(const X& other) const;                                                          \
  template <class T>                                                                         \
  bool Equal(const T& other) const {                                                         \
    return ::korvo::core::v2::internal::EqualAny(this, other);                               \
  }                                                                                          \
  void Reset();                                                                              \
  std::string String() const;                                                                \
  void ProtoMessage() const {}                                                               \
  ::korvo::core::v2::DescriptorRef Descriptor() const;                                       \
  ::korvo::Error XXX_Unmarshal(std::string_view data) { return Unmarshal(data); }            \
  std::string XXX_Marshal(std::string buffer, bool deterministic) const;                     \
  size_t XXX_Size() const { return Size(); }                                                 \
  ::korvo::Error MarshalJSON(std::string& out) const;                                        \
  ::korvo::Error UnmarshalJSON(std::string_view data);                                       \
  uint8_t* XXX_WriteBack(uint8_t* end) const;                                                \
  void XXX_AppendText(std::string& out) const;                                               \
  ::korvo::Error XXX_AppendJSON(std::string& out) const;                                     \
  ::korvo::Error XXX_ReadJSON(const ::simdjson::dom::element& value,                         \
                              ::korvo::core::v2::internal::JsonContext& ctx);                \
  static constexpr std::string_view XXX_Name =                                               \
      ::korvo::core::v2::internal::BareName(#X);                                             \
  static std::span<const ::korvo::core::v2::FieldInfo> XXX_Fields();                         \
  template <class T>                                                                         \
  [[noreturn]] void XXX_Merge(const T&) {                                                    \
    throw ::korvo::NotImplemented();                                                         \
  }                                                                                          \
  [[noreturn]] void XXX_DiscardUnknown() { throw ::korvo::NotImplemented(); }

// One field of a declaration: number, schema name, member, JSON key, JSON rule.
#define KORVO_FIELD(number, schema, member, json, rule)                                  \
  ::korvo::core::v2::internal::Field<&Self::member> {                                    \
    number, schema, #member, json, ::korvo::core::v2::internal::JsonRule::rule            \
  }

// The declaration of a record: its name, schema file, index in the file and fields.
#define KORVO_SCHEMA(X, FILE, INDEX, ...)                                  \
  template <>                                                              \
  struct internal::Schema<X> {                                             \
    using Self = X;                                                        \
    static constexpr std::string_view name = #X;                           \
    static constexpr const FileInfo* file = &FILE;                         \
    static constexpr int index = INDEX;                                    \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);           \
  }
