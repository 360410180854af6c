#include "korvo/api/core/v2/user.h"

#include "korvo/api/core/v2/names.h"

namespace korvo::core::v2 {

Error User::Validate() const {
  if (Error err = ValidateNameStrict(Username)) return Error::New("username " + err.message());
  return {};
}

// The length is counted in bytes, whatever the message says.
Error User::ValidatePassword() const {
  if (Password.empty()) return Error::New("password can't be empty");
  if (Password.size() < 8) return Error::New("password length must be at least 8 characters");
  return {};
}

}  // namespace korvo::core::v2
