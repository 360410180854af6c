#include "api/core/v2/event.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(Event, files::kEvent, 0,
             KORVO_FIELD(1, "timestamp", Timestamp, "timestamp", kOmitEmpty),
             KORVO_FIELD(2, "entity", Entity, "entity", kOmitEmpty),
             KORVO_FIELD(3, "check", Check, "check", kOmitEmpty),
             KORVO_FIELD(4, "metrics", Metrics, "metrics", kOmitEmpty),
             KORVO_FIELD(5, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(6, "ID", ID, "id", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Event);
KORVO_DEFINE_JSON(::korvo::core::v2::Event);
auto ::korvo::core::v2::Event::TestProto() const -> ::korvo::core::v2::Event { return NewEventFromFace(*this); }

}  // namespace korvo::core::v2
