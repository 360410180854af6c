// Whether a shared object may be changed in place by the one holder left.
#pragma once

#include <memory>

namespace korvo {

// Whether `ref` is the only holder of its object, which the calling thread may then change or take
// apart. A count of one is final (no other holder is left to copy the pointer), but use_count()
// reads it relaxed, and the last other holder may have used the object on another thread before
// letting go of it: its drop lowered the count with an acquire-release decrement, whose release
// half orders those uses before it.
//
// The copy made here is what orders them before the caller's writes, and must stay. Its increment
// may be relaxed (the standard library chooses: acquire-release in libstdc++, relaxed in libc++),
// so the increment alone orders nothing. But it is a read-modify-write, so it continues the release
// sequence that the last other holder's drop began; the copy's own drop, on leaving this function,
// is an acquire-release decrement that reads the increment's value, and so synchronizes with that
// drop. Every use before the drop then happens before what the caller does next. A fence
// (std::atomic_thread_fence) would order the same, but GCC's ThreadSanitizer does not model fences
// and warns about them.
template <class T>
bool SoleHolder(const std::shared_ptr<T>& ref) {
  if (ref.use_count() != 1) return false;
  [[maybe_unused]] const std::shared_ptr<T> acquire = ref;
  return true;
}

}  // namespace korvo
