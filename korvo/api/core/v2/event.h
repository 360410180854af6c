// The monitoring event.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "korvo/api/core/v2/event.pb.h"
#include "korvo/api/core/v2/silenced.h"
#include "korvo/util/uuid.h"

namespace korvo::core::v2 {

struct Event {
  KORVO_RECORD(Event);

  // "/api/core/v2/namespaces/<entity namespace>/events/<entity name>/<check name>", the namespace
  // and both names escaped (PathSegment); without a check or an entity, "/api/core/v2/events/"
  // and the name of the one present; with neither, "/api/core/v2/events". The parts are joined
  // and cleaned (JoinPath), so an empty one drops out ("/api/core/v2/namespaces/events/e/c").
  std::string URIPath() const;
  Error Validate() const;

  // State of the event's check.
  bool HasCheck() const { return Check != nullptr; }
  bool HasMetrics() const { return Metrics != nullptr; }
  bool IsIncident() const;
  bool IsResolution() const;
  bool IsSilenced() const;
  bool IsFlappingStart() const;
  bool IsFlappingEnd() const;
  // The seven predicates above by name: has_check, has_metrics, is_incident,
  // is_resolution, is_silenced, is_flapping_start, is_flapping_end.
  std::map<std::string, std::any> SynthesizeExtras() const;

  // Whether the entry silences this event at `now` (whole seconds since 1970-01-01 00:00 UTC;
  // by default the current time, read once): never without a check or an entry; else the entry
  // must have begun (StartSilence) and match the check's name under the entity's own
  // subscription, or under one of the check's subscriptions that the entity also has, or, for a
  // check run on behalf of a proxy entity, under one of the entity's subscriptions. An event
  // without an entity answers as one whose entity has no name and no subscriptions.
  bool IsSilencedBy(const Silenced* entry) const;
  bool IsSilencedBy(const Silenced* entry, int64_t now) const;
  // The entries that silence this event, in their order (shared, not copied); empty without a
  // check. The current time is read anew for each entry, unless `now` is given.
  std::vector<Ref<Silenced>> SilencedBy(std::span<const Ref<Silenced>> entries) const;
  std::vector<Ref<Silenced>> SilencedBy(std::span<const Ref<Silenced>> entries, int64_t now) const;

  // The ID as a UUID; all zeros unless it is exactly 16 bytes long.
  UUID GetUUID() const;
};

}  // namespace korvo::core::v2
