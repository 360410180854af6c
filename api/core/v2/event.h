// The monitoring event.
#pragma once

#include <any>
#include <map>

#include "api/core/v2/entity.h"
#include "api/core/v2/check.h"
#include "api/core/v2/metrics.h"
#include "api/core/v2/meta.h"
#include "util/uuid.h"

namespace korvo::core::v2 {

struct Event {
  int64_t Timestamp = 0;
  Ref<::korvo::core::v2::Entity> Entity;
  Ref<::korvo::core::v2::Check> Check;
  Ref<::korvo::core::v2::Metrics> Metrics;
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  Bytes ID;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Event)

  const int64_t& GetTimestamp() const { return Timestamp; }
  const Ref<::korvo::core::v2::Entity>& GetEntity() const { return Entity; }
  const Ref<::korvo::core::v2::Check>& GetCheck() const { return Check; }
  const Ref<::korvo::core::v2::Metrics>& GetMetrics() const { return Metrics; }
  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const Bytes& GetID() const { return ID; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::Event& Proto() const { return *this; }
  ::korvo::core::v2::Event TestProto() const;

  // Resource operations.
  std::string RBACName() const { return "events"; }
  KORVO_METADATA_SETTERS
  std::string StorePrefix() const { return "events"; }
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

// The getter set of Event: any type offering these getters can build one.
template <class F>
concept EventFace = requires(const F& f) {
  f.GetCheck();
  f.GetEntity();
  f.GetID();
  f.GetMetrics();
  f.GetObjectMeta();
  f.GetTimestamp();
  f.Proto();
};

// A new Event filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <EventFace F>
Event NewEventFromFace(const F& face) {
  Event x;
  x.Timestamp = face.GetTimestamp();
  x.Entity = face.GetEntity();
  x.Check = face.GetCheck();
  x.Metrics = face.GetMetrics();
  x.ObjectMeta = face.GetObjectMeta();
  x.ID = face.GetID();
  return x;
}

}  // namespace korvo::core::v2
