// Extensions: validation, the always-namespaced path, the getter face, wire bytes, decode errors,
// equality and JSON.
#include "korvo/api/core/v2/extension.h"

#include <gtest/gtest.h>

#include <string>

#include "korvo/api/core/v2/resource.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// Checked while compiling, so an Extension that stops meeting either concept breaks the build
// before a test runs.
static_assert(ResourceRecord<Extension>);
static_assert(ExtensionFace<Extension>);

// The rows fix the order of the checks: name, then URL, then namespace. With everything empty the
// name is reported; with only the name set, the URL is reported although the namespace is empty
// too.
TEST(Extension, ValidateFirstFailureWins) {
  struct Case {
    std::string name, ns, url, error;
  } cases[] = {
      {"", "", "", "must not be empty"},
      {"my ext", "ops", "https://x", "cannot contain spaces or special characters"},
      {"x", "", "", "empty URL"},
      {"x", "", "u", "empty namespace"},
      {"x", "ops", "plain words with spaces", ""},  // the URL is not parsed
      {"x.y:z_1-2", "ops", "u", ""},
  };
  for (const Case& c : cases) {
    const Extension e{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}, .URL = c.url};
    EXPECT_EQ(e.Validate().message(), c.error) << c.name;
  }
}

// The "namespaces" segment stays even when the namespace is empty; only the empty value drops out,
// so "" and "x" give namespaces/extensions/x. An empty name drops out likewise, and a slash or
// ".." inside a value is escaped, so it cannot add or climb a path level.
TEST(Extension, PathIsAlwaysNamespaced) {
  struct Case {
    std::string ns, name, path;
  } cases[] = {
      {"ops", "x", "/api/core/v2/namespaces/ops/extensions/x"},
      {"", "x", "/api/core/v2/namespaces/extensions/x"},
      {"", "e", "/api/core/v2/namespaces/extensions/e"},
      {"", "", "/api/core/v2/namespaces/extensions"},
      {"a/b", "c d", "/api/core/v2/namespaces/a%2Fb/extensions/c%20d"},
      {"..", "..", "/api/core/v2/namespaces/%2E%2E/extensions/%2E%2E"},
  };
  for (const Case& c : cases) {
    const Extension e{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}};
    EXPECT_EQ(e.URIPath(), c.path);
  }
  Extension e;
  EXPECT_EQ(e.StorePrefix(), "extensions");
  EXPECT_EQ(e.RBACName(), "extensions");
  e.SetObjectMeta({.Name = "x", .Namespace = "a", .Annotations = {{"k", "v"}}});
  // Changes the namespace alone: the name and annotations set just before must survive.
  e.SetNamespace("ops");
  EXPECT_TRUE(e.GetObjectMeta().Equal(ObjectMeta{.Name = "x", .Namespace = "ops", .Annotations = {{"k", "v"}}}));
}

TEST(Extension, Face) {
  const Extension e{.ObjectMeta = {.Name = "x", .Labels = {{"a", "b"}}}, .URL = "u",
                    .XXX_unrecognized = Unhex("18 01")};
  // The new record is built from what the getters give, so labels and URL carry over but the
  // unrecognized bytes 18 01 do not.
  const Extension made = NewExtensionFromFace(e);
  EXPECT_EQ(made.URL, "u");
  EXPECT_TRUE(made.ObjectMeta.Equal(e.ObjectMeta));
  EXPECT_FALSE(made.XXX_unrecognized);
  EXPECT_TRUE(e.TestProto().Equal(made));
  EXPECT_EQ(e.GetURL(), "u");
  EXPECT_EQ(e.GetName(), "x");
}

TEST(Extension, WireAndJson) {
  // Metadata is written even when empty, as tag 0A and length 0, while an empty URL is left out.
  ExpectWire(Extension{}, "0A 00");
  ExpectWire(Extension{.URL = "u"}, "0A 00 12 01 75");
  EXPECT_EQ((Extension{.URL = "u"}).String(), R"(metadata:<> url:"u" )");
  ExpectWire(Extension{.ObjectMeta = {.Name = "x"}, .URL = "u"}, "0A 03 0A 01 78 12 01 75");
  EXPECT_EQ(Json(Extension{}), R"({"metadata":{}})");
  EXPECT_EQ(Json(Extension{.ObjectMeta = {.Name = "x"}, .URL = "https://h/?a&b"}),
            R"({"metadata":{"name":"x"},"url":"https://h/?a\u0026b"})");
  // Keys match in any letter case, and an unknown key is skipped.
  EXPECT_TRUE(Read<Extension>(R"({"URL":"u","metadata":{"name":"x"},"other":[1]})")
                  .Equal(Extension{.ObjectMeta = {.Name = "x"}, .URL = "u"}));
  EXPECT_TRUE(Extension{}.UnmarshalJSON(R"({"url":5})"));
}

// Each input is decoded, then written again to show what was kept: after the failures here only
// the empty metadata, 0A 00, comes back. Unknown fields move behind the known ones, as 18 01 does
// in the first row.
TEST(Extension, Decoding) {
  struct Case {
    std::string hex, back, error;
  } cases[] = {
      {"18 01 12 01 75 12 01 76", "0A 00 12 01 76 18 01", ""},  // the later URL wins; field 3 kept
      {"0A 02 0A 00 0A 02 12 00", "0A 00", ""},
      {"08 01", "0A 00", "proto: wrong wireType = 0 for field ObjectMeta"},
      {"15 00 00 00 00", "0A 00", "proto: wrong wireType = 5 for field URL"},
      {"0C", "0A 00", "proto: Extension: wiretype end group for non-group"},
      {"02", "0A 00", "proto: Extension: illegal tag 0 (wire type 2)"},
      {"0A 01 04", "0A 00", "proto: ObjectMeta: wiretype end group for non-group"},
      {"12 02 75", "0A 00", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    Extension e;
    EXPECT_EQ(e.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(Hex(e.Marshal()), c.back) << c.hex;
  }
  Extension e;
  // Nine 80 bytes and 01 put the only set bit at position 63, so the length is negative as a
  // signed 64-bit number. The next input has ten 80 bytes, so its varint runs past the ten bytes
  // that 64 bits can take.
  EXPECT_TRUE(e.Unmarshal(Unhex("12 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthExtension()));
  EXPECT_TRUE(e.Unmarshal(Unhex("18 80 80 80 80 80 80 80 80 80 80 01")).Is(ErrIntegerOverflowExtension()));
  EXPECT_TRUE(skipExtension(Unhex("1C")).error().Is(ErrUnexpectedGroupEndExtension()));
  uint8_t buffer[4] = {};
  EXPECT_EQ(encodeVarintExtension(buffer, 4, 300), 2u);  // written so that it ends at the offset
  // 300 is AC 02 in groups of seven bits, low group first; two bytes ending at offset 4 start at
  // 2, the value returned.
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(buffer), 4)), "00 00 AC 02");
  EXPECT_EQ(sovExtension(300), 2u);
}

TEST(Extension, Equal) {
  const Extension e{.ObjectMeta = {.Name = "x"}, .URL = "u"};
  EXPECT_TRUE(e.Equal(Extension{.ObjectMeta = {.Name = "x"}, .URL = "u"}));
  EXPECT_FALSE(e.Equal(Extension{.ObjectMeta = {.Name = "x"}, .URL = "v"}));
  EXPECT_FALSE(e.Equal(Extension{.ObjectMeta = {.Name = "y"}, .URL = "u"}));
  // Unrecognized bytes count in the comparison, even when all known fields agree.
  EXPECT_FALSE(e.Equal(Extension{.ObjectMeta = {.Name = "x"}, .URL = "u", .XXX_unrecognized = Unhex("18 01")}));
  EXPECT_FALSE(e.Equal(ObjectMeta{.Name = "x"}));
  // The cast gives the null pointer its type; a null Extension never equals an existing one.
  EXPECT_FALSE(e.Equal(static_cast<const Extension*>(nullptr)));
}

}  // namespace
}  // namespace korvo::core::v2
