// The monitoring event.
#pragma once

#include <any>
#include <map>

#include "api/core/v2/event.pb.h"
#include "util/uuid.h"

namespace korvo::core::v2 {

struct Event {
  KORVO_RECORD(Event);

  // "/api/core/v2/namespaces/<entity namespace>/events/<entity name>/<check name>" with both
  // names escaped; without a check or an entity, "/api/core/v2/events/" and the name of the one present.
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

  // The ID as a UUID; all zeros unless it is exactly 16 bytes long.
  UUID GetUUID() const;
};

}  // namespace korvo::core::v2
