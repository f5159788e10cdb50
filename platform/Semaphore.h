// A counting semaphore with a maximum, like a Windows semaphore: a release
// beyond the maximum fails and changes nothing, so wake-ups that pile up
// before the waiter runs become one. Close() wakes every waiter for good, so
// a thread that waits on it can always be stopped and joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class BoundedSemaphore {
 public:
  BoundedSemaphore(int initial, int maximum);

  // Adds one to the count; false when it is at the maximum or closed.
  bool Release();
  // Waits until the count is above 0 and takes one; false once Close() was
  // called (the waiter should stop).
  bool Acquire();

  enum class WaitResult { Acquired, TimedOut, Closed };
  // Acquire with a bound on the wait.
  WaitResult AcquireFor(std::chrono::milliseconds timeout);

  // Wakes every waiter; from now on Acquire returns false.
  void Close();
  int Count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
  const int maximum_;
  bool closed_ = false;
};
