// Whether a shared object may be changed in place by the one holder left.
#pragma once

#include <memory>

namespace korvo {

// Whether `ref` is the only holder of its object, which the calling thread may then change or take
// apart. A count of one is final (no other holder is left to copy the pointer), but use_count()
// reads it relaxed, and the last other holder may have used the object on another thread before
// letting go of it. Letting go lowers the count with release order; copying the pointer once
// raises it with acquire order, reading that last drop, so every use before it happens before
// what the caller does next.
template <class T>
bool SoleHolder(const std::shared_ptr<T>& ref) {
  if (ref.use_count() != 1) return false;
  [[maybe_unused]] const std::shared_ptr<T> acquire = ref;
  return true;
}

}  // namespace korvo
