// API keys: a user's keys, each named by its UUID.
#pragma once

#include "korvo/api/core/v2/apikey.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct APIKey {
  KORVO_RECORD(APIKey);

  // No namespace, a username, and a name that parses as a UUID ("api key name: %s" with the
  // parser's message); the name is not rewritten.
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
