#include "korvo/js/regexp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo/js/unicode.h"

namespace korvo::js::internal {

namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;

class PatternReader {
 public:
  explicit PatternReader(std::string_view text) : text_(text) {}

  // The character k places ahead (0: the current one), or kEnd.
  char32_t Peek(std::size_t k = 0) const {
    std::size_t i = pos_;
    for (; k > 0 && i < text_.size(); --k) i += DecodeAt(text_, i).size;
    return i < text_.size() ? DecodeAt(text_, i).code_point : kEnd;
  }
  char32_t Take() {
    if (pos_ >= text_.size()) return kEnd;
    const Decoded d = DecodeAt(text_, pos_);
    pos_ += d.size;
    return d.code_point;
  }
  // Takes the run of decimal digits here and returns it.
  std::string_view TakeDigits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsDecimalDigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::size_t position() const { return pos_; }
  void Rewind(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// After "\x" or "\u": exactly two or four hexadecimal digits; their value, or
// kEnd when they are missing.
char32_t HexEscape(PatternReader& in, int digits) {
  char32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const char32_t c = in.Take();
    if (!IsHexDigit(c)) return kEnd;
    value = value * 16 + static_cast<char32_t>(HexValue(c));
  }
  return value;
}

// Whether the number spelled by the decimal digits a is greater than that of b,
// whatever their length.
bool Greater(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

struct Quantifier {
  bool valid;
  bool out_of_order;  // the maximum is below the minimum
  bool long_number;   // a number has ten digits or more
};

// At "{": {n}, {n,}, {n,m} or {,m} (taken as {0,m}), the numbers of any
// length; anything else is not a quantifier and the "{" stands for itself.
Quantifier BraceQuantifier(PatternReader& in) {
  const std::size_t start = in.position();
  in.Take();  // "{"
  const std::string_view min = in.TakeDigits();
  std::string_view max = min;  // empty after a comma: no upper bound
  if (in.Peek() == ',') {
    in.Take();
    max = in.TakeDigits();
  }
  if ((!min.empty() || !max.empty()) && in.Peek() == '}') {
    in.Take();
    return {true, !max.empty() && Greater(min, max), std::max(min.size(), max.size()) >= 10};
  }
  in.Rewind(start);
  return {false, false, false};
}

// After "\" + a digit inside a class: the value of an octal escape of up to
// three digits (at most \377); \8 and \9 stand for the digits.
char32_t LegacyOctalEscape(PatternReader& in) {
  char32_t value = 0;
  int taken = 0;
  while (taken < 3) {
    const char32_t c = in.Peek();
    if (c < '0' || c > '7') break;
    const char32_t next = value * 8 + (c - '0');
    if (next > 0xFF) break;
    value = next;
    in.Take();
    ++taken;
  }
  if (taken == 0) return in.Take();  // 8 or 9
  return value;
}

// After "[" or "[^", up to and including "]".
const char* CharacterClass(PatternReader& in) {
  constexpr std::int64_t kNone = -1;
  std::int64_t start = kNone;  // the character that may begin a range
  bool dash = false;
  for (;;) {
    const char32_t x = in.Peek();
    std::int64_t ch;  // the character of this class atom, or kNone for a class escape
    if (x == kEnd) return "unterminated character class";
    if (x == ']') {
      in.Take();
      return nullptr;
    }
    if (x == '-' && start != kNone && !dash && in.Peek(1) != ']') {
      in.Take();
      dash = true;
      continue;
    }
    in.Take();
    if (x != '\\') {
      ch = x;
    } else {
      const char32_t e = in.Take();
      switch (e) {
        case kEnd: return "\\ at end of pattern";
        case 'b': ch = 0x08; break;
        case 'f': ch = 0x0C; break;
        case 'n': ch = 0x0A; break;
        case 't': ch = 0x09; break;
        case 'r': ch = 0x0D; break;
        case 'v': ch = 0x0B; break;
        case 'c': {
          const char32_t letter = in.Take();
          if (!IsAsciiLetter(letter)) return "invalid escape";
          ch = letter % 32;
          break;
        }
        case 'x':
        case 'u': {
          const char32_t value = HexEscape(in, e == 'x' ? 2 : 4);
          if (value == kEnd) return "invalid escape";
          ch = value;
          break;
        }
        case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
          ch = kNone;
          break;
        default:
          if (IsDecimalDigit(e)) {
            in.Rewind(in.position() - 1);
            ch = LegacyOctalEscape(in);
          } else {
            ch = e;
          }
          break;
      }
    }
    if (ch == kNone) {
      if (start != kNone && dash) return "invalid character class range";
      start = kNone;
    } else if (start != kNone && dash) {
      if (start > ch) return "range out of order in character class";
      start = kNone;
      dash = false;
    } else {
      start = ch;
    }
  }
}

}  // namespace

const char* CheckRegExpPattern(std::string_view pattern, std::vector<std::size_t>* long_quantifiers) {
  PatternReader in(pattern);
  // For each open group, whether it is a lookahead (which cannot be repeated).
  std::vector<bool> groups;
  std::uint32_t captures = 0, highest_backreference = 0;
  bool can_repeat = false;  // the previous item is an atom a quantifier may follow
  for (;;) {
    const char32_t c = in.Peek();
    if (c == kEnd) break;
    switch (c) {
      case '|':
      case '^':
      case '$':
        in.Take();
        can_repeat = false;
        break;
      case '?':
      case '*':
      case '+':
        in.Take();
        if (!can_repeat) return "nothing to repeat";
        if (in.Peek() == '?') in.Take();
        can_repeat = false;
        break;
      case '{': {
        const std::size_t at = in.position();
        const Quantifier q = BraceQuantifier(in);
        if (q.long_number && long_quantifiers != nullptr) long_quantifiers->push_back(at);
        if (!q.valid) {
          in.Take();  // a "{" that stands for itself
          can_repeat = true;
          break;
        }
        if (!can_repeat) return "nothing to repeat";
        if (q.out_of_order) return "numbers out of order in {} quantifier";
        if (in.Peek() == '?') in.Take();
        can_repeat = false;
        break;
      }
      case '(':
        in.Take();
        if (in.Peek() == '?') {
          const char32_t kind = in.Peek(1);
          if (kind != '=' && kind != '!' && kind != ':') return "invalid group";
          in.Take();
          in.Take();
          groups.push_back(kind != ':');
        } else {
          ++captures;
          groups.push_back(false);
        }
        can_repeat = false;
        break;
      case ')':
        in.Take();
        if (groups.empty()) return "unmatched ')'";
        can_repeat = !groups.back();
        groups.pop_back();
        break;
      case '[':
        in.Take();
        if (in.Peek() == '^') in.Take();
        if (const char* why = CharacterClass(in)) return why;
        can_repeat = true;
        break;
      case '\\': {
        in.Take();
        const char32_t e = in.Take();
        can_repeat = true;
        switch (e) {
          case kEnd: return "\\ at end of pattern";
          case 'b':
          case 'B':
            can_repeat = false;
            break;
          case 'c':
            if (!IsAsciiLetter(in.Take())) return "invalid escape";
            break;
          case 'x':
          case 'u':
            if (HexEscape(in, e == 'x' ? 2 : 4) == kEnd) return "invalid escape";
            break;
          case '0':
            if (IsDecimalDigit(in.Peek())) return "invalid escape";
            break;
          default:
            if (IsDecimalDigit(e)) {
              std::uint32_t value = e - '0';
              int digits = 1;
              while (IsDecimalDigit(in.Peek())) {
                if (++digits > 9) return "invalid escape";
                value = value * 10 + (in.Take() - '0');
              }
              if (value > highest_backreference) highest_backreference = value;
            }
            break;  // any other character stands for itself
        }
        break;
      }
      default:  // ".", "]", "}" and every other character
        in.Take();
        can_repeat = true;
        break;
    }
  }
  if (!groups.empty()) return "unterminated group";
  if (highest_backreference > captures) return "invalid backreference";
  return nullptr;
}

}  // namespace korvo::js::internal
