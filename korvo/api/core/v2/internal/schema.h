// Record declarations: the generated table of each record names its fields (number, schema
// name, member, JSON key and rule). The wire codec, equality, the text form and the JSON writer
// and reader are generic code driven by these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "korvo/api/core/v2/internal/hooks.h"
#include "korvo/api/core/v2/record.h"
#include "korvo/util/error.h"

namespace korvo::core::v2::internal {

// One schema file as the codec sees it: its name and its three decode-error values.
struct FileInfo {
  std::string_view name;  // "meta.proto"
  const Error& (*negative_length)();
  const Error& (*integer_overflow)();
  const Error& (*unexpected_group_end)();
};

// How a member appears in JSON.
using JsonRule = FieldInfo::Json;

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

// Specialised once per record by its generated source: name, file, index in the file, fields.
template <class R>
struct Schema;

template <class R>
concept Record = requires { Schema<R>::fields; };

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
                std::is_same_v<M, uint32_t> || std::is_same_v<M, uint64_t>)
    return 0;
  else if constexpr (std::is_same_v<M, double>)
    return 1;
  else if constexpr (std::is_same_v<M, float>)
    return 5;
  else
    return 2;
}

// Whether a singular member is unset: not written on the wire, left out of the text form and,
// under kOmitEmpty, of JSON. An empty string or byte string, a zero number (NaN is set, -0 is
// not), false, an absent reference, an empty list or map; a record held by value is always set.
template <class M>
bool IsUnset(const M& v) {
  if constexpr (std::is_same_v<M, std::string>)
    return v.empty();
  else if constexpr (std::is_same_v<M, Bytes>)
    return !v || v->empty();
  else if constexpr (std::is_arithmetic_v<M>)
    return v == M{};
  else if constexpr (kIsRef<M>)
    return v == nullptr;
  else if constexpr (kIsList<M> || kIsMap<M>)
    return v.empty();
  else
    return false;
}

}  // namespace korvo::core::v2::internal
