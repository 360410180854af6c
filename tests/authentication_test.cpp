// Tokens (validation, JSON and wire forms), the token error values, and claims (JSON form and
// the validity tests of the standard claims).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "korvo/api/core/v2/authentication.h"
#include "korvo/api/core/v2/claims.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Json;
using testing::Read;
using testing::Unhex;

// Runs token and claim records through their checks, readers and writers, with most cases in
// tables where an empty error text means success. The time checks take the current time as an
// argument, so their rows do not depend on the clock; only the end of the last test calls Valid
// without one. Two kinds of error appear: validation failures, which are new on each call and
// known by their text, and the fixed token errors, which are recognised by identity.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Rows pair the two ends of the range on purpose: subtracting kMin from kMax overflows int64, so
// claim and time have to be compared directly rather than through their difference.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The checks run in the order access, expiry, refresh, and the first failure is reported: an empty
// record lacks all three but names the access token. For the expiry only 0 means unset, so -1 and
// even kMin pass.
TEST(Tokens, Validate) {
  const struct {
    Tokens tokens;
    std::string error;
  } cases[] = {
      {{}, "Access token cannot be empty"},
      {{.ExpiresAt = 5, .Refresh = "r"}, "Access token cannot be empty"},
      {{.Access = "a"}, "Expiration must be set"},
      {{.Access = "a", .Refresh = "r"}, "Expiration must be set"},
      {{.Access = "a", .ExpiresAt = -1}, "Refresh token cannot be empty"},
      {{.Access = "a", .ExpiresAt = -1, .Refresh = "r"}, ""},
      {{.Access = "a", .ExpiresAt = kMin, .Refresh = "r"}, ""},
      {{.Access = " ", .ExpiresAt = 1, .Refresh = "not a token"}, ""},  // contents are not looked at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tokens.String());
    // The copy taken before the call shows that Validate leaves the record as it was.
    const Tokens before = c.tokens;
    const Error first = c.tokens.Validate();
    EXPECT_EQ(first.message(), c.error);
    EXPECT_TRUE(c.tokens.Equal(before));
    // Is goes by identity, not by text, so two failures with the same message do not match. Code
    // that needs to recognise a validation failure has to look at its message.
    if (first) {
      EXPECT_FALSE(first.Is(c.tokens.Validate()));  // each failure is a new error
    }
  }
}

// Each getter comes in two forms: a member for a record in hand, and a static one that takes a
// pointer and turns null into the zero value, "" or 0, so callers need no null test of their own.
TEST(Tokens, Getters) {
  const Tokens t{.Access = "a", .ExpiresAt = 7, .Refresh = "r"};
  EXPECT_EQ(t.GetAccess(), "a");
  EXPECT_EQ(Tokens::GetExpiresAt(&t), 7);
  EXPECT_EQ(Tokens::GetAccess(nullptr), "");
  EXPECT_EQ(Tokens::GetExpiresAt(nullptr), 0);
  EXPECT_EQ(Tokens::GetRefresh(nullptr), "");
}

TEST(Tokens, JsonForm) {
  // All three names are written even when nothing is set.
  EXPECT_EQ(Json(Tokens{}), R"({"access_token":"","expires_at":0,"refresh_token":""})");
  const Tokens t{.Access = "a<b", .ExpiresAt = -3, .Refresh = "r"};
  const std::string json = R"({"access_token":"a\u003cb","expires_at":-3,"refresh_token":"r"})";
  EXPECT_EQ(Json(t), json);
  EXPECT_TRUE(Read<Tokens>(json).Equal(t));
  // Names match without regard to case, but only as a whole: "access" is not short for
  // "access_token" and is ignored as unknown.
  EXPECT_EQ(Read<Tokens>(R"({"ACCESS_TOKEN":"x","access":"ignored"})").Access, "x");
  // No value is converted to fit: "1" in quotes is not a number here, and 9223372036854775808 is
  // one more than int64 can hold.
  for (const char* bad : {R"({"expires_at":"1"})", R"({"expires_at":9223372036854775808})", R"({"access_token":1})",
                          R"({"refresh_token":[]})"}) {
    Tokens r;
    EXPECT_TRUE(r.UnmarshalJSON(bad)) << bad;
  }
}

TEST(Tokens, WireForm) {
  // Fields at their zero value are not written, so an empty record takes no bytes, and an expiry
  // of 0 cannot be told from a missing one.
  ExpectWire(Tokens{}, "");
  ExpectWire(Tokens{.ExpiresAt = 1}, "10 01");
  // A negative number is encoded as its 64-bit two's complement, so -1 takes the full ten bytes:
  // nine FF and a final 01.
  ExpectWire(Tokens{.Access = "a", .ExpiresAt = -1, .Refresh = "r"},
             "0A 01 61 10 FF FF FF FF FF FF FF FF FF 01 1A 01 72");
  // The bytes 20 01 are field 4, which tokens do not define. They are kept as read and written
  // after the known fields.
  ExpectWire(Tokens{.Refresh = "r", .XXX_unrecognized = Unhex("20 01")}, "1A 01 72 20 01");

  const struct {
    const char* hex;
    std::string error;
  } errors[] = {
      {"0C", "proto: Tokens: wiretype end group for non-group"},
      {"02", "proto: Tokens: illegal tag 0 (wire type 2)"},
      {"08 00", "proto: wrong wireType = 0 for field Access"},
      {"12 00", "proto: wrong wireType = 2 for field ExpiresAt"},
      {"18 00", "proto: wrong wireType = 0 for field Refresh"},
      {"10", "unexpected EOF"},
  };
  for (const auto& c : errors) {
    // Each row starts from an empty record, so no earlier failure can affect it.
    Tokens t;
    EXPECT_EQ(t.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
  }
  Tokens t;
  ASSERT_FALSE(t.Unmarshal(Unhex("0A 01 61 10 05 0A 01 62 10 06")));  // the last occurrence wins
  EXPECT_EQ(t.Access, "b");
  EXPECT_EQ(t.ExpiresAt, 6);
  Tokens partial;
  // 0A 01 61 is read before the stray end-group key 0C fails. A failed read is not rolled back, so
  // the record may hold part of the input.
  EXPECT_TRUE(partial.Unmarshal(Unhex("0A 01 61 0C")));
  EXPECT_EQ(partial.Access, "a");
  // The field key itself is the number that overflows: it runs to eleven bytes, and 64 bits fit in
  // ten.
  EXPECT_TRUE(Tokens{}.Unmarshal(Unhex("80 80 80 80 80 80 80 80 80 80 01")).Is(ErrIntegerOverflowAuthentication()));
  // The cast supplies the type from which the template argument is deduced; a bare nullptr would
  // not.
  EXPECT_EQ(Size(static_cast<const Tokens*>(nullptr)), 0u);
}

TEST(TokenErrors, FixedValuesWithIdentity) {
  EXPECT_EQ(InvalidTokenError().message(), "invalid access or refresh token");
  EXPECT_EQ(UnauthorizedError().message(), "unauthorized");
  // Separate calls give errors that match each other, so callers can test for this one with Is.
  EXPECT_TRUE(InvalidTokenError().Is(InvalidTokenError()));
  EXPECT_TRUE(UnauthorizedError().Is(UnauthorizedError()));
  EXPECT_FALSE(InvalidTokenError().Is(UnauthorizedError()));
  // A new error with the very same text does not match, which shows that the message plays no part
  // in the comparison.
  EXPECT_FALSE(InvalidTokenError().Is(Error::New("invalid access or refresh token")));
  EXPECT_FALSE(UnauthorizedError().Is(Error::New("unauthorized")));
  // A default Error means success and must not match a failure.
  EXPECT_FALSE(InvalidTokenError().Is(Error()));
}

TEST(Claims, JsonForm) {
  // Unset standard claims are left out, but groups, provider and api_key are written, with null
  // for absent groups.
  EXPECT_EQ(Json(Claims{}),
            R"({"groups":null,"provider":{"provider_id":"","provider_type":"","user_id":""},"api_key":false})");
  Claims c;
  // The standard claims are a nested record in memory but sit at the top level of the JSON object,
  // next to groups.
  c.StandardClaims.Subject = "alice";
  c.Groups = {"ops"};
  EXPECT_EQ(Json(c), R"({"sub":"alice","groups":["ops"],)"
                     R"("provider":{"provider_id":"","provider_type":"","user_id":""},"api_key":false})");
  Claims full;
  full.StandardClaims = {.Audience = "aud", .ExpiresAt = 3, .Id = "id", .IssuedAt = 1, .Issuer = "iss",
                         .NotBefore = -2, .Subject = "sub"};
  // kEmpty makes the list present without entries, so it is written as [] and not as null, and
  // reading must keep that difference.
  full.Groups = kEmpty;
  full.Provider = {.ProviderID = "p", .ProviderType = "ldap", .UserID = "u"};
  full.APIKey = true;
  const std::string json =
      R"({"aud":"aud","exp":3,"jti":"id","iat":1,"iss":"iss","nbf":-2,"sub":"sub","groups":[],)"
      R"("provider":{"provider_id":"p","provider_type":"ldap","user_id":"u"},"api_key":true})";
  EXPECT_EQ(Json(full), json);
  const Claims back = Read<Claims>(json);
  // Writing the record again and comparing the text covers all the fields in one check.
  EXPECT_EQ(Json(back), json);
  EXPECT_EQ(back.StandardClaims.NotBefore, -2);
  EXPECT_TRUE(back.Groups.present());
  EXPECT_EQ(Json(AuthProviderClaims{}), R"({"provider_id":"","provider_type":"","user_id":""})");
}

TEST(Claims, JsonReading) {
  // The unknown member is skipped whole, with its nested list and a number far beyond int64, which
  // shows that skipped numbers are not range-checked.
  const Claims c = Read<Claims>(R"({"SUB":"alice","Groups":["ops","dev"],"unknown":{"a":[1,2.5e300,null]}})");
  EXPECT_EQ(c.StandardClaims.Subject, "alice");
  EXPECT_EQ(testing::Items(c.Groups), (std::vector<std::string>{"ops", "dev"}));
  // Both ends of int64 must be read exactly; passing them through a double would round kMax up to
  // 2^63.
  const Claims edges = Read<Claims>(R"({"exp":9223372036854775807,"nbf":-9223372036854775808,"provider":null})");
  EXPECT_EQ(edges.StandardClaims.ExpiresAt, kMax);
  EXPECT_EQ(edges.StandardClaims.NotBefore, kMin);

  // The audience must be one string, so a list is refused. Times must be whole numbers within
  // int64: 1.5 has a fraction, while 9223372036854775808 and 1e19 are too large. The last row is
  // valid JSON but not an object.
  for (const char* bad : {
           R"({"aud":["a","b"]})",
           R"({"exp":"1"})",
           R"({"exp":1.5})",
           R"({"exp":9223372036854775808})",
           R"({"iat":-9223372036854775809})",
           R"({"nbf":1e19})",
           R"({"sub":1})",
           R"({"groups":"ops"})",
           R"({"groups":[1]})",
           R"({"provider":"ldap"})",
           R"({"provider":{"user_id":5}})",
           R"({"api_key":"true"})",
           R"({"api_key":1})",
           R"("claims")",
       }) {
    Claims r;
    EXPECT_TRUE(r.UnmarshalJSON(bad)) << bad;
  }
}

// A time claim of 0 is not set; every other value is compared with now as it is.
TEST(Claims, TimeValidityTests) {
  // Chooses the claim to set and the method to call. Being unscoped, it converts to int, so a
  // failure trace shows 0, 1 or 2.
  enum Test { kExp, kIat, kNbf };
  const struct {
    Test test;
    // Both limits are inclusive. An expiry of 100 holds at 100 but not at 101; an issue time or
    // start of 100 fails at 99 and holds at 100.
    int64_t claim, now;
    // The required flag matters only for a claim of 0, which is then valid exactly when it is not
    // required.
    bool required, valid;
  } cases[] = {
      {kExp, 0, 100, false, true},      {kExp, 0, 100, true, false},       {kExp, 100, 99, true, true},
      {kExp, 100, 100, true, true},     {kExp, 100, 101, false, false},    {kExp, -1, 0, false, false},
      {kExp, kMax, kMax, false, true},  {kExp, kMin, kMax, false, false},  {kExp, kMin, kMin, false, true},
      {kExp, kMax, kMin, false, true},  {kExp, 1, kMax, false, false},
      {kIat, 0, 100, false, true},      {kIat, 0, 100, true, false},       {kIat, 100, 99, false, false},
      {kIat, 100, 100, false, true},    {kIat, kMax, kMin, false, false},  {kIat, kMin, kMax, true, true},
      {kIat, -1, 0, true, true},        {kIat, kMax, kMax - 1, false, false},
      {kNbf, 0, 100, false, true},      {kNbf, 0, kMin, true, false},      {kNbf, 100, 99, false, false},
      {kNbf, 100, 100, false, true},    {kNbf, kMax, kMin, false, false},  {kNbf, kMin, kMax, false, true},
      {kNbf, kMax, kMax, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.test) + ": claim " + std::to_string(c.claim) + " at " + std::to_string(c.now) +
                 (c.required ? " required" : ""));
    // Only the claim under test is set.
    Claims claims;
    switch (c.test) {
      case kExp:
        claims.StandardClaims.ExpiresAt = c.claim;
        EXPECT_EQ(claims.VerifyExpiresAt(c.now, c.required), c.valid);
        break;
      case kIat:
        claims.StandardClaims.IssuedAt = c.claim;
        EXPECT_EQ(claims.VerifyIssuedAt(c.now, c.required), c.valid);
        break;
      case kNbf:
        claims.StandardClaims.NotBefore = c.claim;
        EXPECT_EQ(claims.VerifyNotBefore(c.now, c.required), c.valid);
        break;
    }
  }
}

// Only an empty claim counts as unset; an empty wanted value gets no such treatment, so claim
// "api" against "" fails. The comparison is exact, with no case folding and no trimming of the
// trailing space.
TEST(Claims, TextValidityTests) {
  const struct {
    std::string claim, wanted;
    bool required, valid;
  } cases[] = {
      {"", "api", false, true}, {"", "api", true, false}, {"api", "api", true, true},
      {"api", "API", false, false}, {"api", "", false, false}, {"api", "api ", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claim + "|" + c.wanted);
    Claims claims;
    // Audience and issuer follow the same rules, so one table serves both.
    claims.StandardClaims.Audience = c.claim;
    claims.StandardClaims.Issuer = c.claim;
    EXPECT_EQ(claims.VerifyAudience(c.wanted, c.required), c.valid);
    EXPECT_EQ(claims.VerifyIssuer(c.wanted, c.required), c.valid);
  }
}

// The checks run in the order expiry, issue time, start, and the first failure is reported, as the
// rows with several bad times show. None of the three is required, so an empty record is valid.
TEST(Claims, Valid) {
  const struct {
    StandardClaims standard;
    int64_t now;
    std::string error;
  } cases[] = {
      {{}, 100, ""},
      {{.ExpiresAt = 200, .IssuedAt = 50, .NotBefore = 100}, 100, ""},
      {{.ExpiresAt = 99}, 100, "token is expired"},
      {{.IssuedAt = 101}, 100, "token used before issued"},
      {{.NotBefore = 101}, 100, "token is not valid yet"},
      {{.ExpiresAt = 99, .IssuedAt = 101, .NotBefore = 101}, 100, "token is expired"},
      {{.IssuedAt = 101, .NotBefore = 101}, 100, "token used before issued"},
      {{.ExpiresAt = kMin}, kMax, "token is expired"},
      {{.ExpiresAt = kMax, .IssuedAt = kMin, .NotBefore = kMin}, kMax, ""},
      {{.NotBefore = kMax}, kMin, "token is not valid yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard.MarshalJSON().value() + " at " + std::to_string(c.now));
    Claims claims;
    claims.StandardClaims = c.standard;
    EXPECT_EQ(claims.Valid(c.now).message(), c.error);
  }
  // At the current time: long expired, far in the future, and no times at all.
  Claims claims;
  claims.StandardClaims.ExpiresAt = 1;
  EXPECT_EQ(claims.Valid().message(), "token is expired");
  // Expiry is checked first, so it has to move to the far future before the start time can be the
  // reason for the failure.
  claims.StandardClaims.ExpiresAt = kMax;
  claims.StandardClaims.NotBefore = kMax;
  EXPECT_EQ(claims.Valid().message(), "token is not valid yet");
  EXPECT_FALSE(Claims{}.Valid());
}

}  // namespace
}  // namespace korvo::core::v2
