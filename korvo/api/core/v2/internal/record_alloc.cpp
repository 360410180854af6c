#include "korvo/api/core/v2/internal/record_alloc.h"

#include <cstdlib>
#include <new>

#include "korvo/api/core/v2/internal/thread_end.h"

namespace korvo::core::v2::internal {
namespace {

constexpr size_t kGrain = 16;                  // block sizes are multiples of this
constexpr size_t kClasses = 64;                // cached sizes: 16 to 1024 bytes
constexpr size_t kMostHeld = size_t{1} << 20;  // bytes of free blocks a thread keeps

// Free blocks by size class, each linked through its first word. Trivially destructible, so it
// outlives every record of the thread and touching it never registers anything; Drain empties it
// when the thread ends.
struct Cache {
  void* head[kClasses];
  size_t held;
  bool drained_at_end;  // Drain is armed for this thread
  bool closed;          // the thread is ending: blocks go back to malloc
};
thread_local constinit Cache cache{};

void Drain(void*) {
  cache.closed = true;
  for (void*& head : cache.head) {
    while (head != nullptr) {
      void* next = *static_cast<void**>(head);
      std::free(head);
      head = next;
    }
  }
  cache.held = 0;
}

// Whether Drain will empty this thread's cache at its end: armed at the thread's first cached block.
bool DrainedAtEnd() noexcept {
  if (cache.drained_at_end) return true;
  static const ThreadEndHook drain(Drain);
  cache.drained_at_end = drain.Arm(&cache);
  return cache.drained_at_end;
}

size_t ClassOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

}  // namespace

void* TakeBlock(size_t size) {
  const size_t c = ClassOf(size);
  if (c < kClasses && cache.head[c] != nullptr) {
    void* block = cache.head[c];
    cache.head[c] = *static_cast<void**>(block);
    cache.held -= (c + 1) * kGrain;
    return block;
  }
  // A cached size is asked for at its class's full size, so that any block of the class serves.
  void* block = std::malloc(c < kClasses ? (c + 1) * kGrain : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void GiveBlock(void* block, size_t size) noexcept {
  const size_t c = ClassOf(size);
  const size_t bytes = (c + 1) * kGrain;
  if (c >= kClasses || cache.closed || cache.held + bytes > kMostHeld || !DrainedAtEnd()) {
    std::free(block);
    return;
  }
  *static_cast<void**>(block) = cache.head[c];
  cache.head[c] = block;
  cache.held += bytes;
}

}  // namespace korvo::core::v2::internal
