/*
 * Ties Secret to its two-field table and defines its message and JSON code.
 */
#include "api/core/v2/secret.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(Secret, files::kSecret, 0,
             KORVO_FIELD(1, "name", Name, "name", kOmitEmpty),
             KORVO_FIELD(2, "secret", Secret, "secret", kOmitEmpty));
// Within the struct, plain Secret names the string member, so the type is spelled from the global
// scope.
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Secret);
KORVO_DEFINE_JSON(::korvo::core::v2::Secret);
// Copies name and secret only; the XXX_ members start empty.
auto ::korvo::core::v2::Secret::TestProto() const -> ::korvo::core::v2::Secret { return NewSecretFromFace(*this); }

}  // namespace korvo::core::v2
