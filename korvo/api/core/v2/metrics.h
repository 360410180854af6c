// Metric points and the handlers they go to.
#pragma once

#include "korvo/api/core/v2/metrics.pb.h"

namespace korvo::core::v2 {

struct Metrics {
  KORVO_RECORD(Metrics);

  // Accepts every record: no error, whatever it holds.
  korvo::Error Validate() const { return {}; }
  // The same for a record that may be absent.
  static korvo::Error Validate(const Metrics*) { return {}; }
};

}  // namespace korvo::core::v2
