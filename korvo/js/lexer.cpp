/*
 * Splits one JavaScript source text into fifth-edition tokens, one for each call, and turns byte
 * offsets into lines and columns. Next skips space and comments, notes whether a line terminator
 * was passed, and lets the first byte pick the scanner, which moves the shared pos_ past the
 * token. A slash comes out as a punctuator, so a caller that expects an operand there passes that
 * token to RescanAsRegExp before it reads on. Errors go to the Diagnostics as byte offsets: a
 * recorded one lets scanning continue, while a failing one throws CheckStopped and may leave the
 * token half filled. Token names are views into the source or into the lexer's own list of decoded
 * names, so both must outlive the tokens.
 */
#include "korvo/js/lexer.h"

#include <string>
#include <vector>

#include "korvo/js/regexp.h"
#include "korvo/js/unicode.h"
#include "korvo/util/utf8.h"

namespace korvo::js::internal {

namespace {

constexpr std::string_view kIllegal = "Unexpected token ILLEGAL";
constexpr std::string_view kUnterminatedRegExp = "Invalid regular expression: missing /";


// Both fields are needed because true, false and null have token types of their own and carry
// Keyword::kNone.
struct Reserved {
  TokenType type;
  Keyword keyword;
};

// The reserved word spelled by name, or an identifier.
Reserved LookUpReservedWord(std::string_view name) {
  constexpr Reserved kIdentifier{TokenType::kIdentifier, Keyword::kNone};
  // The switch below only narrows the choice by first letter and length; this comparison of the
  // whole word decides. "cute" has the length of "case", is compared with it and comes out as an
  // identifier.
  const auto keyword = [&](std::string_view word, Keyword k) {
    return name == word ? Reserved{TokenType::kKeyword, k} : kIdentifier;
  };
  // The shortest reserved words have 2 letters (do, if, in) and the longest, instanceof, has 10.
  // The test also keeps name[0] from being read on an empty name.
  if (name.size() < 2 || name.size() > 10) return kIdentifier;
  switch (name[0]) {
    case 'b':
      return keyword("break", Keyword::kBreak);
    case 'c':
      if (name.size() == 4) return keyword("case", Keyword::kCase);
      if (name.size() == 8) return keyword("continue", Keyword::kContinue);
      if (name == "catch") return {TokenType::kKeyword, Keyword::kCatch};
      if (name == "class") return {TokenType::kKeyword, Keyword::kClass};
      return keyword("const", Keyword::kConst);
    case 'd':
      if (name.size() == 2) return keyword("do", Keyword::kDo);
      if (name.size() == 6) return keyword("delete", Keyword::kDelete);
      if (name.size() == 7) return keyword("default", Keyword::kDefault);
      return keyword("debugger", Keyword::kDebugger);
    case 'e':
      if (name == "else") return {TokenType::kKeyword, Keyword::kElse};
      if (name == "enum") return {TokenType::kKeyword, Keyword::kEnum};
      if (name.size() == 6) return keyword("export", Keyword::kExport);
      return keyword("extends", Keyword::kExtends);
    case 'f':
      if (name.size() == 3) return keyword("for", Keyword::kFor);
      if (name.size() == 8) return keyword("function", Keyword::kFunction);
      if (name.size() == 7) return keyword("finally", Keyword::kFinally);
      return name == "false" ? Reserved{TokenType::kBoolean, Keyword::kNone} : kIdentifier;
    case 'i':
      if (name.size() == 2) {
        if (name[1] == 'f') return {TokenType::kKeyword, Keyword::kIf};
        if (name[1] == 'n') return {TokenType::kKeyword, Keyword::kIn};
        return kIdentifier;
      }
      if (name.size() == 6) return keyword("import", Keyword::kImport);
      return keyword("instanceof", Keyword::kInstanceof);
    case 'n':
      if (name.size() == 3) return keyword("new", Keyword::kNew);
      return name == "null" ? Reserved{TokenType::kNull, Keyword::kNone} : kIdentifier;
    case 'r':
      return keyword("return", Keyword::kReturn);
    case 's':
      if (name.size() == 5) return keyword("super", Keyword::kSuper);
      return keyword("switch", Keyword::kSwitch);
    case 't':
      if (name.size() == 3) return keyword("try", Keyword::kTry);
      if (name.size() == 6) return keyword("typeof", Keyword::kTypeof);
      if (name.size() == 5) return keyword("throw", Keyword::kThrow);
      if (name == "this") return {TokenType::kKeyword, Keyword::kThis};
      return name == "true" ? Reserved{TokenType::kBoolean, Keyword::kNone} : kIdentifier;
    case 'v':
      if (name.size() == 3) return keyword("var", Keyword::kVar);
      return keyword("void", Keyword::kVoid);
    case 'w':
      if (name.size() == 5) return keyword("while", Keyword::kWhile);
      return keyword("with", Keyword::kWith);
    default:
      return kIdentifier;
  }
}

// Accepts g, i and m in any order, each at most once, and the empty string. "gig" fails at its
// third character, because seen[0] is already set.
bool ValidRegExpFlags(std::string_view flags) {
  bool seen[3] = {false, false, false};
  for (char c : flags) {
    const int i = c == 'g' ? 0 : c == 'i' ? 1 : c == 'm' ? 2 : -1;
    if (i < 0 || seen[i]) return false;
    seen[i] = true;
  }
  return true;
}

// True at the bytes of U+2028 and U+2029, the line terminators beyond ASCII.
bool IsUnicodeLineTerminatorAt(std::string_view s, std::size_t i) {
  // The caller must pass an i inside s, since s[i] is read unchecked. The size test comes before
  // the reads of the two bytes after it, so a sequence cut off by the end gives false.
  return static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one without a text. The return after it serves values outside the enumeration.
std::string_view PunctuatorText(Punctuator p) {
  switch (p) {
    case Punctuator::kNone: return "";
    case Punctuator::kLBrace: return "{";
    case Punctuator::kRBrace: return "}";
    case Punctuator::kLParen: return "(";
    case Punctuator::kRParen: return ")";
    case Punctuator::kLBracket: return "[";
    case Punctuator::kRBracket: return "]";
    case Punctuator::kDot: return ".";
    case Punctuator::kSemicolon: return ";";
    case Punctuator::kComma: return ",";
    case Punctuator::kQuestion: return "?";
    case Punctuator::kColon: return ":";
    case Punctuator::kLess: return "<";
    case Punctuator::kGreater: return ">";
    case Punctuator::kLessEqual: return "<=";
    case Punctuator::kGreaterEqual: return ">=";
    case Punctuator::kEqual: return "==";
    case Punctuator::kNotEqual: return "!=";
    case Punctuator::kStrictEqual: return "===";
    case Punctuator::kStrictNotEqual: return "!==";
    case Punctuator::kPlus: return "+";
    case Punctuator::kMinus: return "-";
    case Punctuator::kStar: return "*";
    case Punctuator::kPercent: return "%";
    case Punctuator::kSlash: return "/";
    case Punctuator::kIncrement: return "++";
    case Punctuator::kDecrement: return "--";
    case Punctuator::kShiftLeft: return "<<";
    case Punctuator::kShiftRight: return ">>";
    case Punctuator::kShiftRightUnsigned: return ">>>";
    case Punctuator::kBitAnd: return "&";
    case Punctuator::kBitOr: return "|";
    case Punctuator::kBitXor: return "^";
    case Punctuator::kNot: return "!";
    case Punctuator::kBitNot: return "~";
    case Punctuator::kAnd: return "&&";
    case Punctuator::kOr: return "||";
    case Punctuator::kAssign: return "=";
    case Punctuator::kPlusAssign: return "+=";
    case Punctuator::kMinusAssign: return "-=";
    case Punctuator::kStarAssign: return "*=";
    case Punctuator::kPercentAssign: return "%=";
    case Punctuator::kSlashAssign: return "/=";
    case Punctuator::kShiftLeftAssign: return "<<=";
    case Punctuator::kShiftRightAssign: return ">>=";
    case Punctuator::kShiftRightUnsignedAssign: return ">>>=";
    case Punctuator::kBitAndAssign: return "&=";
    case Punctuator::kBitOrAssign: return "|=";
    case Punctuator::kBitXorAssign: return "^=";
  }
  return "";
}

// true, false and null have no entry here because they are token types, not keywords.
std::string_view KeywordText(Keyword k) {
  switch (k) {
    case Keyword::kNone: return "";
    case Keyword::kBreak: return "break";
    case Keyword::kCase: return "case";
    case Keyword::kCatch: return "catch";
    case Keyword::kContinue: return "continue";
    case Keyword::kDebugger: return "debugger";
    case Keyword::kDefault: return "default";
    case Keyword::kDelete: return "delete";
    case Keyword::kDo: return "do";
    case Keyword::kElse: return "else";
    case Keyword::kFinally: return "finally";
    case Keyword::kFor: return "for";
    case Keyword::kFunction: return "function";
    case Keyword::kIf: return "if";
    case Keyword::kIn: return "in";
    case Keyword::kInstanceof: return "instanceof";
    case Keyword::kNew: return "new";
    case Keyword::kReturn: return "return";
    case Keyword::kSwitch: return "switch";
    case Keyword::kThis: return "this";
    case Keyword::kThrow: return "throw";
    case Keyword::kTry: return "try";
    case Keyword::kTypeof: return "typeof";
    case Keyword::kVar: return "var";
    case Keyword::kVoid: return "void";
    case Keyword::kWhile: return "while";
    case Keyword::kWith: return "with";
    case Keyword::kClass: return "class";
    case Keyword::kConst: return "const";
    case Keyword::kEnum: return "enum";
    case Keyword::kExport: return "export";
    case Keyword::kExtends: return "extends";
    case Keyword::kImport: return "import";
    case Keyword::kSuper: return "super";
  }
  return "";
}

bool IsStrictModeReservedWord(std::string_view name) {
  return name == "implements" || name == "interface" || name == "let" || name == "package" ||
         name == "private" || name == "protected" || name == "public" || name == "static" || name == "yield";
}

char32_t Lexer::At(std::size_t i) const {
  // kNoCharacter lies beyond the Unicode range and so equals no character, which lets callers look
  // ahead without a bounds test. The result is a whole decoded character: stepping on by one byte
  // is right only after it has matched an ASCII one.
  return i < source_.size() ? DecodeAt(source_, i).code_point : kNoCharacter;
}

// Fail throws, so code after a call of this can rely on the tested condition.
void Lexer::Illegal(std::size_t offset) { diag_.Fail(offset, kIllegal); }

// Skips to the end of the line and past its terminator, if any; returns whether
// there was one.
bool Lexer::SkipLineComment() {
  const std::size_t n = source_.size();
  while (pos_ < n) {
    const unsigned char b = static_cast<unsigned char>(source_[pos_]);
    if (b == '\n') {
      ++pos_;
      return true;
    }
    if (b == '\r') {
      ++pos_;
      if (pos_ < n && source_[pos_] == '\n') ++pos_;
      return true;
    }
    if (b == 0xE2 && IsUnicodeLineTerminatorAt(source_, pos_)) {
      pos_ += 3;
      return true;
    }
    // Stepping by bytes is enough in a multi-byte character: its continuation bytes lie in 0x80 to
    // 0xBF and cannot be taken for LF, CR or the lead byte 0xE2.
    ++pos_;
  }
  // A comment that ends with the source has passed no line terminator, so it does not set
  // newline_before on the end token.
  return false;
}

// Skips past the closing "*/"; an unterminated comment runs to the end of the
// source and is an error that does not stop the check.
bool Lexer::SkipBlockComment() {
  const std::size_t n = source_.size();
  bool newline = false;
  while (pos_ < n) {
    const unsigned char b = static_cast<unsigned char>(source_[pos_]);
    if (b == '*' && pos_ + 1 < n && source_[pos_ + 1] == '/') {
      pos_ += 2;
      return newline;
    }
    // A block comment that spans lines counts as a line terminator in the grammar, which matters
    // for automatic semicolon insertion.
    if (b == '\n' || b == '\r' || (b == 0xE2 && IsUnicodeLineTerminatorAt(source_, pos_))) newline = true;
    ++pos_;
  }
  // pos_ equals n here, so after this error Next finds no more text and returns the end token.
  diag_.Record(n, kIllegal);
  return newline;
}

// White space, line terminators and comments. The fifth edition has no
// HTML-like comments: "<!--" and "-->" are punctuators.
bool Lexer::SkipSpaceAndComments() {
  const std::size_t n = source_.size();
  bool newline = false;
  while (pos_ < n) {
    const unsigned char b = static_cast<unsigned char>(source_[pos_]);
    if (b == ' ' || b == '\t' || b == '\v' || b == '\f') {
      ++pos_;
    } else if (b == '\n' || b == '\r') {
      ++pos_;
      if (b == '\r' && pos_ < n && source_[pos_] == '\n') ++pos_;
      newline = true;
    } else if (b == '/') {
      // The '\0' stands for a slash that is the last byte; it matches neither comment form, so the
      // slash is left for Next to read as a punctuator.
      const char next = pos_ + 1 < n ? source_[pos_ + 1] : '\0';
      if (next == '/') {
        pos_ += 2;
        if (SkipLineComment()) newline = true;
      } else if (next == '*') {
        pos_ += 2;
        if (SkipBlockComment()) newline = true;
      } else {
        break;
      }
    } else if (b >= 0x80) {
      const Decoded d = DecodeAt(source_, pos_);
      if (IsWhiteSpace(d.code_point)) {
        pos_ += d.size;
      } else if (IsLineTerminator(d.code_point)) {
        pos_ += d.size;
        newline = true;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  return newline;
}

void Lexer::Next(Token& token) {
  // Clears the flags and name of the previous token. The default type is kEnd, so the return below
  // for an exhausted source needs to set only the offsets, and further calls give the end token
  // again.
  token = Token{};
  token.newline_before = SkipSpaceAndComments();
  token.start = pos_;
  if (pos_ >= source_.size()) {
    token.end = pos_;
    return;
  }
  const unsigned char b = static_cast<unsigned char>(source_[pos_]);
  if (b < 0x80) {
    if (IsAsciiIdentifierStart(b) || b == '\\') return ScanIdentifier(token);
    // The character after a point decides: ".5" is a number, while the point in "a.b" is a
    // punctuator.
    if (IsDecimalDigit(b) || (b == '.' && IsDecimalDigit(At(pos_ + 1)))) return ScanNumber(token);
    if (b == '"' || b == '\'') return ScanString(token);
    return ScanPunctuator(token);
  }
  if (unicode::IsIdentifierStart(DecodeAt(source_, pos_).code_point)) return ScanIdentifier(token);
  Illegal(pos_);
}

// An identifier name, escapes (\uXXXX) included: an escape must stand for a
// character that may stand at its place. A reserved word written with escapes
// is the reserved word, marked escaped: the parser refuses it where it is not
// a property name.
void Lexer::ScanIdentifier(Token& token) {
  // Works in two passes. Plain ASCII names, the common case, are found by the first loop without
  // copying; only a backslash or a byte from 0x80 up starts the second, which decodes characters
  // and builds the name in a string. Digits need no check at the first place, since Next does not
  // come here for them.
  const std::size_t n = source_.size();
  const std::size_t start = pos_;
  while (pos_ < n) {
    const unsigned char b = static_cast<unsigned char>(source_[pos_]);
    if (b >= 0x80 || b == '\\' || !(IsAsciiIdentifierStart(b) || IsDecimalDigit(b))) break;
    ++pos_;
  }
  bool escaped = false;
  std::string name;
  if (pos_ < n && (source_[pos_] == '\\' || static_cast<unsigned char>(source_[pos_]) >= 0x80)) {
    name.assign(source_.substr(start, pos_ - start));
    while (pos_ < n) {
      if (source_[pos_] == '\\') {
        const bool first = pos_ == start;
        ++pos_;
        if (At(pos_) != 'u') Illegal(pos_);
        ++pos_;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
          const char32_t c = At(pos_);
          if (!IsHexDigit(c)) Illegal(pos_);
          value = value * 16 + static_cast<char32_t>(HexValue(c));
          ++pos_;
        }
        // pos_ is past the four digits by now, so the error is placed at the character after the
        // escape.
        if (value == '\\' || !(first ? IsIdentifierStart(value) : IsIdentifierPart(value))) Illegal(pos_);
        utf8::AppendRune(name, value);
        escaped = true;
        continue;
      }
      const Decoded d = DecodeAt(source_, pos_);
      // Not an error: a character that cannot continue the name, such as a non-ASCII space, ends
      // it and is left for the next call.
      if (!IsIdentifierPart(d.code_point)) break;
      name.append(source_.substr(pos_, d.size));
      pos_ += d.size;
    }
  }
  token.end = pos_;
  // Without an escape the source already holds the exact name, so the copy built for non-ASCII
  // names is dropped. With one, text views the local string and must not be used once that string
  // is moved below.
  const std::string_view text = escaped ? std::string_view(name) : source_.substr(start, pos_ - start);
  const Reserved reserved = LookUpReservedWord(text);
  token.type = reserved.type;
  token.keyword = reserved.keyword;
  token.escaped = escaped;
  if (escaped) {
    // The view has to be taken from the stored string, not from the local one. A forward_list
    // never moves its elements, so views in earlier tokens stay valid as names are added; a vector
    // could relocate short strings together with their characters.
    escaped_names_.push_front(std::move(name));
    token.name = escaped_names_.front();
  } else {
    token.name = text;
  }
}

// Decimal, hexadecimal and legacy octal (a 0 followed by octal digits only)
// numbers; a number must not run into an identifier. A decimal number may
// start with 0 and more digits (08), as engines took it outside strict mode code.
void Lexer::ScanNumber(Token& token) {
  const auto runs_into_identifier = [&] {
    const char32_t c = At(pos_);
    return c != kNoCharacter && (c == '\\' || IsIdentifierStart(c));
  };
  token.type = TokenType::kNumber;
  const char first = source_[pos_];
  const char32_t second = At(pos_ + 1);
  if (first == '0' && (second == 'x' || second == 'X')) {
    pos_ += 2;
    const std::size_t digits = pos_;
    while (IsHexDigit(At(pos_))) ++pos_;
    // Refuses both "0x" without digits and a number such as "0x1g", whose digits stop at a letter.
    if (pos_ == digits || runs_into_identifier()) Illegal(pos_);
    token.end = pos_;
    return;
  }
  // Only 0 to 7 after the 0 opens this branch; "08" goes straight to the decimal rules.
  if (first == '0' && second != kNoCharacter && IsOctalDigit(second)) {
    // Octal unless an 8 or a 9 comes before the first other character.
    bool octal = true;
    // Looks ahead without moving pos_. "0178" meets the 8 and is read as decimal with a leading
    // zero, whereas "017.8" stops at the point and stays octal: the token is "017" and ".8" is the
    // next one.
    for (std::size_t i = pos_ + 1; i < source_.size(); ++i) {
      const char c = source_[i];
      if (c == '8' || c == '9') {
        octal = false;
        break;
      }
      if (c < '0' || c > '7') break;
    }
    if (octal) {
      ++pos_;
      while (pos_ < source_.size() && IsOctalDigit(static_cast<unsigned char>(source_[pos_]))) ++pos_;
      if (runs_into_identifier() || IsDecimalDigit(At(pos_))) Illegal(pos_);
      token.octal = true;
      token.end = pos_;
      return;
    }
  }
  const auto digits = [&] {
    while (pos_ < source_.size() && IsDecimalDigit(static_cast<unsigned char>(source_[pos_]))) ++pos_;
  };
  // True for "08" and "0178", false for "0" and "0.5". Octal numbers have returned above.
  token.leading_zero = first == '0' && IsDecimalDigit(second);
  digits();
  // Digits are optional on either side, which admits "5." and ".5". In "1..x" the first point
  // belongs to the number and the second is a punctuator, but "1.x" fails below because x follows
  // directly.
  if (At(pos_) == '.') {
    ++pos_;
    digits();
  }
  if (At(pos_) == 'e' || At(pos_) == 'E') {
    ++pos_;
    // After a sign a digit is still required: "1e+" fails at the character behind the plus.
    if (At(pos_) == '+' || At(pos_) == '-') ++pos_;
    if (!IsDecimalDigit(At(pos_))) Illegal(pos_);
    digits();
  }
  if (runs_into_identifier()) Illegal(pos_);
  token.end = pos_;
}

// A string literal; an unterminated one is an error at its opening quote.
void Lexer::ScanString(Token& token) {
  const std::size_t n = source_.size();
  const char quote = source_[pos_];
  // Kept because a string cut short by the end of the source or by a raw line terminator is
  // reported here, not where the scan stopped.
  const std::size_t start = pos_++;
  token.type = TokenType::kString;
  for (;;) {
    if (pos_ >= n) Illegal(start);
    const unsigned char b = static_cast<unsigned char>(source_[pos_]);
    if (b == static_cast<unsigned char>(quote)) {
      ++pos_;
      break;
    }
    if (b == '\n' || b == '\r' || (b == 0xE2 && IsUnicodeLineTerminatorAt(source_, pos_))) Illegal(start);
    if (b != '\\') {
      // Only the extent of the string and its octal flag are kept, not its value. Quotes and
      // backslashes are ASCII and cannot occur inside a multi-byte character, so single bytes will
      // do.
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= n) Illegal(start);
    // The escaped character is taken whole, so an escaped quote does not close the string and an
    // escaped U+2028 does not reach the line terminator test above.
    const Decoded d = DecodeAt(source_, pos_);
    pos_ += d.size;
    switch (d.code_point) {
      case '\r':
        if (At(pos_) == '\n') ++pos_;  // a line continuation
        break;
      case 'u':
      case 'x': {
        const int length = d.code_point == 'u' ? 4 : 2;
        for (int i = 0; i < length; ++i) {
          if (!IsHexDigit(At(pos_))) {
            if (d.code_point == 'u') Illegal(pos_);
            diag_.Fail(pos_, "Invalid hexadecimal escape sequence");
          }
          ++pos_;
        }
        break;
      }
      case '8':
      case '9':
        // The offset lies after the digit. Scanning goes on, so each further \8 or \9 adds to the
        // error count.
        diag_.Record(pos_, kIllegal);
        break;
      default:
        if (IsOctalDigit(d.code_point)) {
          // Up to three octal digits, the third only after a 0 to 3: a legacy
          // octal escape, unless it is \0 with no digit after it. \08 is \0 and
          // the digit 8, a legacy form too.
          token.octal = token.octal || d.code_point != '0' || IsDecimalDigit(At(pos_));
          if (pos_ < n && IsOctalDigit(static_cast<unsigned char>(source_[pos_]))) {
            ++pos_;
            // Keeps the value within a byte: "\377" is one escape (255), but in "\400" the escape
            // is "\40" and the last 0 is an ordinary character.
            if (d.code_point <= '3' && pos_ < n && IsOctalDigit(static_cast<unsigned char>(source_[pos_]))) ++pos_;
          }
        }
        break;  // any other character stands for itself; LF, U+2028 and U+2029 continue the line
    }
  }
  token.end = pos_;
}

void Lexer::ScanPunctuator(Token& token) {
  const auto next_is = [&](std::size_t k, char c) { return pos_ + k < source_.size() && source_[pos_ + k] == c; };
  Punctuator p = Punctuator::kNone;
  std::size_t size = 1;
  // For operators with one possible second character. size keeps its initial 1 unless that
  // character follows.
  const auto pick = [&](Punctuator one, char second, Punctuator two) {
    if (next_is(1, second)) {
      p = two;
      size = 2;
    } else {
      p = one;
    }
  };
  // Longer operators are tried before their prefixes, as the grammar takes the longest match:
  // ">>>=" is one token of size 4, not ">>" and ">=". pos_ stays at the first character until the
  // switch is done, because next_is counts from it.
  switch (source_[pos_]) {
    case '{': p = Punctuator::kLBrace; break;
    case '}': p = Punctuator::kRBrace; break;
    case '(': p = Punctuator::kLParen; break;
    case ')': p = Punctuator::kRParen; break;
    case '[': p = Punctuator::kLBracket; break;
    case ']': p = Punctuator::kRBracket; break;
    case '.': p = Punctuator::kDot; break;
    case ';': p = Punctuator::kSemicolon; break;
    case ',': p = Punctuator::kComma; break;
    case '?': p = Punctuator::kQuestion; break;
    case ':': p = Punctuator::kColon; break;
    case '~': p = Punctuator::kBitNot; break;
    case '<':
      if (next_is(1, '<')) {
        p = next_is(2, '=') ? Punctuator::kShiftLeftAssign : Punctuator::kShiftLeft;
        size = next_is(2, '=') ? 3 : 2;
      } else {
        pick(Punctuator::kLess, '=', Punctuator::kLessEqual);
        // Only a note: the token is still "<", and "!" and "--" follow as tokens of their own. The
        // substr call clamps its length, so a source that ends early just compares unequal.
        if (diag_.noting_departures() && p == Punctuator::kLess && source_.substr(pos_ + 1, 3) == "!--") {
          diag_.Depart({Departure::kHtmlOpenComment, pos_, 4});
        }
      }
      break;
    case '>':
      if (next_is(1, '>') && next_is(2, '>')) {
        p = next_is(3, '=') ? Punctuator::kShiftRightUnsignedAssign : Punctuator::kShiftRightUnsigned;
        size = next_is(3, '=') ? 4 : 3;
      } else if (next_is(1, '>')) {
        p = next_is(2, '=') ? Punctuator::kShiftRightAssign : Punctuator::kShiftRight;
        size = next_is(2, '=') ? 3 : 2;
      } else {
        pick(Punctuator::kGreater, '=', Punctuator::kGreaterEqual);
      }
      break;
    case '=':
      if (next_is(1, '=')) {
        p = next_is(2, '=') ? Punctuator::kStrictEqual : Punctuator::kEqual;
        size = next_is(2, '=') ? 3 : 2;
      } else {
        p = Punctuator::kAssign;
      }
      break;
    case '!':
      if (next_is(1, '=')) {
        p = next_is(2, '=') ? Punctuator::kStrictNotEqual : Punctuator::kNotEqual;
        size = next_is(2, '=') ? 3 : 2;
      } else {
        p = Punctuator::kNot;
      }
      break;
    case '+':
      if (next_is(1, '+')) {
        p = Punctuator::kIncrement;
        size = 2;
      } else {
        pick(Punctuator::kPlus, '=', Punctuator::kPlusAssign);
      }
      break;
    case '-':
      if (next_is(1, '-')) {
        p = Punctuator::kDecrement;
        size = 2;
        // The token stays "--" and the ">" is read next. The note is made anywhere on a line, not
        // just at its start.
        if (diag_.noting_departures() && next_is(2, '>')) diag_.Depart({Departure::kHtmlCloseComment, pos_, 3});
      } else {
        pick(Punctuator::kMinus, '=', Punctuator::kMinusAssign);
      }
      break;
    case '*': pick(Punctuator::kStar, '=', Punctuator::kStarAssign); break;
    case '%': pick(Punctuator::kPercent, '=', Punctuator::kPercentAssign); break;
    case '/': pick(Punctuator::kSlash, '=', Punctuator::kSlashAssign); break;
    case '^': pick(Punctuator::kBitXor, '=', Punctuator::kBitXorAssign); break;
    case '&':
      if (next_is(1, '&')) {
        p = Punctuator::kAnd;
        size = 2;
      } else {
        pick(Punctuator::kBitAnd, '=', Punctuator::kBitAndAssign);
      }
      break;
    case '|':
      if (next_is(1, '|')) {
        p = Punctuator::kOr;
        size = 2;
      } else {
        pick(Punctuator::kBitOr, '=', Punctuator::kBitOrAssign);
      }
      break;
    default:
      // Reached by ASCII characters that start no token, such as "#". It throws, so a token never
      // gets Punctuator::kNone from here.
      Illegal(pos_);
  }
  pos_ += size;
  token.type = TokenType::kPunctuator;
  token.punctuator = p;
  token.end = pos_;
}

// The body runs to the first "/" outside a character class and may hold no
// line terminator; the flags are identifier characters. The pattern and the
// flags are then checked: both errors stop the check, at the end of the literal.
void Lexer::RescanAsRegExp(Token& token) {
  const std::size_t n = source_.size();
  const std::size_t start = token.start;
  // Goes back to just behind the first slash, so that for a "/=" token the "=" becomes part of the
  // body. The body is never empty, since "//" would have been skipped as a comment.
  pos_ = start + 1;
  bool in_class = false;
  for (;;) {
    // Tested on each round, because the source may end anywhere in the body, inside a class
    // included.
    if (pos_ >= n) diag_.Fail(pos_, kUnterminatedRegExp);
    Decoded d = DecodeAt(source_, pos_);
    pos_ += d.size;
    // The character after a backslash is consumed here without being looked at further, so "\/"
    // does not end the body, "\[" opens no class and "\]" closes none.
    if (d.code_point == '\\') {
      if (pos_ >= n) diag_.Fail(pos_, kUnterminatedRegExp);
      d = DecodeAt(source_, pos_);
      pos_ += d.size;
      if (IsLineTerminator(d.code_point)) diag_.Fail(pos_, kUnterminatedRegExp);
    } else if (IsLineTerminator(d.code_point)) {
      diag_.Fail(pos_, kUnterminatedRegExp);
    } else if (in_class) {
      if (d.code_point == ']') in_class = false;
    } else if (d.code_point == '/') {
      break;
    } else if (d.code_point == '[') {
      in_class = true;
    }
  }
  // pos_ is one past the closing slash. For "/ab/" at offset 0 it is 4, which gives substr(1, 2),
  // "ab".
  const std::string_view pattern = source_.substr(start + 1, pos_ - 1 - (start + 1));
  // Flags written with an escape are an error that does not stop the check.
  std::string flags;
  while (pos_ < n) {
    const Decoded d = DecodeAt(source_, pos_);
    if (d.code_point != '\\' && !IsIdentifierPart(d.code_point)) break;
    pos_ += d.size;
    if (d.code_point != '\\') {
      flags.append(source_.substr(pos_ - d.size, d.size));
      continue;
    }
    if (pos_ >= n) {
      // This exit skips the Record below, but the backslash in flags makes ValidRegExpFlags refuse
      // them, so the error is still reported.
      flags += '\\';
      break;
    }
    if (source_[pos_] == 'u') {
      ++pos_;
      const std::size_t digits = pos_;
      char32_t value = 0;
      while (pos_ - digits < 4 && IsHexDigit(At(pos_))) {
        value = value * 16 + static_cast<char32_t>(HexValue(At(pos_)));
        ++pos_;
      }
      if (pos_ - digits == 4) {
        utf8::AppendRune(flags, value);
      } else {
        pos_ = digits;
        flags += 'u';
      }
    }
    diag_.Record(pos_, kIllegal);
  }
  std::vector<std::size_t> long_quantifiers;  // noted for the departures only
  const char* why = CheckRegExpPattern(pattern, diag_.noting_departures() ? &long_quantifiers : nullptr);
  // Has to run before the Fail below, which throws. The offsets count from the start of the
  // pattern; start + 1 turns them into source offsets.
  for (const std::size_t at : long_quantifiers) {
    diag_.Depart({Departure::kLongQuantifier, start + 1 + at, 1, why != nullptr ? pos_ : Departure::kNoFinding});
  }
  // The pattern is judged before the flags, so a literal with faults in both reports the
  // pattern's. A null why means that no fault was found.
  if (why != nullptr) diag_.Fail(pos_, std::string("Invalid regular expression: ") + why);
  if (!ValidRegExpFlags(flags)) diag_.Fail(pos_, "Invalid regular expression flags");
  // The token is converted in place; its start and newline_before remain as Next set them.
  token.type = TokenType::kRegExp;
  token.punctuator = Punctuator::kNone;
  token.end = pos_;
}

LineColumn LineColumnAt(std::string_view source, std::size_t offset) {
  LineColumn at{1, 1};
  // An offset past the end is treated as the end. The walk starts at the first byte on each call,
  // so its cost grows with the offset.
  if (offset > source.size()) offset = source.size();
  for (std::size_t i = 0; i < offset;) {
    const unsigned char b = static_cast<unsigned char>(source[i]);
    if (b == '\r' && i + 1 < source.size() && source[i + 1] == '\n') {
      // A CRLF ends its line with the LF; an offset at that LF is still on the line.
      if (i + 1 == offset) ++at.column;
      ++i;
      continue;
    }
    const Decoded d = b < 0x80 ? Decoded{b, 1} : DecodeAt(source, i);
    // An offset inside a multi-byte character counts that character as passed, because i steps
    // over it whole.
    i += d.size;
    if (IsLineTerminator(d.code_point)) {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  return at;
}

}  // namespace korvo::js::internal
