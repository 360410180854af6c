// Tokens of an authenticated caller, and the two error values of token handling.
#pragma once

#include "korvo/api/core/v2/authentication.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct Tokens {
  KORVO_RECORD(Tokens);

  // The access token, the expiry (any value but 0) and the refresh token must be set, judged
  // in this order; the first failure only. The tokens' contents are not looked at.
  korvo::Error Validate() const;
};

// "invalid access or refresh token" and "unauthorized": each one fixed value, recognised by
// identity (Error::Is), made together on first use, this one first.
const Error& InvalidTokenError();
const Error& UnauthorizedError();

}  // namespace korvo::core::v2
