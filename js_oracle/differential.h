// Our expression check against the oracle, for the differential test and fuzz
// target: the same verdict, and for a refusal the same line, column, message and
// count of further errors, but for the deliberate differences that
// differential.cpp lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/js/lexer.h"
#include "korvo/js/parser.h"

namespace korvo::js::oracle {

// What each side says about source, as "valid" or "Line %d:%d %s" with the
// count of further errors.
struct Comparison {
  std::string ours;
  std::string theirs;
  // Why the two are not compared (the oracle failed, the text is not of the
  // fifth edition, or a listed difference applies); empty when they are.
  std::string skipped;
  // Where the oracle departs from the fifth edition: the text compared in place
  // of source, and what each side says about it.
  std::string rewritten, ours_rewritten, theirs_rewritten;
  bool agree = true;
  std::string difference;  // when they do not agree: how
};

// Our check: OurCheck, or a stand-in for it in the tests of the comparison
// itself.
using Checker = std::optional<internal::SyntaxFinding> (*)(std::string_view source,
                                                           std::vector<internal::Departure>* departures);

// internal::CheckProgram; a check that could not run (no thread for a deep
// source) throws std::runtime_error with its message.
std::optional<internal::SyntaxFinding> OurCheck(std::string_view source, std::vector<internal::Departure>* departures);

Comparison Compare(std::string_view source, Checker check = OurCheck);

}  // namespace korvo::js::oracle
