// Where records held by reference, list storage and map nodes come from. A decode makes many of
// them (a metric point, its list of tags, each tag), and frees as many when the event goes;
// malloc's per-thread cache keeps only a handful of blocks of each size, so most of them went
// through its slow paths. Their blocks come from a cache of the thread's own instead: freed blocks,
// up to 1 MiB of them by their sizes, wait there for the next block of their size (malloc's own
// overhead comes on top: about 1.2 MB after large events, at most 2 MiB when all are of the
// smallest size, 16 bytes); they go back to malloc when the thread ends. The records, lists and maps
// are ordinary values: they may be copied, kept, and freed on any thread (a block freed on another
// thread joins that thread's cache, or goes back to malloc).
#pragma once

#include <cstddef>
#include <memory>

#include "korvo/util/sole_holder.h"

namespace korvo::core::v2::internal {

// A block of at least `size` bytes, aligned as malloc aligns; std::bad_alloc when there is none.
void* TakeBlock(size_t size);
// Gives back a block from TakeBlock of the same size.
void GiveBlock(void* block, size_t size) noexcept;

template <class T>
struct CachedAllocator {
  using value_type = T;
  CachedAllocator() = default;
  template <class U>
  CachedAllocator(const CachedAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(TakeBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { GiveBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const CachedAllocator<U>&) const noexcept {
    return true;
  }
};

// A new record for a reference, with its control block, in one block of the cache: an empty one,
// or a copy of `from`.
template <class T>
std::shared_ptr<T> NewRecord() {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  return std::allocate_shared<T>(CachedAllocator<T>{});
}
template <class T>
std::shared_ptr<T> NewRecord(const T& from) {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  return std::allocate_shared<T>(CachedAllocator<T>{}, from);
}

// The record a reference holds, ready to be read into: made when there is none, copied when another
// holder shares it (a copy of the record being read, such as the one a failed read goes back to),
// so that a read never changes a record it does not own. One that only this holder has is read
// into in place, after every use that other holders made of it on any thread: a key that comes
// again then costs no second copy, and reading stays linear.
template <class T>
T& OwnedForRead(std::shared_ptr<T>& ref) {
  if (!ref) {
    ref = NewRecord<T>();
  } else if (!SoleHolder(ref)) {
    ref = NewRecord<T>(*ref);
  }
  return *ref;
}

}  // namespace korvo::core::v2::internal
