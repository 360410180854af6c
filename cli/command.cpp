/*
 * Turns an argument list into option values and positional arguments, then calls the run function
 * or prints help. Options sit in one map keyed by long name, each with a pointer to the caller's
 * variable, which must stay alive as long as the command is executed. Execute puts the defaults
 * back, then Run has Parse walk the arguments; ParseLong and ParseShort share its index of the
 * next unread argument, so either can take a value from there. Errors travel back as return
 * values, and Execute prints them.
 */
#include "cli/command.h"

#include <cassert>

#include <algorithm>
#include <iostream>
#include <optional>

namespace korvo::cli {

namespace {

// The boolean option values: 1, t, T, TRUE, true, True and their false counterparts.
std::optional<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  // Other spellings, such as "tRUE" or an empty string, are no boolean, and Set turns them into an
  // error.
  return std::nullopt;
}

// A short option letter (one byte, read as the code point of its value) in single quotes, with the escapes
// of a quoted character.
std::string QuoteLetter(char letter) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Unsigned, so that a byte from 0x80 up compares and shifts as 128 to 255 where char is signed.
  const auto c = static_cast<unsigned char>(letter);
  std::string out = "'";
  switch (c) {
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    default:
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0xA1 || c == 0xAD) {  // C1 controls, no-break space, soft hyphen
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {  // U+00A1..U+00FF as UTF-8
        // Two bytes hold the code point: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
  }
  return out + "'";
}

std::string TrimRight(std::string s) {
  const auto end = s.find_last_not_of(" \t\n\v\f\r");
  // Text of white space alone finds no last character and is erased from 0, which leaves it empty.
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

}  // namespace

// The help option keeps a pointer to this object's help_, so a copied command would write its help
// request into the source object.
Command::Command(std::string use, std::string short_description)
    : use_(std::move(use)), short_(std::move(short_description)), out_(&std::cout) {
  // The first option of a new command: no name or shorthand can clash yet.
  [[maybe_unused]] const korvo::Error added = AddBoolOption(&help_, "help", 'h', false, "help for " + Name());
  // The call stays outside the assert, since NDEBUG removes the assert's expression and the help
  // option would go with it.
  assert(added.ok());
}

// Without a space, find gives npos and substr returns the whole use text.
std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

korvo::Error Command::AddOption(Option option) {
  if (options_.count(option.name) != 0)
    return korvo::Error::New("option --" + option.name + " already defined");
  if (option.shorthand != 0 && FindShorthand(option.shorthand) != nullptr) {
    return korvo::Error::New("option -" + std::string(1, option.shorthand) + " already defined");
  }
  // The key is copied from option.name before the option is moved into the node, because a pair
  // builds its first member first.
  options_.emplace(option.name, std::move(option));
  return {};
}

korvo::Error Command::AddStringOption(std::string* value, std::string name, char shorthand,
                                      std::string default_value, std::string usage) {
  *value = default_value;
  // default_value is moved from here, so the caller's variable has to be set before this call.
  return AddOption({.name = std::move(name),
                    .shorthand = shorthand,
                    .usage = std::move(usage),
                    .default_value = std::move(default_value),
                    .string_value = value});
}

korvo::Error Command::AddBoolOption(bool* value, std::string name, char shorthand, bool default_value,
                                    std::string usage) {
  *value = default_value;
  return AddOption({.name = std::move(name),
                    .shorthand = shorthand,
                    .usage = std::move(usage),
                    .default_value = default_value ? "true" : "false",
                    .bool_value = value});
}

korvo::Error Command::MarkRequired(std::string_view name) {
  const auto it = options_.find(name);
  if (it == options_.end()) return korvo::Error::New("no such flag -" + std::string(name));
  it->second.required = true;
  return {};
}

std::string Command::UsageText() const {
  std::string text = "Usage:\n  " + use_;
  if (use_.find("[flags]") == std::string::npos) text += " [flags]";
  text += "\n\nFlags:\n";

  std::vector<std::pair<std::string, std::string>> lines;  // left part, usage part
  size_t width = 0;
  for (const auto& [name, option] : options_) {
    // Both forms put six characters before "--name", which lines up the long names with and
    // without a short form.
    std::string left =
        option.shorthand != 0 ? std::string("  -") + option.shorthand + ", --" + name : "      --" + name;
    std::string right = option.usage;
    if (option.bool_value == nullptr) {
      left += " string";
      if (!option.default_value.empty()) right += " (default " + korvo::Quote(option.default_value) + ")";
    } else if (option.default_value == "true") {
      right += " (default true)";
    }
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string block;
  for (const auto& [left, right] : lines) {
    // With "  -c, --config string" (21) as the widest left part, "  -h, --help" (12) gets 21 - 12
    // + 3 = 12 spaces and the widest gets 3. The width is the maximum, so the subtraction cannot
    // wrap.
    block += left + std::string(width - left.size() + 3, ' ') + right + "\n";
  }
  return text + TrimRight(std::move(block)) + "\n";
}

std::string Command::HelpText() const {
  const std::string description = TrimRight(short_);
  return (description.empty() ? "" : description + "\n\n") + UsageText();
}

Command::Option* Command::FindShorthand(char c) {
  // 0 marks an option without a short form; without this test a NUL byte in a group would match
  // such an option.
  if (c == 0) return nullptr;
  for (auto& [name, option] : options_) {
    if (option.shorthand == c) return &option;
  }
  return nullptr;
}

// Stores the value and marks the option as given only once the text is accepted. A repeated option
// overwrites the earlier value, so the last one wins.
korvo::Error Command::Set(Option& option, const std::string& value) {
  if (option.bool_value != nullptr) {
    const std::optional<bool> parsed = ParseBool(value);
    if (!parsed) {
      const std::string names = option.shorthand != 0
                                    ? std::string("-") + option.shorthand + ", --" + option.name
                                    : "--" + option.name;
      return korvo::Error::New("invalid argument " + korvo::Quote(value) + " for " + korvo::Quote(names) +
                               " flag: parsing " + korvo::Quote(value) +
                               ": invalid syntax");
    }
    *option.bool_value = *parsed;
  } else {
    *option.string_value = value;
  }
  option.changed = true;
  return {};
}

// --name, --name=value or --name value.
korvo::Error Command::ParseLong(const std::string& arg, const std::vector<std::string>& args, size_t& next) {
  const std::string_view body = std::string_view(arg).substr(2);
  // body[0] exists because Parse handles a bare "--" before it calls this method.
  if (body[0] == '-' || body[0] == '=') return korvo::Error::New("bad flag syntax: " + arg);
  const size_t eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  const auto it = options_.find(name);
  if (it == options_.end()) return korvo::Error::New("unknown flag: --" + std::string(name));
  std::string value;
  if (eq != std::string_view::npos) {
    // "--name=" gives an empty value, which a string option accepts and a boolean refuses.
    value = body.substr(eq + 1);
  } else if (it->second.bool_value != nullptr) {
    // A boolean never takes the next argument: in "--help false", "false" becomes positional, and
    // only "--help=false" passes it as the value.
    value = "true";
  } else if (next < args.size()) {
    value = args[next++];
  } else {
    return korvo::Error::New("flag needs an argument: " + arg);
  }
  return Set(it->second, value);
}

// A group of short options: booleans may be grouped (-hf); an option with a value takes the rest of the
// group (-fvalue), the text after "=" (-f=value) or the next argument (-f value).
korvo::Error Command::ParseShort(const std::string& arg, const std::vector<std::string>& args, size_t& next) {
  std::string_view letters = std::string_view(arg).substr(1);
  while (!letters.empty()) {
    const char c = letters[0];
    Option* option = FindShorthand(c);
    if (option == nullptr) {
      return korvo::Error::New("unknown shorthand flag: " + QuoteLetter(c) + " in -" + std::string(letters));
    }
    std::string_view rest = letters.substr(1);
    std::string value;
    // Needs at least one character after "=". For a string option f, "-f=" therefore falls through
    // and stores "=" itself.
    if (letters.size() > 2 && letters[1] == '=') {
      value = letters.substr(2);
      rest = {};
    } else if (option->bool_value != nullptr) {
      value = "true";
    } else if (letters.size() > 1) {
      value = rest;
      rest = {};
    } else if (next < args.size()) {
      value = args[next++];
    } else {
      return korvo::Error::New("flag needs an argument: " + QuoteLetter(c) + " in -" + std::string(letters));
    }
    if (korvo::Error e = Set(*option, value)) return e;
    // Only a boolean leaves letters over. In "-hf x" with a string option f, h is set to true,
    // then f finds the group used up and takes "x".
    letters = rest;
  }
  return {};
}

korvo::Result<std::vector<std::string>> Command::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t next = 0; next < args.size();) {
    // next moves on before the argument is examined, so it already names the candidate value when
    // the option parsers read it.
    const std::string& arg = args[next++];
    korvo::Error e;
    // A lone "-" and an empty string are positional; the size test also guards the read of arg[1]
    // below.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
      break;
    } else if (arg[1] == '-') {
      e = ParseLong(arg, args, next);
    } else {
      e = ParseShort(arg, args, next);
    }
    if (e) return e;
  }
  return positional;
}

korvo::Error Command::Run(const std::vector<std::string>& args) {
  const korvo::Result<std::vector<std::string>> positional = Parse(args);
  if (!positional.ok()) return positional.error();
  // Comes before the required check, so help works without the required options. Parsing errors
  // still come first.
  if (help_ || !run_) {
    *out_ << HelpText();
    return {};
  }
  std::string missing;
  for (const auto& [name, option] : options_) {
    // Tests whether the option was given, not its value, so an explicit empty string satisfies it.
    // Names are joined in map order, as in "a", "b".
    if (option.required && !option.changed) missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
  }
  if (!missing.empty()) return korvo::Error::New("required flag(s) " + missing + " not set");
  return run_(*this, *positional);
}

korvo::Error Command::Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Clears what an earlier Execute left behind, including help_, which is registered like the
  // other options; otherwise one help request would affect later runs.
  for (auto& [name, option] : options_) {
    if (option.bool_value != nullptr) {
      *option.bool_value = option.default_value == "true";
    } else {
      *option.string_value = option.default_value;
    }
    option.changed = false;
  }
  out_ = &out;
  korvo::Error e = Run(args);
  // The caller's stream may be gone after this call, so out_ must not keep pointing at it.
  out_ = &std::cout;
  if (e) err << "Error: " << e.message() << "\n" << UsageText() << "\n";
  return e;
}

}  // namespace korvo::cli
