// Mutators: commands that handlers run on an event before handling it.
#pragma once

#include <string>
#include <vector>

#include "korvo/api/core/v2/mutator.pb.h"

namespace korvo::core::v2 {

struct Mutator {
  KORVO_RECORD(Mutator);

  // The name, the command (not trimmed) and the namespace rules, the first failure only.
  korvo::Error Validate() const;

  // Copies the named fields of `from`, in the order given: "Command", "Timeout", "EnvVars" and
  // "RuntimeAssets" (lists entry by entry into this mutator's own list, which keeps its presence
  // when `from`'s is empty). Any other name stops with "unsupported field: %q"; the fields named
  // before it stay updated.
  korvo::Error Update(const Mutator& from, const std::vector<std::string>& fields);
};

}  // namespace korvo::core::v2
