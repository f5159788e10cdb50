// A TCP client socket (IPv4) with bounded waits.
//
// Every wait is bounded: the connect, each send and each receive give up after
// their time-out, so one silent peer cannot hold a worker for ever. Sends use
// MSG_NOSIGNAL, so a peer that closed early gives an error, not SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

enum class SocketResult {
  Ok,
  BadAddress,  // not a dotted IPv4 address
  Refused,     // nobody listens (or the peer reset the connection)
  TimedOut,    // the wait ran out
  Closed,      // the peer closed the connection
  Error,       // any other failure; see LastError()
};

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  TcpClient(TcpClient&& other) noexcept;
  TcpClient& operator=(TcpClient&& other) noexcept;

  // Connects to an IPv4 address in the dotted forms inet_aton reads
  // ("192.168.1.5"; no host names). Closes a connection held before.
  SocketResult Connect(const std::string& ipv4, std::uint16_t port, std::chrono::milliseconds timeout);

  // Sends all bytes, each wait for buffer space bounded by the time-out.
  SocketResult SendAll(const void* data, std::size_t size, std::chrono::milliseconds timeout);

  // Receives at most `capacity` bytes into `buffer` (one read). `received`
  // gets the count; Closed when the peer closed without sending more.
  SocketResult Receive(void* buffer, std::size_t capacity, std::size_t& received,
                       std::chrono::milliseconds timeout);

  // Ends the connection without losing the last bytes sent: shuts the
  // sending side, drops what the peer still sends, and closes once the peer
  // has closed too (or has acknowledged every byte and stays silent for a
  // moment). Waits while the peer keeps taking bytes; gives up after
  // `idleTimeout` without progress. Ok when every byte reached the peer;
  // TimedOut when some were still unacknowledged; Refused when the peer reset
  // the connection before taking them. The socket is closed afterwards.
  SocketResult Shutdown(std::chrono::milliseconds idleTimeout);

  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }

  // strerror text of the last failure, for log lines.
  const std::string& LastError() const { return lastError_; }

 private:
  SocketResult Fail(int err);

  int fd_ = -1;
  std::string lastError_;
};

const char* ToString(SocketResult result);

}  // namespace net
