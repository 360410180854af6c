// The identity claims of a caller: the standard claims of a JSON Web Token with their validity
// tests, the caller's groups and the identity provider's part. Claims have a JSON form only.
#pragma once

#include <cstdint>
#include <string_view>

#include "korvo/api/core/v2/claims.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct Claims {
  KORVO_RECORD(Claims);

  // The validity tests of the standard claims. A time claim of 0, or an empty text claim, is
  // not set: the test then passes unless the claim is required. Times are whole seconds since
  // 1970-01-01 00:00 UTC and are only compared, never added or subtracted, so no value of a
  // claim or of `now` can overflow into the wrong answer.

  // Not expired: now is at or before the expiry.
  bool VerifyExpiresAt(int64_t now, bool required) const;
  // Not used before it was issued: now is at or after the issue time.
  bool VerifyIssuedAt(int64_t now, bool required) const;
  // Already in force: now is at or after the not-before time.
  bool VerifyNotBefore(int64_t now, bool required) const;
  // The audience, or the issuer, is exactly the given text.
  bool VerifyAudience(std::string_view audience, bool required) const;
  bool VerifyIssuer(std::string_view issuer, bool required) const;

  // The three time tests, none of the claims required, at `now` or at the current time, in this
  // order: "token is expired", "token used before issued", "token is not valid yet".
  Error Valid(int64_t now) const;
  Error Valid() const;
};

}  // namespace korvo::core::v2
