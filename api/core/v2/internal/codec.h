// Definitions of the generated codec operations of a record, for its .cpp file:
//   KORVO_DEFINE_MESSAGE(ObjectMeta);
#pragma once

#include "api/core/v2/errors.h"
#include "api/core/v2/internal/descriptors.h"
#include "api/core/v2/internal/json.h"
#include "api/core/v2/internal/text.h"
#include "api/core/v2/internal/wire.h"

namespace korvo::core::v2::internal {

// Gives a record its codec member functions by expanding a macro into thin calls to templates
// driven by the record's Schema table. Binary writing measures first and then fills the bytes
// backwards from an end pointer, so SizeOf and WriteBack must agree on the byte count. JSON
// reading goes through one parser per thread, whose buffers back the parsed values until the
// record has been filled. A second group of templates turns member types into FieldInfo entries at
// compile time, for code that walks fields at run time.
template <Record R>
WriteResult MarshalToRecord(const R& r, std::span<uint8_t> buffer, bool exact_end) {
  const size_t n = SizeOf(r);
  // Checked before any byte is written, so a buffer that is too small stays untouched and the
  // result reports 0 bytes.
  if (buffer.size() < n)
    return {0, Error::New("proto: buffer of " + std::to_string(buffer.size()) + " bytes is too small for " +
                          std::to_string(n))};
  // With n = 10 and a 16-byte buffer, exact_end puts the record in bytes 6 to 15, otherwise in
  // bytes 0 to 9. The returned count is 10 both times, so the caller has to know which end was
  // filled.
  uint8_t* end = buffer.data() + (exact_end ? buffer.size() : n);
  WriteBack(r, end);
  return {n, {}};
}

// Appends the encoded record to the bytes already in buffer and returns the whole string. Asking
// for deterministic output throws before anything is encoded.
template <Record R>
std::string XXXMarshal(const R& r, std::string buffer, bool deterministic) {
  if (deterministic) throw NotImplemented();
  const size_t at = buffer.size();
  const size_t n = SizeOf(r);
  buffer.resize(at + n);
  // The end pointer is taken after resize, which may move the storage. With 3 bytes present and n
  // = 10, writing starts from offset 13 and works down to offset 3.
  WriteBack(r, reinterpret_cast<uint8_t*>(buffer.data()) + at + n);
  return buffer;
}

// The parser of this thread, kept between documents so that its buffers are
// reused; nothing reads a document while another is being read.
simdjson::dom::parser& ThreadJsonParser();
// Lets go of the parser's buffers after a document too large to keep them for.
void ReleaseLargeJsonParser(size_t document_size);

// Reads into the record as it stands, without resetting it: members whose keys are absent keep
// their values, and an error midway leaves the members already read in place. A document that
// fails to parse changes nothing.
template <class R>
Error UnmarshalJsonDocument(R& r, std::string_view data) {
  const Result<JsonValue> root = ParseJsonDocument(ThreadJsonParser(), data);
  Error e = root.error();
  if (root.ok()) {
    JsonContext ctx;
    e = r.XXX_ReadJSON(*root, ctx);
  }
  // Must come after XXX_ReadJSON, because root points into the parser's buffers. It runs for
  // failed documents too, since those may also have grown the buffers.
  ReleaseLargeJsonParser(data.size());
  return e;
}

// Lists and maps are unwrapped until a plain value is left, so List<std::string> gives kString. A
// type without a branch of its own ends as kMessage, so a new scalar type needs a branch here.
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
  else if constexpr (std::is_same_v<M, double>) return K::kDouble;
  else if constexpr (std::is_same_v<M, float>) return K::kFloat;
  else return K::kMessage;
}

// Follows the same unwrapping as KindOf, and also looks through a shared reference to the record
// it holds. Scalars, strings and bytes give an empty name.
template <class M>
constexpr std::string_view MessageNameOf() {
  if constexpr (kIsList<M>) return MessageNameOf<typename ListTraits<M>::elem>();
  else if constexpr (kIsMap<M>) return MessageNameOf<typename MapTraits<M>::mapped>();
  else if constexpr (kIsRef<M>) return RefTraits<M>::elem::XXX_Name;
  else if constexpr (Message<M>) return M::XXX_Name;
  else return {};
}

// For a list or map this tells how the elements are held, not the container: a list of shared
// pointers is true, a list of plain records false.
template <class M>
constexpr bool IsReference() {
  if constexpr (kIsList<M>) return IsReference<typename ListTraits<M>::elem>();
  else if constexpr (kIsMap<M>) return IsReference<typename MapTraits<M>::mapped>();
  else return kIsRef<M>;
}

template <Record R>
std::span<const FieldInfo> FieldsOf() {
  // Static storage keeps the returned span valid for the whole program. Entries follow the order
  // of the Schema table.
  static constexpr auto infos = std::apply(
      [](const auto&... f) {
        // The values are matched to FieldInfo by position, and three neighbouring ones are bool,
        // so a swap would still compile. RuntimeAssets of HookConfig, a List<std::string>, gives
        // kString, repeated true, map false, reference false and an empty message name.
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

template <Record R>
DescriptorRef DescriptorOf() {
  // The path has a single element, the record's index in its schema file.
  return {CompressedDescriptor(Schema<R>::file->name), {Schema<R>::index}};
}

}  // namespace korvo::core::v2::internal

// Leaves XXX_AppendJSON and XXX_ReadJSON to KORVO_DEFINE_JSON or to the record's own definitions,
// and MarshalJSON and UnmarshalJSON call them. MarshalJSON clears out first and may leave partial
// text there on error, while XXX_AppendJSON only adds, so that records can nest. The closing
// static_assert takes the semicolon after the macro call.
#define KORVO_DEFINE_MESSAGE(X)                                                                           \
  auto X::Marshal() const -> std::string { return internal::MarshalRecord(*this); }                      \
  auto X::MarshalTo(std::span<uint8_t> b) const -> WriteResult {                                         \
    return internal::MarshalToRecord(*this, b, false);                                                   \
  }                                                                                                      \
  auto X::MarshalToSizedBuffer(std::span<uint8_t> b) const -> WriteResult {                              \
    return internal::MarshalToRecord(*this, b, true);                                                    \
  }                                                                                                      \
  auto X::Size() const -> size_t { return internal::SizeOf(*this); }                                     \
  auto X::Unmarshal(std::string_view data) -> Error { return internal::Decode(*this, data); }            \
  auto X::Equal(const X& other) const -> bool { return internal::EqualRecords(*this, other); }           \
  void X::Reset() { *this = X{}; }                                                                       \
  auto X::String() const -> std::string {                                                                \
    std::string s;                                                                                       \
    internal::AppendText(s, *this);                                                                      \
    return s;                                                                                            \
  }                                                                                                      \
  auto X::Descriptor() const -> DescriptorRef { return internal::DescriptorOf<X>(); }                    \
  auto X::XXX_Marshal(std::string buffer, bool deterministic) const -> std::string {                     \
    return internal::XXXMarshal(*this, std::move(buffer), deterministic);                                \
  }                                                                                                      \
  auto X::XXX_Fields() -> std::span<const FieldInfo> { return internal::FieldsOf<X>(); }               \
  auto X::XXX_WriteBack(uint8_t* end) const -> uint8_t* { return internal::WriteBack(*this, end); }      \
  void X::XXX_AppendText(std::string& out) const { internal::AppendText(out, *this); }                   \
  auto X::MarshalJSON(std::string& out) const -> Error {                                                 \
    out.clear();                                                                                         \
    return XXX_AppendJSON(out);                                                                          \
  }                                                                                                      \
  auto X::UnmarshalJSON(std::string_view data) -> Error {                                                \
    return internal::UnmarshalJsonDocument(*this, data);                                                 \
  }                                                                                                      \
  static_assert(true)

// The generic JSON writer and reader of a record without its own.
#define KORVO_DEFINE_JSON(X)                                                                              \
  auto X::XXX_AppendJSON(std::string& out) const -> Error { return internal::AppendJsonObject(out, *this); } \
  auto X::XXX_ReadJSON(const internal::JsonValue& value, internal::JsonContext& ctx) -> Error {          \
    return internal::ReadJsonRecord(*this, value, ctx);                                                  \
  }                                                                                                      \
  static_assert(true)
