/*
 * Parks copies of log records in memory while no log configuration is in force, then either hands
 * them to the configured appenders or throws them away. The inner appender sits on the root logger
 * and fills a bounded list under its mutex, since other threads may log at the same time. Replay
 * and Drop both detach it first and then empty that list.
 */
#include "platform/LogHold.h"

#include <log4cplus/appender.h>
#include <log4cplus/nullappender.h>
#include <log4cplus/spi/loggingevent.h>

#include <memory>
#include <mutex>
#include <vector>

namespace logging {

class EarlyLogHold::Appender : public log4cplus::Appender {
 public:
  explicit Appender(size_t max) : max_(max) { setName(LOG4CPLUS_TEXT("early-hold")); }
  // destructorImpl calls the virtual close(), so it has to run here, while this class's override
  // still exists.
  ~Appender() override { destructorImpl(); }
  void close() override { closed = true; }

  std::vector<std::unique_ptr<log4cplus::spi::InternalLoggingEvent>> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(events_);
  }
  size_t Held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  size_t Overflow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return overflow_;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    // Thread name, NDC and MDC belong to the thread that logs: taken now.
    event.gatherThreadSpecificData();
    std::lock_guard<std::mutex> lock(mutex_);
    // The oldest records are kept: with a bound of 5000 and 5003 arrivals, the first 5000 stay and
    // overflow_ ends at 3.
    if (events_.size() >= max_) {
      ++overflow_;
      return;
    }
    // The event is only lent for the length of this call, so a copy is stored.
    events_.push_back(event.clone());
  }

 private:
  const size_t max_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<log4cplus::spi::InternalLoggingEvent>> events_;
  size_t overflow_ = 0;
};

// shared_ takes ownership of the pointer in appender_, so the two members must stay declared in
// that order.
EarlyLogHold::EarlyLogHold(size_t maxRecords) : appender_(new Appender(maxRecords)), shared_(appender_) {
  Initialize();
  log4cplus::Logger::getRoot().addAppender(shared_);
  attached_ = true;
}

EarlyLogHold::~EarlyLogHold() { Detach(); }

void EarlyLogHold::Detach() {
  if (!attached_) return;
  attached_ = false;
  log4cplus::Logger::getRoot().removeAppender(shared_);
}

size_t EarlyLogHold::Replay() {
  Detach();
  auto events = appender_->Take();
  for (const auto& e : events) {
    log4cplus::Logger logger = log4cplus::Logger::getInstance(e->getLoggerName());
    // callAppenders does not look at the logger's level, so the newly configured level is checked
    // here.
    if (logger.isEnabledFor(e->getLogLevel())) logger.callAppenders(*e);
  }
  // This runs after Detach, so the warning goes to the configured appenders and not back into the
  // hold.
  if (const size_t lost = appender_->Overflow()) {
    LOG4CPLUS_WARN(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos")),
                   lost << " log records of the start were dropped before the log configuration was read");
  }
  return events.size();
}

size_t EarlyLogHold::Drop() {
  // The null appender first: a record of another thread that comes between
  // the two steps finds an appender and makes log4cplus say nothing.
  log4cplus::Logger root = log4cplus::Logger::getRoot();
  bool others = false;
  for (const log4cplus::SharedAppenderPtr& a : root.getAllAppenders())
    if (a.get() != appender_) others = true;
  if (!others) root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
  Detach();
  return appender_->Take().size();
}

size_t EarlyLogHold::Held() const { return appender_->Held(); }
size_t EarlyLogHold::Overflow() const { return appender_->Overflow(); }

}  // namespace logging
