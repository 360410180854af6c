/*
 * Maps an API group name to a resource resolver and hands out four fixed lists taken from
 * core::v2. A list is copied on the first call of its function, into a static that is initialised
 * once even when threads race, and later calls return a reference to that same vector.
 */
#include "korvo/types/types.h"

#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/api/core/v2/filter.h"

namespace korvo::types {

ResolverFunc ApiGroupResolver(std::string_view api_group) {
  return api_group == "core/v2" ? &core::v2::ResolveResource : nullptr;
}

const std::vector<std::string>& OutputMetricFormats() {
  static const std::vector<std::string> copy = core::v2::OutputMetricFormats();
  return copy;
}

const std::vector<std::string>& NamespacedCoreResources() {
  static const std::vector<std::string> copy = core::v2::NamespacedCoreResources();
  return copy;
}

const std::vector<std::string>& DefaultRedactedKeys() {
  static const std::vector<std::string> copy = core::v2::DefaultRedactedKeys();
  return copy;
}

const std::vector<std::string>& EventFilterActions() {
  static const std::vector<std::string> copy = core::v2::EventFilterActions();
  return copy;
}

}  // namespace korvo::types
