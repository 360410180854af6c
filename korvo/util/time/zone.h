// Time zones by name, read one at a time from the system's zone directory.
//
// A zone name is looked up as a file under the zone directory and must hold
// TZif data (versions 1 to 3). Only the one file is read; nothing here loads
// the whole zone database or keeps state between calls. LocalZone alone reads
// the environment (the TZ variable), as the platform's local zone does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/util/error.h"

namespace korvo::tz {

inline constexpr std::string_view kZoneDir = "/usr/share/zoneinfo";
inline constexpr std::string_view kLocalTimeFile = "/etc/localtime";

// Refuses a name that could leave the zone directory or is no file name at
// all: empty, a ".." anywhere, a leading "/", a NUL or backslash, or an
// empty path component ("a//b", "a/"). The names "", "UTC" and "Local" are
// handled by Load before this check.
Error CheckName(std::string_view name);

// A zone: its TZif transitions and local time types, plus the POSIX TZ rule
// of its footer for instants past the last transition. A default Zone is UTC.
class Zone {
 public:
  Zone() = default;

  // Parses TZif data (the 64-bit block of version 2 and 3 files). Fails on
  // a bad magic or version, truncated data, no local time types, or an index
  // out of range. A footer rule that cannot be read is ignored, as if absent.
  static Result<Zone> FromTZif(std::string name, std::string_view data);

  const std::string& name() const { return name_; }

  // Seconds east of UTC in force at the instant (leap seconds ignored).
  int32_t OffsetAt(int64_t unix_seconds) const;

 private:
  std::string name_ = "UTC";
  std::vector<int64_t> transitions_;   // instants, ascending
  std::vector<uint8_t> type_index_;    // the local time type of each transition
  std::vector<int32_t> type_offsets_;  // the UTC offset of each local time type

  // The footer rule, e.g. "EST5EDT,M3.2.0,M11.1.0".
  struct Rule {
    char kind = 'M';  // 'J' (day 1-365, no leap day), 'D' (day 0-365) or 'M' (month.week.weekday)
    int day = 0, week = 0, month = 0;
    int32_t time = 7200;  // local seconds after midnight
  };
  bool has_footer_ = false;
  bool footer_has_dst_ = false;
  int32_t std_offset_ = 0, dst_offset_ = 0;  // seconds east of UTC
  Rule start_, end_;

  bool ParseFooter(std::string_view text);
  int32_t FooterOffsetAt(int64_t unix_seconds) const;
  static int64_t RuleSecondsOfYear(int64_t year, const Rule& rule);

  friend Zone Local(std::string_view path);
};

// Loads a zone by name as a standard time library does: "" and "UTC" give
// UTC, "Local" gives the system's own zone (see Local; it never fails), any
// other name must pass CheckName and name a regular file of TZif data under
// `dir`, read from the path dir + "/" + name (opening it never makes a
// terminal the process's controlling one). Failures:
//   "invalid location name"            the name fails CheckName;
//   "unknown time zone <name>"         nothing is at the path (opening it fails
//                                      with ENOENT, or with ENOTDIR as a
//                                      component of it is a file), or it opens
//                                      but is no regular file (a directory, a
//                                      FIFO, a device) or is larger than 1 MiB;
//   "open <path>: <reason>"            opening it fails otherwise, with the
//                                      system's reason (ErrnoText), as "open
//                                      /usr/share/zoneinfo/America/New_York:
//                                      too many open files" or "...: permission
//                                      denied";
//   "read <path>: <reason>"            it opens but reading it (or its size) fails;
//   "malformed time zone information"  it is read but holds no TZif data
//                                      (see FromTZif).
// The directory is a parameter for tests only.
Result<Zone> Load(std::string_view name, std::string_view dir = kZoneDir);

// Whether Load would succeed: false for every failure above, so also for a
// zone whose file cannot be opened or read at the moment.
bool Exists(std::string_view name, std::string_view dir = kZoneDir);

// The system's own zone, named "Local", read from `path`; UTC (still named
// "Local") when that file is missing, cannot be opened or read for any
// reason, or holds no TZif data. It never fails.
Zone Local(std::string_view path = kLocalTimeFile);

// The local zone as the platform sets it up from the TZ variable `tz` (null when unset): unset,
// the system's own zone (Local); empty, "UTC" or "Local", UTC; beginning with ":", the rest; an
// absolute path, the TZif file at that path; any other text, the zone of that name (Load). A zone
// that does not load, whatever the reason (a missing or unreadable file included), gives UTC. The
// files are parameters for tests only.
Zone LocalFromEnvironment(const char* tz, std::string_view localtime = kLocalTimeFile,
                          std::string_view dir = kZoneDir);

// The platform's local zone: LocalFromEnvironment with the process's TZ variable.
Zone LocalZone();

}  // namespace korvo::tz
