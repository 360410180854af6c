// Our expression check against the oracle, for the differential test and fuzz
// target: the same verdict, and for a refusal the same line, column, message and
// count of further errors, but for the deliberate differences that
// differential.cpp lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::js::oracle {

// What each side says about source, as "valid" or "Line %d:%d %s" with the
// count of further errors.
struct Comparison {
  std::string ours;
  std::string theirs;
  // Why the two are not compared (the oracle failed, the text is not of the
  // fifth edition, or a listed difference applies); empty when they are.
  std::string skipped;
  bool agree = true;
};

Comparison Compare(std::string_view source);

}  // namespace korvo::js::oracle
