// The cluster's Pellam setting.
#pragma once

#include "korvo/api/core/v2/pellam.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct PellamConfig {
  KORVO_RECORD(PellamConfig);

  // Every setting is valid.
  korvo::Error Validate() const { return {}; }
};

}  // namespace korvo::core::v2
