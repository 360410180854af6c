/*
 * Turns raw bytes into a double-quoted, escaped string and supplies one shared end-of-input error.
 * Quote walks the text one decoded rune at a time, and the length that DecodeRune returns is what
 * moves it forward. A rune is then escaped by name, copied as it stands or written in hex, with
 * IsPrintRune choosing between the last two.
 */
#include "util/error.h"

#include <cstdint>

namespace korvo {

const Error& ErrUnexpectedEOF() {
  // Built on the first call and then shared, so later calls return a reference to the same object.
  static const Error eof = Error::New("unexpected EOF");
  return eof;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and its length,
// or U+FFFD with length 1 for an invalid byte.
std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {((b0 & 0x1F) << 6) | byte(1), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t r = ((b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    // Rejects overlong forms and surrogates: E0 80 80 gives 0, below 0x800, and falls through to
    // the length-1 result.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = ((b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {0xFFFD, 1};
}

bool IsPrintRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;  // C1 controls
  if (r == 0xAD) return false;              // soft hyphen
  if (r >= 0x2028 && r <= 0x2029) return false;
  if (r == 0xFEFF || r == 0xFFFE || r == 0xFFFF) return false;
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = DecodeRune(text, i);
    // A real U+FFFD in the text has length 3 and skips this branch. Only undecodable bytes arrive
    // with length 1, so FF becomes \xff and the scan resumes at the next byte.
    if (r == 0xFFFD && n == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrintRune(r)) {
          out.append(text.substr(i, n));
        } else if (r < 0x80) {
          out += "\\x";
          out.push_back(kHex[r >> 4]);
          out.push_back(kHex[r & 15]);
        } else {
          const bool wide = r > 0xFFFF;
          out += wide ? "\\U" : "\\u";
          for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace korvo
