// korvo-plugins-tarvex: reads one event from standard input and acts on it.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <ostream>
#include <new>
#include <stdexcept>
#include <streambuf>

#include "plugin/action.h"
#include "plugin/command.h"

namespace {

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT): a descriptor a parent left non-blocking
// answers EAGAIN where a blocking one would wait. A hang-up or an error counts as ready too: the read
// or write that follows tells which. False, with poll's errno in errno, when poll fails.
bool AwaitReady(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool WouldBlock(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK; }

// Standard input as a stream buffer that reports a failed read() instead of taking it for the end of
// input, and waits on a non-blocking descriptor until there is input.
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
      if (errno == EINTR || (WouldBlock(errno) && AwaitReady(STDIN_FILENO, POLLIN))) continue;
      throw std::runtime_error("read /dev/stdin: " + korvo::ErrnoText(errno));
    }
  }

 private:
  char buffer_[1 << 16];
};

// Standard output or error as a stream buffer that writes with write() and keeps the first write's
// error: output that is lost (a full disk, a closed descriptor) fails the run, with the reason. On a
// non-blocking descriptor it waits until the output can be written.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

  // The errno of the first write that failed, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  int sync() override {
    for (const char* p = pbase(); p < pptr() && error_ == 0;) {
      const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
      if (n >= 0) {
        p += n;
      } else if (errno != EINTR && !(WouldBlock(errno) && AwaitReady(fd_, POLLOUT))) {
        error_ = errno;  // the write's error, or poll's
      }
    }
    setp(buffer_, buffer_ + sizeof buffer_);  // after an error, what is left is lost
    return error_ == 0 ? 0 : -1;
  }

 private:
  int fd_;
  char buffer_[1 << 12];
  int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Running out of memory must end on the failure path, so:
  // - the standard streams stay in step with stdio: parting them (sync_with_stdio(false)) makes
  //   eight stream buffers, where nothing could catch std::bad_alloc, for two lines of output;
  // - the road keeps within the stack the process starts with (128 KiB and the arguments), with no
  //   large buffer on it: a stack that has to grow once the address space is used up ends the
  //   process with a segmentation fault. So the streams' buffers are static, and the input passes
  //   from the input stream's 64 KiB buffer into its string. Under a stack limit below 128 KiB the
  //   stack is that small: an event such as examples/event.json needs less than 32 KiB of it, and
  //   the expression check of a check's proxy requests takes only what it finds left before it
  //   moves to a stack of its own.
  // Standard error is written at once, as it is unbuffered. Only a failing run writes to it: lines
  // it cannot take (a full disk, a closed descriptor) change no status, but a pipe whose reader
  // has gone ends the run by SIGPIPE, as standard output does (status 141 in a shell).
  static StdinBuffer in_buffer;
  static OutputBuffer out_buffer(STDOUT_FILENO), err_buffer(STDERR_FILENO);
  std::istream in(&in_buffer);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  err.setf(std::ios_base::unitbuf);
  std::vector<std::string> args;
  try {
    args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  } catch (const std::bad_alloc&) {
    return korvo::plugin::OutOfMemory(err);
  }
  const int status = korvo::plugin::Main(args, in, out, err, korvo::plugin::HandleEvent);
  // Lines that never reached standard output fail the run, whatever its status was.
  if (!out.flush()) {
    err << "error: failed to write stdout: write /dev/stdout: " << korvo::ErrnoText(out_buffer.error()) << "\n";
    return 1;
  }
  return status;
}
