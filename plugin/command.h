// The root command of korvo-plugins-tarvex: its option, its run step and the process's failure path.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "korvo/util/error.h"

namespace korvo::plugin {

// The road of one event after it was read: decode, validate, act. It writes the action's lines to `out`.
using EventRoad = std::function<korvo::Error(std::string_view input, std::ostream& out)>;

// The most bytes read from standard input: 128 MiB. A longer input fails the read.
inline constexpr size_t kMaxInput = size_t{128} << 20;

// The value of the option --foo, written while the options are parsed and read by the action.
extern std::string foo;

// The run step: refuses positional arguments (after writing the help text to `out`), reads all of `in`
// (at most kMaxInput bytes) and hands it to `road`. Running out of memory on the road fails the run
// with "out of memory".
korvo::Error run(cli::Command& command, const std::vector<std::string>& positional, std::istream& in,
                 std::ostream& out, const EventRoad& road);

// The root command with the required option --foo; its run step reads the event from `in`.
korvo::Result<std::unique_ptr<cli::Command>> configureRootCommand(std::istream& in, EventRoad road);

// Runs the command on `args` (the arguments after the program name) and returns the exit status: 0 on
// success or a help request, 1 after writing "error: <message>" to `err` (also when memory runs out).
int Main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
         EventRoad road);

// The failure path of a run that ran out of memory before Main could take it: writes
// "error: out of memory" to `err` and returns the exit status, 1.
int OutOfMemory(std::ostream& err);

}  // namespace korvo::plugin
