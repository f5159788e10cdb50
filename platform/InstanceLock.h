// The machine-wide "one instance" lock of a program, in place of a named
// mutex: an flock'ed lock file named after the mutex. "Global\TARVOLIN_TICKSPOOL"
// is <lock folder>/TARVOLIN_TICKSPOOL.lock. The lock folder is the value of
// TARVOLIN_LOCK_DIR when set (tests running side by side), else /run/lock, or
// /tmp when /run/lock is not writable.
//
// The kernel drops an flock when its holder ends, however it ends, so a
// crashed holder never leaves a stale lock behind.
#pragma once

#include <filesystem>
#include <string>

class InstanceLock {
 public:
  explicit InstanceLock(std::wstring mutexName);
  ~InstanceLock();  // releases the lock when held
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting. True when this object holds it now (also
  // when it held it already); false when another holder has it or the lock
  // file cannot be opened (logged).
  bool Acquire();
  void Release();
  bool Holds() const { return fd_ >= 0; }

  // True when some holder has the lock, this process included. Takes the
  // lock for an instant to find out, and never creates the lock file.
  static bool IsHeld(const std::wstring& mutexName);

  // The lock file of a mutex name; the part up to the last "\" ("Global\",
  // "Local\") is dropped.
  static std::filesystem::path LockPath(const std::wstring& mutexName);
  static std::filesystem::path LockFolder();

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};
