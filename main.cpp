// korvo-plugins-tarvex: reads one event from standard input and acts on it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>

#include "plugin/action.h"
#include "plugin/command.h"

namespace {

// Standard input as a stream buffer that reports a failed read() instead of
// taking it for the end of input.
class StdinBuffer : public std::streambuf {
 protected:
  int_type underflow() override {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
      if (n > 0) {
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
      }
      if (n == 0) return traits_type::eof();
      if (errno != EINTR) throw std::runtime_error(std::string("read /dev/stdin: ") + std::strerror(errno));
    }
  }

 private:
  char buffer_[1 << 16];
};

}  // namespace

int main(int argc, char** argv) {
  // Running out of memory must end on the failure path, so:
  // - the standard streams stay in step with stdio: parting them (sync_with_stdio(false)) makes
  //   eight stream buffers, where nothing could catch std::bad_alloc, for two lines of output;
  // - the road keeps within the stack the process starts with (128 KiB and the arguments), with no
  //   large buffer on it: a stack that has to grow once the address space is used up ends the
  //   process with a segmentation fault. So the input's buffer is static.
  static StdinBuffer buffer;
  std::istream in(&buffer);
  std::vector<std::string> args;
  try {
    args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  } catch (const std::bad_alloc&) {
    return korvo::plugin::OutOfMemory(std::cerr);
  }
  const int status = korvo::plugin::Main(args, in, std::cout, std::cerr, korvo::plugin::HandleEvent);
  std::cout.flush();
  return status;
}
