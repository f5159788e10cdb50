#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Log.h"
#include "platform/Text.h"

namespace {

log4cplus::Logger& Log() {
  static log4cplus::Logger logger = (logging::Initialize(), log4cplus::Logger::getInstance("pos"));
  return logger;
}

int OpenNoCreate(const std::string& path) {
  // flock works on a descriptor of any access mode; read-only is enough when
  // the file belongs to another user.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return fd;
}

int FlockNoWait(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::filesystem::path InstanceLock::LockFolder() {
  if (const char* dir = std::getenv("TARVOLIN_LOCK_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (::access("/run/lock", W_OK) == 0) return "/run/lock";
  return "/tmp";
}

std::filesystem::path InstanceLock::LockPath(const std::wstring& mutexName) {
  std::wstring name = mutexName;
  if (auto pos = name.rfind(L'\\'); pos != std::wstring::npos) name.erase(0, pos + 1);
  // The name becomes one file name: no folder parts.
  for (wchar_t& c : name) {
    if (c == L'/') c = L'_';
  }
  if (name.empty() || name == L"." || name == L"..") name = L"_" + name;
  return LockFolder() / (text::ToUtf8(name) + ".lock");
}

InstanceLock::InstanceLock(std::wstring mutexName) : path_(LockPath(mutexName)) {}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire() {
  if (fd_ >= 0) return true;
  const std::string path = path_.string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = OpenNoCreate(path);
  if (fd < 0) {
    LOG4CPLUS_ERROR(Log(), "InstanceLock: cannot open " << path << ": " << std::strerror(errno));
    return false;
  }
  // IsHeld of another process takes a shared lock for an instant; a few short
  // retries keep that instant from looking like a second instance.
  int rc = FlockNoWait(fd, LOCK_EX);
  for (int retry = 0; rc < 0 && errno == EWOULDBLOCK && retry < 5; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rc = FlockNoWait(fd, LOCK_EX);
  }
  if (rc < 0) {
    int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) LOG4CPLUS_ERROR(Log(), "InstanceLock: cannot lock " << path << ": " << std::strerror(err));
    return false;
  }
  fd_ = fd;
  // The holder's process id, for a person looking at the folder.
  if (::ftruncate(fd_, 0) == 0) {
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
      // Read-only descriptor: the lock holds all the same.
    }
  }
  return true;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

bool InstanceLock::IsHeld(const std::wstring& mutexName) {
  const std::string path = LockPath(mutexName).string();
  int fd = OpenNoCreate(path);
  if (fd < 0) return false;  // no lock file: nobody ever held it here
  bool held = false;
  if (FlockNoWait(fd, LOCK_SH) < 0) {
    held = (errno == EWOULDBLOCK);
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return held;
}
