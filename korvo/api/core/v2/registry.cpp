/*
 * Looks up registered types, map entries and schema files by exact name, giving null or an empty
 * view on a miss. Type names are found by binary search, everything else by a scan in registration
 * order.
 */
#include "korvo/api/core/v2/registry.h"

#include <algorithm>

#include "korvo/api/core/v2/internal/descriptors.h"

namespace korvo::core::v2 {

const MessageType* FindMessageType(std::string_view full_name) {
  for (const MessageType* t : MessageTypes())
    if (t->full_name == full_name) return t;
  return nullptr;
}

const Registration* FindMapEntry(std::string_view full_name) {
  for (const Registration& r : Registrations())
    if (r.kind == RegistrationKind::kMapEntry && r.name == full_name) return &r;
  return nullptr;
}

const TypeName* FindTypeName(std::string_view name) {
  const std::span<const TypeName> names = TypeNames();
  const auto it = std::lower_bound(names.begin(), names.end(), name,
                                   [](const TypeName& t, std::string_view n) { return t.name < n; });
  // The search stops at the first name not less than the wanted one, which may be a neighbour or
  // the end.
  return it != names.end() && it->name == name ? &*it : nullptr;
}

std::string_view FindFileDescriptor(std::string_view file_name) {
  for (const Registration& r : Registrations())
    if (r.kind == RegistrationKind::kFile && r.name == file_name) return internal::CompressedDescriptor(file_name);
  return {};
}

}  // namespace korvo::core::v2
