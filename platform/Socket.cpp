/*
 * A TCP client that owns one non-blocking IPv4 socket and does its waiting in poll through
 * WaitFor. Connect, SendAll and Receive each turn their time-out into a single deadline, while
 * Shutdown renews its deadline as long as the peer keeps taking bytes. System errors pass through
 * Fail, which stores the text and maps the number to a result. A descriptor of -1 means not
 * connected.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on fd until the deadline; restarts after signals.
// Returns the revents, 0 on time-out, -1 on error (errno set).
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Computed anew on every round, so that signals do not lengthen the wait. Once the deadline
    // has passed, poll gets 0 and still checks once without waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    // This can be POLLERR or POLLHUP, which nobody asked for; callers take any non-zero value as
    // ready and learn the error from their next call.
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

TcpClient::~TcpClient() { Close(); }

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
TcpClient::TcpClient(TcpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lastError_(std::move(other.lastError_)) {}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    lastError_ = std::move(other.lastError_);
  }
  return *this;
}

void TcpClient::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

SocketResult TcpClient::Fail(int err) {
  lastError_ = std::strerror(err);
  switch (err) {
    case ECONNREFUSED:
    case ECONNRESET:
      return SocketResult::Refused;
    case ETIMEDOUT:
      return SocketResult::TimedOut;
    default:
      return SocketResult::Error;
  }
}

SocketResult TcpClient::Connect(const std::string& ipv4, std::uint16_t port, std::chrono::milliseconds timeout) {
  Close();
  lastError_.clear();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (ipv4.empty() || ::inet_aton(ipv4.c_str(), &addr.sin_addr) == 0) {
    lastError_ = "not an IPv4 address: \"" + ipv4 + "\"";
    return SocketResult::BadAddress;
  }
  // Non-blocking throughout: every wait goes through poll with a deadline.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Fail(errno);

  const auto deadline = Clock::now() + timeout;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return SocketResult::Ok;
  // After EINTR the connection attempt goes on in the background just as with EINPROGRESS, so both
  // wait for the outcome below.
  if (errno != EINPROGRESS && errno != EINTR) {
    // Saved first, because closing may change errno.
    int err = errno;
    Close();
    return Fail(err);
  }
  int ev = WaitFor(fd_, POLLOUT, deadline);
  if (ev < 0) {
    int err = errno;
    Close();
    return Fail(err);
  }
  if (ev == 0) {
    Close();
    lastError_ = "connect timed out";
    return SocketResult::TimedOut;
  }
  // Being writable only means that the attempt has ended; SO_ERROR tells whether it succeeded,
  // with 0 for success.
  int soError = 0;
  socklen_t len = sizeof soError;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) < 0) soError = errno;
  if (soError != 0) {
    Close();
    return Fail(soError);
  }
  return SocketResult::Ok;
}

SocketResult TcpClient::SendAll(const void* data, std::size_t size, std::chrono::milliseconds timeout) {
  if (fd_ < 0) {
    lastError_ = "not connected";
    return SocketResult::Error;
  }
  // The deadline covers the whole block, not each piece, and matters only when the send buffer is
  // full.
  const auto deadline = Clock::now() + timeout;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; with it the call fails with EPIPE.
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ev = WaitFor(fd_, POLLOUT, deadline);
      if (ev < 0) return Fail(errno);
      // Part of the data may already have been sent at this point, and the result does not say how
      // much.
      if (ev == 0) {
        lastError_ = "send timed out";
        return SocketResult::TimedOut;
      }
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      lastError_ = std::strerror(EPIPE);
      return SocketResult::Closed;
    }
    return Fail(n < 0 ? errno : EIO);
  }
  return SocketResult::Ok;
}

SocketResult TcpClient::Receive(void* buffer, std::size_t capacity, std::size_t& received,
                                std::chrono::milliseconds timeout) {
  received = 0;
  if (fd_ < 0) {
    lastError_ = "not connected";
    return SocketResult::Error;
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tried before any wait, so data already there is returned even with a time-out of 0. One call
    // gives whatever has arrived, so a caller that expects a whole message must call again.
    ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n > 0) {
      received = static_cast<std::size_t>(n);
      return SocketResult::Ok;
    }
    if (n == 0) return SocketResult::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
    int ev = WaitFor(fd_, POLLIN, deadline);
    if (ev < 0) return Fail(errno);
    if (ev == 0) {
      lastError_ = "receive timed out";
      return SocketResult::TimedOut;
    }
  }
}

SocketResult TcpClient::Shutdown(std::chrono::milliseconds idleTimeout) {
  if (fd_ < 0) {
    lastError_ = "not connected";
    return SocketResult::Error;
  }
  lastError_.clear();
  // Ends only our sending side, after the queued data; reading stays possible, which is how the
  // loop notices the peer's close.
  if (::shutdown(fd_, SHUT_WR) < 0) {
    int err = errno;
    Close();
    return Fail(err);
  }
  // Bytes sent but not yet acknowledged by the peer; -1 when unknown.
  auto unacknowledged = [this]() {
    int n = 0;
    return ::ioctl(fd_, SIOCOUTQ, &n) < 0 ? -1 : n;
  };
  // A peer that took everything but keeps the connection open gets this long
  // to close before we do.
  constexpr std::chrono::milliseconds kQuietGrace{500};
  constexpr std::chrono::milliseconds kSlice{50};
  // The lowest count seen so far; a drop below it is what counts as progress.
  int left = unacknowledged();
  auto idleDeadline = Clock::now() + idleTimeout;
  std::optional<Clock::time_point> allTakenSince;
  SocketResult result = SocketResult::Ok;
  char discard[512];
  for (;;) {
    // Incoming bytes are read and thrown away, since closing a socket with unread data makes Linux
    // send a reset, which could cost the peer data it has not read yet.
    ssize_t n = ::recv(fd_, discard, sizeof discard, 0);
    if (n == 0) break;  // the peer closed after our end: it read every byte
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      int err = errno;
      // A reset after the peer acknowledged everything loses nothing.
      if (unacknowledged() != 0) result = Fail(err);
      break;
    }
    const auto now = Clock::now();
    const int q = unacknowledged();
    if (q < 0) {
      result = Fail(errno);
      break;
    }
    // With an idle time-out of 5 s and 3000 bytes open, a drop to 1000 at second 4 moves the
    // deadline to second 9. A negative value means that the first count failed.
    if (left < 0 || q < left) {
      left = q;
      idleDeadline = now + idleTimeout;
    }
    if (q == 0) {
      // Set once, when nothing is outstanding for the first time; if that is at 1.0 s, the loop
      // ends with Ok at about 1.5 s.
      if (!allTakenSince) allTakenSince = now;
      if (now - *allTakenSince >= kQuietGrace) break;
    }
    if (now >= idleDeadline) {
      lastError_ = std::to_string(q) + " bytes not taken by the peer";
      result = SocketResult::TimedOut;
      break;
    }
    // Poll reports data or a close but not acknowledgements, so the wait is cut into slices of 50
    // ms and the count is read again after each.
    if (WaitFor(fd_, POLLIN, std::min(now + kSlice, idleDeadline)) < 0 && errno != EINTR) {
      result = Fail(errno);
      break;
    }
  }
  Close();
  return result;
}

const char* ToString(SocketResult result) {
  switch (result) {
    case SocketResult::Ok: return "ok";
    case SocketResult::BadAddress: return "bad address";
    case SocketResult::Refused: return "refused";
    case SocketResult::TimedOut: return "timed out";
    case SocketResult::Closed: return "closed";
    case SocketResult::Error: return "error";
  }
  return "error";
}

}  // namespace net
