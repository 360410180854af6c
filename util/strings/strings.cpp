#include "util/strings/strings.h"

#include <utility>

#include "util/unicode_tables.h"
#include "util/utf8.h"

namespace korvo::strings {

namespace internal {

namespace {

using utf8::DecodeRune;

using utf8::AppendRune;

bool isDigit(char32_t r) {
  if (r <= 0xFF) return r >= '0' && r <= '9';
  return unicode::IsDecimalDigit(r);
}

}  // namespace

bool isAlpha(char32_t r) { return r >= 'a' && r <= 'z'; }

bool alphaNumeric(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto [r, n] = DecodeRune(s, i);
    if (!isDigit(r) && !isAlpha(r)) return false;
    i += n;
  }
  return true;
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto [r, n] = DecodeRune(s, i);
    AppendRune(out, unicode::ToLowerRune(r));
    i += n;
  }
  return out;
}

std::string normalize(std::string_view s) {
  if (alphaNumeric(s)) return std::string(s);
  std::string lower = toLower(s);
  if (alphaNumeric(lower)) return lower;
  std::string letters;
  for (size_t i = 0; i < lower.size();) {
    const auto [r, n] = DecodeRune(lower, i);
    if (isAlpha(r)) letters.push_back(static_cast<char>(r));
    i += n;
  }
  return letters;
}

}  // namespace internal

size_t SpaceAt(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  switch (b(0)) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    case 0xC2:  // U+0085, U+00A0
      return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
    case 0xE1:  // U+1680
      return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
      if (b(1) == 0x80)
        return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF ? 3 : 0;
      return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const size_t n = SpaceAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = 0;
    for (size_t k = 1; k <= 3 && k <= s.size() && n == 0; ++k) {
      if (SpaceAt(s, s.size() - k) == k) n = k;
    }
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

bool InArray(std::string_view item, const std::vector<std::string>& array) {
  if (item.empty() || array.empty()) return false;
  for (const std::string& element : array) {
    if (element == item) return true;
  }
  return false;
}

bool FoundInArray(std::string_view item, const std::vector<std::string>& array) {
  if (item.empty() || array.empty()) return false;
  const std::string key = internal::normalize(item);
  for (const std::string& element : array) {
    if (internal::normalize(element) == key) return true;
  }
  return false;
}

}  // namespace korvo::strings
