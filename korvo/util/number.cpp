#include "korvo/util/number.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "korvo/util/rounding.h"

namespace korvo {

template <std::floating_point T>
T DecimalValue(std::string_view text) {
  // std::from_chars reads in the C locale's form, whatever locale the caller set (strtod would
  // read in the caller's).
  T value = 0;
  std::errc ec;
  {
    // The C++ library's reader of numbers rounds by the thread's mode.
    const internal::NearestRounding nearest;
    ec = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  }
  if (ec != std::errc::result_out_of_range) return value;
  // Out of range: too large or too small; the place of the first nonzero digit tells which. An
  // exponent past 64 bits is taken at the end of that range: no text has enough digits to bring it
  // back.
  std::int64_t exponent = 0;
  const std::size_t e = text.find_first_of("eE");
  if (e != std::string_view::npos) {
    const std::string_view digits = text.substr(e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    const std::size_t sign = digits.empty() || (digits[0] != '+' && !negative) ? 0 : 1;
    std::int64_t parsed = 0;
    const auto r = std::from_chars(digits.data() + sign, digits.data() + digits.size(), parsed);
    if (r.ec != std::errc()) parsed = std::numeric_limits<std::int64_t>::max();
    exponent = negative ? -parsed : parsed;
  }
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  // The digit's place is bounded by the text's length, so its negation cannot overflow.
  const std::int64_t place =
      first < point ? static_cast<std::int64_t>(point - first) : -static_cast<std::int64_t>(first - point);
  const T magnitude = exponent > -place ? std::numeric_limits<T>::infinity() : T{0};  // place + exponent > 0
  return !text.empty() && text[0] == '-' ? -magnitude : magnitude;
}

template float DecimalValue<float>(std::string_view);
template double DecimalValue<double>(std::string_view);

}  // namespace korvo
