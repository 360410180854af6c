/*
 * Checks the validators for names and environment variables, the patterns behind them, and the
 * helpers that build resource paths. Most validators are run through one shared loop over a table
 * of inputs and wanted messages, where an empty message stands for acceptance. Two of them are
 * also compared with their patterns, since the same rule exists there in two forms that must
 * change together. The path tests build up from escaping one segment, through cleaning and
 * joining, to whole resource paths. They matter to the validators because a valid name may still
 * be special in a path, as ".." is.
 */
#include "korvo/api/core/v2/names.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "korvo/api/core/v2/paths.h"

namespace korvo::core::v2 {
namespace {

// These messages have no subject of their own. The Namespace and Mutator tests expect the same
// words after "namespace name" and "mutator name", so a change of wording here reaches those
// tables too.
constexpr char kEmpty[] = "must not be empty";
constexpr char kSpecial[] = "cannot contain spaces or special characters";

struct NameCase {
  std::string name;
  std::string want;  // "" for no error
};

// The message and ok() are checked apart, so an error with an empty text, or a success that
// carries one, fails the case. Quote keeps line ends and other control bytes readable in the
// failure output.
void ExpectCases(Error (*check)(std::string_view), const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    const Error err = check(c.name);
    EXPECT_EQ(err.message(), c.want) << Quote(c.name);
    EXPECT_EQ(err.ok(), c.want.empty()) << Quote(c.name);
  }
}

TEST(NamePatternsTest, CompileAndAreBuiltOnce) {
  // RE2 does not throw on a pattern it cannot compile; it reports this through ok(), so a mistyped
  // pattern would otherwise show up just as names that fail to match.
  for (const RE2* p : {&namePattern(), &strictNamePattern(), &subscriptionNamePattern(), &assetNamePattern(),
                       &hookStatusPattern()}) {
    EXPECT_TRUE(p->ok()) << p->pattern() << ": " << p->error();
  }
  // Equal addresses show that the accessor hands out one shared object instead of compiling the
  // pattern again on a second call.
  EXPECT_EQ(&namePattern(), &namePattern());
  EXPECT_EQ(namePattern().pattern(), R"(\A[\w\.\-\:]+\z)");
  EXPECT_EQ(assetNamePattern().pattern(), R"(^[\w\/\_\.\-\:]+$)");
}

TEST(NamePatternsTest, HookStatus) {
  // PartialMatch accepts a match anywhere in the text, so refusing "1a" or " 1" depends on the
  // pattern's own anchors. The accepted texts are decimal numbers from 0 to 255 without sign or
  // leading zero: 255 passes and 256 does not.
  for (const char* yes : {"0", "7", "42", "199", "249", "255"}) {
    EXPECT_TRUE(RE2::PartialMatch(yes, hookStatusPattern())) << yes;
  }
  for (const char* no : {"", "256", "300", "00", "007", " 1", "1 ", "1\n", "-1", "+1", "1a"}) {
    EXPECT_FALSE(RE2::PartialMatch(no, hookStatusPattern())) << Quote(no);
  }
}

// ".." is a valid name, which is why the path helpers must deal with dot segments themselves.
// Letters outside ASCII are refused. The text with a NUL is given its length, since otherwise it
// would end at the NUL and be the valid name "a".
TEST(ValidateNameTest, Cases) {
  ExpectCases(ValidateName, {
                                {"", kEmpty},
                                {"disk.usage:total", ""},
                                {"A_b", ""},
                                {"..", ""},
                                {"web 01", kSpecial},
                                {"a/b", kSpecial},
                                {"caf\u00e9", kSpecial},
                                {"a\n", kSpecial},  // $-style end must not accept a final line end
                                {"\na", kSpecial},
                                {"*", kSpecial},
                                {"a@b", kSpecial},
                                {std::string("a\0b", 3), kSpecial},
                                {"\xff", kSpecial},
                            });
}

// ValidateName and ValidateAssetName test their character classes directly;
// they must agree with the patterns on every byte and on longer texts.
TEST(ValidateNameTest, AgreesWithThePatterns) {
  std::vector<std::string> texts = {"a", "db_01.eu-west:2", "a b", "a\n", "x/y", "org/asset-1.0:linux_amd64", "é",
                                    "tab\t", "ok:", ":", ".", "-", "a@b"};
  // The appended "a" is acceptable to both validators, so the result for a text depends on its
  // first byte alone. The loop starts at 1, and the NUL byte is covered by the text added after
  // it.
  for (int b = 1; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)) + "a");
  texts.push_back(std::string("a\0b", 3));
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // Acceptance alone is compared, because a pattern has no message to offer; the wording is
    // covered by the Cases tests.
    EXPECT_EQ(ValidateName(t).ok(), RE2::PartialMatch(t, namePattern()));
    EXPECT_EQ(ValidateAssetName(t).ok(), RE2::PartialMatch(t, assetNamePattern()));
  }
}

// Stricter than ValidateName in two ways seen here: capital letters and colons are refused.
TEST(ValidateNameStrictTest, Cases) {
  ExpectCases(ValidateNameStrict, {
                                      {"", kEmpty},
                                      {"john.doe_1", ""},
                                      {"a-b", ""},
                                      {"John", kSpecial},
                                      {"a:b", kSpecial},
                                      {"a\n", kSpecial},
                                  });
}

// A name needs at least two characters, so "ab" passes and "a" does not. One colon may divide it,
// with text on both sides: "a:b" passes, while ":a", "a:", "a::b" and "a:b:c" fail.
TEST(ValidateSubscriptionNameTest, Cases) {
  ExpectCases(ValidateSubscriptionName, {
                                            {"", kEmpty},
                                            {"ab", ""},
                                            {"a:b", ""},
                                            {"entity:web-01", ""},
                                            {"-.", ""},
                                            {"a", kSpecial},
                                            {":a", kSpecial},
                                            {"a:", kSpecial},
                                            {"a::b", kSpecial},
                                            {"a:b:c", kSpecial},
                                            {"a b", kSpecial},
                                            {"ab\n", kSpecial},
                                        });
}

// Forward slashes are allowed here, unlike in ValidateName. The messages bring their own subject,
// "name", so they differ from the two constants above.
TEST(ValidateAssetNameTest, Cases) {
  const std::string bad = "name may only contain letters, forward slashes, underscores, dashes and numbers";
  ExpectCases(ValidateAssetName, {
                                     {"", "name cannot be empty"},
                                     {"org/asset-1.0:linux_amd64", ""},
                                     {":", ""},
                                     {".", ""},
                                     {"a b", bad},
                                     {"\u00e9t\u00e9", bad},
                                     {"a@b", bad},
                                     {"asset\n", bad},
                                     {"\nasset", bad},
                                 });
}

// An entry needs an equals sign with text on both sides, so "A=" is refused, while "A=B=C" passes
// because more equals signs may follow. One bad entry fails the whole list, even after good ones,
// and an empty list passes.
TEST(ValidateEnvVarsTest, Cases) {
  const std::string bad = "environment variables must be of the form FOO=BAR";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"FOO=BAR"}, ""},
      {{"A=B=C"}, ""},
      {{"FOO=BAR", "X=1"}, ""},
      {{"A="}, bad},
      {{"=B"}, bad},
      {{"="}, bad},
      {{"A"}, bad},
      {{""}, bad},
      {{"FOO=BAR", "BAD"}, bad},
  };
  for (const auto& [vars, want] : cases) {
    const Error err = ValidateEnvVars(vars);
    // The bad entry comes last in its row, so back() names it; calling back() on the empty list
    // would be undefined, hence the test before it.
    EXPECT_EQ(err.message(), want) << (vars.empty() ? "(none)" : vars.back());
    EXPECT_EQ(err.ok(), want.empty());
  }
}

TEST(PathsTest, Prefix) { EXPECT_EQ(CoreAPIPathPrefix(), "/api/core/v2"); }

TEST(PathsTest, EscapeSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"disk check", "disk%20check"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"x:y@z", "x:y@z"},
      {"AZaz09-._~$&+:=@", "AZaz09-._~$&+:=@"},
      {"%#;,!*'()[]\"<>\\^`{|}", "%25%23%3B%2C%21%2A%27%28%29%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\u00e9", "%C3%A9"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PathEscape(in), want) << in;
}

// Cleaning works on the text alone. A ".." removes the element before it and is dropped at the
// root, but stays at the front of a relative path: in "a/../.." the first one cancels "a" and the
// second remains. Elements that merely contain dots, such as "..a", are ordinary names.
TEST(PathsTest, CleanAndJoin) {
  const std::pair<std::string, std::string> clean[] = {
      {"", "."},         {"/", "/"},        {"//a//b/", "/a/b"},   {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"}, {"/../a", "/a"},  {"/a/../..", "/"},    {"a/../..", ".."},
      {"../../a/b/../c", "../../a/c"},     {"a/b/..", "a"},       {"./", "."},
      {"/abc/de/..", "/abc"}, {"/..a/b.", "/..a/b."},
  };
  for (const auto& [in, want] : clean) EXPECT_EQ(CleanPath(in), want) << in;

  EXPECT_EQ(JoinPath({"/api", "core", "v2"}), "/api/core/v2");
  // Empty parts are skipped and doubled slashes merged. When all parts are empty the result is "",
  // not the "." that CleanPath gives for an empty text.
  EXPECT_EQ(JoinPath({"/api/", "", "/x/", "y/"}), "/api/x/y");
  EXPECT_EQ(JoinPath({"", ""}), "");
  // A raw ".." swallows the part before it, so a name has to be escaped before it is joined.
  EXPECT_EQ(JoinPath({"a", ".."}), ".");
}

TEST(PathsTest, ResourcePaths) {
  struct Case {
    std::string ns, name, want;
  };
  // Namespace and name are each optional: without a namespace its pair of segments goes, and
  // without a name the path is that of the collection. A slash in "team/x" becomes %2F and so
  // cannot add a segment. Just "." and ".." need their dots escaped; "..." has no special meaning
  // and stays as it is.
  const Case cases[] = {
      {"default", "disk check", "/api/core/v2/namespaces/default/checks/disk%20check"},
      {"", "disk check", "/api/core/v2/checks/disk%20check"},
      {"default", "", "/api/core/v2/namespaces/default/checks"},
      {"", "", "/api/core/v2/checks"},
      {"default", "a/b?c", "/api/core/v2/namespaces/default/checks/a%2Fb%3Fc"},
      {"team/x", "x:y@z", "/api/core/v2/namespaces/team%2Fx/checks/x:y@z"},
      // Dot names stay inside their collection.
      {"default", "..", "/api/core/v2/namespaces/default/checks/%2E%2E"},
      {"default", ".", "/api/core/v2/namespaces/default/checks/%2E"},
      {"..", "c", "/api/core/v2/namespaces/%2E%2E/checks/c"},
      {".", "c", "/api/core/v2/namespaces/%2E/checks/c"},
      {"default", "...", "/api/core/v2/namespaces/default/checks/..."},
  };
  for (const Case& c : cases) EXPECT_EQ(NamespacedURIPath("checks", c.ns, c.name), c.want) << c.ns << "|" << c.name;

  // Cluster paths have no namespace part, but follow the same rules for dot names and for an empty
  // name.
  EXPECT_EQ(ClusterURIPath("users", "alice"), "/api/core/v2/users/alice");
  EXPECT_EQ(ClusterURIPath("users", ".."), "/api/core/v2/users/%2E%2E");
  EXPECT_EQ(ClusterURIPath("pellam", ""), "/api/core/v2/pellam");
  EXPECT_EQ(PathSegment("a b"), "a%20b");
}

}  // namespace
}  // namespace korvo::core::v2
