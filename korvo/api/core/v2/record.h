// What every record of the library offers, whatever its schema: the codec operations of
// KORVO_MESSAGE, the description of its fields, and equality and size on a record that may be
// absent. The records themselves are generated from their schema files (korvo/api/core/v2/*.proto)
// into korvo/api/core/v2/<file>.pb.h; a record with behaviour of its own is completed in its family
// header, whose struct takes the generated part with KORVO_RECORD(<Record>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvo/api/core/v2/value.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

// The compressed descriptor of a record's schema file and the record's index path in it.
struct DescriptorRef {
  std::string_view compressed;
  std::vector<int> path;
};

// What a record's schema says of one of its fields, for code that walks records at run time.
struct FieldInfo {
  enum class Kind : uint8_t { kString, kBytes, kBool, kInt32, kInt64, kUint32, kDouble, kFloat, kMessage, kUint64 };
  // How the field appears in the record's JSON object.
  enum class Json : uint8_t {
    kAlways,      // always written (an absent list, map or reference as null)
    kEmptyArray,  // a list always written, an absent one as [] like an empty one
    kOmitEmpty,   // left out when empty: "", 0, false, an absent reference, an absent or empty list or map
    kNever,       // never written or read
    kInline,      // an embedded record whose keys stand in the holder's own object
  };
  uint32_t number;
  std::string_view schema;   // schema field name
  std::string_view member;   // member name
  std::string_view json;     // JSON key
  Json rule;
  Kind kind;                 // of the value (the element of a list, the value of a map)
  bool repeated;
  bool map;
  bool reference;            // a record held by reference (may be absent)
  std::string_view message;  // the value's record name, for message kinds
};

// Any record: every one offers ProtoMessage.
template <class R>
concept Message = requires(const R& r) { r.ProtoMessage(); };

// The empty value of a member's type, for the getters that answer on an absent record.
template <class T>
const T& EmptyOf() {
  static const T empty{};
  return empty;
}

namespace internal {

template <class T>
struct IsRefType : std::false_type {};
template <class T>
struct IsRefType<std::shared_ptr<T>> : std::true_type {
  using element = T;
};

// Equality with "any value": the same record by value, pointer or shared reference is
// compared; an absent one equals only an absent receiver; any other type is unequal.
template <class R, class T>
bool EqualAny(const R* self, const T& other) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return self == nullptr;
  } else if constexpr (std::is_pointer_v<U> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, R>) {
    if (other == nullptr || self == nullptr) return other == nullptr && self == nullptr;
    return self->Equal(*other);
  } else if constexpr (IsRefType<U>::value) {
    if constexpr (std::is_same_v<std::remove_cv_t<typename IsRefType<U>::element>, R>)
      return EqualAny(self, static_cast<const R*>(other.get()));
    else
      return false;
  } else if constexpr (std::is_same_v<U, R>) {
    return self != nullptr && self->Equal(other);
  } else {
    return false;
  }
}

}  // namespace internal

// Equal and Size with a receiver that may be absent.
template <Message R, class T>
bool Equal(const R* self, const T& other) {
  return internal::EqualAny(self, other);
}
template <Message R>
size_t Size(const R* self) {
  return self ? self->Size() : 0;
}

// The JSON form of a record that may be absent: null for an absent one.
template <class R>
Result<std::string> MarshalJSON(const R* self) {
  if (self == nullptr) return std::string("null");
  return self->MarshalJSON();
}

}  // namespace korvo::core::v2

// The codec operations of a record, declared inside its body. The record stays an aggregate:
// only member functions are added.
#define KORVO_MESSAGE(X)                                                                       \
  std::string Marshal() const;                                                                 \
  /* Writes the encoding into the first Size() bytes of the buffer; refused when it is smaller. */ \
  ::korvo::Result<size_t> MarshalTo(std::span<uint8_t> buffer) const;                           \
  /* Writes the encoding so that it ends at the buffer's end; refused when it is smaller, */   \
  /* and the buffer may then hold a tail of the encoding. */                                   \
  ::korvo::Result<size_t> MarshalToSizedBuffer(std::span<uint8_t> buffer) const;                \
  size_t Size() const;                                                                         \
  ::korvo::Error Unmarshal(std::string_view data);                                             \
  bool Equal(const X& other) const;                                                            \
  template <class T>                                                                           \
  bool Equal(const T& other) const {                                                           \
    return ::korvo::core::v2::internal::EqualAny(this, other);                                 \
  }                                                                                            \
  void Reset();                                                                                \
  std::string String() const;                                                                  \
  void ProtoMessage() const {}                                                                 \
  ::korvo::core::v2::DescriptorRef Descriptor() const;                                         \
  ::korvo::Error XXX_Unmarshal(std::string_view data) { return Unmarshal(data); }              \
  /* Appends the encoding to the buffer; a deterministic request is refused (NotImplemented). */ \
  std::string XXX_Marshal(std::string buffer, bool deterministic) const;                       \
  size_t XXX_Size() const { return Size(); }                                                   \
  template <class T>                                                                           \
  [[noreturn]] void XXX_Merge(const T&) {                                                      \
    throw ::korvo::NotImplemented();                                                           \
  }                                                                                            \
  [[noreturn]] void XXX_DiscardUnknown() { throw ::korvo::NotImplemented(); }                  \
  ::korvo::Result<std::string> MarshalJSON() const;                                            \
  ::korvo::Error UnmarshalJSON(std::string_view data)

// The operations of a record with a JSON form only.
#define KORVO_JSON_MESSAGE(X)                                                                  \
  ::korvo::Result<std::string> MarshalJSON() const;                                            \
  ::korvo::Error UnmarshalJSON(std::string_view data)

// Inside the struct of a record with behaviour: its generated members, getters and operations.
#define KORVO_RECORD(X) KORVO_RECORD_##X
