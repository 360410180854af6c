#include "plugin/command.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

namespace korvo::plugin {

std::string foo;

namespace {

// Reads `in` to its end, refusing more than kMaxInput bytes. A stream fault gives the reader's
// message. The input is copied from the stream's buffer (for the plugin, the static 64 KiB one of
// its standard input) into the string, with no buffer on the stack (the plugin keeps within the
// stack it starts with), in chunks as large as what was read so far, from 4 KiB up to 64 KiB: a
// short input takes little room to fill. Room for a chunk is made only once more input is there,
// never for the byte that passes kMaxInput.
korvo::Result<std::string> ReadAll(std::istream& in) {
  constexpr size_t kFirstChunk = 4 * 1024, kChunk = 64 * 1024;
  const std::ios_base::iostate old_mask = in.exceptions();
  std::string data;
  korvo::Error e;
  try {
    in.exceptions(std::ios_base::badbit);
    while (!std::istream::traits_type::eq_int_type(in.peek(), std::istream::traits_type::eof())) {
      const size_t size = data.size();
      if (size == kMaxInput) {  // and there is more
        e = korvo::Error::New("the input is longer than " + std::to_string(kMaxInput) + " bytes");
        break;
      }
      data.resize(size + std::min(std::clamp(size, kFirstChunk, kChunk), kMaxInput - size));
      in.read(data.data() + size, static_cast<std::streamsize>(data.size() - size));
      data.resize(size + static_cast<size_t>(in.gcount()));
    }
  } catch (const std::bad_alloc&) {
    e = korvo::Error::New("out of memory");
  } catch (const std::exception& fault) {
    e = korvo::Error::New(fault.what());
  } catch (...) {
    e = korvo::Error::New("read fault");
  }
  in.clear();  // the stream is used up; clearing lets the caller's exception mask come back without a throw
  in.exceptions(old_mask);
  if (e) return e;
  return data;
}

}  // namespace

korvo::Error run(cli::Command& command, const std::vector<std::string>& positional, std::istream& in,
                 std::ostream& out, const EventRoad& road) {
  if (!positional.empty()) {
    out << command.HelpText();
    return korvo::Error::New("invalid argument(s) received");
  }
  korvo::Result<std::string> input = ReadAll(in);
  if (!input.ok()) return korvo::Error::New("failed to read stdin: " + input.error().message());
  try {
    return road(*input, out);
  } catch (const std::bad_alloc&) {
    // What the road held is released by now; the failure path needs little memory.
    return korvo::Error::New("out of memory");
  }
}

korvo::Result<std::unique_ptr<cli::Command>> configureRootCommand(std::istream& in, EventRoad road) {
  auto command =
      std::make_unique<cli::Command>("korvo-plugins-tarvex", "The Maltrem tarvex plugin for brindle");
  if (korvo::Error e = command->AddStringOption(&foo, "foo", 'f', "", "example")) return e;
  if (korvo::Error e = command->MarkRequired("foo")) return e;
  command->SetRun(
      [&in, road = std::move(road)](cli::Command& self, const std::vector<std::string>& positional) {
        return run(self, positional, in, self.Out(), road);
      });
  return command;
}

int Main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
         EventRoad road) {
  try {
    auto command = configureRootCommand(in, std::move(road));
    korvo::Error e = command.ok() ? (*command)->Execute(args, out, err) : command.error();
    if (e) {
      err << "error: " << e.message() << "\n";
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return OutOfMemory(err);
  }
}

int OutOfMemory(std::ostream& err) {
  err << "error: out of memory\n";
  return 1;
}

}  // namespace korvo::plugin
