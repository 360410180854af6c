// Where the expression check runs: the caller's stack, measured where it can be (the thread's own
// stack, an alternate signal stack) and taken to be small where it cannot (a coroutine's); the
// initial thread told by what it is; and the large stack the check moves to, which a child forked
// meanwhile can use. Each test makes the stack or process it needs and fails when it cannot.
#include "korvo/js/stack.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <alloca.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvo/js/expressions.h"
#include "tests/helpers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace korvo::js {
namespace {

using internal::StackBounds;
using testing::Repeat;

std::string Arrays(std::size_t depth) { return Repeat("[", depth) + Repeat("]", depth); }

// The message of checking one expression.
std::string Check(const std::string& expression) {
  return ParseExpressions(std::vector<std::string>{expression}).message();
}

const std::string kTooDeep =
    "syntax error in expression 0: (anonymous): Line 1:10001 Nesting deeper than 10000 levels";

// Expressions and their messages: in the caller's share of its stack, or not, or too deep.
struct Verdict {
  std::string expression, message;
};
const Verdict kVerdicts[] = {
    {"entity.system.os == 'linux'", ""},
    {"a b", "syntax error in expression 0: (anonymous): Line 1:3 Unexpected identifier"},
    {Arrays(200), ""},
    {Arrays(10000), ""},
    {Arrays(10001), kTooDeep},
};

// Memory of `size` bytes with `painted` bytes under it filled with a pattern, for a stack: what is
// written under the stack shows in the pattern. Mapped (with a page under the pattern that no one
// may touch) or from the allocator.
class PaintedStack {
 public:
  static constexpr unsigned char kPaint = 0xA5;

  PaintedStack(std::size_t size, std::size_t painted, bool mapped) : size_(size), painted_(painted), mapped_(mapped) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (mapped) {
      void* m = mmap(nullptr, page + painted + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED || mprotect(m, page, PROT_NONE) != 0) return;
      base_ = static_cast<char*>(m) + page;
    } else {
      base_ = static_cast<char*>(std::malloc(painted + size));
    }
    if (base_ != nullptr) std::memset(base_, kPaint, painted + size);
  }
  ~PaintedStack() {
    if (base_ == nullptr) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (mapped_) {
      munmap(base_ - page, page + painted_ + size_);
    } else {
      std::free(base_);
    }
  }
  PaintedStack(const PaintedStack&) = delete;
  PaintedStack& operator=(const PaintedStack&) = delete;

  bool ok() const { return base_ != nullptr; }
  char* stack() const { return base_ + painted_; }
  std::size_t size() const { return size_; }

  // The bytes under the stack that were written.
  std::size_t WrittenUnder() const {
    std::size_t written = 0;
    for (std::size_t i = 0; i < painted_; ++i) written += static_cast<unsigned char>(base_[i]) != kPaint;
    return written;
  }

 private:
  std::size_t size_, painted_;
  bool mapped_;
  char* base_ = nullptr;
};

// Under the address sanitizer a coroutine tells it of each switch of stacks, as coroutine libraries
// do; elsewhere these do nothing.
#if defined(__SANITIZE_ADDRESS__)
void StartSwitch(void** fake_stack, const void* bottom, std::size_t size) {
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
}
void FinishSwitch(void* fake_stack, const void** bottom, std::size_t* size) {
  __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
}
#else
void StartSwitch(void**, const void*, std::size_t) {}
void FinishSwitch(void*, const void**, std::size_t*) {}
#endif

// Runs `body` on a coroutine (ucontext) on `stack`, and returns once it is done.
void RunOnCoroutine(const PaintedStack& stack, const std::function<void()>& body) {
  static thread_local const std::function<void()>* current = nullptr;
  static thread_local const void* caller_bottom = nullptr;
  static thread_local std::size_t caller_size = 0;
  ucontext_t caller{}, coroutine{};
  ASSERT_EQ(getcontext(&coroutine), 0);
  coroutine.uc_stack.ss_sp = stack.stack();
  coroutine.uc_stack.ss_size = stack.size();
  coroutine.uc_link = &caller;
  current = &body;
  makecontext(
      &coroutine,
      [] {
        FinishSwitch(nullptr, &caller_bottom, &caller_size);
        (*current)();
        StartSwitch(nullptr, caller_bottom, caller_size);  // back to the caller, for good
      },
      0);
  void* fake_stack = nullptr;
  StartSwitch(&fake_stack, stack.stack(), stack.size());
  ASSERT_EQ(swapcontext(&caller, &coroutine), 0);
  FinishSwitch(fake_stack, nullptr, nullptr);
}

// Runs `body` in a handler of SIGUSR1 on the alternate signal stack `stack`, and returns once it is
// done.
void RunOnAlternateStack(const PaintedStack& stack, const std::function<void()>& body) {
  static const std::function<void()>* current = nullptr;
  stack_t alternate{}, old_alternate{};
  alternate.ss_sp = stack.stack();
  alternate.ss_size = stack.size();
  ASSERT_EQ(sigaltstack(&alternate, &old_alternate), 0);
  struct sigaction action{}, old_action{};
  action.sa_handler = [](int) { (*current)(); };
  action.sa_flags = SA_ONSTACK;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old_action), 0);
  current = &body;
  raise(SIGUSR1);
  sigaction(SIGUSR1, &old_action, nullptr);
  sigaltstack(&old_alternate, nullptr);
}

// The size of alternate signal stack the system recommends, 13,504 bytes on x86-64 with AVX-512;
// the address sanitizer's frames need more.
std::size_t SignalStackSize() {
  const auto recommended = static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ));
#if defined(__SANITIZE_ADDRESS__)
  return std::max<std::size_t>(recommended, 32 << 10);
#else
  return recommended;
#endif
}

// On a stack that the check cannot measure (a coroutine's, its stack mapped or from the allocator)
// it takes only a small share and moves deeper nesting to its large stack; on an alternate signal
// stack it measures that stack. Either way every verdict is right and nothing under the stack is
// written.
TEST(CallerStack, CoroutinesAndSignalHandlers) {
  const struct {
    const char* name;
    std::size_t size;
    bool mapped;
    void (*run)(const PaintedStack&, const std::function<void()>&);
  } places[] = {
      {"a coroutine, its stack mapped", 32 << 10, true, RunOnCoroutine},
      {"a coroutine, its stack from malloc", 32 << 10, false, RunOnCoroutine},
      {"a handler on an alternate signal stack", SignalStackSize(), true, RunOnAlternateStack},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    const PaintedStack stack(place.size, 96 << 10, place.mapped);
    ASSERT_TRUE(stack.ok());
    std::vector<std::string> messages;
    place.run(stack, [&] {
      for (const Verdict& v : kVerdicts) messages.push_back(Check(v.expression));
    });
    ASSERT_EQ(messages.size(), std::size(kVerdicts));
    for (std::size_t i = 0; i < messages.size(); ++i)
      EXPECT_EQ(messages[i], kVerdicts[i].message) << kVerdicts[i].expression.substr(0, 30);
    EXPECT_EQ(stack.WrittenUnder(), 0u);
  }
}

// The check's reading of the calling thread's stack agrees with the thread library's.
void ExpectAgreement() {
  const StackBounds ours = internal::ThreadStack(), library = internal::ThreadLibraryStack();
  EXPECT_NE(ours.low, 0u);
  EXPECT_EQ(ours.low, library.low);
  EXPECT_TRUE(ours.Holds(internal::FrameAddress()));
}

// The expectations of a child process (a death test's, or one it forks): the test framework
// reports nothing from a child, so their failures, on any thread, are collected and given on
// standard error at the end, where the death test shows them.
class ChildExpectations {
 public:
  ChildExpectations() : reporter_(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures_) {}

  // Ends the process: status 0 when no expectation failed, else 1. No exit handlers run: the leak
  // sanitizer's would need a thread, which a child may not have.
  [[noreturn]] void End() {
    for (int i = 0; i < failures_.size(); ++i) {
      const ::testing::TestPartResult& failure = failures_.GetTestPartResult(i);
      std::fprintf(stderr, "%s:%d: %s\n", failure.file_name(), failure.line_number(), failure.message());
    }
    std::fflush(stderr);
    std::_Exit(failures_.size() == 0 ? 0 : 1);
  }

 private:
  ::testing::TestPartResultArray failures_;
  ::testing::ScopedFakeTestPartResultReporter reporter_;
};

TEST(CallerStack, BoundsAgreeWithTheThreadLibrary) {
  ASSERT_EQ(getpid(), gettid()) << "the tests run on the initial thread";
  ExpectAgreement();
  std::thread(ExpectAgreement).join();
}

// The initial thread's stack, under a limit that is no whole number of pages: the kernel grows the
// stack by whole pages, so 67 KiB is 64 KiB of stack.
void UnderAnOddLimit(ChildExpectations&) {
  ExpectAgreement();
  const StackBounds ours = internal::ThreadStack();
  EXPECT_EQ(ours.high - ours.low, std::size_t{64} << 10);
}

// A thread with a 32 KiB stack, under a limit far past every stack: its stack is its own.
void AThreadUnderAHugeLimit(ChildExpectations&) {
  EXPECT_TRUE(testing::RunOnThreadWithStack(32 << 10, [] {
    ExpectAgreement();
    EXPECT_EQ(Check(Arrays(300)), "");
    EXPECT_EQ(Check(Arrays(10001)), kTooDeep);
  }));
}

// A child forked by a thread that is not the initial one, under a limit far past every stack: its
// one thread is not the initial thread, and its stack is the one the thread library gave it.
void AChildOfAThreadUnderAHugeLimit(ChildExpectations& expectations) {
  int status = -1;
  std::thread([&] {
    const pid_t child = fork();
    if (child == 0) {
      ExpectAgreement();
      EXPECT_EQ(Check(Arrays(300)), "");
      expectations.End();
    }
    waitpid(child, &status, 0);
  }).join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status: " << status;
}

// The initial thread is told by what it is, not by where its stack may reach: a limit raised at
// run time past every other stack does not make another thread look like it.
TEST(CallerStackDeathTest, TheInitialThread) {
  constexpr rlim_t kTiB = rlim_t{1} << 40;
  const struct {
    const char* name;
    rlim_t limit;
    void (*body)(ChildExpectations&);
  } cases[] = {
      {"67 KiB", 67 << 10, UnderAnOddLimit},
      {"1 TiB, a thread", kTiB, AThreadUnderAHugeLimit},
      {"1 TiB, a child forked by a thread", kTiB, AChildOfAThreadUnderAHugeLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto under_the_limit = [&c] {
      ChildExpectations expectations;
      const rlimit limit{c.limit, c.limit};
      if (setrlimit(RLIMIT_STACK, &limit) != 0) std::_Exit(2);
      c.body(expectations);
      expectations.End();
    };
    EXPECT_EXIT(under_the_limit(), ::testing::ExitedWithCode(0), "");
  }
}

// Calls f() from a frame with `left` bytes of the calling thread's stack below it.
__attribute__((noinline)) void WithStackLeft(std::size_t left, const std::function<void()>& f) {
  const std::uintptr_t here = internal::FrameAddress();
  const StackBounds stack = internal::ThreadStack();
  ASSERT_TRUE(stack.Holds(here));
  ASSERT_GT(here - stack.low, left + 1024);
  volatile char* room = static_cast<char*>(alloca(here - stack.low - left));
  room[0] = 0;
  f();
}

// With no thread to be had (an unprivileged user's quota of processes used up), what the caller's
// stack holds is checked there, however little is left; only what it does not hold needs the
// thread, and says so.
void CheckWithoutThreads() {
  ChildExpectations expectations;
  if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);  // root's processes know no quota
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(3);
  try {
    std::thread([] {}).join();
    std::_Exit(4);  // a thread was made after all: the test proves nothing
  } catch (const std::system_error&) {
  }
  const std::string no_thread =
      "cannot check expression 0: could not make a thread with a larger stack: resource temporarily unavailable";
  // Called with `left` bytes of the thread's stack left, or (left 0) in a handler on an alternate
  // signal stack of 256 KiB, which the check measures too.
  const struct {
    std::size_t left;
    std::string expression, message;
  } cases[] = {
      {internal::kStackKept + (4 << 10), "entity.system.os == 'linux'", ""},
      {internal::kStackKept + (4 << 10), "a b", kVerdicts[1].message},
      {internal::kStackKept + (4 << 10), Arrays(200), no_thread},
      {internal::kStackKept + (64 << 10), Arrays(20), ""},
      {0, Arrays(20), ""},
      {0, Arrays(200), no_thread},
  };
  const PaintedStack signal_stack(256 << 10, 0, true);
  for (const auto& c : cases) {
    const auto check = [&c] { EXPECT_EQ(Check(c.expression), c.message) << c.left << ": " << c.expression; };
    if (c.left != 0) {
      WithStackLeft(c.left, check);
    } else {
      RunOnAlternateStack(signal_stack, check);
    }
  }
  expectations.End();
}

TEST(CallerStackDeathTest, LittleStackAndNoThread) {
  EXPECT_EXIT(CheckWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

// The address sanitizer's allocator (as GCC 12 ships it) is not made safe across fork: a child
// forked while another thread allocates waits in it for ever, whatever the library does. The test
// that forks amid a check runs where the C library's allocator is used.
#if !defined(__SANITIZE_ADDRESS__)

// A multithreaded process that forks while another of its threads makes its first deep check (and
// maps the large stack, or uses it): each child's own deep checks end, with the right verdicts.
// Each trial is a process that has made no deep check yet, forked from one that never makes one;
// its main thread forks children one after another until the check is done.
int ForkDuringTheFirstDeepCheck(std::chrono::microseconds delay) {
  std::atomic<bool> started{false}, done{false};
  std::string first;
  std::thread thread([&] {
    started = true;
    first = Check(Arrays(300));
    done = true;
  });
  while (!started) {
  }
  for (const auto until = std::chrono::steady_clock::now() + delay; std::chrono::steady_clock::now() < until;) {
  }
  std::vector<pid_t> children;
  do {
    const pid_t child = fork();
    if (child == 0) {
      alarm(5);  // a child that waits for ever ends by SIGALRM
      const std::string wrong = "syntax error in expression 0: (anonymous): Line 1:602 Unexpected identifier";
      std::_Exit(Check(Arrays(300)).empty() && Check(Arrays(300) + " b") == wrong ? 0 : 1);
    }
    children.push_back(child);
  } while (!done && children.size() < 8);
  thread.join();
  int worst = first.empty() ? 0 : 1;
  for (const pid_t child : children) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
      worst = std::max(worst, 2);
    } else if (WIFSIGNALED(status)) {
      worst = std::max(worst, 128 + WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
      worst = std::max(worst, 3);
    }
  }
  return worst;
}

void ForkDuringFirstDeepChecks() {
  int failed = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const pid_t process = fork();
    if (process == 0) std::_Exit(ForkDuringTheFirstDeepCheck(std::chrono::microseconds(trial % 30)));
    int status = 0;
    if (process < 0 || waitpid(process, &status, 0) != process || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "trial %d: status %d\n", trial, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      ++failed;
    }
  }
  std::fflush(stderr);
  std::_Exit(failed == 0 ? 0 : 1);
}

TEST(LargeStackDeathTest, ForkDuringAFirstDeepCheck) {
  // A fresh process (the test binary run again), in which no check has been made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ForkDuringFirstDeepChecks(), ::testing::ExitedWithCode(0), "");
}

#endif  // !defined(__SANITIZE_ADDRESS__)

}  // namespace
}  // namespace korvo::js
