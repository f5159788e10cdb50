/*
 * Plays receipt printers for tests: a background thread records what it receives and answers
 * status queries. A constructor that gets through its set-up starts the thread as its last step; a
 * failure before that sets error_ and leaves ok_ false. The thread polls its data descriptor
 * together with an eventfd, which the destructor writes to before it joins the thread and closes
 * the descriptors. Recorded bytes are shared with the test's thread under mutex_, while the status
 * byte, the silent flag and the query count are atomics.
 */
#include "tests/support/PrinterSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

std::string SysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Finds DLE EOT 2 in a byte stream that arrives in pieces.
class StatusQueryScanner {
 public:
  // Number of queries completed by these bytes.
  int Feed(const char* data, std::size_t n) {
    // state_ outlives the call, so 10 04 in one piece and 02 in the next count as one query,
    // reported by the second call.
    int found = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<std::uint8_t>(data[i]);
      if (state_ == 2 && b == 0x02) {
        ++found;
        state_ = 0;
      } else if (state_ == 1 && b == 0x04) {
        state_ = 2;
      } else {
        // A byte that breaks a match can itself begin one: in 10 10 04 02 the second 10 keeps
        // state_ at 1, and the query is still found.
        state_ = b == 0x10 ? 1 : 0;
      }
    }
    return found;
  }

 private:
  int state_ = 0;
};

// The eventfd stays readable until somebody reads it, so a wake-up sent before the thread reaches
// poll is not lost. A negative fd, left by a constructor that stopped early, is skipped.
void Wake(int fd) {
  const std::uint64_t one = 1;
  if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

}  // namespace

// ---- PrinterSink ----

PrinterSink::PrinterSink(std::string address, Options options)
    : address_(std::move(address)), options_(options), status_(options.status),
      silent_(options.mode == Mode::Silent) {
  // No socket and no thread here: the descriptors stay -1, which the destructor skips.
  if (options_.mode == Mode::Refuse) {
    ok_ = true;
    return;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options_.port);
  if (::inet_aton(address_.c_str(), &a.sin_addr) == 0) {
    error_ = "not an IPv4 address: " + address_;
    return;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error_ = SysError("socket");
    return;
  }
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set before listen, since accepted sockets take their receive buffer size from the listening
  // socket.
  if (options_.bytesPerSecond > 0) {
    // A small window, so the client feels the printer's pace.
    int small = 4096;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    error_ = SysError("bind " + address_ + ":" + std::to_string(options_.port) +
                      " (run the test through tests/support/netns-run)");
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  if (::listen(listenFd_, 16) < 0) {
    error_ = SysError("listen");
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  // Non-blocking, so that Run can ask after each connection whether a stop is pending without
  // hanging.
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    error_ = SysError("eventfd");
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  ok_ = true;
  thread_ = std::thread([this] { Run(); });
}

PrinterSink::~PrinterSink() {
  Wake(stopFd_);
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

void PrinterSink::Run() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
      current_.clear();
    }
    // Serves on this same thread, so a second client waits in the listen queue and jobs_ keeps the
    // order of acceptance.
    Serve(fd);
    std::uint64_t stop = 0;
    // Gives 8 bytes when a stop was signalled; otherwise it fails at once and the loop accepts the
    // next client.
    if (::read(stopFd_, &stop, sizeof stop) == sizeof stop) return;
  }
}

void PrinterSink::Serve(int fd) {
  StatusQueryScanner scanner;
  std::size_t total = 0;
  bool reset = false;
  std::vector<char> buffer(64 * 1024);
  const std::size_t pace = options_.bytesPerSecond;
  // Paced: a slice every 10 ms.
  const std::size_t slice = pace > 0 ? std::max<std::size_t>(1, pace / 100) : buffer.size();
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) {
      Wake(stopFd_);  // Run sees it too
      break;
    }
    std::size_t want = std::min(slice, buffer.size());
    // Caps the read so that no more than resetAfter bytes are recorded: with a limit of 100 and 96
    // already read, want becomes 4. The inner min keeps the unsigned subtraction from wrapping.
    if (options_.resetAfter) want = std::min(want, *options_.resetAfter - std::min(total, *options_.resetAfter));
    // Happens for a resetAfter of 0, once the client sends or closes. A recv of 0 bytes would
    // return 0 and look like a normal close.
    if (want == 0) {
      reset = true;
      break;
    }
    const ssize_t n = ::recv(fd, buffer.data(), want, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    changed_.notify_all();
    for (int q = scanner.Feed(buffer.data(), static_cast<std::size_t>(n)); q > 0; --q) {
      ++statusQueries_;
      if (!silent_) {
        const std::uint8_t answer = status_;
        (void)!::send(fd, &answer, 1, MSG_NOSIGNAL);
      }
    }
    total += static_cast<std::size_t>(n);
    if (options_.resetAfter && total >= *options_.resetAfter) {
      reset = true;
      break;
    }
    // The sleep follows the bytes actually read: at 9600 bytes per second a full slice is 96 bytes
    // and sleeps 10000 microseconds, a read of 48 sleeps 5000.
    if (pace > 0) std::this_thread::sleep_for(std::chrono::microseconds(1'000'000ULL * n / pace));
  }
  if (reset) {
    linger l{1, 0};  // close with RST: the printer is gone
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd);
  {
    // Every way out of the loop leads here, so a reset, failed or empty connection becomes a job
    // as well.
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(current_));
    current_.clear();
  }
  changed_.notify_all();
}

bool PrinterSink::WaitForJobs(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return jobs_.size() >= n; });
}

std::vector<std::string> PrinterSink::Jobs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}

std::string PrinterSink::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

std::size_t PrinterSink::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// Leaves the open connection's bytes and both counters alone; that connection still becomes a job
// when it ends.
void PrinterSink::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.clear();
}

// ---- PtyPrinter ----

PtyPrinter::PtyPrinter(Options options) : status_(options.status), silent_(options.silent) {
  masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A failed step returns with the earlier descriptors still open; the destructor closes whichever
  // are not negative.
  if (masterFd_ < 0) {
    error_ = SysError("posix_openpt");
    return;
  }
  char name[128];
  if (::grantpt(masterFd_) < 0 || ::unlockpt(masterFd_) < 0 || ::ptsname_r(masterFd_, name, sizeof name) != 0) {
    error_ = SysError("pseudo-terminal set-up");
    return;
  }
  slavePath_ = name;
  // Held open for the whole life of the printer: the line keeps its settings
  // between the program's opens, and the master never sees a hang-up.
  slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveFd_ < 0) {
    error_ = SysError("open " + slavePath_);
    return;
  }
  if (options.rawSlave) {
    termios t{};
    ::tcgetattr(slaveFd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slaveFd_, TCSANOW, &t);
  }
  ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    error_ = SysError("eventfd");
    return;
  }
  ok_ = true;
  thread_ = std::thread([this] { Run(); });
}

PtyPrinter::~PtyPrinter() {
  Wake(stopFd_);
  if (thread_.joinable()) thread_.join();
  for (int fd : {slaveFd_, masterFd_, stopFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyPrinter::Run() {
  StatusQueryScanner scanner;
  char buffer[4096];
  for (;;) {
    pollfd p[2] = {{masterFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The pause keeps a read that fails again and again from turning this into a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(n));
    }
    changed_.notify_all();
    for (int q = scanner.Feed(buffer, static_cast<std::size_t>(n)); q > 0; --q) {
      ++statusQueries_;
      if (!silent_) {
        const std::uint8_t answer = status_;
        (void)!::write(masterFd_, &answer, 1);
      }
    }
  }
}

termios PtyPrinter::SlaveSettings() const {
  // Zero-filled settings come back when the slave was never opened. Settings belong to the
  // terminal, not to a descriptor, so slaveFd_ shows what another opener has set.
  termios t{};
  if (slaveFd_ >= 0) ::tcgetattr(slaveFd_, &t);
  return t;
}

std::string PtyPrinter::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

bool PtyPrinter::WaitForBytes(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return bytes_.size() >= n; });
}

void PtyPrinter::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_.clear();
}

}  // namespace testsupport
