/*
 * Listens on a loopback TCP port picked by the system from construction on, so a sender may
 * connect before NextMessage is called and wait in the backlog until that call accepts it.
 */
#include "tests/support/WakeListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

WakeListener::WakeListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
  EXPECT_EQ(0, ::listen(fd_, 16));
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

WakeListener::~WakeListener() { ::close(fd_); }

std::string WakeListener::NextMessage(int waitMs) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, waitMs) != 1) return "";
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  std::string got;
  char b[64];
  // TCP may deliver the text in pieces, so reading goes on until 7 bytes are there, the sender
  // closes, or 2 seconds pass in silence.
  while (got.size() < 7) {
    pollfd q{c, POLLIN, 0};
    if (::poll(&q, 1, 2000) != 1) break;
    const ssize_t n = ::recv(c, b, sizeof b, 0);
    if (n <= 0) break;
    got.append(b, static_cast<size_t>(n));
  }
  ::close(c);
  return got;
}

}  // namespace testsupport
