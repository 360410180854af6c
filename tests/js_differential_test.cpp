// The expression check against the oracle it replaced (esprima, a parser of the
// 2017 edition, run in duktape): on programs of the fifth edition both give the
// same verdict, and for a refusal the same line, column, message and count of
// further errors. The deliberate differences are listed below, each with an
// example; js_oracle/differential.cpp leaves them out of the comparison, or
// compares the two again on the text rewritten into a form both read alike.
#include "js_oracle/differential.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "js_oracle/oracle.h"
#include "korvo/js/lexer.h"
#include "korvo/js/parser.h"

namespace korvo::js::oracle {
namespace {

TEST(Differential, AgreesOnTheFifthEdition) {
  const std::vector<std::string> sources = {
      // Valid programs.
      "",
      "event.check.status == 2 && /^web-\\d+$/i.test(entity.name)",
      "var a = [1, , 2, ], o = {a: 1, 'b': 2, 3: 4, if: 5, get x() { return 1 }, set x(v) {}, get: 6};",
      "function f(a, b) { 'use strict'; return a in b ? a : b } f(1, {});",
      "outer: for (var i = 0, n = 10; i < n; i++) { for (k in o) { if (k) continue outer; else break; } }",
      "switch (x) { case 1: y = 2; break; default: y = 3 }\ndo x--; while (x > 0)\nwhile (0) ;",
      "try { throw new Error('e') } catch (e) { e.message } finally { debugger }",
      "a = b\n++c\nd = e / f / g; h = /[/\\]]+/g.exec('x')",
      "x = 'a\\u0041\\x41\\101\\n' + \"\\'\" // comment\n/* block\ncomment */ y = 0x1F + 017 + 08 + 1.5e-3 + .5",
      "with (o) { p = typeof q, void 0, delete r.s; new T(1)(2); new new U }",
      "for (var i = (a in b); i < c; i++) {} for (x.y in z); for (;;) { break }",
      "/(?:a|b)*?c{1,3}[^\\d\\s-]\\1(x)\\b$/gim; /]{/; /a{,5}/; /[\\d-a]/; /\\k<a>/",
      "a // a comment\nb",
      "x = a --> b; y = a <!--b",
      "do ; while (0); x\n{ do ; while (0) } do ; while (0)\ny",
      "'use strict'; '\\0' + 0.8 + 0 + '\\0a'",
      "while (a) function f() {} for (;;) function g() {} do function h() {} while (a); b: function i() {}",
      "x = a\n(b)\n[c]",
      "'use strict'; var x = {a: 1}; function f(b) { return b }",
      "a\\u0062c = \\u0061 + \xc3\xa9t\xc3\xa9 + \xf0\x9d\x92\xb3",
      "if (a) function f() {} else function g() {}",
      "a: b: while (1) { continue a; }",
      // Invalid programs.
      "1 +",
      "a = 1\n  b c",
      "a\r\n\r\n +)",
      "'\xc3\xa9' +)",
      "a 'x'",
      "a 1",
      "a enum",
      "x = /a[/",
      "/a\n/",
      "/(/",
      "/a**/",
      "/a{999999999,1}/",
      "/{999999999}/",
      "a /*\n*/ --> c",
      "a <!-- b\n--> c",
      "/(a)\\2/",
      "/[b-a]/",
      "return 1; return 2; return 3",
      "return 1; 1 = 2; '\\8'",
      "a /* b",
      "a \xff b",
      std::string("a \0 b", 5),
      "3in x",
      "0x",
      "'\\x4'",
      "'\\u004'",
      "'abc",
      "v\\u0061r x",
      "a\\x",
      "break",
      "continue",
      "while (1) { break x; }",
      "a: a: ;",
      "switch (a) { default: default: }",
      "try {}",
      "throw\n1",
      "1 = 2",
      "++a++",
      "for (1 in a);",
      "for (var a, b in c);",
      "x = {get a(b) {}}",
      "x = {set a(b, c) {}}",
      "'use strict'; eval = 1",
      "'use strict'; arguments++",
      "'use strict'; var eval",
      "'use strict'; delete x",
      "'use strict'; with (a) b",
      "'use strict'; 010",
      "'use strict'; var static",
      "'use strict'; x = implements",
      "'use strict'; if (a) function f() {}",
      "'use strict'; if (a) ; else function f() {}",
      "'use strict'; a: function f() {}",
      "function eval() { 'use strict' }",
      "function f(a, a) { 'use strict' }",
      "function f(a, a, eval) { 'use strict' }",
      "'\\01'; 'use strict'",
      "x = {set a(eval) { 'use strict' }}",
      "'use strict'; with (a) eval = 1",
      "f(a b)",
      "if (a b) c",
      "function f() { 'use strict'; function g(eval) {} }",
      "(function eval() { 'use strict' })",
      "x = {get a() { 'use strict'; with (b) c }}",
      "function f(a, b, a) { 'use strict' } return",
      "while (1) { function f() { break } }",
      "a: while (1) { a: ; }",
      "'use strict'; '\\8'",
      "x = { a: 1 b: 2 }",
      "x = [a b]",
      "a()()() = 1",
      "(a ? b : c) = d",
      "a ? b = 1 : c = 2",
      "new new X()()",
  };
  for (const std::string& source : sources) {
    const Comparison c = Compare(source);
    EXPECT_TRUE(c.agree && c.skipped.empty())
        << "source: " << source << "\n  ours:   " << c.ours << "\n  oracle: " << c.theirs << "\n  " << c.skipped;
  }
}

struct Difference {
  const char* source;
  const char* ours;
  const char* theirs;
};

// The deliberate differences: what each side says.
TEST(Differential, DeliberateDifferences) {
  const std::vector<Difference> differences = {
      // Syntax of later editions: the fifth edition refuses it.
      {"let x = 1", "Line 1:5 Unexpected identifier", "valid"},
      {"const a = 1", "Line 1:1 Unexpected reserved word", "valid"},
      {"class A {}", "Line 1:1 Unexpected reserved word", "valid"},
      {"x => x", "Line 1:4 Unexpected token >", "valid"},
      {"`x`", "Line 1:1 Unexpected token ILLEGAL", "valid"},
      {"a ** b", "Line 1:4 Unexpected token *", "valid"},
      {"f(...a)", "Line 1:3 Unexpected token .", "valid"},
      {"f(a,)", "Line 1:5 Unexpected token )", "valid"},
      {"[a] = 1", "Line 1:4 Invalid left-hand side in assignment", "valid"},
      {"x = {a, b}", "Line 1:7 Unexpected token ,", "valid"},
      {"x = {a() {}}", "Line 1:7 Unexpected token (", "valid"},
      {"0b1", "Line 1:2 Unexpected token ILLEGAL", "valid"},
      {"'\\u{41}'", "Line 1:4 Unexpected token ILLEGAL", "valid"},
      {"for (x of y);", "Line 1:8 Unexpected identifier", "valid"},
      {"new.x", "Line 1:4 Unexpected token .", "Line 1:5 Unexpected identifier"},
      {"(a = b) = c", "Line 1:8 Invalid left-hand side in assignment", "valid"},
      {"a let", "Line 1:3 Unexpected identifier", "Line 1:3 Unexpected token let"},
      {"a class", "Line 1:3 Unexpected reserved word", "Line 1:3 Unexpected token class"},
      {"l\\u0065t = 1", "valid", "Line 1:1 Keyword must not contain escaped characters"},
      // Early errors of the fifth edition that the oracle does not have.
      {"'use strict'; x = {a: 1, a: 2}", "Line 1:26 Duplicate data property in object literal not allowed in strict mode",
       "valid"},
      {"x = {a: 1, get a() {}}", "Line 1:16 Object literal may not have data and accessor property with the same name",
       "valid"},
      {"x = {get a() {}, get a() {}}",
       "Line 1:22 Object literal may not have multiple get/set accessors with the same name", "valid"},
      {"a: { continue a; }", "Line 1:16 Illegal continue statement: 'a' does not denote an iteration statement",
       "valid"},
      {"/a/x", "Line 1:5 Invalid regular expression flags", "valid"},
      // Early errors of later editions that the fifth edition does not have.
      {"x = {__proto__: 1, __proto__: 2}", "valid",
       "Line 1:29 Duplicate __proto__ fields are not allowed in object literals"},
      {"'use strict'; for (var x = 1 in o);", "valid",
       "Line 1:29 for-in loop variable declaration may not have an initializer"},
      // The oracle's slips.
      {"'use strict'; static", "Line 1:15 Use of future reserved word in strict mode", "valid"},
      {"a 'b\\\nc'", "Line 1:3 Unexpected string", "valid"},
      {"a\\u0061\xf0\x9d\x92\xb3 b", "Line 1:10 Unexpected identifier", "valid"},  // 𝒳 after an escape
      {"/a\\", "Line 1:4 Invalid regular expression: missing /",
       "engine failure: TypeError: cannot read property 'charCodeAt' of undefined"},
      // Where the oracle departs from the fifth edition (rules of later editions,
      // extensions that engines had in strict mode code): compared again on the
      // text rewritten into a form both sides read alike (differential.cpp).
      {"a.\\u0076ar", "valid", "Line 1:3 Keyword must not contain escaped characters"},
      {"x = {\\u0076ar: 1, get \\u0069f() {}}", "valid",
       "Line 1:6 Keyword must not contain escaped characters (and 1 more errors)"},
      {"({\\u0069f})", "Line 1:10 Unexpected token }", "Line 1:3 Keyword must not contain escaped characters"},
      {"x = {\\u0069f, a: 1}", "Line 1:13 Unexpected token ,", "Line 1:6 Keyword must not contain escaped characters"},
      {"({a: 1, \\u0074his})", "Line 1:18 Unexpected token }",
       "Line 1:9 Keyword must not contain escaped characters"},
      // Our finding at the end of the name, which the rewrite pads with spaces.
      {"x + a.\\u0076ar = 1", "Line 1:15 Invalid left-hand side in assignment",
       "Line 1:7 Keyword must not contain escaped characters (and 1 more errors)"},
      {"return; a.\\u0076ar", "Line 1:7 Illegal return statement",
       "Line 1:7 Illegal return statement (and 1 more errors)"},
      {"'use strict'; 08", "Line 1:15 Decimals with leading zeros are not allowed in strict mode.", "valid"},
      {"'use strict'; x = {09.5: 1}", "Line 1:20 Decimals with leading zeros are not allowed in strict mode.",
       "valid"},
      {"'use strict'; '\\08'", "Line 1:15 Octal literals are not allowed in strict mode.", "valid"},
      {"'\\09'; 'use strict'", "Line 1:1 Octal literals are not allowed in strict mode.", "valid"},
      {"'\\09'; '\\08'; 'use strict'", "Line 1:1 Octal literals are not allowed in strict mode.", "valid"},
      {"'use strict'; eval = 1; 08 + '\\08'",
       "Line 1:15 Assignment to eval or arguments is not allowed in strict mode (and 2 more errors)",
       "Line 1:15 Assignment to eval or arguments is not allowed in strict mode"},
      {"'use strict'; while (a) function f() {}",
       "Line 1:24 In strict mode code, functions can only be declared at top level or inside a block", "valid"},
      {"'use strict'; do function f() {} while (a)",
       "Line 1:17 In strict mode code, functions can only be declared at top level or inside a block", "valid"},
      {"'use strict'; for (x in y) function f() {}",
       "Line 1:27 In strict mode code, functions can only be declared at top level or inside a block", "valid"},
      // Our check gets past the function once the do-while in it is rewritten.
      {"'use strict'; while (0) function f() { do ; while (0) x } y",
       "Line 1:24 In strict mode code, functions can only be declared at top level or inside a block", "valid"},
      {"/a{1000000000,1}/", "Line 1:18 Invalid regular expression: numbers out of order in {} quantifier", "valid"},
      {"/{99999999999}/", "Line 1:16 Invalid regular expression: nothing to repeat", "valid"},
      {"do ; while (0) x", "Line 1:16 Unexpected identifier", "valid"},
      {"do ; while (0) do ; while (0) x", "Line 1:16 Unexpected token do", "valid"},
      {"x = --{}", "Line 1:9 Invalid left-hand side in assignment", "valid"},
      {"[a]++; a = ([]) >>>= 2", "Line 1:4 Invalid left-hand side in assignment (and 1 more errors)", "valid"},
      {"tx = --{ })", "Line 1:11 Invalid left-hand side in assignment", "Line 1:11 Unexpected token )"},
      {"if (x <!--y) {}", "valid", "Line 1:16 Unexpected end of input"},
      {"--> a", "Line 1:3 Unexpected token >", "valid"},
      {"a // a comment\n--> another <!-- and another", "Line 2:3 Unexpected token >", "valid"},
      {"'use strict'; 08; do ; while (0) x; y = /{12345678901}/ <!-- c\nwhile (0) function f() {}",
       "Line 1:15 Decimals with leading zeros are not allowed in strict mode.", "valid"},
      // Messages: the reason of an invalid regular expression is ours.
      {"/(/", "Line 1:4 Invalid regular expression: unterminated group", "Line 1:4 Invalid regular expression"},
      // Counting: the oracle's tolerant mode goes on after a missing comma or ")".
      {"f(a b); return 1", "Line 1:5 Unexpected identifier", "Line 1:5 Unexpected identifier (and 1 more errors)"},
      // Limits of the oracle's engine.
      {"/(a){1001}/", "valid", "engine failure: regular-expression limits of the engine"},
  };
  for (const Difference& d : differences) {
    const Comparison c = Compare(d.source);
    EXPECT_EQ(c.ours, d.ours) << d.source;
    EXPECT_EQ(c.theirs, d.theirs) << d.source;
    EXPECT_TRUE(c.agree) << d.source;
  }
}

// source with "@" made U+2118, which our check refuses and the oracle takes as
// an identifier, and "#" made U+08BE, a letter to us and not to the oracle (see
// IdentifierCharactersDiffer): differences the comparison must see.
std::string WithDifferences(std::string source) {
  for (std::size_t at; (at = source.find_first_of("@#")) != std::string::npos;) {
    source.replace(at, 1, source[at] == '@' ? "\xe2\x84\x98" : "\xe0\xa2\xbe");
  }
  return source;
}

// Where the oracle departs from the fifth edition, our check notes the place and
// the text is compared again with those places rewritten. Each edit is local and
// fixed, and keeps the place of what follows where it can.
TEST(Differential, RewritesEachDepartureInPlace) {
  const std::vector<std::pair<std::string, std::string>> rewrites = {
      {"a.\\u0076ar", "a.var     "},
      {"x = {\\u0069f: 1, get \\u0074rue() {}}", "x = {if     : 1, get true     () {}}"},
      {"'use strict'; 008", "'use strict';   8"},
      {"'use strict'; x = {09.5: 1}", "'use strict'; x = { 9.5: 1}"},
      {"'use strict'; '\\08\\09'", "'use strict'; '\\x008\\x009'"},
      {"'use strict'; while (a) function f() {}", "'use strict'; while (a){ function f() {}}"},
      {"'use strict'; do function f() {} while (a)", "'use strict'; do{ function f() {}} while (a)"},
      {"/{99999999999}/", "/\\{99999999999}/"},
      {"if (x <!--y) {}", "if (x < !--y) {}"},
      {"--> a", "-- > a"},
      {"do ; while (0) x", "do ; while (0) ;x"},
      {"--[] + 1; ({}) *= 2", "--[].a + 1; ({}).a *= 2"},
  };
  for (const auto& [source, rewritten] : rewrites) {
    const Comparison c = Compare(source);
    EXPECT_EQ(c.rewritten, rewritten) << source;
    EXPECT_TRUE(c.agree) << source << "\n  ours:   " << c.ours_rewritten << "\n  oracle: " << c.theirs_rewritten;
  }
}

// The rewritten text is compared like any other: a departure of the oracle
// beside a difference it does not explain leaves that difference seen.
TEST(Differential, RewriteExplainsOnlyTheDepartures) {
  for (const char* source : {
           "({\\u0069f: @})",
           "x = {\\u0069f: 1, a: @}",
           "'use strict'; 08; @",
           "'use strict'; '\\08'; @",
           "'use strict'; while (0) function f() { @ }",
           "'use strict'; while (0) function f() {} x = @",
           "/{99999999999}/; @",
           "x <!-- @",
           "a.\\u0076ar <!-- @",
           "#\n--> a",
           "do ; while (0) @",
           "do ; while (0) x; @",
           "[]++; @",
       }) {
    const Comparison c = Compare(WithDifferences(source));
    EXPECT_FALSE(c.agree) << source << "\n  ours:   " << c.ours << "\n  oracle: " << c.theirs << "\n  " << c.skipped;
  }
}

// Only our check tells where the oracle departs: with a stand-in for it that
// notes nothing, no departure is explained away.
TEST(Differential, DeparturesComeFromOurCheck) {
  const Checker noting_nothing = [](std::string_view source, std::vector<internal::Departure>*) {
    return OurCheck(source, nullptr);
  };
  for (const char* source :
       {"a.\\u0076ar", "({\\u0069f})", "'use strict'; 08", "'use strict'; '\\08'",
        "'use strict'; while (a) function f() {}", "/{99999999999}/", "if (x <!--y) {}", "--> a",
        "do ; while (0) x", "--{}"}) {
    EXPECT_TRUE(Compare(source).agree) << source;
    EXPECT_FALSE(Compare(source, noting_nothing).agree) << source;
  }
}

// The edits change nothing that our check reads but the departures: our first
// finding stays, unless a departure made it. A fault of ours at a departure,
// which the oracle alone would not see on the rewritten text, is seen so. Here a
// stand-in refuses the reserved words written with escapes that it notes as
// property names; spelled out, they are taken by both sides.
TEST(Differential, RewriteKeepsOurOtherFindings) {
  const Checker refusing_escaped_names = [](std::string_view source, std::vector<internal::Departure>* departures) {
    std::vector<internal::Departure> noted;
    std::optional<internal::SyntaxFinding> finding = OurCheck(source, &noted);
    for (const internal::Departure& d : noted) {
      if (d.kind == internal::Departure::kEscapedReservedName) {
        finding = internal::SyntaxFinding{d.offset, internal::LineColumnAt(source, d.offset),
                                          "Unexpected reserved word", 0, true};
        break;
      }
    }
    if (departures != nullptr) *departures = noted;
    return finding;
  };
  struct Case {
    const char* source;
    const char* ours;       // the stand-in's finding on source
    const char* rewritten;  // what both sides say about the rewritten text
  };
  for (const Case& k : std::vector<Case>{
           {"a.\\u0076ar", "Line 1:3 Unexpected reserved word", "valid"},
           {"x = {\\u0069f: 1} b c", "Line 1:6 Unexpected reserved word", "Line 1:18 Unexpected identifier"},
       }) {
    const Comparison c = Compare(k.source, refusing_escaped_names);
    EXPECT_EQ(c.ours, k.ours) << k.source;
    EXPECT_EQ(c.ours_rewritten, k.rewritten) << k.source;
    EXPECT_EQ(c.theirs_rewritten, k.rewritten) << k.source;
    EXPECT_FALSE(c.agree) << k.source;
  }
}

// Identifier characters: the categories of Unicode 14 (letters, letter numbers;
// marks, digits and connectors after the first character) against the oracle's
// identifier properties of Unicode 8. The comparison cannot tell these apart from
// faults: the differential fuzz target uses only characters both sides class alike.
TEST(Differential, IdentifierCharactersDiffer) {
  const Comparison symbol = Compare("\xe2\x84\x98 = 1");  // U+2118, a math symbol (Sm) that later editions take
  EXPECT_EQ(symbol.ours, "Line 1:1 Unexpected token ILLEGAL");
  EXPECT_EQ(symbol.theirs, "valid");
  const Comparison letter = Compare("\xe0\xa2\xbe = 1");  // U+08BE, a letter since Unicode 13
  EXPECT_EQ(letter.ours, "valid");
  EXPECT_EQ(letter.theirs, "Line 1:1 Unexpected token ILLEGAL");
}

// Positions count characters the same way on both sides, whatever the line.
TEST(Differential, OracleCountsLikeTheChecker) {
  const Verdict v = Check("a +\n\n  )");
  EXPECT_EQ(v.kind, Verdict::kInvalid);
  EXPECT_EQ(v.line, 3u);
  EXPECT_EQ(v.column, 3u);
  EXPECT_EQ(v.message, "Unexpected token )");
}

}  // namespace
}  // namespace korvo::js::oracle
