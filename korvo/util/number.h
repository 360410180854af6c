// Decimal number texts read to the value they spell, the same under any locale or floating-point
// rounding mode that a caller has set.
#pragma once

#include <concepts>
#include <string_view>

namespace korvo {

// The value of a decimal number text: an optional "-", digits with an optional "." among, before or
// after them, and an optional exponent ("e" or "E", an optional sign, digits). Correctly rounded to
// the nearest T (ties to even); ±infinity past T's range, and ±0 where the value rounds below T's
// least subnormal. The text must be such a number (a JSON number, or a decimal literal of the
// expression language, are).
template <std::floating_point T>
T DecimalValue(std::string_view text);

extern template float DecimalValue<float>(std::string_view);
extern template double DecimalValue<double>(std::string_view);

}  // namespace korvo
