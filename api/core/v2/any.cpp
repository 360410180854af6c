/*
 * Binds the type URL and the opaque value of Any to field numbers and JSON names for the codec.
 */
#include "api/core/v2/any.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(Any, files::kAny, 0,
             KORVO_FIELD(1, "type_url", TypeUrl, "type_url", kOmitEmpty),
             KORVO_FIELD(2, "value", Value, "value", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Any);
KORVO_DEFINE_JSON(::korvo::core::v2::Any);

}  // namespace korvo::core::v2
