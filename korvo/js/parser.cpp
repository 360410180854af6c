#include "korvo/js/parser.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvo/js/stack.h"
#include "korvo/js/unicode.h"
#include "korvo/util/number.h"

namespace korvo::js::internal {

namespace {

// Messages; where another parser of the language has one for the same error,
// its wording.
constexpr std::string_view kUnexpectedEnd = "Unexpected end of input";
constexpr std::string_view kUnexpectedIdentifier = "Unexpected identifier";
constexpr std::string_view kUnexpectedNumber = "Unexpected number";
constexpr std::string_view kUnexpectedString = "Unexpected string";
constexpr std::string_view kUnexpectedReserved = "Unexpected reserved word";
constexpr std::string_view kStrictReservedWord = "Use of future reserved word in strict mode";
constexpr std::string_view kIllegalReturn = "Illegal return statement";
constexpr std::string_view kIllegalBreak = "Illegal break statement";
constexpr std::string_view kIllegalContinue = "Illegal continue statement";
constexpr std::string_view kInvalidLHSInAssignment = "Invalid left-hand side in assignment";
constexpr std::string_view kInvalidLHSInForIn = "Invalid left-hand side in for-in";
constexpr std::string_view kMultipleDefaultsInSwitch = "More than one default clause in switch statement";
constexpr std::string_view kNewlineAfterThrow = "Illegal newline after throw";
constexpr std::string_view kNoCatchOrFinally = "Missing catch or finally after try";
constexpr std::string_view kBadGetterArity = "Getter must not have any formal parameters";
constexpr std::string_view kBadSetterArity = "Setter must have exactly one formal parameter";
constexpr std::string_view kStrictCatchVariable = "Catch variable may not be eval or arguments in strict mode";
constexpr std::string_view kStrictDelete = "Delete of an unqualified identifier in strict mode.";
constexpr std::string_view kStrictFunction =
    "In strict mode code, functions can only be declared at top level or inside a block";
constexpr std::string_view kStrictFunctionName = "Function name may not be eval or arguments in strict mode";
constexpr std::string_view kStrictLHSAssignment = "Assignment to eval or arguments is not allowed in strict mode";
constexpr std::string_view kStrictLHSPostfix =
    "Postfix increment/decrement may not have eval or arguments operand in strict mode";
constexpr std::string_view kStrictLHSPrefix =
    "Prefix increment/decrement may not have eval or arguments operand in strict mode";
constexpr std::string_view kStrictModeWith = "Strict mode code may not include a with statement";
constexpr std::string_view kStrictOctalLiteral = "Octal literals are not allowed in strict mode.";
constexpr std::string_view kStrictLeadingZero = "Decimals with leading zeros are not allowed in strict mode.";
constexpr std::string_view kEscapedKeyword = "Keyword must not contain escaped characters";
constexpr std::string_view kStrictParamDupe = "Strict mode function may not have duplicate parameter names";
constexpr std::string_view kStrictParamName = "Parameter name eval or arguments is not allowed in strict mode";
constexpr std::string_view kStrictVarName = "Variable name may not be eval or arguments in strict mode";
constexpr std::string_view kStrictDuplicateProperty =
    "Duplicate data property in object literal not allowed in strict mode";
constexpr std::string_view kAccessorDataProperty =
    "Object literal may not have data and accessor property with the same name";
constexpr std::string_view kAccessorGetSet = "Object literal may not have multiple get/set accessors with the same name";

struct StackExhausted {};

// What the grammar needs to know about a parsed expression.
struct Expr {
  // kArrayOrObject: an array or object literal, in brackets or not.
  enum Kind : std::uint8_t { kOther, kIdentifier, kMember, kArrayOrObject };
  Kind kind = kOther;
  bool restricted = false;  // the identifier eval or arguments

  bool IsTarget() const { return kind == kIdentifier || kind == kMember; }  // may be assigned to
};

// The parameters of a function, for the checks that depend on whether its body
// turns out to be strict: the first parameter (or the function's own name) that
// strict mode code would refuse, and a refused one that strict mode code may
// record and go on from.
struct Params {
  std::optional<Token> first_restricted;
  std::optional<Token> stricted;
  std::string_view message;
  std::size_t count = 0;
};

enum PropertyKind : std::uint8_t { kData = 1, kGetter = 2, kSetter = 4 };

// The names of the properties of one object literal, as the strings the
// language compares: sequences of UTF-16 code units.
using PropertyNames = std::unordered_map<std::u16string, std::uint8_t>;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

void AppendUtf16(std::u16string& out, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeAt(utf8, i);
    AppendUtf16(out, d.code_point);
    i += d.size;
  }
}

// The value of a valid string literal (with its quotes).
std::u16string StringValue(std::string_view literal) {
  std::u16string out;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  for (std::size_t i = 0; i < body.size();) {
    Decoded d = DecodeAt(body, i);
    i += d.size;
    if (d.code_point != '\\') {
      AppendUtf16(out, d.code_point);
      continue;
    }
    d = DecodeAt(body, i);
    i += d.size;
    const char32_t c = d.code_point;
    switch (c) {
      case '\r':
        if (i < body.size() && body[i] == '\n') ++i;
        break;
      case '\n':
      case 0x2028:
      case 0x2029:
        break;  // a line continuation stands for nothing
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'b': out += u'\b'; break;
      case 'f': out += u'\f'; break;
      case 'v': out += u'\v'; break;
      case 'x':
      case 'u': {
        char16_t value = 0;
        for (int k = c == 'x' ? 2 : 4; k > 0; --k) value = static_cast<char16_t>(value * 16 + HexValue(body[i++]));
        out += value;
        break;
      }
      default:
        if (IsOctalDigit(c)) {
          char32_t value = c - '0';
          if (i < body.size() && IsOctalDigit(static_cast<unsigned char>(body[i]))) {
            value = value * 8 + (body[i++] - '0');
            if (c <= '3' && i < body.size() && IsOctalDigit(static_cast<unsigned char>(body[i]))) {
              value = value * 8 + (body[i++] - '0');
            }
          }
          out += static_cast<char16_t>(value);
        } else {
          AppendUtf16(out, c);
        }
        break;
    }
  }
  return out;
}

// The integer spelled by digits in base 2^bits_per_digit, rounded to the
// nearest double (ties to even).
double IntegerValue(std::string_view digits, int bits_per_digit) {
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  std::uint64_t top = 0;  // the leading bits, at most 64 of them
  int top_bits = 0;
  int dropped_bits = 0;  // bits beyond the leading 64, counted up to where any value overflows
  bool sticky = false;   // one of them is set
  for (; i < digits.size(); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(HexValue(digits[i]));
    for (int b = bits_per_digit - 1; b >= 0; --b) {
      const std::uint64_t bit = (digit >> b) & 1;
      if (top_bits < 64) {
        if (top_bits > 0 || bit != 0) {
          top = (top << 1) | bit;
          ++top_bits;
        }
      } else {
        if (dropped_bits < 2048) ++dropped_bits;  // past 2^1024 the value is infinite anyway
        sticky = sticky || bit != 0;
      }
    }
  }
  if (top_bits <= 53) return static_cast<double>(top);
  // Keep 53 significant bits of the top_bits; round on the rest and the sticky bits.
  const int extra = top_bits - 53;
  std::uint64_t mantissa = top >> extra;
  const std::uint64_t rest = top & ((std::uint64_t{1} << extra) - 1);
  const std::uint64_t half = std::uint64_t{1} << (extra - 1);
  if (rest > half || (rest == half && (sticky || (mantissa & 1)))) ++mantissa;
  // The value is exact from here on: past 2^1024 it is infinite, whatever the rounding mode.
  const int exponent = extra + dropped_bits;
  if (std::bit_width(mantissa) + exponent > 1024) return HUGE_VAL;
  return std::ldexp(static_cast<double>(mantissa), exponent);
}

// The language's conversion of a number to a string.
std::string NumberToString(double value) {
  if (value == 0) return "0";
  if (std::isinf(value)) return "Infinity";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exp_text = text.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21) return digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  std::string out = digits.substr(0, 1);
  if (k > 1) out += "." + digits.substr(1);
  out += n - 1 >= 0 ? "e+" : "e-";
  out += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  return out;
}

std::u16string NumberName(std::string_view literal, bool octal) {
  double value;
  if (literal.size() > 1 && literal[0] == '0' && (literal[1] == 'x' || literal[1] == 'X')) {
    value = IntegerValue(literal.substr(2), 4);
  } else if (octal) {
    value = IntegerValue(literal.substr(1), 3);
  } else {
    value = DecimalValue<double>(literal);
  }
  std::u16string out;
  AppendUtf16(out, NumberToString(value));
  return out;
}

bool IsAssignmentOperator(const Token& t) {
  if (t.type != TokenType::kPunctuator) return false;
  switch (t.punctuator) {
    case Punctuator::kAssign:
    case Punctuator::kPlusAssign:
    case Punctuator::kMinusAssign:
    case Punctuator::kStarAssign:
    case Punctuator::kPercentAssign:
    case Punctuator::kSlashAssign:
    case Punctuator::kShiftLeftAssign:
    case Punctuator::kShiftRightAssign:
    case Punctuator::kShiftRightUnsignedAssign:
    case Punctuator::kBitAndAssign:
    case Punctuator::kBitOrAssign:
    case Punctuator::kBitXorAssign:
      return true;
    default:
      return false;
  }
}

bool IsBinaryOperator(const Token& t, bool allow_in) {
  if (t.type == TokenType::kKeyword) return t.keyword == Keyword::kInstanceof || (allow_in && t.keyword == Keyword::kIn);
  if (t.type != TokenType::kPunctuator) return false;
  switch (t.punctuator) {
    case Punctuator::kOr:
    case Punctuator::kAnd:
    case Punctuator::kBitOr:
    case Punctuator::kBitXor:
    case Punctuator::kBitAnd:
    case Punctuator::kEqual:
    case Punctuator::kNotEqual:
    case Punctuator::kStrictEqual:
    case Punctuator::kStrictNotEqual:
    case Punctuator::kLess:
    case Punctuator::kGreater:
    case Punctuator::kLessEqual:
    case Punctuator::kGreaterEqual:
    case Punctuator::kShiftLeft:
    case Punctuator::kShiftRight:
    case Punctuator::kShiftRightUnsigned:
    case Punctuator::kPlus:
    case Punctuator::kMinus:
    case Punctuator::kStar:
    case Punctuator::kSlash:
    case Punctuator::kPercent:
      return true;
    default:
      return false;
  }
}

bool IsPropertyNameToken(const Token& t) {
  switch (t.type) {
    case TokenType::kIdentifier:
    case TokenType::kKeyword:
    case TokenType::kString:
    case TokenType::kNumber:
    case TokenType::kBoolean:
    case TokenType::kNull:
      return true;
    default:
      return false;
  }
}

class Parser {
 public:
  // stack_base: the frame address the stack use is measured from; stack_budget:
  // the most it may use; final_budget: whether reaching it is the nesting error
  // (else StackExhausted is thrown).
  Parser(std::string_view source, Diagnostics& diag, std::uintptr_t stack_base, std::size_t stack_budget,
         bool final_budget)
      : source_(source),
        diag_(diag),
        lexer_(source, diag),
        stack_base_(stack_base),
        stack_budget_(stack_budget),
        final_budget_(final_budget) {}

  void Check() {
    Read(false);
    prev_end_ = tok_.end;
    ParseDirectivePrologue();
    while (tok_.type != TokenType::kEnd) ParseSourceElement();
  }

 private:
  class Nested {
   public:
    // at: where the construct that opens the level starts.
    Nested(Parser& p, std::size_t at) : p_(p) { p.Enter(at); }
    ~Nested() { --p_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& p_;
  };

  __attribute__((noinline)) void Enter(std::size_t at) {
    if (++depth_ > kMaxNestingDepth) diag_.Fail(at, kNestingTooDeep);
    const std::uintptr_t here = FrameAddress();
    const std::size_t used = here < stack_base_ ? stack_base_ - here : here - stack_base_;
    if (used > stack_budget_) {
      if (final_budget_) diag_.Fail(at, kNestingTooDeep);
      throw StackExhausted{};
    }
  }

  // --- Tokens -------------------------------------------------------------

  // Reads the lookahead token. A reserved word written with escapes is an
  // error, except where a property name may stand (name_follows): there any
  // identifier name does, which later editions refuse (a departure).
  void Read(bool name_follows) {
    lexer_.Next(tok_);
    if (tok_.escaped && tok_.type != TokenType::kIdentifier) {
      if (!name_follows) {
        TolerateAt(tok_, kEscapedKeyword);
      } else {
        diag_.Depart({Departure::kEscapedReservedName, tok_.start, tok_.end - tok_.start});
      }
    }
  }

  // Takes the lookahead token and reads the next one (kNameFollows: where a
  // property name may stand).
  static constexpr bool kNameFollows = true;
  void Advance(bool name_follows = false) {
    prev_end_ = tok_.end;
    Read(name_follows);
    ++consumed_;
  }

  // Takes the lookahead token, reads the next one and returns the one taken.
  Token Next() {
    Token t = tok_;
    Advance();
    return t;
  }

  bool Match(Punctuator p) const { return tok_.Is(p); }

  void Expect(Punctuator p) {
    const Token t = Next();
    if (!t.Is(p)) Unexpected(t);
  }

  void ExpectKeyword(Keyword k) {
    const Token t = Next();
    if (!t.Is(k)) Unexpected(t);
  }

  [[noreturn, gnu::noinline, gnu::cold]] void Unexpected(const Token& t) {
    switch (t.type) {
      case TokenType::kEnd:
        diag_.Fail(t.start, kUnexpectedEnd);
      case TokenType::kIdentifier:
        diag_.Fail(t.start, strict_ && IsStrictModeReservedWord(t.name) ? kStrictReservedWord : kUnexpectedIdentifier);
      case TokenType::kNumber:
        diag_.Fail(t.start, kUnexpectedNumber);
      case TokenType::kString:
        diag_.Fail(t.start, kUnexpectedString);
      case TokenType::kKeyword:
        if (IsFutureReservedWord(t.keyword)) diag_.Fail(t.start, kUnexpectedReserved);
        diag_.Fail(t.start, "Unexpected token " + std::string(t.name));
      case TokenType::kBoolean:
      case TokenType::kNull:
        diag_.Fail(t.start, "Unexpected token " + std::string(t.name));
      case TokenType::kPunctuator:
        diag_.Fail(t.start, "Unexpected token " + std::string(PunctuatorText(t.punctuator)));
      case TokenType::kRegExp:
        break;
    }
    diag_.Fail(t.start, "Unexpected token");
  }

  // The early errors: at the end of the previously taken token, or at a token.
  void Tolerate(std::string_view message) { diag_.Record(prev_end_, message); }
  void TolerateAt(const Token& t, std::string_view message) { diag_.Record(t.start, message); }
  [[noreturn]] void Stop(std::string_view message) { diag_.Fail(prev_end_, message); }

  // Automatic semicolon insertion: a missing semicolon is inserted before a
  // line break, a "}" and the end of the source.
  void ConsumeSemicolon() {
    if (Match(Punctuator::kSemicolon)) {
      Advance();
      return;
    }
    if (!tok_.newline_before) {
      if (tok_.type != TokenType::kEnd && !Match(Punctuator::kRBrace)) Unexpected(tok_);
      prev_end_ = tok_.start;
    }
  }

  // --- Statements -----------------------------------------------------------

  [[gnu::noinline]] void ParseDirectivePrologue() {
    std::optional<Token> first_octal;  // an octal directive before "use strict"
    while (tok_.type == TokenType::kString) {
      const Token token = tok_;
      const std::size_t before = consumed_;
      ParseExpression();
      const bool directive = consumed_ == before + 1;  // the statement is the string alone
      ConsumeSemicolon();
      if (!directive) break;
      if (source_.substr(token.start + 1, token.end - token.start - 2) == "use strict") {
        strict_ = true;
        if (first_octal) RefuseOctalString(*first_octal);
      } else if (!first_octal && token.octal) {
        first_octal = token;
      }
    }
  }

  void ParseSourceElement() {
    if (tok_.Is(Keyword::kFunction)) {
      ParseFunction(true);
    } else {
      ParseStatement();
    }
  }

  // A statement inside another one: a level of nesting.
  void ParseNestedStatement() {
    Nested nested(*this, tok_.start);
    ParseStatement();
  }

  void ParseStatement() {
    const std::size_t labels = std::exchange(pending_labels_, 0);
    switch (tok_.type) {
      case TokenType::kEnd:
        Unexpected(tok_);
      case TokenType::kPunctuator:
        if (Match(Punctuator::kLBrace)) {
          ParseBlock();
        } else if (Match(Punctuator::kSemicolon)) {
          Advance();
        } else {
          ParseExpressionStatement();
        }
        return;
      case TokenType::kIdentifier:
        ParseLabelledOrExpressionStatement(labels);
        return;
      case TokenType::kKeyword:
        break;
      default:
        ParseExpressionStatement();
        return;
    }
    switch (tok_.keyword) {
      case Keyword::kBreak: ParseBreak(); break;
      case Keyword::kContinue: ParseContinue(); break;
      case Keyword::kDebugger:
        Advance();
        ConsumeSemicolon();
        break;
      case Keyword::kDo: MarkIterationLabels(labels); ParseDoWhile(); break;
      case Keyword::kFor: MarkIterationLabels(labels); ParseFor(); break;
      case Keyword::kFunction: ParseFunction(true); break;
      case Keyword::kIf: ParseIf(); break;
      case Keyword::kReturn: ParseReturn(); break;
      case Keyword::kSwitch: ParseSwitch(); break;
      case Keyword::kThrow: ParseThrow(); break;
      case Keyword::kTry: ParseTry(); break;
      case Keyword::kVar:
        Advance();
        ParseVariableDeclarationList();
        ConsumeSemicolon();
        break;
      case Keyword::kWhile: MarkIterationLabels(labels); ParseWhile(); break;
      case Keyword::kWith: ParseWith(); break;
      default: ParseExpressionStatement(); break;
    }
  }

  void ParseExpressionStatement() {
    ParseExpression();
    ConsumeSemicolon();
  }

  void ParseBlock() {
    if (!Match(Punctuator::kLBrace)) Unexpected(Next());
    const std::size_t open = tok_.start;
    Advance();
    Nested nested(*this, open);
    while (!Match(Punctuator::kRBrace)) ParseSourceElement();
    Expect(Punctuator::kRBrace);
  }

  // Returns the number of declarations.
  [[gnu::noinline]] std::size_t ParseVariableDeclarationList() {
    std::size_t count = 0;
    for (;;) {
      const Token id = ParseVariableIdentifier();
      if (strict_ && IsRestrictedWord(id.name)) Tolerate(kStrictVarName);
      if (Match(Punctuator::kAssign)) {
        Advance();
        ParseAssignment();
      }
      ++count;
      if (!Match(Punctuator::kComma)) return count;
      Advance();
    }
  }

  // An identifier that names a variable, parameter, function or label.
  Token ParseVariableIdentifier() {
    const Token t = Next();
    if (t.type != TokenType::kIdentifier) Unexpected(t);
    if (strict_ && IsStrictModeReservedWord(t.name)) TolerateAt(t, kStrictReservedWord);
    return t;
  }

  // The statement of if, else or a loop. A function declaration there is an
  // extension that engines took outside strict mode code; strict mode code
  // refuses it.
  void ParseSubstatement() {
    if (strict_ && tok_.Is(Keyword::kFunction)) Tolerate(kStrictFunction);
    ParseNestedStatement();
  }

  [[gnu::noinline]] void ParseIf() {
    Advance();
    Expect(Punctuator::kLParen);
    ParseExpression();
    Expect(Punctuator::kRParen);
    ParseSubstatement();
    if (tok_.Is(Keyword::kElse)) {
      Advance();
      ParseSubstatement();
    }
  }

  // A function declaration here, refused in strict mode code, is a departure
  // (later editions take it), noted once its end is known.
  void ParseIterationBody() {
    const bool saved = std::exchange(in_iteration_, true);
    const bool function = strict_ && tok_.Is(Keyword::kFunction);
    const std::size_t start = prev_end_;
    ParseSubstatement();
    if (function) diag_.Depart({Departure::kStrictLoopFunction, start, prev_end_ - start, start});
    in_iteration_ = saved;
  }

  [[gnu::noinline]] void ParseDoWhile() {
    Advance();
    ParseIterationBody();
    ExpectKeyword(Keyword::kWhile);
    Expect(Punctuator::kLParen);
    ParseExpression();
    Expect(Punctuator::kRParen);
    // Later editions insert a semicolon before any token here, not only where
    // ConsumeSemicolon does: a departure.
    if (!Match(Punctuator::kSemicolon) && !Match(Punctuator::kRBrace) && tok_.type != TokenType::kEnd &&
        !tok_.newline_before) {
      diag_.Depart({Departure::kDoWhileEnd, tok_.start, 0, tok_.start});
    }
    ConsumeSemicolon();
  }

  [[gnu::noinline]] void ParseWhile() {
    Advance();
    Expect(Punctuator::kLParen);
    ParseExpression();
    Expect(Punctuator::kRParen);
    ParseIterationBody();
  }

  // for (init; test; update), for (var declarations; test; update), for (target
  // in object), for (var declaration in object). "in" is not an operator in the
  // initialiser outside brackets, so that it can start the for-in form.
  [[gnu::noinline]] void ParseFor() {
    Advance();
    Expect(Punctuator::kLParen);
    bool for_in = false;
    if (Match(Punctuator::kSemicolon)) {
      Advance();
    } else if (tok_.Is(Keyword::kVar)) {
      Advance();
      const bool saved = std::exchange(allow_in_, false);
      const std::size_t count = ParseVariableDeclarationList();
      allow_in_ = saved;
      if (count == 1 && tok_.Is(Keyword::kIn)) {
        Advance();
        ParseExpression();
        for_in = true;
      } else {
        Expect(Punctuator::kSemicolon);
      }
    } else {
      const bool saved = std::exchange(allow_in_, false);
      const Expr init = ParseAssignment();
      if (tok_.Is(Keyword::kIn)) {
        allow_in_ = saved;
        if (!init.IsTarget()) Tolerate(kInvalidLHSInForIn);
        Advance();
        ParseExpression();
        for_in = true;
      } else {
        while (Match(Punctuator::kComma)) {
          Advance();
          ParseAssignment();
        }
        allow_in_ = saved;
        Expect(Punctuator::kSemicolon);
      }
    }
    if (!for_in) {
      if (!Match(Punctuator::kSemicolon)) ParseExpression();
      Expect(Punctuator::kSemicolon);
      if (!Match(Punctuator::kRParen)) ParseExpression();
    }
    Expect(Punctuator::kRParen);
    ParseIterationBody();
  }

  struct Label {
    std::string_view name;
    bool iteration;  // it labels an iteration statement
  };

  // The labels that directly label the statement about to be parsed become
  // the labels continue may name when it is an iteration statement.
  void MarkIterationLabels(std::size_t count) {
    for (std::size_t i = labels_.size() - count; i < labels_.size(); ++i) labels_[i].iteration = true;
  }

  // After continue or break: an optional label on the same line.
  std::optional<Label> ParseJumpLabel() {
    if (tok_.type != TokenType::kIdentifier || tok_.newline_before) return std::nullopt;
    const Token id = ParseVariableIdentifier();
    const auto it = label_index_.find(id.name);
    if (it == label_index_.end()) Stop("Undefined label '" + std::string(id.name) + "'");
    return labels_[it->second];
  }

  [[gnu::noinline]] void ParseContinue() {
    Advance();
    const std::optional<Label> label = ParseJumpLabel();
    if (label && !label->iteration) {
      Stop("Illegal continue statement: '" + std::string(label->name) + "' does not denote an iteration statement");
    }
    ConsumeSemicolon();
    if (!label && !in_iteration_) Stop(kIllegalContinue);
  }

  [[gnu::noinline]] void ParseBreak() {
    Advance();
    const std::optional<Label> label = ParseJumpLabel();
    ConsumeSemicolon();
    if (!label && !in_iteration_ && !in_switch_) Stop(kIllegalBreak);
  }

  [[gnu::noinline]] void ParseReturn() {
    if (!in_function_) Tolerate(kIllegalReturn);
    Advance();
    if (!Match(Punctuator::kSemicolon) && !Match(Punctuator::kRBrace) && !tok_.newline_before &&
        tok_.type != TokenType::kEnd) {
      ParseExpression();
    }
    ConsumeSemicolon();
  }

  [[gnu::noinline]] void ParseWith() {
    if (strict_) Tolerate(kStrictModeWith);
    Advance();
    Expect(Punctuator::kLParen);
    ParseExpression();
    Expect(Punctuator::kRParen);
    ParseNestedStatement();
  }

  [[gnu::noinline]] void ParseSwitch() {
    Advance();
    Expect(Punctuator::kLParen);
    ParseExpression();
    Expect(Punctuator::kRParen);
    const bool saved = std::exchange(in_switch_, true);
    if (!Match(Punctuator::kLBrace)) Unexpected(Next());
    const std::size_t open = tok_.start;
    Advance();
    Nested nested(*this, open);
    bool default_found = false;
    while (!Match(Punctuator::kRBrace)) {
      const bool is_default = tok_.Is(Keyword::kDefault);
      if (is_default) {
        Advance();
      } else {
        ExpectKeyword(Keyword::kCase);
        ParseExpression();
      }
      Expect(Punctuator::kColon);
      while (!Match(Punctuator::kRBrace) && !tok_.Is(Keyword::kDefault) && !tok_.Is(Keyword::kCase)) {
        ParseSourceElement();
      }
      if (is_default) {
        if (default_found) Stop(kMultipleDefaultsInSwitch);
        default_found = true;
      }
    }
    Expect(Punctuator::kRBrace);
    in_switch_ = saved;
  }

  [[gnu::noinline]] void ParseThrow() {
    Advance();
    if (tok_.newline_before) Stop(kNewlineAfterThrow);
    ParseExpression();
    ConsumeSemicolon();
  }

  [[gnu::noinline]] void ParseTry() {
    Advance();
    ParseBlock();
    bool handled = false;
    if (tok_.Is(Keyword::kCatch)) {
      Advance();
      Expect(Punctuator::kLParen);
      if (Match(Punctuator::kRParen)) Unexpected(tok_);
      const Token param = ParseVariableIdentifier();
      if (strict_ && IsRestrictedWord(param.name)) Tolerate(kStrictCatchVariable);
      Expect(Punctuator::kRParen);
      ParseBlock();
      handled = true;
    }
    if (tok_.Is(Keyword::kFinally)) {
      Advance();
      ParseBlock();
      handled = true;
    }
    if (!handled) Stop(kNoCatchOrFinally);
  }

  // An identifier starts a labelled statement when a colon follows it, else an
  // expression statement.
  [[gnu::noinline]] void ParseLabelledOrExpressionStatement(std::size_t labels) {
    const Token first = tok_;
    const std::size_t before = consumed_;
    ParseExpression();
    if (consumed_ != before + 1 || !Match(Punctuator::kColon)) {
      ConsumeSemicolon();
      return;
    }
    Advance();
    const std::string_view name = first.name;
    if (label_index_.count(name) != 0) Stop("Label '" + std::string(name) + "' has already been declared");
    label_index_.emplace(name, labels_.size());
    labels_.push_back({name, false});
    if (tok_.Is(Keyword::kFunction)) {
      // Refused in strict mode code as under if and loops, here at the function.
      const Token function = tok_;
      ParseFunction(true);
      if (strict_) TolerateAt(function, kStrictFunction);
    } else {
      pending_labels_ = labels + 1;
      ParseNestedStatement();
    }
    labels_.pop_back();
    label_index_.erase(name);
  }

  // --- Functions ------------------------------------------------------------

  // A function declaration, or a function expression (whose name is optional).
  [[gnu::noinline]] void ParseFunction(bool declaration) {
    Nested nested(*this, tok_.start);
    Advance();  // function
    std::optional<Token> first_restricted;
    std::string_view message;
    if (declaration || !Match(Punctuator::kLParen)) {
      const Token name = ParseVariableIdentifier();
      if (strict_) {
        if (IsRestrictedWord(name.name)) TolerateAt(name, kStrictFunctionName);
      } else if (IsRestrictedWord(name.name)) {
        first_restricted = name;
        message = kStrictFunctionName;
      } else if (IsStrictModeReservedWord(name.name)) {
        first_restricted = name;
        message = kStrictReservedWord;
      }
    }
    Params params = ParseFormalParameters(first_restricted);
    if (!params.message.empty()) message = params.message;
    const bool saved_strict = strict_;
    ParseFunctionBody();
    // A body that is strict makes its function's name and parameters strict code too.
    if (strict_ && params.first_restricted) diag_.Fail(params.first_restricted->start, message);
    if (strict_ && params.stricted) diag_.Record(params.stricted->start, message);
    strict_ = saved_strict;
  }

  [[gnu::noinline]] Params ParseFormalParameters(std::optional<Token> first_restricted) {
    Params params;
    params.first_restricted = first_restricted;
    Expect(Punctuator::kLParen);
    if (!Match(Punctuator::kRParen)) {
      param_names_.clear();
      for (;;) {
        const Token t = ParseVariableIdentifier();
        ValidateParameter(params, t);
        ++params.count;
        if (Match(Punctuator::kRParen)) break;
        Expect(Punctuator::kComma);
      }
      if (param_names_.bucket_count() > 64) param_names_ = {};  // keep clear() cheap for the next function
    }
    Expect(Punctuator::kRParen);
    return params;
  }

  void ValidateParameter(Params& params, const Token& t) {
    const bool duplicate = !param_names_.insert(t.name).second;
    if (strict_) {
      if (IsRestrictedWord(t.name)) {
        params.stricted = t;
        params.message = kStrictParamName;
      }
      if (duplicate) {
        params.stricted = t;
        params.message = kStrictParamDupe;
      }
    } else if (!params.first_restricted) {
      if (IsRestrictedWord(t.name)) {
        params.first_restricted = t;
        params.message = kStrictParamName;
      } else if (IsStrictModeReservedWord(t.name)) {
        params.first_restricted = t;
        params.message = kStrictReservedWord;
      } else if (duplicate) {
        params.stricted = t;
        params.message = kStrictParamDupe;
      }
    }
  }

  [[gnu::noinline]] void ParseFunctionBody() {
    Expect(Punctuator::kLBrace);
    ParseDirectivePrologue();
    std::vector<Label> labels;
    std::unordered_map<std::string_view, std::size_t> label_index;
    labels.swap(labels_);
    label_index.swap(label_index_);
    const bool saved_iteration = std::exchange(in_iteration_, false);
    const bool saved_switch = std::exchange(in_switch_, false);
    const bool saved_function = std::exchange(in_function_, true);
    while (tok_.type != TokenType::kEnd && !Match(Punctuator::kRBrace)) ParseSourceElement();
    Expect(Punctuator::kRBrace);
    labels.swap(labels_);
    label_index.swap(label_index_);
    in_iteration_ = saved_iteration;
    in_switch_ = saved_switch;
    in_function_ = saved_function;
  }

  // --- Expressions ------------------------------------------------------------

  Expr ParseExpression() {
    Expr e = ParseAssignment();
    while (Match(Punctuator::kComma)) {
      Advance();
      ParseAssignment();
      e = Expr{};
    }
    return e;
  }

  Expr ParseAssignment() {
    const std::size_t start = tok_.start;
    const Expr e = ParseConditional();
    if (!IsAssignmentOperator(tok_)) return e;
    if (!e.IsTarget()) RefuseTarget(e, !Match(Punctuator::kAssign));
    if (strict_ && e.kind == Expr::kIdentifier && e.restricted) diag_.Record(start, kStrictLHSAssignment);
    const std::size_t op = tok_.start;
    Advance();
    Nested nested(*this, op);
    ParseAssignment();
    return Expr{};
  }

  // After an expression that cannot be assigned to, before "=", ++, -- or a
  // compound assignment (update). An array or object literal updated is a
  // departure: parsers of later editions that read it as a pattern take it.
  void RefuseTarget(const Expr& e, bool update) {
    Tolerate(kInvalidLHSInAssignment);
    if (update && e.kind == Expr::kArrayOrObject) {
      diag_.Depart({Departure::kUpdatedLiteral, prev_end_, 0, prev_end_});
    }
  }

  Expr ParseConditional() {
    const Expr e = ParseBinary();
    if (!Match(Punctuator::kQuestion)) return e;
    const std::size_t question = tok_.start;
    Advance();
    Nested nested(*this, question);
    const bool saved = std::exchange(allow_in_, true);
    ParseAssignment();
    allow_in_ = saved;
    Expect(Punctuator::kColon);
    ParseAssignment();
    return Expr{};
  }

  // Every binary operator takes unary expressions on both sides, so their
  // precedence does not change what is valid.
  Expr ParseBinary() {
    Expr e = ParseUnary();
    while (IsBinaryOperator(tok_, allow_in_)) {
      Advance();
      ParseUnary();
      e = Expr{};
    }
    return e;
  }

  Expr ParseUnary() {
    const bool unary = tok_.type == TokenType::kPunctuator
                           ? (Match(Punctuator::kPlus) || Match(Punctuator::kMinus) || Match(Punctuator::kBitNot) ||
                              Match(Punctuator::kNot))
                           : (tok_.Is(Keyword::kDelete) || tok_.Is(Keyword::kVoid) || tok_.Is(Keyword::kTypeof));
    if (unary) {
      const bool is_delete = tok_.Is(Keyword::kDelete);
      const std::size_t op = tok_.start;
      Advance();
      Nested nested(*this, op);
      const Expr operand = ParseUnary();
      if (strict_ && is_delete && operand.kind == Expr::kIdentifier) Tolerate(kStrictDelete);
      return Expr{};
    }
    if (Match(Punctuator::kIncrement) || Match(Punctuator::kDecrement)) {
      const std::size_t op = tok_.start;
      Advance();
      Nested nested(*this, op);
      const Expr operand = ParseUnary();
      if (strict_ && operand.kind == Expr::kIdentifier && operand.restricted) Tolerate(kStrictLHSPrefix);
      if (!operand.IsTarget()) RefuseTarget(operand, true);
      return Expr{};
    }
    const Expr e = ParseLeftHandSide(true);
    if (!tok_.newline_before && (Match(Punctuator::kIncrement) || Match(Punctuator::kDecrement))) {
      if (strict_ && e.kind == Expr::kIdentifier && e.restricted) Tolerate(kStrictLHSPostfix);
      if (!e.IsTarget()) RefuseTarget(e, true);
      Advance();
      return Expr{};
    }
    return e;
  }

  // Member accesses, and calls unless this is the callee of new.
  Expr ParseLeftHandSide(bool calls) {
    const bool saved = std::exchange(allow_in_, true);
    Expr e = tok_.Is(Keyword::kNew) ? ParseNew() : ParsePrimary();
    for (;;) {
      if (Match(Punctuator::kDot)) {
        Advance(kNameFollows);
        ParsePropertyAccessName();
        e = Expr{Expr::kMember};
      } else if (Match(Punctuator::kLBracket)) {
        const std::size_t open = tok_.start;
        Advance();
        Nested nested(*this, open);
        ParseExpression();
        Expect(Punctuator::kRBracket);
        e = Expr{Expr::kMember};
      } else if (calls && Match(Punctuator::kLParen)) {
        ParseArguments();
        e = Expr{};
      } else {
        break;
      }
    }
    allow_in_ = saved;
    return e;
  }

  // After ".": an identifier name, reserved words included.
  void ParsePropertyAccessName() {
    if (tok_.type != TokenType::kIdentifier && tok_.type != TokenType::kKeyword &&
        tok_.type != TokenType::kBoolean && tok_.type != TokenType::kNull) {
      Unexpected(Next());
    }
    Advance();
  }

  [[gnu::noinline]] Expr ParseNew() {
    Nested nested(*this, tok_.start);
    Advance();
    ParseLeftHandSide(false);
    if (Match(Punctuator::kLParen)) ParseArguments();
    return Expr{};
  }

  [[gnu::noinline]] void ParseArguments() {
    const std::size_t open = tok_.start;
    Advance();
    Nested nested(*this, open);
    if (!Match(Punctuator::kRParen)) {
      for (;;) {
        ParseAssignment();
        if (Match(Punctuator::kRParen)) break;
        Expect(Punctuator::kComma);
      }
    }
    Expect(Punctuator::kRParen);
  }

  [[gnu::noinline]] Expr ParsePrimary() {
    switch (tok_.type) {
      case TokenType::kIdentifier: {
        const Token t = Next();
        if (strict_ && IsStrictModeReservedWord(t.name)) diag_.Fail(t.start, kStrictReservedWord);
        return Expr{Expr::kIdentifier, IsRestrictedWord(t.name)};
      }
      case TokenType::kNumber:
      case TokenType::kString:
        RefuseLegacyLiteral(tok_);
        Advance();
        return Expr{};
      case TokenType::kBoolean:
      case TokenType::kNull:
        Advance();
        return Expr{};
      case TokenType::kPunctuator:
        switch (tok_.punctuator) {
          case Punctuator::kLParen: {
            const std::size_t open = tok_.start;
            Advance();
            Nested nested(*this, open);
            const Expr e = ParseExpression();
            Expect(Punctuator::kRParen);
            return e;
          }
          case Punctuator::kLBracket:
            ParseArrayLiteral();
            return Expr{Expr::kArrayOrObject};
          case Punctuator::kLBrace:
            ParseObjectLiteral();
            return Expr{Expr::kArrayOrObject};
          case Punctuator::kSlash:
          case Punctuator::kSlashAssign:
            lexer_.RescanAsRegExp(tok_);
            Advance();
            return Expr{};
          default:
            break;
        }
        break;
      case TokenType::kKeyword:
        if (tok_.Is(Keyword::kFunction)) {
          ParseFunction(false);
          return Expr{};
        }
        if (tok_.Is(Keyword::kThis)) {
          Advance();
          return Expr{};
        }
        break;
      default:
        break;
    }
    Unexpected(Next());
  }

  [[gnu::noinline]] void ParseArrayLiteral() {
    const std::size_t open = tok_.start;
    Advance();
    Nested nested(*this, open);
    while (!Match(Punctuator::kRBracket)) {
      if (Match(Punctuator::kComma)) {
        Advance();
        continue;
      }
      ParseAssignment();
      if (!Match(Punctuator::kRBracket)) Expect(Punctuator::kComma);
    }
    Advance();
  }

  [[gnu::noinline]] void ParseObjectLiteral() {
    const std::size_t open = tok_.start;
    Advance(kNameFollows);
    Nested nested(*this, open);
    PropertyNames names;
    while (!Match(Punctuator::kRBrace)) {
      ParseProperty(names);
      if (Match(Punctuator::kRBrace)) break;
      if (!Match(Punctuator::kComma)) Unexpected(Next());
      Advance(kNameFollows);
    }
    Advance();
  }

  // name: value, get name() {...} or set name(value) {...}; the name an
  // identifier name, a string or a number.
  [[gnu::noinline]] void ParseProperty(PropertyNames& names) {
    Token key = tok_;
    if (key.type == TokenType::kIdentifier && (key.name == "get" || key.name == "set")) {
      Advance(kNameFollows);
      if (IsPropertyNameToken(tok_)) {
        const bool getter = key.name == "get";
        key = ParsePropertyName();
        NoteProperty(names, key, getter ? kGetter : kSetter);
        ParseAccessor(getter);
        return;
      }
    } else {
      key = ParsePropertyName();
    }
    NoteProperty(names, key, kData);
    Expect(Punctuator::kColon);
    ParseAssignment();
  }

  Token ParsePropertyName() {
    const Token t = Next();
    if (!IsPropertyNameToken(t)) Unexpected(t);
    RefuseLegacyLiteral(t);
    return t;
  }

  // Strict mode code has none of the legacy forms of numbers and strings.
  void RefuseLegacyLiteral(const Token& t) {
    if (!strict_) return;
    if (t.octal && t.type == TokenType::kString) RefuseOctalString(t);
    if (t.octal && t.type == TokenType::kNumber) TolerateAt(t, kStrictOctalLiteral);
    if (t.leading_zero) {
      TolerateAt(t, kStrictLeadingZero);
      diag_.Depart({Departure::kStrictLeadingZero, t.start, t.end - t.start, t.start});
    }
  }

  void RefuseOctalString(const Token& t) {
    TolerateAt(t, kStrictOctalLiteral);
    diag_.Depart({Departure::kStrictOctalString, t.start, t.end - t.start, t.start});
  }

  // The early errors of duplicate names: two data properties in strict mode
  // code, a data property and an accessor, two getters or two setters.
  [[gnu::noinline]] void NoteProperty(PropertyNames& names, const Token& key, PropertyKind kind) {
    std::u16string name;
    if (key.type == TokenType::kString) {
      name = StringValue(source_.substr(key.start, key.end - key.start));
    } else if (key.type == TokenType::kNumber) {
      name = NumberName(source_.substr(key.start, key.end - key.start), key.octal);
    } else {
      AppendUtf16(name, key.name);
    }
    std::uint8_t& seen = names[std::move(name)];
    if (seen != 0) {
      if (kind == kData && seen == kData) {
        if (strict_) TolerateAt(key, kStrictDuplicateProperty);
      } else if (kind == kData || (seen & kData) != 0) {
        TolerateAt(key, kAccessorDataProperty);
      } else if ((seen & kind) != 0) {
        TolerateAt(key, kAccessorGetSet);
      }
    }
    seen |= kind;
  }

  [[gnu::noinline]] void ParseAccessor(bool getter) {
    const Params params = ParseFormalParameters(std::nullopt);
    if (getter && params.count != 0) Tolerate(kBadGetterArity);
    if (!getter && params.count != 1) Tolerate(kBadSetterArity);
    const bool saved_strict = strict_;
    ParseFunctionBody();
    if (strict_ && params.first_restricted) diag_.Record(params.first_restricted->start, params.message);
    if (strict_ && params.stricted) diag_.Record(params.stricted->start, params.message);
    strict_ = saved_strict;
  }

  std::string_view source_;
  Diagnostics& diag_;
  Lexer lexer_;
  Token tok_;                  // the lookahead token
  std::size_t prev_end_ = 0;   // where the last taken token ends
  std::size_t consumed_ = 0;   // the number of tokens taken

  bool strict_ = false;
  bool allow_in_ = true;
  bool in_function_ = false;
  bool in_iteration_ = false;
  bool in_switch_ = false;

  std::vector<Label> labels_;  // the labels of the current function, innermost last
  std::unordered_map<std::string_view, std::size_t> label_index_;
  std::size_t pending_labels_ = 0;  // the labels of the statement about to be parsed
  std::unordered_set<std::string_view> param_names_;

  std::size_t depth_ = 0;
  std::uintptr_t stack_base_;
  std::size_t stack_budget_;
  bool final_budget_;
};

// The sources of one check, in order: a list of texts, or a single one.
class Sources {
 public:
  explicit Sources(std::span<const std::string> list) : list_(list), size_(list.size()) {}
  explicit Sources(std::string_view one) : one_(one), size_(1) {}

  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t i) const { return list_.empty() ? one_ : std::string_view(list_[i]); }

 private:
  std::span<const std::string> list_;
  std::string_view one_;
  std::size_t size_;
};

struct Outcome {
  explicit Outcome(std::vector<Departure>* departures) : departures(departures), diag(departures) {}

  // For a run of the source at `from` (and those after it) from its start.
  void Restart(std::size_t from) {
    if (departures != nullptr) departures->clear();
    *this = Outcome(departures);
    index = from;
  }

  std::vector<Departure>* departures;
  std::size_t index = 0;  // of the source the run is at, or stopped at
  Diagnostics diag;
  bool stack_exhausted = false;
};

__attribute__((noinline)) void Run(std::string_view source, std::size_t stack_budget, bool final_budget,
                                   Outcome& out) {
  Parser parser(source, out.diag, FrameAddress(), stack_budget, final_budget);
  try {
    parser.Check();
  } catch (const CheckStopped&) {
  } catch (const StackExhausted&) {
    out.stack_exhausted = true;
  }
}

// Checks the sources from out.index on, each with the same stack budget, until
// one has an error or outgrows the budget (out.index then tells which) or none
// is left.
void RunFrom(const Sources& sources, std::size_t stack_budget, bool final_budget, Outcome& out) {
  for (;;) {
    Run(sources[out.index], stack_budget, final_budget, out);
    if (out.stack_exhausted || out.diag.first() || out.index + 1 >= sources.size()) return;
    out.Restart(out.index + 1);
  }
}

// Checks the sources in order on the caller's stack until one outgrows its
// share of it; that one and the rest go on a large stack together, from the
// start of that one. 0, or the thread library's error number when no thread
// could be made for them.
int Check(const Sources& sources, Outcome& out) {
  if (const std::size_t share = CallerStackShare(FrameAddress()); share > 0) {
    RunFrom(sources, share, false, out);
  } else {
    out.stack_exhausted = true;
  }
  if (!out.stack_exhausted) return 0;
  const std::size_t from = out.index;
  // Only a stack that holds the deepest nesting allowed makes running out of it
  // the nesting error.
  auto again = [&sources, &out, from](std::size_t usable, bool full) {
    out.Restart(from);
    RunFrom(sources, usable, full, out);
    return !out.stack_exhausted;
  };
  return RunOnLargeStack(again);
}

std::string NoThread(int error) { return "could not make a thread with a larger stack: " + ErrnoText(error); }

SyntaxFinding FindingOf(std::string_view source, const Diagnostics& diag) {
  const Diagnostics::Error& first = *diag.first();
  return SyntaxFinding{first.offset, LineColumnAt(source, first.offset), first.message,
                       diag.stopped() ? 0 : diag.count() - 1, diag.stopped()};
}

}  // namespace

Result<std::optional<SyntaxFinding>> CheckProgram(std::string_view source, std::vector<Departure>* departures) {
  Outcome out(departures);
  if (const int error = Check(Sources(source), out)) return Error::New(NoThread(error));
  if (!out.diag.first()) return std::optional<SyntaxFinding>();
  return std::optional(FindingOf(source, out.diag));
}

Result<std::optional<ListFinding>> CheckPrograms(std::span<const std::string> sources) {
  if (sources.empty()) return std::optional<ListFinding>();
  Outcome out(nullptr);
  if (const int error = Check(Sources(sources), out))
    return Error::New("cannot check expression " + std::to_string(out.index) + ": " + NoThread(error));
  if (!out.diag.first()) return std::optional<ListFinding>();
  return std::optional(ListFinding{out.index, FindingOf(sources[out.index], out.diag)});
}

}  // namespace korvo::js::internal
