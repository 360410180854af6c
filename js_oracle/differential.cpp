#include "js_oracle/differential.h"

#include <algorithm>
#include <optional>
#include <string>

#include "js_oracle/oracle.h"
#include "korvo/js/lexer.h"
#include "korvo/js/parser.h"
#include "korvo/js/unicode.h"

namespace korvo::js::oracle {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string Describe(std::size_t line, std::size_t column, const std::string& message, std::size_t more) {
  std::string text = "Line " + std::to_string(line) + ":" + std::to_string(column) + " " + message;
  if (more > 0) text += " (and " + std::to_string(more) + " more errors)";
  return text;
}

// Whether the string literal at source[at] continues over a line (a backslash
// before a line terminator).
bool StringContinuesOverLines(std::string_view source, std::size_t at) {
  if (at >= source.size() || (source[at] != '"' && source[at] != '\'')) return false;
  for (std::size_t i = at + 1; i + 1 < source.size() && source[i] != source[at]; ++i) {
    if (source[i] != '\\') continue;
    const char next = source[i + 1];
    if (next == '\n' || next == '\r' || source.substr(i + 1, 3) == "\xE2\x80\xA8" ||
        source.substr(i + 1, 3) == "\xE2\x80\xA9") {
      return true;
    }
    ++i;
  }
  return false;
}

// Whether a run of identifier characters holds an escape that the two sides may
// read differently:
//  - an escape beside a character beyond the first plane: duktape gives such a
//    character one place in a string and esprima two, so that esprima skips the
//    character after it in the path it takes for identifiers with escapes;
//  - an escape of a character beyond ASCII, which the two identifier tables
//    (Unicode 14 categories, Unicode 8 identifier properties) may class apart.
bool EscapeReadApart(std::string_view source) {
  bool escape = false, wide = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const auto b = static_cast<unsigned char>(source[i]);
    if (b == '\\' || b >= 0x80 || b == '$' || b == '_' || (b >= '0' && b <= '9') ||
        ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')) {
      if (b == '\\') {
        escape = true;
        const std::string_view hex = source.substr(i + 1, 5);
        if (hex.size() == 5 && hex[0] == 'u' && hex.substr(1, 2) != "00") return true;
        if (hex.size() == 5 && hex[0] == 'u' && hex[3] >= '8') return true;
      }
      wide = wide || b >= 0xF0;
      if (escape && wide) return true;
    } else {
      escape = wide = false;
    }
  }
  return false;
}

bool RightAfterUseStrict(std::string_view source, std::size_t offset) {
  std::string_view before = source.substr(0, offset);
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t' || before.back() == '\n' ||
                             before.back() == '\r' || before.back() == ';')) {
    before.remove_suffix(1);
  }
  return before.ends_with("'use strict'") || before.ends_with("\"use strict\"");
}

bool IsIdentifierByte(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u == '$' || u == '_' || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

bool IsSpace(char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// The byte before at and the byte at or after at, white space skipped ('\0' at either end).
char Before(std::string_view text, std::size_t at) {
  while (at > 0 && IsSpace(text[at - 1])) --at;
  return at > 0 ? text[at - 1] : '\0';
}
char After(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at < text.size() ? text[at] : '\0';
}

// Whether word stands alone at text[at], and whether it ends right before at (white space skipped).
bool WordAt(std::string_view text, std::size_t at, std::string_view word) {
  return text.substr(at, word.size()) == word && (at == 0 || !IsIdentifierByte(text[at - 1])) &&
         (at + word.size() == text.size() || !IsIdentifierByte(text[at + word.size()]));
}
bool WordBefore(std::string_view text, std::size_t at, std::string_view word) {
  while (at > 0 && IsSpace(text[at - 1])) --at;
  return at >= word.size() && WordAt(text, at - word.size(), word);
}

// Whether the byte at is escaped by the backslashes before it.
bool Escaped(std::string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (at > backslashes && text[at - backslashes - 1] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

bool IsReservedWord(std::string_view name) {
  internal::Diagnostics diag;
  internal::Lexer lexer(name, diag);
  internal::Token t;
  try {
    lexer.Next(t);
  } catch (const internal::CheckStopped&) {
    return false;
  }
  return (t.type == internal::TokenType::kKeyword || t.type == internal::TokenType::kBoolean ||
          t.type == internal::TokenType::kNull) &&
         t.end == name.size();
}

// The run of identifier bytes and \uXXXX escapes at text[at]: its length, and
// its name with the escapes of ASCII characters decoded ("" when another
// escape is in it).
struct IdentifierRun {
  std::size_t size = 0;
  std::string name;
  bool escaped = false;
};
IdentifierRun IdentifierRunAt(std::string_view text, std::size_t at) {
  IdentifierRun run;
  bool decodable = true;
  for (std::size_t i = at; i < text.size();) {
    if (IsIdentifierByte(text[i])) {
      run.name += text[i++];
    } else if (text.substr(i, 2) == "\\u" && i + 6 <= text.size() &&
               text.substr(i + 2, 4).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
      const unsigned long value = std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16);
      decodable = decodable && value < 0x80;
      run.name += static_cast<char>(value & 0x7F);
      run.escaped = true;
      i += 6;
    } else {
      break;
    }
    run.size = i - at;
  }
  if (!decodable) run.name.clear();
  return run;
}

// The byte offset of a 1-based line and column, as the checker counts them.
std::size_t OffsetOf(std::string_view source, std::size_t line, std::size_t column) {
  std::size_t offset = 0;
  while (offset < source.size()) {
    const internal::LineColumn at = internal::LineColumnAt(source, offset);
    if (at.line > line || (at.line == line && at.column >= column)) break;
    offset += internal::DecodeAt(source, offset).size;
  }
  return offset;
}

// The deliberate differences, each with the reason it is not compared; the
// differential test holds an example of each. ours: our finding on source.
Comparison CompareAsIs(std::string_view source, std::optional<internal::SyntaxFinding>& ours) {
  Comparison c;
  ours = internal::CheckProgram(source);
  c.ours = ours ? Describe(ours->at.line, ours->at.column, ours->message, ours->more_errors) : "valid";
  const Verdict theirs = Check(source);
  switch (theirs.kind) {
    case Verdict::kValid:
      c.theirs = "valid";
      break;
    case Verdict::kInvalid:
      c.theirs = Describe(theirs.line, theirs.column, theirs.message, theirs.more_errors);
      break;
    case Verdict::kEngineFailure:
      // The oracle's engine gives up on deep nesting, on patterns its
      // regular-expression compiler cannot take ({1001} on a group, deep
      // groups) and on a literal ending in a backslash.
      c.theirs = "engine failure: " + theirs.message;
      c.skipped = "the oracle's engine failed";
      return c;
  }
  if (theirs.later_syntax) {
    // let, const, class, arrow functions, template literals, spread and rest,
    // destructuring, shorthand properties, methods and computed names,
    // generators, async functions, for-of, **, trailing commas in calls and
    // parameter lists, code point escapes, binary and octal numbers, the y and u
    // flags: the oracle takes them, the fifth edition does not.
    c.skipped = "syntax of a later edition";
    return c;
  }
  if (c.ours == c.theirs) return c;
  if (EscapeReadApart(source)) {
    c.skipped = "an identifier escape the two sides read apart";
    return c;
  }
  if (ours && ours->message == "Unexpected token ILLEGAL") {
    // Characters that start tokens of later editions, where the oracle's
    // tokenizer failed before it could flag them: a template literal, a code
    // point escape, a binary or octal number.
    const std::size_t at = ours->offset;
    const char here = at < source.size() ? source[at] : '\0';
    if (here == '`' || (here == '{' && at >= 2 && source.substr(at - 2, 2) == "\\u") ||
        ((here == 'b' || here == 'B' || here == 'o' || here == 'O') && at >= 1 && source[at - 1] == '0')) {
      c.skipped = "syntax of a later edition";
      return c;
    }
  }
  if (ours && (ours->message == "Duplicate data property in object literal not allowed in strict mode" ||
               ours->message == "Object literal may not have data and accessor property with the same name" ||
               ours->message == "Object literal may not have multiple get/set accessors with the same name" ||
               StartsWith(ours->message, "Illegal continue statement: ") ||
               ours->message == "Invalid regular expression flags")) {
    // Early errors of the fifth edition that later editions dropped (duplicate
    // property names) or that the oracle does not check (continue naming a label
    // that is not a loop's, the flags of a regular-expression literal).
    c.skipped = "an early error of the fifth edition only";
    return c;
  }
  if (theirs.kind == Verdict::kInvalid &&
      (theirs.message == "Duplicate __proto__ fields are not allowed in object literals" ||
       theirs.message == "for-in loop variable declaration may not have an initializer" ||
       (theirs.message == "Keyword must not contain escaped characters" && (!ours || ours->message != theirs.message) &&
        !IsReservedWord(IdentifierRunAt(source, OffsetOf(source, theirs.line, theirs.column)).name)))) {
    // Including let and yield written with escapes: reserved words only in later
    // editions (those of the fifth edition as property names: see ReadAlike).
    c.skipped = "an early error of a later edition";
    return c;
  }
  if (ours && theirs.kind == Verdict::kValid && ours->message == "Use of future reserved word in strict mode" &&
      RightAfterUseStrict(source, ours->offset)) {
    // The oracle reads the token after the directive before it turns strict.
    c.skipped = "a reserved word right after \"use strict\"";
    return c;
  }
  if (ours && ours->message == "Unexpected string" && StringContinuesOverLines(source, ours->offset)) {
    // To the oracle a token that spans lines has a line break before it, so
    // that a semicolon is inserted before a string continued over lines.
    c.skipped = "a string continued over lines";
    return c;
  }
  if (ours && theirs.kind == Verdict::kInvalid &&
      (ours->at.line < theirs.line || (ours->at.line == theirs.line && ours->at.column < theirs.column))) {
    // The later edition's grammar takes more (an empty "()" or a trailing comma
    // as arrow parameters, "new." before target, ...): ours stops earlier.
    c.skipped = "refused earlier than the later edition";
    return c;
  }
  if (ours && theirs.kind == Verdict::kInvalid && ours->at.line == theirs.line && ours->at.column == theirs.column) {
    if (ours->stopped && ours->message == theirs.message) {
      // The tolerant mode of the oracle goes on after some errors of the grammar
      // (a missing comma between arguments or properties, a missing ")" after the
      // condition of if, while, for and with) and counts the errors after them.
      return c;
    }
    if (theirs.message == "Invalid regular expression" && StartsWith(ours->message, "Invalid regular expression: ") &&
        ours->more_errors == theirs.more_errors) {
      return c;  // the oracle gives no reason
    }
    if ((theirs.message == "Unexpected token let" || theirs.message == "Unexpected token yield") &&
        ours->message == "Unexpected identifier") {
      return c;  // let and yield are keywords to the oracle, identifiers to the fifth edition
    }
    if ((theirs.message == "Unexpected token class" || theirs.message == "Unexpected token const" ||
         theirs.message == "Unexpected token extends") &&
        ours->message == "Unexpected reserved word") {
      return c;  // keywords with a grammar of their own in later editions, reserved words in the fifth
    }
  }
  c.agree = false;
  return c;
}

// Whether some number of the brace quantifier at text[at] ("{" digits, "," and
// digits, "}") has ten digits or more.
bool LongQuantifierAt(std::string_view text, std::size_t at) {
  std::size_t i = at + 1, longest = 0, digits = 0;
  bool comma = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      longest = std::max(longest, ++digits);
    } else if (text[i] == ',' && !comma) {
      comma = true;
      digits = 0;
    } else {
      break;
    }
  }
  return i < text.size() && text[i] == '}' && longest >= 10;
}

// Where the oracle departs from the fifth edition, which the check follows, the
// text rewritten into a form both read alike; a difference is such a departure
// when the two agree on the rewritten text. The departures, each rewritten where
// it may stand (in strings and comments too, where the rewrite changes nothing
// that matters):
//  - a reserved word written with escapes after ".", "get" or "set" or before
//    ":" (a property name, which the oracle refuses): spelled out;
//  - in strict mode code, a decimal with a leading zero (08, which the oracle
//    takes): the zeros dropped; \0 and 8 or 9 in a string (taken too): \00 and
//    the digit, an octal escape to both;
//  - in strict mode code, a function declaration as the statement of a loop
//    (taken): under a label, which both refuse alike;
//  - a regular-expression quantifier with a number of ten digits or more (text
//    to the oracle): the "{" escaped;
//  - "<!--" and "-->" (comments to the oracle): "< !--" and "-- >";
//  - the token after do-while on the same line (the oracle inserts a semicolon):
//    a semicolon before it, where our check stopped (stop) right after the ")"
//    of a "while (...)" and "do" comes earlier.
std::string ReadAlike(std::string_view text, std::optional<std::size_t> stop) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    if (stop && i == *stop) out += ';';
    const char b = text[i];
    if ((IsIdentifierByte(b) || b == '\\') && (i == 0 || !IsIdentifierByte(text[i - 1]))) {
      const IdentifierRun run = IdentifierRunAt(text, i);
      if (run.size > 0) {
        const bool property = Before(text, i) == '.' || After(text, i + run.size) == ':' ||
                              WordBefore(text, i, "get") || WordBefore(text, i, "set");
        const std::size_t digits = run.name.find_first_not_of("0123456789");
        if (run.escaped && property && !run.name.empty() && IsReservedWord(run.name)) {
          out += run.name;
        } else if (text.substr(i, run.size) == "function" && (Before(text, i) == ')' || WordBefore(text, i, "do"))) {
          out += "$0: function";
        } else if (b == '0' && !run.escaped && (i == 0 || text[i - 1] != '.') && digits > 1 &&
                   run.name.find_first_of("89") < digits) {
          // 08, 0089.5: a number that starts with zeros and holds an 8 or a 9 before any other character.
          const std::size_t zeros = std::min(run.name.find_first_not_of('0'), run.size - 1);
          out += text.substr(i + zeros, run.size - zeros);
        } else {
          out += text.substr(i, run.size);
        }
        i += run.size;
        continue;
      }
    }
    if (b == '\\' && !Escaped(text, i) && text.substr(i + 1, 1) == "0" && i + 2 < text.size() &&
        (text[i + 2] == '8' || text[i + 2] == '9')) {
      out += "\\00";
      i += 2;
    } else if (b == '{' && !Escaped(text, i) && LongQuantifierAt(text, i)) {
      out += "\\{";
      ++i;
    } else if (text.substr(i, 4) == "<!--") {
      out += "< !--";
      i += 4;
    } else if (text.substr(i, 3) == "-->") {
      out += "-- >";
      i += 3;
    } else {
      out += b;
      ++i;
    }
  }
  return out;
}

// Where our check stopped at a token right after the ")" of "while (...)", with
// "do" before it: the place of the semicolon the oracle inserts there.
std::optional<std::size_t> StopAfterDoWhile(std::string_view text, const std::optional<internal::SyntaxFinding>& ours) {
  if (!ours || !ours->stopped || !StartsWith(ours->message, "Unexpected") || Before(text, ours->offset) != ')') {
    return std::nullopt;
  }
  std::size_t at = ours->offset;
  while (text[at - 1] != ')') --at;
  int depth = 0;
  for (--at; at > 0; --at) {
    if (text[at] == ')') ++depth;
    if (text[at] == '(' && --depth == 0) break;
  }
  if (depth != 0 || !WordBefore(text, at, "while")) return std::nullopt;
  const std::size_t do_at = text.substr(0, at).rfind("do");
  if (do_at == std::string_view::npos || !WordAt(text, do_at, "do")) return std::nullopt;
  return ours->offset;
}

}  // namespace

Comparison Compare(std::string_view source) {
  std::optional<internal::SyntaxFinding> ours;
  Comparison c = CompareAsIs(source, ours);
  // Each round may place one more semicolon after a do-while.
  std::string text(source);
  for (int round = 0; round < 8 && !c.agree; ++round) {
    const std::string alike = ReadAlike(text, StopAfterDoWhile(text, ours));
    if (alike == text) break;
    if (CompareAsIs(alike, ours).agree) {
      c.skipped = "a departure of the oracle from the fifth edition, read alike when rewritten";
      c.agree = true;
    }
    text = alike;
  }
  return c;
}

}  // namespace korvo::js::oracle
