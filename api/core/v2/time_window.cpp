/*
 * Describes time windows as three nested field tables: the outer TimeWindowWhen holds one
 * TimeWindowDays, whose lists hold TimeWindowTimeRange entries. They share files::kTimeWindow and
 * are numbered 0 to 2 from the outside in, each followed by its message and JSON definitions.
 */
#include "api/core/v2/time_window.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

// Days is a plain member, not a Ref, so it exists even when no window was given.
KORVO_SCHEMA(TimeWindowWhen, files::kTimeWindow, 0,
             KORVO_FIELD(1, "days", Days, "days", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::TimeWindowWhen);
KORVO_DEFINE_JSON(::korvo::core::v2::TimeWindowWhen);

// After "all" come the weekdays from Sunday, so a day counted from Sunday as 0 has its number plus
// 2: Wednesday is 3, hence field 5. Reordering the numbers would move encoded windows to other
// days.
KORVO_SCHEMA(TimeWindowDays, files::kTimeWindow, 1,
             KORVO_FIELD(1, "all", All, "all", kOmitEmpty),
             KORVO_FIELD(2, "sunday", Sunday, "sunday", kOmitEmpty),
             KORVO_FIELD(3, "monday", Monday, "monday", kOmitEmpty),
             KORVO_FIELD(4, "tuesday", Tuesday, "tuesday", kOmitEmpty),
             KORVO_FIELD(5, "wednesday", Wednesday, "wednesday", kOmitEmpty),
             KORVO_FIELD(6, "thursday", Thursday, "thursday", kOmitEmpty),
             KORVO_FIELD(7, "friday", Friday, "friday", kOmitEmpty),
             KORVO_FIELD(8, "saturday", Saturday, "saturday", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::TimeWindowDays);
KORVO_DEFINE_JSON(::korvo::core::v2::TimeWindowDays);

// Both ends are kAlways, unlike the day lists, which are kOmitEmpty.
KORVO_SCHEMA(TimeWindowTimeRange, files::kTimeWindow, 2,
             KORVO_FIELD(1, "begin", Begin, "begin", kAlways),
             KORVO_FIELD(2, "end", End, "end", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::TimeWindowTimeRange);
KORVO_DEFINE_JSON(::korvo::core::v2::TimeWindowTimeRange);

}  // namespace korvo::core::v2
