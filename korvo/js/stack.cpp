#include "korvo/js/stack.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

namespace korvo::js::internal {

namespace {

// The most of the caller's stack that recursive work takes before it moves to
// a large stack.
constexpr std::size_t kCallerStackShare = 64 << 10;
// Of what is left of the caller's stack, this much is never given to the
// recursion: it holds the frames beyond the last measured level, the unwinding
// of the move to the large stack and the start of its thread. Frames are several
// times larger with the address sanitizer and no optimisation.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCallerStackKept = 48 << 10;
#else
constexpr std::size_t kCallerStackKept = 16 << 10;
#endif
// 10,000 levels of the expression check take up to 8 MiB, and up to 66 MiB in
// builds with the address sanitizer and no optimisation.
constexpr std::size_t kLargeStack = std::size_t{256} << 20;
// Where the address space is limited, smaller stacks are tried, halving down
// to this one: less deep work may still fit.
constexpr std::size_t kSmallestStack = 256 << 10;
// Left unused at a stack's end: 1 MiB, or a quarter of a smaller stack.
constexpr std::size_t StackReserve(std::size_t stack) { return std::min<std::size_t>(1 << 20, stack / 4); }

// A stack for a thread of ours: address space, its pages touched only as deep
// as the work goes, with a guard page at the low end where it would run out.
// Empty when the address space has no room for it.
class StackMapping {
 public:
  explicit StackMapping(std::size_t size) : size_(size) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                      -1, 0);
    if (base == MAP_FAILED) return;
    if (mprotect(base, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE) != 0) {
      munmap(base, size);
      return;
    }
    base_ = base;
  }
  ~StackMapping() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  StackMapping(const StackMapping&) = delete;
  StackMapping& operator=(const StackMapping&) = delete;

  void* base() const { return base_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  void* base_ = nullptr;
};

// The large stack: mapped on first need and kept, so that later deep work does
// not fault its pages in again; after each use its pages are given back lazily
// (MADV_FREE: the kernel takes them only when memory runs short). One call uses
// it at a time; a second one meanwhile maps a stack of its own.
class LargeStack {
 public:
  static LargeStack& Get() {
    static LargeStack stack;
    return stack;
  }

  // The stack, or null when it is in use or could not be mapped.
  void* Acquire() { return mapping_.base() != nullptr && mutex_.try_lock() ? mapping_.base() : nullptr; }

  void Release() {
    madvise(mapping_.base(), kLargeStack, MADV_FREE);
    mutex_.unlock();
  }

 private:
  LargeStack() : mapping_(kLargeStack) {}

  std::mutex mutex_;
  StackMapping mapping_;
};

// Runs the work on a new thread with the stack of `size` bytes at `stack`, and
// sets `fits` to what it returned. 0, or the thread library's error number when
// the thread could not be made.
int RunOnThread(LargeStackWork work, void* context, void* stack, std::size_t size, bool& fits) {
  struct Job {
    LargeStackWork work;
    void* context;
    std::size_t size;
    bool fits;
    std::exception_ptr fault;
  } job{work, context, size, false, nullptr};
  pthread_attr_t attr;
  if (const int error = pthread_attr_init(&attr)) return error;
  pthread_t thread;
  int error = pthread_attr_setstack(&attr, stack, size);
  if (error == 0) {
    error = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          auto* j = static_cast<Job*>(arg);
          // An exception must not leave the thread (that ends the process): the
          // caller throws it again.
          try {
            j->fits = j->work(j->context, j->size - StackReserve(j->size), j->size == kLargeStack);
          } catch (...) {
            j->fault = std::current_exception();
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attr);
  if (error != 0) return error;
  // The thread works in this frame until it ends: a request to cancel the caller waits until then
  // (pthread_join is a cancellation point).
  int cancel_state = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
  pthread_join(thread, nullptr);
  pthread_setcancelstate(cancel_state, nullptr);
  if (job.fault) std::rethrow_exception(job.fault);
  fits = job.fits;
  return 0;
}

// The main thread's stack, when `here` is on it, from what the kernel set up:
// it ends just above the program's file name, the first string exec put on it,
// and may grow down to the limit on its size. (The thread library would read
// the process's memory map for it, which takes a fifth of a millisecond.)
std::optional<StackBounds> MainThreadStack(std::uintptr_t here) {
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  rlimit limit{};
  if (name == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0) return std::nullopt;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t high = (reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*) +
                               page - 1) / page * page;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= high) return std::nullopt;
  const std::uintptr_t low = high - limit.rlim_cur;
  if (here <= low || here > high) return std::nullopt;
  return StackBounds{low, high};
}

__attribute__((noinline, cold)) StackBounds AskStackBounds() {
  if (const std::optional<StackBounds> main = MainThreadStack(FrameAddress())) return *main;
  return ThreadLibraryStack();
}

// Asked once per thread.
thread_local constinit struct {
  StackBounds bounds;
  bool asked;
} thread_stack{};

}  // namespace

std::size_t CallerStackShare() {
  const std::uintptr_t here = FrameAddress();
  const StackBounds stack = ThreadStack();
  if (here <= stack.low || here > stack.high) return kCallerStackShare;
  const std::size_t left = here - stack.low;
  return left > kCallerStackKept ? std::min(kCallerStackShare, left - kCallerStackKept) : 0;
}

__attribute__((noinline)) int RunOnLargeStack(LargeStackWork work, void* context) {
  bool fits = false;
  LargeStack& shared = LargeStack::Get();
  if (void* stack = shared.Acquire()) {
    struct Releaser {
      LargeStack& shared;
      ~Releaser() { shared.Release(); }
    } releaser{shared};
    return RunOnThread(work, context, stack, kLargeStack, fits);
  }
  for (std::size_t size = kLargeStack; size >= kSmallestStack; size /= 2) {
    const StackMapping stack(size);
    if (stack.base() == nullptr) continue;
    if (const int error = RunOnThread(work, context, stack.base(), size, fits)) return error;
    if (!fits) break;
    return 0;
  }
  throw std::bad_alloc();
}

StackBounds ThreadStack() {
  if (!thread_stack.asked) {
    thread_stack.bounds = AskStackBounds();
    thread_stack.asked = true;
  }
  return thread_stack.bounds;
}

StackBounds ThreadLibraryStack() {
  StackBounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) {
    b.low = reinterpret_cast<std::uintptr_t>(low);
    b.high = b.low + size;
  }
  pthread_attr_destroy(&attr);
  return b;
}

}  // namespace korvo::js::internal
