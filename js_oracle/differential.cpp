#include "js_oracle/differential.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
Comparison CompareAsIs(std::string_view source, Checker check, std::optional<internal::SyntaxFinding>& ours) {
  Comparison c;
  ours = check(source, nullptr);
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
    // editions (those of the fifth edition as property names: see Compare).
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
  c.difference = "the two sides differ";
  return c;
}

// Where the oracle departs from the fifth edition, which our check follows, our
// check notes the place (internal::Departure), and the two sides are compared
// again on the text rewritten there, each place by a fixed local edit after
// which both sides take it alike:
//  - a reserved word written with escapes as a property name (the oracle refuses
//    it): spelled out, padded with spaces to its length;
//  - in strict mode code, a decimal with a leading zero (08, taken by the
//    oracle): its leading zeros made spaces; \0 before 8 or 9 in a string
//    (taken too): \x00, the same character;
//  - in strict mode code, a function declaration as a loop's statement (taken):
//    put in a block;
//  - a regular-expression quantifier with a number of ten digits or more (text
//    to the oracle): its "{" escaped;
//  - "<!--" and "-->" (comments to the oracle): "< !--" and "-- >";
//  - a token after do-while on the same line (the oracle inserts a semicolon):
//    a semicolon before it;
//  - an array or object literal that ++, -- or a compound assignment updates,
//    refused by later editions too (the oracle reads a literal that could be a
//    pattern as one, and takes it): a property of it updated instead ("[].a++").
// The places come from our check alone, never from the text around them, so
// that nothing else is rewritten: a place noted where the oracle does not depart
// shows as a difference on the rewritten text. The check is run again on each
// rewritten text, as a rewrite may let it go on past where it stopped, until it
// notes nothing more to rewrite (each round removes a departure and makes none).

struct Edit {
  std::size_t offset, length;  // the bytes replaced
  std::string text;
};

// The name of the identifier written as text, escapes decoded.
std::string NameOf(std::string_view text) {
  internal::Diagnostics diag;
  internal::Lexer lexer(text, diag);
  internal::Token t;
  lexer.Next(t);
  return std::string(t.name);
}

void AddEdits(std::string_view text, const internal::Departure& d, std::vector<Edit>& edits) {
  using internal::Departure;
  switch (d.kind) {
    case Departure::kEscapedReservedName: {
      const std::string name = NameOf(text.substr(d.offset, d.length));
      edits.push_back({d.offset, d.length, name + std::string(d.length - name.size(), ' ')});
      break;
    }
    case Departure::kStrictLeadingZero: {
      std::size_t zeros = 0;
      while (text[d.offset + zeros] == '0' && internal::IsDecimalDigit(text[d.offset + zeros + 1])) ++zeros;
      edits.push_back({d.offset, zeros, std::string(zeros, ' ')});
      break;
    }
    case Departure::kStrictOctalString:
      // The string may also hold octal escapes; those stay, refused by both.
      for (std::size_t i = d.offset + 1; i + 2 < d.offset + d.length; ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] == '0' && (text[i + 2] == '8' || text[i + 2] == '9')) edits.push_back({i, 2, "\\x00"});
        ++i;  // the escaped character
      }
      break;
    case Departure::kStrictLoopFunction:
      edits.push_back({d.offset, 0, "{"});
      edits.push_back({d.offset + d.length, 0, "}"});
      break;
    case Departure::kLongQuantifier:
      edits.push_back({d.offset, 0, "\\"});
      break;
    case Departure::kHtmlOpenComment:
      edits.push_back({d.offset + 1, 0, " "});
      break;
    case Departure::kHtmlCloseComment:
      edits.push_back({d.offset + 2, 0, " "});
      break;
    case Departure::kDoWhileEnd:
      edits.push_back({d.offset, 0, ";"});
      break;
    case Departure::kUpdatedLiteral:
      edits.push_back({d.offset, 0, ".a"});
      break;
  }
}

// A text rewritten from source, with the offset in source that each of its byte
// offsets (its end included) comes from. An inserted byte comes from the offset
// it was inserted at; a replacing one from the start of the bytes replaced up to
// the first that is not a space, and from their end after the last one, so that
// a token padded with spaces keeps both its ends.
struct Rewrite {
  std::string text;
  std::vector<std::size_t> origin;
};

void Apply(std::vector<Edit> edits, Rewrite& r) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  Rewrite out;
  std::size_t at = 0;
  const auto keep = [&](std::size_t end) {
    out.text.append(r.text, at, end - at);
    out.origin.insert(out.origin.end(), r.origin.begin() + static_cast<std::ptrdiff_t>(at),
                      r.origin.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  };
  for (const Edit& e : edits) {
    keep(e.offset);
    out.text += e.text;
    const std::size_t first = e.text.find_first_not_of(' '), last = e.text.find_last_not_of(' ');
    for (std::size_t k = 0; k < e.text.size(); ++k) {
      const std::size_t from = k <= first ? 0 : k > last ? e.length : std::min(k, e.length);
      out.origin.push_back(r.origin[e.offset + from]);
    }
    at += e.length;
  }
  keep(r.text.size());
  out.origin.push_back(r.origin.back());
  r = std::move(out);
}

// source with every departure our check notes rewritten; own: the offsets in
// source where our check records an error because of a departure (one it may
// note only in a later round, as a function under a loop once it gets past the
// function's end).
Rewrite ReadAlike(std::string_view source, Checker check, std::vector<std::size_t>& own) {
  Rewrite r{std::string(source), std::vector<std::size_t>(source.size() + 1)};
  for (std::size_t i = 0; i <= source.size(); ++i) r.origin[i] = i;
  for (;;) {
    std::vector<internal::Departure> departures;
    check(r.text, &departures);
    std::vector<Edit> edits;
    for (const internal::Departure& d : departures) {
      AddEdits(r.text, d, edits);
      if (d.finding != internal::Departure::kNoFinding) own.push_back(r.origin[d.finding]);
    }
    if (edits.empty()) return r;
    Apply(std::move(edits), r);
  }
}

}  // namespace

std::optional<internal::SyntaxFinding> OurCheck(std::string_view source, std::vector<internal::Departure>* departures) {
  Result<std::optional<internal::SyntaxFinding>> checked = internal::CheckProgram(source, departures);
  if (!checked.ok()) throw std::runtime_error(checked.error().message());
  return std::move(checked).value();
}

Comparison Compare(std::string_view source, Checker check) {
  std::optional<internal::SyntaxFinding> ours;
  Comparison c = CompareAsIs(source, check, ours);
  if (c.agree) return c;
  std::vector<std::size_t> own;
  const Rewrite alike = ReadAlike(source, check, own);
  if (alike.text == source) return c;
  std::optional<internal::SyntaxFinding> ours_alike;
  const Comparison again = CompareAsIs(alike.text, check, ours_alike);
  c.rewritten = alike.text;
  c.ours_rewritten = again.ours;
  c.theirs_rewritten = again.theirs;
  if (!again.agree) {
    c.difference = "the two sides differ on the rewritten text";
    return c;
  }
  // The edits change nothing that our check reads but the departures: our first
  // finding stays as it was, unless a departure made it. When it does not, our
  // check reads an edited place otherwise than as the departure it noted there,
  // a fault that the rewritten text alone would hide (the edit removes it, or
  // the oracle shares it there).
  const bool made_by_departure = ours && std::find(own.begin(), own.end(), ours->offset) != own.end();
  const bool kept = ours ? ours_alike && alike.origin[ours_alike->offset] == ours->offset &&
                               ours_alike->message == ours->message
                         : !ours_alike;
  if (!made_by_departure && !kept) {
    c.difference = "the rewrite changed our first finding, which no departure made";
    return c;
  }
  c.agree = true;
  c.difference.clear();
  c.skipped = "a departure of the oracle from the fifth edition, read alike when rewritten";
  if (!again.skipped.empty()) c.skipped += "; then " + again.skipped;
  return c;
}

}  // namespace korvo::js::oracle
