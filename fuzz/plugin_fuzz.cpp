// The plugin's road on arbitrary bytes: decode, validate, act. Every input must
// end in an error value or the two output lines, never in a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "plugin/action.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ostringstream out;
  const korvo::Error err = korvo::plugin::HandleEvent(std::string_view(reinterpret_cast<const char*>(data), size), out);
  if (!err && out.str().rfind("hello world: ", 0) != 0) __builtin_trap();
  return 0;
}
