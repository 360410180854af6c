// Characters of the source text: UTF-8 decoding and the character classes of
// the lexical grammar (white space, line terminators, identifier characters).
#pragma once

#include <cstddef>
#include <string_view>

#include "korvo/util/unicode_tables.h"

namespace korvo::js::internal {

// Stands for every byte that is not part of valid UTF-8: one per byte, so that
// such a byte counts as one character of its line. Being neither white space
// nor an identifier character, it is an illegal token outside literals and
// comments, and an ordinary character inside them.
constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t size;  // bytes taken, at least 1
};

// The character at text[i] (i < text.size()). Surrogates, overlong forms and
// values above U+10FFFF are not valid UTF-8.
inline Decoded DecodeAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementCharacter, 1};
  }
  if (text.size() - i < size || byte(i + 1) < low || byte(i + 1) > high) return {kReplacementCharacter, 1};
  cp = (cp << 6) | (byte(i + 1) & 0x3F);
  for (std::size_t k = 2; k < size; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return {kReplacementCharacter, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return {cp, size};
}

inline bool IsLineTerminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Tab, vertical tab, form feed, space, no-break space, byte order mark and the
// other space separators (category Zs).
inline bool IsWhiteSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\v' || c == '\f';
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

inline bool IsAsciiIdentifierStart(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}

inline bool IsDecimalDigit(char32_t c) { return c >= '0' && c <= '9'; }

inline bool IsIdentifierStart(char32_t c) {
  return c < 0x80 ? IsAsciiIdentifierStart(c) : unicode::IsIdentifierStart(c);
}

inline bool IsIdentifierPart(char32_t c) {
  return c < 0x80 ? IsAsciiIdentifierStart(c) || IsDecimalDigit(c) : unicode::IsIdentifierPart(c);
}

inline bool IsHexDigit(char32_t c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int HexValue(char32_t c) {
  if (c <= '9') return static_cast<int>(c - '0');
  return static_cast<int>((c | 0x20) - 'a' + 10);
}

inline bool IsOctalDigit(char32_t c) { return c >= '0' && c <= '7'; }

}  // namespace korvo::js::internal
