// The wake-up listener: the print service's socket whose clients wake the
// main loop. Apart from the intake's other parts because it takes no task
// itself and shares none of their state.
#pragma once

#include <atomic>
#include <thread>

namespace tickspool {

// TICKSPOOL_PORT when above 0, else 2011.
int GetListenPort();

// The wake-up listener: any IPv4 address at GetListenPort(). Each connection
// is read once (at most 47 bytes, 1 s deadline); "print" or "status" in it
// wakes the main loop. Nothing is sent back. Bind failures are logged and
// retried; at most kMaxConnections are served at once. While all of them are
// taken and further clients wait, a client that has sent nothing 200 ms after
// its connect is dropped, so that idle clients cannot hold a wake-up up.
class WakeListener {
 public:
  static constexpr int kMaxConnections = 16;
  WakeListener() = default;
  ~WakeListener();
  bool Start(int port);  // false when the thread cannot be started
  void Stop();           // closes the socket, joins the thread
  int BoundPort() const; // 0 until bound

 private:
  void ListenerThread(int port);
  std::thread thread_;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> boundPort_{0};
};

}  // namespace tickspool
