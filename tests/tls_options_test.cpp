// TLS options records: wire bytes, decode errors, equality, getters on an absent record, JSON.
#include "korvo/api/core/v2/tls.pb.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Unhex;

// Fields at their zero value are not written, so an empty record takes no bytes. The others go out
// in field order, with the unrecognised bytes last. A length of 200 needs two bytes: C8 01 is 72 +
// 1 * 128.
TEST(TLSOptions, Encoding) {
  struct Case {
    TLSOptions options;
    std::string hex;
  } cases[] = {
      {{}, ""},
      {{.InsecureSkipVerify = true}, "20 01"},
      {{.ClientAuthType = true}, "28 01"},
      {{.TrustedCAFile = "a"}, "1A 01 61"},
      {{.CertFile = "c", .KeyFile = "k", .TrustedCAFile = "a", .InsecureSkipVerify = true, .ClientAuthType = true},
       "0A 01 63 12 01 6B 1A 01 61 20 01 28 01"},
      {{.KeyFile = std::string(200, 'k')}, "12 C8 01 " + Hex(std::string(200, 'k'))},
      {{.CertFile = "c", .ClientAuthType = true, .XXX_unrecognized = std::string("\x30\x05")}, "0A 01 63 28 01 30 05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    ExpectWire(c.options, c.hex);
  }
  // An absent record has size 0, like an empty one.
  EXPECT_EQ(Size<TLSOptions>(nullptr), 0u);
}

TEST(TLSOptions, Decoding) {
  struct Case {
    // A tag is the field number times 8 plus the wire type, so 0B is field 1 with type 3. Nine
    // bytes of 80 and then 01 give a length of 2^63, which is negative as a signed number, and
    // eleven varint bytes overflow 64 bits.
    std::string hex;
    TLSOptions want;
    // Often differs from the input: a non-zero bool such as 02 comes back as 01, an explicit false
    // vanishes, fields move into field order and unknown bytes go to the end.
    std::string reencoded;  // the decoded record's bytes
    std::string error;
  } cases[] = {
      {"20 02", {.InsecureSkipVerify = true}, "20 01", ""},
      {"28 00", {}, "", ""},
      {"28 FF FF FF FF FF FF FF FF FF 01", {.ClientAuthType = true}, "28 01", ""},
      {"28 01 28 00", {}, "", ""},  // a later occurrence replaces an earlier one
      {"0A 01 61 0A 01 62", {.CertFile = "b"}, "0A 01 62", ""},
      {"1A 01 61 12 01 6B", {.KeyFile = "k", .TrustedCAFile = "a"}, "12 01 6B 1A 01 61", ""},
      {"30 05 0A 01 63", {.CertFile = "c", .XXX_unrecognized = std::string("\x30\x05")}, "0A 01 63 30 05", ""},
      {"3B 08 01 3C 20 01", {.InsecureSkipVerify = true, .XXX_unrecognized = Unhex("3B 08 01 3C")},
       "20 01 3B 08 01 3C", ""},  // an unknown group is kept whole
      {"0B", {}, "", "proto: wrong wireType = 3 for field CertFile"},
      {"10 01", {}, "", "proto: wrong wireType = 0 for field KeyFile"},
      {"1D 00 00 00 00", {}, "", "proto: wrong wireType = 5 for field TrustedCAFile"},
      {"22 00", {}, "", "proto: wrong wireType = 2 for field InsecureSkipVerify"},
      {"29 00 00 00 00 00 00 00 00", {}, "", "proto: wrong wireType = 1 for field ClientAuthType"},
      {"0C", {}, "", "proto: TLSOptions: wiretype end group for non-group"},
      {"02", {}, "", "proto: TLSOptions: illegal tag 0 (wire type 2)"},
      {"3E", {}, "", "proto: illegal wireType 6"},
      {"0A 02 61", {}, "", "unexpected EOF"},
      {"20", {}, "", "unexpected EOF"},
      {"20 FF FF FF FF FF FF FF FF FF FF 01", {}, "", "proto: integer overflow"},
      {"0A 80 80 80 80 80 80 80 80 80 01", {}, "", "proto: negative length found during unmarshaling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    TLSOptions got;
    EXPECT_EQ(got.Unmarshal(Unhex(c.hex)).message(), c.error);
    // After an error the record's contents are not compared, as decoding may have stopped part
    // way.
    if (!c.error.empty()) continue;
    EXPECT_TRUE(got.Equal(c.want));
    EXPECT_EQ(Hex(got.Marshal()), c.reencoded);
  }
  TLSOptions r;
  // The table compares only texts. These checks show that the errors are also recognised by
  // identity through Is.
  EXPECT_TRUE(r.Unmarshal(Unhex("20 FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntegerOverflowTls()));
  EXPECT_TRUE(r.Unmarshal(Unhex("0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthTls()));
  // skipTls is called directly because Unmarshal reports an end-group tag with a message of its
  // own, as the "0C" row shows.
  EXPECT_TRUE(skipTls(Unhex("3C")).error().Is(ErrUnexpectedGroupEndTls()));  // a lone end of a group
}

TEST(TLSOptions, Equal) {
  // Each field differs from its zero value, so every change in the loop below makes a real
  // difference.
  const TLSOptions all{
      .CertFile = "c", .KeyFile = "k", .TrustedCAFile = "a", .InsecureSkipVerify = true, .ClientAuthType = true};
  EXPECT_TRUE(all.Equal(TLSOptions(all)));
  EXPECT_TRUE(all.Equal(&all));
  EXPECT_FALSE(all.Equal(nullptr));
  EXPECT_TRUE(Equal<TLSOptions>(nullptr, nullptr));
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas have
  // different types and cannot share one braced list.
  for (auto change : {+[](TLSOptions& o) { o.CertFile = "x"; }, +[](TLSOptions& o) { o.KeyFile = "x"; },
                      +[](TLSOptions& o) { o.TrustedCAFile = "x"; },
                      +[](TLSOptions& o) { o.InsecureSkipVerify = false; },
                      +[](TLSOptions& o) { o.ClientAuthType = false; },
                      +[](TLSOptions& o) { o.XXX_unrecognized = std::string("\x30\x05"); }}) {
    TLSOptions other = all;
    change(other);
    EXPECT_FALSE(all.Equal(other));
    // Equality is checked in both directions, so a comparison that looks at one side's fields only
    // would be caught.
    EXPECT_FALSE(other.Equal(all));
  }
  // Unrecognised bytes that are present but empty count the same as none.
  EXPECT_TRUE((TLSOptions{.XXX_unrecognized = std::string()}).Equal(TLSOptions{}));
}

// The getters are static and take the record as a pointer, so a null record can be asked without
// calling a member on it.
TEST(TLSOptions, GettersOfAnAbsentRecordGiveZeroValues) {
  const TLSOptions* absent = nullptr;
  EXPECT_EQ(TLSOptions::GetCertFile(absent), "");
  EXPECT_EQ(TLSOptions::GetKeyFile(absent), "");
  EXPECT_EQ(TLSOptions::GetTrustedCAFile(absent), "");
  EXPECT_FALSE(TLSOptions::GetInsecureSkipVerify(absent));
  EXPECT_FALSE(TLSOptions::GetClientAuthType(absent));
  const TLSOptions present{
      .CertFile = "c", .KeyFile = "k", .TrustedCAFile = "a", .InsecureSkipVerify = true, .ClientAuthType = true};
  EXPECT_EQ(TLSOptions::GetCertFile(&present), "c");
  EXPECT_EQ(TLSOptions::GetKeyFile(&present), "k");
  EXPECT_EQ(TLSOptions::GetTrustedCAFile(&present), "a");
  EXPECT_TRUE(TLSOptions::GetInsecureSkipVerify(&present));
  EXPECT_TRUE(TLSOptions::GetClientAuthType(&present));
}

TEST(TLSOptions, Json) {
  struct Case {
    TLSOptions options;
    std::string json;
  } cases[] = {
      {{}, R"({"insecure_skip_verify":false})"},
      {{.ClientAuthType = true}, R"({"insecure_skip_verify":false,"client_auth_type":true})"},
      {{.CertFile = "c", .KeyFile = "k", .TrustedCAFile = "<a>", .InsecureSkipVerify = true, .ClientAuthType = true},
       R"({"cert_file":"c","key_file":"k","trusted_ca_file":"\u003ca\u003e","insecure_skip_verify":true,)"
       R"("client_auth_type":true})"},
      {{.KeyFile = "k", .XXX_unrecognized = std::string("\x30\x05")},
       R"({"key_file":"k","insecure_skip_verify":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(c.options), c.json);
    TLSOptions back;
    ASSERT_FALSE(back.UnmarshalJSON(c.json));
    TLSOptions want = c.options;
    want.XXX_unrecognized.reset();  // JSON carries no unrecognised wire bytes
    EXPECT_TRUE(back.Equal(want));
  }
  TLSOptions read;
  // Keys match regardless of case, and an unknown key is passed over together with its value.
  ASSERT_FALSE(read.UnmarshalJSON(R"({"Trusted_CA_File":"x","client_auth_type":true,"other":[1]})"));
  EXPECT_EQ(read.TrustedCAFile, "x");
  EXPECT_TRUE(read.ClientAuthType);
  // A string is not converted to a bool: the wrong JSON type is an error.
  EXPECT_FALSE(read.UnmarshalJSON(R"({"insecure_skip_verify":"yes"})").ok());
}

TEST(TLSOptions, TextForm) {
  // Each field is followed by a space, the last one included, and fields at their zero value are
  // omitted.
  EXPECT_EQ((TLSOptions{.TrustedCAFile = "a", .InsecureSkipVerify = true}).String(),
            R"(trusted_ca_file:"a" insecure_skip_verify:true )");
}

}  // namespace
}  // namespace korvo::core::v2
