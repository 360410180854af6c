/*
 * Checks that UUID text in its accepted spellings parses to the same 16 bytes, that malformed text
 * and byte strings of the wrong length are refused with exact messages, and that bytes are written
 * back in one canonical form. One constant serves as the expected value for parsing, formatting
 * and reading raw bytes. The tests share nothing else and can run in any order.
 */
#include "korvo/util/uuid.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

// The bytes stand in the order of the text, first pair first, with no swapping within the groups.
constexpr UUID kWant = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                        0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};

TEST(UUIDTest, ParsesEveryForm) {
  // The length selects the form: 36 with hyphens, 38 with one extra character at each end, 45 with
  // the nine-character urn prefix, 32 for digits alone.
  const char* forms[] = {
      "123e4567-e89b-12d3-a456-426614174000",
      "123E4567-E89B-12D3-A456-426614174000",
      "{123e4567-e89b-12d3-a456-426614174000}",
      "x123e4567-e89b-12d3-a456-426614174000-",  // outer characters not examined
      "urn:uuid:123e4567-e89b-12d3-a456-426614174000",
      "URN:UUID:123e4567-e89b-12d3-a456-426614174000",
      "uRn:UuId:123E4567-e89b-12d3-a456-426614174000",
      "123e4567e89b12d3a456426614174000",
      "123E4567E89B12D3A456426614174000",
  };
  for (const char* text : forms) {
    const Result<UUID> got = ParseUUID(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().message();
    EXPECT_EQ(*got, kWant) << text;
  }
}

TEST(UUIDTest, Failures) {
  // The length is judged first, then the prefix of a 45-byte text, then hyphens and digits. A
  // hyphen one place early is a format error although the length is right. Prefixes are quoted
  // with their special bytes escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid UUID length: 0"},
      {"0123456789", "invalid UUID length: 10"},
      {"123e4567-e89b-12d3-a456-4266141740000", "invalid UUID length: 37"},
      {"123e4567-e89b-12d3-a456-42661417400\u00e9", "invalid UUID length: 37"},  // length in bytes
      {"urn:uuie:123e4567-e89b-12d3-a456-426614174000", "invalid urn prefix: \"urn:uuie:\""},
      {"urn\"uuid\\123e4567-e89b-12d3-a456-426614174000", "invalid urn prefix: \"urn\\\"uuid\\\\\""},
      {"\xff\xfe:uuid:x123e4567-e89b-12d3-a456-426614174000", "invalid urn prefix: \"\\xff\\xfe:uuid:x\""},
      {"123e4567-e89b-12d3-a456-42661417400g", "invalid UUID format"},
      {"123e4567xe89b-12d3-a456-426614174000", "invalid UUID format"},
      {"123e4567-e89b-12d3-a456_426614174000", "invalid UUID format"},
      {"123e456-7e89b-12d3-a456-426614174000", "invalid UUID format"},
      {"{123e4567-e89b-12d3-a456-42661417400z}", "invalid UUID format"},
      {"urn:uuid:123e4567-e89b-12d3-a456+426614174000", "invalid UUID format"},
      {"123e4567e89b12d3a45642661417400 ", "invalid UUID format"},
      {"+23e4567e89b12d3a456426614174000", "invalid UUID format"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(ParseUUID(text).error().message(), want) << text;
  }
}

TEST(UUIDTest, TextFormRoundTrip) {
  EXPECT_EQ(UUIDString(kWant), "123e4567-e89b-12d3-a456-426614174000");
  EXPECT_EQ(UUIDString(UUID{}), "00000000-0000-0000-0000-000000000000");
  UUID all{};
  // Checks bytes above 0x7f: each must give exactly two digits, in lower case.
  all.fill(0xff);
  EXPECT_EQ(UUIDString(all), "ffffffff-ffff-ffff-ffff-ffffffffffff");
  const Result<UUID> back = ParseUUID(UUIDString(kWant));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, kWant);
}

TEST(UUIDTest, FromBytes) {
  // The size is passed because the last byte is zero, and a C string would lose it.
  const std::string bytes(reinterpret_cast<const char*>(kWant.data()), kWant.size());
  const Result<UUID> got = UUIDFromBytes(bytes);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, kWant);
  // Only 16 bytes are accepted; neither shorter nor longer input is padded or cut.
  EXPECT_EQ(UUIDFromBytes("abc").error().message(), "invalid UUID (got 3 bytes)");
  EXPECT_EQ(UUIDFromBytes("").error().message(), "invalid UUID (got 0 bytes)");
  EXPECT_EQ(UUIDFromBytes(std::string(17, 'x')).error().message(), "invalid UUID (got 17 bytes)");
}

}  // namespace
}  // namespace korvo
