#include "korvo/util/strings/strings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "korvo/util/unicode_tables.h"
#include "korvo/util/utf8.h"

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

namespace {

// ASCII lower-casing, and the kind of each byte once lower-cased: alphanumeric (1), a letter (2),
// not ASCII (4).
constexpr auto kAsciiLower = [] {
  std::array<char, 128> lower{};
  for (int c = 0; c < 128; ++c) lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}();
constexpr unsigned kAlnum = 1, kLetter = 2, kNotAscii = 4;
constexpr auto kAsciiClass = [] {
  std::array<unsigned char, 256> kind{};
  for (int c = 'a'; c <= 'z'; ++c) kind[c] = kind[c - 'a' + 'A'] = kAlnum | kLetter;
  for (int c = '0'; c <= '9'; ++c) kind[c] = kAlnum;
  for (int c = 0x80; c < 0x100; ++c) kind[c] = kNotAscii;
  return kind;
}();

// The length of what normalize gives for ASCII text, told without writing it; nothing when s is
// not ASCII.
std::optional<size_t> normalizedAsciiSize(std::string_view s) {
  unsigned all = kAlnum, any = 0;
  size_t letters = 0;
  for (const char c : s) {
    const unsigned kind = kAsciiClass[static_cast<unsigned char>(c)];
    all &= kind;
    any |= kind;
    letters += kind >> 1 & 1;
  }
  if (any & kNotAscii) return std::nullopt;
  return all ? s.size() : letters;
}

// normalize for ASCII text, into out and letters (s.size() bytes each), without the rune decoding:
// within ASCII the Unicode lower-case mapping is A-Z to a-z and the decimal digits are 0-9, and
// alphanumeric text is its own lower-cased form. One pass writes both candidates, the lower-cased
// text and its letters, free of branches on the text (which label keys such as "app_version2"
// would otherwise mispredict). Gives the result, in out or in letters, or nothing when s is not
// ASCII.
std::optional<std::string_view> normalizeAscii(std::string_view s, char* out, char* letters) {
  unsigned ascii = 0, alnum = 1;
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    const unsigned kind = kAsciiClass[byte];
    ascii |= byte;
    alnum &= kind;
    const char c = kAsciiLower[byte & 0x7F];
    out[i] = c;
    letters[n] = c;
    n += kind >> 1 & 1;  // the letter bit alone: n stays at most i + 1, within letters
  }
  if (ascii >= 0x80) return std::nullopt;
  return alnum ? std::string_view(out, s.size()) : std::string_view(letters, n);
}

}  // namespace

std::string normalize(std::string_view s) {
  {
    std::string lower(s.size(), '\0'), letters(s.size(), '\0');
    if (const auto ascii = normalizeAscii(s, lower.data(), letters.data())) return std::string(*ascii);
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

bool InArray(std::string_view item, std::span<const std::string> array) {
  if (item.empty() || array.empty()) return false;
  for (const std::string& element : array) {
    if (element == item) return true;
  }
  return false;
}

bool FoundInArray(std::string_view item, std::span<const std::string> array) {
  return NormalizedList(array).Contains(item);
}

NormalizedList::NormalizedList(std::span<const std::string> array) {
  normalized_.reserve(array.size());
  for (const std::string& element : array) {
    normalized_.push_back(internal::normalize(element));
    lengths_ |= uint64_t{1} << std::min<size_t>(normalized_.back().size(), 63);
  }
}

bool NormalizedList::Contains(std::string_view item) const {
  if (item.empty() || normalized_.empty()) return false;
  const auto known_size = [&](size_t n) { return (lengths_ >> std::min<size_t>(n, 63) & 1) != 0; };
  // Short ASCII items, the usual label and annotation keys, are measured first, most of them
  // refused on their length alone, and the rest normalised on the stack.
  char lower[64], letters[64];
  if (item.size() <= sizeof lower) {
    if (const auto size = internal::normalizedAsciiSize(item)) {
      if (!known_size(*size)) return false;
      const std::string_view key = *internal::normalizeAscii(item, lower, letters);
      return std::find(normalized_.begin(), normalized_.end(), key) != normalized_.end();
    }
  }
  const std::string key = internal::normalize(item);
  return known_size(key.size()) && std::find(normalized_.begin(), normalized_.end(), key) != normalized_.end();
}

}  // namespace korvo::strings
