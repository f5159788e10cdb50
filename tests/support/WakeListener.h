// A stand-in for the print service's wake-up port: a TCP listener on
// loopback at a free port, which tells what the next sender wrote.
#pragma once

#include <string>

namespace testsupport {

class WakeListener {
 public:
  WakeListener();
  ~WakeListener();
  WakeListener(const WakeListener&) = delete;
  WakeListener& operator=(const WakeListener&) = delete;

  int port() const { return port_; }
  // What the next connection sends (up to the 7 bytes of "status" and its
  // zero), within waitMs; "" when nobody connects.
  std::string NextMessage(int waitMs);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
