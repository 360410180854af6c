/*
 * Judges a token's claims against values the caller supplies. Each test first sees whether its
 * claim is set, lets `required` decide when it is not, and compares otherwise. The combined check
 * covers the times only, so a caller that cares about audience or issuer must test those itself.
 */
#include "korvo/api/core/v2/claims.h"

#include "korvo/util/time/clock.h"

namespace korvo::core::v2 {

bool Claims::VerifyExpiresAt(int64_t now, bool required) const {
  const int64_t exp = StandardClaims.ExpiresAt;
  // The expiry second itself still counts: with an expiry of 100, now = 100 passes and 101 fails.
  return exp == 0 ? !required : now <= exp;
}

bool Claims::VerifyIssuedAt(int64_t now, bool required) const {
  const int64_t iat = StandardClaims.IssuedAt;
  return iat == 0 ? !required : now >= iat;
}

bool Claims::VerifyNotBefore(int64_t now, bool required) const {
  const int64_t nbf = StandardClaims.NotBefore;
  return nbf == 0 ? !required : now >= nbf;
}

bool Claims::VerifyAudience(std::string_view audience, bool required) const {
  const std::string& aud = StandardClaims.Audience;
  return aud.empty() ? !required : aud == audience;
}

bool Claims::VerifyIssuer(std::string_view issuer, bool required) const {
  const std::string& iss = StandardClaims.Issuer;
  return iss.empty() ? !required : iss == issuer;
}

Error Claims::Valid(int64_t now) const {
  if (!VerifyExpiresAt(now, false)) return Error::New("token is expired");
  if (!VerifyIssuedAt(now, false)) return Error::New("token used before issued");
  if (!VerifyNotBefore(now, false)) return Error::New("token is not valid yet");
  return {};
}

// Reads the clock once, so all three tests judge the same moment.
Error Claims::Valid() const { return Valid(clock::Now(tz::Zone()).unix_seconds); }

}  // namespace korvo::core::v2
