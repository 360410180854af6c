// The lexical grammar of the expression check: tokens, and the record of the
// errors found while checking one source text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::js::internal {

// A place where later editions or engines read a text apart from the fifth
// edition, which this check follows. The check notes them only when asked to
// (see Diagnostics), for the differential tests, which compare it with a parser
// of a later edition.
struct Departure {
  enum Kind : std::uint8_t {
    // A reserved word written with escapes as a property name: refused by later editions.
    kEscapedReservedName,
    // In strict mode code, refused here and taken by engines: a decimal with a
    // leading zero (08); a string with \0 before 8 or 9 (refused as octal, which
    // may also be for octal escapes in it); a function declaration as the
    // statement of a loop, from the end of the token before it.
    kStrictLeadingZero,
    kStrictOctalString,
    kStrictLoopFunction,
    // The "{" of a quantifier with a number of ten digits or more: text to engines.
    kLongQuantifier,
    // "<!--" and "-->": punctuators here, comments to later editions ("-->" at
    // the start of a line).
    kHtmlOpenComment,
    kHtmlCloseComment,
    // A token right after do-while on its line: later editions insert a semicolon before it.
    kDoWhileEnd,
    // The end of an array or object literal (in brackets or not) that ++, -- or
    // a compound assignment updates: refused here as in later editions, but
    // parsers of those that read the literal as a pattern take it.
    kUpdatedLiteral,
  };
  static constexpr std::size_t kNoFinding = static_cast<std::size_t>(-1);

  Kind kind;
  std::size_t offset;  // in bytes from the start of the source
  std::size_t length;  // of the construct, in bytes; 0 for a place between tokens
  // Where the check records an error because of it, or kNoFinding.
  std::size_t finding = kNoFinding;
};

// Thrown to abandon a check once an error ends it (see Diagnostics::Fail).
struct CheckStopped {};

// The errors of one check. Errors that leave the grammar intact (early errors)
// are recorded and the check goes on; an error the grammar cannot go on from
// ends it. Only the first error is kept, with the number of the others.
class Diagnostics {
 public:
  // departures: where to note the departures met, or null (the production
  // check, which then pays only a branch at each of them).
  explicit Diagnostics(std::vector<Departure>* departures = nullptr) : departures_(departures) {}

  struct Error {
    std::size_t offset;  // in bytes from the start of the source
    std::string message;
  };

  void Record(std::size_t offset, std::string_view message) {
    if (!first_) first_ = Error{offset, std::string(message)};
    ++count_;
  }

  // Records the error and ends the check.
  [[noreturn]] void Fail(std::size_t offset, std::string_view message) {
    Record(offset, message);
    stopped_ = true;
    throw CheckStopped{};
  }

  bool noting_departures() const { return departures_ != nullptr; }
  void Depart(const Departure& d) {
    if (departures_ != nullptr) [[unlikely]] departures_->push_back(d);
  }

  const std::optional<Error>& first() const { return first_; }
  std::size_t count() const { return count_; }
  bool stopped() const { return stopped_; }

 private:
  std::optional<Error> first_;
  std::size_t count_ = 0;
  bool stopped_ = false;
  std::vector<Departure>* departures_;
};

enum class TokenType : std::uint8_t {
  kEnd,
  kIdentifier,
  kKeyword,  // the reserved words, future reserved words included
  kPunctuator,
  kNumber,
  kString,
  kBoolean,
  kNull,
  kRegExp,
};

enum class Keyword : std::uint8_t {
  kNone,
  kBreak, kCase, kCatch, kContinue, kDebugger, kDefault, kDelete, kDo, kElse, kFinally, kFor, kFunction,
  kIf, kIn, kInstanceof, kNew, kReturn, kSwitch, kThis, kThrow, kTry, kTypeof, kVar, kVoid, kWhile, kWith,
  // Future reserved words: never an identifier.
  kClass, kConst, kEnum, kExport, kExtends, kImport, kSuper,
};

enum class Punctuator : std::uint8_t {
  kNone,
  kLBrace, kRBrace, kLParen, kRParen, kLBracket, kRBracket, kDot, kSemicolon, kComma, kQuestion, kColon,
  kLess, kGreater, kLessEqual, kGreaterEqual, kEqual, kNotEqual, kStrictEqual, kStrictNotEqual,
  kPlus, kMinus, kStar, kPercent, kSlash, kIncrement, kDecrement, kShiftLeft, kShiftRight, kShiftRightUnsigned,
  kBitAnd, kBitOr, kBitXor, kNot, kBitNot, kAnd, kOr,
  kAssign, kPlusAssign, kMinusAssign, kStarAssign, kPercentAssign, kSlashAssign, kShiftLeftAssign,
  kShiftRightAssign, kShiftRightUnsignedAssign, kBitAndAssign, kBitOrAssign, kBitXorAssign,
};

std::string_view PunctuatorText(Punctuator p);
std::string_view KeywordText(Keyword k);

inline bool IsFutureReservedWord(Keyword k) { return k >= Keyword::kClass; }

// Identifiers that are reserved in strict mode code.
bool IsStrictModeReservedWord(std::string_view name);

inline bool IsRestrictedWord(std::string_view name) { return name == "eval" || name == "arguments"; }

struct Token {
  TokenType type = TokenType::kEnd;
  Punctuator punctuator = Punctuator::kNone;
  Keyword keyword = Keyword::kNone;
  bool newline_before = false;  // a line terminator stands between the previous token and this one
  bool octal = false;           // a legacy octal number, or a string with an octal escape
  bool leading_zero = false;    // a decimal number written with a leading zero (08, 09.5)
  bool escaped = false;         // an identifier name written with escapes
  std::size_t start = 0, end = 0;
  std::string_view name;  // identifiers and reserved words: the name, escapes decoded

  bool Is(Punctuator p) const { return type == TokenType::kPunctuator && punctuator == p; }
  bool Is(Keyword k) const { return type == TokenType::kKeyword && keyword == k; }
};

class Lexer {
 public:
  Lexer(std::string_view source, Diagnostics& diagnostics) : source_(source), diag_(diagnostics) {}

  // Reads the token after the previous one into token; "/" and "/=" are always
  // punctuators here.
  void Next(Token& token);

  // Reads into token the regular-expression literal that starts where the
  // punctuator token ("/" or "/=") starts; the next call of Next goes on after it.
  void RescanAsRegExp(Token& token);

  std::string_view source() const { return source_; }

 private:
  // The character at i, or kNoCharacter at the end of the source.
  char32_t At(std::size_t i) const;

  bool SkipSpaceAndComments();  // true when a line terminator was skipped
  bool SkipLineComment();  // true when it ends with a line terminator
  bool SkipBlockComment();  // true when the comment holds a line terminator
  void ScanIdentifier(Token& token);
  void ScanNumber(Token& token);
  void ScanString(Token& token);
  void ScanPunctuator(Token& token);
  [[noreturn]] void Illegal(std::size_t offset);

  static constexpr char32_t kNoCharacter = 0xFFFFFFFF;

  std::string_view source_;
  Diagnostics& diag_;
  std::size_t pos_ = 0;
  std::forward_list<std::string> escaped_names_;  // the names of identifiers written with escapes
};

// The 1-based line and column of the byte offset: lines end at LF, CR, CRLF,
// U+2028 and U+2029; columns count characters, each invalid byte as one.
struct LineColumn {
  std::size_t line, column;
};
LineColumn LineColumnAt(std::string_view source, std::size_t offset);

}  // namespace korvo::js::internal
