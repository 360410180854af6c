// Syntax check of JavaScript expression lists (event-filter expressions, asset
// filters, proxy entity attributes). The expressions are only parsed, never
// evaluated.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvo/util/error.h"

namespace korvo::js {

// An error kind whose whole content is its message text. It converts to an
// ordinary korvo::Error carrying the same text.
class SyntaxError {
 public:
  explicit SyntaxError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }

  operator korvo::Error() const { return korvo::Error::New(message_); }  // NOLINT: implicit on purpose

 private:
  std::string message_;
};

// A SyntaxError whose text is the printf-style format filled with its values, numbers written as
// the C locale writes them ("1.5") whatever locale the caller has set.
SyntaxError NewSyntaxError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parses each expression, in list order, as a complete JavaScript program of the
// fifth edition (5.1) of the language; nothing is evaluated. The first one that
// does not parse gives "syntax error in expression %d: %s" with its index (from
// 0) and the parser's text, "(anonymous): Line %d:%d %s": the line and column
// (from 1) of the first error and its message. Lines end at LF, CR, CRLF, U+2028
// and U+2029; columns count characters, each byte that is not valid UTF-8 as
// one. An empty list, or one whose expressions all parse, gives no error.
//
// Counting errors: an error that leaves the grammar intact (an early error:
// an illegal return, a restriction of strict mode code, an invalid assignment
// target, the arity of an accessor, a duplicate property name, a reserved word
// written with escapes other than as a property name, \8 or \9 in a string,
// an unterminated comment) is
// recorded and the parse goes on. When the parse reaches the end of the text
// after more than one such error, " (and %d more errors)" follows with the number
// of the others. Any other error (a token that cannot continue the program, a
// malformed literal or regular expression, an undefined label, ...) ends the
// parse: it is reported when it is the first error, and no count is given, for
// the number of further errors is then unknown. Two restrictions of strict mode
// code end the parse too: a word reserved in strict mode code used as a label or
// as a name in an expression ("'use strict'; x = implements"; as the name of a
// variable, function, parameter or catch clause it is recorded), and eval,
// arguments or such a word as the name or a parameter of a function declaration
// or expression that only a directive of its own body makes strict (the first of
// them, as in "function eval() { 'use strict' }").
//
// Nesting deeper than 10,000 levels (brackets, operators, statements,
// functions) is refused with "Nesting deeper than 10000 levels". There is no
// limit on the length of an expression; time and memory are linear in it.
korvo::Error ParseExpressions(std::span<const std::string> expressions);

}  // namespace korvo::js
