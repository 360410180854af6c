// Cron schedule texts, judged accept-or-refuse only (the schedule itself is
// not built). What is accepted, exactly:
//
// Zone prefix. A text that begins with "TZ=" or "CRON_TZ=" names a zone: the
// zone name runs from after the first "=" to the first space of the text,
// and the rest, trimmed of white space at both ends, is the schedule. No
// space at all is refused. The zone must load as tz::Load does it: the empty
// name and "UTC" are UTC, "Local" the system zone, anything else a TZif file
// under the zone directory with a safe name (tz::CheckName). So
// "TZ=America/New_York * * * * *" is accepted, "TZ=America/New_York* * * * *"
// (the zone name runs to the first space) and "TZ=Nowhere/Zone * * * * *" are
// refused. The refusal is "provided bad location <name>: " and tz::Load's
// error: "unknown time zone Nowhere/Zone" for a zone that has no file, but the
// system's reason for a zone file that cannot be opened or read, so under a
// descriptor shortage "TZ=America/New_York 0 9 * * *" is refused with
// "provided bad location America/New_York: open
// /usr/share/zoneinfo/America/New_York: too many open files". Without a
// prefix the text is used as it is, untrimmed.
//
// Descriptors. A schedule that begins with "@" must be exactly one of
// "@yearly", "@annually", "@monthly", "@weekly", "@daily", "@midnight",
// "@hourly", or "@every " followed by a duration: an optional sign, then
// one or more numbers (digits with an optional fraction, ".5" and "5." too)
// each followed by a unit "ns", "us", "µs" (U+00B5 or U+03BC), "ms", "s",
// "m" or "h", as in "1h30m", "1.5h", "10s"; the bare "0", signed or not, is
// also a duration. The sum of the parts must fit 64-bit signed nanoseconds,
// from -2^63 ns ("-9223372036854775808ns") to 2^63 - 1 ns; a longer one is
// refused, however its parts add up. Zero and negative durations are
// accepted (a schedule then runs at its one-second minimum); nothing else
// may follow or precede, not even a blank.
//
// Fields. Otherwise the schedule is split on white space (ASCII and Unicode
// spaces) and must have exactly five fields: minute 0-59, hour 0-23, day of
// month 1-31, month 1-12 or JAN-DEC, day of week 0-6 or SUN-SAT (7 is
// refused). Names are matched without regard to case. Each field is a list
// of items separated by ","; empty items are skipped, so "1,,2" is "1,2" and
// a field of commas only is an empty list and accepted. An item is:
//   "*" or "?"  the whole range (anything after a "-" following them is ignored)
//   a           one value
//   a-b         a range, a <= b
//   x/n         a step n >= 1 over x, where x is "*", "?", a-b, or a single
//               value a meaning a to the field's maximum
// Numbers are decimal with an optional "+" and must not be negative. Only
// the shape and ranges are checked: "0 0 31 2 *" is accepted.
//
// Work and memory are linear in the length of the text, apart from reading
// at most one zone file.
#pragma once

#include <string_view>

#include "korvo/util/error.h"
#include "korvo/util/time/zone.h"

namespace korvo::cron {

// Empty when `schedule` is an accepted schedule, otherwise why it is refused.
// The zone directory is a parameter for tests only.
Error ParseStandard(std::string_view schedule, std::string_view zone_dir = tz::kZoneDir);

// The duration part of "@every ": parses a duration text into nanoseconds. A fraction's share of
// its unit is worked out in double precision, rounded to nearest whatever rounding mode the caller
// has set, and truncated: "9.9999999999999999s" is 10000000000 ns.
Result<int64_t> ParseDuration(std::string_view text);

}  // namespace korvo::cron
