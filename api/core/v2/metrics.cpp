/*
 * Describes a three-level tree as field tables: Metrics holds points, and a point holds tags. The
 * tables share files::kMetrics and count from 0 in that order, each followed by its message and
 * JSON definitions.
 */
#include "api/core/v2/metrics.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(Metrics, files::kMetrics, 0,
             KORVO_FIELD(1, "handlers", Handlers, "handlers", kAlways),
             KORVO_FIELD(2, "points", Points, "points", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Metrics);
KORVO_DEFINE_JSON(::korvo::core::v2::Metrics);

// A measurement of 0 is a valid reading, so value is marked kAlways; only name is kOmitEmpty.
KORVO_SCHEMA(MetricPoint, files::kMetrics, 1,
             KORVO_FIELD(1, "name", Name, "name", kOmitEmpty),
             KORVO_FIELD(2, "value", Value, "value", kAlways),
             KORVO_FIELD(3, "timestamp", Timestamp, "timestamp", kAlways),
             KORVO_FIELD(4, "tags", Tags, "tags", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::MetricPoint);
KORVO_DEFINE_JSON(::korvo::core::v2::MetricPoint);

// Both tag members are kOmitEmpty, unlike the point's own value.
KORVO_SCHEMA(MetricTag, files::kMetrics, 2,
             KORVO_FIELD(1, "name", Name, "name", kOmitEmpty),
             KORVO_FIELD(2, "value", Value, "value", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::MetricTag);
KORVO_DEFINE_JSON(::korvo::core::v2::MetricTag);

}  // namespace korvo::core::v2
