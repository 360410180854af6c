#include "korvo/js/stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

namespace korvo::js::internal {

namespace {

// 10,000 levels of the expression check take up to 8 MiB, and up to 66 MiB in
// builds with the address sanitizer and no optimisation.
constexpr std::size_t kLargeStack = std::size_t{256} << 20;
// Where the address space is limited, smaller stacks are tried, halving down
// to this one: less deep work may still fit.
constexpr std::size_t kSmallestStack = 256 << 10;
// Left unused at a stack's end: 1 MiB, or a quarter of a smaller stack.
constexpr std::size_t StackReserve(std::size_t stack) { return std::min<std::size_t>(1 << 20, stack / 4); }

// --- What the process keeps, across forks too ------------------------------
// Set up without a lock or guard: a child forked meanwhile waits on nothing.

// A child forked by a thread other than the initial one has no initial thread:
// its one thread runs on the stack the thread library gave it.
std::atomic<bool> initial_thread_gone{false};
thread_local constinit bool forking_from_initial_thread = false;

bool IsInitialThread() {
  return gettid() == getpid() && !initial_thread_gone.load(std::memory_order_relaxed);
}

// The large stack the process keeps (AcquireKeptStack), and whether a call is
// using it.
std::atomic<void*> kept_stack{nullptr};
std::atomic<bool> kept_stack_in_use{false};

// Around a fork: the child learns whether its thread is the initial one, and
// finds the kept stack free, for the thread that used it is not in the child.
// Each handler makes only calls that are safe in a signal handler.
void BeforeFork() { forking_from_initial_thread = IsInitialThread(); }
void InForkedChild() {
  if (!forking_from_initial_thread) initial_thread_gone.store(true, std::memory_order_relaxed);
  kept_stack_in_use.store(false, std::memory_order_relaxed);
}
[[maybe_unused]] const int fork_handlers = pthread_atfork(BeforeFork, nullptr, InForkedChild);

// --- The caller's stack ---------------------------------------------------

// The initial thread's stack, from what the kernel set up at exec: it ends just
// above the program's file name, the first string exec put on it, and may grow
// down to the limit on its size, by whole pages. (The thread library would read
// the process's memory map for it, which takes a fifth of a millisecond.)
std::optional<StackBounds> InitialThreadStack() {
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  rlimit limit{};
  if (name == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0) return std::nullopt;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t high = (reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*) +
                               page - 1) / page * page;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= high) return std::nullopt;
  return StackBounds{high - limit.rlim_cur / page * page, high};
}

// The calling thread's own stack, read once per thread.
thread_local constinit struct {
  StackBounds bounds;
  bool read;
} own_stack{};

// What is left below `here` where the thread's own stack, once read, does not
// hold it: on the alternate signal stack the thread runs a handler on, or on a
// stack that cannot be measured.
__attribute__((noinline)) std::size_t StackLeftOffOwn(std::uintptr_t here) {
  if (!own_stack.read) {
    own_stack.bounds = ThreadStack();
    own_stack.read = true;
    if (own_stack.bounds.Holds(here)) return here - own_stack.bounds.low;
  }
  stack_t alternate{};
  if (sigaltstack(nullptr, &alternate) == 0 && (alternate.ss_flags & SS_ONSTACK) != 0) {
    const auto low = reinterpret_cast<std::uintptr_t>(alternate.ss_sp);
    if (const StackBounds on{low, low + alternate.ss_size}; on.Holds(here)) return here - on.low;
  }
  return kUnmeasuredStackLeft;
}

// --- The large stack ------------------------------------------------------

// A stack for a thread of ours: address space, its pages touched only as deep
// as the work goes, with a guard page at the low end where it would run out.
// Null when the address space has no room for it.
void* MapStack(std::size_t size) {
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
  if (base == MAP_FAILED) return nullptr;
  if (mprotect(base, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE) != 0) {
    munmap(base, size);
    return nullptr;
  }
  return base;
}

// A stack mapped for one call, unmapped after it.
class StackMapping {
 public:
  explicit StackMapping(std::size_t size) : size_(size), base_(MapStack(size)) {}
  ~StackMapping() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  StackMapping(const StackMapping&) = delete;
  StackMapping& operator=(const StackMapping&) = delete;

  void* base() const { return base_; }

 private:
  std::size_t size_;
  void* base_;
};

// The large stack the process keeps: mapped on first need, so that later deep
// work does not fault its pages in again, and given back lazily after each use
// (MADV_FREE: the kernel takes the pages only when memory runs short). One call
// uses it at a time: the one that sets kept_stack_in_use, which alone maps it
// when it is not there yet. Null when it is in use or cannot be mapped.
void* AcquireKeptStack() {
  if (kept_stack_in_use.exchange(true, std::memory_order_acquire)) return nullptr;
  void* stack = kept_stack.load(std::memory_order_relaxed);
  if (stack == nullptr) {
    stack = MapStack(kLargeStack);
    if (stack == nullptr) {
      kept_stack_in_use.store(false, std::memory_order_release);
      return nullptr;
    }
    kept_stack.store(stack, std::memory_order_relaxed);
  }
  return stack;
}

void ReleaseKeptStack(void* stack) {
  madvise(stack, kLargeStack, MADV_FREE);
  kept_stack_in_use.store(false, std::memory_order_release);
}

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

}  // namespace

std::size_t CallerStackShare(std::uintptr_t here) {
  const StackBounds& own = own_stack.bounds;
  const std::size_t left = own.Holds(here) ? here - own.low : StackLeftOffOwn(here);
  return left > kStackKept ? std::min(kStackShare, left - kStackKept) : 0;
}

__attribute__((noinline)) int RunOnLargeStack(LargeStackWork work, void* context) {
  bool fits = false;
  if (void* stack = AcquireKeptStack()) {
    struct Releaser {
      void* stack;
      ~Releaser() { ReleaseKeptStack(stack); }
    } releaser{stack};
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
  if (IsInitialThread()) {
    if (const std::optional<StackBounds> initial = InitialThreadStack()) return *initial;
  }
  return ThreadLibraryStack();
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
