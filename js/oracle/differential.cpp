#include "js/oracle/differential.h"

#include <string>

#include "js/oracle/oracle.h"
#include "js/lexer.h"
#include "js/parser.h"
#include "js/unicode.h"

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

}  // namespace

// The deliberate differences, each with the reason it is not compared; the
// differential test holds an example of each.
Comparison Compare(std::string_view source) {
  Comparison c;
  const auto ours = internal::CheckProgram(source);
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
       (theirs.message == "Keyword must not contain escaped characters" && (!ours || ours->message != theirs.message)))) {
    // Including let and yield written with escapes: reserved words only in later editions.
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
  if (!ours && theirs.kind == Verdict::kInvalid && theirs.message == "Unexpected token >") {
    // "-->" after a comment that holds a line break starts a comment (later
    // editions describe the comments of scripts so); the oracle does not see it.
    const std::size_t at = OffsetOf(source, theirs.line, theirs.column);
    if (at >= 2 && source.substr(at - 2, 3) == "-->") {
      c.skipped = "an HTML-like comment after a comment";
      return c;
    }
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

}  // namespace korvo::js::oracle
