// The wake-up listener: its socket, its connections and their deadlines (see
// WakeListener.h).
#include "tickspool/WakeListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/CrashDump.h"
#include "tickspool/IntakeState.h"
#include "tickspool/ServiceState.h"

using namespace std::chrono_literals;

namespace tickspool {

int GetListenPort() {
  const int port = MacroValue(L"TICKSPOOL_PORT");
  return port > 0 && port <= 65535 ? port : 2011;
}

namespace {

constexpr std::size_t kWakeBytes = 47;
constexpr auto kConnectionDeadline = 1000ms;
// With every place taken and clients waiting, a client silent this long after
// its connect gives its place up, so that idle clients cannot hold a wake-up
// behind them for a second each.
constexpr auto kSilentWhileOthersWait = 200ms;
constexpr auto kBindRetry = 5000ms;

// Bytes from the network, made safe for a log line.
std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

bool HasWakeWord(const std::string& bytes) {
  return bytes.find("print") != std::string::npos || bytes.find("status") != std::string::npos;
}

int OpenListenSocket(int port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = "socket: " + Errno(errno);
    return -1;
  }
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    LOG4CPLUS_WARN(g_Logger, "Listener: SO_REUSEADDR: " << Errno(errno));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = "bind: " + Errno(errno);
    ::close(fd);
    return -1;
  }
  if (::listen(fd, 200) != 0) {
    error = "listen: " + Errno(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

struct WakeConnection {
  int fd = -1;
  in_addr peer{};
  std::chrono::steady_clock::time_point connected;  // the peer's connect, not our accept
  std::chrono::steady_clock::time_point deadline;
  std::string bytes;
};

// When the peer connected: a client may have waited in the listen backlog
// before it was accepted. The kernel counts the time since the last data
// received, which for a connection with nothing received yet is the time
// since it was established; without that figure, the time of the accept.
std::chrono::steady_clock::time_point ConnectedAt(int fd, std::chrono::steady_clock::time_point accepted) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
    return accepted;
  return accepted - std::chrono::milliseconds(std::min<std::uint32_t>(info.tcpi_last_data_recv, 1000));
}

// When the listener gives up on a connection.
std::chrono::steady_clock::time_point DropAt(const WakeConnection& c, bool othersWait) {
  if (othersWait && c.bytes.empty()) return std::min(c.deadline, c.connected + kSilentWhileOthersWait);
  return c.deadline;
}

// True when clients wait in the listen backlog.
bool BacklogWaiting(int listenFd) {
  pollfd p{listenFd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return r > 0 && (p.revents & POLLIN) != 0;
}

void FinishConnection(WakeConnection& c) {
  if (HasWakeWord(c.bytes)) ReleaseWake();
  char dotted[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &c.peer, dotted, sizeof dotted);
  LOG4CPLUS_INFO(g_Logger, "accept:" << static_cast<unsigned long>(c.peer.s_addr) << " (" << dotted
                                     << ") recv:" << EscapeBytes(c.bytes));
  ::close(c.fd);
  c.fd = -1;
}

}  // namespace

WakeListener::~WakeListener() { Stop(); }

bool WakeListener::Start(int port) {
  Stop();
  if (port < 0 || port > 65535) {
    LOG4CPLUS_ERROR(g_Logger, "Listener: no such port " << port);
    return false;
  }
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    LOG4CPLUS_ERROR(g_Logger, "Listener: pipe: " << Errno(errno));
    return false;
  }
  try {
    thread_ = std::thread(&WakeListener::ListenerThread, this, port);
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(g_Logger, "Listener: cannot start its thread: " << e.what());
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
    return false;
  }
  return true;
}

void WakeListener::Stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    while (::write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int& fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  boundPort_ = 0;
}

int WakeListener::BoundPort() const { return boundPort_; }

void WakeListener::ListenerThread(int port) {
  crashdump::ThreadStack stack;
  using Clock = std::chrono::steady_clock;
  int listenFd = -1;
  std::vector<WakeConnection> conns;
  auto stopRequested = [this](std::chrono::milliseconds wait) {
    pollfd p{stopPipe_[0], POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
    }
    return r > 0;
  };
  try {
    for (int failures = 0;; ++failures) {
      std::string error;
      listenFd = OpenListenSocket(port, error);
      if (listenFd >= 0) break;
      // Every 5 s a try; a log line at the first and then every 5 minutes.
      if (failures % 60 == 0) {
        LOG4CPLUS_ERROR(g_Logger, "Listener: cannot listen on port " << port << ": " << error
                                                                     << "; wake-ups are not received (trying again every 5 s)");
      }
      if (stopRequested(kBindRetry)) return;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) boundPort_ = ntohs(bound.sin_port);
    LOG4CPLUS_INFO(g_Logger, "Listening " << 0 << ":" << boundPort_.load());

    Clock::time_point acceptPausedUntil{};
    for (;;) {
      const auto now = Clock::now();
      std::vector<pollfd> fds;
      fds.push_back({stopPipe_[0], POLLIN, 0});
      // At the bound, further clients wait in the listen backlog; the
      // listening socket is watched then only to learn that someone waits.
      const bool room = conns.size() < static_cast<std::size_t>(kMaxConnections);
      const bool mayAccept = now >= acceptPausedUntil;
      const bool othersWait = !room && mayAccept && BacklogWaiting(listenFd);
      fds.push_back({mayAccept && !othersWait ? listenFd : -1, POLLIN, 0});
      Clock::time_point next = Clock::time_point::max();
      for (const WakeConnection& c : conns) {
        fds.push_back({c.fd, POLLIN, 0});
        next = std::min(next, DropAt(c, othersWait));
      }
      if (!mayAccept) next = std::min(next, acceptPausedUntil);
      int timeout = -1;
      if (next != Clock::time_point::max()) {
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration(0))).count());
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      if (fds[0].revents != 0) break;

      for (std::size_t i = 0; i < conns.size(); ++i) {
        WakeConnection& c = conns[i];
        if (fds[i + 2].revents == 0) continue;
        char buffer[kWakeBytes];
        const ssize_t n = ::recv(c.fd, buffer, kWakeBytes - c.bytes.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n > 0) c.bytes.append(buffer, static_cast<std::size_t>(n));
        // Done at the first wake word, at 47 bytes, at the peer's end or error.
        if (n <= 0 || c.bytes.size() >= kWakeBytes || HasWakeWord(c.bytes)) FinishConnection(c);
      }
      const auto after = Clock::now();
      for (WakeConnection& c : conns) {
        if (c.fd >= 0 && after >= DropAt(c, othersWait)) FinishConnection(c);
      }
      conns.erase(std::remove_if(conns.begin(), conns.end(), [](const WakeConnection& c) { return c.fd < 0; }),
                  conns.end());

      if (mayAccept && (fds[1].revents != 0 || othersWait)) {
        while (conns.size() < static_cast<std::size_t>(kMaxConnections)) {
          sockaddr_in peer{};
          socklen_t peerLen = sizeof peer;
          const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) break;
            if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
            LOG4CPLUS_ERROR(g_Logger, "Listener: accept: " << Errno(err));
            // Out of descriptors or memory: let it ease before trying again.
            acceptPausedUntil = Clock::now() + 100ms;
            break;
          }
          WakeConnection c;
          c.fd = fd;
          c.peer = peer.sin_addr;
          const auto accepted = Clock::now();
          c.connected = ConnectedAt(fd, accepted);
          c.deadline = accepted + kConnectionDeadline;
          conns.push_back(std::move(c));
        }
      }
    }
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << "); the listener stops");
  }
  for (WakeConnection& c : conns) {
    if (c.fd >= 0) ::close(c.fd);
  }
  if (listenFd >= 0) ::close(listenFd);
  boundPort_ = 0;
}

}  // namespace tickspool
