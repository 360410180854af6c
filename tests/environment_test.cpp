// No answer depends on what the caller's process has set for its threads: the library and the
// plugin's road run here under a locale that writes numbers with a decimal comma and translates the
// C library's messages (de_DE), one whose capital I lowers to a dotless i (tr_TR), set as a program
// with a user interface sets it (setlocale and the C++ global locale), and under each rounding mode
// of floating-point arithmetic. The locales are built for the test with localedef, from the
// system's locale sources, into a folder of its own; a test that cannot build or set them fails.
// Nor does the library change the process: a daemon that loads a file which is a terminal is given
// no controlling terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/api/core/v2/metrics.h"
#include "korvo/js/expressions.h"
#include "korvo/tls/tls.h"
#include "korvo/util/cron/cron.h"
#include "korvo/util/error.h"
#include "korvo/util/time/zone.h"
#include "korvo/util/url.h"
#include "plugin/action.h"
#include "plugin/command.h"
#include "tests/helpers.h"

// The C library keeps the search path of a locale it loaded from LOCPATH for the life of the
// process, where the leak sanitizer cannot see it kept.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace korvo {
namespace {

using core::v2::MetricPoint;
using core::v2::Process;

// The folder of the locales built for the tests, named by LOCPATH while they run.
class LocaleFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/korvo-locales-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
    dir_ = dir;
    ASSERT_EQ(setenv("LOCPATH", dir_.c_str(), 1), 0);
  }
  void TearDown() override {
    unsetenv("LOCPATH");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Builds the locale `name` ("de_DE.UTF-8") into the folder, once; false when localedef fails.
  bool Build(const std::string& name) const {
    if (std::filesystem::exists(dir_ + "/" + name)) return true;
    const std::string command =
        "localedef -i " + name.substr(0, name.find('.')) + " -f UTF-8 " + dir_ + "/" + name + " 2>&1";
    return std::system(command.c_str()) == 0;
  }

 private:
  std::string dir_;
};
auto* const kFolder = static_cast<LocaleFolder*>(::testing::AddGlobalTestEnvironment(new LocaleFolder));

// Each test runs under each locale, and under "C" to show that its expectations are the C locale's
// answers.
class UnderLocale : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() != "C") {
      ASSERT_TRUE(kFolder->Build(GetParam())) << "could not build the locale " << GetParam();
    }
    ASSERT_NE(std::setlocale(LC_ALL, GetParam().c_str()), nullptr) << "cannot set the locale " << GetParam();
    std::locale::global(std::locale(GetParam()));
    if (GetParam() == "C") return;
    // The locale is really in force: the C library reads, cases and words by it now.
    if (GetParam().starts_with("de_DE")) {
      EXPECT_EQ(std::strtod("1.5", nullptr), 1.0);
      EXPECT_STRNE(std::strerror(EMFILE), "Too many open files");
    } else {
      EXPECT_EQ(std::towlower(L'I'), L'\u0131');
    }
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
};

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale, ::testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& locale) { return locale.param.substr(0, locale.param.find('.')); });

// A JSON number: the value its field takes, or refused (refused == true).
struct NumberRow {
  std::string json;
  bool refused;
  double value;
};

TEST_P(UnderLocale, JsonNumbersReadTheSame) {
  const NumberRow doubles[] = {
      {"1.5e400", true, 0}, {"-1.5e400", true, 0},    {"1.5e-400", false, 0.0}, {"-2.5e-400", false, -0.0},
      {"9.99e-400", false, 0.0}, {"1e-400", false, 0.0}, {"2.5", false, 2.5},    {"-0.125e1", false, -1.25},
      {"4.9e-324", false, 4.9e-324}, {"1.7976931348623157e308", false, 1.7976931348623157e308},
  };
  for (const NumberRow& row : doubles) {
    SCOPED_TRACE(row.json);
    MetricPoint point;
    const Error err = point.UnmarshalJSON(R"({"name":"m","value":)" + row.json + "}");
    EXPECT_EQ(static_cast<bool>(err), row.refused) << err.message();
    if (row.refused) continue;
    EXPECT_EQ(point.Value, row.value);
    EXPECT_EQ(std::signbit(point.Value), std::signbit(row.value));
  }
  const NumberRow floats[] = {
      {"1.5e39", true, 0}, {"1.5e-50", false, 0.0}, {"-7.25e-60", false, -0.0}, {"0.75", false, 0.75},
  };
  for (const NumberRow& row : floats) {
    SCOPED_TRACE(row.json);
    Process process;
    const Error err = process.UnmarshalJSON(R"({"memory_percent":)" + row.json + "}");
    EXPECT_EQ(static_cast<bool>(err), row.refused) << err.message();
    if (row.refused) continue;
    EXPECT_EQ(process.MemoryPercent, static_cast<float>(row.value));
    EXPECT_EQ(std::signbit(process.MemoryPercent), std::signbit(row.value));
  }
  EXPECT_EQ(Process().UnmarshalJSON(R"({"memory_percent":1.5e39})").message(),
            "json: cannot unmarshal number 1.5e39 into field Process.memory_percent of type float32");
}

TEST_P(UnderLocale, RecordsWriteTheSame) {
  MetricPoint point;
  point.Name = "m";
  point.Value = 1.5;
  point.Timestamp = 1234567;
  EXPECT_EQ(testing::Json(point), R"({"name":"m","value":1.5,"timestamp":1234567,"tags":null})");
  EXPECT_EQ(point.String(), R"(name:"m" value:1.5 timestamp:1234567 )");
  // Keys are matched ignoring ASCII case only: "TIMESTAMP" is "timestamp" under any locale.
  MetricPoint upper;
  ASSERT_FALSE(upper.UnmarshalJSON(R"({"NAME":"m","VALUE":1.5,"TIMESTAMP":1234567})"));
  EXPECT_TRUE(upper.Equal(point));
}

TEST_P(UnderLocale, MessagesAndTextsAreTheSame) {
  EXPECT_EQ(ErrnoText(EMFILE), "too many open files");
  EXPECT_EQ(ErrnoText(99999), "unknown error 99999");
  EXPECT_EQ(FileError("open", "/x", ENOENT).message(), "open /x: no such file or directory");
  EXPECT_EQ(js::NewSyntaxError("%g and %.2f in %d", 1.5, 2.25, 1000).message(), "1.5 and 2.25 in 1000");
  // A number as a property name: 1.5e400 names Infinity, a duplicate in strict mode code.
  EXPECT_EQ(js::ParseExpressions(std::vector<std::string>{"'use strict'; ({1.5e400: 1, Infinity: 2})"}).message(),
            "syntax error in expression 0: (anonymous): Line 1:29 Duplicate data property in object literal not "
            "allowed in strict mode");
  EXPECT_FALSE(js::ParseExpressions(std::vector<std::string>{"'use strict'; ({1.5e40: 1, Infinity: 2})"}));
  const Result<int64_t> duration = cron::ParseDuration("1.5h");
  ASSERT_TRUE(duration.ok()) << duration.error().message();
  EXPECT_EQ(*duration, int64_t{5400} * 1000000000);
  EXPECT_TRUE(cron::ParseStandard("TZ=Europe/Istanbul @every 1.5h").ok());
  const Result<URL> url = ParseURL("HTTPI://Host/PATH");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "httpi");
}

// The plugin's road, called by a program that set its locale.
TEST_P(UnderLocale, PluginRoadAnswersTheSame) {
  const auto run = [](const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = plugin::Main({"--foo", "x"}, in, out, err, plugin::HandleEvent);
    return std::to_string(status) + "\n" + out.str() + err.str();
  };
  std::string event = testing::SampleEvent();
  EXPECT_EQ(run(event), "0\nhello world: x\nEvent Key: web-01-disk\n");
  const std::string duration = R"("duration": 0.105)";
  ASSERT_NE(event.find(duration), std::string::npos);
  event.replace(event.find(duration), duration.size(), R"("duration": 1.5e400)");
  const std::string out = run(event);
  EXPECT_TRUE(out.starts_with("1\nError: failed to unmarshal stdin data: json: cannot unmarshal number 1.5e400 "
                              "into field Check.check.duration of type float64\n"))
      << out;
}

// Numbers are read and named rounded to nearest whatever rounding mode the calling thread has set.
TEST(RoundingMode, NumbersReadTheSame) {
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    // The mode is in force: the C library reads 0.1 or 0.3 (one above, one below) by it.
    const bool in_force =
        mode == FE_TONEAREST || std::strtod("0.1", nullptr) != 0.1 || std::strtod("0.3", nullptr) != 0.3;
    MetricPoint point, other;
    const Error read = point.UnmarshalJSON(R"({"value":0.1})");
    const Error read_other = other.UnmarshalJSON(R"({"value":0.3})");
    const Error huge = MetricPoint().UnmarshalJSON(R"({"value":1.5e400})");
    MetricPoint tiny;
    const Error small = tiny.UnmarshalJSON(R"({"value":-1e-400})");
    // Hexadecimal and decimal keys past 2^1024 both name Infinity: duplicates in strict mode code.
    const Error hex = js::ParseExpressions(
        std::vector<std::string>{"'use strict'; ({0x" + std::string(257, 'f') + ": 1, Infinity: 2})"});
    const Error decimal = js::ParseExpressions(std::vector<std::string>{"'use strict'; ({1e400: 1, Infinity: 2})"});
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(in_force);
    EXPECT_FALSE(read);
    EXPECT_EQ(point.Value, 0.1);
    EXPECT_FALSE(read_other);
    EXPECT_EQ(other.Value, 0.3);
    EXPECT_TRUE(huge);
    EXPECT_FALSE(small);
    EXPECT_EQ(tiny.Value, 0.0);
    EXPECT_TRUE(std::signbit(tiny.Value));
    EXPECT_THAT(hex.message(), ::testing::HasSubstr("Duplicate data property"));
    EXPECT_THAT(decimal.message(), ::testing::HasSubstr("Duplicate data property"));
  }
}

// Answers the library computes in floating point (durations, flap figures, formatted numbers) are
// those of rounding to nearest under every rounding mode, and the caller's mode is as it set it
// after each call. Arithmetic that followed the mode would change the "@every" row and the merged
// history upward, the other rows downward and toward zero.
TEST(RoundingMode, AnswersAreTheNearestOnes) {
  using core::v2::Check;
  using core::v2::CheckHistory;
  struct Row {
    const char* call;
    std::function<std::string()> answer;
    std::string nearest;
  };
  const Row rows[] = {
      {"ParseDuration of 9.9999999999999999s",
       [] {
         const Result<int64_t> nanos = cron::ParseDuration("9.9999999999999999s");
         return nanos.ok() ? std::to_string(*nanos) : nanos.error().message();
       },
       "10000000000"},
      {"ParseStandard of @every 2562047.7880152155022221h",
       [] { return cron::ParseStandard("@every 2562047.7880152155022221h").message(); }, ""},
      {"flap detection of a 0 and twenty 1s",
       [] {
         Check check;
         for (size_t i = 0; i < 21; ++i) check.History.push_back(CheckHistory{.Status = i == 0 ? 0u : 1u});
         check.Status = 1;
         check.LowFlapThreshold = 1;
         check.HighFlapThreshold = 4;
         core::v2::updateCheckState(check);
         return std::to_string(check.TotalStateChange) + " " + check.State;
       },
       "4 flapping"},
      {"a new run merged into a history",
       [] {
         Check previous, run;
         for (const uint32_t status : {0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}) {
           previous.History.push_back(CheckHistory{.Status = status});
         }
         run.Status = 0;
         run.LowFlapThreshold = 40;
         run.HighFlapThreshold = 46;
         run.MergeWith(previous);
         return std::to_string(run.TotalStateChange) + " " + run.State;
       },
       "45 passing"},
      {"NewSyntaxError with %g and %.2f",
       [] { return js::NewSyntaxError("%g %.2f", 2.5e-7, 1234567.885).message(); }, "2.5e-07 1234567.89"},
  };
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.call);
      ASSERT_EQ(std::fesetround(mode), 0);
      // The mode is in force: the C library reads 0.1 or 0.3 (one above, one below) by it.
      const bool in_force =
          mode == FE_TONEAREST || std::strtod("0.1", nullptr) != 0.1 || std::strtod("0.3", nullptr) != 0.3;
      const std::string answer = row.answer();
      const int after = std::fegetround();
      std::fesetround(FE_TONEAREST);
      EXPECT_TRUE(in_force);
      EXPECT_EQ(answer, row.nearest);
      EXPECT_EQ(after, mode);
    }
  }
}

// A file the library is asked to load that is a terminal (a pseudo-terminal's other end) does not
// become the controlling terminal of a session leader that has none, as a daemon is: neither through
// the zone reader, which refuses it as no regular file, nor through the TLS reader, which reads it
// to its end (an end of file is typed on it first, so the read cannot wait). Each load runs in a
// child that makes itself such a session leader; it says what the load gave and whether /dev/tty,
// the controlling terminal, opens after.
TEST(ControllingTerminal, ALoadedTerminalIsNotTaken) {
  char tmpl[] = "/tmp/korvo-terminal-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
  const std::string dir = tmpl;
  struct Row {
    const char* reader;
    std::function<std::string(const std::string& terminal)> load;
    std::string said;  // what the child writes, a regular expression
  };
  const Row rows[] = {
      {"a zone whose file links to the terminal",
       [&](const std::string& terminal) {
         const std::string link = dir + "/Terminal";
         if (symlink(terminal.c_str(), link.c_str()) != 0) return "symlink: " + ErrnoText(errno);
         return tz::Load("Terminal", dir).error().message();
       },
       "^unknown time zone Terminal; /dev/tty: no such device or address\n$"},
      {"a TLS CA file that is the terminal",
       [](const std::string& terminal) { return tls::LoadCACerts(terminal).error().message(); },
       "^No certificates could be parsed out of /dev/pts/[0-9]+; /dev/tty: no such device or address\n$"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    const auto child = [&] {
      alarm(20);  // a load that waited would end the child, never the test
      const int master = setsid() < 0 ? -1 : posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        std::fprintf(stderr, "cannot make a session with a terminal: %s\n", ErrnoText(errno).c_str());
        std::_Exit(2);
      }
      const std::string terminal = ptsname(master);
      if (open("/dev/tty", O_RDWR | O_NOCTTY) >= 0 || write(master, "\x04", 1) != 1) {
        std::fprintf(stderr, "a controlling terminal before the load, or no end of file typed\n");
        std::_Exit(2);
      }
      const std::string said = row.load(terminal);
      const bool taken = open("/dev/tty", O_RDWR | O_NOCTTY) >= 0;
      std::fprintf(stderr, "%s; /dev/tty: %s\n", said.c_str(), taken ? "opened" : ErrnoText(errno).c_str());
      std::_Exit(taken ? 1 : 0);  // no exit handlers: the leak check of a sanitizer would need a thread
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), row.said);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvo
