// Log records that arrive before the log configuration has been read.
//
// A program that starts its services before it reads "log4cplus.properties"
// would otherwise make log4cplus print "No appenders could be found" on the
// console, which is false (the configuration simply has not been read yet)
// and loses what the services reported. The hold keeps those records in
// memory: once the configuration is read they are replayed into it, and
// without a configuration they are dropped and logging stays quiet.
#pragma once

#include <cstddef>

#include "platform/Log.h"

namespace logging {

class EarlyLogHold {
 public:
  // Attaches the hold to the root logger. Records beyond maxRecords are
  // counted and dropped (a service that logs in a loop cannot fill memory).
  explicit EarlyLogHold(size_t maxRecords = 5000);
  // Drops what is still held.
  ~EarlyLogHold();
  EarlyLogHold(const EarlyLogHold&) = delete;
  EarlyLogHold& operator=(const EarlyLogHold&) = delete;

  // Stops holding. Replay and Drop detach by themselves; keep the hold
  // attached while the configuration is read, so that a record of another
  // thread never meets a logger without appenders.
  void Detach();
  // After the configuration has been read: detaches and hands every held
  // record, in order, to the appenders its logger has now (as far as that
  // logger's level lets it through). Returns the number handed on; records
  // dropped over the bound are reported in one WARN line.
  size_t Replay();
  // Forgets the held records and gives the root logger a null appender, so
  // that a program without a log configuration prints nothing. Returns the
  // number forgotten.
  size_t Drop();

  size_t Held() const;
  size_t Overflow() const;

 private:
  class Appender;
  Appender* appender_;  // owned by shared_
  log4cplus::SharedAppenderPtr shared_;
  bool attached_ = false;
};

}  // namespace logging
