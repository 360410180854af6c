/*
 * Makes empty resources from run-time names: ResolveResource finds the type, and Resource::New
 * refuses one without an operations table.
 */
#include "korvo/api/core/v2/resource.h"

namespace korvo::core::v2 {

Result<Resource> ResolveResource(std::string_view name) {
  const TypeName* found = FindTypeName(name);
  if (found == nullptr) return Error::New("type could not be found: " + Quote(name));
  // A JSON-only record has a null type, so that is tested first; the error quotes the caller's
  // name, where New would quote the full name.
  if (found->type == nullptr || found->type->resource == nullptr) return Error::New(Quote(name) + " is not a Resource");
  return Resource::New(*found->type);
}

Result<Resource> Resource::New(const MessageType& type) {
  if (type.resource == nullptr) return Error::New(Quote(type.full_name) + " is not a Resource");
  return Resource(type);
}

const std::vector<std::string>& NamespacedCoreResources() {
  static const std::vector<std::string> words = {"assets", "checks",   "entities", "extensions", "events",
                                                 "filters", "handlers", "hooks",    "mutators",   "silenced"};
  return words;
}

}  // namespace korvo::core::v2
