// Records logged before the log configuration is read: held in memory and
// replayed into the configuration in order (also those of other threads,
// with their thread's name), dropped without a configuration so that
// log4cplus prints nothing on the console, and bounded in number.
#include "platform/LogHold.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <thread>

#include <log4cplus/hierarchy.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

log4cplus::Logger Pos() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos")); }

// The scenarios run in a fresh process of this test program (started again
// with --gtest_filter for Child.Run), so that each starts with log4cplus
// untouched and no thread running, as a program does.
const char* const kScenarioVar = "TARVOLIN_LOG_HOLD_SCENARIO";
const char* const kDirVar = "TARVOLIN_LOG_HOLD_DIR";

// Runs a scenario in a child process with its standard error in a file;
// returns what it printed there.
std::string StderrOfChild(const fs::path& dir, const std::string& scenario) {
  const fs::path out = dir / "stderr.txt";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(125);
    setenv(kScenarioVar, scenario.c_str(), 1);
    setenv(kDirVar, dir.c_str(), 1);
    execl("/proc/self/exe", "platform_log_hold_test", "--gtest_filter=Child.Run", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string err = testsupport::ReadFile(out);
  // What gtest itself says in the child is not the program's output.
  std::string kept;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    if (line.rfind("Note: Google Test filter", 0) != 0) kept += line + "\n";
    at = end + 1;
  }
  return kept == "\n" ? std::string() : kept;
}

void WriteProperties(const fs::path& file, const fs::path& log) {
  std::ofstream(file) << "log4cplus.rootLogger=INFO, F\n"
                         "log4cplus.appender.F=log4cplus::FileAppender\n"
                         "log4cplus.appender.F.File="
                      << log.string()
                      << "\n"
                         "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                         "log4cplus.appender.F.layout.ConversionPattern=%p [%t] %m%n\n";
}

TEST(EarlyLogHold, WithoutAConfigurationNothingIsPrinted) {
  testsupport::TempDir dir("log-hold");
  // The fault it mends: an unconfigured logger makes log4cplus complain.
  const std::string bare = StderrOfChild(dir.path(), "bare");
  EXPECT_NE(bare.find("No appenders"), std::string::npos) << bare;

  const std::string held = StderrOfChild(dir.path(), "drop");
  EXPECT_EQ(held, "");
}

TEST(EarlyLogHold, HeldRecordsReachTheConfigurationInOrder) {
  testsupport::TempDir dir("log-hold");
  const fs::path log = dir.path() / "out.log";
  WriteProperties(dir.path() / "log4cplus.properties", log);
  const std::string err = StderrOfChild(dir.path(), "replay");
  EXPECT_EQ(err, "");
  const std::string text = testsupport::ReadFile(log);
  const size_t banner = text.find("INFO [");
  const size_t first = text.find("] first");
  const size_t worker = text.find("] from a worker");
  const size_t after = text.find("] after");
  ASSERT_NE(banner, std::string::npos) << text;
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(worker, std::string::npos) << text;
  EXPECT_LT(first, worker);
  EXPECT_LT(worker, after);
  EXPECT_EQ(text.find("below the configured level"), std::string::npos) << text;
  // The worker's record keeps the worker's thread, not the replaying one.
  const std::string firstLine = text.substr(text.rfind('\n', first) + 1, first - text.rfind('\n', first));
  const std::string workerLine = text.substr(text.rfind('\n', worker) + 1, worker - text.rfind('\n', worker));
  EXPECT_NE(firstLine.substr(firstLine.find('[')), workerLine.substr(workerLine.find('['))) << text;
}

TEST(EarlyLogHold, HoldsABoundedNumberAndSaysHowManyWereDropped) {
  testsupport::TempDir dir("log-hold");
  const fs::path log = dir.path() / "out.log";
  WriteProperties(dir.path() / "log4cplus.properties", log);
  StderrOfChild(dir.path(), "bounded");
  const std::string text = testsupport::ReadFile(log);
  EXPECT_NE(text.find("record 2"), std::string::npos) << text;
  EXPECT_EQ(text.find("record 3"), std::string::npos) << text;
  EXPECT_NE(text.find("2 log records of the start were dropped"), std::string::npos) << text;
}

// The child's side: one scenario, then the process ends without gtest's
// own output.
TEST(Child, Run) {
  const char* scenario = std::getenv(kScenarioVar);
  if (!scenario) GTEST_SKIP() << "runs only as the child of the tests above";
  const fs::path dir = std::getenv(kDirVar);
  const std::string s = scenario;
  const std::string properties = (dir / "log4cplus.properties").string();
  if (s == "bare") {
    logging::Initialize();
    LOG4CPLUS_INFO(Pos(), "a service reports");
  } else if (s == "drop") {
    logging::EarlyLogHold hold;
    LOG4CPLUS_INFO(Pos(), "a service reports");
    std::thread([] { LOG4CPLUS_WARN(Pos(), "a worker reports"); }).join();
    if (hold.Held() != 2) _exit(2);
    if (logging::Configure((dir / "missing.properties").string())) _exit(3);
    if (hold.Drop() != 2) _exit(4);
    LOG4CPLUS_ERROR(Pos(), "later, still without a configuration");
  } else if (s == "replay") {
    logging::EarlyLogHold hold;
    LOG4CPLUS_INFO(Pos(), "first");
    std::thread([] { LOG4CPLUS_WARN(Pos(), "from a worker"); }).join();
    LOG4CPLUS_DEBUG(Pos(), "below the configured level");
    if (!logging::Configure(properties)) _exit(3);
    LOG4CPLUS_INFO(Pos(), "banner");
    if (hold.Replay() != 3) _exit(4);
    LOG4CPLUS_INFO(Pos(), "after");
  } else if (s == "bounded") {
    logging::EarlyLogHold hold(3);
    for (int i = 0; i < 5; ++i) LOG4CPLUS_INFO(Pos(), "record " << i);
    if (hold.Held() != 3 || hold.Overflow() != 2) _exit(2);
    logging::Configure(properties);
    if (hold.Replay() != 3) _exit(3);
  } else {
    _exit(9);
  }
  log4cplus::Logger::getDefaultHierarchy().shutdown();
  fflush(nullptr);
  _exit(0);
}

}  // namespace
