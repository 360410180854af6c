// Where deep recursive work runs: how much of the calling thread's stack it may
// take, and a thread of its own with a large stack for what needs more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo::js::internal {

// The address of the calling function's frame: recursive work measures the
// stack it has used from it.
inline std::uintptr_t FrameAddress() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// How much of the calling thread's stack, below the caller's frame, recursive
// work may take: up to 64 KiB, less where less is left, for it keeps 16 KiB of
// what is left free for the frames that do not recurse (48 KiB with the address
// sanitizer), and none where not even that is left. A stack the thread library
// does not know (a coroutine's, say) is given the whole 64 KiB.
std::size_t CallerStackShare();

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
int RunOnLargeStack(LargeStackWork work, void* context);

// RunOnLargeStack with a callable: work(usable, full).
template <class Work>
int RunOnLargeStack(Work& work) {
  return RunOnLargeStack(
      [](void* context, std::size_t usable, bool full) { return (*static_cast<Work*>(context))(usable, full); },
      &work);
}

// The calling thread's stack: its lowest address and its end, both 0 when
// they cannot be told.
struct StackBounds {
  std::uintptr_t low = 0, high = 0;
};

// As CallerStackShare measures the caller's stack, asked once per thread: for
// the main thread from what the kernel set up at exec (the end of the program's
// file name, the stack's limit), for another thread, or where that does not
// tell, ThreadLibraryStack.
StackBounds ThreadStack();

// As the thread library tells it (pthread_getattr_np), which for the main
// thread reads the process's memory map.
StackBounds ThreadLibraryStack();

}  // namespace korvo::js::internal
