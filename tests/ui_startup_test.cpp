// The kitchen display program as a whole: started twice side by side in a
// folder without a log configuration, against a database server that is not
// there, both copies come up and wait for the database instead of ending.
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

pid_t StartProgram(const fs::path& exe, const fs::path& cwd, const fs::path& odbcIni) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("ODBCINI", odbcIni.c_str(), 1);
    setenv("ODBCSYSINI", cwd.c_str(), 1);
    setenv("TARVOLIN_REGISTRY", (cwd / "registry.ini").c_str(), 1);
    setenv("TARVOLIN_LOCK_DIR", cwd.c_str(), 1);
    std::string out = (cwd / ("out-" + std::to_string(getpid()) + ".txt")).string();
    if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(125);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 50 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (Running(pid)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(Startup, TwoCopiesWithoutLogConfigurationWaitForTheDatabase) {
  fs::path exe = fs::path(TARVOLIN_BINARY_DIR) / "bin" / "Brenvolt";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  testsupport::TempDir dir("startup");
  // A data source whose server refuses: port 1 on loopback is never served.
  std::ofstream(dir.path() / "odbc.ini") << "[nadro_pos]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n"
                                            "SERVER = 127.0.0.1\nPORT = 1\nDATABASE = nadro_pos\n";
  std::ofstream(dir.path() / "odbcinst.ini").close();
  for (const char* asset : {"res", "media", "Icon", "Languages"})
    fs::create_directory_symlink(testsupport::SourceDir() / asset, dir.path() / asset);
  ASSERT_FALSE(fs::exists(dir.path() / "log4cplus.properties"));

  pid_t first = StartProgram(exe, dir.path(), dir.path() / "odbc.ini");
  pid_t second = StartProgram(exe, dir.path(), dir.path() / "odbc.ini");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  bool firstUp = Running(first);
  bool secondUp = Running(second);
  Stop(first);
  Stop(second);
  EXPECT_TRUE(firstUp) << "the first copy ended on its own";
  EXPECT_TRUE(secondUp) << "a second copy must start like the first";
  // Without a log configuration nothing writes log files.
  EXPECT_FALSE(fs::exists(dir.path() / "log"));
}

}  // namespace
