/*
 * Collects log events in memory through a log4cplus appender that is attached to the "pos" logger
 * on construction and removed on destruction. The logging threads add records in Sink::append and
 * the accessors read them, both under the sink's mutex.
 */
#include "tests/support/LogCapture.h"

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <mutex>

namespace testsupport {

class LogCapture::Sink : public log4cplus::Appender {
 public:
  // log4cplus needs this call in the derived destructor, as it calls close(), which is virtual.
  ~Sink() override { destructorImpl(); }
  void close() override {}

  mutable std::mutex mutex;
  std::vector<Record> records;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back({event.getLogLevel(), LOG4CPLUS_TSTRING_TO_STRING(event.getMessage())});
  }
};

LogCapture::LogCapture()
    : sink_(new Sink),
      appender_(sink_),
      logger_((logging::Initialize(), log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos")))) {
  logger_.addAppender(appender_);
}

LogCapture::~LogCapture() { logger_.removeAppender(appender_); }

std::vector<LogCapture::Record> LogCapture::records() const {
  std::lock_guard<std::mutex> lock(sink_->mutex);
  return sink_->records;
}

std::vector<std::string> LogCapture::Messages(log4cplus::LogLevel minLevel) const {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(sink_->mutex);
  for (const Record& r : sink_->records) {
    if (r.level >= minLevel) out.push_back(r.message);
  }
  return out;
}

int LogCapture::Count(log4cplus::LogLevel level, const std::string& part) const {
  std::lock_guard<std::mutex> lock(sink_->mutex);
  return static_cast<int>(std::count_if(sink_->records.begin(), sink_->records.end(), [&](const Record& r) {
    // The level must be equal, so an ERROR is not counted for WARN; an empty part matches every
    // message.
    return r.level == level && r.message.find(part) != std::string::npos;
  }));
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(sink_->mutex);
  sink_->records.clear();
}

}  // namespace testsupport
