// Membership tests over lists of strings: exact, and by normalised form so that
// differently written keys (API_KEY, api-key, ApiKey) count as the same.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::strings {

// True when some element is byte-for-byte equal to item; an empty item or an
// empty list gives false.
bool InArray(std::string_view item, std::span<const std::string> array);

// The length of the white-space character that starts at s[i], or 0: the ASCII blanks
// (space, tab, line feed, vertical tab, form feed, carriage return) and the Unicode
// White_Space characters above U+007F (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
size_t SpaceAt(std::string_view s, size_t i);

// The text without the white-space characters of SpaceAt at its start and its end.
std::string_view TrimSpace(std::string_view s);

// True when the normalised form of some element equals the normalised form of
// item; an empty item or an empty list gives false.
bool FoundInArray(std::string_view item, std::span<const std::string> array);

// A list prepared for many FoundInArray tests: each element normalised once.
class NormalizedList {
 public:
  explicit NormalizedList(std::span<const std::string> array);
  // FoundInArray(item, array).
  bool Contains(std::string_view item) const;

 private:
  std::vector<std::string> normalized_;
  // Bit n is set when an element is n bytes long once normalised (bit 63: 63 or more): most items
  // are told apart by their length alone.
  uint64_t lengths_ = 0;
};

namespace internal {

// The normalised form: the text itself when it is alphanumeric, else its
// lower-cased form when that is alphanumeric, else only the letters a to z of
// the lower-cased form.
std::string normalize(std::string_view s);

// True when every character is a decimal digit (0-9, or category Nd above
// U+00FF) or a letter a to z; invalid UTF-8 counts as U+FFFD.
bool alphaNumeric(std::string_view s);

// True for a to z only.
bool isAlpha(char32_t r);

// The Unicode lower-case mapping of every character, invalid bytes becoming U+FFFD.
std::string toLower(std::string_view s);

}  // namespace internal

}  // namespace korvo::strings
