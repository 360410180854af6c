// The Pellam setting: a cluster-wide resource without metadata, its fixed path, wire and JSON forms.
#include "korvo/api/core/v2/pellam.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/api/core/v2/resource.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

static_assert(ResourceRecord<PellamConfig>);
// The face is what NewPellamConfigFromFace reads from, so PellamConfig has to satisfy it as well
// as the resource concept.
static_assert(PellamConfigFace<PellamConfig>);

// The setters for namespace and metadata discard what they are given, so the path stays fixed and
// GetObjectMeta comes back empty. Equal confirms that nothing was stored elsewhere in the value.
TEST(PellamConfig, ResourceOperationsIgnoreMetadata) {
  PellamConfig config{.OptOut = true};
  EXPECT_EQ(config.URIPath(), "/api/core/v2/pellam");
  config.SetNamespace("default");
  EXPECT_EQ(config.URIPath(), "/api/core/v2/pellam");
  config.SetObjectMeta(ObjectMeta{.Name = "x", .Namespace = "y", .Labels = {{"a", "b"}}});
  EXPECT_TRUE(config.GetObjectMeta().Equal(ObjectMeta{}));
  EXPECT_TRUE(config.Equal(PellamConfig{.OptOut = true}));
  EXPECT_EQ(config.URIPath(), "/api/core/v2/pellam");
  EXPECT_EQ(config.StorePrefix(), "pellam");
  EXPECT_EQ(config.RBACName(), "pellam");
  EXPECT_FALSE(config.Validate());
  EXPECT_FALSE(PellamConfig{}.Validate());
}

TEST(PellamConfig, Wire) {
  // False is the default and is left out, so it takes no bytes on the wire.
  ExpectWire(PellamConfig{}, "");
  ExpectWire(PellamConfig{.OptOut = true}, "08 01");
  EXPECT_EQ(Size<PellamConfig>(nullptr), 0u);
  struct Case {
    const char* hex;
    bool opt_out;
    std::string error;
  };
  // Any varint other than zero reads as true. 80 01 is 128, whose low seven bits are zero, so the
  // whole number has to be tested and not just its first byte. The last occurrence wins, and a
  // value read before an error stays set.
  const std::vector<Case> cases = {
      {"08 05", true, ""},
      {"08 01 08 00", false, ""},
      {"08 80 01", true, ""},
      {"08 01 0C", true, "proto: PellamConfig: wiretype end group for non-group"},
      {"00", false, "proto: PellamConfig: illegal tag 0 (wire type 0)"},
      {"0A 00", false, "proto: wrong wireType = 2 for field OptOut"},
      {"08", false, "unexpected EOF"},
      {"08 FF FF FF FF FF FF FF FF FF FF 01", false, "proto: integer overflow"},
      {"12 80 80 80 80 80 80 80 80 80 01", false, "proto: negative length found during unmarshaling"},
      {"17", false, "proto: illegal wireType 7"},
  };
  for (const Case& c : cases) {
    PellamConfig config;
    EXPECT_EQ(config.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(config.OptOut, c.opt_out) << c.hex;
  }
  // The 5 is reduced to a bool on reading, so the original number is lost and true is written back
  // as 1.
  PellamConfig decoded;
  ASSERT_FALSE(decoded.Unmarshal(Unhex("08 05")));
  EXPECT_EQ(Hex(decoded.Marshal()), "08 01");
  EXPECT_TRUE(PellamConfig{}.Unmarshal(Unhex("08 FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntegerOverflowPellam()));
}

TEST(PellamConfig, FaceDropsUnrecognisedBytes) {
  PellamConfig config;
  // 10 03 is field 2 with the value 3, unknown here. It is kept on decoding and written after the
  // known field.
  ASSERT_FALSE(config.Unmarshal(Unhex("08 01 10 03")));
  EXPECT_EQ(Hex(config.Marshal()), "08 01 10 03");
  EXPECT_TRUE(config.GetOptOut());
  // The new value is built from what the face offers, here GetOptOut, so the unknown bytes do not
  // come along. That is why it equals a plain config but not its source. TestProto gives the same
  // reduced value, while Proto returns the object itself.
  const PellamConfig made = NewPellamConfigFromFace(config);
  EXPECT_TRUE(made.Equal(PellamConfig{.OptOut = true}));
  EXPECT_FALSE(made.Equal(config));
  EXPECT_TRUE(config.TestProto().Equal(made));
  EXPECT_EQ(&config.Proto(), &config);
}

TEST(PellamConfig, Json) {
  // In JSON a false setting is written out, unlike on the wire. When reading, a missing key leaves
  // it false.
  EXPECT_EQ(Json(PellamConfig{}), R"({"opt_out":false})");
  EXPECT_EQ(Json(PellamConfig{.OptOut = true}), R"({"opt_out":true})");
  EXPECT_FALSE(Read<PellamConfig>("{}").OptOut);
  EXPECT_TRUE(Read<PellamConfig>(R"({"OPT_OUT":true,"metadata":{}})").OptOut);
  PellamConfig config;
  // JSON takes just a real boolean here: the number 1 is refused although the wire form would read
  // it as true.
  EXPECT_EQ(config.UnmarshalJSON(R"({"opt_out":1})").message(),
            "json: cannot unmarshal number 1 into field PellamConfig.opt_out of type bool");
}

}  // namespace
}  // namespace korvo::core::v2
