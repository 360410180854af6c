// Extensions: named, namespaced URLs.
#pragma once

#include "korvo/api/core/v2/extension.pb.h"

namespace korvo::core::v2 {

struct Extension {
  KORVO_RECORD(Extension);

  // The name check's own message, then "empty URL" and "empty namespace"; the URL is not parsed.
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
