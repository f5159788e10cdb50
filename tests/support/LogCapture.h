// Records what the program's "pos" logger receives, for tests to inspect.
#pragma once

// First, so that log4cplus is shielded from wx's UNICODE whatever the test
// file includes next.
#include "platform/Log.h"

#include <string>
#include <vector>

namespace testsupport {

// Attached to the "pos" logger for its lifetime. Records arrive from any
// thread the code under test logs on, so every accessor takes a snapshot
// under a lock.
class LogCapture {
 public:
  struct Record {
    log4cplus::LogLevel level;
    std::string message;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const;
  // Messages at minLevel or above, in the order they were logged.
  std::vector<std::string> Messages(log4cplus::LogLevel minLevel) const;
  // Records at exactly `level` whose message contains `part`.
  int Count(log4cplus::LogLevel level, const std::string& part) const;
  bool Has(log4cplus::LogLevel level, const std::string& part) const { return Count(level, part) > 0; }
  void clear();

 private:
  class Sink;
  Sink* sink_;  // owned by appender_
  log4cplus::SharedAppenderPtr appender_;
  log4cplus::Logger logger_;
};

}  // namespace testsupport
