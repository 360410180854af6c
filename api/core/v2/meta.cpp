/*
 * Describes the object metadata and the type/version pair as field tables under files::kMeta,
 * numbered 0 and 1. Each table is followed by the macros that define the message and JSON code for
 * its type.
 */
#include "api/core/v2/meta.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

// Labels and annotations are maps, which protobuf encodes as repeated key/value entries under one
// field number, here 3 and 4.
KORVO_SCHEMA(ObjectMeta, files::kMeta, 0,
             KORVO_FIELD(1, "name", Name, "name", kOmitEmpty),
             KORVO_FIELD(2, "namespace", Namespace, "namespace", kOmitEmpty),
             KORVO_FIELD(3, "labels", Labels, "labels", kOmitEmpty),
             KORVO_FIELD(4, "annotations", Annotations, "annotations", kOmitEmpty),
             KORVO_FIELD(5, "created_by", CreatedBy, "created_by", kOmitEmpty));
KORVO_DEFINE_MESSAGE(ObjectMeta);
KORVO_DEFINE_JSON(ObjectMeta);

// The two spellings of a field differ by more than case here, "APIVersion" against "api_version",
// so neither can be derived from the other.
KORVO_SCHEMA(TypeMeta, files::kMeta, 1,
             KORVO_FIELD(1, "Type", Type, "type", kAlways),
             KORVO_FIELD(2, "APIVersion", APIVersion, "api_version", kAlways));
KORVO_DEFINE_MESSAGE(TypeMeta);
KORVO_DEFINE_JSON(TypeMeta);

}  // namespace korvo::core::v2
