// Namespaces: the partitions that namespaced resources live in.
#pragma once

#include "api/core/v2/namespace.pb.h"
#include "util/error.h"

namespace korvo::core::v2 {

struct Namespace {
  KORVO_RECORD(Namespace);

  // The name must pass ValidateName ("namespace name %s").
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
