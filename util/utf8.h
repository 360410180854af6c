// UTF-8 decoding shared by the quoting, the string-list functions and the JSON writer.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace korvo::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The code point of the UTF-8 sequence at s[i] and its length in bytes; a byte
// that does not begin a valid sequence (a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF or a truncated sequence) gives
// U+FFFD with length 1 (so a result of length 1 above U+007F marks an invalid
// byte). i must be below s.size().
constexpr std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto bits = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {((b0 & 0x1Fu) << 6) | bits(1), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t r = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t r = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {kReplacement, 1};
}

}  // namespace korvo::utf8
