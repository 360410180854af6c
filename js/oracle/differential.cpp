#include "js/oracle/differential.h"

#include <string>

#include "js/oracle/oracle.h"
#include "js/parser.h"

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

}  // namespace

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
      c.theirs = "engine failure: " + theirs.message;
      c.skipped = "the oracle's engine failed";
      return c;
  }
  if (theirs.later_syntax) {
    c.skipped = "syntax of a later edition";
    return c;
  }
  if (c.ours == c.theirs) return c;
  if (ours && ours->message == "Unexpected token ILLEGAL") {
    // Characters that start tokens of later editions: a template literal, a
    // code point escape \u{...}, a binary or octal number 0b... or 0o....
    const std::size_t at = ours->offset;
    const char here = at < source.size() ? source[at] : '\0';
    if (here == '`' || (here == '{' && at >= 2 && source.substr(at - 2, 2) == "\\u") ||
        ((here == 'b' || here == 'B' || here == 'o' || here == 'O') && at >= 1 && source[at - 1] == '0')) {
      c.skipped = "syntax of a later edition";
      return c;
    }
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
    // as arrow parameters, shorthand properties, ...): ours stops earlier.
    c.skipped = "refused earlier than the later edition";
    return c;
  }
  if (ours && ours->stopped && theirs.kind == Verdict::kInvalid && ours->at.line == theirs.line &&
      ours->at.column == theirs.column && ours->message == theirs.message) {
    // The tolerant mode of the oracle goes on after some errors of the grammar (a
    // missing comma between arguments or properties, a missing ")" after the
    // condition of if, while, for and with) and counts the errors after them.
    return c;
  }
  if (ours && theirs.kind == Verdict::kInvalid && ours->at.line == theirs.line && ours->at.column == theirs.column &&
      theirs.message == "Invalid regular expression" && StartsWith(ours->message, "Invalid regular expression: ") &&
      ours->more_errors == theirs.more_errors) {
    return c;  // the oracle gives no reason
  }
  c.agree = false;
  return c;
}

}  // namespace korvo::js::oracle
