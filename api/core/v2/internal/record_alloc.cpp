#include "api/core/v2/internal/record_alloc.h"

#include <cstdlib>
#include <new>

namespace korvo::core::v2::internal {
namespace {

constexpr size_t kGrain = 16;                  // block sizes are multiples of this
constexpr size_t kClasses = 64;                // cached sizes: 16 to 1024 bytes
constexpr size_t kMostHeld = size_t{1} << 20;  // bytes of free blocks a thread keeps

// Free blocks by size class, each linked through its first word. Trivially destructible, so it
// outlives every record of the thread; Drain empties it when the thread ends.
struct Cache {
  void* head[kClasses];
  size_t held;
  bool closed;  // the thread is ending: blocks go back to malloc
};
thread_local constinit Cache cache{};

struct Drain {
  Drain() = default;
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  ~Drain() {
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
};
thread_local Drain drain;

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
  if (c >= kClasses || cache.closed || cache.held + bytes > kMostHeld) {
    std::free(block);
    return;
  }
  static_cast<void>(drain);  // the thread's first cached block: Drain will empty the cache at its end
  *static_cast<void**>(block) = cache.head[c];
  cache.head[c] = block;
  cache.held += bytes;
}

}  // namespace korvo::core::v2::internal
