/*
 * Table-driven checks of the schedule parser, the duration reader, zone loading and offsets, clock
 * times with their windows, and the calendar arithmetic below them. Expected instants are built
 * with UnixOf and Utc, which rest on the civil functions, and a later test compares those with the
 * C library so that a shared error cannot hide. Zones come from the system's zone directory, from
 * files written to a temporary directory, or from bytes assembled by TZif. Error messages are
 * compared in full, so their wording is part of what is tested. Some tests change state of the
 * whole process, namely the TZ variable and the descriptor limit, and put it back before they end.
 */
#include "korvo/util/cron/cron.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvo/util/time/civil.h"
#include "korvo/util/time/clock.h"
#include "korvo/util/time/zone.h"
#include "tests/helpers.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;

// The parent directories are made first because ofstream does not create them. The stream is a
// temporary, so the data is flushed and the file closed by the time the function returns and a
// reader sees the whole content.
void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Reads the fields as UTC and does not check them. For 2024-07-01 the day count is 19905, and
// 19905 * 86400 gives 1719792000.
int64_t UnixOf(int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return civil::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Calls At without a zone, which leaves the offset at 0, so the date and the clock fields given
// here are also the ones the resulting time shows.
clock::Time Utc(int64_t y, int mo, int d, int h, int mi, int s = 0, int64_t ns = 0) {
  return clock::At(UnixOf(y, mo, d, h, mi, s), ns);
}

// EXPECT is used because the ASSERT macros return without a value and so do not compile in a
// function that returns one. The message after it is evaluated on failure only, so error() is not
// asked of a loaded zone.
tz::Zone MustLoad(std::string_view name) {
  Result<tz::Zone> z = tz::Load(name);
  EXPECT_TRUE(z.ok()) << name << ": " << z.error().message();
  return std::move(z).value();
}

// ---------------------------------------------------------------- schedules

TEST(CronTest, AcceptsStandardSchedules) {
  // The fields are minute, hour, day of month, month and weekday. The table covers what is easy to
  // lose in a rewrite: a plus sign and leading zeros in numbers, names in mixed case, fields
  // divided by no-break, em and ideographic spaces, and both the micro sign and the Greek mu as
  // spellings of microseconds. @every takes zero and negative durations too.
  for (const char* schedule : {
           "* * * * *",
           "0 0 * * *",
           "59 23 31 12 6",
           "0 0 31 2 *",  // shape only, no calendar check
           "*/5 * * * *",
           "0-59/15 * * * *",
           "5/15 * * * *",
           "10-20/3 1-5 * * *",
           "? ? ? ? ?",
           "0 0 ? * ?",
           "1,2,3 * * * *",
           "1,,2 * * * *",
           ",5, * * * *",
           ", * * * *",  // empty list items are skipped
           "+5 * * * *",
           "007 * * * *",
           "*/+2 * * * *",
           "*-3 * * * *",
           "0 0 1 JAN *",
           "0 0 * jan-Mar MON-fri",
           "0 0 * Dec sun",
           "0 0 * */2 sat",
           "0 0 * feb/3 *",
           "0 0 * * fr\xC4\xB0",  // capital I with dot lowers to "i"
           "  * * * * *  ",
           "*\t*\n*\v*\f*\r",
           "*\xC2\xA0*\xE2\x80\x83*\xE3\x80\x80* *",
           "@yearly",
           "@annually",
           "@monthly",
           "@weekly",
           "@daily",
           "@midnight",
           "@hourly",
           "@every 1h30m",
           "@every 10s",
           "@every 1.5h",
           "@every .5s",
           "@every 5.s",
           "@every 0",
           "@every -1m",
           "@every 1\xC2\xB5s",
           "@every 1\xCE\xBCs",
           "@every 3ns",
           "@every 2us",
           "@every 7ms",
           "TZ=America/New_York * * * * *",
           "CRON_TZ=America/New_York 0 9 * * MON-FRI",
           "TZ=UTC @daily",
           "CRON_TZ=Local @every 1m",
           "TZ= * * * * *",
           "TZ=Etc/GMT-2   * * * * *  ",
           "TZ=Europe/London  @weekly ",
       }) {
    // The schedule is parsed a second time for its message only when the check fails, since gtest
    // evaluates the streamed part on failure alone.
    EXPECT_TRUE(cron::ParseStandard(schedule).ok()) << schedule << ": " << cron::ParseStandard(schedule).message();
  }
}

// The near misses matter most here. Weekdays stop at 6, so 7 is not another Sunday. Names are the
// three-letter forms and count only in their own field. Descriptors must match exactly, without
// outer spaces or capitals. A tab divides fields elsewhere but does not end the zone name after
// TZ=, and a zone with nothing after it is no schedule.
TEST(CronTest, RefusesOtherSchedules) {
  for (const char* schedule : {
           "",
           "   ",
           "* * * *",
           "* * * * * *",
           "0 0 0 * * *",
           "60 * * * *",
           "* 24 * * *",
           "* * 0 * *",
           "* * 32 * *",
           "* * * 0 *",
           "* * * 13 *",
           "* * * * 7",
           "5-1 * * * *",
           "*/0 * * * *",
           "1-2-3 * * * *",
           "*/2/3 * * * *",
           "-1 * * * *",
           "*/-1 * * * *",
           "1/ * * * *",
           "/ * * * *",
           "- * * * *",
           "a * * * *",
           "1.5 * * * *",
           "99999999999999999999 * * * *",
           "* * * JANUARY *",
           "* * * * SUNDAY",
           "* * * * ja",
           "* jan * * *",
           "* * * * */sun",
           "@reboot",
           "@every",
           "@every ",
           "@every 1",
           "@every 1x",
           "@every 1h ",
           "@every  1h",
           "@every .s",
           "@every 9223372036854775808ns",
           "@every 2562048h",
           "@daily ",
           " @daily",
           "@DAILY",
           "@daily * * * *",
           "TZ=Nowhere/Zone * * * * *",
           "TZ=../../etc/passwd * * * * *",
           "TZ=America/New_York* * * * *",
           "TZ=America/New_York",
           "TZ=",
           "CRON_TZ=UTC",
           "TZ=/etc/localtime * * * * *",
           "TZ=America//New_York * * * * *",
           "TZ=America/ * * * * *",
           "TZ=America * * * * *",
           "TZ=zone.tab * * * * *",
           "TZ=UTC\t* * * * *",
           "TZ=America\\New_York * * * * *",
           "TZ=UTC * * * *",
           "TZ=UTC @every",
           "tz=UTC * * * * *",
       }) {
    EXPECT_FALSE(cron::ParseStandard(schedule).ok()) << schedule;
  }
  EXPECT_FALSE(cron::ParseStandard(std::string("TZ=UTC\0 * * * * *", 16)).ok());
}

// Messages are compared whole, so a change of wording breaks this test. A lone number is reported
// as a range whose two ends are equal, which is why 7 as a weekday is called the end of a range.
// Zone failures carry the loader's own message behind the "provided bad location" prefix.
TEST(CronTest, ErrorsNameTheProblem) {
  const struct {
    const char* schedule;
    const char* message;
  } cases[] = {
      {"", "empty schedule string"},
      {"* * * * * *", "expected exactly 5 fields, found 6: [* * * * * *]"},
      {"* * * * 7", "end of range (7) above maximum (6): 7"},
      {"* * 0 * *", "beginning of range (0) below minimum (1): 0"},
      {"5-1 * * * *", "beginning of range (5) beyond end of range (1): 5-1"},
      {"*/0 * * * *", "step of range should be a positive number: */0"},
      {"1-2-3 * * * *", "too many hyphens: 1-2-3"},
      {"*/2/3 * * * *", "too many slashes: */2/3"},
      {"*/-1 * * * *", "negative number (-1) not allowed: -1"},
      {"a * * * *", "failed to parse int from a: strconv.Atoi: parsing \"a\": invalid syntax"},
      {"@reboot", "unrecognized descriptor: @reboot"},
      {"@every 1x", "failed to parse duration @every 1x: time: unknown unit \"x\" in duration \"1x\""},
      {"TZ=Nowhere/Zone * * * * *", "provided bad location Nowhere/Zone: unknown time zone Nowhere/Zone"},
      {"TZ=../x * * * * *", "provided bad location ../x: invalid location name"},
  };
  for (const auto& c : cases) EXPECT_EQ(cron::ParseStandard(c.schedule).message(), c.message) << c.schedule;
}

// No time is measured: a reader with quadratic cost would show up as a test that hardly ends. The
// inputs aim at separate loops, namely empty list items, digits of a number, leading blanks,
// repeated duration parts, and digits before and after the decimal point.
TEST(CronTest, LongInputsAreHandledInLinearTime) {
  const std::string commas(1 << 20, ',');
  EXPECT_TRUE(cron::ParseStandard(commas + " * * * *").ok());
  EXPECT_FALSE(cron::ParseStandard(std::string(1 << 20, '9') + " * * * *").ok());
  EXPECT_FALSE(cron::ParseStandard(std::string(1 << 20, ' ') + "x").ok());
  std::string every = "@every ";
  // One hundred thousand parts of 1ns add up to 100 microseconds, so the total is far from
  // overflow and only the number of parts is large.
  for (int i = 0; i < 100000; ++i) every += "1ns";
  EXPECT_TRUE(cron::ParseStandard(every).ok());
  EXPECT_FALSE(cron::ParseStandard("@every " + std::string(1 << 20, '1') + "s").ok());
  EXPECT_FALSE(cron::ParseStandard("@every 1." + std::string(1 << 20, '1') + "x").ok());
}

// The sign stands before the whole sum, not before its first part: in the case with two parts of
// 2^62 ns the total is 2^63 and only then negated, which gives exactly INT64_MIN. Without the
// minus the same total is one too large. The hour form reaches the same limit, as 2562047h47m is
// 9223372020 s and 16.854775807 s more make INT64_MAX nanoseconds.
TEST(CronTest, ParsesDurations) {
  const struct {
    const char* text;
    int64_t nanos;
  } good[] = {
      {"1h30m", 5400000000000},
      {"1.5h", 5400000000000},
      {"10s", 10000000000},
      {".5s", 500000000},
      {"5.s", 5000000000},
      {"-1m", -60000000000},
      {"+2ms", 2000000},
      {"1\xC2\xB5s", 1000},
      {"0", 0},
      {"-0", 0},
      {"1h1m1s1ms1us1ns", 3661001001001},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
      {"0.000000001s", 1},
      {"-4611686018427387904ns4611686018427387904ns", INT64_MIN},
      {"2562047h47m16.854775807s", INT64_MAX},
      {"-2562047h47m16.854775808s", INT64_MIN},
  };
  for (const auto& c : good) {
    const Result<int64_t> got = cron::ParseDuration(c.text);
    // The ASSERT ends the test before the result is dereferenced, as a failed one holds no value
    // to compare.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.nanos) << c.text;
  }
  // A unit is the text after the number up to the next digit or point, so the blank in "1h "
  // belongs to the unit and is quoted with it. In the overflow cases two parts of 2^63 ns would
  // wrap to 0 in 64 bits, and with 1ns added to 1. Both would look like small valid durations, so
  // the sum has to be checked after each part and not just at the end.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"1h ", "time: unknown unit \"h \" in duration \"1h \""},
      {".s", "time: invalid duration \".s\""},
      {"h", "time: invalid duration \"h\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      // Sums past 2^63 ns (2^63 - 1 ns for a positive one), including those that would wrap 64 bits.
      {"4611686018427387904ns4611686018427387904ns",
       "time: invalid duration \"4611686018427387904ns4611686018427387904ns\""},
      {"9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"9223372036854775808ns9223372036854775808ns\""},
      {"-9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"-9223372036854775808ns9223372036854775808ns\""},
      {"9223372036854775808ns9223372036854775808ns1ns",
       "time: invalid duration \"9223372036854775808ns9223372036854775808ns1ns\""},
      {"-9223372036854775808ns1ns", "time: invalid duration \"-9223372036854775808ns1ns\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(cron::ParseDuration(c.text).error().message(), c.message) << c.text;
  }
}

// -------------------------------------------------------------------- zones

TEST(ZoneTest, ChecksNames) {
  // Names are judged by their shape here. A single point inside a component is allowed, while two
  // in a row are refused wherever they stand, even in "a..b", which would not leave the directory.
  for (const char* name : {"America/New_York", "Etc/GMT+2", "UTC", "a.b/c-d_e"}) {
    EXPECT_TRUE(tz::CheckName(name).ok()) << name;
  }
  // These are std::string and not char pointers because of the last case: its length of 5 keeps
  // the NUL and the x behind it. Read as a C string it would be plain UTC, which the loop above
  // accepts.
  for (std::string name : {std::string(""), std::string("/etc/passwd"), std::string("../etc"),
                           std::string("a/../b"), std::string("a..b"), std::string("a//b"), std::string("a/"),
                           std::string("a\\b"), std::string("\\a"), std::string("UTC\0x", 5)}) {
    EXPECT_EQ(tz::CheckName(name).message(), "invalid location name") << name;
  }
}

TEST(ZoneTest, LooksUpSystemZones) {
  // The empty name and Local count as existing zones beside those that name a file under the zone
  // directory.
  for (const char* name : {"America/New_York", "Europe/London", "Etc/GMT-2", "UTC", "Local", "", "Etc/UTC"}) {
    EXPECT_TRUE(tz::Exists(name)) << name;
  }
  // America is a directory and zone.tab is a text table, so being present under the zone directory
  // is not enough. The lower-case spelling is refused because the lookup goes through file names,
  // on a file system that tells case apart.
  for (const char* name : {"Nowhere/Zone", "America", "zone.tab", "america/new_york", "America/New_York/"}) {
    EXPECT_FALSE(tz::Exists(name)) << name;
  }
  EXPECT_EQ(MustLoad("Local").name(), "Local");
  EXPECT_EQ(MustLoad("America/New_York").name(), "America/New_York");
}

TEST(ZoneTest, ZoneDirectoryParameterAndUnsafeFiles) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  // Removing the directory first clears what an earlier run with the same id may have left when it
  // stopped halfway.
  const fs::path dir = fs::path(::testing::TempDir()) / ("zones" + std::to_string(getpid()));
  fs::remove_all(dir);
  const std::string ny = ReadFile("/usr/share/zoneinfo/America/New_York");
  // Guards the cases below: the 60-byte file has to be a real cut of a longer one, and an empty
  // read here would make the checks on good data fail for the wrong reason.
  ASSERT_GT(ny.size(), 100u);
  WriteFile(dir / "Test/Zone", ny);
  WriteFile(dir / "Test/Text", "not a zone\n");
  WriteFile(dir / "Test/Short", ny.substr(0, 60));
  // The file begins with valid zone data and is then padded with 2 MiB of zeros, so its beginning
  // alone would look like a zone.
  WriteFile(dir / "Test/Huge", ny + std::string(2 << 20, '\0'));
  // Opening a FIFO for reading normally waits until some process opens it for writing. None does
  // here, so a loader that opened it the plain way would hang the test.
  ASSERT_EQ(mkfifo((dir / "Test/Fifo").c_str(), 0600), 0);

  EXPECT_TRUE(tz::Exists("Test/Zone", dir.string()));
  EXPECT_TRUE(cron::ParseStandard("TZ=Test/Zone * * * * *", dir.string()).ok());
  // The last name is a zone in the system's directory but was not written to this one. It must be
  // refused, which shows that the directory argument replaces the default and is not searched in
  // addition to it.
  for (const char* name : {"Test/Text", "Test/Short", "Test/Huge", "Test/Fifo", "Test", "America/New_York"}) {
    EXPECT_FALSE(tz::Exists(name, dir.string())) << name;  // a FIFO is refused without blocking
  }
  EXPECT_FALSE(cron::ParseStandard("TZ=Test/Text * * * * *", dir.string()).ok());
  fs::remove_all(dir);
}

// Holds every file descriptor the process may still open, for as long as it lives: the soft limit
// on descriptors is lowered (never raised) so that few are needed, and /dev/null is duplicated until
// the system answers EMFILE. The destructor closes them all and puts the limit back.
class AllDescriptorsInUse {
 public:
  // Fills the table in three steps: save and lower the limit, open one descriptor, then duplicate
  // it until that fails. A failure on the way ends the constructor early with its errno kept, and
  // the destructor then undoes just what was done up to there.
  AllDescriptorsInUse() {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
      last_errno_ = errno;
      return;
    }
    rlimit lower = saved_;
    // Only the soft limit changes. The copy keeps the hard limit, so the old soft limit can be
    // restored later without privileges. A limit already under 256 stays as it is.
    lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    if (setrlimit(RLIMIT_NOFILE, &lower) != 0) {
      last_errno_ = errno;
      return;
    }
    // Set only once the new limit is in force. The destructor relies on it so that it does not
    // write back a limit that was never read, which would still be the zeros of saved_.
    lowered_ = true;
    // Descriptor numbers stay below the soft limit, so at most 256 can be added and push_back
    // never has to allocate. If it threw inside the constructor, the destructor would not run, and
    // the descriptors and the lowered limit would outlive the object.
    fds_.reserve(256);
    const int first = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (first < 0) {
      last_errno_ = errno;
      return;
    }
    fds_.push_back(first);
    for (;;) {
      // With 0 as the lower bound the call takes the lowest free number, so gaps between
      // descriptors opened earlier are filled as well. When no number under the limit is free it
      // fails with EMFILE, which is the normal way out of this loop.
      const int fd = fcntl(first, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) {
        last_errno_ = errno;
        return;
      }
      fds_.push_back(fd);
    }
  }
  ~AllDescriptorsInUse() {
    for (const int fd : fds_) close(fd);
    if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // A copy would close the same descriptor numbers a second time, and by then they could belong to
  // files opened in the meantime.
  AllDescriptorsInUse(const AllDescriptorsInUse&) = delete;
  AllDescriptorsInUse& operator=(const AllDescriptorsInUse&) = delete;

  // EMFILE once every descriptor is taken; another number when setting up failed.
  int last_errno() const { return last_errno_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
  std::vector<int> fds_;
  int last_errno_ = 0;
};

// What the zone calls answer for a name, and for its file as the system's own zone.
struct ZoneAnswers {
  std::string load, cron;  // the error messages, empty on success
  // The fields utc and cron_utc are about UTC itself, whatever name was asked for, whereas exists
  // is about that name. This separates a zone that needs no file from one that does.
  bool utc = false, cron_utc = false, exists = false;
  std::string local_name;
  int32_t local_offset = 0, environment_offset = 0;  // in July 2024
};

// Makes all the calls and judges none of them, so that it can run while descriptors are used up.
// The same path is passed as the system's own zone file, which lets one unreadable file show both
// in the reported errors and in the calls that fall back to UTC.
ZoneAnswers AskZones(const std::string& name) {
  const std::string path = std::string(tz::kZoneDir) + "/" + name;
  const int64_t july = UnixOf(2024, 7, 1);
  const tz::Zone local = tz::Local(path);
  // The values are matched to the members of ZoneAnswers by position. Swapping two neighbours of
  // the same type, such as utc and cron_utc, would compile and mix up the results without notice.
  return {tz::Load(name).error().message(),
          cron::ParseStandard("TZ=" + name + " 0 9 * * *").message(),
          tz::Load("UTC").ok(),
          cron::ParseStandard("TZ=UTC 0 9 * * *").ok(),
          tz::Exists(name),
          local.name(),
          local.OffsetAt(july),
          tz::LocalFromEnvironment(name.c_str(), path).OffsetAt(july)};
}

// A zone file that exists but cannot be opened is not an unknown zone: the error says why.
TEST(ZoneTest, AFileThatCannotBeOpenedIsReportedWithTheReason) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // Run once with descriptors free, the failing paths included: the first check of an object's
  // dynamic type under the undefined-behaviour sanitizer opens a pipe, which would fail below.
  const ZoneAnswers missing = AskZones("Nowhere/Zone");
  // The calls are made while no descriptor is left and judged once they are free again, so that
  // nothing else runs short of them (gtest reporting a failure included).
  ZoneAnswers starved;
  // Declared outside the block, like starved, because the object that holds the number is
  // destroyed at the end of it.
  int starved_errno = 0;
  {
    // The block bounds the shortage: when it closes, the destructor frees the descriptors and
    // restores the limit, and the checks that follow can open files again.
    const AllDescriptorsInUse in_use;
    starved_errno = in_use.last_errno();
    starved = AskZones("America/New_York");
  }
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  // Checks the helper itself. A limit left at the lowered value would disturb whatever runs later
  // in this process.
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  // Without EMFILE the shortage did not come about, and the answers in starved would prove nothing
  // about it, so the test stops here.
  ASSERT_EQ(starved_errno, EMFILE);
  const ZoneAnswers released = AskZones("America/New_York");

  EXPECT_EQ(missing.load, "unknown time zone Nowhere/Zone");
  const std::string reason = "open " + std::string(tz::kZoneDir) + "/America/New_York: too many open files";
  EXPECT_EQ(starved.load, reason);
  // The schedule parser wraps the loader's message unchanged, so the reason for the failed open
  // also reaches someone who only sees the schedule error.
  EXPECT_EQ(starved.cron, "provided bad location America/New_York: " + reason);
  // What needs no file is as before; what only answers yes or no, or falls back, keeps doing so.
  EXPECT_TRUE(starved.utc);
  EXPECT_TRUE(starved.cron_utc);
  EXPECT_FALSE(starved.exists);
  EXPECT_EQ(starved.local_name, "Local");
  EXPECT_EQ(starved.local_offset, 0);  // UTC
  EXPECT_EQ(starved.environment_offset, 0);
  // With descriptors free again the same zone loads.
  EXPECT_EQ(released.load, "");
  EXPECT_EQ(released.cron, "");
  EXPECT_TRUE(released.exists);
  // Gives the zeros above their meaning. The same call on the same file yields -14400, four hours
  // behind UTC in July, when the file can be opened, so the earlier 0 came from the fallback and
  // not from the zone.
  EXPECT_EQ(released.local_offset, -14400);
  EXPECT_EQ(released.environment_offset, -14400);
}

// A name that reaches no file is an unknown zone, also when a component of it is a file (ENOTDIR).
TEST(ZoneTest, ANameThatReachesNoFileIsUnknown) {
  const fs::path dir(tz::kZoneDir);
  // The two cases that go on below a file depend on these being regular files. Were one missing,
  // its lookup would fail with ENOENT and the ENOTDIR path would not be tested.
  ASSERT_TRUE(fs::is_regular_file(dir / "America/New_York"));
  ASSERT_TRUE(fs::is_regular_file(dir / "zone1970.tab"));
  for (const char* name : {"Nowhere/Zone", "America/New_York/Extra", "zone1970.tab/x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tz::Load(name).error().message(), std::string("unknown time zone ") + name);
    EXPECT_EQ(cron::ParseStandard(std::string("TZ=") + name + " 0 9 * * *").message(),
              std::string("provided bad location ") + name + ": unknown time zone " + name);
  }
}

// Transitions are tried one second before and at the instant itself, since an error of one place
// in the search shows only there. New York changes at 2:00 local time: in spring that is 07:00 UTC
// at offset -18000, in autumn 06:00 UTC at -14400. The oldest case, -17762, is 4 h 56 min 2 s
// behind UTC.
TEST(ZoneTest, OffsetsFromTheTableAndTheFooterRule) {
  const tz::Zone ny = MustLoad("America/New_York");
  const struct {
    int64_t unix;
    int32_t offset;
  } cases[] = {
      {UnixOf(1800, 1, 1), -17762},  // before the first transition: local mean time
      {UnixOf(2024, 1, 15, 12), -18000},
      {UnixOf(2024, 7, 1, 12), -14400},
      {UnixOf(2024, 3, 10, 6, 59, 59), -18000},  // the spring transition, to the second
      {UnixOf(2024, 3, 10, 7), -14400},
      {UnixOf(2100, 1, 1), -18000},  // past the table: the footer rule
      {UnixOf(2100, 7, 1), -14400},
      {UnixOf(2050, 3, 13, 6, 59, 59), -18000},
      {UnixOf(2050, 3, 13, 7), -14400},
      {UnixOf(2050, 11, 6, 5, 59, 59), -14400},
      {UnixOf(2050, 11, 6, 6), -18000},
  };
  for (const auto& c : cases) EXPECT_EQ(ny.OffsetAt(c.unix), c.offset) << c.unix;

  // In the south daylight time starts late in one year and ends early in the next, so the start
  // lies after the end within a calendar year. January must give 39600 and July 36000, the reverse
  // of a northern zone.
  const tz::Zone sydney = MustLoad("Australia/Sydney");  // daylight time across the new year
  EXPECT_EQ(sydney.OffsetAt(UnixOf(2100, 1, 15)), 39600);
  EXPECT_EQ(sydney.OffsetAt(UnixOf(2100, 7, 15)), 36000);
  // The sign in Etc names runs the other way: GMT-2 lies two hours ahead of UTC, hence +7200.
  EXPECT_EQ(MustLoad("Etc/GMT-2").OffsetAt(UnixOf(2024, 5, 5)), 7200);
  EXPECT_EQ(tz::Zone().OffsetAt(UnixOf(2024, 5, 5)), 0);
}

// The C library reads the same files; it serves as the reference for a
// spread of instants across and beyond each zone's table.
TEST(ZoneTest, OffsetsAgreeWithTheCLibrary) {
  const char* saved = getenv("TZ");
  // The text is copied at once because setenv may invalidate the pointer from getenv. The pointer
  // is afterwards used only to tell an unset variable from an empty one.
  const std::string saved_tz = saved ? saved : "";
  for (const char* name : {"America/New_York", "Europe/Dublin", "America/Nuuk", "America/Santiago",
                           "Australia/Sydney", "Pacific/Chatham", "Asia/Kolkata", "Africa/Casablanca",
                           "Europe/London", "America/Sao_Paulo", "Asia/Tehran"}) {
    const tz::Zone zone = MustLoad(name);
    // The colon and the absolute path point the C library at the very file under the zone
    // directory, so both sides read the same data.
    setenv("TZ", (std::string(":") + std::string(tz::kZoneDir) + "/" + name).c_str(), 1);
    // localtime_r is not required to look at TZ again by itself. Without this call it could go on
    // using the previous zone of the loop.
    tzset();
    // The fixed start makes a failure repeatable, and as it is set anew in the loop, each zone is
    // tested at the same 3000 instants.
    uint64_t state = 12345;
    const int64_t from = UnixOf(1850, 1, 1), span = UnixOf(2300, 1, 1) - from;
    for (int i = 0; i < 3000; ++i) {
      // A linear congruential step on an unsigned value, where wrapping around 2^64 is defined and
      // wanted. The low bits of such a sequence repeat after short periods, so the next statement
      // shifts out 11 of them. The 53 bits left still far exceed the span of 450 years, about
      // 1.4e10 seconds.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const time_t t =
          static_cast<time_t>(from + static_cast<int64_t>((state >> 11) % static_cast<uint64_t>(span)));
      struct tm local;
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      ASSERT_EQ(zone.OffsetAt(t), local.tm_gmtoff) << name << " at " << t;
    }
  }
  // Unset and empty are restored as different states, because the C library takes the system's
  // zone for the one and UTC for the other.
  if (saved)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Minimal TZif writer for malformed-data cases: one block of the given
// version, with optional footer.
std::string TZif(char version, std::vector<int64_t> times, std::string indexes, std::vector<int32_t> offsets,
                 std::string abbrev_indexes, std::string abbrevs, std::string footer = "") {
  // Appends the low n bytes of v, highest first, as the format is big-endian. With n = 4 the value
  // 3600 becomes 00 00 0E 10. Negative numbers arrive as unsigned and keep their two's complement
  // bits.
  auto big = [](std::string* s, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s->push_back(static_cast<char>(v >> (8 * i)));
  };
  // Builds a header and its data, with size as the width of a transition time in bytes. The header
  // takes 44 bytes: 4 of magic, 1 of version, 15 reserved and six counts of 4 bytes.
  auto block = [&](int size) {
    std::string s = "TZif";
    s.push_back(version);
    s += std::string(15, '\0');
    // The order of the counts is fixed by the format. The three zeros stand for the UT and
    // standard-time indicators and the leap seconds, which are therefore left out of the data;
    // then come the transitions, the local time types and the abbreviation bytes.
    for (uint64_t c : {uint64_t{0}, uint64_t{0}, uint64_t{0}, uint64_t{times.size()},
                       uint64_t{offsets.size()}, uint64_t{abbrevs.size()}}) {
      big(&s, c, 4);
    }
    for (int64_t t : times) big(&s, static_cast<uint64_t>(t), size);
    s += indexes;
    // A local time type takes six bytes: the offset, a daylight flag that is always 0 here, and
    // the index of its abbreviation. Types without an index of their own get 0, so callers may
    // pass fewer indexes than offsets.
    for (size_t i = 0; i < offsets.size(); ++i) {
      big(&s, static_cast<uint32_t>(offsets[i]), 4);
      s.push_back('\0');
      s.push_back(i < abbrev_indexes.size() ? abbrev_indexes[i] : '\0');
    }
    return s + abbrevs;
  };
  // Version 1 files hold a single block with 32-bit times. From version 2 on that block is
  // followed by a second one with 64-bit times, and the footer comes after it.
  if (version == '\0') return block(4) + footer;
  return block(4) + block(8) + footer;
}

TEST(ZoneTest, RefusesMalformedData) {
  const std::string good = TZif('2', {0}, std::string(1, '\1'), {0, 3600}, std::string("\0\0", 2), "AB\0");
  const Result<tz::Zone> z = tz::Zone::FromTZif("x", good);
  ASSERT_TRUE(z.ok());
  // The transition at 0 switches to type 1. One second earlier type 0 still applies, and at 0
  // itself the new offset of 3600 already does.
  EXPECT_EQ(z->OffsetAt(-1), 0);
  EXPECT_EQ(z->OffsetAt(0), 3600);

  std::string bad_magic = good;
  bad_magic[0] = 'X';
  // Byte 4 of the file is the version in the first header. The second header is left valid, so the
  // first one has to be checked too.
  std::string bad_version = good;
  bad_version[4] = '4';
  // The cut at 30 bytes ends inside the first 44-byte header, and the other cut drops the last
  // byte of the second block, so both headers can still be read there. The bad type index is 2
  // with two types, one past the last valid index.
  const std::string cases[] = {
      bad_magic,
      bad_version,
      good.substr(0, 30),
      good.substr(0, good.size() - 1),
      "",
      TZif('2', {}, "", {}, "", "AB\0"),                                                // no local time types
      TZif('2', {0}, std::string(1, '\2'), {0, 3600}, std::string("\0\0", 2), "AB\0"),  // bad type index
      TZif('2', {}, "", {0}, std::string(1, '\5'), "AB\0"),  // bad abbreviation index
  };
  for (const auto& data : cases)
    EXPECT_EQ(tz::Zone::FromTZif("x", data).error().message(), "malformed time zone information");
}

TEST(ZoneTest, FooterRuleWithoutTransitions) {
  const std::string abbrevs("EST\0EDT\0", 8);
  tz::Zone z;
  // Assigns z only on success, and the ASSERT around a call stops the test otherwise, so the
  // offsets checked after it never belong to the zone parsed before.
  const auto parse = [&z](const std::string& data) {
    Result<tz::Zone> parsed = tz::Zone::FromTZif("x", data);
    if (parsed.ok()) z = std::move(parsed).value();
    return parsed.ok();
  };
  ASSERT_TRUE(parse(TZif('2', {}, "", {-18000}, std::string(1, '\0'), abbrevs, "\nEST5EDT,M3.2.0,M11.1.0\n")));
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 1, 1)), -18000);
  // The file has no transitions and a single type of -18000, so -14400 in July can come from
  // nowhere but the footer.
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 7, 1)), -14400);
  for (int64_t t : {INT64_MIN, INT64_MAX}) {  // the ends of time read without overflow
    // Adding an offset to either end of the range could leave 64 bits. Which season applies there
    // is left open, so both offsets of the rule are accepted and just a value outside it fails.
    const int32_t offset = z.OffsetAt(t);
    EXPECT_TRUE(offset == -18000 || offset == -14400) << offset;
  }
  // Defaults: daylight time one hour ahead, with the US rules.
  ASSERT_TRUE(parse(TZif('3', {}, "", {-18000}, std::string(1, '\0'), abbrevs, "\nEST5EDT\n")));
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 7, 1)), -14400);
  // Julian days skip 29 February: J60 is 1 March in every year.
  ASSERT_TRUE(parse(TZif('3', {}, "", {0}, std::string(1, '\0'), abbrevs, "\nAAA0BBB,J60/0,J61/0\n")));
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 2, 29, 12)), 0);
  // Daylight time lasts from 1 March 00:00 to 2 March 00:00 on the local clock. The end is read in
  // daylight time, one hour ahead, so it falls at 23:00 UTC on 1 March, and noon on that day is
  // inside while noon on its neighbours is not.
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 3, 1, 12)), 3600);
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 3, 2, 12)), 0);
  // Zero-based days count it: day 60 is 1 March in 2024 and 2 March in 2023.
  ASSERT_TRUE(parse(TZif('3', {}, "", {0}, std::string(1, '\0'), abbrevs, "\nAAA0BBB,60/0,61/0\n")));
  // In 2024 January takes days 0 to 30 and February 31 to 59, which leaves 60 for 1 March. In 2023
  // February ends at 58, so the same rule starts a day later.
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 3, 1, 12)), 3600);
  EXPECT_EQ(z.OffsetAt(UnixOf(2023, 3, 1, 12)), 0);
  EXPECT_EQ(z.OffsetAt(UnixOf(2023, 3, 2, 12)), 3600);
  // A footer that cannot be read is ignored: the first local time type applies.
  ASSERT_TRUE(parse(TZif('2', {}, "", {-18000}, std::string(1, '\0'), abbrevs, "\nE5EDT,M3.2.0\n")));
  // July is the telling month: with any daylight rule taken from the footer the offset would not
  // be the plain -18000.
  EXPECT_EQ(z.OffsetAt(UnixOf(2024, 7, 1)), -18000);
  // A version 1 file has 32-bit transition times.
  ASSERT_TRUE(parse(TZif('\0', {-100, 100}, std::string("\1\0", 2), {0, 60}, std::string("\0\0", 2), abbrevs)));
  // The indexes select type 1 from -100 and type 0 from 100. The negative time needs its sign
  // extended: read as unsigned, -100 would be 4294967196, and 0 would then lie before that
  // transition instead of after it.
  EXPECT_EQ(z.OffsetAt(-101), 0);
  EXPECT_EQ(z.OffsetAt(0), 60);
  EXPECT_EQ(z.OffsetAt(100), 0);
}

TEST(ZoneTest, LocalZoneFollowsTheTZVariable) {
  const std::string zones(tz::kZoneDir);
  // New York serves as the system's zone file because its July offset is not 0. A case that
  // wrongly fell back to the system zone instead of UTC would give -14400 and be noticed.
  const std::string ny = zones + "/America/New_York";
  const int64_t july = UnixOf(2024, 7, 1);
  // The value of the variable is passed as an argument, so the cases need no setenv and leave the
  // process environment alone.
  struct Case {
    const char* tz;  // null: unset
    std::string localtime;
    int32_t offset;
  };
  const Case cases[] = {
      {nullptr, ny, -14400},                       // unset: the system's zone file
      {nullptr, "/nonexistent", 0},                // which may be missing
      {"", ny, 0},                                 // empty: UTC
      {"UTC", ny, 0},
      {"Asia/Tokyo", ny, 32400},
      {":Asia/Tokyo", ny, 32400},
      {("/usr/share/zoneinfo/Asia/Tokyo"), ny, 32400},  // an absolute path is the file itself
      {":/usr/share/zoneinfo/Asia/Tokyo", ny, 32400},
      {"Nowhere/Zone", ny, 0},                     // a zone that does not load: UTC
      {"../../etc/passwd", ny, 0},                 // nor one that leaves the zone directory
      {"/nonexistent", ny, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz ? c.tz : "(unset)");
    EXPECT_EQ(tz::LocalFromEnvironment(c.tz, c.localtime, zones).OffsetAt(july), c.offset);
  }
}

// The zone is called Local whatever file it was read from, and keeps that name when the file is
// missing and UTC offsets are used.
TEST(ZoneTest, LocalZoneFromAFile) {
  const tz::Zone local = tz::Local("/usr/share/zoneinfo/America/New_York");
  EXPECT_EQ(local.name(), "Local");
  EXPECT_EQ(local.OffsetAt(UnixOf(2024, 7, 1)), -14400);
  const tz::Zone missing = tz::Local("/nonexistent/localtime");
  EXPECT_EQ(missing.name(), "Local");
  EXPECT_EQ(missing.OffsetAt(UnixOf(2024, 7, 1)), 0);
}

// -------------------------------------------------------------- clock times

TEST(ClockTest, ReadsClockTimes) {
  // Spaces are dropped before reading, even inside PM. PM adds 12 except to hour 12, and 12 AM
  // becomes 0. Hour 0 is accepted as well, so 0:30PM reads as 12:30 and 0:30AM as 0:30.
  const struct {
    const char* text;
    int hour, minute;
  } good[] = {
      {"9:05PM", 21, 5},   {"09:05PM", 21, 5},  {"9:05 PM", 21, 5}, {"9 : 05 P M", 21, 5},
      {" 9:05PM ", 21, 5}, {"12:00AM", 0, 0},   {"12:00PM", 12, 0}, {"0:30AM", 0, 30},
      {"0:30PM", 12, 30},  {"11:59PM", 23, 59}, {"00:00AM", 0, 0},  {"1:00AM", 1, 0},
  };
  for (const auto& c : good) {
    const Result<clock::ClockTime> t = clock::ParseClock(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().message();
    EXPECT_EQ(t->hour, c.hour) << c.text;
    EXPECT_EQ(t->minute, c.minute) << c.text;
  }
}

TEST(ClockTest, ClockErrorsAreExact) {
  // The reader goes from left to right and reports the first thing wrong. 21:05 fails on the hour
  // before the missing PM is noticed, and 99:99PM names the hour and not the minute. The hour
  // takes at most two digits, so in 123:00PM the colon is sought at the 3. The quoted text is the
  // input without its spaces; a tab is not dropped and appears escaped.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"21:05", "parsing time \"21:05\": hour out of range"},
      {"13:00PM", "parsing time \"13:00PM\": hour out of range"},
      {"99:99PM", "parsing time \"99:99PM\": hour out of range"},
      {"9:60PM", "parsing time \"9:60PM\": minute out of range"},
      {"9:05", "parsing time \"9:05\" as \"3:04PM\": cannot parse \"\" as \"PM\""},
      {"9:05pm", "parsing time \"9:05pm\" as \"3:04PM\": cannot parse \"pm\" as \"PM\""},
      {"9:05P", "parsing time \"9:05P\" as \"3:04PM\": cannot parse \"P\" as \"PM\""},
      {"9:5PM", "parsing time \"9:5PM\" as \"3:04PM\": cannot parse \"5PM\" as \"04\""},
      {"9:PM", "parsing time \"9:PM\" as \"3:04PM\": cannot parse \"PM\" as \"04\""},
      {"9.05PM", "parsing time \"9.05PM\" as \"3:04PM\": cannot parse \".05PM\" as \":\""},
      {"123:00PM", "parsing time \"123:00PM\" as \"3:04PM\": cannot parse \"3:00PM\" as \":\""},
      {"", "parsing time \"\" as \"3:04PM\": cannot parse \"\" as \"3\""},
      {"   ", "parsing time \"\" as \"3:04PM\": cannot parse \"\" as \"3\""},
      {"PM", "parsing time \"PM\" as \"3:04PM\": cannot parse \"PM\" as \"3\""},
      {"9:05PM!", "parsing time \"9:05PM!\": extra text: !"},
      {"9:05 PM x y", "parsing time \"9:05PMxy\": extra text: xy"},
      {"9:05\tPM", "parsing time \"9:05\\tPM\" as \"3:04PM\": cannot parse \"\\tPM\" as \"PM\""},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(clock::ParseClock(c.text).error().message(), c.message) << c.text;
  }
}

// ------------------------------------------------------------------ windows

TEST(ClockTest, WindowBoundaries) {
  // When begin is not after end, both ends are inside the window: 17:00 sharp counts and one
  // nanosecond later does not. When end is before begin the window runs over midnight, begin still
  // counts but end does not, so 6:00 sharp is outside. The clock times are UTC but are placed on
  // the date that the current time shows in its own zone, which is what the cases with a zone tell
  // apart.
  const struct {
    const char* begin;
    const char* end;
    clock::Time current;
    bool inside;
  } cases[] = {
      {"9:00AM", "5:00PM", Utc(2024, 5, 6, 9, 0), true},
      {"9:00AM", "5:00PM", Utc(2024, 5, 6, 17, 0), true},
      {"9:00AM", "5:00PM", Utc(2024, 5, 6, 8, 59, 59, 999999999), false},
      {"9:00AM", "5:00PM", Utc(2024, 5, 6, 17, 0, 0, 1), false},
      {"9:00AM", "5:00PM", Utc(1901, 5, 6, 12, 0), true},
      // past midnight
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 22, 0), true},
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 23, 59, 59, 999999999), true},
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 0, 0), true},
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 5, 59, 59), true},
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 6, 0), false},
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 12, 0), false},
      {"10:00PM", "6:00AM", Utc(2024, 5, 6, 21, 59, 59, 999999999), false},
      // a single instant
      {"9:00AM", "9:00AM", Utc(2024, 5, 6, 9, 0), true},
      {"9:00AM", "9:00AM", Utc(2024, 5, 6, 9, 0, 0, 1), false},
      {"9:00AM", "9:00AM", Utc(2024, 5, 6, 8, 59, 59, 999999999), false},
      // the end is the first instant of its minute
      {"12:00AM", "11:59PM", Utc(2024, 5, 6, 23, 59, 30), false},
      {"12:00AM", "11:59PM", Utc(2024, 5, 6, 23, 59), true},
      {" 9 : 00 AM", "5:00 PM", Utc(2024, 5, 6, 12, 0), true},
      // UTC clock times on the local date: 10:00 at UTC+2 is 08:00 UTC
      {"9:00AM", "5:00PM", clock::At(UnixOf(2024, 5, 6, 8, 0), 0, MustLoad("Etc/GMT-2")), false},
      {"9:00AM", "5:00PM", clock::At(UnixOf(2024, 5, 6, 9, 0), 0, MustLoad("Etc/GMT-2")), true},
      // 22:00 on 1 July in New York is 02:00 UTC on 2 July; the date read is 1 July
      {"1:00AM", "3:00AM", clock::At(UnixOf(2024, 7, 2, 2, 0), 0, MustLoad("America/New_York")), false},
      {"1:00AM", "3:00AM", Utc(2024, 7, 2, 2, 0), true},
      {"10:00PM", "11:00PM", clock::At(UnixOf(2024, 7, 2, 2, 0), 0, MustLoad("America/New_York")), false},
  };
  for (const auto& c : cases) {
    const Result<bool> inside = clock::InWindow(c.begin, c.end, c.current);
    ASSERT_TRUE(inside.ok()) << inside.error().message();
    // The nanoseconds and the offset are printed because several cases differ from their
    // neighbours in these alone.
    EXPECT_EQ(*inside, c.inside) << c.begin << "-" << c.end << " at " << c.current.unix_seconds << "."
                                << c.current.nanos << " offset " << c.current.utc_offset;
  }
}

TEST(ClockTest, WindowErrorsJudgeBeginFirst) {
  const clock::Time now = Utc(2024, 5, 6, 12, 0);
  // Both clock times are invalid in different ways, so the message shows which of them was read
  // first.
  EXPECT_EQ(clock::InWindow("25:00PM", "bad", now).error().message(),
            "parsing time \"25:00PM\": hour out of range");
  EXPECT_EQ(clock::InWindow("9:00AM", "5:00pm", now).error().message(),
            "parsing time \"5:00pm\" as \"3:04PM\": cannot parse \"pm\" as \"PM\"");
  EXPECT_EQ(clock::InWindow("", "", now).error().message(),
            "parsing time \"\" as \"3:04PM\": cannot parse \"\" as \"3\"");
}

TEST(ClockTest, DateAndWeekdayInTheOwnZone) {
  EXPECT_EQ(clock::WeekdayOf(clock::At(0, 0)), 4);  // Thursday
  // One second before the epoch is a Wednesday. Division that rounds towards zero would put it on
  // day 0 and answer Thursday, so the day count has to be rounded down.
  EXPECT_EQ(clock::WeekdayOf(clock::At(-1, 0)), 3);
  EXPECT_EQ(clock::WeekdayName(0), "Sunday");
  EXPECT_EQ(clock::WeekdayName(6), "Saturday");
  // Numbers outside 0 to 6 give an empty name, so a caller need not check the range first.
  EXPECT_EQ(clock::WeekdayName(7), "");
  EXPECT_EQ(clock::WeekdayName(-1), "");

  // Sunday 22:00 in New York is Monday 02:00 UTC.
  const int64_t t = UnixOf(2024, 7, 8, 2, 0);
  const clock::Time ny = clock::At(t, 0, MustLoad("America/New_York"));
  const clock::Time utc = clock::At(t, 0);
  EXPECT_EQ(clock::WeekdayName(clock::WeekdayOf(ny)), "Sunday");
  EXPECT_EQ(clock::WeekdayName(clock::WeekdayOf(utc)), "Monday");
  EXPECT_EQ(clock::DateOf(ny).day, 7);
  EXPECT_EQ(clock::DateOf(utc).day, 8);
  EXPECT_EQ(clock::Compare(ny, utc), 0);  // the same instant

  // At turns 10 s and -1 ns into 9 s and 999999999 ns, so the result sorts before 10 s although
  // its nanosecond field is larger.
  EXPECT_LT(clock::Compare(clock::At(10, -1), clock::At(10, 0)), 0);
  EXPECT_GT(clock::Compare(clock::At(10, 1), clock::At(10, 0)), 0);

  const clock::Time now = clock::Now(MustLoad("Etc/GMT-2"));
  EXPECT_EQ(now.utc_offset, 7200);
  EXPECT_GT(now.unix_seconds, UnixOf(2024, 1, 1));
}

// Nanoseconds outside 0-999999999 carry into the seconds, for every pair of values; past the ends
// of 64-bit seconds the point saturates.
TEST(ClockTest, NanosecondsCarryAndSaturate) {
  // The carry rounds down so that the nanoseconds never end up negative. INT64_MIN ns is
  // -9223372037 s plus 145224192 ns. Past the ends the result is the lowest or highest point that
  // can be held, which means 0 ns at the bottom and 999999999 ns at the top. The last case is that
  // highest point reached without saturating.
  const struct {
    int64_t seconds, nanos;
    int64_t want_seconds;
    int32_t want_nanos;
  } cases[] = {
      {10, -1, 9, 999999999},
      {1, 2500000000, 3, 500000000},
      {5, 1000000000, 6, 0},
      {0, -1, -1, 999999999},
      {0, INT64_MIN, -9223372037, 145224192},
      {0, INT64_MAX, 9223372036, 854775807},
      {-5, INT64_MIN, -9223372042, 145224192},
      {INT64_MIN, INT64_MIN, INT64_MIN, 0},
      {INT64_MIN, -1, INT64_MIN, 0},
      {INT64_MIN, 0, INT64_MIN, 0},
      {INT64_MAX, INT64_MAX, INT64_MAX, 999999999},
      {INT64_MAX, 1000000000, INT64_MAX, 999999999},
      {INT64_MAX, 999999999, INT64_MAX, 999999999},
  };
  for (const auto& c : cases) {
    const clock::Time t = clock::At(c.seconds, c.nanos);
    EXPECT_EQ(t.unix_seconds, c.want_seconds) << c.seconds << " s + " << c.nanos << " ns";
    EXPECT_EQ(t.nanos, c.want_nanos) << c.seconds << " s + " << c.nanos << " ns";
  }
}

TEST(CivilTest, AgreesWithTheCLibrary) {
  // The range reaches about 2700 years to either side of 1970, negative years included. As 97
  // shares no factor with 7 the weekday changes from step to step, and month ends and leap years
  // are met at varying places.
  for (int64_t day = -1000000; day <= 1000000; day += 97) {
    const time_t t = static_cast<time_t>(day * 86400);
    struct tm utc;
    ASSERT_NE(gmtime_r(&t, &utc), nullptr);
    const civil::Date d = civil::CivilFromDays(day);
    // struct tm counts years from 1900 and months from 0, unlike civil::Date, hence the two
    // additions.
    ASSERT_EQ(d.year, utc.tm_year + 1900) << day;
    ASSERT_EQ(d.month, utc.tm_mon + 1) << day;
    ASSERT_EQ(d.day, utc.tm_mday) << day;
    ASSERT_EQ(civil::WeekdayFromDays(day), utc.tm_wday) << day;
    // The way back must give the same day number. UnixOf depends on this function, and with it the
    // expected instants of the other tests.
    ASSERT_EQ(civil::DaysFromCivil(d.year, d.month, d.day), day);
  }
  // The extremes of 64-bit Unix seconds do not overflow.
  const clock::Time far = clock::At(INT64_MAX, 0);
  EXPECT_GT(clock::DateOf(far).year, 292000000000);
  EXPECT_LT(clock::DateOf(clock::At(INT64_MIN, 0)).year, -292000000000);
  EXPECT_EQ(clock::At(INT64_MAX, 0, MustLoad("America/New_York")).utc_offset, -18000);
  // The earliest instant lies before the first transition and gets local mean time, while the
  // latest lies past the table and gets an offset from the footer rule.
  EXPECT_EQ(clock::At(INT64_MIN, 0, MustLoad("America/New_York")).utc_offset, -17762);
  // The ends of the helpers' ranges: a day of 64-bit seconds read at any 32-bit offset.
  for (const int64_t day : {civil::kMinDay, civil::kMinDay + 1, civil::kMaxDay - 1, civil::kMaxDay}) {
    const civil::Date d = civil::CivilFromDays(day);
    // At the edges the C library is no longer the reference; the trip to a date and back must
    // return the same day, and the day must exist in its month.
    EXPECT_EQ(civil::DaysFromCivil(d.year, d.month, d.day), day);
    EXPECT_GE(d.day, 1);
    EXPECT_LE(d.day, civil::DaysInMonth(d.year, d.month));
  }
  // A 32-bit offset reaches 2^31 s, about 24855.1 days, so 24856 whole days of margin cover it on
  // either side.
  EXPECT_EQ(civil::kMinDay, civil::FloorDiv(INT64_MIN, 86400) - 24856);
  EXPECT_EQ(civil::kMaxDay, civil::FloorDiv(INT64_MAX, 86400) + 24856);
  // The far ends of time read at the farthest offsets.
  EXPECT_EQ(clock::DateOf(clock::Time{INT64_MIN, 0, INT32_MIN}).year, civil::kMinYear);
  // Adding the offset to the seconds first would overflow 64 bits here, so the date must be worked
  // out in another order. kMinYear and kMaxYear are exactly the years these extremes give, so a
  // wider offset type would require new bounds.
  EXPECT_EQ(clock::DateOf(clock::Time{INT64_MAX, 999999999, INT32_MAX}).year, civil::kMaxYear);
}

}  // namespace
}  // namespace korvo
