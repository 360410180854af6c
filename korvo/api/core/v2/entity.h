// The entity an event is about, with its host facts.
#pragma once

#include <memory>
#include <vector>

#include "korvo/api/core/v2/entity.pb.h"

namespace korvo::core::v2 {

struct Entity {
  KORVO_RECORD(Entity);

  Error Validate() const;

  void SetName(std::string name) { ObjectMeta.Name = std::move(name); }
};

// Absent for an absent entity; the entity itself when it has neither labels nor
// annotations (present maps count, even empty); else a copy whose label and
// annotation values are "REDACTED" for every key of its redact list (or of
// DefaultRedactedKeys), compared in normalised form as by redactMap. Both maps of
// the copy are present: an absent one becomes present and empty. The given entity
// never changes.
std::shared_ptr<const Entity> GetRedactedEntity(const std::shared_ptr<const Entity>& entity);

// The label and annotation keys hidden when an entity names none of its own.
const std::vector<std::string>& DefaultRedactedKeys();

// A new map with the values of the listed keys (compared in normalised form)
// replaced by "REDACTED"; an empty list means DefaultRedactedKeys. The new map is
// present even when `m` is absent.
Map<std::string> redactMap(const Map<std::string>& m, const List<std::string>& keys);

// The entity's own subscription: "entity:" followed by its name.
std::string GetEntitySubscription(std::string_view entity_name);

}  // namespace korvo::core::v2
