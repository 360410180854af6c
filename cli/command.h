// A small command-line layer: one command with string and boolean options, a help option of its own,
// option parsing, help and usage texts, and the error output of a failed run.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/util/error.h"

namespace korvo::cli {

class Command {
 public:
  using RunFunc = std::function<korvo::Error(Command&, const std::vector<std::string>& positional)>;

  // `use` is the use text; its first word is the command name. The help option ("help", short form 'h',
  // "help for <name>") is added here.
  Command(std::string use, std::string short_description);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& Use() const { return use_; }
  std::string Name() const;

  void SetRun(RunFunc run) { run_ = std::move(run); }

  // Registers an option that stores its value in *value (set to the default now and at every Execute).
  // `shorthand` is 0 for an option without a short form. A name or short form already taken is refused.
  korvo::Error AddStringOption(std::string* value, std::string name, char shorthand,
                               std::string default_value, std::string usage);
  korvo::Error AddBoolOption(bool* value, std::string name, char shorthand, bool default_value,
                             std::string usage);

  // Marks an option required: Execute refuses a run in which it was not given.
  korvo::Error MarkRequired(std::string_view name);

  // The usage text ("Usage:", the use line, "Flags:" and one line per option) ending in a line end.
  std::string UsageText() const;
  // The short description, an empty line and the usage text.
  std::string HelpText() const;

  // The output stream of the running Execute (for the run step); std::cout outside of Execute.
  std::ostream& Out() const { return *out_; }

  // Parses `args` (the arguments after the program name) and runs the command. A help request writes the
  // help text to `out` and succeeds without running. On failure writes "Error: <message>", the usage text
  // and an empty line to `err`, and returns the error.
  korvo::Error Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

 private:
  struct Option {
    std::string name;
    char shorthand = 0;
    std::string usage;
    std::string default_value;  // as text: "true"/"false" for a boolean option
    std::string* string_value = nullptr;
    bool* bool_value = nullptr;  // set for a boolean option
    bool required = false;
    bool changed = false;
  };

  korvo::Error AddOption(Option option);
  Option* FindShorthand(char c);
  korvo::Error Set(Option& option, const std::string& value);
  korvo::Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);
  korvo::Error ParseLong(const std::string& arg, const std::vector<std::string>& args, size_t& next);
  korvo::Error ParseShort(const std::string& arg, const std::vector<std::string>& args, size_t& next);
  korvo::Error Run(const std::vector<std::string>& args);

  std::string use_;
  std::string short_;
  RunFunc run_;
  std::map<std::string, Option, std::less<>> options_;  // by long name, the order of the usage text
  bool help_ = false;
  std::ostream* out_;
};

}  // namespace korvo::cli
