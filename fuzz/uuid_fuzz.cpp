// UUID text on arbitrary input: a parsed UUID writes back to text that parses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvo::UUID uuid{}, again{};
  if (korvo::ParseUUID(std::string_view(reinterpret_cast<const char*>(data), size), &uuid)) return 0;
  const std::string text = korvo::UUIDString(uuid);
  if (text.size() != 36 || korvo::ParseUUID(text, &again) || again != uuid) __builtin_trap();
  return 0;
}
