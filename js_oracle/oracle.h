// A second opinion for tests and fuzz targets only: the esprima parser (Debian's
// node-esprima, a parser of the 2017 edition of the language) run in the
// duktape engine. It was the expression check before the parser of our own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::js::oracle {

struct Verdict {
  enum Kind {
    kValid,
    kInvalid,
    kEngineFailure,  // the engine gave up (memory, recursion, its own regular-expression limits)
  };
  Kind kind = kValid;
  // kInvalid: the first error, its line and column counted as our checker counts
  // them (from the error's place in the text); kEngineFailure: what failed.
  std::size_t line = 0, column = 0;
  std::string message;
  // kInvalid: the number of further errors the tolerant mode of the parser
  // found, when that mode reached the end of the text.
  std::size_t more_errors = 0;
  bool tolerant_completed = false;
  // The text uses syntax of later editions (arrow functions, classes, let and
  // const, template literals, spread, destructuring, shorthand properties and
  // methods, generators, ...) or a regular-expression flag the fifth edition
  // does not have: it is not an input of the fifth edition.
  bool later_syntax = false;
};

// Parses source as a script. Not reentrant across threads: calls are serialised.
Verdict Check(std::string_view source);

}  // namespace korvo::js::oracle
