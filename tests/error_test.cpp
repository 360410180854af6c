#include "korvo/util/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace korvo {
namespace {

TEST(Quote, EscapesLikeTheQuotingConvention) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85", R"("\u0085")"},        // a C1 control
      {"\xe2\x80\xa8", R"("\u2028")"},    // line separator
      {"a\xc2\xa0" "b", R"("a\u00a0b")"},  // a space other than the ASCII one
      {"\xe2\x80\x8b", R"("\u200b")"},    // zero width space, a format character
      {"\xef\xbb\xbf", R"("\ufeff")"},    // byte order mark
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // a format character beyond the BMP
      {"bad \xff\xfe", R"("bad \xff\xfe")"},
      {"\xc3", R"("\xc3")"},              // a truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(Error, PredefinedValuesKeepTheirIdentity) {
  const Error a = Error::New("boom");
  const Error b = Error::New("boom");
  EXPECT_EQ(a.message(), b.message());
  EXPECT_FALSE(a.Is(b));
  const Error copy = a;
  EXPECT_TRUE(copy.Is(a));
  EXPECT_TRUE(ErrUnexpectedEOF().Is(ErrUnexpectedEOF()));
  EXPECT_EQ(ErrUnexpectedEOF().message(), "unexpected EOF");
  EXPECT_TRUE(Error().ok());
  EXPECT_FALSE(static_cast<bool>(Error()));
  EXPECT_TRUE(Error().Is(Error()));
}

// System reasons with the first letter lowered where the second is lower case, as messages give
// them; a text that starts with two capitals, or with no letter, stays.
TEST(Error, SystemReasonsAreInLowerCase) {
  const std::pair<std::string, std::string> reasons[] = {
      {"No such file or directory", "no such file or directory"},
      {"STREAMS pipe error", "STREAMS pipe error"},
      {"EVP lib", "EVP lib"},
      {"I/O error", "I/O error"},
      {"Ab", "ab"},
      {"A", "A"},
      {"", ""},
      {"already lower", "already lower"},
      {"\xc3\x89tat", "\xc3\x89tat"},
      {"1 thing", "1 thing"},
  };
  for (const auto& [reason, want] : reasons) EXPECT_EQ(ReasonText(reason), want) << reason;
  const std::pair<int, std::string> errnos[] = {
      {ENOENT, "no such file or directory"},
      {EMFILE, "too many open files"},
      {EISDIR, "is a directory"},
      {EAGAIN, "resource temporarily unavailable"},
      {EIO, "input/output error"},
      {EDOTDOT, "RFS specific error"},
      {99999, "unknown error 99999"},
  };
  for (const auto& [errnum, want] : errnos) EXPECT_EQ(ErrnoText(errnum), want) << errnum;
  EXPECT_EQ(FileError("read", "/a/b", EISDIR).message(), "read /a/b: is a directory");
}

}  // namespace
}  // namespace korvo
