// The registry's entry of a record type, for the generated registry table.
#pragma once

#include "korvo/api/core/v2/internal/hooks.h"
#include "korvo/api/core/v2/registry.h"
#include "korvo/api/core/v2/resource.h"

namespace korvo::core::v2::internal {

// The lambdas that take a record get it as void* and cast it back to R unchecked, so a pointer
// passed to an entry must be to the R it was built for. The caller owns what the first lambda
// makes and gives it back through the second.
template <class R, bool kResource = false>
constexpr MessageType TypeOf(std::string_view full_name, std::string_view file, int index) {
  const ResourceOps* resource = nullptr;
  // Only a resource names kResourceOpsOf<R>, so other records need not offer those operations;
  // their pointer stays null.
  if constexpr (kResource) {
    static_assert(ResourceRecord<R>, "a record declared a resource must offer the resource operations");
    resource = &kResourceOpsOf<R>;
  }
  return MessageType{
      full_name,
      file,
      index,
      []() -> void* { return new R(); },
      [](void* r) { delete static_cast<R*>(r); },
      [](void* r, std::string_view data) { return static_cast<R*>(r)->Unmarshal(data); },
      [](const void* r) { return static_cast<const R*>(r)->Marshal(); },
      [](const void* a, const void* b) { return static_cast<const R*>(a)->Equal(*static_cast<const R*>(b)); },
      [](const void* r) { return static_cast<const R*>(r)->String(); },
      [](const void* r) { return static_cast<const R*>(r)->MarshalJSON(); },
      [](void* r, std::string_view data) { return static_cast<R*>(r)->UnmarshalJSON(data); },
      []() { return Fields(Engine{}, static_cast<const R*>(nullptr)); },
      resource,
  };
}

}  // namespace korvo::core::v2::internal
