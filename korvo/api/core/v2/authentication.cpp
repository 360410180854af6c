/*
 * Checks that a set of tokens is complete and provides the two shared error values of token
 * handling. Both values sit in one function-local static, so every call of an accessor returns a
 * reference to the same object.
 */
#include "korvo/api/core/v2/authentication.h"

namespace korvo::core::v2 {
namespace {

struct TokenErrors {
  Error invalid_token = Error::New("invalid access or refresh token");
  Error unauthorized = Error::New("unauthorized");
};

const TokenErrors& tokenErrors() {
  static const TokenErrors errors;
  return errors;
}

}  // namespace

const Error& InvalidTokenError() { return tokenErrors().invalid_token; }
const Error& UnauthorizedError() { return tokenErrors().unauthorized; }

Error Tokens::Validate() const {
  if (Access.empty()) return Error::New("Access token cannot be empty");
  if (ExpiresAt == 0) return Error::New("Expiration must be set");
  if (Refresh.empty()) return Error::New("Refresh token cannot be empty");
  return {};
}

}  // namespace korvo::core::v2
