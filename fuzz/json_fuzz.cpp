// JSON reading of any registered record from arbitrary bytes: the first byte picks the type, the
// rest is read. The one-pass reader and the syntax check must agree: a document that is no JSON
// fails with the check's error, whatever type reads it. Whatever reads must write again (unless
// a value has no JSON form) and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/internal/json_reader.h"
#include "korvo/api/core/v2/registry.h"

namespace {

void Fail(const char* what, std::string_view type, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s: %.*s\n", what, static_cast<int>(type.size()), type.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvo::core::v2;
  const auto types = MessageTypes();
  if (size == 0 || types.empty()) return 0;
  const MessageType& type = *types[data[0] % types.size()];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  DynamicRecord first(type);
  const korvo::Error read = first.UnmarshalJSON(input);
  const korvo::Error syntax = internal::JsonReader::Check(input);
  if (syntax && read.message() != syntax.message()) Fail("syntax errors differ", type.full_name, read.message());
  if (read) return 0;

  const korvo::Result<std::string> text = first.MarshalJSON();
  if (!text.ok()) return 0;  // NaN or an infinity read from a large number has no JSON form
  DynamicRecord second(type);
  if (korvo::Error e = second.UnmarshalJSON(*text)) Fail("written JSON does not read", type.full_name, e.message());
  const korvo::Result<std::string> again = second.MarshalJSON();
  if (!again.ok() || *again != *text) Fail("JSON round trip changed the text", type.full_name, *text);
  return 0;
}
