// A hook that gives back what a thread keeps for itself (the block cache, the writers' kept room)
// when the thread ends.
//
// Not a thread_local with a destructor: glibc registers such a destructor, when the thread first
// touches the variable, with a calloc, and ends the process when that calloc fails; the first touch
// can come exactly when memory has run out (a decode that failed frees its first records). A
// pthread key is made once and allocates nothing. Arming it for a thread (pthread_setspecific)
// allocates nothing for the process's first 32 keys, and past them fails cleanly when it cannot
// allocate; a thread whose hook cannot be armed keeps nothing. The hook does not run when the
// process exits: the main thread's memory goes back with the process.
#pragma once

#include <pthread.h>

namespace korvo::core::v2::internal {

class ThreadEndHook {
 public:
  // Meant for a function-local static: made on first use, never destroyed (nothing to destroy).
  explicit ThreadEndHook(void (*hook)(void*)) noexcept : made_(pthread_key_create(&key_, hook) == 0) {}
  ThreadEndHook(const ThreadEndHook&) = delete;
  ThreadEndHook& operator=(const ThreadEndHook&) = delete;

  // Calls the hook with `arg` (not null) when the calling thread ends; false when that cannot be
  // arranged.
  bool Arm(void* arg) const noexcept { return made_ && pthread_setspecific(key_, arg) == 0; }

 private:
  pthread_key_t key_{};
  bool made_;
};

}  // namespace korvo::core::v2::internal
