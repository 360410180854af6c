// The schedule check on arbitrary text: accept or refuse, in bounded time. The same text as a
// duration is checked against its parts: a duration is its parts summed, each part (a number and
// its unit) read alone with the whole's sign, and the sum done in 128 bits; it is taken exactly when every part is and
// the sum fits 64-bit nanoseconds, and its value is that sum.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvo/util/cron/cron.h"

namespace {

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The duration by its parts, or false where a part is no duration.
bool SumOfParts(std::string_view s, __int128& sum) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  sum = 0;
  if (s == "0") return true;
  if (s.empty()) return false;
  while (!s.empty()) {
    size_t number = 0;
    while (number < s.size() && IsNumberChar(s[number])) ++number;
    size_t end = number;
    while (end < s.size() && !IsNumberChar(s[end])) ++end;
    if (number == 0 || end == number) return false;
    // Read with the whole's sign, as -2^63 ns is a duration and 2^63 ns is not.
    const korvo::Result<int64_t> part =
        korvo::cron::ParseDuration((negative ? "-" : "") + std::string(s.substr(0, end)));
    if (!part.ok()) return false;
    sum += *part;
    s.remove_prefix(end);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)korvo::cron::ParseStandard(text);

  const korvo::Result<int64_t> whole = korvo::cron::ParseDuration(text);
  __int128 sum = 0;
  const bool fits = SumOfParts(text, sum) && sum >= INT64_MIN && sum <= INT64_MAX;
  if (whole.ok() != fits || (fits && *whole != sum)) {
    std::fprintf(stderr, "duration %s: %s, its parts %s\n", std::string(text).c_str(),
                 whole.ok() ? std::to_string(*whole).c_str() : whole.error().message().c_str(),
                 fits ? std::to_string(static_cast<int64_t>(sum)).c_str() : "no duration in 64 bits");
    std::abort();
  }
  return 0;
}
