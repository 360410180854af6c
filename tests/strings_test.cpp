#include "korvo/util/strings/strings.h"

#include <gtest/gtest.h>

#include "korvo/util/unicode_tables.h"
#include "tests/helpers.h"

namespace korvo::strings {
namespace {

using internal::alphaNumeric;
using internal::normalize;
using internal::toLower;
using testing::Repeat;

TEST(InArrayTest, ExactMembership) {
  struct Case {
    std::string item;
    std::vector<std::string> list;
    bool want;
  };
  const Case cases[] = {
      {"allow", {"deny", "allow"}, true},
      {"Allow", {"allow"}, false},  // case-sensitive
      {"allow", {"allowed", "allo"}, false},
      {"", {""}, false},            // empty item never matches
      {"allow", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(InArray(c.item, c.list), c.want) << c.item;
  const std::string with_nul("a\0b", 3);
  EXPECT_TRUE(InArray(with_nul, std::vector<std::string>{with_nul}));
  EXPECT_FALSE(InArray(with_nul, std::vector<std::string>{"a"}));
}

TEST(NormalizeTest, Examples) {
  const std::pair<std::string, std::string> cases[] = {
      {"password", "password"},
      {"Password", "password"},
      {"KEY1", "key1"},
      {"API_KEY", "apikey"},
      {"api_key1", "apikey"},  // digits survive only when the whole text is alphanumeric
      {"ApiKey", "apikey"},
      {"api-key", "apikey"},
      {"\u00e9", ""},           // é is no a-z letter
      {"-", ""},
      {"", ""},
      {"\u00C9T\u00C9", "t"},   // ÉTÉ lowers to été, whose only a-z letter is t
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize(in), want) << in;
}

TEST(NormalizeTest, UnicodeLetterAndDigitRules) {
  const std::string arabic = "\u0660\u0661\u0669";  // Arabic-Indic digits, category Nd
  EXPECT_TRUE(alphaNumeric(arabic));
  EXPECT_EQ(normalize(arabic), arabic);
  EXPECT_EQ(normalize("KEY\u0663"), "key\u0663");  // lowered text is alphanumeric
  EXPECT_EQ(normalize("key_\u0663"), "key");         // dropped in the last step
  EXPECT_FALSE(alphaNumeric("\u00b2"));              // superscript two: not 0-9 below U+0100
  EXPECT_FALSE(alphaNumeric("\u0966x\u066a"));       // U+066A is punctuation, not Nd
  EXPECT_TRUE(alphaNumeric("\u0966\uff10\U0001D7CE"));  // Devanagari, fullwidth, mathematical
  EXPECT_FALSE(alphaNumeric("A"));
  EXPECT_TRUE(alphaNumeric(""));
  // Characters outside ASCII whose lower case is an a-z letter.
  EXPECT_EQ(normalize("\u212AEY"), "key");  // KELVIN SIGN
  EXPECT_EQ(normalize("\u0130D"), "id");    // LATIN CAPITAL I WITH DOT ABOVE
  // Greek and Cyrillic letters lower-case but are no a-z letters.
  EXPECT_EQ(normalize("\u0391PI\u0416"), "pi");
}

// Keys beyond ASCII of every length: short ones on the stack of the string's own storage, longer
// ones on the heap, up to 100,000 bytes.
TEST(NormalizeTest, KeysBeyondAsciiOfAnyLength) {
  const std::pair<std::string, std::string> cases[] = {
      {Repeat("\u00e9", 5), ""},                                          // 10 bytes, no a-z letter
      {"API_" + Repeat("\u00e9", 3), "api"},                              // 10 bytes
      {Repeat("K\u00e9", 13) + "a", Repeat("k", 13) + "a"},              // 40 bytes
      {Repeat("\u00e9", 50000), ""},                                      // 100,000 bytes
      {Repeat("\u00e9X", 33333) + "a", Repeat("x", 33333) + "a"},         // 100,000 bytes
      {Repeat("\xff", 40), ""},                                           // invalid UTF-8
      {Repeat("\u0663", 20), Repeat("\u0663", 20)},                      // alphanumeric digits
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize(in), want) << in.size() << " bytes";
}

TEST(NormalizeTest, InvalidUTF8CountsAsReplacementCharacter) {
  EXPECT_FALSE(alphaNumeric("ab\xff"));
  EXPECT_EQ(normalize("AB\xff" "c"), "abc");
  EXPECT_EQ(normalize("\xff"), "");
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> lowered[] = {
      {"A\xff", "a" + fffd},
      {"\xE2\x82", fffd + fffd},              // truncated sequence
      {"\xC0\xAF", fffd + fffd},              // overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},   // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const auto& [in, want] : lowered) EXPECT_EQ(toLower(in), want);
}

TEST(ToLowerTest, ScriptsAndSpecialMappings) {
  EXPECT_EQ(toLower("ABC xyz 09_"), "abc xyz 09_");
  EXPECT_EQ(toLower("\u00C0\u00DE\u00D7\u00DF"), "\u00E0\u00FE\u00D7\u00DF");  // À Þ lower; × ß stay
  EXPECT_EQ(toLower("\u03A3\u0391\u03A3 \u0386\u03A9"), "\u03C3\u03B1\u03C3 \u03AC\u03C9");  // ΣΑΣ ΆΩ
  EXPECT_EQ(toLower("\u0416\u0401\u0406\u042F"), "\u0436\u0451\u0456\u044F");  // ЖЁІЯ
  EXPECT_EQ(toLower("\u0100\u0101\u0102\u0178"), "\u0101\u0101\u0103\u00FF");  // alternating pairs, Ÿ
  EXPECT_EQ(toLower("\u0130"), "i");                                          // simple mapping only
  EXPECT_EQ(toLower("\u10A0\U00010400\U0001E900"), "\u2D00\U00010428\U0001E922");  // Georgian, Deseret, Adlam
  EXPECT_EQ(toLower("\u00E9\u4E2D\u0660"), "\u00E9\u4E2D\u0660");              // nothing to lower
}

TEST(UnicodeTablesTest, DecimalDigitRangeEdges) {
  using unicode::IsDecimalDigit;
  EXPECT_TRUE(IsDecimalDigit(0x0660));
  EXPECT_TRUE(IsDecimalDigit(0x0669));
  EXPECT_FALSE(IsDecimalDigit(0x065F));
  EXPECT_FALSE(IsDecimalDigit(0x066A));
  EXPECT_FALSE(IsDecimalDigit(0x2160));  // ROMAN NUMERAL ONE is Nl
  EXPECT_FALSE(IsDecimalDigit(0x10FFFF));
  EXPECT_FALSE(IsDecimalDigit(0));
}

TEST(FoundInArrayTest, NormalisedMembership) {
  struct Case {
    std::string item;
    std::vector<std::string> list;
    bool want;
  };
  const Case cases[] = {
      {"API-Key", {"api_key"}, true},
      {"api_key1", {"api_key"}, true},
      {"KEY1", {"key_1"}, false},  // key1 against key
      {"Password", {"secret", "PASSWORD"}, true},
      {"token", {"secret", "password"}, false},
      {"-", {"_"}, true},          // both normalise to the empty string
      {"-", {""}, true},
      {"", {"", "-"}, false},
      {"password", {}, false},
      {"Pass_Word", {"password"}, true},
      {"PASSWORD1", {"password1"}, true},  // alphanumeric: lower-cased, digits kept
      {"PASSWORD1", {"password"}, false},
      {"pass\xc3\xa9", {"pass"}, true},  // not ASCII: its letters a to z
      {std::string(70, 'a'), {std::string(70, 'A')}, true},
      {std::string(70, 'a'), {std::string(64, 'a')}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FoundInArray(c.item, c.list), c.want) << c.item;
}

// Items and list elements beyond ASCII, as label keys and redact lists may hold them.
TEST(FoundInArrayTest, KeysBeyondAscii) {
  struct Case {
    std::string item;
    std::vector<std::string> list;
    bool want;
  };
  const Case cases[] = {
      {Repeat("\u00e9", 5), {"-"}, true},  // both normalise to the empty string
      {Repeat("\u00e9", 5), {"password"}, false},
      {"Pass\u00e9word", {"password"}, true},
      {"password", {"Pass\u00e9word"}, true},
      {"api_key", {Repeat("\u00e9", 5), "API_\u00e9\u00e9\u00e9_KEY"}, true},
      {"secret" + Repeat("\u00e9", 17), {"secret"}, true},  // 40 bytes
      {"secret" + Repeat("\u00e9", 17), {"secrets"}, false},
      {Repeat("\u00e9", 50000) + "api_key", {"apikey"}, true},
      {Repeat("\u00e9X", 33333) + "a", {Repeat("x", 33333) + "a"}, true},
      {Repeat("\u00e9X", 33333) + "a", {Repeat("x", 33333)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FoundInArray(c.item, c.list), c.want) << c.item.size() << " bytes";
}

TEST(TrimSpaceTest, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" cat ", "cat"},
      {"\tcat file\r\n", "cat file"},           // inner blanks stay
      {"\u0085\u00A0cat\u1680\u3000", "cat"},   // NEL, no-break space, ogham, ideographic space
      {"\u2000\u200Acat\u2028\u2029\u202F\u205F", "cat"},
      {"\u200Bcat\u200B", "\u200Bcat\u200B"},   // zero width space is no white space
      {"\u180Ecat", "\u180Ecat"},                // nor the Mongolian vowel separator
      {"\x1C\x1D" "cat\x1E\x1F", "\x1C\x1D" "cat\x1E\x1F"},  // controls that are no white space
      {"\xC2 cat \x85", "\xC2 cat \x85"},         // stray bytes of U+0085 are no space
      {"\xE2\x80", "\xE2\x80"},                  // a truncated U+2000
      {std::string("\0 cat", 5), std::string("\0 cat", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.text), c.want) << c.text;
  EXPECT_EQ(SpaceAt("a\u3000", 1), 3u);
  EXPECT_EQ(SpaceAt("a\u3000", 2), 0u);  // inside the character
  EXPECT_EQ(SpaceAt("\xE3\x80", 0), 0u);
}

}  // namespace
}  // namespace korvo::strings
