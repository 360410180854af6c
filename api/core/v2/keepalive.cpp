/*
 * Ties KeepaliveRecord to its field table, then defines its message and JSON code through macros
 * that name the same type.
 */
#include "api/core/v2/keepalive.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

// Time has number 4, not 2. Protobuf identifies a field on the wire by its number, so closing the
// gap would misread bytes already encoded.
KORVO_SCHEMA(KeepaliveRecord, files::kKeepalive, 0,
             KORVO_FIELD(1, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(4, "time", Time, "time", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::KeepaliveRecord);
KORVO_DEFINE_JSON(::korvo::core::v2::KeepaliveRecord);
// The record acts as its own face, so the result has its metadata and time but empty XXX_ members.
// The return type trails because a type written directly before ::korvo would parse as one
// qualified name.
auto ::korvo::core::v2::KeepaliveRecord::TestProto() const -> ::korvo::core::v2::KeepaliveRecord { return NewKeepaliveRecordFromFace(*this); }

}  // namespace korvo::core::v2
