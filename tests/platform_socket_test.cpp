// TCP client: refused and silent peers, bounded waits, no SIGPIPE.
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using net::SocketResult;
using net::TcpClient;

namespace {

// A listening socket on 127.0.0.1 with a port the kernel picks.
class Listener {
 public:
  // sin_port stays zero, so bind takes a free port, and getsockname reads the number back for
  // port().
  explicit Listener(int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
    EXPECT_EQ(0, ::listen(fd_, backlog));
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  // fd_ becomes -1, so the destructor after an explicit Close does not close a number the process
  // may have reused.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

// No name lookup takes place: even "localhost" must fail as BadAddress, and so must five number
// groups.
TEST(TcpClient, RefusesWhatIsNoIpv4Address) {
  for (const char* address : {"", "print-server", "1.2.3.4.5", "localhost"}) {
    TcpClient c;
    EXPECT_EQ(SocketResult::BadAddress, c.Connect(address, 2011, 500ms)) << address;
    EXPECT_FALSE(c.IsOpen());
  }
}

TEST(TcpClient, ConnectToClosedPortIsRefused) {
  // The inner scope closes the listener before Connect, which leaves a port number that was valid
  // a moment ago and has no listener.
  std::uint16_t port;
  {
    Listener gone;
    port = gone.port();
  }
  TcpClient c;
  EXPECT_EQ(SocketResult::Refused, c.Connect("127.0.0.1", port, 2s));
  EXPECT_FALSE(c.IsOpen());
  EXPECT_FALSE(c.LastError().empty());
}

TEST(TcpClient, SilentPeerTimesOutInReceive) {
  Listener silent;  // completes the handshake in the kernel, never sends
  TcpClient c;
  ASSERT_EQ(SocketResult::Ok, c.Connect("127.0.0.1", silent.port(), 2s));
  // Seven bytes: the six letters of "status" and the literal's closing zero.
  ASSERT_EQ(SocketResult::Ok, c.SendAll("status", 7, 1s));
  char buffer[64];
  // Starts at 99 so that the zero checked below must come from Receive, which sets the count on a
  // time-out too.
  std::size_t got = 99;
  EXPECT_EQ(SocketResult::TimedOut, c.Receive(buffer, sizeof buffer, got, 200ms));
  EXPECT_EQ(0u, got);
  EXPECT_TRUE(c.IsOpen());
}

TEST(TcpClient, ConnectTimesOutWhenThePeerDoesNotAnswer) {
  // A listener whose accept queue is full drops further handshakes, so those
  // connects wait until their time-out.
  Listener full(0);
  // The vector keeps the connected clients open, so they go on filling the accept queue until a
  // later one times out.
  std::vector<TcpClient> clients(8);
  bool timedOut = false;
  for (TcpClient& c : clients) {
    SocketResult r = c.Connect("127.0.0.1", full.port(), 300ms);
    if (r == SocketResult::TimedOut) {
      timedOut = true;
      EXPECT_FALSE(c.IsOpen());
      break;
    }
    ASSERT_EQ(SocketResult::Ok, r);
  }
  EXPECT_TRUE(timedOut);
}

TEST(TcpClient, ExchangesBytesAndSeesTheOrderlyClose) {
  Listener l;
  std::string seen;
  std::thread peer([&] {
    int fd = l.Accept();
    char b[16] = {};
    // MSG_WAITALL waits for all 16 bytes even if they arrive in pieces. With nothing left unread,
    // the close below ends the stream in order instead of resetting it.
    ssize_t n = ::recv(fd, b, sizeof b, MSG_WAITALL);
    if (n > 0) seen.assign(b, static_cast<std::size_t>(n));
    ::send(fd, "ok", 2, MSG_NOSIGNAL);
    ::close(fd);
  });
  TcpClient c;
  ASSERT_EQ(SocketResult::Ok, c.Connect("127.0.0.1", l.port(), 2s));
  // "status" and ten zero bytes; the final comparison covers all 16.
  const char message[16] = "status";
  ASSERT_EQ(SocketResult::Ok, c.SendAll(message, sizeof message, 2s));
  char reply[1024];
  std::size_t got = 0;
  ASSERT_EQ(SocketResult::Ok, c.Receive(reply, sizeof reply, got, 2s));
  EXPECT_EQ("ok", std::string(reply, got));
  EXPECT_EQ(SocketResult::Closed, c.Receive(reply, sizeof reply, got, 2s));
  // The peer thread writes seen without a lock, so it is read only after the join.
  peer.join();
  EXPECT_EQ(std::string(message, sizeof message), seen);
}

TEST(TcpClient, SendToAClosedPeerFailsWithoutSignal) {
  Listener l;
  std::thread peer([&] { ::close(l.Accept()); });
  TcpClient c;
  ASSERT_EQ(SocketResult::Ok, c.Connect("127.0.0.1", l.port(), 2s));
  // After the join the peer has accepted and closed, so every send below goes to a closed
  // connection.
  peer.join();
  // The first send may still be taken; a later one meets the reset. SIGPIPE
  // would end this test program here.
  std::vector<char> block(64 * 1024, 'x');
  SocketResult r = SocketResult::Ok;
  for (int i = 0; i < 50 && r == SocketResult::Ok; ++i) {
    r = c.SendAll(block.data(), block.size(), 1s);
    // The pause gives the reset time to arrive before the next of at most 50 blocks.
    if (r == SocketResult::Ok) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(r == SocketResult::Closed || r == SocketResult::Refused) << net::ToString(r);
}

TEST(TcpClient, UseWithoutConnectionIsAnError) {
  TcpClient c;
  char b[4];
  std::size_t got = 0;
  EXPECT_EQ(SocketResult::Error, c.SendAll("x", 1, 100ms));
  EXPECT_EQ(SocketResult::Error, c.Receive(b, sizeof b, got, 100ms));
}
