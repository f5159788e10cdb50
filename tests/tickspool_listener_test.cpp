// The wake-up listener on loopback: what wakes the main loop, what does not,
// and that no client, silent or many, can hold it up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tickspool/ServiceState.h"
#include "tickspool/WakeListener.h"

using namespace std::chrono_literals;
using log4cplus::ERROR_LOG_LEVEL;
using log4cplus::INFO_LOG_LEVEL;

namespace {

// Returns a connected blocking socket that the caller must close, or -1 when nobody listens.
// Success only says that the kernel has queued the connection; the listener may not have accepted
// it yet.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the listener closes the connection; what it sent back, or
// nullopt when it did not close within the limit.
std::optional<std::string> ReadUntilClosed(int fd, std::chrono::milliseconds limit = 10s) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Worked out anew on each pass, so many small reads cannot stretch the limit. Less than one
    // millisecond left rounds down to 0 and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A timeout and an interrupted call both go back to the deadline check, which alone decides
    // when to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;  // closed (or reset)
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// Sockets open in this process: the clients, the listener's and its connections.
int SocketCount() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A descriptor may vanish between listing and reading its link, since the listener runs in
    // this process. The error then leaves an empty path, which counts as 0 instead of throwing.
    // With start position 0, rfind is a plain prefix test.
    n += std::filesystem::read_symlink(e.path(), ec).string().rfind("socket:", 0) == 0;
  }
  return n;
}

class ListenerTest : public ::testing::Test {
 protected:
  // State is reset and leftover wakes are taken before the listener starts, so a wake seen in a
  // test comes from that test. Port 0 leaves the choice to the system, and the real number is read
  // back once the listener is bound.
  void SetUp() override {
    tickspool::ResetStateForTest();
    Drain();
    ASSERT_TRUE(listener_.Start(0));
    port_ = WaitBound(listener_);
    ASSERT_GT(port_, 0);
  }
  void TearDown() override { listener_.Stop(); }

  static int WaitBound(const tickspool::WakeListener& l) {
    // Polls for up to 500 x 20 ms = 10 s, since the port is bound only some time after Start. The
    // result is still 0 when that was not enough, so callers have to check it.
    for (int i = 0; i < 500 && l.BoundPort() == 0; ++i) std::this_thread::sleep_for(20ms);
    return l.BoundPort();
  }
  static void Drain() {
    // A wait of 0 ms takes a pending wake without blocking; the loop ends at the first attempt
    // that gets none.
    while (tickspool::g_hWakeSemaphore->AcquireFor(0ms) == BoundedSemaphore::WaitResult::Acquired) {
    }
  }
  // Sends the bytes, waits for the listener to close; true when it woke the loop.
  bool Send(const std::string& bytes) {
    const int fd = Connect(port_);
    EXPECT_GE(fd, 0);
    if (fd < 0) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. For an empty string nothing is transmitted, so the listener has
    // to close without having received a byte.
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    const std::optional<std::string> back = ReadUntilClosed(fd);
    ::close(fd);
    EXPECT_TRUE(back.has_value()) << "the listener did not close the connection";
    EXPECT_EQ(back.value_or("?"), "") << "the listener sends nothing back";
    // The listener wakes before it closes.
    const bool woke = tickspool::g_hWakeSemaphore->AcquireFor(0ms) == BoundedSemaphore::WaitResult::Acquired;
    // One message may have left more than one wake; taking the rest keeps them from counting for
    // the next Send.
    Drain();
    return woke;
  }

  // Declared before listener_ and therefore destroyed after it, so the capture outlasts the
  // listener that writes to the log.
  testsupport::LogCapture log_;
  tickspool::WakeListener listener_;
  int port_ = 0;
};

TEST_F(ListenerTest, WakesOnlyForAKeywordWithinTheFirst47Bytes) {
  struct Case {
    const char* label;
    std::string bytes;
    bool wakes;
  };
  // The limits in numbers: 41 x plus the 6 letters of "status" end exactly at byte 47 and wake.
  // After 44 x only "sta" lies within the first 47 bytes, so nothing wakes. The explicit length 7
  // keeps the trailing NUL, which a plain literal would lose.
  const Case cases[] = {
      {"the kitchen display's message", std::string("status\0", 7), true},
      {"print", "print", true},
      {"keyword inside other text", "please print now", true},
      {"60 bytes without a keyword", std::string(60, 'x'), false},
      {"keyword ending at byte 47", std::string(41, 'x') + "status", true},
      {"keyword crossing byte 47", std::string(44, 'x') + "status", false},
      {"keyword starting at byte 47", std::string(47, 'x') + "status", false},
      {"other case", "STATUS", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.bytes), c.wakes) << c.label;
  }
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "Listening 0:" + std::to_string(port_)));
  // 127.0.0.1 as the number it is in memory, and in its dotted form.
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "accept:16777343 (127.0.0.1) recv:status\\x00"));
}

TEST_F(ListenerTest, KeywordSplitOverTwoSegmentsStillWakes) {
  const int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "sta", 3, MSG_NOSIGNAL), 3);
  // The pause gives "sta" time to arrive on its own. The listener must neither decide on that part
  // alone nor search each piece separately, but look at the joined bytes.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::send(fd, "tus", 3, MSG_NOSIGNAL), 3);
  EXPECT_TRUE(ReadUntilClosed(fd).has_value());
  ::close(fd);
  EXPECT_EQ(tickspool::g_hWakeSemaphore->AcquireFor(0ms), BoundedSemaphore::WaitResult::Acquired);
}

TEST_F(ListenerTest, ReceivedBytesAreEscapedInTheLog) {
  // The literal is split after \xFF because the following "a" is a hex digit and would be read as
  // part of the escape. The size less one leaves out the terminating NUL.
  const char bytes[] = "\x01\xFF" "a\\b\n\x1B[31m";
  EXPECT_FALSE(Send(std::string(bytes, sizeof bytes - 1)));
  // A received backslash is doubled, so it cannot be mistaken for the start of an escape such as
  // \x0A.
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "recv:\\x01\\xFFa\\\\b\\x0A\\x1B[31m"));
  for (const auto& r : log_.records()) {
    for (unsigned char ch : r.message) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << r.message;
  }
}

TEST_F(ListenerTest, SilentClientIsDroppedAtItsDeadline) {
  const int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  const std::optional<std::string> back = ReadUntilClosed(fd, 10s);
  ::close(fd);
  ASSERT_TRUE(back.has_value()) << "a silent client must not hold its connection";
  EXPECT_EQ(*back, "");
  EXPECT_EQ(tickspool::g_hWakeSemaphore->Count(), 0);
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "(127.0.0.1) recv:"));
}

TEST_F(ListenerTest, HundredClientsAtOnceDoNoHarm) {
  std::vector<int> clients;
  for (int i = 0; i < 100; ++i) {
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0) << i;
    clients.push_back(fd);
    // One of them speaks while the others stay silent: it is served in turn.
    if (i == 60) {
      ASSERT_EQ(::send(fd, "status", 6, MSG_NOSIGNAL), 6);
    }
  }
  // The listener serves at most its bound at once; the rest wait their turn.
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(SocketCount(), 100 + tickspool::WakeListener::kMaxConnections + 1);
  EXPECT_EQ(tickspool::g_hWakeSemaphore->AcquireFor(20s), BoundedSemaphore::WaitResult::Acquired);
  // Every connection is closed by the listener in the end.
  for (int fd : clients) {
    EXPECT_TRUE(ReadUntilClosed(fd, 20s).has_value());
    ::close(fd);
  }
  EXPECT_FALSE(log_.Has(ERROR_LOG_LEVEL, ""));
  // And it still works afterwards.
  EXPECT_TRUE(Send(std::string("status\0", 7)));
}

// Silent clients, each held from its connect until the listener closes it.
// A close before the listener's 1 s deadline is an early drop: a client's
// time starts before it connects, so the listener's second, which starts at
// the accept, always lies inside it; only the early-drop rule can close a
// client sooner, however slow the machine.
class SilentClients {
 public:
  struct Closed {
    int early = 0;  // closed before a full second
    int full = 0;   // held a second or more
  };
  explicit SilentClients(int port) : port_(port) {}
  ~SilentClients() {
    for (const Client& c : clients_) ::close(c.fd);
  }
  bool Open(int count) {
    for (int i = 0; i < count; ++i) {
      if (!Add()) return false;
    }
    return true;
  }
  // Waits up to `wait` for closes; a closed client reconnects when asked to.
  void Serve(std::chrono::milliseconds wait, bool reconnect) {
    std::vector<pollfd> fds;
    for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<Client> kept;
    int closed = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      char buf[64];
      if (fds[i].revents == 0 || ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        kept.push_back(clients_[i]);
        continue;
      }
      ::close(fds[i].fd);
      ++closed;
      (now - clients_[i].connected < 1s ? closed_.early : closed_.full) += 1;
    }
    clients_ = std::move(kept);
    if (reconnect) {
      for (int i = 0; i < closed; ++i) Add();
    }
  }
  std::size_t Open() const { return clients_.size(); }
  const Closed& closed() const { return closed_; }

 private:
  struct Client {
    int fd;
    std::chrono::steady_clock::time_point connected;
  };
  bool Add() {
    const auto start = std::chrono::steady_clock::now();
    const int fd = Connect(port_);
    if (fd < 0) return false;
    clients_.push_back({fd, start});
    return true;
  }
  int port_;
  std::vector<Client> clients_;
  Closed closed_;
};

TEST_F(ListenerTest, SilentClientKeepsItsSecondWhileAPlaceIsFree) {
  // Fewer silent clients than places: nobody waits, so none is dropped early.
  SilentClients silent(port_);
  ASSERT_TRUE(silent.Open(tickspool::WakeListener::kMaxConnections - 1));
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (silent.Open() > 0 && std::chrono::steady_clock::now() < end) silent.Serve(500ms, false);
  EXPECT_EQ(silent.Open(), 0u) << "every silent client is closed at its deadline";
  EXPECT_EQ(silent.closed().early, 0);
  EXPECT_EQ(silent.closed().full, tickspool::WakeListener::kMaxConnections - 1);
}

TEST_F(ListenerTest, WakeUpIsServedWhileSilentClientsFloodThePort) {
  // A client that sent something keeps its whole second even in the flood.
  const auto talkerConnected = std::chrono::steady_clock::now();
  const int talker = Connect(port_);
  ASSERT_GE(talker, 0);
  ASSERT_EQ(::send(talker, "hello", 5, MSG_NOSIGNAL), 5);

  // Ten times the places, each reconnecting as soon as it is closed; within
  // the listen backlog, so no connect has to wait for a SYN to be resent.
  constexpr int kSilent = 10 * tickspool::WakeListener::kMaxConnections;
  SilentClients silent(port_);
  ASSERT_TRUE(silent.Open(kSilent));
  for (int i = 0; i < 4; ++i) silent.Serve(50ms, true);

  const int waker = Connect(port_);
  ASSERT_GE(waker, 0);
  ASSERT_EQ(::send(waker, "status", 6, MSG_NOSIGNAL), 6);
  bool woke = false;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!woke && std::chrono::steady_clock::now() < end) {
    silent.Serve(20ms, true);
    woke = tickspool::g_hWakeSemaphore->AcquireFor(0ms) == BoundedSemaphore::WaitResult::Acquired;
  }
  const SilentClients::Closed before = silent.closed();
  EXPECT_TRUE(woke) << "the wake-up was not served";
  // The silent clients that were ahead of it left their places early
  // instead of each waiting out its second (before, none ever did).
  EXPECT_GT(before.early, 2 * tickspool::WakeListener::kMaxConnections) << before.full << " held a full second";
  EXPECT_LT(before.full, before.early) << "most silent clients hold their place for a full second";

  EXPECT_TRUE(ReadUntilClosed(waker).has_value());
  ::close(waker);
  EXPECT_TRUE(ReadUntilClosed(talker, 20s).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - talkerConnected, 1s) << "a client that sent bytes was dropped early";
  ::close(talker);
}

TEST_F(ListenerTest, StopEndsItWhileAClientIsConnected) {
  const int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  // TearDown calls Stop again afterwards, so stopping a listener that is already stopped must do
  // no harm.
  listener_.Stop();
  EXPECT_TRUE(ReadUntilClosed(fd, 5s).has_value());
  ::close(fd);
  EXPECT_EQ(listener_.BoundPort(), 0);
  EXPECT_LT(Connect(port_), 0) << "nobody listens after Stop";
}

TEST_F(ListenerTest, RestartOnThePortAtOnceDespiteClosedConnections) {
  // Connections the listener closed first leave TIME_WAIT behind it.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Send("print"));
  listener_.Stop();
  log_.clear();
  // The same object is started again, now on a fixed port instead of 0. Without address reuse, the
  // connections in TIME_WAIT would make this bind fail.
  ASSERT_TRUE(listener_.Start(port_));
  // This wait means something only because Stop sets BoundPort back to 0; a stale number would be
  // returned at once.
  EXPECT_EQ(WaitBound(listener_), port_);
  EXPECT_FALSE(log_.Has(ERROR_LOG_LEVEL, ""));
  EXPECT_TRUE(Send("status"));
}

TEST(ListenerBind, PortInUseIsLoggedAndRetriedUntilItIsFree) {
  tickspool::ResetStateForTest();
  testsupport::LogCapture log;
  // Someone else holds the port.
  int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The blocker has to listen, not just be bound: on Linux a listening socket keeps the port even
  // from a socket that allows address reuse.
  ASSERT_EQ(::listen(blocker, 5), 0);
  socklen_t len = sizeof a;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);

  tickspool::WakeListener listener;
  // Start succeeds although the port is taken. Binding goes on in the background, and its failure
  // shows only in the log and in BoundPort staying 0.
  ASSERT_TRUE(listener.Start(port));
  const std::string error = "cannot listen on port " + std::to_string(port) + ": bind: Address already in use";
  for (int i = 0; i < 250 && !log.Has(ERROR_LOG_LEVEL, error); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log.Has(ERROR_LOG_LEVEL, error));
  EXPECT_EQ(listener.BoundPort(), 0);

  ::close(blocker);
  // Up to 750 x 20 ms = 15 s, which leaves room for several attempts at one every 5 s.
  for (int i = 0; i < 750 && listener.BoundPort() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(listener.BoundPort(), port);
  EXPECT_TRUE(log.Has(INFO_LOG_LEVEL, "Listening 0:" + std::to_string(port)));
  EXPECT_EQ(log.Count(ERROR_LOG_LEVEL, error), 1) << "one line, not one every 5 s";
  listener.Stop();
}

TEST(ListenerBind, StopWhileWaitingToBindReturns) {
  tickspool::ResetStateForTest();
  testsupport::LogCapture log;
  int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // Address and port stay zero, which means every interface and a port picked by the system.
  a.sin_family = AF_INET;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 5), 0);
  socklen_t len = sizeof a;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  tickspool::WakeListener listener;
  ASSERT_TRUE(listener.Start(ntohs(a.sin_port)));
  // Waits for the first failed attempt, so that Stop meets the listener between two attempts and
  // not before the first.
  for (int i = 0; i < 250 && !log.Has(ERROR_LOG_LEVEL, "cannot listen"); ++i) std::this_thread::sleep_for(20ms);
  listener.Stop();  // joins without waiting for the port
  ::close(blocker);
  // Getting here is the whole check; a Stop that waited for the port would hang above.
  SUCCEED();
}

TEST(ListenPort, FromTheMacroWhenUsable) {
  struct Case {
    const wchar_t* value;  // nullptr: no macro
    int macro;
    int port;
  };
  const Case cases[] = {{nullptr, 0, 2011}, {L"TICKSPOOL_PORT", 0, 2011}, {L"TICKSPOOL_PORT", -5, 2011},
                        {L"TICKSPOOL_PORT", 9100, 9100}, {L"TICKSPOOL_PORT", 70000, 2011}};
  for (const Case& c : cases) {
    // Reset for each case, or the macro set by one case would still be there in the next.
    tickspool::ResetStateForTest();
    // A null name sets no macro at all, which differs from a macro holding 0, though both give
    // 2011. 70000 is refused because TCP ports end at 65535.
    if (c.value) tickspool::g_Macros[c.value] = c.macro;
    EXPECT_EQ(tickspool::GetListenPort(), c.port) << c.macro;
  }
  tickspool::ResetStateForTest();
}

}  // namespace
