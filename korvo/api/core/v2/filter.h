// Event filters: rules of the event pipeline that allow or deny the events their expressions match.
#pragma once

#include <string>
#include <vector>

#include "korvo/api/core/v2/filter.pb.h"

namespace korvo::core::v2 {

// The valid actions of an event filter: "allow", then "deny".
const std::vector<std::string>& EventFilterActions();

struct EventFilter {
  KORVO_RECORD(EventFilter);

  // The name, the action, at least one expression, the syntax of every expression and the
  // namespace, the first failure only. The time windows and runtime assets are not examined.
  korvo::Error Validate() const;

  // Copies the named fields of `from`, in the order given: "When" (the time windows are then
  // shared with `from`), "Action", "Expressions" and "RuntimeAssets" (lists copied entry by
  // entry into this filter's own list, which keeps its presence when `from`'s is empty). Any
  // other name stops with "unsupported field: %q"; the fields named before it stay updated.
  korvo::Error Update(const EventFilter& from, const std::vector<std::string>& fields);
};

}  // namespace korvo::core::v2
