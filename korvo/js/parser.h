// The syntax check of one source text: a parser of the whole program grammar of
// the fifth edition (5.1) of the language, which keeps no tree and evaluates
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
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
// Time and memory are linear in the size of the source. The check uses up to
// 64 KiB of the caller's stack for nesting, less where less is left: it keeps
// 16 KiB of what is left free for its other frames (48 KiB with the address
// sanitizer), and where not even that is left, it uses none of it. A source
// nested deeper than its share of the caller's stack holds is checked again on a
// thread of its own with a 256 MiB stack (address space, touched only as deep as
// the nesting goes), which holds the deepest nesting allowed. Where the address
// space is limited, the thread gets the largest smaller stack to be had; a
// source that needs more than that throws std::bad_alloc, as any allocation that
// fails does. When the thread cannot be made (a quota on processes, say), the
// check fails with "could not make a thread with a larger stack: " and the
// system's reason.
//
// departures, when not null, receives the departures (see korvo/js/lexer.h) the
// check met, in the order met, up to where it stopped.
Result<std::optional<SyntaxFinding>> CheckProgram(std::string_view source,
                                                  std::vector<Departure>* departures = nullptr);

// The calling thread's stack: its lowest address and its end, both 0 when
// they cannot be told.
struct StackBounds {
  std::uintptr_t low = 0, high = 0;
};

// As the check measures the caller's stack, asked once per thread: for the main
// thread from what the kernel set up at exec (the end of the program's file
// name, the stack's limit), for another thread, or where that does not tell,
// ThreadLibraryStack.
StackBounds ThreadStack();

// As the thread library tells it (pthread_getattr_np), which for the main
// thread reads the process's memory map.
StackBounds ThreadLibraryStack();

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
