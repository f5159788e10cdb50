#include "platform/SignalWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/CrashDump.h"
#include "platform/Log.h"

namespace sigwatch {

namespace {

log4cplus::Logger Log() {
  logging::Initialize();
  return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));
}

// Written by the handler; read by the watcher thread.
std::atomic<int> g_signalPipeWrite{-1};
std::atomic<bool> g_active{false};

extern "C" void OnSignal(int sig) {
  // The handler may interrupt code that is about to look at errno, so its own write must leave no
  // trace there.
  const int saved = errno;
  const int fd = g_signalPipeWrite.load();
  if (fd >= 0) {
    const unsigned char b = static_cast<unsigned char>(sig);
    // A full pipe already holds a wake-up; nothing is lost that matters.
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

int g_signalPipe[2] = {-1, -1};

void CloseBoth(int (&p)[2]) {
  for (int& fd : p) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

const char* SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal";
  }
}

SignalWatcher::~SignalWatcher() { Stop(); }

bool SignalWatcher::Start(const std::vector<int>& signals, Callback onSignal) {
  if (Running()) return true;
  if (g_active.exchange(true)) {
    LOG4CPLUS_ERROR(Log(), "signal watcher: another watcher already runs");
    return false;
  }
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    LOG4CPLUS_ERROR(Log(), "signal watcher: pipe2 failed: " << std::strerror(errno));
    CloseBoth(g_signalPipe);
    CloseBoth(stopPipe_);
    g_active = false;
    return false;
  }
  g_signalPipeWrite = g_signalPipe[1];
  onSignal_ = std::move(onSignal);
  signals_.clear();
  for (int sig : signals) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(sig, &sa, nullptr) != 0) {
      LOG4CPLUS_ERROR(Log(), "signal watcher: sigaction(" << SignalName(sig) << ") failed: " << std::strerror(errno));
      continue;
    }
    signals_.push_back(sig);
  }
  thread_ = std::thread([this] { crashdump::ThreadStack stack; Run(); });
  return true;
}

void SignalWatcher::Run() {
  pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      LOG4CPLUS_ERROR(Log(), "signal watcher: poll failed: " << std::strerror(errno));
      return;
    }
    // Stopping comes first, so signal bytes still in the pipe are then dropped.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      unsigned char b[16];
      const ssize_t got = ::read(g_signalPipe[0], b, sizeof b);
      // A failed read gives -1 and the loop does nothing.
      for (ssize_t i = 0; i < got; ++i) {
        if (onSignal_) onSignal_(b[i]);
      }
    }
  }
}

void SignalWatcher::Stop() {
  if (!Running()) return;
  for (int sig : signals_) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
  signals_.clear();
  const char stop = 1;
  if (::write(stopPipe_[1], &stop, 1) != 1)
    LOG4CPLUS_ERROR(Log(), "signal watcher: cannot wake its thread: " << std::strerror(errno));
  // The thread cannot join itself, so the callback must not call Stop.
  thread_.join();
  g_signalPipeWrite = -1;
  CloseBoth(g_signalPipe);
  CloseBoth(stopPipe_);
  onSignal_ = nullptr;
  g_active = false;
}

}  // namespace sigwatch
