// The measurements that an event may carry.
#pragma once

#include "api/core/v2/internal/schema.h"

namespace korvo::core::v2 {

struct MetricTag {
  std::string Name;
  std::string Value;
  // Code that copies a tag member by member must carry these bytes too, or fields unknown to this
  // schema are lost.
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::MetricTag)

  const std::string& GetName() const { return Name; }
  const std::string& GetValue() const { return Value; }
};

struct MetricPoint {
  std::string Name;
  // Starts at 0, so a point whose value was never set looks the same as one that measured 0.
  double Value = 0;
  int64_t Timestamp = 0;
  // Tags are held through Ref, so several points can refer to one tag, and a change made through
  // one shows in the others.
  List<Ref<::korvo::core::v2::MetricTag>> Tags;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::MetricPoint)

  const std::string& GetName() const { return Name; }
  // Returns a reference even for a number: it follows later writes to Value and must not outlive
  // the point.
  const double& GetValue() const { return Value; }
  const int64_t& GetTimestamp() const { return Timestamp; }
  const List<Ref<::korvo::core::v2::MetricTag>>& GetTags() const { return Tags; }
};

struct Metrics {
  List<std::string> Handlers;
  // A Ref can be null, so test an entry before reading through it.
  List<Ref<::korvo::core::v2::MetricPoint>> Points;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Metrics)

  const List<std::string>& GetHandlers() const { return Handlers; }
  const List<Ref<::korvo::core::v2::MetricPoint>>& GetPoints() const { return Points; }
};

}  // namespace korvo::core::v2
