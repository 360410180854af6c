// Floating-point arithmetic whose result is an answer, run rounding to nearest whatever rounding
// mode the calling thread has set, and the thread's mode as it was after. The library's own header:
// not installed.
#pragma once

#include <cfenv>

namespace korvo::internal {

// The calling thread rounds to nearest while it lives, and in its own mode again after. Where the
// thread rounds to nearest already, it costs one fegetround.
//
// Enough around a call into compiled code that reads the mode (std::from_chars, vsnprintf). Not
// around arithmetic written inline: the compiler, not told of fesetround, may fold it, or move it
// before or after the scope; use RoundingToNearest for that.
class NearestRounding {
 public:
  NearestRounding() : mode_(std::fegetround()) {
    if (mode_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  }
  ~NearestRounding() {
    if (mode_ != FE_TONEAREST) std::fesetround(mode_);
  }
  NearestRounding(const NearestRounding&) = delete;
  NearestRounding& operator=(const NearestRounding&) = delete;

 private:
  int mode_;
};

// A value the compiler must take as unknown, and as used, at this point of the code: arithmetic on
// it that follows cannot be done before here, and arithmetic that gave it cannot be left until
// after. The barrier is ordered with the calls around it, as it may touch any memory.
template <typename T>
inline void Opaque(T& value) {
  asm volatile("" : "+m"(value) : : "memory");
}

// compute(operands...) with the thread rounding to nearest: the operands become known to the
// compiler only once the mode is set, and the result is taken before the mode is given back, so
// every operation on them runs in between. Whatever compute's arithmetic starts from is passed as an
// operand, its constants too: what it captures or names itself is not held back.
template <typename Compute, typename... Operands>
auto RoundingToNearest(Compute compute, Operands... operands) {
  const NearestRounding nearest;
  (Opaque(operands), ...);
  auto result = compute(operands...);
  Opaque(result);
  return result;
}

}  // namespace korvo::internal
