// A small HTTP/1.1 server on loopback that plays a web service in tests.
//
// One thread serves one connection after another: it reads a request (the
// head and a Content-Length body, bounded in size and in time), records it,
// asks the handler for the reply, sends it with "Connection: close" and
// closes. The handler runs on the server's thread.
//
//   testsupport::HttpServer server([](const testsupport::HttpServer::Request& r) {
//     testsupport::HttpServer::Reply reply;
//     reply.body = R"({"sms_count":100})";
//     return reply;
//   });
//   if (!server.ok()) GTEST_SKIP() << server.error();
//   ... requests to 127.0.0.1:server.port() ...
//   ASSERT_TRUE(server.WaitForRequests(1, 10s));
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class HttpServer {
 public:
  struct Request {
    std::string method;  // "GET"
    std::string target;  // "/path?query" as sent
    std::string path;    // before '?'
    std::string query;   // after '?', still encoded
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    // The first header of that name (any case), "" when none.
    std::string Header(const std::string& name) const;
  };

  struct Reply {
    int status = 200;
    std::string contentType = "application/json";  // empty: no Content-Type header
    std::string body;
    // Close the connection without answering (a service that fell over).
    bool drop = false;
    // Wait this long before answering (cut short when the server stops).
    std::chrono::milliseconds delay{0};
  };

  using Handler = std::function<Reply(const Request&)>;

  // Listens on 127.0.0.1 at a free port.
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return listen_ >= 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  void SetHandler(Handler handler);
  std::vector<Request> Requests() const;
  void ClearRequests();
  // Waits until at least n requests were recorded; false when the time ran out.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Largest request accepted (head and body); a larger one is dropped.
  static constexpr std::size_t kMaxRequest = 1 << 20;

 private:
  void Run();
  void Serve(int fd);
  bool ReadRequest(int fd, Request& request);

  int listen_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends the poll of the thread
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace testsupport
