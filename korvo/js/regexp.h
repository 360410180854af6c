// The pattern grammar of regular-expression literals.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace korvo::js::internal {

// Checks the pattern of a regular-expression literal (the text between the
// slashes, UTF-8). Returns null when it is valid, else the reason, for example
// "nothing to repeat". Time is linear in the pattern; no recursion.
//
// The grammar is the pattern grammar of the fifth edition with the extensions
// that engines of that edition shared: "]", "{" and "}" stand for themselves
// where they cannot close a class or form a quantifier; any character may be
// escaped to stand for itself, except the letter c, which must be followed by
// a letter; \x and \u take exactly two and four hexadecimal digits; inside a
// class, \1 to \377 are octal escapes and \8, \9 the digits, and a range may
// follow a class escape (as in [\d-z], where "-" stands for itself). Outside a
// class, \0 must not be followed by a digit and \1 to \999999999 are
// backreferences, none beyond the number of capturing groups of the pattern.
// Assertions (^ $ \b \B and lookaheads) cannot be repeated; the numbers of a
// quantifier may have any number of digits, {,m} is a quantifier too (read as
// {0,m}, so "x{,5}+" has nothing to repeat), and {n,m} needs n <= m.
//
// long_quantifiers, when not null, receives the offset in pattern of the "{" of
// each quantifier met with a number of ten digits or more, which engines read
// as text (a departure: see Departure in korvo/js/lexer.h).
const char* CheckRegExpPattern(std::string_view pattern, std::vector<std::size_t>* long_quantifiers = nullptr);

}  // namespace korvo::js::internal
