#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command.h"
#include "plugin/command.h"
#include "tests/plugin_texts.h"

namespace korvo {
namespace {

using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------------------
// The option layer on a command of its own, with options of every kind.

struct Tool {
  cli::Command command{"tool", "A tool"};
  std::string name, level;
  bool verbose = false, quiet = false, color = false;
  // Absence and an empty list mean different things: a run without positional arguments stores an
  // empty list, while a refused command line or a help request leaves this unset.
  std::optional<Args> ran;  // the positional arguments of the run, when it ran

  // The command receives the addresses of these members and a lambda holding this, so a Tool has
  // to stay where it was built. A copy's command would go on writing into the original.
  Tool() {
    // An Error converts to true when it holds a failure, so EXPECT_FALSE asserts success here and
    // in the tests below.
    EXPECT_FALSE(command.AddStringOption(&name, "name", 'n', "", "your name"));
    // A shorthand of 0 means that the option has none, so the usage text leaves that column blank
    // for --level and --color.
    EXPECT_FALSE(command.AddStringOption(&level, "level", 0, "info", "log level"));
    EXPECT_FALSE(command.AddBoolOption(&verbose, "verbose", 'v', false, "verbose"));
    EXPECT_FALSE(command.AddBoolOption(&quiet, "quiet", 'q', false, "quiet"));
    // The one bool that defaults to true. It lets the tests see an option being switched off, and
    // it makes the usage text print a default, which it leaves out for false and for an empty
    // string.
    EXPECT_FALSE(command.AddBoolOption(&color, "color", 0, true, "use colors"));
    command.SetRun([this](cli::Command&, const Args& positional) {
      ran = positional;
      return Error();
    });
  }
};

// Flags appear sorted by long name, not in the order Tool adds them, and --help is listed although
// Tool never registers it. String options carry the word "string" after their name, bools carry
// nothing.
constexpr char kToolUsage[] =
    "Usage:\n"
    "  tool [flags]\n"
    "\n"
    "Flags:\n"
    "      --color          use colors (default true)\n"
    "  -h, --help           help for tool\n"
    "      --level string   log level (default \"info\")\n"
    "  -n, --name string    your name\n"
    "  -q, --quiet          quiet\n"
    "  -v, --verbose        verbose\n";

// The expected state after a successful parse. There is no column for level and color because no
// row sets them; the loop checks that they keep their defaults.
struct ParseCase {
  Args args;
  std::string name;
  bool verbose;
  bool quiet;
  Args positional;
};

TEST(CommandTest, OptionForms) {
  // In a group of shorthands, bools are consumed one letter at a time until a string option takes
  // the rest as its value: -vnx sets verbose and name "x", while -nv gives name "v" and leaves
  // verbose false. With nothing left in the group, the next argument becomes the value, even one
  // that looks like an option. Options may follow positional arguments, but the first -- ends
  // option parsing, so a second -- is itself positional.
  const ParseCase cases[] = {
      {{"--name", "x"}, "x", false, false, {}},
      {{"--name=x"}, "x", false, false, {}},
      {{"--name=a=b"}, "a=b", false, false, {}},
      {{"-n", "x"}, "x", false, false, {}},
      {{"-n=x"}, "x", false, false, {}},
      {{"-nx"}, "x", false, false, {}},
      {{"-n="}, "=", false, false, {}},  // too short for -n=value: the joined form
      {{"--name="}, "", false, false, {}},
      {{"--name", ""}, "", false, false, {}},
      {{"--name", "--verbose"}, "--verbose", false, false, {}},
      {{"--name", "a", "-n", "b"}, "b", false, false, {}},
      {{"-vq"}, "", true, true, {}},
      {{"-vn", "x"}, "x", true, false, {}},
      {{"-vnx"}, "x", true, false, {}},
      {{"-nv"}, "v", false, false, {}},
      {{"-v=false", "--quiet=true"}, "", false, true, {}},
      {{"-v", "--verbose=0"}, "", false, false, {}},
      {{"a", "--name", "x", "b", "-", ""}, "x", false, false, {"a", "b", "-", ""}},
      {{"--", "--name", "x"}, "", false, false, {"--name", "x"}},
      {{"-v", "--", "-q", "--"}, "", true, false, {"-q", "--"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Tool tool;
    std::ostringstream out, err;
    EXPECT_FALSE(tool.command.Execute(c.args, out, err));
    EXPECT_EQ(tool.name, c.name);
    EXPECT_EQ(tool.verbose, c.verbose);
    EXPECT_EQ(tool.quiet, c.quiet);
    EXPECT_EQ(tool.level, "info");
    EXPECT_TRUE(tool.color);
    // An assertion, not an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(tool.ran.has_value());
    EXPECT_EQ(*tool.ran, c.positional);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
  }
}

TEST(CommandTest, BoolValues) {
  const std::pair<std::string, bool> cases[] = {
      {"1", true},  {"t", true},  {"T", true},  {"TRUE", true},   {"true", true},   {"True", true},
      {"0", false}, {"f", false}, {"F", false}, {"FALSE", false}, {"false", false}, {"False", false},
  };
  for (const auto& [text, want] : cases) {
    Tool tool;
    std::ostringstream out, err;
    // One option defaults to true and the other to false, so whichever value a spelling stands
    // for, one of the two has to change. A parser that accepted the text but ignored it would fail
    // here.
    EXPECT_FALSE(tool.command.Execute({"--color=" + text, "-v=" + text}, out, err)) << text;
    EXPECT_EQ(tool.color, want) << text;
    EXPECT_EQ(tool.verbose, want) << text;
  }
}

struct FailCase {
  Args args;
  std::string message;
};

TEST(CommandTest, Failures) {
  // Parsing stops at the first fault, so "--nope=1 -x" reports only --nope. For shorthands the
  // message quotes what is left of the group: -vxq has already consumed v and reports "in -xq".
  // The offending letter is a single byte taken as a code point: the first byte of C3 A9 is shown
  // as U+00C3, which is C3 83 in UTF-8, while the quoted remainder keeps its raw bytes. The NUL
  // row passes a length because a plain C string would end at the NUL.
  const FailCase cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1", "-x"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vxq"}, "unknown shorthand flag: 'x' in -xq"},
      {{"-h="}, "unknown shorthand flag: '=' in -="},
      {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"-\\"}, "unknown shorthand flag: '\\\\' in -\\"},
      {{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"-\x85"}, "unknown shorthand flag: '\\u0085' in -\x85"},
      {{std::string("-\0", 2)}, "unknown shorthand flag: '\\x00' in -" + std::string(1, '\0')},
      {{"--name"}, "flag needs an argument: --name"},
      {{"--level"}, "flag needs an argument: --level"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-vn"}, "flag needs an argument: 'n' in -n"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--verbose=maybe"},
       "invalid argument \"maybe\" for \"-v, --verbose\" flag: "
       "parsing \"maybe\": invalid syntax"},
      {{"-q=yes"},
       "invalid argument \"yes\" for \"-q, --quiet\" flag: "
       "parsing \"yes\": invalid syntax"},
      {{"--color="},
       "invalid argument \"\" for \"--color\" flag: parsing \"\": invalid syntax"},
      {{"--color=\"t\""},
       "invalid argument \"\\\"t\\\"\" for \"--color\" flag: "
       "parsing \"\\\"t\\\"\": invalid syntax"},
      {{"--help=tRUE"},
       "invalid argument \"tRUE\" for \"-h, --help\" flag: "
       "parsing \"tRUE\": invalid syntax"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Tool tool;
    std::ostringstream out, err;
    const Error e = tool.command.Execute(c.args, out, err);
    EXPECT_EQ(e.message(), c.message);
    // The usage text already ends in a newline, so the extra one leaves an empty line after it.
    EXPECT_EQ(err.str(), "Error: " + c.message + "\n" + kToolUsage + "\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(tool.ran.has_value());
  }
}

TEST(CommandTest, RequiredOptionsAreListedByName) {
  Tool tool;
  EXPECT_FALSE(tool.command.MarkRequired("name"));
  // The default "info" does not satisfy the requirement: the option has to be given on the command
  // line. The message lists names alphabetically, so level precedes name although it was marked
  // second.
  EXPECT_FALSE(tool.command.MarkRequired("level"));
  EXPECT_EQ(tool.command.MarkRequired("nope").message(), "no such flag -nope");
  std::ostringstream out, err;
  EXPECT_EQ(tool.command.Execute({"-v", "x"}, out, err).message(),
            R"(required flag(s) "level", "name" not set)");
  EXPECT_FALSE(tool.ran.has_value());
  // An explicitly empty value counts as set, which is why "--level=" passes the required check.
  EXPECT_FALSE(tool.command.Execute({"--level=", "-nx"}, out, err));
  EXPECT_TRUE(tool.ran.has_value());
  // A second run starts from the defaults again.
  tool.ran.reset();
  // The earlier run left name as "x" and level empty. Both the values and the record of which
  // options were given must be cleared, or this call would pass the required check.
  EXPECT_EQ(tool.command.Execute({}, out, err).message(), R"(required flag(s) "level", "name" not set)");
  EXPECT_EQ(tool.name, "");
  EXPECT_EQ(tool.level, "info");
}

TEST(CommandTest, HelpRequestWritesHelpAndDoesNotRun) {
  // Help is honoured in a group of shorthands, before or after positional arguments, and with an
  // explicit true value.
  for (const Args& args :
       {Args{"-h"}, Args{"--help"}, Args{"-vh", "x"}, Args{"--help=true", "--name", "x"}, Args{"x", "-qh"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tool tool;
    // Without --name the run would be refused, so success in most of these rows shows that help is
    // handled before the required check.
    EXPECT_FALSE(tool.command.MarkRequired("name"));
    std::ostringstream out, err;
    EXPECT_FALSE(tool.command.Execute(args, out, err));
    EXPECT_EQ(out.str(), std::string("A tool\n\n") + kToolUsage);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(tool.ran.has_value());
  }
  // Giving --help with a false value is not a help request: the command runs as usual and prints
  // nothing.
  Tool tool;
  std::ostringstream out, err;
  EXPECT_FALSE(tool.command.Execute({"--help=false"}, out, err));
  EXPECT_TRUE(tool.ran.has_value());
  EXPECT_EQ(out.str(), "");
}

TEST(CommandTest, RunStepSeesOutputStreamAndItsErrorIsReported) {
  // The usage line shows this whole string, while the help flag's description uses just its first
  // word, "cmd".
  cli::Command command("cmd [flags] <file>", "");
  command.SetRun([](cli::Command& self, const Args& positional) {
    // Out() is the stream handed to Execute, so text written by the run step lands in out and not
    // in err.
    self.Out() << self.HelpText();
    return Error::New("bad " + positional.at(0));
  });
  std::ostringstream out, err;
  EXPECT_EQ(command.Execute({"f"}, out, err).message(), "bad f");
  const std::string usage =
      "Usage:\n"
      "  cmd [flags] <file>\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for cmd\n";
  EXPECT_EQ(out.str(), usage);  // no description: no leading empty line
  // A failure returned by the run step is reported in the same layout as a parse failure.
  EXPECT_EQ(err.str(), "Error: bad f\n" + usage + "\n");
}

TEST(CommandTest, DuplicateOptionsAreRefused) {
  cli::Command command("cmd", "");
  std::string a;
  bool b = false;
  // The built-in help option is claimed as soon as the command exists, before Execute is called.
  EXPECT_EQ(command.AddStringOption(&a, "help", 'x', "", "").message(), "option --help already defined");
  EXPECT_EQ(command.AddBoolOption(&b, "hard", 'h', false, "").message(), "option -h already defined");
  // The refused attempt above must leave nothing behind, so the name "hard" is still free.
  EXPECT_FALSE(command.AddBoolOption(&b, "hard", 0, false, ""));
}

// ---------------------------------------------------------------------------------------------------------
// The plugin's root command through Main.

using testing::kHelp;

using testing::FailureText;

// Stands in for decode/validate/act: greets with the option's value, or fails on the input "no-check".
struct FakeRoad {
  // Stays unset until the road is called, which tells a road that was never reached from one that
  // got empty input.
  std::optional<std::string> input;
  plugin::EventRoad Road() {
    // The closure holds this, so the FakeRoad must outlive the road it hands out.
    return [this](std::string_view data, std::ostream& out) {
      input = std::string(data);
      if (data == "no-check") return Error::New("event does not contain check");
      // The greeting reads the variable at call time, so a correct line shows that the option was
      // stored before the road ran.
      out << "hello world: " << plugin::foo << "\n";
      return Error();
    };
  }
};

struct MainCase {
  Args args;
  std::string stdin_text;
  int status;
  std::string out;
  std::string err;
  bool reads_stdin;
};

TEST(PluginMainTest, Invocations) {
  // A large input, to show that standard input reaches the road complete.
  const std::string big(200000, 'x');
  // The rows fix which outcome wins when several apply. "extra" alone reports the missing option,
  // not the stray argument, because the required check precedes the run step. "-h extra" prints
  // help and succeeds, yet "-hx" fails since an option fault beats help.
  const MainCase cases[] = {
      {{"--foo", "bar"}, "{}", 0, "hello world: bar\n", "", true},
      {{"--foo=bar"}, "{}", 0, "hello world: bar\n", "", true},
      {{"-f", "bar"}, "{}", 0, "hello world: bar\n", "", true},
      {{"-f=bar"}, "{}", 0, "hello world: bar\n", "", true},
      {{"-fbar"}, "{}", 0, "hello world: bar\n", "", true},
      {{"--foo="}, "{}", 0, "hello world: \n", "", true},
      {{"--foo", ""}, "{}", 0, "hello world: \n", "", true},
      {{"--foo", "a", "--foo", "b"}, "{}", 0, "hello world: b\n", "", true},
      {{"--help=false", "-f", "x"}, "", 0, "hello world: x\n", "", true},
      {{"-f", "x"}, big, 0, "hello world: x\n", "", true},
      // Help, with or without the required option.
      {{"-h"}, "{}", 0, kHelp, "", false},
      {{"--help"}, "{}", 0, kHelp, "", false},
      {{"--help", "--foo", "x"}, "{}", 0, kHelp, "", false},
      {{"-f", "x", "-h"}, "{}", 0, kHelp, "", false},
      {{"-hf", "x"}, "{}", 0, kHelp, "", false},
      {{"-h", "extra"}, "{}", 0, kHelp, "", false},
      // The required option.
      {{}, "{}", 1, "", FailureText(R"(required flag(s) "foo" not set)"), false},
      {{"extra"}, "{}", 1, "", FailureText(R"(required flag(s) "foo" not set)"), false},
      {{"--", "--foo", "x"}, "{}", 1, "", FailureText(R"(required flag(s) "foo" not set)"), false},
      // Positional arguments: help on standard output, then the failure.
      {{"--foo", "x", "extra"}, "{}", 1, kHelp, FailureText("invalid argument(s) received"), false},
      {{"extra", "-fx"}, "{}", 1, kHelp, FailureText("invalid argument(s) received"), false},
      {{"-f", "x", "--", "-h"}, "{}", 1, kHelp, FailureText("invalid argument(s) received"), false},
      // Option faults.
      {{"--bar", "-f", "x"}, "{}", 1, "", FailureText("unknown flag: --bar"), false},
      {{"--foo=x", "-hx"}, "{}", 1, "", FailureText("unknown shorthand flag: 'x' in -x"), false},
      {{"-xyz"}, "{}", 1, "", FailureText("unknown shorthand flag: 'x' in -xyz"), false},
      {{"--foo"}, "{}", 1, "", FailureText("flag needs an argument: --foo"), false},
      {{"-f"}, "{}", 1, "", FailureText("flag needs an argument: 'f' in -f"), false},
      {{"-hf"}, "{}", 1, "", FailureText("flag needs an argument: 'f' in -f"), false},
      {{"---x"}, "{}", 1, "", FailureText("bad flag syntax: ---x"), false},
      {{"--=x", "-h"}, "{}", 1, "", FailureText("bad flag syntax: --=x"), false},
      {{"--help=maybe"}, "{}", 1, "",
       FailureText(R"(invalid argument "maybe" for "-h, --help" flag: )"
               R"(parsing "maybe": invalid syntax)"),
       false},
      // A failure of the event road.
      {{"-f", "x"}, "no-check", 1, "", FailureText("event does not contain check"), true},
  };
  for (const MainCase& c : cases) {
    // Just the first 20 characters of the input, so the 200000-byte row does not flood the failure
    // output.
    SCOPED_TRACE(::testing::PrintToString(c.args) + " stdin " + c.stdin_text.substr(0, 20));
    FakeRoad road;
    std::istringstream in(c.stdin_text);
    std::ostringstream out, err;
    EXPECT_EQ(plugin::Main(c.args, in, out, err, road.Road()), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
    if (c.reads_stdin) {
      EXPECT_EQ(road.input, c.stdin_text);
    } else {
      EXPECT_FALSE(road.input.has_value());
      // The read position is still at the start: a refused or help-only command line must not
      // consume standard input.
      EXPECT_EQ(in.tellg(), 0);
    }
  }
}

// A stream whose reads fail after a first chunk of data.
class FaultyBuf : public std::streambuf {
 protected:
  // The first call exposes both bytes as the get area. A reader that asks for more after them
  // triggers the throw.
  int_type underflow() override {
    if (!served_) {
      served_ = true;
      setg(data_, data_, data_ + 2);
      return traits_type::to_int_type(data_[0]);
    }
    throw std::runtime_error("read /dev/stdin: input/output error");
  }

 private:
  char data_[2] = {'{', '}'};
  bool served_ = false;
};

TEST(PluginMainTest, ReadFault) {
  FaultyBuf buf;
  std::istream in(&buf);
  FakeRoad road;
  std::ostringstream out, err;
  EXPECT_EQ(plugin::Main({"-f", "x"}, in, out, err, road.Road()), 1);
  EXPECT_EQ(out.str(), "");
  // The exception's own text has to reach the message; a check of the stream's state alone could
  // not supply it.
  EXPECT_EQ(err.str(), FailureText("failed to read stdin: read /dev/stdin: input/output error"));
  // Two bytes arrived before the fault. They must be dropped, not passed on as if they were the
  // complete input.
  EXPECT_FALSE(road.input.has_value());
  EXPECT_EQ(in.exceptions(), std::ios_base::goodbit);  // the caller's setting is back
}

}  // namespace
}  // namespace korvo
