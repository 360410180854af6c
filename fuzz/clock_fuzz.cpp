// The clock reader and one window on arbitrary text: begin and end split at the first NUL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/util/time/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\0');
  const std::string_view begin = text.substr(0, cut);
  const std::string_view end = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  const korvo::Result<korvo::clock::ClockTime> t = korvo::clock::ParseClock(begin);
  if (t.ok() && (t->hour < 0 || t->hour > 23 || t->minute < 0 || t->minute > 59)) __builtin_trap();
  const korvo::Result<bool> inside = korvo::clock::InWindow(begin, end, korvo::clock::At(86400 * 365, 0));
  if (inside.ok() && !t.ok()) __builtin_trap();  // a window is read only when its begin is a clock time
  return 0;
}
