// Secret references: wire bytes, decode errors, equality, the getter face and JSON.
#include "korvo/api/core/v2/secret.pb.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvo::core::v2 {
namespace {

using testing::Hex;
using testing::Json;
using testing::Unhex;

// These tests move a Secret between its fields, its wire bytes and its JSON text, with bytes
// written as spaced hex so that tables stay readable. The encoding tests go from fields to bytes
// and the decoding tests go back, including input that fails partway. The later tests follow the
// unrecognised bytes: they count in equality and survive encoding, but are lost when a record is
// copied through its getters or written as JSON.
static_assert(SecretFace<Secret>);

// Empty fields are not written, and unrecognised bytes come last. The 200-character name needs a
// two-byte length: 200 is 128 + 72, so the low seven bits give 48 hex, which with the continuation
// bit is C8, and 01 follows.
TEST(Secret, EncodingAndSize) {
  struct Case {
    Secret secret;
    std::string hex;
  } cases[] = {
      {{}, ""},
      {{.Name = "a", .Secret = "b"}, "0A 01 61 12 01 62"},
      {{.Secret = "b"}, "12 01 62"},
      {{.Name = "a", .XXX_unrecognized = std::string("\x18\x05")}, "0A 01 61 18 05"},
      {{.Name = std::string(200, 'n')}, "0A C8 01 " + Hex(std::string(200, 'n'))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.secret.Marshal()), c.hex);
    EXPECT_EQ(c.secret.Size(), Unhex(c.hex).size());
    // MarshalToSizedBuffer ends exactly at the end of the given buffer.
    std::string buffer(c.secret.Size() + 3, '\xEE');
    auto span = std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
    const Result<size_t> written = c.secret.MarshalToSizedBuffer(span);
    ASSERT_TRUE(written.ok());
    // The result counts the bytes written, not the buffer's size, which is three larger.
    EXPECT_EQ(*written, c.secret.Size());
    EXPECT_EQ(Hex(buffer.substr(3)), c.hex);
    // The filler in front must be untouched, which shows that nothing is written before the start
    // of the message.
    EXPECT_EQ(Hex(buffer.substr(0, 3)), "EE EE EE");
  }
  EXPECT_EQ(Size<Secret>(nullptr), 0u);
}

// The name, secret and unrecognized columns are checked on failures too, so fields read before an
// error must stay set. A tag is the field number times 8 plus the wire type: 0B is field 1 with
// type 3, and 02 is field 0 with type 2. The last row's length has ten continuation bytes, more
// than a 64-bit varint can hold.
TEST(Secret, Decoding) {
  struct Case {
    std::string hex, name, secret, unrecognized, error;
  } cases[] = {
      {"12 01 62 0A 01 61", "a", "b", "", ""},
      {"0A 01 61 18 05", "a", "", "18 05", ""},
      {"0A 01 61 0A 01 7A", "z", "", "", ""},
      {"0A 00", "", "", "", ""},
      {"0A 01 61 0A 02 61", "a", "", "", "unexpected EOF"},
      {"0B", "", "", "", "proto: wrong wireType = 3 for field Name"},
      {"10 01", "", "", "", "proto: wrong wireType = 0 for field Secret"},
      {"0C", "", "", "", "proto: Secret: wiretype end group for non-group"},
      {"02", "", "", "", "proto: Secret: illegal tag 0 (wire type 2)"},
      {"1E", "", "", "", "proto: illegal wireType 6"},
      {"0A FF FF FF FF FF FF FF FF FF FF 01", "", "", "", "proto: integer overflow"},
  };
  for (const Case& c : cases) {
    Secret s;
    EXPECT_EQ(s.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(s.Name, c.name) << c.hex;
    EXPECT_EQ(s.Secret, c.secret) << c.hex;
    EXPECT_EQ(Hex(s.XXX_unrecognized.value_or("")), c.unrecognized) << c.hex;
  }
  Secret s;
  ASSERT_FALSE(s.Unmarshal(Unhex("12 01 62 0A 01 61")));
  EXPECT_EQ(Hex(s.Marshal()), "0A 01 61 12 01 62");
  // This input has no field 2, so the earlier Secret value must survive.
  ASSERT_FALSE(s.Unmarshal(Unhex("0A 01 61 18 05")));
  EXPECT_EQ(Hex(s.Marshal()), "0A 01 61 12 01 62 18 05");  // decoding adds to the record
}

TEST(Secret, Equal) {
  const Secret a{.Name = "a", .Secret = "b"};
  const Secret copy = a;
  EXPECT_TRUE(a.Equal(copy));
  EXPECT_TRUE(a.Equal(&copy));
  EXPECT_TRUE(a.Equal(std::make_shared<Secret>(copy)));
  EXPECT_FALSE(a.Equal(Ref<Secret>()));
  EXPECT_FALSE(a.Equal(nullptr));
  // Two absent records are equal, whether given as a null pointer or as an empty reference.
  EXPECT_TRUE(Equal<Secret>(nullptr, Ref<Secret>()));
  EXPECT_TRUE(Equal<Secret>(nullptr, nullptr));
  EXPECT_FALSE((Secret{.Name = "a", .Secret = "c"}).Equal(a));
  EXPECT_TRUE((Secret{.XXX_unrecognized = std::string()}).Equal(Secret{}));  // no bytes equal empty bytes

  Secret with_unknown;
  ASSERT_FALSE(with_unknown.Unmarshal(Unhex("0A 01 61 18 05")));
  EXPECT_FALSE(with_unknown.Equal(Secret{.Name = "a"}));
}

TEST(Secret, FaceDropsUnrecognizedBytes) {
  Secret with_unknown;
  ASSERT_FALSE(with_unknown.Unmarshal(Unhex("0A 01 61 12 01 62 18 05")));
  // The copy is built from the getters, which do not expose unrecognised bytes.
  const Secret made = NewSecretFromFace(with_unknown);
  EXPECT_EQ(made.Name, "a");
  EXPECT_EQ(made.Secret, "b");
  EXPECT_FALSE(made.XXX_unrecognized);
  EXPECT_FALSE(made.Equal(with_unknown));
  EXPECT_TRUE(with_unknown.TestProto().Equal(made));
  // Proto returns the record itself, while TestProto above gives a value without the extra bytes.
  EXPECT_EQ(&with_unknown.Proto(), &with_unknown);
}

TEST(Secret, Json) {
  struct Case {
    Secret secret;
    std::string json;
  } cases[] = {
      {{}, "{}"},
      {{.Name = "a", .Secret = "b"}, R"({"name":"a","secret":"b"})"},
      {{.Secret = "<s>", .XXX_unrecognized = std::string("\x18\x05")}, R"({"secret":"\u003cs\u003e"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(c.secret), c.json);
  }
  Secret read;
  // Keys match in any letter case, and unknown keys are skipped.
  ASSERT_FALSE(read.UnmarshalJSON(R"({"NAME":"x","other":1})"));
  EXPECT_EQ(read.Name, "x");
  EXPECT_EQ(read.Secret, "");
  // ok() is the reverse of the error's own truth value, so this line expects a failure: a number
  // is no string.
  EXPECT_FALSE(read.UnmarshalJSON(R"({"secret":2})").ok());
}

}  // namespace
}  // namespace korvo::core::v2
