#include "korvo/util/time/zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "korvo/util/time/civil.h"

namespace korvo::tz {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr off_t kMaxZoneFile = 1 << 20;  // real zone files are a few KiB

Error BadData() { return Error::New("malformed time zone information"); }

// Reads a whole regular file of at most kMaxZoneFile bytes. Opening does not block (a FIFO or
// device is refused after the open, by fstat), and never makes a terminal the process's controlling
// one. No value when the path holds no such file: nothing
// is there (open fails with ENOENT, or ENOTDIR as a component of the path is a file), or what is
// there is not a regular file or is larger. Any other failure is an error with the system's reason:
// "open <path>: <reason>" when opening fails (too many open files, no permission), "read <path>:
// <reason>" when learning the size or reading fails.
Result<std::optional<std::string>> ReadSmallFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return FileError("open", path, errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return FileError("read", path, err);
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxZoneFile) {
    close(fd);
    return std::optional<std::string>();
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return FileError("read", path, err);
    }
    if (n == 0) break;  // the file shrank: what was read is judged as it is
    got += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(got);
  return std::optional<std::string>(std::move(data));
}

// Big-endian reader over TZif data; reading past the end sets `bad`.
struct Reader {
  std::string_view data;
  bool bad = false;

  std::string_view Take(uint64_t n) {
    if (n > data.size()) {
      bad = true;
      data = {};
      return {};
    }
    std::string_view head = data.substr(0, n);
    data.remove_prefix(n);
    return head;
  }
  uint64_t Big(int bytes) {
    uint64_t v = 0;
    for (unsigned char c : Take(bytes)) v = (v << 8) | c;
    return v;
  }
};

// Footer parsing, after the POSIX TZ rules with the common extension of
// transition times from -167 to 167 hours.
bool ReadNum(std::string_view* s, int lo, int hi, int* out) {
  size_t i = 0;
  int v = 0;
  while (i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9') {
    v = v * 10 + ((*s)[i] - '0');
    if (v > hi) return false;
    ++i;
  }
  if (i == 0 || v < lo) return false;
  s->remove_prefix(i);
  *out = v;
  return true;
}

// [+-]hh[:mm[:ss]] in seconds, with the sign as written.
bool ReadOffset(std::string_view* s, int32_t* out) {
  bool neg = false;
  if (!s->empty() && ((*s)[0] == '+' || (*s)[0] == '-')) {
    neg = (*s)[0] == '-';
    s->remove_prefix(1);
  }
  int h = 0, m = 0, sec = 0;
  if (!ReadNum(s, 0, 24 * 7, &h)) return false;
  if (!s->empty() && (*s)[0] == ':') {
    s->remove_prefix(1);
    if (!ReadNum(s, 0, 59, &m)) return false;
    if (!s->empty() && (*s)[0] == ':') {
      s->remove_prefix(1);
      if (!ReadNum(s, 0, 59, &sec)) return false;
    }
  }
  const int32_t v = h * 3600 + m * 60 + sec;
  *out = neg ? -v : v;
  return true;
}

// A zone abbreviation: three or more characters up to a digit, sign or
// comma, or anything inside <...>.
bool ReadAbbrev(std::string_view* s) {
  if (s->empty()) return false;
  if ((*s)[0] == '<') {
    const size_t close = s->find('>');
    if (close == std::string_view::npos) return false;
    s->remove_prefix(close + 1);
    return true;
  }
  const size_t end = s->find_first_of("0123456789,-+");
  const size_t n = end == std::string_view::npos ? s->size() : end;
  if (n < 3) return false;
  s->remove_prefix(n);
  return true;
}

}  // namespace

Error CheckName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.back() == '/' || name.find("//") != std::string_view::npos) {
    return Error::New("invalid location name");
  }
  return {};
}

bool Zone::ParseFooter(std::string_view s) {
  if (!ReadAbbrev(&s) || !ReadOffset(&s, &std_offset_)) return false;
  std_offset_ = -std_offset_;                 // the rule counts west of UTC
  if (s.empty() || s[0] == ',') return true;  // no daylight time; rules ignored
  if (!ReadAbbrev(&s)) return false;
  dst_offset_ = std_offset_ + 3600;
  if (!s.empty() && s[0] != ',') {
    if (!ReadOffset(&s, &dst_offset_)) return false;
    dst_offset_ = -dst_offset_;
  }
  if (s.empty()) s = ",M3.2.0,M11.1.0";
  if (s[0] != ',' && s[0] != ';') return false;
  s.remove_prefix(1);
  auto read_rule = [&s](Rule* r) {
    if (s.empty()) return false;
    if (s[0] == 'J') {
      s.remove_prefix(1);
      r->kind = 'J';
      if (!ReadNum(&s, 1, 365, &r->day)) return false;
    } else if (s[0] == 'M') {
      s.remove_prefix(1);
      r->kind = 'M';
      if (!ReadNum(&s, 1, 12, &r->month) || s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
      if (!ReadNum(&s, 1, 5, &r->week) || s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
      if (!ReadNum(&s, 0, 6, &r->day)) return false;
    } else {
      r->kind = 'D';
      if (!ReadNum(&s, 0, 365, &r->day)) return false;
    }
    r->time = 7200;
    if (!s.empty() && s[0] == '/') {
      s.remove_prefix(1);
      return ReadOffset(&s, &r->time);
    }
    return true;
  };
  if (!read_rule(&start_) || s.empty() || s[0] != ',') return false;
  s.remove_prefix(1);
  if (!read_rule(&end_) || !s.empty()) return false;
  footer_has_dst_ = true;
  return true;
}

// Local seconds since the start of `year` at which a footer rule fires.
int64_t Zone::RuleSecondsOfYear(int64_t year, const Rule& r) {
  int64_t day = 0;  // zero-based day of the year
  if (r.kind == 'J') {
    day = r.day - 1 + (civil::IsLeap(year) && r.day >= 60 ? 1 : 0);
  } else if (r.kind == 'D') {
    day = r.day;
  } else {
    const int64_t first = civil::DaysFromCivil(year, r.month, 1);
    int mday = (r.day - civil::WeekdayFromDays(first) + 7) % 7;  // first such weekday, zero-based
    for (int w = 1; w < r.week && mday + 7 < civil::DaysInMonth(year, r.month); ++w) mday += 7;
    day = first + mday - civil::DaysFromCivil(year, 1, 1);
  }
  return day * kSecondsPerDay + r.time;
}

int32_t Zone::FooterOffsetAt(int64_t t) const {
  if (!footer_has_dst_) return std_offset_;
  const int64_t days = civil::FloorDiv(t, kSecondsPerDay);
  const int64_t year = civil::CivilFromDays(days).year;
  const int64_t since_year =
      (days - civil::DaysFromCivil(year, 1, 1)) * kSecondsPerDay + civil::FloorMod(t, kSecondsPerDay);
  const int64_t start = RuleSecondsOfYear(year, start_) - std_offset_;
  const int64_t end = RuleSecondsOfYear(year, end_) - dst_offset_;
  if (start <= end) return since_year >= start && since_year < end ? dst_offset_ : std_offset_;
  return since_year >= end && since_year < start ? std_offset_ : dst_offset_;  // southern hemisphere
}

int32_t Zone::OffsetAt(int64_t t) const {
  if (transitions_.empty())
    return has_footer_ ? FooterOffsetAt(t) : type_offsets_.empty() ? 0 : type_offsets_[0];
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), t);
  if (it == transitions_.begin()) return type_offsets_[0];
  const size_t i = static_cast<size_t>(it - transitions_.begin()) - 1;
  if (i + 1 == transitions_.size() && has_footer_) return FooterOffsetAt(t);
  return type_offsets_[type_index_[i]];
}

Result<Zone> Zone::FromTZif(std::string name, std::string_view data) {
  Reader r{data};
  if (r.Take(4) != "TZif") return BadData();
  const std::string_view header = r.Take(16);
  if (r.bad || (header[0] != '\0' && header[0] != '2' && header[0] != '3')) return BadData();
  const bool v1 = header[0] == '\0';
  // Counts: UT/local indicators, standard/wall indicators, leap seconds,
  // transitions, local time types, abbreviation bytes.
  uint64_t n[6];
  for (auto& c : n) c = r.Big(4);
  if (!v1) {  // skip the 32-bit block and read the 64-bit one
    r.Take(n[3] * 5 + n[4] * 6 + n[5] + n[2] * 8 + n[1] + n[0]);
    if (r.Take(4) != "TZif") return BadData();
    r.Take(16);
    for (auto& c : n) c = r.Big(4);
  }
  const int time_size = v1 ? 4 : 8;
  Reader times{r.Take(n[3] * time_size)};
  const std::string_view indexes = r.Take(n[3]);
  Reader types{r.Take(n[4] * 6)};
  const uint64_t abbrev_size = n[5];
  r.Take(abbrev_size + n[2] * (time_size + 4) + n[1] + n[0]);
  if (r.bad || n[4] == 0) return BadData();

  Zone z;
  z.name_ = std::move(name);
  for (uint64_t i = 0; i < n[4]; ++i) {
    z.type_offsets_.push_back(static_cast<int32_t>(static_cast<uint32_t>(types.Big(4))));
    types.Take(1);  // is-DST flag
    if (static_cast<unsigned char>(types.Take(1)[0]) >= abbrev_size) return BadData();
  }
  for (uint64_t i = 0; i < n[3]; ++i) {
    const uint64_t raw = times.Big(time_size);
    const int64_t t = v1 ? static_cast<int32_t>(static_cast<uint32_t>(raw)) : static_cast<int64_t>(raw);
    const auto type = static_cast<uint8_t>(indexes[i]);
    if (type >= n[4]) return BadData();
    z.transitions_.push_back(t);
    z.type_index_.push_back(type);
  }
  const std::string_view rest = r.data;
  if (rest.size() > 2 && rest.front() == '\n' && rest.back() == '\n') {
    z.has_footer_ = z.ParseFooter(rest.substr(1, rest.size() - 2));
  }
  return z;
}

Result<Zone> Load(std::string_view name, std::string_view dir) {
  if (name.empty() || name == "UTC") return Zone();
  if (name == "Local") return Local();
  if (Error err = CheckName(name)) return err;
  std::string path(dir);
  path += '/';
  path += name;
  const Result<std::optional<std::string>> data = ReadSmallFile(path);
  if (!data.ok()) return data.error();
  if (!*data) return Error::New("unknown time zone " + std::string(name));
  return Zone::FromTZif(std::string(name), **data);
}

bool Exists(std::string_view name, std::string_view dir) { return Load(name, dir).ok(); }

Zone Local(std::string_view path) {
  const Result<std::optional<std::string>> data = ReadSmallFile(std::string(path));
  if (data.ok() && *data) {
    Result<Zone> z = Zone::FromTZif("Local", **data);
    if (z.ok()) return std::move(z).value();
  }
  Zone utc;
  utc.name_ = "Local";
  return utc;
}

Zone LocalFromEnvironment(const char* tz, std::string_view localtime, std::string_view dir) {
  if (tz == nullptr) return Local(localtime);
  std::string_view name = tz;
  if (!name.empty() && name[0] == ':') name.remove_prefix(1);
  if (!name.empty() && name[0] == '/') {
    // An absolute path names the zone file itself.
    const Result<std::optional<std::string>> data = ReadSmallFile(std::string(name));
    if (data.ok() && *data) {
      Result<Zone> z = Zone::FromTZif(name == kLocalTimeFile ? "Local" : std::string(name), **data);
      if (z.ok()) return std::move(z).value();
    }
  } else if (!name.empty() && name != "UTC" && name != "Local") {
    Result<Zone> z = Load(name, dir);
    if (z.ok()) return std::move(z).value();
  }
  return Zone();
}

Zone LocalZone() { return LocalFromEnvironment(std::getenv("TZ")); }

}  // namespace korvo::tz
