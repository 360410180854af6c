// The syntax check of one source text: a parser of the whole program grammar of
// the fifth edition (5.1) of the language, which keeps no tree and evaluates
// nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/js/lexer.h"
#include "korvo/util/error.h"

namespace korvo::js::internal {

// Deeper nesting (of statements, brackets, operators, functions) is refused with
// the message kNestingTooDeep, before any stack could run out.
inline constexpr std::size_t kMaxNestingDepth = 10000;
inline constexpr std::string_view kNestingTooDeep = "Nesting deeper than 10000 levels";

struct SyntaxFinding {
  std::size_t offset;        // of the first error, in bytes
  LineColumn at;             // of the first error
  std::string message;       // of the first error
  std::size_t more_errors;   // the number of further errors; see CheckProgram
  bool stopped;              // the check stopped at an error before the end of the source
};

// Checks source as a whole program: nothing when it is valid, else the first
// error. Errors that leave the grammar intact (early errors: an illegal return,
// the restrictions of strict mode code, invalid assignment targets, accessor
// arity, duplicate property names, reserved words written with escapes (but as
// property names), \8 and \9 in strings, an unterminated comment) are counted
// and the check goes on; at the first error the grammar cannot go on from, or
// at one of the two restrictions of strict mode code that ParseExpressions
// (korvo/js/expressions.h) names as ending it, it stops. more_errors is the
// number of errors after the first when the check reached the end of the
// source, and 0 when it stopped early (their number is then unknown).
//
// Time and memory are linear in the size of the source. The check runs on the
// caller's stack while the source's nesting fits in its share of it
// (CallerStackShare, korvo/js/stack.h); a source nested deeper is checked again
// on a large stack (RunOnLargeStack), which holds the deepest nesting allowed.
// Where the address space is limited and that stack is smaller, a source that
// outgrows it throws std::bad_alloc, as any allocation that fails does. When no
// thread can be made for the large stack (a quota on processes, say), the check
// fails with "could not make a thread with a larger stack: " and the system's
// reason.
//
// departures, when not null, receives the departures (see korvo/js/lexer.h) the
// check met, in the order met, up to where it stopped.
Result<std::optional<SyntaxFinding>> CheckProgram(std::string_view source,
                                                  std::vector<Departure>* departures = nullptr);

struct ListFinding {
  std::size_t index;  // of the first source with an error, from 0
  SyntaxFinding finding;
};

// Checks each source in order as CheckProgram does, up to the first with an
// error: nothing when all are valid. The move to a thread with a large stack is
// paid at most once per list: the first source that outgrows the caller's stack
// is checked again there, and so is every source after it, on the same thread;
// the stack's pages are given back once, after the last. When that thread cannot
// be made, the check fails with "cannot check expression <index>: " and
// CheckProgram's error.
Result<std::optional<ListFinding>> CheckPrograms(std::span<const std::string> sources);

}  // namespace korvo::js::internal
