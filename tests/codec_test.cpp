// Wire codec behaviour shown on small records: bytes, decode errors, equality.
#include <gtest/gtest.h>

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {
namespace {

std::string Hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

TEST(Codec, ObjectMetaWorkedExample) {
  ObjectMeta m{.Name = "a", .Namespace = "b", .Labels = {{"k", "v"}}, .CreatedBy = "c"};
  EXPECT_EQ(Hex(m.Marshal()), "0A 01 61 12 01 62 1A 06 0A 01 6B 12 01 76 2A 01 63");
  EXPECT_EQ(m.Size(), 17u);
  ObjectMeta back;
  ASSERT_FALSE(back.Unmarshal(m.Marshal()));
  EXPECT_TRUE(back.Equal(m));
  EXPECT_EQ(m.String(), R"(name:"a" namespace:"b" labels:<key:"k" value:"v" > created_by:"c" )");
}

}  // namespace
}  // namespace korvo::core::v2
