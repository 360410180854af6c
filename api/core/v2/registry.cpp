/*
 * Finds registered message types and file descriptors by exact, case-sensitive name with a linear
 * scan. A miss gives a null pointer or an empty view, not an error.
 */
#include "api/core/v2/registry.h"

#include "api/core/v2/internal/descriptors.h"

namespace korvo::core::v2 {

const MessageType* FindMessageType(std::string_view full_name) {
  for (const MessageType* t : MessageTypes())
    if (t->full_name == full_name) return t;
  return nullptr;
}

std::string_view FindFileDescriptor(std::string_view file_name) {
  // The kind is tested too, so an entry of another kind with the same name does not match.
  for (const Registration& r : Registrations())
    if (r.kind == RegistrationKind::kFile && r.name == file_name) return internal::CompressedDescriptor(file_name);
  return {};
}

}  // namespace korvo::core::v2
