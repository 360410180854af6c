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
// the C locale writes them ("1.5") and rounded to nearest ("%.2f" of 1234567.885 is "1234567.89"),
// whatever locale and rounding mode the caller has set.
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
//
// The caller's stack: the check needs 5 KiB of the calling thread's stack at
// the least, and uses up to about 71 KiB of it: 64 KiB for nesting, the rest for
// its other frames. Where less is left, nesting gets what is left less 7 KiB,
// which the other frames and the move to the large stack (below) take, and none
// where not even 7 KiB is left: the check then moves at once. So an expression
// that what is left holds is checked there, and with 6 KiB or more left at the
// call, the last 1 KiB of the stack stays untouched. (Measured in an optimised
// build on x86-64 with AVX-512 registers, which the dynamic linker saves on the
// stack when it binds a symbol on first use: 4.7 KiB where a thread's first
// check moves at once. With the address sanitizer the check needs 10 KiB and
// keeps 16 KiB.) The stack is measured where it can be: the thread's own, or the
// alternate signal stack a handler runs on (sigaltstack). On a stack that it
// cannot measure (a coroutine's, from ucontext or a fibre library) the check
// takes 11 KiB to be left, which a caller there must have free (20 KiB with the
// address sanitizer).
//
// What stays in the process: an expression nested deeper than its share of the
// caller's stack holds is checked again, with the rest of the list, on a thread
// made for it, whose stack is 256 MiB of address space. That stack is mapped by
// the first check that needs it and kept for the life of the process; its pages
// are given back lazily after each check (the kernel takes them when memory runs
// short) and stay resident until then: 1.1 to 5.4 MiB after a check 10,000
// levels deep, by the kind of nesting (Release build). A second such check while
// it is in use maps a stack of its own and unmaps it after. A child forked
// meanwhile finds the stack free and waits on nothing the check left behind. A
// request to cancel the calling thread (pthread_cancel) waits until that thread
// is done. When no thread can be made (a quota on processes), the check fails
// with "cannot check expression %d: could not make a thread with a larger stack:
// " and the system's reason; where the address space has no room for any stack
// that holds the expression, it throws std::bad_alloc.
korvo::Error ParseExpressions(std::span<const std::string> expressions);

}  // namespace korvo::js
