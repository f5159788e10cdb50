/*
 * Runs a one-thread HTTP server for tests on plain sockets. The constructor opens the listening
 * socket and starts Run, which polls it together with the wake_ pipe and passes an accepted
 * connection to Serve. Serve parses with ReadRequest, calls the handler, records the request and
 * then sends the reply. The test's thread and the server's share handler_ and requests_ under
 * mutex_, while changed_ signals a new record as well as the stop. The destructor sets stop_,
 * wakes both kinds of wait and joins before it closes the descriptors.
 */
#include "tests/support/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// Every wait of the server on a client is bounded by this.
constexpr int kIoTimeoutMs = 5000;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    // MSG_NOSIGNAL makes a send to a client that has gone fail here instead of ending the test
    // process with SIGPIPE. A send may take only part of the bytes, so the loop waits and goes on
    // from sent.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

std::string HttpServer::Request::Header(const std::string& name) const {
  const std::string want = Lower(name);
  for (const auto& [n, v] : headers)
    if (Lower(n) == want) return v;
  return "";
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("pipe2: ") + std::strerror(errno);
    return;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below writes the chosen one into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error_ = std::string("bind/listen on 127.0.0.1: ") + std::strerror(errno);
    close(fd);
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Set only after the calls above succeeded, because ok() reads it; the thread starts last, so
  // Run finds it set.
  listen_ = fd;
  thread_ = std::thread(&HttpServer::Run, this);
}

HttpServer::~HttpServer() {
  {
    // Setting stop_ under the mutex keeps the delay in Serve from testing it, missing the notify
    // and sleeping on.
    std::lock_guard lock(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

void HttpServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HttpServer::Request> HttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool HttpServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void HttpServer::Run() {
  while (!stop_.load()) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = poll(p, 2, 1000);
    if (r < 0 && errno != EINTR) return;
    // After a timeout or EINTR revents says nothing, so r is tested first; a wake byte alone also
    // leads back to the stop_ test.
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

bool HttpServer::ReadRequest(int fd, Request& request) {
  std::string data;
  size_t headEnd = std::string::npos;
  size_t need = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // "/a?b=1", the path "/a" and the query "b=1". A line with fewer than two spaces is
        // refused.
        const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return false;
        request.method = first.substr(0, sp1);
        request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        const size_t q = request.target.find('?');
        request.path = request.target.substr(0, q);
        request.query = q == std::string::npos ? "" : request.target.substr(q + 1);
        size_t length = 0;
        while (lineEnd != std::string::npos) {
          const size_t start = lineEnd + 2;
          lineEnd = head.find("\r\n", start);
          const std::string line =
              head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
          const size_t colon = line.find(':');
          if (colon == std::string::npos) continue;
          const std::string name = line.substr(0, colon), value = Trim(line.substr(colon + 1));
          request.headers.emplace_back(name, value);
          if (Lower(name) == "content-length") length = std::strtoul(value.c_str(), nullptr, 10);
        }
        // A head of 40 bytes with Content-Length 10 needs 40 + 4 + 10 = 54 bytes; without that
        // header the request ends at the blank line.
        need = headEnd + 4 + length;
        if (need > kMaxRequest) return false;
      }
    }
    if (headEnd != std::string::npos && data.size() >= need) {
      request.body = data.substr(headEnd + 4, need - headEnd - 4);
      return true;
    }
    if (data.size() > kMaxRequest) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    char buffer[8192];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
}

void HttpServer::Serve(int fd) {
  Request request;
  if (!ReadRequest(fd, request)) return;
  // The handler is copied under the lock and called outside it, so it may itself call SetHandler
  // or Requests without a deadlock.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  Reply reply = handler ? handler(request) : Reply{};
  {
    std::lock_guard lock(mutex_);
    // Recorded after the handler returned but before the delay and the drop, so WaitForRequests
    // also counts requests that get no answer.
    requests_.push_back(request);
  }
  changed_.notify_all();
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, reply.delay, [&] { return stop_.load(); });
  }
  if (reply.drop || stop_.load()) return;
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += reply.body;
  SendAll(fd, out);
  // Let the client read everything before the close.
  shutdown(fd, SHUT_WR);
  // Closing a socket with unread input can reset the connection and lose the reply, so input is
  // drained until the client closes, an error or 200 ms of silence.
  pollfd p{fd, POLLIN, 0};
  char sink[256];
  while (poll(&p, 1, 200) > 0 && recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace testsupport
