#include "platform/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/Log.h"

namespace crashdump {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;

// Written at install time (the offset also by the refresh thread), read by
// the handler.
char g_prefix[64] = "crash";
std::atomic<long> g_utcOffset{0};
std::atomic<bool> g_installed{false};
// The thread writing the dump (0: none), so that a fault inside the handler
// or a second crashing thread does not start a second dump.
std::atomic<pid_t> g_owner{0};

// For Install and ArmStack only: logging may lock and allocate, so nothing reached from Handler
// may call it. The comma runs logging::Initialize before the logger is fetched.
log4cplus::Logger& Log() {
  static log4cplus::Logger logger = (logging::Initialize(), log4cplus::Logger::getInstance("pos"));
  return logger;
}

// Buffered writes to a descriptor with nothing but write(2).
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { Flush(); }
  void Char(char c) {
    if (used_ == sizeof buf_) Flush();
    buf_[used_++] = c;
  }
  void Str(const char* s) {
    while (*s) Char(*s++);
  }
  void Dec(long long v) {
    char digits[24];
    int n = 0;
    // Negating after the cast also works for the smallest long long, whose positive value does not
    // fit in a long long.
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) Char('-');
    while (n > 0) Char(digits[--n]);
  }
  void Hex(unsigned long long v) {
    Str("0x");
    for (int shift = 60; shift >= 0; shift -= 4) Char("0123456789abcdef"[(v >> shift) & 0xF]);
  }
  // Continues after partial writes and EINTR. If write fails the rest is dropped; used_ ends at 0
  // either way, so Char has room again.
  void Flush() {
    const char* p = buf_;
    while (used_ > 0) {
      ssize_t n = ::write(fd_, p, used_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      used_ -= static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buf_[256];
  std::size_t used_ = 0;
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

// The instruction that faulted, from the interrupted context.
unsigned long long ProgramCounter(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, long long& y, int& m, int& d) {
  // 719468 is the number of days from 0000-03-01 to 1970-01-01; a year starting in March has its
  // leap day at the end. Day 0 gives era 4, yoe 369, doy 306 and mp 10, which is 1 January 1970.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

struct LocalTime {
  long long year;
  int month, day, hour, minute, second;
};

LocalTime ToLocal(long long epochSeconds, long utcOffsetSeconds) {
  const long long t = epochSeconds + utcOffsetSeconds;
  long long days = t / 86400;
  long long rest = t % 86400;
  // Division rounds toward zero, so times before 1970 need a step back: t = -1 gives days 0 and
  // rest -1, corrected to day -1 and 86399, that is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  LocalTime lt{};
  CivilFromDays(days, lt.year, lt.month, lt.day);
  lt.hour = static_cast<int>(rest / 3600);
  lt.minute = static_cast<int>(rest / 60 % 60);
  lt.second = static_cast<int>(rest % 60);
  return lt;
}

// Appends v with at least `width` digits.
std::size_t PutNumber(char* out, std::size_t pos, std::size_t size, long long v, int width) {
  char digits[24];
  int n = 0;
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n < width) digits[n++] = '0';
  // pos + 1 < size keeps the last byte free, so callers can set the terminating 0 at the returned
  // position; digits that do not fit are cut.
  if (v < 0 && pos + 1 < size) out[pos++] = '-';
  while (n > 0 && pos + 1 < size) out[pos++] = digits[--n];
  return pos;
}

std::size_t PutText(char* out, std::size_t pos, std::size_t size, const char* s) {
  while (*s && pos + 1 < size) out[pos++] = *s++;
  return pos;
}

void CopyFile(const char* path, int toFd) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* p = buf;
    while (n > 0) {
      ssize_t w = ::write(toFd, p, static_cast<std::size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ::close(in);
        return;
      }
      p += w;
      n -= w;
    }
  }
  ::close(in);
}

void WriteDump(int sig, const siginfo_t* info, const void* context) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long offset = g_utcOffset.load();
  char name[160];
  // The name has no directory unless the prefix brings one, so the file otherwise lands in the
  // working directory.
  DumpFileName(name, sizeof name, g_prefix, now.tv_sec, offset);
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return;  // nowhere to write: the signal still ends the process
  {
    // This block must end before fsync and close, because Out's destructor writes what is still
    // buffered.
    Out out(fd);
    out.Str(g_prefix);
    out.Str(" crash dump\nSignal: ");
    out.Dec(sig);
    out.Str(" (");
    out.Str(SignalName(sig));
    out.Str(")\nCode: ");
    out.Dec(info ? info->si_code : 0);
    out.Str("\nAddress: ");
    out.Hex(info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    out.Str("\nInstruction: ");
    out.Hex(ProgramCounter(context));
    // For a fault the kernel keeps the address in the same storage as si_pid, so a sender printed
    // there would be meaningless.
    if (info && info->si_code <= 0) {  // sent by a process (kill, raise, abort)
      out.Str("\nSender: ");
      out.Dec(info->si_pid);
    }
    out.Str("\nProcess: ");
    out.Dec(::getpid());
    out.Str("\nThread: ");
    out.Dec(static_cast<long long>(::syscall(SYS_gettid)));
    const LocalTime lt = ToLocal(now.tv_sec, offset);
    char when[64];
    std::size_t n = PutNumber(when, 0, sizeof when, lt.year, 4);
    n = PutText(when, n, sizeof when, "-");
    n = PutNumber(when, n, sizeof when, lt.month, 2);
    n = PutText(when, n, sizeof when, "-");
    n = PutNumber(when, n, sizeof when, lt.day, 2);
    n = PutText(when, n, sizeof when, " ");
    n = PutNumber(when, n, sizeof when, lt.hour, 2);
    n = PutText(when, n, sizeof when, ":");
    n = PutNumber(when, n, sizeof when, lt.minute, 2);
    n = PutText(when, n, sizeof when, ":");
    n = PutNumber(when, n, sizeof when, lt.second, 2);
    when[n] = '\0';
    out.Str("\nTime: ");
    out.Str(when);
    out.Str(" (UTC offset ");
    out.Dec(offset);
    out.Str(" s)\nBacktrace:\n");
    // backtrace_symbols_fd and CopyFile write to fd directly; without a flush their output would
    // land ahead of text still held in Out.
    out.Flush();
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    out.Str("Memory map:\n");
    out.Flush();
    CopyFile("/proc/self/maps", fd);
    out.Str("End of dump\n");
  }
  ::fsync(fd);
  ::close(fd);
}

// Back to the default action; the signal, still blocked while the handler
// runs, is delivered as soon as the handler returns and ends the process.
void Reraise(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void Handler(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  pid_t expected = 0;
  // A failed exchange stores the current owner in expected. If that is this thread, the dump
  // itself faulted and the signal is reraised at once; otherwise this thread first waits up to 300
  // times 100 ms, about 30 seconds. g_owner is not reset, so the process makes at most one dump
  // attempt.
  if (!g_owner.compare_exchange_strong(expected, self)) {
    if (expected != self) {
      // Another thread is writing the dump and ends the process when done;
      // this one waits for that, with a bound in case the writer is stuck.
      for (int i = 0; i < 300; ++i) {
        timespec pause{0, 100 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
      }
    }
    Reraise(sig);
    errno = savedErrno;
    return;
  }
  WriteDump(sig, info, context);
  Reraise(sig);
  errno = savedErrno;
}

// localtime_r may not run in a signal handler: the offset is taken here,
// outside it.
void TakeUtcOffset() {
  const time_t now = ::time(nullptr);
  tm local{};
  if (::localtime_r(&now, &local) != nullptr) g_utcOffset = local.tm_gmtoff;
}

// Keeps the offset current for the life of the process (never joined: it
// holds nothing that outlives it).
void RefreshOffset(std::chrono::milliseconds every) {
  ThreadStack stack;
  for (;;) {
    std::this_thread::sleep_for(every);
    TakeUtcOffset();
  }
}

bool ArmStack(void*& stack, std::size_t& size) {
  size = kStackBytes;
  if (static_cast<std::size_t>(SIGSTKSZ) > size) size = static_cast<std::size_t>(SIGSTKSZ);
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) {
    LOG4CPLUS_ERROR(Log(), "CrashDump: cannot map a signal stack: " << std::strerror(errno));
    stack = nullptr;
    return false;
  }
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  ss.ss_flags = 0;
  // Applies to the calling thread only. Handler needs this stack because a stack overflow leaves
  // no room on the normal one.
  if (::sigaltstack(&ss, nullptr) != 0) {
    LOG4CPLUS_ERROR(Log(), "CrashDump: cannot set the signal stack: " << std::strerror(errno));
    ::munmap(mem, size);
    stack = nullptr;
    return false;
  }
  stack = mem;
  return true;
}

}  // namespace

// Prefix crash, second 0 and an offset of 3600 give crash_19700101010000.dmp. The returned length
// leaves out the terminating 0, and a name that is too long is cut. WriteDump calls this inside
// the handler, so it must stay free of allocation and locale functions.
std::size_t DumpFileName(char* out, std::size_t size, const char* prefix, long long epochSeconds,
                         long utcOffsetSeconds) {
  if (size == 0) return 0;
  const LocalTime lt = ToLocal(epochSeconds, utcOffsetSeconds);
  std::size_t n = PutText(out, 0, size, prefix ? prefix : "");
  n = PutText(out, n, size, "_");
  n = PutNumber(out, n, size, lt.year, 4);
  n = PutNumber(out, n, size, lt.month, 2);
  n = PutNumber(out, n, size, lt.day, 2);
  n = PutNumber(out, n, size, lt.hour, 2);
  n = PutNumber(out, n, size, lt.minute, 2);
  n = PutNumber(out, n, size, lt.second, 2);
  n = PutText(out, n, size, ".dmp");
  out[n] = '\0';
  return n;
}

long CurrentUtcOffset() { return g_utcOffset.load(); }

bool Install(const char* prefix, std::chrono::milliseconds offsetRefresh) {
  std::size_t i = 0;
  for (; prefix && prefix[i] && i + 1 < sizeof g_prefix; ++i) g_prefix[i] = prefix[i];
  g_prefix[i] = '\0';

  TakeUtcOffset();

  if (g_installed.exchange(true)) return true;

  // The first backtrace() loads the unwinder (and may allocate): done here,
  // not in the handler.
  void* frames[4];
  ::backtrace(frames, 4);

  bool ok = true;
  static void* mainStack = nullptr;  // the installing thread's stack, kept for the process's life
  static std::size_t mainStackSize = 0;
  if (!ArmStack(mainStack, mainStackSize)) ok = false;

  struct sigaction sa {};
  sa.sa_sigaction = Handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) {
    if (::sigaction(sig, &sa, nullptr) != 0) {
      LOG4CPLUS_ERROR(Log(), "CrashDump: cannot install the handler of signal " << sig << ": " << std::strerror(errno));
      ok = false;
    }
  }

  try {
    std::thread(RefreshOffset, offsetRefresh).detach();
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(Log(), "CrashDump: cannot start the thread that follows the UTC offset: "
                               << e.what() << "; dump names keep the offset of the start");
    ok = false;
  }
  return ok;
}

// Must be built and destroyed on the thread it serves, since sigaltstack acts on the caller. If
// arming fails, stack_ is null and the destructor does nothing.
ThreadStack::ThreadStack() { ArmStack(stack_, size_); }

ThreadStack::~ThreadStack() {
  if (stack_ == nullptr) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  if (::sigaltstack(&ss, nullptr) != 0) {
    // Still in use: leave it mapped rather than pull it from under a handler.
    return;
  }
  ::munmap(stack_, size_);
}

}  // namespace crashdump
