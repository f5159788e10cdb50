/*
 * Keeps a bounded count under one mutex and lets threads sleep on a condition variable until the
 * count rises or the semaphore is closed.
 */
#include "platform/Semaphore.h"

BoundedSemaphore::BoundedSemaphore(int initial, int maximum) : count_(initial), maximum_(maximum) {}

bool BoundedSemaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || count_ >= maximum_) return false;
    ++count_;
  }
  // Notified after the lock is released, so the woken thread need not wait for it.
  cv_.notify_one();
  return true;
}

bool BoundedSemaphore::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return closed_ || count_ > 0; });
  // Closing takes precedence over the count: what is left is no longer handed out.
  if (closed_) return false;
  --count_;
  return true;
}

BoundedSemaphore::WaitResult BoundedSemaphore::AcquireFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return closed_ || count_ > 0; })) return WaitResult::TimedOut;
  if (closed_) return WaitResult::Closed;
  --count_;
  return WaitResult::Acquired;
}

void BoundedSemaphore::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

int BoundedSemaphore::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}
