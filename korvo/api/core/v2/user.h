// Users: the accounts of the product.
#pragma once

#include "korvo/api/core/v2/user.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct User {
  KORVO_RECORD(User);

  // The username must pass ValidateNameStrict ("username %s"); nothing else is looked at.
  korvo::Error Validate() const;
  // The password must not be empty and must be at least 8 bytes long.
  korvo::Error ValidatePassword() const;
};

}  // namespace korvo::core::v2
