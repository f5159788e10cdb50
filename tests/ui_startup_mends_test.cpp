// The kitchen display program as a whole, started as an installer starts it
// (its own folder, a database server that is not there, so it waits for the
// database): without a log configuration it prints no false log4cplus error;
// with one, what the services logged before the configuration was read is
// in the log after the start banner; SIGTERM ends it through its normal
// close, with its exit steps, and exit code 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Program {
  pid_t pid = -1;
  fs::path out;
};

Program Start(const fs::path& cwd) {
  Program p;
  p.out = cwd / "out.txt";
  const fs::path exe = fs::path(TARVOLIN_BINARY_DIR) / "bin" / "Brenvolt";
  p.pid = fork();
  if (p.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("ODBCINI", (cwd / "odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", cwd.c_str(), 1);
    setenv("TARVOLIN_REGISTRY", (cwd / "registry.ini").c_str(), 1);
    setenv("TARVOLIN_LOCK_DIR", cwd.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!freopen(p.out.c_str(), "w", stdout) || !freopen(p.out.c_str(), "a", stderr)) _exit(125);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return p;
}

// Waits up to ms for the process to end; its wait status, or -1.
int WaitEnd(pid_t pid, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool WaitForText(const fs::path& file, const std::string& text, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    if (fs::exists(file) && testsupport::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class StartupMends : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(TARVOLIN_BINARY_DIR) / "bin" / "Brenvolt"));
    // A data source whose server refuses: port 1 on loopback is never served.
    std::ofstream(dir_.path() / "odbc.ini") << "[nadro_pos]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n"
                                               "SERVER = 127.0.0.1\nPORT = 1\nDATABASE = nadro_pos\n";
    std::ofstream(dir_.path() / "odbcinst.ini").close();
    for (const char* asset : {"res", "media", "Icon", "Languages"})
      fs::create_directory_symlink(testsupport::SourceDir() / asset, dir_.path() / asset);
  }
  testsupport::TempDir dir_{"startup-mends"};
};

TEST_F(StartupMends, WithoutALogConfigurationNoFalseErrorAndSigtermRunsTheExitSteps) {
  Program p = Start(dir_.path());
  // The start has logged (print hand-off, database wait) by the time the
  // program says that logging is off.
  ASSERT_TRUE(WaitForText(p.out, "nothing is logged", 10000)) << testsupport::ReadFile(p.out);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(p.pid, SIGTERM);
  const int status = WaitEnd(p.pid, 10000);
  const std::string out = testsupport::ReadFile(p.out);
  EXPECT_EQ(out.find("log4cplus:ERROR"), std::string::npos) << out;
  EXPECT_EQ(out.find("No appenders"), std::string::npos) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
  EXPECT_FALSE(fs::exists(dir_.path() / "log"));
}

TEST_F(StartupMends, EarlyLinesReachTheLogAndSigtermEndsThroughTheClose) {
  fs::copy_file(testsupport::SourceDir() / "log4cplus.properties", dir_.path() / "log4cplus.properties");
  const fs::path log = dir_.path() / "log" / "Brenvolt.log";
  Program p = Start(dir_.path());
  ASSERT_TRUE(WaitForText(log, "OpenDatabase Failed", 15000)) << testsupport::ReadFile(p.out);
  kill(p.pid, SIGTERM);
  const int status = WaitEnd(p.pid, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string text = testsupport::ReadFile(log);
  const size_t banner = text.find("Ixo Start");
  const size_t helper = text.find("InitPrintHelper:");
  const size_t signal = text.find("SIGTERM received");
  const size_t ends = text.find("main window ends (IDOK)");
  const size_t exit = text.find("Brenvolt ends");
  ASSERT_NE(banner, std::string::npos) << text;
  ASSERT_NE(helper, std::string::npos) << "a line of the start before the configuration\n" << text;
  EXPECT_LT(banner, helper) << text;
  ASSERT_NE(signal, std::string::npos) << text;
  ASSERT_NE(ends, std::string::npos) << text;
  ASSERT_NE(exit, std::string::npos) << text;
  EXPECT_LT(signal, ends);
  EXPECT_LT(ends, exit);
  EXPECT_EQ(testsupport::ReadFile(p.out).find("log4cplus:ERROR"), std::string::npos) << testsupport::ReadFile(p.out);
}

}  // namespace
