// The keepalive record of an entity.
#pragma once

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {

struct KeepaliveRecord {
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  int64_t Time = 0;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::KeepaliveRecord)

  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const int64_t& GetTime() const { return Time; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::KeepaliveRecord& Proto() const { return *this; }
  ::korvo::core::v2::KeepaliveRecord TestProto() const;
};

// The getter set of KeepaliveRecord: any type offering these getters can build one.
template <class F>
concept KeepaliveRecordFace = requires(const F& f) {
  f.GetObjectMeta();
  f.GetTime();
  f.Proto();
};

// A new KeepaliveRecord filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <KeepaliveRecordFace F>
KeepaliveRecord NewKeepaliveRecordFromFace(const F& face) {
  KeepaliveRecord x;
  x.ObjectMeta = face.GetObjectMeta();
  x.Time = face.GetTime();
  return x;
}

}  // namespace korvo::core::v2
