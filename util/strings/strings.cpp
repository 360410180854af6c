/*
 * Matches strings loosely by reducing both sides to a normalised key, and also trims Unicode white
 * space and does exact list lookup. NormalizedList stores its elements' keys when built, and
 * Contains reduces the item by the same rule before a linear search. ASCII text takes a shorter
 * route, which must give the same key as the general one, or a match could depend on which ran.
 */
#include "util/strings/strings.h"

#include <algorithm>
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

// Upper case is left out, so text with capitals fails alphaNumeric until toLower has run.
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

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool asciiAlphaNumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// normalize for ASCII text, into out (s.size() bytes), without the rune decoding: within ASCII the
// Unicode lower-case mapping is A-Z to a-z and the decimal digits are 0-9, and alphanumeric text is
// its own lower-cased form. Gives the length of the result.
size_t normalizeAscii(std::string_view s, char* out) {
  bool lower_alnum = true;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lower_alnum = lower_alnum && asciiAlphaNumeric(c);
    out[i] = c;
  }
  if (lower_alnum) return s.size();
  // remove_if packs the letters at the front of out; bytes past the returned length are leftovers.
  return static_cast<size_t>(std::remove_if(out, out + s.size(), [](char c) { return c < 'a' || c > 'z'; }) - out);
}

}  // namespace

// Text of only letters and digits keeps its digits, but any other character makes the digits go
// too: "Web2" gives "web2", while "web-2" gives "web". Text with no letters, such as "1-2", gives
// an empty key.
std::string normalize(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s.size(), '\0');
    out.resize(normalizeAscii(s, out.data()));
    return out;
  }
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
  // Reads past the end give 0, which matches no case, so a truncated sequence is not a space.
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
    // The space must fill the whole suffix: for "a" followed by C2 A0, k = 1 sees only A0 and
    // fails, while k = 2 matches and both bytes go.
    for (size_t k = 1; k <= 3 && k <= s.size() && n == 0; ++k) {
      if (SpaceAt(s, s.size() - k) == k) n = k;
    }
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

bool InArray(std::string_view item, const std::vector<std::string>& array) {
  // An empty item is never found, even if the array holds an empty string.
  if (item.empty() || array.empty()) return false;
  for (const std::string& element : array) {
    if (element == item) return true;
  }
  return false;
}

bool FoundInArray(std::string_view item, const std::vector<std::string>& array) {
  return NormalizedList(array).Contains(item);
}

NormalizedList::NormalizedList(const std::vector<std::string>& array) {
  normalized_.reserve(array.size());
  for (const std::string& element : array) normalized_.push_back(internal::normalize(element));
}

bool NormalizedList::Contains(std::string_view item) const {
  if (item.empty() || normalized_.empty()) return false;
  // Short ASCII items, the usual label and annotation keys, are normalised on the stack.
  char buffer[64];
  // Declared outside the branch so that key, a view, still has its storage when the search runs.
  std::string heap;
  std::string_view key;
  // normalizeAscii writes one byte per input byte, so the item must not be longer than the buffer.
  if (item.size() <= sizeof buffer && internal::isAscii(item)) {
    key = std::string_view(buffer, internal::normalizeAscii(item, buffer));
  } else {
    heap = internal::normalize(item);
    key = heap;
  }
  return std::find(normalized_.begin(), normalized_.end(), key) != normalized_.end();
}

}  // namespace korvo::strings
