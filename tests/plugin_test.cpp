// The plugin's road end to end: in-process through plugin::Main with the real
// event handling, and a few runs of the real binary for the process's streams
// and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/action.h"
#include "plugin/command.h"
#include "tests/plugin_texts.h"

namespace korvo {
namespace {

using testing::FailureText;
using testing::kHelp;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Example() { return ReadFile(std::string(KORVO_SOURCE_DIR) + "/examples/event.json"); }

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
  const Outcome r = RunPlugin({"--foo", "bar"}, Example());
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
  const Outcome ok = RunBinary("--foo hello", Example());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "hello world: hello\nEvent Key: web-01-disk\n");
  EXPECT_EQ(ok.err, "");

  const Outcome missing = RunBinary("", Example());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, FailureText("required flag(s) \"foo\" not set"));

  const Outcome help = RunBinary("-h", "not read");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kHelp);

  const Outcome extra = RunBinary("--foo x extra", Example());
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

TEST(PluginBinary, RunningOutOfMemoryTakesTheFailurePath) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under a limit on the address space";
#else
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
#endif
}

TEST(PluginBinary, UnreadableStandardInput) {
  // A directory as standard input fails the read.
  const std::string cmd = std::string(KORVO_PLUGIN_BINARY) + " --foo x </ 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int raw = pclose(p);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(text.find("Error: failed to read stdin: "), std::string::npos) << text;
}

}  // namespace
}  // namespace korvo
