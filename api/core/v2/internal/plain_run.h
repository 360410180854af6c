// The scan that the JSON reader and writer share: how long the run of string bytes at p is that
// needs no escape and no check, sixteen bytes at a time where SSE2 is there.
#pragma once

#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvo::core::v2::internal {

// The length of the run at p without a quote, a backslash, a control character or a byte of 0x80
// or more; with kHtml, without <, > and & too (which the writer escapes).
template <bool kHtml>
size_t PlainRun(const char* p, const char* end) {
  const char* start = p;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes of 0x80 or more are negative as signed bytes, and so below 0x20 too: one compare finds
    // control characters and non-ASCII bytes together.
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                _mm_cmplt_epi8(v, space));
    if constexpr (kHtml) {
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
    }
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return static_cast<size_t>(p - start) + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    if (kHtml && (c == '<' || c == '>' || c == '&')) break;
  }
  return static_cast<size_t>(p - start);
}

}  // namespace korvo::core::v2::internal
