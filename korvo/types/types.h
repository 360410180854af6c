// The library's types as the wider product reaches them: resolvers by API group, and its own
// copies of four fixed lists of the library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korvo/api/core/v2/resource.h"
#include "korvo/util/error.h"

namespace korvo::types {

// Makes a fresh resource from a type name, as core::v2::ResolveResource does.
using ResolverFunc = Result<core::v2::Resource> (*)(std::string_view name);

// The resolver of an API group: "core/v2" has core::v2::ResolveResource; any other group none
// (null).
ResolverFunc ApiGroupResolver(std::string_view api_group);

// Copies of the library's lists, made once: the output metric formats, the namespaced core
// resources, the default redacted keys and the event-filter actions.
const std::vector<std::string>& OutputMetricFormats();
const std::vector<std::string>& NamespacedCoreResources();
const std::vector<std::string>& DefaultRedactedKeys();
const std::vector<std::string>& EventFilterActions();

}  // namespace korvo::types
