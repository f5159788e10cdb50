// Crash dumps: when the program dies of SIGSEGV, SIGBUS, SIGFPE, SIGILL or
// SIGABRT, a handler writes "<prefix>_YYYYMMDDhhmmss.dmp" (local time) in the
// current folder with the signal, the faulting address, a backtrace and the
// memory map, then lets the signal end the process as it would have.
//
// The handler uses only calls that are safe in a signal handler: no malloc,
// no stdio, no localtime. The offset from UTC is taken at install time and
// kept current by a small thread of its own, so that the name stays right
// across a daylight-saving change. The handler runs on an alternate signal
// stack, so that a stack overflow is caught too. The alternate stack belongs
// to one thread: Install arms the calling thread; every other thread arms
// itself with a ThreadStack as the first line of its body:
//
//   std::thread([this] { crashdump::ThreadStack stack; Run(); });
#pragma once

#include <chrono>
#include <cstddef>

namespace crashdump {

// Installs the handlers (once per process; later calls only update the
// prefix and the UTC offset), arms the calling thread and starts the thread
// that takes the offset from UTC again every `offsetRefresh` (the first
// call's value). False, logged with strerror, when a handler, the stack or
// that thread cannot be set up.
bool Install(const char* prefix, std::chrono::milliseconds offsetRefresh = std::chrono::minutes(1));

// The offset from UTC in seconds that a dump written now would use.
long CurrentUtcOffset();

// Arms the thread that creates it with an alternate signal stack of its own
// for the life of the object, so that a stack overflow on that thread still
// writes a dump. Made on the thread's own stack at the top of its body, it
// lives as long as the thread runs; the stack is released when it ends.
class ThreadStack {
 public:
  ThreadStack();
  ~ThreadStack();
  ThreadStack(const ThreadStack&) = delete;
  ThreadStack& operator=(const ThreadStack&) = delete;

 private:
  void* stack_ = nullptr;
  std::size_t size_ = 0;
};

// The dump file name for a time in seconds since 1970 and an offset from UTC
// in seconds: "Tickspool_20250305140709.dmp". Writes at most size - 1
// characters and a terminating 0; returns the length. Safe in a signal handler.
std::size_t DumpFileName(char* out, std::size_t size, const char* prefix, long long epochSeconds,
                         long utcOffsetSeconds);

}  // namespace crashdump
