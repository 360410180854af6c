// The plugin's road end to end: in-process through plugin::Main with the real
// event handling, and runs of the real binary for the process's streams, its
// exit status and its end when memory runs out.
#include <fcntl.h>
#include <signal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/action.h"
#include "plugin/command.h"
#include "tests/helpers.h"
#include "tests/plugin_texts.h"

namespace korvo {
namespace {

using testing::FailureText;
using testing::kHelp;

using testing::ReadFile;
using testing::SampleEvent;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome RunPlugin(const std::vector<std::string>& args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = plugin::Main(args, in, out, err, plugin::HandleEvent);
  return {status, out.str(), err.str()};
}


constexpr char kMinimal[] =
    R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
    R"("check":{"interval":60,"metadata":{"name":"disk","namespace":"default"}}})";

TEST(Plugin, ExampleEventPrintsTwoLines) {
  const Outcome r = RunPlugin({"--foo", "bar"}, SampleEvent());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello world: bar\nEvent Key: web-01-disk\n");
}

TEST(Plugin, GreetingTakesTheLastValueAndAnEmptyOne) {
  EXPECT_EQ(RunPlugin({"--foo", "a", "--foo", "b"}, kMinimal).out, "hello world: b\nEvent Key: web-01-disk\n");
  EXPECT_EQ(RunPlugin({"--foo="}, kMinimal).out, "hello world: \nEvent Key: web-01-disk\n");
}

struct Failure {
  std::string input;
  std::string message;
};

TEST(Plugin, RefusedEvents) {
  const Failure cases[] = {
      {"", "failed to unmarshal stdin data: unexpected end of JSON input"},
      {"null", "failed to validate event: event must contain an entity"},
      {"[]", "failed to unmarshal stdin data: json: cannot unmarshal array into value of type object"},
      {"\"x\"", "failed to unmarshal stdin data: json: cannot unmarshal string into value of type object"},
      {"true", "failed to unmarshal stdin data: json: cannot unmarshal bool into value of type object"},
      {"{}", "failed to validate event: event must contain an entity"},
      {R"({"entity":{}})", "failed to validate event: event must contain a check or metrics"},
      {R"({"entity":{},"metrics":{}})", "failed to validate event: entity is invalid: entity name must not be empty"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web 1","namespace":"default"}},"metrics":{}})",
       "failed to validate event: entity is invalid: entity name cannot contain spaces or special characters"},
      {R"({"entity":{"metadata":{"name":"web-01","namespace":"default"}},"metrics":{}})",
       "failed to validate event: entity is invalid: entity class must not be empty"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01"}},"metrics":{}})",
       "failed to validate event: entity is invalid: namespace must be set"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},"metrics":{}})",
       "event does not contain check"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
       R"("metrics":{},"metadata":{"name":"e"}})",
       "failed to validate event: events cannot be named"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
       R"("metrics":{},"id":"abc"})",
       "failed to unmarshal stdin data: invalid event id: invalid UUID length: 3"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
       R"("metrics":{},"ID":"AAEC"})",
       "failed to validate event: event ID is invalid: invalid UUID (got 3 bytes)"},
      {R"({"id":7})", "failed to unmarshal stdin data: json: cannot unmarshal number 7 into value of type string"},
      {R"({"entity":{"system":{"processes":[{"pid":2147483648}]}}})",
       "failed to unmarshal stdin data: json: cannot unmarshal number 2147483648 into field "
       "Process.entity.system.processes.pid of type int32"},
      {R"({"timestamp":1.5})",
       "failed to unmarshal stdin data: json: cannot unmarshal number 1.5 into field Event.timestamp of type int64"},
      {"{} x", "failed to unmarshal stdin data: invalid character 'x' after top-level value"},
      {"\x01{}", R"(failed to unmarshal stdin data: invalid character '\x01' looking for beginning of value)"},
      {std::string("\0{}", 3), R"(failed to unmarshal stdin data: invalid character '\x00' looking for beginning of value)"},
      {std::string("{\"entity\":{}\0}", 14),
       R"(failed to unmarshal stdin data: invalid character '\x00' after object key:value pair)"},
      {std::string(100000, '['), "failed to unmarshal stdin data: exceeded max depth"},
      {R"({"entity":{},"check":{"output":"a)", "failed to unmarshal stdin data: unexpected end of JSON input"},
      // Numbers past 64 bits in a check: an object key named by a huge exponent, a cron duration whose
      // sum passes 2^64 ns.
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
       R"("check":{"interval":60,"metadata":{"name":"disk","namespace":"default"},"proxy_requests":)"
       R"({"entity_attributes":["'use strict'; x = {1e+9223372036854775807: 1, Infinity: 2}"]}}})",
       "failed to validate event: check is invalid: syntax error in expression 0: (anonymous): Line 1:47 "
       "Duplicate data property in object literal not allowed in strict mode"},
      {R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
       R"("check":{"cron":"@every 9223372036854775808ns9223372036854775808ns","publish":true,)"
       R"("metadata":{"name":"disk","namespace":"default"}}})",
       "failed to validate event: check is invalid: check cron string is invalid"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 120));
    const Outcome r = RunPlugin({"--foo", "x"}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (c.message.ends_with(": ")) {  // the parser's own wording follows
      EXPECT_TRUE(r.err.starts_with("Error: " + c.message)) << r.err;
    } else {
      EXPECT_EQ(r.err, FailureText(c.message));
    }
  }
}

TEST(Plugin, AcceptedEventForms) {
  const std::string entity = R"("entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}})";
  const std::string check = R"("check":{"interval":60,"metadata":{"name":"disk"}})";
  const std::string cases[] = {
      "{" + entity + "," + check + R"(,"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
      "{" + entity + "," + check + R"(,"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}"})",
      "{" + entity + "," + check + R"(,"id":"URN:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"})",
      "{" + entity + "," + check + R"(,"id":"0f8fad5bd9cb469fa16570867728950e"})",
      "{" + entity + "," + check + R"(,"id":""})",
      "{" + entity + "," + check + R"(,"id":null,"unknown":[1,{"a":2}]})",
      " \n{" + entity + "," + check + "}\n\t ",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    const Outcome r = RunPlugin({"-f", "v"}, input);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "hello world: v\nEvent Key: web-01-disk\n");
  }
}

// The real binary: streams, exit status, nothing read from standard input when not needed.
Outcome RunBinary(const std::string& args, const std::string& input) {
  char dir[] = "/tmp/korvo-plugin-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {-1, "", "mkdtemp failed"};
  const std::string d = dir;
  std::ofstream(d + "/in", std::ios::binary) << input;
  const std::string cmd = std::string(KORVO_PLUGIN_BINARY) + " " + args + " <" + d + "/in >" + d + "/out 2>" + d + "/err";
  const int raw = std::system(cmd.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(d + "/out"), ReadFile(d + "/err")};
  std::system(("rm -rf " + d).c_str());
  return r;
}

TEST(PluginBinary, SuccessAndFailurePaths) {
  const Outcome ok = RunBinary("--foo hello", SampleEvent());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "hello world: hello\nEvent Key: web-01-disk\n");
  EXPECT_EQ(ok.err, "");

  const Outcome missing = RunBinary("", SampleEvent());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, FailureText("required flag(s) \"foo\" not set"));

  const Outcome help = RunBinary("-h", "not read");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kHelp);

  const Outcome extra = RunBinary("--foo x extra", SampleEvent());
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.out, kHelp);
  EXPECT_EQ(extra.err, FailureText("invalid argument(s) received"));

  const Outcome nul = RunBinary("--foo x", std::string("\0{}", 3));
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out, "");
  EXPECT_EQ(nul.err,
            FailureText(R"(failed to unmarshal stdin data: invalid character '\x00' looking for beginning of value)"));

  const Outcome bad = RunBinary("--foo x", "{\"entity\":{}}");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, FailureText("failed to validate event: event must contain a check or metrics"));
}

// Runs a shell command line and gives its exit status and what it wrote to both streams.
Outcome RunShell(const std::string& command_line) {
  FILE* p = popen(("(" + command_line + ") 2>&1").c_str(), "r");
  if (p == nullptr) return {-1, "", "popen failed"};
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int raw = pclose(p);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text, ""};
}

TEST(PluginBinary, StandardInputIsReadUpToItsLimit) {
  // One byte more than the limit, from a stream that would go on: refused once the limit is passed.
  const Outcome r = RunShell("head -c " + std::to_string(plugin::kMaxInput + 1) + " /dev/zero | " +
                             KORVO_PLUGIN_BINARY + " --foo x");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, FailureText("failed to read stdin: the input is longer than 134217728 bytes"));
  // Up to the limit it is read: 128 MiB of white space is no JSON value.
  const Outcome all = RunShell("head -c " + std::to_string(plugin::kMaxInput) + " /dev/zero | tr '\\000' ' ' | " +
                               KORVO_PLUGIN_BINARY + " --foo x");
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, FailureText("failed to unmarshal stdin data: unexpected end of JSON input"));
}

// Output that cannot be written fails the run, with the write's error on standard error; a run
// whose output was written succeeds whatever becomes of standard error.
TEST(PluginBinary, LostOutputFailsTheRun) {
  const std::string example = " <" + testing::SampleEventPath();
  const std::string lost = "error: failed to write stdout: write /dev/stdout: ";
  const struct {
    std::string args, redirect;
    int status;
    std::string text;  // standard output and standard error, or only the latter
  } cases[] = {
      {"--foo bar" + example, ">/dev/full", 1, lost + "no space left on device\n"},
      {"--foo bar" + example, ">&-", 1, lost + "bad file descriptor\n"},
      {"-h", ">/dev/full", 1, lost + "no space left on device\n"},
      {"-h", ">&-", 1, lost + "bad file descriptor\n"},
      // A run that fails keeps its own message, and tells the lost help text too.
      {"--foo x extra", ">&-", 1, FailureText("invalid argument(s) received") + lost + "bad file descriptor\n"},
      {"--foo bar" + example, "2>/dev/full", 0, "hello world: bar\nEvent Key: web-01-disk\n"},
      {"--foo bar" + example, "2>&-", 0, "hello world: bar\nEvent Key: web-01-disk\n"},
      {"-h", "2>&-", 0, kHelp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.redirect);
    const Outcome r = RunShell(std::string(KORVO_PLUGIN_BINARY) + " " + c.args + " " + c.redirect);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.text);
  }
}

// The sanitizers reserve address space of their own: a binary built with one cannot run under a
// limit on it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(PluginBinary, RunningOutOfMemoryTakesTheFailurePath) {
  if (kSanitized) GTEST_SKIP() << "the address sanitizer cannot run under a limit on the address space";
  // An event with 100 MB of check output under two limits of the address space: one too small to
  // read it in, one too small to decode it once read.
  const std::string event = R"({ printf '{"entity":{},"check":{"output":"'; head -c 100000000 /dev/zero | tr '\000' a; )"
                            R"(printf '"}}'; })";
  const std::pair<int, std::string> cases[] = {{150000, "failed to read stdin: out of memory"},
                                               {220000, "out of memory"}};
  for (const auto& [kilobytes, message] : cases) {
    const Outcome r = RunShell("ulimit -v " + std::to_string(kilobytes) + "; " + event + " | " + KORVO_PLUGIN_BINARY +
                               " --foo x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, FailureText(message)) << kilobytes;
  }
}

// Runs of the real binary (no shell) under limits on their address space, in KiB, with standard
// input from a file; their streams go to files in a directory of the fixture's.
class LimitedPlugin : public ::testing::Test {
 protected:
  struct Run {
    size_t kib;
    pid_t pid;
  };

  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run under a limit on the address space";
    char dir[] = "/tmp/korvo-limits-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Writes the input file of the runs.
  std::string Input(const std::string& content) {
    const std::string path = dir_ + "/event.json";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  Run Start(size_t kib, std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), KORVO_PLUGIN_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = Path("out", kib), err = Path("err", kib);
    const pid_t pid = fork();
    if (pid == 0) {  // the child: only calls that are safe after fork
      const rlimit limit{kib << 10, kib << 10};
      const int in_fd = open(input.c_str(), O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
          dup2(err_fd, 2) < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return {kib, pid};
  }

  // Waits for the run: its exit status, or 128 + the signal that ended it.
  Outcome Finish(const Run& run) {
    int raw = 0;
    if (run.pid < 0 || waitpid(run.pid, &raw, 0) != run.pid) return {-1, "", "no process"};
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return {status, ReadFile(Path("out", run.kib)), ReadFile(Path("err", run.kib))};
  }

  Outcome RunLimited(size_t kib, std::vector<std::string> args, const std::string& input) {
    return Finish(Start(kib, std::move(args), input));
  }

  // The least limit, on a 64 KiB grid, under which the binary shows its help (given `args` too).
  // Below it the C library's own start-up fails, before main, or the arguments find no room.
  size_t StartFloor(std::vector<std::string> args = {}) {
    args.push_back("-h");
    for (size_t kib = 1024; kib <= (64 << 10); kib += 64)
      if (RunLimited(kib, args, "/dev/null").status == 0) return kib;
    return 0;
  }

  // A run with --foo x that ended neither in success nor on the failure path for want of memory: its
  // limit, status and first line of standard error; empty for a good run.
  static std::string Fault(size_t kib, const Outcome& r) {
    const std::string message = r.err.starts_with("Error: ") ? r.err.substr(7, r.err.find('\n') - 7) : "";
    // Memory can also run out before the command runs (copying the arguments): then the last line
    // of the failure path is all there is.
    const bool good = r.status == 0 ? r.out == "hello world: x\nEvent Key: web-01-disk\n" && r.err.empty()
                                    : r.status == 1 && r.out.empty() &&
                                          (r.err == "error: out of memory\n" ||
                                           (r.err == FailureText(message) &&
                                            (message == "out of memory" || message == "failed to read stdin: out of memory")));
    if (good) return "";
    return std::to_string(kib) + " KiB: status " + std::to_string(r.status) + ": " + r.err.substr(0, r.err.find('\n'));
  }

 private:
  std::string Path(const char* stream, size_t kib) const { return dir_ + "/" + stream + "." + std::to_string(kib); }

  std::string dir_;
};

// An event whose entity has n labels, 15 bytes of JSON each.
std::string LabelledEvent(size_t n) {
  std::string labels;
  labels.reserve(15 * n);
  char entry[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(entry, sizeof entry, "%s\"l%07zu\":\"v\"", i == 0 ? "" : ",", i);
    labels += entry;
  }
  return R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default","labels":{)" + labels +
         R"(}}},"check":{"interval":60,"metadata":{"name":"disk","namespace":"default"}}})";
}

// An event of so many labels, at limits a step apart.
struct Sweep {
  size_t labels;
  size_t step_kib;
};
void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.labels << " labels"; }

class LimitSweep : public LimitedPlugin, public ::testing::WithParamInterface<Sweep> {};

TEST_P(LimitSweep, EveryLimitEndsInSuccessOrTheFailurePath) {
  const auto [labels, step] = GetParam();
  const size_t floor = StartFloor();
  ASSERT_NE(floor, 0u);
  // The event at limits from the floor up until a run succeeds: its memory runs out while the input
  // is read, while it is decoded, and everywhere between. Four runs at a time.
  const std::string input = Input(LabelledEvent(labels));
  std::vector<std::string> faults;
  bool succeeded = false;
  for (size_t kib = floor; !succeeded && kib < floor + (64 << 20); kib += 4 * step) {
    std::vector<Run> runs;
    for (size_t i = 0; i < 4; ++i) runs.push_back(Start(kib + i * step, {"--foo", "x"}, input));
    for (const Run& run : runs) {
      const Outcome r = Finish(run);
      succeeded |= r.status == 0;
      if (std::string fault = Fault(run.kib, r); !fault.empty()) faults.push_back(fault);
    }
  }
  EXPECT_THAT(faults, ::testing::IsEmpty());
  EXPECT_TRUE(succeeded);
}

// 1.5 MB of JSON, succeeding from about 17 MiB on; 30 MB, succeeding from about 250 MiB on.
INSTANTIATE_TEST_SUITE_P(Labels, LimitSweep, ::testing::Values(Sweep{100'000, 128}, Sweep{2'000'000, 2048}),
                         [](const auto& sweep) { return std::to_string(sweep.param.labels); });

// An event whose check holds one proxy entity attribute, the expression `attribute`.
std::string ProxyAttributeEvent(const std::string& attribute) {
  return R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
         R"("check":{"interval":60,"metadata":{"name":"disk","namespace":"default"},)"
         R"("proxy_requests":{"entity_attributes":[")" + attribute + R"("]}}})";
}

// An event whose check holds one proxy entity attribute of `depth` nested parentheses.
std::string NestedExpressionEvent(size_t depth) {
  return ProxyAttributeEvent(std::string(depth, '(') + "entity.name == 'a'" + std::string(depth, ')'));
}

// An event whose check holds one proxy entity attribute of `depth` nested arrays.
std::string NestedArraysEvent(size_t depth) { return ProxyAttributeEvent(std::string(depth, '[') + std::string(depth, ']')); }

// 500 levels of parentheses are more than the checker takes on the caller's stack and far fewer than
// it allows. Where the address space leaves no room for the checker's large stack, a smaller one
// holds them: at every limit from the least one up to well past the large stack, a run succeeds or
// runs out of memory, and it succeeds long before the large stack fits.
TEST_F(LimitedPlugin, ANestedExpressionIsCheckedOrRunsOutOfMemoryAtEveryLimit) {
  const size_t floor = StartFloor();
  ASSERT_NE(floor, 0u);
  const std::string input = Input(NestedExpressionEvent(500));
  std::vector<std::string> faults;
  size_t first_success = 0;
  constexpr size_t kStep = 2048;  // KiB
  for (size_t kib = floor; kib < floor + (320 << 10); kib += 4 * kStep) {
    std::vector<Run> runs;
    for (size_t i = 0; i < 4; ++i) runs.push_back(Start(kib + i * kStep, {"--foo", "x"}, input));
    for (const Run& run : runs) {
      const Outcome r = Finish(run);
      if (r.status == 0 && first_success == 0) first_success = run.kib;
      if (std::string fault = Fault(run.kib, r); !fault.empty()) faults.push_back(fault);
    }
  }
  EXPECT_THAT(faults, ::testing::IsEmpty());
  ASSERT_NE(first_success, 0u);
  EXPECT_LT(first_success, floor + (32 << 10));
}

TEST_F(LimitedPlugin, JustAboveTheLeastLimitARunEndsInSuccessOrTheFailurePath) {
  // Deep nesting (more than the caller's stack takes: a stack of the checker's own, as large as the
  // limit leaves room for), with short arguments and with long ones (1.4 MiB, copied before the
  // command runs).
  const std::string input = Input(NestedExpressionEvent(3000));
  std::vector<std::string> long_args;
  for (int i = 0; i < 12; ++i) long_args.insert(long_args.end(), {"--foo", std::string(120 << 10, 'y')});
  long_args.insert(long_args.end(), {"--foo", "x"});
  const struct {
    std::vector<std::string> args;
    size_t below_kib, step_kib;  // how far below the floor the sweep starts, and its step
  } sweeps[] = {{{"--foo", "x"}, 256, 2}, {long_args, 2048, 16}};
  for (const auto& [args, below, step] : sweeps) {
    SCOPED_TRACE(args.size());
    // From below the floor to 64 KiB above it: where the binary shows its help, a run with the event
    // must end well too (the road keeps within the stack the process starts with); below, it may
    // also die in the C library's start-up (status 127 with the library's line, or a segmentation
    // fault with nothing written), but never on our way (std::terminate, for one).
    const size_t floor = StartFloor(args);
    ASSERT_GT(floor, below + 1024);
    std::vector<std::string> help_args = args;
    help_args.push_back("-h");
    std::vector<std::string> faults;
    bool started = false;
    for (size_t kib = floor - below; kib <= floor + 64; kib += step) {
      started |= RunLimited(kib, help_args, "/dev/null").status == 0;
      const Outcome r = RunLimited(kib, args, input);
      const bool died_in_start_up = (r.status == 127 && r.err.starts_with("Fatal glibc error")) ||
                                    (r.status == 128 + SIGSEGV && r.err.empty());
      if (std::string fault = Fault(kib, r); !fault.empty() && (started || !died_in_start_up))
        faults.push_back(fault);
    }
    EXPECT_TRUE(started);
    EXPECT_THAT(faults, ::testing::IsEmpty());
  }
}

TEST(PluginBinary, UnreadableStandardInput) {
  // A directory as standard input fails the read, with the system's reason.
  const Outcome r = RunShell(std::string(KORVO_PLUGIN_BINARY) + " --foo x </");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, FailureText("failed to read stdin: read /dev/stdin: is a directory"));
}


// Runs of the real binary on descriptors of the test's own: pipes it holds the other ends of, files.

// A pipe whose ends are close-on-exec, so that a child holds only the ends it is given as its streams.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }

  bool ok() const { return read_ >= 0 && write_ >= 0; }
  int read() const { return read_; }
  int write() const { return write_; }
  void CloseRead() { Close(read_); }
  void CloseWrite() { Close(write_); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int read_ = -1;
  int write_ = -1;
};

// Sets O_NONBLOCK on the open file that `fd` refers to.
bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// What is left to read from `fd`, to its end.
std::string ReadToEnd(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Ignores SIGPIPE in the test while it lives: a plugin that ends before its input is written must
// fail the test, not end it. (Spawn gives the child the default action back.)
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { old_ = signal(SIGPIPE, SIG_IGN); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() { signal(SIGPIPE, old_); }

 private:
  sighandler_t old_;
};

// What a parent may impose on a run of the binary.
struct Imposed {
  size_t stack_kib = 0;  // a limit on its stack, when not 0
  // No thread to be had: the run is an unprivileged user's (nobody's, when the test runs as root,
  // whose processes know no quota) whose quota of processes is 0. `binary` must then be a copy of
  // the plugin that such a user may run.
  bool no_threads = false;
  std::string binary = KORVO_PLUGIN_BINARY;
};

// Starts the binary with `args` and its standard streams on the descriptors given, under what
// `imposed` says. Its environment holds the sanitizers' options and nothing else: exec allows
// arguments and environment a quarter of the stack limit, 8 KiB under a limit of 32 KiB, and the
// rest of the stack is the plugin's. Without threads, the leak sanitizer (which needs one at the
// end) is off. -1 when fork fails; a child that cannot set itself up or exec ends with status 126
// or 127.
pid_t Spawn(std::vector<std::string> args, int in, int out, int err, const Imposed& imposed = {}) {
  args.insert(args.begin(), imposed.binary);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.substr(0, entry.find('=')).ends_with("SAN_OPTIONS")) env.emplace_back(entry);
  }
  if (imposed.no_threads) {
    std::erase_if(env, [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
    env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlimit stack{imposed.stack_kib << 10, imposed.stack_kib << 10};
  const rlimit no_processes{0, 0};
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid == 0) {  // the child: only calls that are safe after fork
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || signal(SIGPIPE, SIG_DFL) == SIG_ERR ||
        (imposed.stack_kib != 0 && setrlimit(RLIMIT_STACK, &stack) != 0) ||
        (imposed.no_threads && ((root && (setgid(65534) != 0 || setuid(65534) != 0)) ||
                                setrlimit(RLIMIT_NPROC, &no_processes) != 0)))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for a spawned run: its exit status, or 128 + the signal that ended it; -1 without a child.
int Wait(pid_t pid) {
  int raw = 0;
  if (pid < 0 || waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs the binary with --foo x on the file `input` as its standard input, under what `imposed` says.
Outcome RunOnFile(const std::string& input, const Imposed& imposed = {}) {
  Pipe out, err;
  const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (!out.ok() || !err.ok() || in < 0) return {-1, "", "cannot open " + input};
  const pid_t pid = Spawn({"--foo", "x"}, in, out.write(), err.write(), imposed);
  close(in);
  out.CloseWrite();
  err.CloseWrite();
  std::string out_text = ReadToEnd(out.read()), err_text = ReadToEnd(err.read());
  return {Wait(pid), std::move(out_text), std::move(err_text)};
}

// A new folder under /tmp, removed with all it holds when this goes.
class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/korvo-test-XXXXXX";
    if (mkdtemp(dir) != nullptr) path_ = dir;
  }
  ~TempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Standard input a non-blocking pipe whose writer is slow: the plugin waits for its input, to its
// end, as it would on a blocking one.
TEST(PluginBinary, WaitsForInputOnANonBlockingStandardInput) {
  const std::string event = SampleEvent();
  const size_t half = event.size() / 2;
  const struct {
    const char* name;
    std::vector<std::string> parts;  // each written after a pause; then the writer closes
    int status;
    std::string out, err;
  } cases[] = {
      {"the event in two parts", {event.substr(0, half), event.substr(half)}, 0,
       "hello world: x\nEvent Key: web-01-disk\n", ""},
      // The end of input that comes while the plugin waits is the end of input still.
      {"no input", {}, 1, "", FailureText("failed to unmarshal stdin data: unexpected end of JSON input")},
  };
  const IgnoreSigpipe ignore;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe in, out, err;
    ASSERT_TRUE(in.ok() && out.ok() && err.ok());
    ASSERT_TRUE(SetNonBlocking(in.read()));
    const pid_t pid = Spawn({"--foo", "x"}, in.read(), out.write(), err.write());
    ASSERT_GT(pid, 0);
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    for (const std::string& part : c.parts) {
      usleep(100'000);
      EXPECT_TRUE(WriteAll(in.write(), part)) << "the plugin no longer reads: " << std::strerror(errno);
    }
    usleep(100'000);
    in.CloseWrite();
    const std::string out_text = ReadToEnd(out.read()), err_text = ReadToEnd(err.read());
    EXPECT_EQ(Wait(pid), c.status);
    EXPECT_EQ(out_text, c.out);
    EXPECT_EQ(err_text, c.err);
  }
}

// Standard output or error a non-blocking pipe that is full when the plugin starts: the plugin
// waits until its reader makes room, and its lines follow what was there; a reader that goes away
// instead ends the run by SIGPIPE, as on a blocking pipe.
TEST(PluginBinary, WaitsForRoomOnANonBlockingOutput) {
  const TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string refused = temp.path() + "/refused.json";
  std::ofstream(refused, std::ios::binary) << R"({"entity":{}})";
  const std::string lines = "hello world: x\nEvent Key: web-01-disk\n";
  const std::string failure = FailureText("failed to validate event: event must contain a check or metrics");
  const struct {
    const char* name;
    bool full_is_error;  // which stream is full: standard error, or output
    std::string input;   // a file
    bool drain;          // after the pause: drain the full pipe, or close its read end
    int status;
    std::string full_text, other_text;  // after the filler on the full stream; on the other one
  } cases[] = {
      {"output drained", false, testing::SampleEventPath(), true, 0, lines, ""},
      {"output's reader gone", false, testing::SampleEventPath(), false, 128 + SIGPIPE, "", ""},
      {"error drained", true, refused, true, 1, failure, ""},
      {"error full, the run succeeding", true, testing::SampleEventPath(), true, 0, "", lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe out, err;
    ASSERT_TRUE(out.ok() && err.ok());
    Pipe& full = c.full_is_error ? err : out;
    Pipe& other = c.full_is_error ? out : err;
    ASSERT_TRUE(SetNonBlocking(full.write()));
    // Fill the pipe to the last byte: blocks of a page, then single bytes, until there is no room.
    std::string filler;
    for (const size_t size : {size_t{4096}, size_t{1}}) {
      for (;;) {
        std::string block(size, '\0');
        for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>('a' + (filler.size() + i) % 26);
        const ssize_t n = ::write(full.write(), block.data(), size);
        if (n < 0) {
          ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
          break;
        }
        filler.append(block, 0, static_cast<size_t>(n));
      }
    }
    ASSERT_GE(filler.size(), size_t{4096});
    const int in = open(c.input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    const pid_t pid = Spawn({"--foo", "x"}, in, out.write(), err.write());
    close(in);
    ASSERT_GT(pid, 0);
    out.CloseWrite();
    err.CloseWrite();
    usleep(200'000);
    std::string drained;
    if (c.drain) {
      drained = ReadToEnd(full.read());
    } else {
      full.CloseRead();
    }
    const std::string other_text = ReadToEnd(other.read());
    EXPECT_EQ(Wait(pid), c.status);
    EXPECT_EQ(other_text, c.other_text);
    if (c.drain) {  // compared in parts: a failure does not print 64 KiB of filler
      EXPECT_EQ(drained.size(), filler.size() + c.full_text.size());
      EXPECT_TRUE(drained.starts_with(filler)) << "the filler does not come first, whole";
      EXPECT_EQ(drained.substr(std::min(drained.size(), filler.size())), c.full_text);
    }
  }
}

// No large buffer on the road's stack: under limits on the stack of 64 and 32 KiB (of which exec
// gives the arguments and environment what they take), the sample event succeeds, a refused event
// takes the failure path, and an input of many 64 KiB chunks is read and succeeds.
TEST(PluginBinary, RunsUnderASmallStackLimit) {
  const TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  const std::string refused = dir + "/refused.json", large = dir + "/labels.json";
  std::ofstream(refused, std::ios::binary) << R"({"entity":{}})";
  std::ofstream(large, std::ios::binary) << LabelledEvent(100'000);  // 1.5 MB
  // Nested as deep as the expression check allows, and one level deeper: far more than such a
  // stack holds, so the check moves to a stack of its own.
  const std::string deepest = dir + "/deepest.json", too_deep = dir + "/too_deep.json";
  std::ofstream(deepest, std::ios::binary) << NestedArraysEvent(10'000);
  std::ofstream(too_deep, std::ios::binary) << NestedArraysEvent(10'001);
  const std::string ok = "hello world: x\nEvent Key: web-01-disk\n";
  const std::string nesting_error = FailureText(
      "failed to validate event: check is invalid: syntax error in expression 0: (anonymous): Line 1:10001 Nesting "
      "deeper than 10000 levels");
  const struct {
    size_t kib;
    std::string input;  // a file
    int status;
    std::string out, err;
  } cases[] = {
      {64, testing::SampleEventPath(), 0, ok, ""},
      {32, testing::SampleEventPath(), 0, ok, ""},
      {32, refused, 1, "", FailureText("failed to validate event: event must contain a check or metrics")},
      {32, large, 0, ok, ""},
      {64, deepest, 0, ok, ""},
      {64, too_deep, 1, "", nesting_error},
      {32, deepest, 0, ok, ""},
      {32, too_deep, 1, "", nesting_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kib) + " KiB: " + c.input);
    const Outcome r = RunOnFile(c.input, {.stack_kib = c.kib});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// With no thread to be had (an unprivileged user's quota of processes used up), an event is
// handled as ever, under small stack limits too: an expression that the stack left holds is checked
// there. A check whose expression is nested deeper than the plugin's stack holds fails with the
// reason, not for want of memory.
TEST(PluginBinary, NoThreadToBeHad) {
  const TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  // A copy of the plugin that any user may run, in a folder that any user may enter.
  const std::string binary = dir + "/korvo-plugins-tarvex";
  ASSERT_TRUE(std::filesystem::copy_file(KORVO_PLUGIN_BINARY, binary));
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(binary.c_str(), 0755), 0);
  const std::string deep = dir + "/deep.json", shallow = dir + "/shallow.json";
  std::ofstream(deep, std::ios::binary) << NestedArraysEvent(200);
  std::ofstream(shallow, std::ios::binary) << ProxyAttributeEvent(R"(entity.system.os == \"linux\")");
  // Small stack limits, in KiB; the address sanitizer's frames need more.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kSmallLimits[] = {40, 48};
#else
  constexpr size_t kSmallLimits[] = {20, 24};
#endif
  const std::string ok = "hello world: x\nEvent Key: web-01-disk\n";
  const struct {
    std::string input;
    size_t stack_kib;
    int status;
    std::string out, err;
  } cases[] = {
      {testing::SampleEventPath(), 0, 0, ok, ""},
      {shallow, 0, 0, ok, ""},
      {shallow, kSmallLimits[0], 0, ok, ""},
      {shallow, kSmallLimits[1], 0, ok, ""},
      {deep, 0, 1, "",
       FailureText("failed to validate event: check is invalid: cannot check expression 0: could not make a thread "
                   "with a larger stack: resource temporarily unavailable")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " under " + std::to_string(c.stack_kib) + " KiB");
    // The stack left at the check varies from run to run (exec places the stack's start at random
    // within 8 KiB): a few runs of each.
    for (int run = 0; run < (c.stack_kib != 0 ? 10 : 1); ++run) {
      const Outcome r = RunOnFile(c.input, {.stack_kib = c.stack_kib, .no_threads = true, .binary = binary});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
}  // namespace korvo
