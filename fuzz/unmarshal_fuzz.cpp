// Wire decoding of any registered record from arbitrary bytes: the first byte picks the type,
// the rest is decoded. Whatever decodes must encode again, decode again to an equal record and
// encode the same way every time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "korvo/api/core/v2/registry.h"

namespace {

void Fail(const char* what, std::string_view type) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(type.size()), type.data());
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
  if (first.Unmarshal(input)) return 0;
  const std::string bytes = first.Marshal();
  if (first.Marshal() != bytes) Fail("Marshal is not stable", type.full_name);

  DynamicRecord second(type);
  if (second.Unmarshal(bytes)) Fail("re-encoded bytes do not decode", type.full_name);
  // A record holding NaN equals nothing, itself included: then its bytes must agree.
  if (!second.Equal(first) && second.Marshal() != bytes)
    Fail("round trip changed the record", type.full_name);
  return 0;
}
