#include "util/strings/strings.h"

#include <utility>

#include "util/strings/unicode_tables.h"

namespace korvo::strings {

namespace internal {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]: the code point and its length, or U+FFFD
// with length 1 for a byte that does not begin a valid sequence.
std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {((b0 & 0x1F) << 6) | bits(1), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t r = ((b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t r = ((b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {kReplacement, 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool isDigit(char32_t r) {
  if (r <= 0xFF) return r >= '0' && r <= '9';
  return IsDecimalDigit(r);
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
    AppendRune(out, ToLowerRune(r));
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
