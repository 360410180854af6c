// The plugin's work on one event: decode it, validate it, act on it.
#pragma once

#include <ostream>
#include <string_view>

#include "korvo/api/core/v2/event.h"
#include "korvo/util/error.h"

namespace korvo::plugin {

// Writes "hello world: <foo>" and "Event Key: <entity name>-<check name>", each as one line.
// Expects an event that holds an entity and a check.
korvo::Error exampleAction(const core::v2::Event& event, std::ostream& out);

// Decodes the input as one JSON event, validates it, refuses an event without
// a check, and runs exampleAction.
korvo::Error HandleEvent(std::string_view input, std::ostream& out);

}  // namespace korvo::plugin
