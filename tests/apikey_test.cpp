// API keys: validation of the UUID name, the cluster-wide resource operations, the getter face,
// wire and JSON forms.
#include "korvo/api/core/v2/apikey.h"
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

// Checked at compile time: the test does not build if APIKey stops meeting either concept.
static_assert(ResourceRecord<APIKey>);
static_assert(APIKeyFace<APIKey>);

constexpr char kUUID[] = "0f8c4a5e-7b1d-4c3e-9a2f-6d5e4c3b2a19";

// With the defaults a key has a username and no namespace, so the result of Validate depends on
// the name alone.
APIKey Key(std::string name, std::string ns = "", std::string username = "alice") {
  return APIKey{.ObjectMeta = {.Name = std::move(name), .Namespace = std::move(ns)}, .Username = std::move(username)};
}

// The early rows break several rules at once to pin the order of the checks: namespace, then
// username, then name.
TEST(APIKey, Validate) {
  struct Case {
    const char* what;
    APIKey key;
    std::string error;
  };
  // After "api key name: " the texts are those ParseUUID gives, and the length decides which one.
  // Nine braces and 36 characters make 45, so that name is judged as a URN and fails on its
  // prefix; 32 characters with a dash are read as bare digits, where the dash is a format error.
  const std::vector<Case> cases = {
      {"fresh", {}, "api key must have a username"},
      {"namespace comes first", Key("not a uuid", "default", ""), "api key cannot have a namespace"},
      {"no username", Key("not a uuid", "", ""), "api key must have a username"},
      {"36 characters", Key(kUUID), ""},
      {"36 characters, capitals", Key("0F8C4A5E-7B1D-4C3E-9A2F-6D5E4C3B2A19"), ""},
      {"32 digits", Key("0f8c4a5e7b1d4c3e9a2f6d5e4c3b2a19"), ""},
      {"urn prefix", Key(std::string("urn:uuid:") + kUUID), ""},
      {"urn prefix in capitals", Key(std::string("URN:UUID:") + kUUID), ""},
      {"braces", Key(std::string("{") + kUUID + "}"), ""},
      {"any two characters around", Key(std::string("x") + kUUID + "-"), ""},
      {"version bits are not looked at", Key("00000000-0000-0000-0000-000000000000"), ""},
      {"empty name", Key(""), "api key name: invalid UUID length: 0"},
      {"35 characters", Key(std::string(kUUID).substr(1)), "api key name: invalid UUID length: 35"},
      {"non-hexadecimal digit", Key("0f8c4a5e-7b1d-4c3e-9a2f-6d5e4c3b2a1g"), "api key name: invalid UUID format"},
      {"dash out of place", Key("0f8c4a5e7-b1d-4c3e-9a2f-6d5e4c3b2a19"), "api key name: invalid UUID format"},
      {"32 characters with a dash", Key("0f8c4a5e-b1d4c3e9a2f6d5e4c3b2a19"), "api key name: invalid UUID format"},
      {"bad urn prefix", Key(std::string("urn:uuix:") + kUUID), R"(api key name: invalid urn prefix: "urn:uuix:")"},
      {"45 characters of braces", Key(std::string("{{{{{{{{{") + kUUID), R"(api key name: invalid urn prefix: "{{{{{{{{{")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.key.ObjectMeta.Name;
    EXPECT_EQ(c.key.Validate().message(), c.error);
    EXPECT_EQ(c.key.ObjectMeta.Name, name);  // never rewritten to a canonical form
  }
}

TEST(APIKey, ResourceOperations) {
  APIKey key = Key(kUUID);
  // SetNamespace leaves the key without a namespace, whereas SetObjectMeta below stores the one it
  // is given, and Validate then refuses it.
  key.SetNamespace("default");
  EXPECT_EQ(key.ObjectMeta.Namespace, "");
  // An Error converts to true when it holds a failure, so false means that the key is valid.
  EXPECT_FALSE(key.Validate());
  EXPECT_EQ(key.URIPath(), std::string("/api/core/v2/apikeys/") + kUUID);

  key.SetObjectMeta(ObjectMeta{.Name = kUUID, .Namespace = "default", .Labels = {{"k", "v"}}});
  EXPECT_EQ(key.Validate().message(), "api key cannot have a namespace");
  EXPECT_EQ(key.URIPath(), std::string("/api/core/v2/apikeys/") + kUUID);  // no namespace part
  EXPECT_TRUE(key.GetObjectMeta().Equal(ObjectMeta{.Name = kUUID, .Namespace = "default", .Labels = {{"k", "v"}}}));
  EXPECT_EQ(key.Username, "alice");
  // An empty name adds no trailing slash. In the next case the slash inside the name becomes %2F,
  // which keeps the name a single path segment.
  EXPECT_EQ(Key("").URIPath(), "/api/core/v2/apikeys");
  EXPECT_EQ(Key("{a/b}").URIPath(), "/api/core/v2/apikeys/%7Ba%2Fb%7D");
  EXPECT_EQ(APIKey{}.StorePrefix(), "apikeys");
  EXPECT_EQ(APIKey{}.RBACName(), "apikeys");
}

TEST(APIKey, Wire) {
  // The metadata field is written even when empty, as tag 0A and length 0, while an empty username
  // and a zero time are left out.
  ExpectWire(APIKey{}, "0A 00");
  // A negative number is written as a 64-bit varint, so -1 takes ten bytes: nine FF and a final
  // 01.
  ExpectWire(APIKey{.CreatedAt = -1}, "0A 00 18 FF FF FF FF FF FF FF FF FF 01");
  // 300 is split into groups of seven bits, lowest first: 44 with the continuation bit set is AC,
  // and 300 >> 7 is 02.
  ExpectWire(APIKey{.ObjectMeta = {.Name = "k"}, .Username = "u", .CreatedAt = 300}, "0A 03 0A 01 6B 12 01 75 18 AC 02");
  EXPECT_EQ(Size<APIKey>(nullptr), 0u);

  struct Case {
    const char* hex;
    APIKey want;
    std::string error;
  };
  // A repeated metadata field is merged, so the name of the first and the namespace of the second
  // both remain, while the last username and time win. Rows with an error also check what was
  // decoded before the fault: "u" survives the stray end-group tag 0C. Nine 80 bytes and 01 encode
  // 2^63, which is negative as a signed length; ten FF bytes make a varint run past 64 bits.
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"0A 03 0A 01 61 0A 03 12 01 62 12 01 75 12 01 76 18 01 18 02",
       {.ObjectMeta = {.Name = "a", .Namespace = "b"}, .Username = "v", .CreatedAt = 2}, ""},
      {"12 01 75 0C", {.Username = "u"}, "proto: APIKey: wiretype end group for non-group"},
      {"00", {}, "proto: APIKey: illegal tag 0 (wire type 0)"},
      {"08 00", {}, "proto: wrong wireType = 0 for field ObjectMeta"},
      {"10 00", {}, "proto: wrong wireType = 0 for field Username"},
      {"1A 00", {}, "proto: wrong wireType = 2 for field CreatedAt"},
      {"0A 02 10 00", {}, "proto: wrong wireType = 0 for field Namespace"},
      {"18", {}, "unexpected EOF"},
      {"0A 80 80 80 80 80 80 80 80 80 01", {}, "proto: negative length found during unmarshaling"},
      {"18 FF FF FF FF FF FF FF FF FF FF 01", {}, "proto: integer overflow"},
      {"27", {}, "proto: illegal wireType 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    APIKey key;
    EXPECT_EQ(key.Unmarshal(Unhex(c.hex)).message(), c.error);
    EXPECT_TRUE(key.Equal(c.want)) << key.String();
  }
  // The same bad length is reported through a different error value depending on where it occurs:
  // in the key's own username, or in the name nested inside an 11-byte metadata field.
  EXPECT_TRUE(APIKey{}.Unmarshal(Unhex("12 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthApikey()));
  EXPECT_TRUE(APIKey{}.Unmarshal(Unhex("0A 0B 0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthMeta()));
}

TEST(APIKey, FaceAndEqual) {
  APIKey key;
  // The last two bytes, 20 01, are field 4 as a varint, which APIKey does not know; they are kept
  // as read in XXX_unrecognized.
  ASSERT_FALSE(key.Unmarshal(Unhex("0A 03 0A 01 61 12 01 75 18 05 20 01")));
  EXPECT_EQ(Hex(key.XXX_unrecognized.value_or("")), "20 01");
  EXPECT_EQ(key.GetCreatedAt(), 5);
  EXPECT_EQ(key.GetUsername(), "u");
  EXPECT_EQ(key.GetName(), "a");
  // The new key carries the metadata, username and time but not the unrecognized bytes, which is
  // why it differs from its source below.
  const APIKey made = NewAPIKeyFromFace(key);
  EXPECT_TRUE(made.Equal(APIKey{.ObjectMeta = {.Name = "a"}, .Username = "u", .CreatedAt = 5}));
  EXPECT_FALSE(made.Equal(key));
  EXPECT_TRUE(key.TestProto().Equal(made));
  // Proto gives the very same object, not a copy, so the addresses are compared.
  EXPECT_EQ(&key.Proto(), &key);
  EXPECT_FALSE((APIKey{.CreatedAt = 1}).Equal(APIKey{}));
  EXPECT_FALSE((APIKey{.ObjectMeta = {.CreatedBy = "x"}}).Equal(APIKey{}));
}

TEST(APIKey, Json) {
  struct Case {
    APIKey key;
    std::string json;
  };
  // Metadata appears even when empty; an empty username and a zero created_at are omitted. Each
  // text is also read back and must equal the key it came from.
  const std::vector<Case> cases = {
      {{}, R"({"metadata":{}})"},
      {{.Username = "u"}, R"({"metadata":{},"username":"u"})"},
      {{.ObjectMeta = {.Name = kUUID}, .Username = "u", .CreatedAt = -7},
       std::string(R"({"metadata":{"name":")") + kUUID + R"("},"username":"u","created_at":-7})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(c.key), c.json);
    EXPECT_TRUE(Read<APIKey>(c.json).Equal(c.key)) << c.json;
  }
  // The descriptor's camel-case name is not the JSON key.
  EXPECT_EQ(Read<APIKey>(R"({"createdAt":5,"CREATED_AT":6})").CreatedAt, 6);
}

}  // namespace
}  // namespace korvo::core::v2
