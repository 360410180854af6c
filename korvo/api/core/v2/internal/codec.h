// Definitions of a record's codec operations and engine entry points, for its generated source,
// after the record's Schema specialisation:
//
//   KORVO_DEFINE_RECORD(ObjectMeta);        the codec operations, the wire and text entry points
//   KORVO_DEFINE_JSON_RECORD(Claims);       MarshalJSON, UnmarshalJSON and the field descriptions, for a
//                                           record without wire form
//   KORVO_DEFINE_JSON_WRITER(ObjectMeta);   the generic JSON writer as the record's own, or
//   KORVO_DEFINE_DEFAULT_JSON_WRITER(X);    the generic JSON writer for a record that has its own
//   KORVO_DEFINE_JSON_READER(ObjectMeta);   likewise for the reader
//   KORVO_DEFINE_DEFAULT_JSON_READER(X);
#pragma once

#include <array>

#include "korvo/api/core/v2/internal/descriptors.h"
#include "korvo/api/core/v2/internal/json.h"
#include "korvo/api/core/v2/internal/text.h"
#include "korvo/api/core/v2/internal/wire.h"

namespace korvo::core::v2::internal {

// MarshalTo (exact_end false: the encoding at the buffer's start, sized first) and
// MarshalToSizedBuffer (at its end, in one pass; a buffer found too small then holds part of it).
template <Record R>
Result<size_t> MarshalToRecord(const R& r, std::span<uint8_t> buffer, bool exact_end) {
  // Reads buffer at the time of the call, so it has to run before the cut below if the message is
  // to name the caller's size.
  const auto too_small = [&](size_t n) {
    return Error::New("proto: buffer of " + std::to_string(buffer.size()) + " bytes is too small for " +
                      std::to_string(n));
  };
  // BackWriter fills from the end, so MarshalTo first cuts the buffer to the encoding's size. With
  // 10 bytes to write and a buffer of 16, the cut makes them land at 0 to 9; without it they would
  // lie at 6 to 15, which is where MarshalToSizedBuffer wants them.
  if (!exact_end) {
    const size_t n = SizeOf(r);
    if (buffer.size() < n) return too_small(n);
    buffer = buffer.first(n);
  }
  BackWriter w(buffer);
  WriteRecordBack(r, w);
  // In the exact_end mode the size is computed only here, for the message, so a call that succeeds
  // does not pay for sizing the record.
  if (w.Full()) return too_small(SizeOf(r));
  return w.Written();
}

template <Record R>
std::string XXXMarshal(const R& r, std::string buffer, bool deterministic) {
  if (deterministic) throw NotImplemented();
  BackWriter w;
  WriteRecordBack(r, w);
  // The length is known only once the record is written, so the writer runs without a buffer and
  // the string grows afterwards. With 5 bytes already there and 12 written, it grows to 17 and the
  // encoding starts at 5. The data pointer is taken after resize, which may move the text.
  const size_t at = buffer.size();
  buffer.resize(at + w.Written());
  w.Join(reinterpret_cast<uint8_t*>(buffer.data()) + at);
  return buffer;
}

// On an error the partly written text is dropped, so the caller gets either the complete JSON or
// the error. The Engine argument lets the call find the record's own AppendJson, generic or
// hand-written.
template <Record R>
Result<std::string> MarshalJsonRecord(const R& r) {
  std::string out;
  if (Error e = AppendJson(Engine{}, out, r)) return e;
  return out;
}

// Gives the kind of the innermost value: lists and maps are unwrapped first, so a list of strings
// gives kString, and FieldsOf records separately that it is a list. A type not named here, such as
// a record held by value, falls through to kMessage, so a new scalar type needs a branch of its
// own.
template <class M>
constexpr FieldInfo::Kind KindOf() {
  using K = FieldInfo::Kind;
  if constexpr (kIsList<M>) return KindOf<typename ListTraits<M>::elem>();
  else if constexpr (kIsMap<M>) return KindOf<typename MapTraits<M>::mapped>();
  else if constexpr (kIsRef<M>) return K::kMessage;
  else if constexpr (std::is_same_v<M, std::string>) return K::kString;
  else if constexpr (std::is_same_v<M, Bytes>) return K::kBytes;
  else if constexpr (std::is_same_v<M, bool>) return K::kBool;
  else if constexpr (std::is_same_v<M, int32_t>) return K::kInt32;
  else if constexpr (std::is_same_v<M, int64_t>) return K::kInt64;
  else if constexpr (std::is_same_v<M, uint32_t>) return K::kUint32;
  else if constexpr (std::is_same_v<M, uint64_t>) return K::kUint64;
  else if constexpr (std::is_same_v<M, double>) return K::kDouble;
  else if constexpr (std::is_same_v<M, float>) return K::kFloat;
  else return K::kMessage;
}

// Looks through lists and maps as KindOf does, so a list of references counts as a reference while
// a list of records held by value does not.
template <class M>
constexpr bool IsReference() {
  if constexpr (kIsList<M>) return IsReference<typename ListTraits<M>::elem>();
  else if constexpr (kIsMap<M>) return IsReference<typename MapTraits<M>::mapped>();
  else return kIsRef<M>;
}

// The record a member holds, for message kinds: the schema name that its generated table gives
// (a record held by value may have a JSON form only, and so no ProtoMessage).
template <class M>
constexpr std::string_view MessageNameOf() {
  // The null pointers only choose the RecordName overload by type; no record is made or read. The
  // requires test lets plain values such as strings and numbers end with an empty name instead of
  // failing to compile.
  if constexpr (kIsList<M>) return MessageNameOf<typename ListTraits<M>::elem>();
  else if constexpr (kIsMap<M>) return MessageNameOf<typename MapTraits<M>::mapped>();
  else if constexpr (kIsRef<M>) return RecordName(Engine{}, static_cast<const typename RefTraits<M>::elem*>(nullptr));
  else if constexpr (requires { RecordName(Engine{}, static_cast<const M*>(nullptr)); })
    return RecordName(Engine{}, static_cast<const M*>(nullptr));
  else return {};
}

template <Record R>
std::span<const FieldInfo> FieldsOf() {
  // Static, so the returned span stays valid after the call, and constexpr, so the table is
  // computed at compile time.
  static constexpr auto infos = std::apply(
      [](const auto&... f) {
        // The values are given by position, so their order must match the members of FieldInfo.
        // The entries keep the order of the schema's field declarations. The type of f is a const
        // reference, which has to be stripped before its Member can be named.
        return std::array<FieldInfo, sizeof...(f)>{FieldInfo{
            f.number, f.schema, f.member, f.json, f.rule, KindOf<typename std::remove_cvref_t<decltype(f)>::Member>(),
            kIsList<typename std::remove_cvref_t<decltype(f)>::Member>,
            kIsMap<typename std::remove_cvref_t<decltype(f)>::Member>,
            IsReference<typename std::remove_cvref_t<decltype(f)>::Member>(),
            MessageNameOf<typename std::remove_cvref_t<decltype(f)>::Member>()}...};
      },
      Schema<R>::fields);
  return infos;
}

}  // namespace korvo::core::v2::internal

// Must be used in the namespace that encloses internal, since it defines both X's methods and
// functions of internal by qualified name. It does not define AppendJson or ReadJson, though
// MarshalJSON and UnmarshalJSON depend on them, so each record also needs a writer and a reader,
// from the macros below or by hand. The closing static_assert takes the semicolon written after
// the macro.
#define KORVO_DEFINE_RECORD(X)                                                                            \
  auto X::Marshal() const -> std::string { return internal::MarshalRecord(*this); }                             \
  auto X::MarshalTo(std::span<uint8_t> b) const -> Result<size_t> { return internal::MarshalToRecord(*this, b, false); } \
  auto X::MarshalToSizedBuffer(std::span<uint8_t> b) const -> Result<size_t> {                                  \
    return internal::MarshalToRecord(*this, b, true);                                                    \
  }                                                                                                      \
  auto X::Size() const -> size_t { return internal::SizeOf(*this); }                                            \
  auto X::Unmarshal(std::string_view data) -> Error { return internal::Decode(*this, data); }                   \
  auto X::Equal(const X& other) const -> bool { return internal::EqualRecords(*this, other); }                  \
  void X::Reset() { *this = X{}; }                                                                       \
  auto X::String() const -> std::string {                                                                       \
    std::string s;                                                                                       \
    internal::AppendTextFields(s, *this);                                                                \
    return s;                                                                                            \
  }                                                                                                      \
  auto X::Descriptor() const -> DescriptorRef {                                                                  \
    using S = internal::Schema<X>;                                                                       \
    return {internal::CompressedDescriptor(S::file->name), {S::index}};                                   \
  }                                                                                                      \
  auto X::XXX_Marshal(std::string buffer, bool deterministic) const -> std::string {                            \
    return internal::XXXMarshal(*this, std::move(buffer), deterministic);                                \
  }                                                                                                      \
  auto X::MarshalJSON() const -> Result<std::string> { return internal::MarshalJsonRecord(*this); }             \
  auto X::UnmarshalJSON(std::string_view data) -> Error { return internal::UnmarshalJsonDocument(*this, data); } \
  void internal::WriteBack(Engine, const X& r, BackWriter& w) { WriteRecordBack(r, w); }                 \
  void internal::AppendText(Engine, std::string& out, const X& r) { AppendTextFields(out, r); }          \
  std::span<const FieldInfo> internal::Fields(Engine, const X*) { return FieldsOf<X>(); }               \
  static_assert(true)

// The two operations of a record with a JSON form only, and its field descriptions.
#define KORVO_DEFINE_JSON_RECORD(X)                                                                       \
  auto X::MarshalJSON() const -> Result<std::string> { return internal::MarshalJsonRecord(*this); }     \
  auto X::UnmarshalJSON(std::string_view data) -> Error { return internal::UnmarshalJsonDocument(*this, data); } \
  std::span<const FieldInfo> internal::Fields(Engine, const X*) { return FieldsOf<X>(); }               \
  static_assert(true)

// Passes no hook, so the hook's type is nullptr_t and the hook call is compiled out of the field
// writer.
#define KORVO_DEFINE_JSON_WRITER(X)                                                                        \
  Error internal::AppendJson(Engine, std::string& out, const X& r) { return AppendJsonObject(out, r); }  \
  static_assert(true)

// Has a name of its own so that a hand-written AppendJson can fall back on it without calling
// itself. The hook is asked about X's own members, after their keys are written; the members of an
// inlined record are written without it.
#define KORVO_DEFINE_DEFAULT_JSON_WRITER(X)                                                                \
  Error internal::AppendDefaultJson(std::string& out, const X& r, JsonValueHook* hook) {                \
    return AppendJsonObject(out, r, hook);                                                               \
  }                                                                                                      \
  static_assert(true)

#define KORVO_DEFINE_JSON_READER(X)                                                                        \
  Error internal::ReadJson(Engine, X& r, JsonReader& in, JsonContext& ctx) { return ReadJsonRecord(r, in, ctx); } \
  static_assert(true)

// When a hook is given, it is asked first about every key in the object, declared or not. The
// generic reader neither matches nor skips a key that the hook takes, so the hook must consume
// that value itself.
#define KORVO_DEFINE_DEFAULT_JSON_READER(X)                                                                \
  Error internal::ReadDefaultJson(X& r, JsonReader& in, JsonContext& ctx, JsonKeyHook* hook) {      \
    return ReadJsonRecord(r, in, ctx, hook);                                                             \
  }                                                                                                      \
  static_assert(true)
