/*
 * Validates cron schedules, yielding an error or nothing rather than a parsed schedule, and turns
 * duration texts into nanoseconds. ParseStandard strips an optional time zone prefix, then sends a
 * schedule starting with "@" to CheckDescriptor, or splits the rest into five fields that pass
 * through CheckField, CheckRange and ParseIntOrName with the limits of their position.
 * ParseDuration stands on its own and also serves "@every". The first error met ends the check and
 * is returned, so the order of the tests decides which message a caller sees.
 */
#include "korvo/util/cron/cron.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvo/util/rounding.h"
#include "korvo/util/strings/strings.h"

namespace korvo::cron {
namespace {

using strings::SpaceAt;
using strings::TrimSpace;

// SpaceAt gives the byte length of the white space at an index, 0 for none, so a space of several
// bytes is stepped over whole. Leading, trailing and repeated spaces yield no empty fields,
// because a field is added only when it has a length. The results are views into `s` and must not
// outlive its text.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t start = 0, i = 0;
  while (i < s.size()) {
    const size_t n = SpaceAt(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) fields.push_back(s.substr(start, i - start));
    i += n;
    start = i;
  }
  if (s.size() > start) fields.push_back(s.substr(start));
  return fields;
}

std::string Str(std::string_view s) { return std::string(s); }

// A decimal integer with an optional sign that fits 64 bits, as it must be
// for the number to be read at all; negative values are refused after.
Error ParseUint(std::string_view expr, uint64_t* out) {
  std::string_view digits = expr;
  const bool neg = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  const auto fail = [&](const char* why) {
    return Error::New("failed to parse int from " + Str(expr) + ": strconv.Atoi: parsing " + Quote(expr) +
                      ": " + why);
  };
  if (digits.empty()) return fail("invalid syntax");
  uint64_t v = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    // Past this bound v * 10 + 9 might not fit 64 bits, so v stops growing. The loop still runs
    // on, so that a bad character further along is reported as invalid syntax rather than as out
    // of range.
    if (v > (UINT64_MAX - 9) / 10) overflow = true;
    if (!overflow) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // A negative number may reach 2^63, one more than a positive one, as in a signed 64-bit integer.
  // Such a number then gets the "not allowed" message below, while "-0" passes as 0.
  if (overflow || v > (neg ? uint64_t{1} << 63 : INT64_MAX)) return fail("value out of range");
  if (neg && v != 0) {
    return Error::New("negative number (-" + std::to_string(v) + ") not allowed: " + Str(expr));
  }
  *out = v;
  return {};
}

// Both limits are inclusive. `names` stays null for a field that takes numbers only.
struct Bounds {
  uint64_t min, max;
  const std::array<std::string_view, 12>* names = nullptr;  // value of names[i] is min + i
};

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
// Seven names in an array of twelve, so that months and weekdays share one type; the last five
// entries are empty and ParseIntOrName skips them, or an empty expression would match one. Sunday
// is 0 and Saturday 6.
constexpr std::array<std::string_view, 12> kWeekdays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Lower case for name matching: ASCII letters, and U+0130 (capital I with
// dot), whose simple lower case is "i".
std::string Lower(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\xC4' && i + 1 < s.size() && s[i + 1] == '\xB0') {
      out.push_back('i');
      ++i;
    } else {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

Error ParseIntOrName(std::string_view expr, const Bounds& b, uint64_t* out) {
  if (b.names != nullptr && expr.size() <= 4) {
    const std::string lower = Lower(expr);
    for (size_t i = 0; i < b.names->size(); ++i) {
      if (!(*b.names)[i].empty() && (*b.names)[i] == lower) {
        *out = b.min + i;
        return {};
      }
    }
  }
  return ParseUint(expr, out);
}

size_t Count(std::string_view s, char c) {
  size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

// One list item: "*", "?", a, a-b, each optionally followed by "/step".
Error CheckRange(std::string_view expr, const Bounds& b) {
  const size_t slash = expr.find('/');
  const std::string_view range = expr.substr(0, slash);
  const size_t hyphens = Count(range, '-');
  const size_t dash = range.find('-');
  const std::string_view low = range.substr(0, dash);
  uint64_t start = 0, end = 0, step = 1;
  // A wildcard covers the whole span of the field, and "?" means the same as "*" whichever field
  // it stands in.
  if (low == "*" || low == "?") {
    start = b.min;
    end = b.max;
  } else {
    if (Error err = ParseIntOrName(low, b, &start)) return err;
    // A single value is a range of one: "5" gives 5 to 5, and "1-5" gives 1 to 5. The low end has
    // been parsed by now, so a bad one is reported before a surplus hyphen.
    if (hyphens == 0) {
      end = start;
    } else if (hyphens == 1) {
      if (Error err = ParseIntOrName(range.substr(dash + 1), b, &end)) return err;
    } else {
      return Error::New("too many hyphens: " + Str(expr));
    }
  }
  if (slash != std::string_view::npos) {
    const std::string_view rest = expr.substr(slash + 1);
    if (rest.find('/') != std::string_view::npos) return Error::New("too many slashes: " + Str(expr));
    if (Error err = ParseUint(rest, &step)) return err;
    if (hyphens == 0) end = b.max;  // "a/n" means a to the maximum
  }
  // These three tests together keep both ends within the limits: a start above the maximum fails
  // either as an end that is too high or as a start beyond the end. In the weekday field "fri-mon"
  // is 5 to 1 and is refused, since ranges do not wrap around.
  if (start < b.min) {
    return Error::New("beginning of range (" + std::to_string(start) + ") below minimum (" +
                      std::to_string(b.min) + "): " + Str(expr));
  }
  if (end > b.max) {
    return Error::New("end of range (" + std::to_string(end) + ") above maximum (" + std::to_string(b.max) +
                      "): " + Str(expr));
  }
  if (start > end) {
    return Error::New("beginning of range (" + std::to_string(start) + ") beyond end of range (" +
                      std::to_string(end) + "): " + Str(expr));
  }
  if (step == 0) return Error::New("step of range should be a positive number: " + Str(expr));
  return {};
}

// Checks a comma-separated list item by item. Empty items are skipped, so "1,,2" is checked as 1
// and 2. When no comma is left, `comma` becomes the field's size and `start` moves one past it,
// which ends the loop.
Error CheckField(std::string_view field, const Bounds& b) {
  size_t start = 0;
  while (start <= field.size()) {
    size_t comma = field.find(',', start);
    if (comma == std::string_view::npos) comma = field.size();
    if (comma > start) {
      if (Error err = CheckRange(field.substr(start, comma - start), b)) return err;
    }
    start = comma + 1;
  }
  return {};
}

// The fixed descriptors must match exactly, case included, so "@Daily" is refused. For "@every "
// only whether the rest parses as a duration matters; its value is dropped.
Error CheckDescriptor(std::string_view schedule) {
  for (std::string_view d :
       {"@yearly", "@annually", "@monthly", "@weekly", "@daily", "@midnight", "@hourly"}) {
    if (schedule == d) return {};
  }
  constexpr std::string_view kEvery = "@every ";
  if (schedule.substr(0, kEvery.size()) == kEvery) {
    if (const Result<int64_t> nanos = ParseDuration(schedule.substr(kEvery.size())); !nanos.ok()) {
      return Error::New("failed to parse duration " + Str(schedule) + ": " + nanos.error().message());
    }
    return {};
  }
  return Error::New("unrecognized descriptor: " + Str(schedule));
}

// The nanoseconds in frac / 10^places of a unit, truncated, in double precision: 10^places is
// multiplied up from `ten`, and past 10^308 is infinite, making 0. Rounded by the thread's mode,
// which the caller sets to nearest (RoundingToNearest, which passes the constant in too).
uint64_t FractionOfUnit(uint64_t frac, size_t places, uint64_t unit, double ten) {
  double scale = 1;
  for (size_t i = 0; i < places; ++i) scale *= ten;
  return static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
}

}  // namespace

Result<int64_t> ParseDuration(std::string_view orig) {
  // Magnitudes are gathered unsigned up to 2^63, the size of the lowest int64_t; a positive result
  // is held to one less at the end.
  constexpr uint64_t kMax = uint64_t{1} << 63;
  const auto invalid = [&] { return Error::New("time: invalid duration " + Quote(orig)); };
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return int64_t{0};
  if (s.empty()) return invalid();
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  uint64_t total = 0;
  // Each round takes one number and its unit off the front and adds it to the total, so "1h30m"
  // takes two rounds. A sign is accepted only before the first number.
  while (!s.empty()) {
    if (!(s[0] == '.' || digit(s[0]))) return invalid();
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && digit(s[i]); ++i) {
      if (v > kMax / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMax) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    uint64_t frac = 0;
    size_t places = 0;  // the digits in frac, leading zeros included
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      for (i = 0; i < s.size() && digit(s[i]); ++i) {
        // Digits that no longer fit are consumed but left out of both `frac` and `places`, so the
        // fraction loses precision instead of failing. In "1.05s", frac is 5 and places is 2.
        if (overflow) continue;
        if (frac > (kMax - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t next = frac * 10 + static_cast<uint64_t>(s[i] - '0');
        if (next > kMax) {
          overflow = true;
          continue;
        }
        frac = next;
        ++places;
      }
      post = i > 0;
      s.remove_prefix(i);
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" are read, a lone "." is not.
    if (!pre && !post) return invalid();
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !digit(s[u])) ++u;
    if (u == 0) return Error::New("time: missing unit in duration " + Quote(orig));
    const std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit = 0;
    // Units are case-sensitive. Microseconds have three spellings: "us", and the UTF-8 forms with
    // the micro sign (U+00B5) or the Greek letter mu (U+03BC).
    if (unit_text == "ns")
      unit = 1;
    else if (unit_text == "us" || unit_text == "\xC2\xB5s" || unit_text == "\xCE\xBCs")
      unit = 1000;
    else if (unit_text == "ms")
      unit = 1000000;
    else if (unit_text == "s")
      unit = 1000000000;
    else if (unit_text == "m")
      unit = 60ull * 1000000000;
    else if (unit_text == "h")
      unit = 3600ull * 1000000000;
    else
      return Error::New("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(orig));
    // Dividing the limit first keeps the multiplication below from wrapping.
    if (v > kMax / unit) return invalid();
    v *= unit;
    if (frac > 0) {
      // For "1.5h", v is already 3600000000000 and the fraction adds 5 * (3600000000000 / 10) =
      // 1800000000000.
      v += internal::RoundingToNearest(FractionOfUnit, frac, places, unit, 10.0);
      if (v > kMax) return invalid();
    }
    if (v > kMax - total) return invalid();  // total stays within 2^63, so the sum never wraps
    total += v;
  }
  if (!neg && total > kMax - 1) return invalid();
  // Negating while still unsigned avoids signed overflow: a total of 2^63 stays 2^63 and converts
  // to the lowest int64_t.
  return neg ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
}

Error ParseStandard(std::string_view schedule, std::string_view zone_dir) {
  if (schedule.empty()) return Error::New("empty schedule string");
  if (schedule.substr(0, 3) == "TZ=" || schedule.substr(0, 8) == "CRON_TZ=") {
    const size_t space = schedule.find(' ');
    if (space == std::string_view::npos) {
      return Error::New("provided bad location: no space after the zone name in " + Str(schedule));
    }
    const size_t eq = schedule.find('=');
    const std::string_view zone = schedule.substr(eq + 1, space - eq - 1);
    // The zone is loaded only to prove that it can be; the result is not kept.
    if (const Result<tz::Zone> loaded = tz::Load(zone, zone_dir); !loaded.ok()) {
      return Error::New("provided bad location " + Str(zone) + ": " + loaded.error().message());
    }
    schedule = TrimSpace(schedule.substr(space));
  }
  // The schedule can be empty again once a zone prefix is cut off, hence the test before looking
  // at its first character. An empty rest then fails below with 0 fields found.
  if (!schedule.empty() && schedule[0] == '@') return CheckDescriptor(schedule);

  const std::vector<std::string_view> fields = Fields(schedule);
  if (fields.size() != 5) {
    std::string shown;
    for (std::string_view f : fields) shown += (shown.empty() ? "" : " ") + Str(f);
    return Error::New("expected exactly 5 fields, found " + std::to_string(fields.size()) + ": [" + shown +
                      "]");
  }
  // In order: minute, hour, day of the month, month, day of the week. Only the last two accept
  // names. Each field is checked on its own, without regard to the others.
  static constexpr Bounds kBounds[5] = {{0, 59}, {0, 23}, {1, 31}, {1, 12, &kMonths}, {0, 6, &kWeekdays}};
  for (size_t i = 0; i < 5; ++i) {
    if (Error err = CheckField(fields[i], kBounds[i])) return err;
  }
  return {};
}

}  // namespace korvo::cron
