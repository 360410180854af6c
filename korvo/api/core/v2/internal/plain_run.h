// The scan that the JSON reader and writer share: how long the run of string bytes at p is that
// needs no escape and no check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvo::core::v2::internal {

// The bytes that end a run, one table per kind, for the byte-by-byte scan (runs under four bytes,
// or any run where SSE2 is not there).
template <bool kHtml>
inline constexpr std::array<bool, 256> kRunStop = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 256; ++c)
    stop[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80 || (kHtml && (c == '<' || c == '>' || c == '&'));
  return stop;
}();

#if defined(__SSE2__)
// Sixteen bits, one for each byte of v, set where the byte ends a run.
template <bool kHtml>
[[gnu::always_inline]] inline unsigned RunStops(__m128i v) {
  // Bytes of 0x80 or more are negative as signed bytes, and so below 0x20 too: one compare finds
  // control characters and non-ASCII bytes together.
  __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                              _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  if constexpr (kHtml) {
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}

// The first stop in the bytes [p, p + half) and [end - half, end), loaded into one register
// (low, high), of which the second part may overlap the first; or end when there is none.
template <bool kHtml, int kHalf>
[[gnu::always_inline]] inline const char* FirstStopOfTwo(const char* p, const char* end, __m128i low, __m128i high) {
  const __m128i v = kHalf == 8 ? _mm_unpacklo_epi64(low, high) : _mm_unpacklo_epi32(low, high);
  const unsigned mask = RunStops<kHtml>(v);
  constexpr unsigned kLow = (1u << kHalf) - 1;
  if (mask & kLow) return p + __builtin_ctz(mask);
  if (const unsigned rest = mask >> kHalf & kLow) return end - kHalf + __builtin_ctz(rest);
  return end;
}
#endif

// The length of the run at p without a quote, a backslash, a control character or a byte of 0x80
// or more; with kHtml, without <, > and & too (which the writer escapes). With SSE2, sixteen bytes
// at a time; the last bytes of a long run, and a short run of four bytes or more, are read by loads
// that may overlap bytes already known to be plain, so that only runs under four bytes go byte by
// byte.
template <bool kHtml>
[[gnu::always_inline]] inline size_t PlainRun(const char* p, const char* end) {
  const char* const start = p;
#if defined(__SSE2__)
  const auto load16 = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  if (end - p >= 16) {
    for (; end - p >= 16; p += 16)
      if (const unsigned mask = RunStops<kHtml>(load16(p))) return static_cast<size_t>(p - start) + __builtin_ctz(mask);
    if (p == end) return static_cast<size_t>(end - start);
    const unsigned mask = RunStops<kHtml>(load16(end - 16));
    return mask ? static_cast<size_t>(end - 16 - start) + __builtin_ctz(mask) : static_cast<size_t>(end - start);
  }
  const auto load8 = [](const char* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); };
  const auto load4 = [](const char* at) {
    int word;
    std::memcpy(&word, at, sizeof word);
    return _mm_cvtsi32_si128(word);
  };
  if (end - p >= 8) return static_cast<size_t>(FirstStopOfTwo<kHtml, 8>(p, end, load8(p), load8(end - 8)) - start);
  if (end - p >= 4) return static_cast<size_t>(FirstStopOfTwo<kHtml, 4>(p, end, load4(p), load4(end - 4)) - start);
#endif
  while (p < end && !kRunStop<kHtml>[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<size_t>(p - start);
}

}  // namespace korvo::core::v2::internal
