// Namespaces: the partitions that namespaced resources live in.
#pragma once

#include "korvo/api/core/v2/namespace.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct Namespace {
  KORVO_RECORD(Namespace);

  // The name must pass ValidateName ("namespace name %s").
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
