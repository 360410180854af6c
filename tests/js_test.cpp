#include "js/expressions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

namespace korvo::js {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> expressions;
  std::string want;  // the whole message; empty for no error
};

class ParseExpressionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseExpressionsTest, Message) {
  const Case& c = GetParam();
  const Error err = ParseExpressions(c.expressions);
  EXPECT_EQ(err.message(), c.want);
  EXPECT_EQ(static_cast<bool>(err), !c.want.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseExpressionsTest,
    ::testing::Values(
        Case{"EmptyList", {}, ""},
        Case{"EmptyText", {""}, ""},
        Case{"TwoStatements", {"a = 1; b = 2"}, ""},
        Case{"FilterExpressions",
             {"event.check.status == 2", "entity.system.os === 'linux' && /^web-\\d+/.test(entity.name)",
              "let f = (x) => x ** 2; class A {}; `t${f(2)}`"},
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
        Case{"InvalidRegExp", {"/(/"},
             "syntax error in expression 0: (anonymous): Line 1:4 Invalid regular expression"},
        Case{"UnterminatedRegExp", {"x = /a[/"},
             "syntax error in expression 0: (anonymous): Line 1:9 Invalid regular expression: missing /"},
        Case{"SeveralErrors", {"return 1; return 2; return 3"},
             "syntax error in expression 0: (anonymous): Line 1:7 Illegal return statement (and 2 more errors)"},
        Case{"NulByte", {std::string("a \0 b", 5)},
             "syntax error in expression 0: (anonymous): Line 1:3 Unexpected token ILLEGAL"},
        Case{"InvalidUtf8", {"a \xff\xfe b"},
             "syntax error in expression 0: (anonymous): Line 1:3 Unexpected token ILLEGAL"},
        Case{"InvalidUtf8InString", {"'\x80\xff'"}, ""}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(ParseExpressions, NeverEvaluates) {
  // Each of these would hang, throw or break the parser if it were run.
  EXPECT_FALSE(ParseExpressions({"while (true) {}", "throw new Error('evaluated')",
                                 "esprima = null; window = null; RegExp = null; Object.prototype.x = 1",
                                 "Object.defineProperty(Object.prototype, 'type', {get: function () { throw 1 }})"}));
  EXPECT_EQ(ParseExpressions({"/(/"}).message(),
            "syntax error in expression 0: (anonymous): Line 1:4 Invalid regular expression");
}

TEST(ParseExpressions, LengthLimit) {
  EXPECT_FALSE(ParseExpressions({Repeat(" ", 65535) + "1"}));
  EXPECT_EQ(ParseExpressions({"1", Repeat(" ", 65536) + "1"}).message(),
            "syntax error in expression 1: (anonymous): expression could not be parsed: longer than 65536 bytes");
  EXPECT_EQ(ParseExpressions({Repeat(" ", 65535) + "+"}).message(),
            "syntax error in expression 0: (anonymous): Line 1:65537 Unexpected end of input");
}

// Runs ParseExpressions on a thread with a small stack, so that unbounded use of
// the C stack shows as a crash.
Error ParseOnSmallStack(const std::vector<std::string>& expressions) {
  struct Job {
    const std::vector<std::string>* expressions;
    Error result;
  } job{&expressions, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 << 10);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        j->result = ParseExpressions(*j->expressions);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error::New("pthread_create failed");
  pthread_join(thread, nullptr);
  return job.result;
}

TEST(ParseExpressions, DeepNestingFailsCleanly) {
  for (const std::string& text :
       {Repeat("(", 30000) + "1" + Repeat(")", 30000), Repeat("[", 60000), Repeat("!", 60000) + "1",
        Repeat("a ? b : ", 8000) + "c", Repeat("(function () {", 4000), Repeat("`${", 20000)}) {
    const Error err = ParseOnSmallStack({"1", text});
    EXPECT_THAT(err.message(), StartsWith("syntax error in expression 1: (anonymous): "))
        << text.substr(0, 20);
  }
  EXPECT_THAT(ParseOnSmallStack({Repeat("(", 30000)}).message(), HasSubstr("could not be parsed"));
  // The engine is still usable afterwards.
  EXPECT_FALSE(ParseExpressions({"a + b"}));
  EXPECT_THAT(ParseExpressions({"a +"}).message(), HasSubstr("Line 1:4 Unexpected end of input"));
}

TEST(ParseExpressions, RegExpLimits) {
  const std::string invalid = "Invalid regular expression";
  // Group nesting, which the pattern compiler follows on the C stack.
  EXPECT_FALSE(ParseOnSmallStack({"/" + Repeat("(?:", 256) + "a" + Repeat(")", 256) + "/"}));
  EXPECT_THAT(ParseOnSmallStack({"/" + Repeat("(", 257) + Repeat(")", 257) + "/"}).message(), HasSubstr(invalid));
  EXPECT_THAT(ParseOnSmallStack({"/" + Repeat("(", 20000) + Repeat(")", 20000) + "/"}).message(),
              HasSubstr(invalid));
  EXPECT_FALSE(ParseExpressions({"/" + Repeat("[(]\\(", 2000) + "/"}));
  // Nested quantifiers, which the pattern compiler expands copy by copy.
  EXPECT_FALSE(ParseExpressions({"/(a){1000}(b){1000}((c{2}){10}){10}/"}));
  EXPECT_THAT(ParseExpressions({"/(((a{1000}){1000}){1000}){1000}/"}).message(), HasSubstr(invalid));
  EXPECT_THAT(ParseExpressions({"/((a{000000000000000000001000}){1000}){1000}/"}).message(), HasSubstr(invalid));
  EXPECT_THAT(ParseExpressions({Repeat("/((a{100}){100}){100}/;", 2500)}).message(), HasSubstr(invalid));
}

TEST(ParseExpressions, ConcurrentCalls) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 50; ++i) {
        if (ParseExpressions({"a == " + std::to_string(i)})) ++wrong[t];
        if (ParseExpressions({"x", "a " + std::to_string(t)}).message() !=
            "syntax error in expression 1: (anonymous): Line 1:3 Unexpected number") {
          ++wrong[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(SyntaxError, IsAnErrorCarryingItsText) {
  const SyntaxError err = NewSyntaxError("syntax error in expression %d: %s", 3, "bad");
  EXPECT_EQ(err.message(), "syntax error in expression 3: bad");
  const Error as_error = err;
  EXPECT_TRUE(as_error);
  EXPECT_EQ(as_error.message(), "syntax error in expression 3: bad");
  EXPECT_EQ(NewSyntaxError("%s", "").message(), "");
}

}  // namespace
}  // namespace korvo::js
