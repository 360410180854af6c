// Points in time read in a zone, clock-time texts such as "9:05PM", and the
// test whether a point in time lies inside one clock range of a time window.
// Pure functions over values: nothing is cached or shared.
#pragma once

#include <cstdint>
#include <string_view>

#include "korvo/util/error.h"
#include "korvo/util/time/civil.h"
#include "korvo/util/time/zone.h"

namespace korvo::clock {

// A point in time: an instant (Unix seconds and nanoseconds, 0-999999999)
// together with the UTC offset, in seconds east, of the zone in which its
// calendar date and weekday are read.
struct Time {
  int64_t unix_seconds = 0;
  int32_t nanos = 0;
  int32_t utc_offset = 0;
};

// The instant in `zone` (UTC by default); nanoseconds outside 0-999999999
// carry into the seconds. Any pair of values is taken: a carry past the ends
// of 64-bit seconds saturates, to INT64_MIN s + 0 ns or INT64_MAX s +
// 999999999 ns.
Time At(int64_t unix_seconds, int64_t nanos, const tz::Zone& zone = tz::Zone());

// The current time in `zone`.
Time Now(const tz::Zone& zone);

// Compares two points as instants, whatever their zones: <0, 0 or >0.
int Compare(const Time& a, const Time& b);

// The calendar date and the weekday (0 = Sunday ... 6 = Saturday) of a point
// in time, read in its own zone.
civil::Date DateOf(const Time& t);
int WeekdayOf(const Time& t);

// "Sunday" ... "Saturday"; empty for a number outside 0-6.
std::string_view WeekdayName(int weekday);

// A clock time of day.
struct ClockTime {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
};

// Reads a clock time after removing every blank (the space character only):
// an hour of one or two digits 0-12, ":", exactly two digits of minutes
// 00-59, then "AM" or "PM" in capitals and nothing more, as in "9:05PM".
// With PM the hours 0-11 gain 12; with AM the hour 12 becomes 0. Errors:
//   parsing time "<text>": hour out of range        (also: minute)
//   parsing time "<text>": extra text: <rest>
//   parsing time "<text>" as "3:04PM": cannot parse "<rest>" as "<element>"
// where <text> is the text without blanks, <rest> what was not yet read and
// <element> one of "3" (the hour), ":", "04" (the minutes) or "PM" (the marker).
Result<ClockTime> ParseClock(std::string_view text);

// Whether `current` lies in the clock range from `begin` to `end`. The clock
// times are taken in UTC on the calendar date of `current` in its own zone,
// and both ends are inclusive to the nanosecond. When `end` is before
// `begin` the range runs past midnight: before the end clock time the range
// runs from the start of that date, otherwise to its last nanosecond. On an
// unreadable `begin` (judged first) or `end` the error of ParseClock is
// returned.
Result<bool> InWindow(std::string_view begin, std::string_view end, const Time& current);

}  // namespace korvo::clock
