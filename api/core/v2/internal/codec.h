// Definitions of the generated codec operations of a record, for its .cpp file:
//   KORVO_DEFINE_MESSAGE(ObjectMeta);
#pragma once

#include "api/core/v2/errors.h"
#include "api/core/v2/internal/descriptors.h"
#include "api/core/v2/internal/json.h"
#include "api/core/v2/internal/text.h"
#include "api/core/v2/internal/wire.h"

namespace korvo::core::v2::internal {

template <Record R>
WriteResult MarshalToRecord(const R& r, std::span<uint8_t> buffer, bool exact_end) {
  const size_t n = SizeOf(r);
  if (buffer.size() < n)
    return {0, Error::New("proto: buffer of " + std::to_string(buffer.size()) + " bytes is too small for " +
                          std::to_string(n))};
  uint8_t* end = buffer.data() + (exact_end ? buffer.size() : n);
  WriteBack(r, end);
  return {n, {}};
}

template <Record R>
std::string XXXMarshal(const R& r, std::string buffer, bool deterministic) {
  if (deterministic) throw NotImplemented();
  const size_t at = buffer.size();
  const size_t n = SizeOf(r);
  buffer.resize(at + n);
  WriteBack(r, reinterpret_cast<uint8_t*>(buffer.data()) + at + n);
  return buffer;
}

template <class R>
Error UnmarshalJsonDocument(R& r, std::string_view data) {
  simdjson::dom::parser parser;
  JsonValue root;
  if (Error e = ParseJsonDocument(parser, data, root)) return e;
  JsonContext ctx;
  return r.XXX_ReadJSON(root, ctx);
}

template <Record R>
DescriptorRef DescriptorOf() {
  return {CompressedDescriptor(Schema<R>::file->name), {Schema<R>::index}};
}

}  // namespace korvo::core::v2::internal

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
