// The schedule check on arbitrary text: accept or refuse, in bounded time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/util/cron/cron.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)korvo::cron::ParseStandard(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
