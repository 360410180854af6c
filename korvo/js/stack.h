// Where deep recursive work runs: how much of the calling thread's stack it may
// take, and a thread of its own with a large stack for what needs more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo::js::internal {

// The address of the calling function's frame: recursive work measures the
// stack it has used from it.
inline std::uintptr_t FrameAddress() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// Of what is left of a caller's stack, this much is kept from the recursion:
// the frames that do not recurse (below the last level measured, and those
// that unwind the recursion when it outgrows its share) take it, and so does the
// start of the thread the work then moves to. The most measured, in an optimised
// build on x86-64 with AVX-512 registers (which the dynamic linker saves on the
// stack when it binds a symbol on first use) at a process's first check: 5.4 KiB
// below the last level measured, 4.7 KiB to start the thread. The address
// sanitizer's frames are larger, and so are those of a build without
// optimisation.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kStackKept = 16 << 10;
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t kStackKept = 7 << 10;
#else
inline constexpr std::size_t kStackKept = 12 << 10;
#endif

// The most of a caller's stack that recursive work takes.
inline constexpr std::size_t kStackShare = 64 << 10;

// What a stack that cannot be measured (a coroutine's) is taken to have left:
// kStackKept and 4 KiB for the recursion, which shallow work fits in.
inline constexpr std::size_t kUnmeasuredStackLeft = kStackKept + (4 << 10);

// How much of the calling thread's stack below `here` (the caller's frame,
// FrameAddress()) recursive work may take: what is left less kStackKept, at most
// kStackShare, and none where not even kStackKept is left. What is left is
// measured on the thread's own stack (ThreadStack, read once per thread), or on
// the alternate signal stack a handler runs on (sigaltstack); any other stack (a
// coroutine's, from ucontext or a fibre library) is taken to have
// kUnmeasuredStackLeft left.
std::size_t CallerStackShare(std::uintptr_t here);

// What work that does not fit in its share of the caller's stack is given on a
// large stack: `usable` bytes of it, which the work measures from its first
// frame there, and whether the stack is the full large one (`full`), which holds
// the deepest work allowed. The work returns false when it needed more than
// `usable`.
using LargeStackWork = bool (*)(void* context, std::size_t usable, bool full);

// Runs work(context, ...) on a new thread whose stack is large: the one the
// process keeps (256 MiB of address space, mapped by the first call that needs
// it, its pages given back lazily after each use) or, while another call uses
// that, one mapped for this call. Where the address space has no room for
// either, the largest smaller stack that can be mapped: work that outgrows it,
// or finds room for none, throws std::bad_alloc. An exception the work throws
// is thrown again on the calling thread, once the thread is done; a request to
// cancel the caller waits until then. 0, or the thread library's error number
// when no thread could be made.
//
// Nothing that a child forked meanwhile could wait on is left behind: the kept
// stack is published without a lock or guard, and a child forked while it is
// in use finds it free.
int RunOnLargeStack(LargeStackWork work, void* context);

// RunOnLargeStack with a callable: work(usable, full).
template <class Work>
int RunOnLargeStack(Work& work) {
  return RunOnLargeStack(
      [](void* context, std::size_t usable, bool full) { return (*static_cast<Work*>(context))(usable, full); },
      &work);
}

// A stack's lowest address and its end; both 0 when they cannot be told.
struct StackBounds {
  std::uintptr_t low = 0, high = 0;

  bool Holds(std::uintptr_t address) const { return low < address && address <= high; }
};

// The calling thread's own stack, read anew (CallerStackShare reads it once per
// thread). For the process's initial thread (the one exec started, known by its
// thread id; in a child forked by another thread there is none, which a handler
// run at each fork, registered when the library is loaded, tells), from what
// exec set up: the stack ends just above the program's file name, and grows
// down to the limit on its size, in the whole pages the kernel grows it by. For
// another thread, or where the limit does not tell (none is set),
// ThreadLibraryStack.
StackBounds ThreadStack();

// As the thread library tells it (pthread_getattr_np), which for the initial
// thread reads the process's memory map.
StackBounds ThreadLibraryStack();

}  // namespace korvo::js::internal
