// UUID text on arbitrary input: a parsed UUID writes back to text that parses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/util/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const korvo::Result<korvo::UUID> uuid = korvo::ParseUUID(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!uuid.ok()) return 0;
  const std::string text = korvo::UUIDString(*uuid);
  const korvo::Result<korvo::UUID> again = korvo::ParseUUID(text);
  if (text.size() != 36 || !again.ok() || *again != *uuid) __builtin_trap();
  return 0;
}
