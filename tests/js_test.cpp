/*
 * Runs lists of JavaScript sources through ParseExpressions and compares the Error that comes
 * back, mainly by its exact text, so a changed word, column or count shows up as a failure. The
 * parameterised cases test the whole message with its frame, which names the failing expression by
 * its index from 0. The tables of rows go through Check, which strips that frame, and ExpectRows,
 * which compares row by row. Later tests make the same call on threads with chosen stack sizes, in
 * a child process that cannot make threads, from a cancelled thread and from several threads at
 * once, because deeply nested sources are checked on a separate large stack. Positions are
 * line:column, both counted from 1.
 */
#include "korvo/js/expressions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "korvo/js/parser.h"
#include "tests/helpers.h"

namespace korvo::js {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reserves the full size first, so the large sources below are built with one allocation. With
// times at 0 the result is empty. The product is not checked for overflow; the largest result here
// is about 1 MiB.
std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// ParseExpressions on lists: the whole message.
struct Case {
  // Becomes the last part of the googletest name through the lambda at the end of the suite, so it
  // must be unique in the list and made of letters, digits or underscores.
  const char* name;
  // The order matters: the index in the expected message is the position in this list.
  std::vector<std::string> expressions;
  std::string want;  // empty for no error
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct, which tell nothing and differ from
// run to run.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ParseExpressionsTest : public ::testing::TestWithParam<Case> {};

// Tests the text and the truth value apart: an Error that carries text but converts to false, or
// the reverse, passes one of the two assertions and fails the other.
TEST_P(ParseExpressionsTest, Message) {
  const Case& c = GetParam();
  const Error err = ParseExpressions(c.expressions);
  EXPECT_EQ(err.message(), c.want);
  EXPECT_EQ(static_cast<bool>(err), !c.want.empty());
}

// Expected positions can be worked out by hand. "1 +" has three characters, so the end of input is
// column 4. "x = /a[/" has eight; the "/" after "[" belongs to the character class, so the literal
// is still open at column 9. In FirstFailureNamed both "b ==" and "c +" are incomplete, and the
// message names index 1, the earlier one. NulByte passes the length 5 to std::string because the
// constructor without a length would stop at the zero byte and leave "a ", a valid program.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseExpressionsTest,
    ::testing::Values(
        Case{"EmptyList", {}, ""},
        Case{"EmptyText", {""}, ""},
        Case{"OnlySpaceAndComments", {" \t\n// a comment\n/* another */"}, ""},
        Case{"TwoStatements", {"a = 1; b = 2"}, ""},
        Case{"FilterExpressions",
             {"event.check.status == 2", "entity.system.os === 'linux' && /^web-\\d+/.test(entity.name)",
              "var f = function (x) { return x * x; }; f(2) > 3 ? 'big' : 'small'"},
             ""},
        Case{"NotASingleExpression", {"if (a) { b() } else { for (;;) {} }"}, ""},
        Case{"EndAfterOperator", {"1 +"},
             "syntax error in expression 0: (anonymous): Line 1:4 Unexpected end of input"},
        Case{"FirstFailureNamed", {"a == 1", "b ==", "c +"},
             "syntax error in expression 1: (anonymous): Line 1:5 Unexpected end of input"},
        Case{"SecondLine", {"true", "a = 1\n  b c"},
             "syntax error in expression 1: (anonymous): Line 2:5 Unexpected identifier"},
        Case{"CrLf", {"a\r\n\r\n +)"}, "syntax error in expression 0: (anonymous): Line 3:3 Unexpected token )"},
        Case{"ColumnsCountCharacters", {"'\xc3\xa9' +)"},
             "syntax error in expression 0: (anonymous): Line 1:6 Unexpected token )"},
        Case{"UnexpectedString", {"a 'x'"}, "syntax error in expression 0: (anonymous): Line 1:3 Unexpected string"},
        Case{"UnexpectedNumber", {"a 1"}, "syntax error in expression 0: (anonymous): Line 1:3 Unexpected number"},
        Case{"UnexpectedReservedWord", {"a enum"},
             "syntax error in expression 0: (anonymous): Line 1:3 Unexpected reserved word"},
        // The reason after the colon is ours; the former checker gave none.
        Case{"InvalidRegExp", {"/(/"},
             "syntax error in expression 0: (anonymous): Line 1:4 Invalid regular expression: unterminated group"},
        Case{"UnterminatedRegExp", {"x = /a[/"},
             "syntax error in expression 0: (anonymous): Line 1:9 Invalid regular expression: missing /"},
        Case{"SeveralErrors", {"return 1; return 2; return 3"},
             "syntax error in expression 0: (anonymous): Line 1:7 Illegal return statement (and 2 more errors)"},
        Case{"NulByte", {std::string("a \0 b", 5)},
             "syntax error in expression 0: (anonymous): Line 1:3 Unexpected token ILLEGAL"},
        Case{"InvalidUtf8", {"a \xff\xfe b"},
             "syntax error in expression 0: (anonymous): Line 1:3 Unexpected token ILLEGAL"},
        Case{"InvalidUtf8InString", {"'\x80\xff'"}, ""},
        // Syntax of later editions, which the former checker (a parser of the 2017
        // edition) took: the check follows the fifth edition and refuses it.
        Case{"LetIsAnIdentifier", {"let f = 1"},
             "syntax error in expression 0: (anonymous): Line 1:5 Unexpected identifier"},
        Case{"NoArrowFunctions", {"f = (x) => x"},
             "syntax error in expression 0: (anonymous): Line 1:10 Unexpected token >"},
        Case{"NoClasses", {"class A {}"},
             "syntax error in expression 0: (anonymous): Line 1:1 Unexpected reserved word"},
        Case{"NoTemplateLiterals", {"`t${f(2)}`"},
             "syntax error in expression 0: (anonymous): Line 1:1 Unexpected token ILLEGAL"},
        Case{"NoExponentOperator", {"x ** 2"},
             "syntax error in expression 0: (anonymous): Line 1:4 Unexpected token *"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// One program: "valid", or the error text after "(anonymous): ".
std::string Check(const std::string& source) {
  // A list of one, so the index in the frame is known to be 0 and can be part of the fixed prefix.
  // rfind with position 0 can match at the start alone, which makes it a starts-with test. An
  // error with another frame, such as one that is not a syntax error, comes back marked
  // "unexpected frame: " with its full text, so it cannot pass for an expected row.
  const Error err = ParseExpressions(std::vector<std::string>{source});
  if (!err) return "valid";
  const std::string prefix = "syntax error in expression 0: (anonymous): ";
  const std::string& text = err.message();
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : "unexpected frame: " + text;
}

// Both fields are C strings, so a source with a zero byte would be cut at that byte when Check
// takes it as a std::string. Such a source belongs in the Case table above, which holds
// std::string.
struct Row {
  const char* source;
  const char* want;
};

// Uses EXPECT_EQ, not ASSERT_EQ, so one failing row does not hide the rows after it. The failure
// location is this loop whatever the table, which is why the source is printed along with it.
void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(Check(row.source), row.want) << "source: " << row.source;
}

TEST(Check, LinesAndColumns) {
  ExpectRows({
      {"a +\n", "Line 2:1 Unexpected end of input"},
      {"a\rb c", "Line 2:3 Unexpected identifier"},
      {"a\r\nb c", "Line 2:3 Unexpected identifier"},
      {"a\n\rb c", "Line 3:3 Unexpected identifier"},
      {"a\xe2\x80\xa8 b c", "Line 2:4 Unexpected identifier"},   // U+2028
      {"a\xe2\x80\xa9 b c", "Line 2:4 Unexpected identifier"},   // U+2029
      {"'\xf0\x9f\x98\x80' +)", "Line 1:6 Unexpected token )"},  // one column beyond the first plane too
      {"'\xff\xfe' +)", "Line 1:7 Unexpected token )"},          // each invalid byte is a column
      {"/* \n */ a b", "Line 2:7 Unexpected identifier"},
      {"a // \n b c", "Line 2:4 Unexpected identifier"},
      {"\t\ta b", "Line 1:5 Unexpected identifier"},
      {"/a\r\n/", "Line 1:4 Invalid regular expression: missing /"},  // the literal ends at the line end
  });
}

TEST(Check, Comments) {
  ExpectRows({
      {"a /* b */ + c // d", "valid"},
      {"/* a */ /* b */", "valid"},
      {"a /* b", "Line 1:7 Unexpected token ILLEGAL"},
      // The fifth edition has no HTML-like comments: "<!--" is < ! -- and "-->" is -- >.
      {"if (x <!--y) {}", "valid"},
      {"a <!-- b", "valid"},
      {"a <!-- not a comment", "Line 1:12 Unexpected identifier"},
      {"--> not a comment", "Line 1:3 Unexpected token >"},
      {"a\n  --> b", "Line 2:5 Unexpected token >"},
      {"a /*\n*/ --> b", "Line 2:6 Unexpected token >"},
      {"x = a --> b", "valid"},  // (a--) > b
      {"a --> b c", "Line 1:9 Unexpected identifier"},
  });
}

// A semicolon is supplied where the next token does not fit and a line break, "}" or the end of
// input precedes it. So "a ++b" takes "++" as postfix and fails at b, while "a\n++\nb" reads as a;
// ++b. None is supplied inside the header of a for, so "for (\n;) {}" fails at ")", nor to stand
// for an empty statement, so "if (a) else b" fails at else.
TEST(Check, AutomaticSemicolons) {
  ExpectRows({
      {"a = 1\nb = 2", "valid"},
      {"{ a } b", "valid"},
      {"a\n++b", "valid"},
      {"a\n++\nb", "valid"},
      {"a ++b", "Line 1:5 Unexpected identifier"},
      {"x = a\n(b)", "valid"},  // no semicolon: a call
      {"return\n1", "Line 1:7 Illegal return statement"},
      {"function f() { return\n1 }", "valid"},
      {"for (;;\n) {}", "valid"},
      {"for (\n;) {}", "Line 2:2 Unexpected token )"},
      // No semicolon is inserted after do-while but before a line break, "}" or the end.
      {"do x; while (0) y", "Line 1:17 Unexpected identifier"},
      {"do ; while (0) x", "Line 1:16 Unexpected identifier"},
      {"do ; while (0)\nx; do ; while (0); x; { do ; while (0) } do {} while (0)", "valid"},
      {"a 'b\\\nc'", "Line 1:3 Unexpected string"},  // a string continued over lines is not a line break
      {"if (a) else b", "Line 1:8 Unexpected token else"},
  });
}

// A leading zero followed by octal digits makes an octal literal, which takes no fraction: "07.5"
// is 07 and then the number .5 at column 3. With an 8 or 9 the literal is decimal, so "09.5" is
// one number. In "3..toString()" the first dot belongs to the number and the second one is the
// member access. A broken escape is reported where it goes wrong, not at the start of the string:
// in '\x4' the closing quote at column 5 stands where the second hexadecimal digit should be.
TEST(Check, Literals) {
  ExpectRows({
      {"x = [1, , 2, ]; y = {a: 1, 'b': 2, 3: 4, if: 5, null: 6,}", "valid"},
      {"0x1F + 0X0a + 017 + 08 + 09.5 + 1.5e-3 + .5 + 5. + 1E+2 + 3..toString()", "valid"},
      {"0x", "Line 1:3 Unexpected token ILLEGAL"},
      {"3in x", "Line 1:2 Unexpected token ILLEGAL"},
      {"1e+", "Line 1:4 Unexpected token ILLEGAL"},
      {"01a", "Line 1:3 Unexpected token ILLEGAL"},
      {"07.5", "Line 1:3 Unexpected number"},
      {"0b1", "Line 1:2 Unexpected token ILLEGAL"},  // binary numbers are of a later edition
      {"'\\n\\t\\x41\\u0041\\101\\0\\\n\\q' + \"'\"", "valid"},
      {"'\\08' + '\\09'", "valid"},  // \0, then a digit
      {"'\\x4'", "Line 1:5 Invalid hexadecimal escape sequence"},
      {"'\\u004'", "Line 1:7 Unexpected token ILLEGAL"},
      {"'\\u{41}'", "Line 1:4 Unexpected token ILLEGAL"},
      {"'\\8'", "Line 1:4 Unexpected token ILLEGAL"},
      {"'abc", "Line 1:1 Unexpected token ILLEGAL"},
      {"'a\nb'", "Line 1:1 Unexpected token ILLEGAL"},
      {"'a\xe2\x80\xa8'", "Line 1:1 Unexpected token ILLEGAL"},
      {"true = 1", "Line 1:5 Invalid left-hand side in assignment"},
  });
}

TEST(Check, Identifiers) {
  ExpectRows({
      {"$ = _ + a1 + \xc3\xa9t\xc3\xa9 + \xce\xbb + \xe4\xb8\xad + a\xcc\x81 + \xf0\x9d\x92\xb3", "valid"},
      {"a\\u0062c = \\u0061", "valid"},
      {"a.if + a.class + a.true + a.null", "valid"},
      // After "." and as a property name any identifier name stands, a reserved word written with escapes too.
      {"a.\\u0076ar + a . \\u0069f + a.\\u0074rue + a.n\\u0075ll", "valid"},
      {"x = {\\u0076ar: 1, 'a': \\u0061, get \\u0069f() {}, \\u0074his: 2}", "valid"},
      {"v\\u0061r x", "Line 1:1 Keyword must not contain escaped characters"},
      {"x = {a: \\u0074rue}", "Line 1:9 Keyword must not contain escaped characters"},
      {"x = a[\\u0074his]", "Line 1:7 Keyword must not contain escaped characters"},
      {"\\u0030", "Line 1:7 Unexpected token ILLEGAL"},
      {"a\\x", "Line 1:3 Unexpected token ILLEGAL"},
      {"a\xe2\x82\xac", "Line 1:2 Unexpected token ILLEGAL"},  // a symbol
      {"a + if", "Line 1:5 Unexpected token if"},
      {"a + null b", "Line 1:10 Unexpected identifier"},
      {"const a = 1", "Line 1:1 Unexpected reserved word"},
      {"x.y = super", "Line 1:7 Unexpected reserved word"},
      {"yield = let + static + implements", "valid"},
  });
}

TEST(Check, ReservedWords) {
  // Words with a meaning in the grammar, the literals null, true and false among them: the message
  // names the word. Column 5 is the first one after "var ".
  for (const char* word : {"break", "case", "catch", "continue", "debugger", "default", "delete", "do", "else",
                           "finally", "for", "function", "if", "in", "instanceof", "new", "return", "switch", "this",
                           "throw", "try", "typeof", "var", "void", "while", "with", "null", "true", "false"}) {
    EXPECT_EQ(Check(std::string("var ") + word), std::string("Line 1:5 Unexpected token ") + word);
  }
  // Words reserved without a use in the fifth edition share one message that leaves the word out,
  // so it is streamed to tell failures apart.
  for (const char* word : {"class", "const", "enum", "export", "extends", "import", "super"}) {
    EXPECT_EQ(Check(std::string("var ") + word), "Line 1:5 Unexpected reserved word") << word;
  }
  // Plain identifiers outside strict mode code and refused inside it, so both are tested. The
  // directive with its space takes 14 characters and "var " four more, which puts the word at
  // column 19.
  for (const char* word : {"implements", "interface", "let", "package", "private", "protected", "public", "static",
                           "yield"}) {
    EXPECT_EQ(Check(std::string("var ") + word), "valid") << word;
    EXPECT_EQ(Check(std::string("'use strict'; var ") + word), "Line 1:19 Use of future reserved word in strict mode")
        << word;
  }
  // Near misses: beginnings of reserved words ("b", "cas"), reserved words with more letters
  // ("breaks", "within") and other letter case ("IF", "truE"). A keyword lookup that compared just
  // a prefix, or ignored case, would fail here. eval, arguments and undefined are ordinary names
  // too outside strict mode code.
  for (const char* word : {"b", "br", "breaks", "cas", "catches", "classy", "d", "dox", "eval", "arguments", "undefined",
                           "fo", "forr", "functions", "i", "iff", "inn", "instance", "nul", "nulls", "tru", "thiss",
                           "variable", "voids", "wit", "within", "xwhile", "Null", "IF", "truE"}) {
    EXPECT_EQ(Check(std::string("var ") + word), "valid") << word;
  }
}

TEST(Check, RegularExpressions) {
  ExpectRows({
      {"a = /b/gim.test(c) / d; e /= 2", "valid"},
      {"x = /[/]/ + /=/ + /\\//", "valid"},
      {"/(?:a|b)*?c{1,3}[^\\d\\s-]\\1(x)\\b$/", "valid"},
      {"/a{/ + /a{1,/ + /]/ + /}/ + /\\k<a>/ + /[\\d-z]/ + /[\\8\\377]/ + /\\ca/", "valid"},
      {"/(((a{1000}){1000}){1000}){1000}/", "valid"},  // checked, not compiled: no size blows up
      {"/a/x", "Line 1:5 Invalid regular expression flags"},
      {"/a/gg", "Line 1:6 Invalid regular expression flags"},
      {"/a/\\u0067", "Line 1:10 Unexpected token ILLEGAL"},
      {"/a\n/", "Line 2:1 Invalid regular expression: missing /"},
      {"/a\\", "Line 1:4 Invalid regular expression: missing /"},
      {"/)/", "Line 1:4 Invalid regular expression: unmatched ')'"},
      {"/a**/", "Line 1:6 Invalid regular expression: nothing to repeat"},
      {"/(?=a)*/", "Line 1:9 Invalid regular expression: nothing to repeat"},
      {"/a{2,1}/", "Line 1:9 Invalid regular expression: numbers out of order in {} quantifier"},
      // The numbers of a quantifier have any number of digits.
      {"/a{99999999999}/ + /a{0,99999999999999999999}/ + /a{0000000000001,2}/ + /a{99999999999,}/", "valid"},
      {"/a{1000000000,1}/", "Line 1:18 Invalid regular expression: numbers out of order in {} quantifier"},
      {"/a{10000000000,9999999999}/", "Line 1:28 Invalid regular expression: numbers out of order in {} quantifier"},
      {"/a{99999999999999999999,99999999999999999998}/",
       "Line 1:47 Invalid regular expression: numbers out of order in {} quantifier"},
      {"/{99999999999}/", "Line 1:16 Invalid regular expression: nothing to repeat"},
      {"/(?=a){1234567890,}/", "Line 1:21 Invalid regular expression: nothing to repeat"},
      {"/(?<a>x)/", "Line 1:10 Invalid regular expression: invalid group"},
      {"/(a)\\2/", "Line 1:8 Invalid regular expression: invalid backreference"},
      {"/\\01/", "Line 1:6 Invalid regular expression: invalid escape"},
      {"/\\c1/", "Line 1:6 Invalid regular expression: invalid escape"},
      {"/\\x1/", "Line 1:6 Invalid regular expression: invalid escape"},
      {"/[b-a]/", "Line 1:8 Invalid regular expression: range out of order in character class"},
      {"/[a-\\d]/", "Line 1:9 Invalid regular expression: invalid character class range"},
  });
}

// A missing part is reported just after what was read: "try {}" has six characters and gives
// column 7, and a second default clause is placed after its colon. "do a while (b)" fails at while
// because the body has no semicolon and no line break that would supply one.
TEST(Check, Statements) {
  ExpectRows({
      {"var a, b = 1, c; ; {} if (a) b; else c; do a; while (b); while (a) b;", "valid"},
      {"for (;;) {} for (a;b;c) {} for (var i = 0, n; i < n; i++) {} for (a in b) {} for (var k in o) {}", "valid"},
      {"for (a.b in c); for ((a) in b); for (var a = 1 in b);", "valid"},
      {"switch (a) { case 1: b; case 2: default: c; break; }", "valid"},
      {"try { a } catch (e) { b } finally { c } try {} catch (e) {} try {} finally {}", "valid"},
      {"with (a) b; throw c; debugger; function f() {} x: y: z;", "valid"},
      // Function declarations where the grammar has a statement, as engines took them outside strict mode code.
      {"if (a) function f() {} else function g() {}", "valid"},
      {"while (a) function f() {} do function g() {} while (a); for (;;) function h() {}", "valid"},
      {"for (x in y) function f() {} a: function g() {} b: while (a) function h() {}", "valid"},
      {"var", "Line 1:4 Unexpected end of input"},
      {"var 1", "Line 1:5 Unexpected number"},
      {"var [a] = b", "Line 1:5 Unexpected token ["},
      {"try {}", "Line 1:7 Missing catch or finally after try"},
      {"try {} catch () {}", "Line 1:15 Unexpected token )"},
      {"switch (a) { default: default: }", "Line 1:31 More than one default clause in switch statement"},
      {"throw\na", "Line 1:6 Illegal newline after throw"},
      {"function () {}", "Line 1:10 Unexpected token ("},
      {"function f(a,) {}", "Line 1:14 Unexpected token )"},
      {"do a while (b)", "Line 1:6 Unexpected token while"},
  });
}

// "in" is not an operator in the initialiser of for outside brackets, so that
// it can begin the for-in form.
TEST(Check, InInForInitialisers) {
  // Brackets of any kind and function bodies allow "in" again, and so does the middle operand of a
  // conditional, but not its last one. In "for (var i = a ? b : c in d;;);" the initialiser
  // therefore ends at c and "in" starts the for-in form, which makes the first ";" at column 28
  // unexpected. Two declarations rule out for-in, so there "in" itself is the unexpected token. A
  // left-hand side that cannot be assigned to is reported just after it, as the 1 at column 6 is
  // at column 7.
  ExpectRows({
      {"for (var i = (a in b); i < c; i++) {}", "valid"},
      {"for (var i = [a in b], j = {x: a in b}; ;) {}", "valid"},
      {"for (var i = f(a in b), j = c[a in b]; ;) {}", "valid"},
      {"for (var i = function () { return a in b }; ;) {}", "valid"},
      {"for (var i = a ? b in c : d; ;) {}", "valid"},
      {"for (i = 0, j = (a in b); ;) {}", "valid"},
      {"for (var a, b in c);", "Line 1:15 Unexpected token in"},
      {"for (a, b in c;;);", "Line 1:11 Unexpected token in"},
      {"for (var i = a ? b : c in d;;);", "Line 1:28 Unexpected token ;"},  // for-in, then ";;"
      {"for (1 in a);", "Line 1:7 Invalid left-hand side in for-in"},
      {"for (a = 1 in b);", "Line 1:11 Invalid left-hand side in for-in"},
      {"for (f() in b);", "Line 1:9 Invalid left-hand side in for-in"},
  });
}

// Names and property accesses can be assigned to, and parentheses around them change nothing; a
// call cannot, though a property of its result can. The position is just past the operand, not at
// the operator: "a + b = c" gives column 6. In "++a++" the postfix part binds first, so the prefix
// operator finds a++ as its operand, and the error follows all five characters.
TEST(Check, AssignmentTargets) {
  ExpectRows({
      {"a = b = c; a.b = c; a[b] = c; (a) = b; ((a.b)) += c; a++; --a.b; new a().b = c; f().x = 1", "valid"},
      {"1 = 2", "Line 1:2 Invalid left-hand side in assignment"},
      {"a + b = c", "Line 1:6 Invalid left-hand side in assignment"},
      {"(a, b) = c", "Line 1:7 Invalid left-hand side in assignment"},
      {"(a = b) = c", "Line 1:8 Invalid left-hand side in assignment"},
      {"[a] = b", "Line 1:4 Invalid left-hand side in assignment"},
      {"f() = 1", "Line 1:4 Invalid left-hand side in assignment"},
      {"this = 1", "Line 1:5 Invalid left-hand side in assignment"},
      {"a++ = 1", "Line 1:4 Invalid left-hand side in assignment"},
      {"++a++", "Line 1:6 Invalid left-hand side in assignment"},
      {"++1", "Line 1:4 Invalid left-hand side in assignment"},
  });
}

// Labels and enclosing loops are forgotten at a function boundary, so a break inside a nested
// function cannot name a label outside it. A label ends with its statement and may then be used
// again, as in "a: { break a; } a: ;". For continue the label must belong to a loop: in "a: b:
// while (1)" both do, in "a: if (1) while (1)" a belongs to the if. An illegal return is placed at
// the end of the token before it, column 3 in "x; return 1"; with nothing before it, after the
// word itself, column 7.
TEST(Check, JumpsAndLabels) {
  ExpectRows({
      {"a: while (1) { b: for (;;) { continue a; break b; } }", "valid"},
      {"a: b: while (1) { continue b; continue a; }", "valid"},
      {"a: { break a; } a: ;", "valid"},
      {"while (1) { break; continue; } switch (a) { case 1: break; }", "valid"},
      {"a: while (1) { (function () { while (1) break; })() }", "valid"},
      {"break", "Line 1:6 Illegal break statement"},
      {"break;", "Line 1:7 Illegal break statement"},
      {"continue", "Line 1:9 Illegal continue statement"},
      {"switch (a) { case 1: continue; }", "Line 1:31 Illegal continue statement"},
      {"while (1) { break x; }", "Line 1:20 Undefined label 'x'"},
      {"a: while (1) { (function () { break a; })() }", "Line 1:38 Undefined label 'a'"},
      {"a: a: ;", "Line 1:6 Label 'a' has already been declared"},
      {"a: { continue a; }", "Line 1:16 Illegal continue statement: 'a' does not denote an iteration statement"},
      {"a: if (1) while (1) continue a;",
       "Line 1:31 Illegal continue statement: 'a' does not denote an iteration statement"},
      {"return 1", "Line 1:7 Illegal return statement"},
      {"x; return 1", "Line 1:3 Illegal return statement"},
      {"function f() { return 1 } (function () { return })", "valid"},
      {"(a): b", "Line 1:4 Unexpected token :"},
  });
}

// get and set are accessors when a property name follows them and plain names before a colon. Keys
// are compared by name, so set a and set 'a' clash. A getter and a setter of one name go together;
// a second one of the same sort, or a data property beside an accessor, is refused at the later
// key. Repeated data properties are accepted here and refused in strict mode code. A wrong
// parameter count is reported after the closing parenthesis, because the count is known there.
TEST(Check, Functions) {
  ExpectRows({
      {"function f(a, b) { function g() {} return a + b } f = function g(c) {}; (function () {})()", "valid"},
      {"x = {get a() { return 1 }, set a(v) {}, get 'b'() {}, set 1(v) {}, get: 1, set: 2}", "valid"},
      {"x = {get a(b) {}}", "Line 1:14 Getter must not have any formal parameters"},
      {"x = {set a() {}}", "Line 1:13 Setter must have exactly one formal parameter"},
      {"x = {set a(b, c) {}}", "Line 1:17 Setter must have exactly one formal parameter"},
      {"x = {a() {}}", "Line 1:7 Unexpected token ("},  // methods are of a later edition
      {"x = {a, b}", "Line 1:7 Unexpected token ,"},    // as are shorthand properties
      {"x = {a: 1, get a() {}}", "Line 1:16 Object literal may not have data and accessor property with the same name"},
      {"x = {get a() {}, a: 1}", "Line 1:18 Object literal may not have data and accessor property with the same name"},
      {"x = {get a() {}, get a() {}}",
       "Line 1:22 Object literal may not have multiple get/set accessors with the same name"},
      {"x = {get a() {}, set a(v) {}, set 'a'(w) {}}",
       "Line 1:35 Object literal may not have multiple get/set accessors with the same name"},
      {"x = {a: 1, a: 2, 'a': 3}", "valid"},
  });
}

// The directive acts on what came before it as well. An octal escape in an earlier directive is
// refused at column 1, and a function's name and parameters, read before its body, are held to the
// strict rules once the body turns out to be strict. Strictness ends with that body, so the eval =
// 1 after such a function is valid. The directive counts by its spelling in the source:
// 'use\x20strict' has the same value and does not switch the mode.
TEST(Check, StrictModeCode) {
  // Numeric keys are compared by the string their value converts to: 1, 1.0 and 0x1 are all "1",
  // 1e21 is "1e+21" and 1e-7 stays "1e-7", while the string '1.0' is a different key from the
  // number 1. The huge exponents test that combining the written exponent with the position of the
  // digits does not wrap. 0.05e-9223372036854775807 is 5e-9223372036854775809, below the smallest
  // 64-bit integer, and must still come out as 0. Likewise 11e9223372036854775807 must come out as
  // Infinity.
  ExpectRows({
      {"'use strict'; var a = 1; function f(b) { return b }", "valid"},
      {"'use strict'; eval = 1", "Line 1:15 Assignment to eval or arguments is not allowed in strict mode"},
      {"'use strict'; arguments++", "Line 1:24 Postfix increment/decrement may not have eval or arguments operand in strict mode"},
      {"'use strict'; --eval", "Line 1:21 Prefix increment/decrement may not have eval or arguments operand in strict mode"},
      {"'use strict'; var eval", "Line 1:23 Variable name may not be eval or arguments in strict mode"},
      {"'use strict'; try {} catch (arguments) {}", "Line 1:38 Catch variable may not be eval or arguments in strict mode"},
      {"'use strict'; function eval() {}", "Line 1:24 Function name may not be eval or arguments in strict mode"},
      {"'use strict'; function f(a, a) {}", "Line 1:29 Strict mode function may not have duplicate parameter names"},
      {"'use strict'; function f(eval) {}", "Line 1:26 Parameter name eval or arguments is not allowed in strict mode"},
      {"'use strict'; delete x", "Line 1:23 Delete of an unqualified identifier in strict mode."},
      {"'use strict'; delete x.y; delete (1)", "valid"},
      {"'use strict'; with (a) b", "Line 1:14 Strict mode code may not include a with statement"},
      {"'use strict'; 010", "Line 1:15 Octal literals are not allowed in strict mode."},
      {"'use strict'; '\\01'", "Line 1:15 Octal literals are not allowed in strict mode."},
      {"'use strict'; 0 + 0.8 + 0e1 + 8 + '\\0' + '\\0a'", "valid"},
      {"'use strict'; 08", "Line 1:15 Decimals with leading zeros are not allowed in strict mode."},
      {"'use strict'; x = 09.5", "Line 1:19 Decimals with leading zeros are not allowed in strict mode."},
      {"'use strict'; x = {0089: 1}", "Line 1:20 Decimals with leading zeros are not allowed in strict mode."},
      {"'use strict'; '\\08'", "Line 1:15 Octal literals are not allowed in strict mode."},
      {"'use strict'; x = {'\\09': 1}", "Line 1:20 Octal literals are not allowed in strict mode."},
      {"'\\08'; 'use strict'", "Line 1:1 Octal literals are not allowed in strict mode."},
      {"'use strict'; var static", "Line 1:19 Use of future reserved word in strict mode"},
      {"'use strict'; x = let", "Line 1:19 Use of future reserved word in strict mode"},
      {"'use strict'; implements", "Line 1:15 Use of future reserved word in strict mode"},
      {"'use strict'; a.static = {yield: 1}", "valid"},
      // A function declaration as the statement of if, else, a loop or a label: strict mode code refuses it.
      {"'use strict'; if (a) function f() {}",
       "Line 1:21 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; if (a) ; else function f() {}",
       "Line 1:28 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; while (a) function f() {}",
       "Line 1:24 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; do function f() {} while (a)",
       "Line 1:17 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; for (;;) function f() {}",
       "Line 1:23 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; for (var x in y) function f() {}",
       "Line 1:31 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; a: function f() {}",
       "Line 1:18 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; a: while (b) function f() {}",
       "Line 1:27 In strict mode code, functions can only be declared at top level or inside a block"},
      {"'use strict'; while (a) { function f() {} } a: { function g() {} }", "valid"},
      {"'use strict'; x = {a: 1, 'a': 2}", "Line 1:26 Duplicate data property in object literal not allowed in strict mode"},
      {"'use strict'; x = {1: 1, 1.0: 2, 0x1: 3}", "Line 1:26 Duplicate data property in object literal not allowed in strict mode (and 1 more errors)"},
      {"'use strict'; x = {'\\u0061': 1, a: 2}", "Line 1:33 Duplicate data property in object literal not allowed in strict mode"},
      {"'use strict'; x = {1e3: 1, 1000: 2}", "Line 1:28 Duplicate data property in object literal not allowed in strict mode"},
      {"'use strict'; x = {1e21: 1, '1e+21': 2, 0.000001: 3, '0.000001': 4, 1e-7: 5, '1e-7': 6}",
       "Line 1:29 Duplicate data property in object literal not allowed in strict mode (and 2 more errors)"},
      {"'use strict'; x = {1: 1, '1.0': 2, 0.1: 3, '.1': 4}", "valid"},
      // Exponents past 64 bits name Infinity and 0 as smaller huge ones do.
      {"'use strict'; x = {1e+100000: 1, Infinity: 2, 1e-100000: 3, 0: 4}",
       "Line 1:34 Duplicate data property in object literal not allowed in strict mode (and 1 more errors)"},
      {"'use strict'; x = {1e+9223372036854775807: 1, Infinity: 2}",
       "Line 1:47 Duplicate data property in object literal not allowed in strict mode"},
      {"'use strict'; x = {1e+9223372036854775807: 1, 0: 2}", "valid"},
      {"'use strict'; x = {0.05e-9223372036854775807: 1, 0: 2}",
       "Line 1:50 Duplicate data property in object literal not allowed in strict mode"},
      {"'use strict'; x = {11e9223372036854775807: 1, Infinity: 2}",
       "Line 1:47 Duplicate data property in object literal not allowed in strict mode"},
      {"'use strict'; x = {1e99999999999999999999: 1, Infinity: 2, 1e-99999999999999999999: 3, 0: 4}",
       "Line 1:47 Duplicate data property in object literal not allowed in strict mode (and 1 more errors)"},
      {"'use strict'; x = {0.0000000001e-9223372036854775807: 1, 1e-9223372036854775808: 2, 0: 3}",
       "Line 1:58 Duplicate data property in object literal not allowed in strict mode (and 1 more errors)"},
      // The directive must be a whole statement of its own, before any other.
      {"a; 'use strict'; eval = 1", "valid"},
      {"'use strict' + 1; eval = 1", "valid"},
      {"'use\\x20strict'; eval = 1", "valid"},
      {"'a'; 'use strict'; eval = 1", "Line 1:20 Assignment to eval or arguments is not allowed in strict mode"},
      {"'\\01'; 'use strict'", "Line 1:1 Octal literals are not allowed in strict mode."},
      // A strict function body makes the function's name and parameters strict too.
      {"function eval() { 'use strict' }", "Line 1:10 Function name may not be eval or arguments in strict mode"},
      {"function f(a, a) { 'use strict' }", "Line 1:15 Strict mode function may not have duplicate parameter names"},
      {"function f(static) { 'use strict' }", "Line 1:12 Use of future reserved word in strict mode"},
      {"function f() { 'use strict' } eval = 1; with (a) b", "valid"},
      {"x = {set a(eval) { 'use strict' }}", "Line 1:12 Parameter name eval or arguments is not allowed in strict mode"},
  });
  // Keys whose digits alone pass any exponent: a hexadecimal one of 16,000 bits, and a decimal
  // one whose first digit is 200,000 places after the point, with an exponent past 64 bits.
  const std::string duplicate = " Duplicate data property in object literal not allowed in strict mode";
  // The hexadecimal key is 2 to the power 16000, far beyond the largest double, so its name is
  // Infinity. In the other two the 200,000 zeros shift the exponent, but too little to bring the
  // value back into range. std::pair turns the name literals into const char*, which gives the
  // three pairs one type, as the braced list needs.
  for (const auto& [key, name] : {std::pair{"0x1" + std::string(4000, '0'), "Infinity"},
                                  std::pair{"0." + std::string(200000, '0') + "1e+99999999999999999999", "Infinity"},
                                  std::pair{"1" + std::string(200000, '0') + "e-99999999999999999999", "0"}}) {
    // The duplicate is reported at the second key. The text before the first key has 19 characters
    // and ": 1, " has 5, so the second key starts one column after 19 + key.size() + 5. For the
    // hexadecimal key of 4,003 characters that is column 4028.
    EXPECT_EQ(Check("'use strict'; x = {" + key + ": 1, " + name + ": 2}"),
              "Line 1:" + std::to_string(19 + key.size() + 6) + duplicate)
        << name;
  }
}

// Errors that leave the grammar intact are counted and the check goes on to the
// end; at the first error the grammar cannot go on from it stops, and the
// number of the others is unknown: none is given.
TEST(Check, CountsFurtherErrors) {
  // In "return 1; 1 = 2; '\8'" the assignment and the escape are the 2 more errors. With "1 +" at
  // the end instead, the check stops there and the count is left out, though a second return was
  // seen before. In the last row the with statement is the error given, although the name eval
  // stands earlier in the text: the name can be judged once the directive is known, and by then
  // the error in the body has been recorded.
  ExpectRows({
      {"return 1; return 2; return 3", "Line 1:7 Illegal return statement (and 2 more errors)"},
      {"return 1; 1 = 2; '\\8'", "Line 1:7 Illegal return statement (and 2 more errors)"},
      {"return 1; return 2; 1 +", "Line 1:7 Illegal return statement"},
      {"'use strict'; with (a) eval = 1", "Line 1:14 Strict mode code may not include a with statement (and 1 more errors)"},
      {"a b; return 1", "Line 1:3 Unexpected identifier"},
      {"function eval(a, a) { 'use strict'; with (b) c }", "Line 1:36 Strict mode code may not include a with statement"},
  });
}

TEST(ParseExpressions, NeverEvaluates) {
  // Each of these would hang, throw or change the checker if it were run.
  EXPECT_FALSE(ParseExpressions(std::vector<std::string>{"while (true) {}", "throw new Error('evaluated')",
                                 "esprima = null; window = null; RegExp = null; Object.prototype.x = 1",
                                 "Object.defineProperty(Object.prototype, 'type', {get: function () { throw 1 }})"}));
  // Comes after the sources that assign to globals and to Object.prototype: had they been run,
  // this verdict could differ from the one in the Message cases.
  EXPECT_EQ(ParseExpressions(std::vector<std::string>{"/(/"}).message(),
            "syntax error in expression 0: (anonymous): Line 1:4 Invalid regular expression: unterminated group");
}

TEST(ParseExpressions, NoLengthLimit) {
  // Ends in "||", so that any number of copies can follow one another; the final "false" supplies
  // the last operand.
  const std::string unit = "entity.labels['region'] == 'eu-west-1' && /^web-\\d+$/.test(entity.name) || ";
  const std::string large = Repeat(unit, (1 << 20) / unit.size()) + "false";  // about 1 MiB
  // 65,536 spaces are one more than 16 bits can count. The next check has 65,535 spaces and a "+",
  // which puts the end of input at column 65537; a column kept in 16 bits would come out as 1.
  EXPECT_FALSE(ParseExpressions(std::vector<std::string>{large, Repeat(" ", 65536) + "1"}));
  EXPECT_EQ(ParseExpressions(std::vector<std::string>{"1", Repeat(" ", 65535) + "+"}).message(),
            "syntax error in expression 1: (anonymous): Line 1:65537 Unexpected end of input");
  EXPECT_EQ(ParseExpressions(std::vector<std::string>{Repeat("a;\n", 100000) + "a b"}).message(),
            "syntax error in expression 0: (anonymous): Line 100001:3 Unexpected identifier");
}

// ParseExpressions on a thread with a stack of `stack` bytes.
Error ParseOnStack(const std::vector<std::string>& expressions, std::size_t stack) {
  // Written by the other thread through the reference capture and read here without a lock, so
  // this relies on RunOnThreadWithStack returning only when the thread is done. A thread that
  // cannot be made gives an Error whose text differs from the syntax messages.
  Error result;
  if (!testing::RunOnThreadWithStack(stack, [&] { result = ParseExpressions(expressions); }))
    return Error::New("pthread_create failed");
  return result;
}

// 256 KiB, too little for the deep sources below, which makes the check leave the caller's stack.
Error ParseOnSmallStack(const std::vector<std::string>& expressions) { return ParseOnStack(expressions, 256 << 10); }

TEST(ParseExpressions, NestingUpToTheLimit) {
  // Every kind of nesting, 10,000 levels deep, is valid; one level more is refused.
  struct Nesting {
    std::string open, inner, close;
    // Some openings nest two things at once: "({a: " opens a parenthesis and an object literal,
    // "(function () {" a parenthesis and a function. For these 5,000 copies make 10,000 levels.
    std::size_t levels;  // of one open
  };
  for (const Nesting& n : std::vector<Nesting>{
           {"(", "a", ")", 1},
           {"[", "a", "]", 1},
           {"f(", "a", ")", 1},
           {"a[", "b", "]", 1},
           {"({a: ", "b", "})", 2},
           {"!", "a", "", 1},
           {"++", "a", "", 1},
           {"a = ", "b", "", 1},
           {"a ? b : ", "c", "", 1},
           {"a ? ", "b", " : c", 1},
           {"new ", "a", "", 1},
           {"{", "", "}", 1},
           {"if (a) ", ";", "", 1},
           {"while (a) ", ";", "", 1},
           {"(function () {", "", "})", 2},
       }) {
    // The division must come out even, or the valid source would stay below the limit. One more
    // copy then passes it, by one level or by two.
    const std::size_t at_limit = 10000 / n.levels;
    const std::string valid = Repeat(n.open, at_limit) + n.inner + Repeat(n.close, at_limit);
    const Error err = ParseOnSmallStack({valid});
    // Accepts errors other than the nesting one, because not all of these sources are valid
    // programs: repeated "++" applies an increment to the result of another, which cannot be
    // assigned to. What is tested is that 10,000 levels are not refused for their depth.
    EXPECT_TRUE(!err || err.message().find("Nesting") == std::string::npos) << n.open << ": " << err.message();
    const std::string deep = Repeat(n.open, at_limit + 1) + n.inner + Repeat(n.close, at_limit + 1);
    // The column depends on the length of the opening text, so any number is accepted here. The
    // single check after the loop pins it for "(": column 10001, the first parenthesis past the
    // limit, with no closing ones needed.
    EXPECT_THAT(ParseOnSmallStack({deep}).message(),
                ::testing::MatchesRegex("syntax error in expression 0: \\(anonymous\\): Line 1:[0-9]+ "
                                        "Nesting deeper than 10000 levels"))
        << n.open;
  }
  EXPECT_EQ(ParseOnSmallStack({Repeat("(", 10001)}).message(),
            "syntax error in expression 0: (anonymous): Line 1:10001 Nesting deeper than 10000 levels");
}

TEST(ParseExpressions, DeepNestingFailsCleanly) {
  // The sources fail for different reasons, so just the frame and the line are compared. 4,000
  // copies of "(function () {" are 8,000 levels, within the limit, but nothing closes them. The
  // template text fails at its first backquote. The repeated "/(" begins with the complete literal
  // /(/, whose group is not closed. What matters is that each returns an error on a small stack
  // instead of overflowing it.
  for (const std::string& text :
       {Repeat("(", 30000) + "1" + Repeat(")", 30000), Repeat("[", 60000), Repeat("!", 60000) + "1",
        Repeat("a ? b : ", 80000) + "c", Repeat("(function () {", 4000), Repeat("`${", 20000),
        Repeat("/(", 20000) + Repeat(")/", 20000)}) {
    const Error err = ParseOnSmallStack({"1", text});
    EXPECT_THAT(err.message(), StartsWith("syntax error in expression 1: (anonymous): Line 1:")) << text.substr(0, 20);
  }
  // Regular-expression patterns are checked without recursion: deep groups are valid.
  EXPECT_FALSE(ParseOnSmallStack({"/" + Repeat("(?:", 100000) + "a" + Repeat(")", 100000) + "/"}));
  // The backreference \100000 names the last of the 100,000 groups, so it is valid only if all of
  // them were counted; a number past the last group is refused, as in /(a)\2/.
  EXPECT_FALSE(ParseOnSmallStack({"/" + Repeat("(", 100000) + Repeat(")*", 100000) + "\\100000/"}));
  // An ordinary source is still accepted after the failures above.
  EXPECT_FALSE(ParseExpressions(std::vector<std::string>{"a + b"}));
}

TEST(ParseExpressions, CallersWithLittleStackLeft) {
  // On a thread whose whole stack is less than the check's share of a caller's, the check takes
  // only what is left and moves to its large stack sooner: never past the caller's stack.
  const std::string at = "syntax error in expression ";
  // Gives stacks of 65,536 and 32,768 bytes. SCOPED_TRACE adds the size to a failure message,
  // since both rounds share the same lines.
  for (const std::size_t kib : {64, 32}) {
    SCOPED_TRACE(kib);
    const std::size_t stack = kib << 10;
    EXPECT_FALSE(ParseOnStack({"entity.name == 'a'", Repeat("[", 10000) + Repeat("]", 10000)}, stack));
    EXPECT_EQ(ParseOnStack({Repeat("[", 10001) + Repeat("]", 10001)}, stack).message(),
              at + "0: (anonymous): Line 1:10001 Nesting deeper than 10000 levels");
    // The first expression is valid with its 200 levels, so the index 1 shows that the list is
    // followed correctly after it, wherever the check was running by then.
    EXPECT_EQ(ParseOnStack({Repeat("(", 200) + "a" + Repeat(")", 200), "a b"}, stack).message(),
              at + "1: (anonymous): Line 1:3 Unexpected identifier");
  }
}

// With no thread to be had (as an unprivileged user whose quota of processes is used up), a
// source nested deeper than the caller's stack holds cannot be checked, and the error says why;
// shallow ones are checked as ever. Run in a child process, which takes the quota.
TEST(ParseExpressionsDeathTest, NoThreadToBeHad) {
  // Each way the setup can go wrong has its own exit code, 2 to 4, and EXPECT_EXIT wants 0, so a
  // child that could not set the stage fails the test and tells which step it was. The suffix
  // DeathTest on the suite makes googletest run it ahead of the other suites, before their threads
  // exist.
  const auto check_without_threads = [] {
    if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);  // root's processes know no quota
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(3);
    std::thread probe;
    try {
      // std::thread reports a failed creation by throwing std::system_error, so reaching the catch
      // block is the wanted outcome: the quota is in force before the checks run.
      probe = std::thread([] {});
      probe.join();
      std::_Exit(4);  // a thread was made after all: the test proves nothing
    } catch (const std::system_error&) {
    }
    const Error shallow = ParseExpressions(std::vector<std::string>{"entity.name == 'a'", "a b"});
    const Error deep = ParseExpressions(std::vector<std::string>{"a", Repeat("[", 10000) + Repeat("]", 10000)});
    // EXPECT_EXIT matches its pattern against what the child writes to stderr, so the two messages
    // are handed over there, one to a line.
    std::fprintf(stderr, "%s\n%s\n", shallow.message().c_str(), deep.message().c_str());
    std::fflush(stderr);
    std::_Exit(0);  // no exit handlers: the leak check of a sanitizer would need a thread
  };
  // The two lines show the difference: the shallow list gets its usual syntax error, while the
  // deep expression gets an error that says it could not be checked, not that its syntax is wrong.
  // Both name index 1, the second expression of their lists.
  EXPECT_EXIT(check_without_threads(), ::testing::ExitedWithCode(0),
              "syntax error in expression 1: \\(anonymous\\): Line 1:3 Unexpected identifier\n"
              "cannot check expression 1: could not make a thread with a larger stack: "
              "resource temporarily unavailable\n");
}

// A caller cancelled (pthread_cancel) while the check runs on its large stack: the request waits
// until the check's thread is done with the caller's frame, and the next check finds the large
// stack free.
TEST(ParseExpressions, CancelledCallerWaitsForTheCheck) {
  // Shared with the caller's thread by pointer. It lives in this test's frame, which is sound
  // because the thread is joined before the test goes on. The flag is atomic because one thread
  // sets it while the other polls it.
  struct Job {
    std::vector<std::string> expressions;
    std::atomic<bool> started{false};
  } job;
  job.expressions.assign(2000, Repeat("[", 180) + Repeat("]", 180));  // about 0.1 s on the large stack
  pthread_t caller;
  ASSERT_EQ(pthread_create(
                &caller, nullptr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  j->started = true;
                  const Error err = ParseExpressions(j->expressions);
                  // A cancellation point: a request still pending takes effect here, after the
                  // Error has been received. If none had arrived, the thread would return arg or
                  // nullptr, and the comparison with PTHREAD_CANCELED below would fail.
                  pthread_testcancel();  // ends here, the check done
                  return err ? arg : nullptr;
                },
                &job),
            0);
  while (!job.started) std::this_thread::yield();
  // Gives the check time to get under way, so that the request arrives in the middle of it. The
  // wait must stay well below the running time of the job: were the check over first, the thread
  // would pass its cancellation point with no request pending.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pthread_cancel(caller);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(caller, &result), 0);
  EXPECT_EQ(result, PTHREAD_CANCELED);
  // Needs the large stack, since 10,001 levels do not fit in 256 KiB. Had the cancelled caller
  // left that stack marked as taken, this call could not give the usual message.
  EXPECT_EQ(ParseOnSmallStack({Repeat("[", 10001)}).message(),
            "syntax error in expression 0: (anonymous): Line 1:10001 Nesting deeper than 10000 levels");
}

TEST(ParseExpressions, ListsPastTheCallersStack) {
  // From the first expression nested deeper than the caller's stack holds, the rest of the list is
  // checked on the large stack: which expression fails, where and why stays as it is for each alone,
  // whether it comes before that expression, is that expression or comes after it.
  const std::string deep = Repeat("(", 3000) + "a" + Repeat(")", 3000);  // 6,001 characters
  // One level past the limit and with nothing closed, so it is refused for its depth at column
  // 10001 before the missing brackets matter.
  const std::string too_deep = Repeat("[", 10001);
  const std::string at = "syntax error in expression ";
  // The columns follow from the 6,001 characters of deep: with " +" added the text has 6,003, so
  // its end is column 6004, and with one "(" in front it has 6,002, so its end is 6003. In "errors
  // counted once" the first return is met before the nesting that forces the move to the large
  // stack. An error noted before the move must not be counted again after it, so the want is 1
  // more, not 2.
  const struct {
    const char* name;
    std::vector<std::string> expressions;
    std::string want;  // empty for no error
  } cases[] = {
      {"all deep", {deep, deep, deep}, ""},
      {"deep among shallow ones", {"a", deep, "b", deep, "c"}, ""},
      {"an error before", {"a b", deep, "c d"}, at + "0: (anonymous): Line 1:3 Unexpected identifier"},
      {"the deep one fails", {"a", deep + " +", "c d"}, at + "1: (anonymous): Line 1:6004 Unexpected end of input"},
      {"a shallow one after fails", {deep, "a", "b c"}, at + "2: (anonymous): Line 1:3 Unexpected identifier"},
      {"a deep one after fails", {deep, "1", "(" + deep}, at + "2: (anonymous): Line 1:6003 Unexpected end of input"},
      {"errors counted once", {"1", "return 1; " + deep + "; return 2"},
       at + "1: (anonymous): Line 1:7 Illegal return statement (and 1 more errors)"},
      {"errors counted after", {deep, "return 1; return 2"},
       at + "1: (anonymous): Line 1:7 Illegal return statement (and 1 more errors)"},
      {"too deep after", {deep, "a", too_deep, "b c"},
       at + "2: (anonymous): Line 1:10001 Nesting deeper than 10000 levels"},
  };
  for (const auto& c : cases) {
    const Error err = ParseOnSmallStack(c.expressions);
    EXPECT_EQ(err.message(), c.want) << c.name;
    EXPECT_EQ(static_cast<bool>(err), !c.want.empty()) << c.name;
  }
}

TEST(ParseExpressions, ConcurrentCalls) {
  std::vector<std::thread> threads;
  // One counter for each thread: separate int elements may be written at the same time without a
  // lock, which would not hold for std::vector<bool>. They are read after the joins.
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; wrong can
    // be captured by reference because it outlives the joined threads.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        if (ParseExpressions(std::vector<std::string>{"a == " + std::to_string(i)})) ++wrong[t];
        if (ParseExpressions(std::vector<std::string>{"x", "a " + std::to_string(t)}).message() !=
            "syntax error in expression 1: (anonymous): Line 1:3 Unexpected number") {
          ++wrong[t];
        }
        // Done in 10 of the 200 rounds, so that calls needing the large stack meet both each other
        // and the shallow calls of the other threads.
        if (i % 20 == 0 && ParseExpressions(std::vector<std::string>{Repeat("(", 3000) + "1" + Repeat(")", 3000)})) {
          ++wrong[t];  // checked on a thread of its own
        }
        if (i % 20 == 0) {  // a list of them, on one thread of its own
          const std::string deep = Repeat("[", 3000) + Repeat("]", 3000);
          // The failing expression stands between deep ones: the error must carry its index 3, and
          // the valid deep one after it must not change the result.
          if (ParseExpressions(std::vector<std::string>{deep, "x", deep, "a " + std::to_string(t), deep}).message() !=
              "syntax error in expression 3: (anonymous): Line 1:3 Unexpected number") {
            ++wrong[t];
          }
        }
      }
    });
  }
  // Must come before the counters are compared: it ends the writes to them, and destroying a
  // std::thread that is still joinable would terminate the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(SyntaxError, IsAnErrorCarryingItsText) {
  const SyntaxError err = NewSyntaxError("syntax error in expression %d: %s", 3, "bad");
  EXPECT_EQ(err.message(), "syntax error in expression 3: bad");
  // ParseExpressions hands its result over as a plain Error, so the conversion must keep both the
  // text and the truth value.
  const Error as_error = err;
  EXPECT_TRUE(as_error);
  EXPECT_EQ(as_error.message(), "syntax error in expression 3: bad");
  // An empty result of the formatting stays an empty message, with nothing put in its place.
  EXPECT_EQ(NewSyntaxError("%s", "").message(), "");
}

}  // namespace
}  // namespace korvo::js
