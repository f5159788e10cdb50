/*
 * Checks the print service's start-up, main loop and stop in two ways. One group runs the built
 * program as a child process: an Installation lays out a scratch folder, a Process starts the
 * program from it, and the test reads the log file, sends signals and checks the exit status. The
 * other group calls start-up functions inside the test process, where the StartupStep fixture
 * resets the globals and records pauses instead of sleeping, and hooks for the clock and the
 * loop's wait let 18 hours pass at once. Hooks, globals and environment variables are shared by
 * the whole test process, so a test that changes them has to put them back.
 */
#include "tickspool/TickspoolApp.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tickspool/Renderer.h"
#include "tickspool/ServiceState.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tickspool;
using testsupport::TempDir;

namespace {

// The condition is tested before the deadline, so it is tried at least once even with a timeout of
// zero, and again after the last sleep. The steady clock is used, which neither a change of the
// system time nor the clk hook set by some tests can move.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// A missing file reads as empty text, so a test can poll for the log before the service has
// created it.
std::string ReadText(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return {};
  return testsupport::ReadFile(p);
}

// Counts matches that do not overlap, since the search goes on behind the last match: "aa" occurs
// twice in "aaaa". The part must not be empty, or the position would never advance.
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

// --- the program as a separate process ---

// A scratch installation: the program, config.ini, tickspool.properties and
// a template in a folder of their own; a registry store naming the print
// folder <root>/print (without a trailing "/"); a lock folder of its own.
class Installation {
 public:
  // Both arguments end up in config.ini. A constructor cannot use ASSERT_TRUE, so a failure to
  // place the program is kept in ok_ for REQUIRE_PROGRAM to report.
  explicit Installation(int clearPrint, int alert = 0) : root_("tickspool_startup") {
    prog_ = root_.path() / "prog";
    fs::create_directories(prog_ / "templates");
    const fs::path binary = fs::path(TARVOLIN_BINARY_DIR) / "bin" / "Tickspool";
    std::error_code ec;
    // A hard link needs no copying and, unlike a symbolic link, does not lead back to the build
    // folder when its path is resolved. It fails across file systems; the copy then reuses ec, so
    // ok_ tells whether the last attempt worked.
    fs::create_hard_link(binary, prog_ / "Tickspool", ec);
    if (ec) fs::copy_file(binary, prog_ / "Tickspool", ec);
    ok_ = !ec;
    testsupport::WriteFile(prog_ / "config.ini", "[POS]\nCLEARPRINT=" + std::to_string(clearPrint) +
                                                     "\nALERT_PRINT_ERROR=" + std::to_string(alert) + "\n");
    // With additivity off, a line of the pos logger is not written a second time through the root
    // logger. The log path is relative while the program is started from "/", so Log() finds the
    // file only if the program takes the path from its own folder.
    testsupport::WriteFile(prog_ / "tickspool.properties",
                           "log4cplus.rootLogger=WARN, FILE\n"
                           "log4cplus.logger.pos=INFO, FILE\n"
                           "log4cplus.additivity.pos=false\n"
                           "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                           "log4cplus.appender.FILE.File=log/Tickspool.log\n"
                           "log4cplus.appender.FILE.CreateDirs=true\n"
                           "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                           "log4cplus.appender.FILE.layout.ConversionPattern=%-5p %b:%L - %m%n\n");
    testsupport::WriteFile(prog_ / "templates" / "send_order.tpl",
                           "{\"width\":80,\"general\":[{\"value\":\"head\",\"format\":\"%s\\n\"}]}");
    testsupport::WriteFile(root_.path() / "registry.ini",
                           "[SOFTWARE\\TARVOLIN\\NadroPOS]\nPrintDir=" + (root_.path() / "print").string() + "\n");
    // Copies started from one installation meet in this lock folder, while copies from another
    // installation have a different one and do not shut each other out.
    fs::create_directories(root_.path() / "locks");
  }

  bool ok() const { return ok_; }
  fs::path Program() const { return prog_; }
  fs::path Print() const { return root_.path() / "print"; }
  fs::path Locks() const { return root_.path() / "locks"; }
  fs::path Root() const { return root_.path(); }
  std::string Log() const { return ReadText(prog_ / "log" / "Tickspool.log"); }
  bool LogHas(const std::string& part) const { return Log().find(part) != std::string::npos; }
  // Searches the log from its beginning at each try, so a line written before the call satisfies
  // it at once.
  bool WaitLog(const std::string& part, std::chrono::milliseconds timeout = 10s) const {
    return WaitUntil([&] { return LogHas(part); }, timeout);
  }

 private:
  TempDir root_;
  fs::path prog_;
  bool ok_ = false;
};

// Owns one child process. status_ is -1 until waitpid has collected the child and holds the raw
// wait status from then on, which also marks that there is nothing left to kill or wait for.
class Process {
 public:
  // Starts the installed program with stdout and stderr in <root>/<name>.out.
  Process(const Installation& inst, const std::string& name, const std::map<std::string, std::string>& env = {})
      : out_(inst.Root() / (name + ".out")) {
    const std::string program = (inst.Program() / "Tickspool").string();
    const std::string registry = (inst.Root() / "registry.ini").string();
    const std::string locks = inst.Locks().string();
    const std::string out = out_.string();
    pid_ = fork();
    if (pid_ == 0) {
      // Set in the child, so the test's own environment stays as it is. The display variables are
      // removed before env is applied; a service therefore has no display unless the test names
      // one in env.
      setenv("TARVOLIN_REGISTRY", registry.c_str(), 1);
      setenv("TARVOLIN_LOCK_DIR", locks.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      // Descriptors 1 and 2 share one open file and one write position, so neither stream
      // overwrites the other. If the file cannot be opened, the child keeps the test's own output.
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      // Started from somewhere else: the program finds its own folder.
      if (chdir("/") != 0) _exit(97);
      // execl returns only when it fails. _exit then ends the child without running the exit
      // handlers or flushing the stdio buffers it inherited from the test. The codes 97 and 98
      // tell a failed chdir from a failed start.
      execl(program.c_str(), "Tickspool", static_cast<char*>(nullptr));
      _exit(98);
    }
  }
  // A child that was not collected, for instance after a failed assertion, is killed with a signal
  // it cannot catch, then waited for so that no zombie stays. Tests declare the Process after its
  // Installation, so the program is gone before its folder is removed.
  ~Process() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // To be called before the child has been collected; afterwards the system may give the same pid
  // to another process.
  void Signal(int sig) const { kill(pid_, sig); }
  // Asks without blocking: waitpid gives 0 while the child runs and its pid once it has ended. The
  // status has to be stored at that moment, because a second waitpid for the same child would
  // fail.
  bool Running() {
    if (status_ >= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      return false;
    }
    return true;
  }
  // The exit status once it has ended within the time, else -1.
  int WaitExit(std::chrono::milliseconds timeout = 10s) {
    // The result is the raw wait status, not the exit code: 0 means a normal exit with code 0, an
    // end by an unhandled SIGTERM gives 15, and exit code 98 shows as 98 * 256 = 25088. A test
    // that expects 0 after a signal thus also shows that the signal was handled.
    WaitUntil([&] { return !Running(); }, timeout);
    return status_;
  }
  std::string Output() const { return ReadText(out_); }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// The address goes into the JSON without escaping, so it must not contain quotes or backslashes.
// The template name matches the send_order.tpl of the Installation, which prints the value of
// head.
std::string TaskText(const std::string& printerAddress) {
  return "{\"template\":\"send_order\",\"printer_type\":3,\"printer\":\"" + printerAddress +
         "\",\"paper_width\":80,\"head\":\"A1\",\"serial\":7}";
}

// Writes the byte order mark of little-endian UTF-16 and then the text in that encoding, so "{"
// becomes the bytes 7B 00.
void WriteTaskFile(const fs::path& path, const std::string& json) {
  std::string bytes = "\xFF\xFE";
  bytes += text::ToUtf16Le(text::FromUtf8(json));
  testsupport::WriteFile(path, bytes);
}


// A private X server for the tests that need a display; Display() is empty
// when none could be started.
class PrivateXServer {
 public:
  PrivateXServer() {
    // An early return leaves pid_ at -1 and the display name empty: the destructor then has
    // nothing to stop and the test skips.
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // With -displayfd the server picks a free display number itself and writes it to this
      // descriptor, so it cannot collide with a running display. The pipe is created without
      // close-on-exec and so stays open in the server.
      const std::string fd = std::to_string(fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(98);
    }
    // The parent has to give up its write end: if the server dies early, the pipe then has no
    // writer, poll returns at once, read gives 0 and the display stays empty. Otherwise the full
    // 10 s would pass.
    close(fds[1]);
    // The server writes its display number once it takes connections.
    pollfd p{fds[0], POLLIN, 0};
    if (pid_ > 0 && poll(&p, 1, 10000) == 1) {
      char buf[16] = {};
      const ssize_t n = read(fds[0], buf, sizeof buf - 1);
      // Drops the final newline: for "99\n" n is 3, two characters are taken and the name becomes
      // ":99".
      if (n > 0) display_ = ":" + std::string(buf, static_cast<std::size_t>(n - (buf[n - 1] == '\n' ? 1 : 0)));
    }
    close(fds[0]);
  }
  ~PrivateXServer() {
    // SIGTERM rather than SIGKILL gives the server the chance to remove its lock and socket files.
    // waitpid then collects it.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Whether the program was built with the alert window.
bool ProgramHasAlertWindow() {
  // Looks for the text of a log message among the bytes of the program file. A missing program
  // reads as empty text and counts as having no window, so the tests that ask this are skipped,
  // not failed.
  const std::string program = ReadText(fs::path(TARVOLIN_BINARY_DIR) / "bin" / "Tickspool");
  return program.find("Alerts are shown on the display") != std::string::npos;
}

// Alerts are raised only once the service is a second old.
void WaitUntilOlderThanOneSecond(std::chrono::steady_clock::time_point started) {
  // The start time is taken before the child is forked, so the service is slightly younger than it
  // suggests; the extra 100 ms leave room for that. If the moment has already passed, there is no
  // wait.
  std::this_thread::sleep_until(started + 1100ms);
}

// ASSERT_TRUE returns from the function it stands in, so this has to be used directly in a test
// body; inside a helper it would leave only the helper.
#define REQUIRE_PROGRAM(inst) \
  ASSERT_TRUE((inst).ok()) << "the program " TARVOLIN_BINARY_DIR "/bin/Tickspool is missing; build the Tickspool target"

}  // namespace

TEST(TickspoolProcess, SecondCopyEndsSilentlyWhileTheFirstRuns) {
  Installation inst(0);
  REQUIRE_PROGRAM(inst);
  Process first(inst, "first");
  // The first copy must be up before the second is started, or it would be open which of the two
  // gets the lock.
  ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log() << first.Output();

  Process second(inst, "second");
  EXPECT_EQ(second.WaitExit(), 0) << second.Output();
  EXPECT_EQ(second.Output(), "") << "a second copy says nothing";
  EXPECT_TRUE(first.Running());
  const std::string log = inst.Log();
  // Both copies have the same program folder and so the same log file: a second copy that got past
  // the lock would add its start lines here.
  EXPECT_EQ(Occurrences(log, "Tickspool Start"), 1) << log;
  EXPECT_EQ(Occurrences(log, "File version: V"), 1) << log;
  // The lock file still names the first copy.
  EXPECT_EQ(ReadText(inst.Locks() / "TARVOLIN_TICKSPOOL.lock"), std::to_string(first.pid()) + "\n");

  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(), 0) << inst.Log();
}

TEST(TickspoolProcess, PrintFolderGetsItsSlashAndItsSubfoldersByClearPrint) {
  for (int clearPrint : {0, 1}) {
    SCOPED_TRACE("CLEARPRINT=" + std::to_string(clearPrint));
    Installation inst(clearPrint);
    REQUIRE_PROGRAM(inst);
    Process service(inst, "service");
    ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log() << service.Output();
    const std::string log = inst.Log();
    // The registry names the folder without a slash. Including the newline in the search shows
    // that exactly one slash was added and nothing follows it.
    EXPECT_NE(log.find("Watch Directory: " + inst.Print().string() + "/\n"), std::string::npos) << log;
    EXPECT_NE(log.find("File version: V1.0.0.0"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(inst.Print()));
    EXPECT_TRUE(fs::is_directory(inst.Print() / "task"));
    // CLEARPRINT=0 calls for both result folders and CLEARPRINT=1 for neither, while task/ is
    // expected in both cases.
    EXPECT_EQ(fs::is_directory(inst.Print() / "success"), clearPrint == 0);
    EXPECT_EQ(fs::is_directory(inst.Print() / "failed"), clearPrint == 0);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitExit(), 0) << inst.Log();
  }
}

TEST(TickspoolProcess, SigtermEndsCleanlyAndLeavesQueuedTasksInTask) {
  Installation inst(0);
  REQUIRE_PROGRAM(inst);
  // Tasks a previous run left, for a network printer that refuses: they are
  // re-queued and wait for their printer.
  fs::create_directories(inst.Print() / "task");
  const std::vector<std::string> names = {"7_1000_1.pf", "7_1000_2.pf"};
  for (const std::string& n : names) WriteTaskFile(inst.Print() / "task" / n, TaskText("127.0.0.9"));
  // The bytes are kept from before the start, so the later comparison also notices a task file
  // that was rewritten in place.
  std::map<std::string, std::string> before;
  for (const std::string& n : names) before[n] = testsupport::ReadFile(inst.Print() / "task" / n);

  Process service(inst, "service");
  ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log() << service.Output();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.WaitExit(), 0) << inst.Log();
  const std::string log = inst.Log();
  EXPECT_NE(log.find("SIGTERM received"), std::string::npos) << log;
  EXPECT_NE(log.find("Tickspool stopped"), std::string::npos) << log;
  for (const std::string& n : names) {
    EXPECT_EQ(ReadText(inst.Print() / "task" / n), before[n]) << n << " stays in task/ as it was";
    EXPECT_FALSE(fs::exists(inst.Print() / "success" / n));
    EXPECT_FALSE(fs::exists(inst.Print() / "failed" / n));
  }
  // The lock is free again: a new copy can start.
  setenv("TARVOLIN_LOCK_DIR", inst.Locks().c_str(), 1);
  // This check runs in the test process, which has to be pointed at the installation's lock folder
  // first; until now only the child had that variable.
  EXPECT_FALSE(InstanceLock::IsHeld(L"Global\\TARVOLIN_TICKSPOOL"));
  unsetenv("TARVOLIN_LOCK_DIR");
}

TEST(TickspoolProcess, SighupReloadsTheTableTemplates) {
  Installation inst(0);
  REQUIRE_PROGRAM(inst);
  Process service(inst, "service");
  ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log() << service.Output();
  // Checked before the signal is sent, so that the line waited for below cannot be one from
  // start-up.
  EXPECT_FALSE(inst.LogHas("Reload SQL Templates"));
  service.Signal(SIGHUP);
  EXPECT_TRUE(inst.WaitLog("Reload SQL Templates")) << inst.Log();
  EXPECT_TRUE(service.Running());
  // This stop uses SIGINT where the other tests use SIGTERM; it has to end with status 0 as well.
  service.Signal(SIGINT);
  EXPECT_EQ(service.WaitExit(), 0) << inst.Log();
}

TEST(TickspoolProcess, StopWhileTheDatabaseIsTriedAgainEndsAtOnce) {
  Installation inst(0);
  REQUIRE_PROGRAM(inst);
  // No data source: start-up tries it once and goes on; the loader behind it
  // pauses 10 s between its attempts, and a stop cuts the pause short.
  testsupport::WriteFile(inst.Root() / "empty-odbc.ini", "");
  fs::create_directories(inst.Root() / "no-odbc");
  // unixODBC reads a user's data sources from the file in ODBCINI and the system's from the folder
  // in ODBCSYSINI. Both are redirected, or a data source set up on this machine could still be
  // found.
  Process service(inst, "service",
                  {{"ODBCINI", (inst.Root() / "empty-odbc.ini").string()}, {"ODBCSYSINI", (inst.Root() / "no-odbc").string()}});
  ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log() << service.Output();
  EXPECT_TRUE(inst.LogHas("open database failed")) << inst.Log();
  EXPECT_TRUE(inst.LogHas("cannot be opened at start")) << inst.Log();
  service.Signal(SIGTERM);
  // The limit is shorter than the loader's 10 s pause. If the stop had to sit the pause out,
  // WaitExit would most likely run into its time and return -1.
  EXPECT_EQ(service.WaitExit(5s), 0) << inst.Log();
  EXPECT_TRUE(inst.LogHas("Tickspool stopped")) << inst.Log();
  EXPECT_FALSE(inst.LogHas("macros and table templates loaded")) << inst.Log();
}

TEST(TickspoolProcess, WithoutADisplayAnAlertGoesToTheLog) {
  Installation inst(0, /*alert=*/1);
  REQUIRE_PROGRAM(inst);
  const auto started = std::chrono::steady_clock::now();
  Process service(inst, "service");
  ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log() << service.Output();
  WaitUntilOlderThanOneSecond(started);
  // Plain text instead of a task. The wait below allows 30 s, because the service first gives the
  // file 10 s to change.
  testsupport::WriteFile(inst.Print() / "bad.pf", "not a task");
  // A file that is no task goes to failed/ once it has stayed so for 10 s.
  EXPECT_TRUE(inst.WaitLog("Alert: 打印失败 - 文件格式错误 : bad.pf", 30s)) << inst.Log();
  // Checked without waiting: the file has to be in failed/ by the time the alert is logged.
  EXPECT_TRUE(fs::exists(inst.Print() / "failed" / "bad.pf"));
  service.Signal(SIGTERM);
  EXPECT_EQ(service.WaitExit(), 0) << inst.Log();
}

TEST(TickspoolProcess, WithADisplayAnAlertOpensAWindow) {
  if (!ProgramHasAlertWindow()) GTEST_SKIP() << "the program was built without the alert window";
  PrivateXServer x;
  if (x.Display().empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
  Installation inst(0, /*alert=*/1);
  REQUIRE_PROGRAM(inst);
  const auto started = std::chrono::steady_clock::now();
  Process service(inst, "service", {{"DISPLAY", x.Display()}});
  ASSERT_TRUE(inst.WaitLog("Alerts are shown on the display")) << inst.Log() << service.Output();
  ASSERT_TRUE(inst.WaitLog("Start watching...")) << inst.Log();
  WaitUntilOlderThanOneSecond(started);
  testsupport::WriteFile(inst.Print() / "bad.pf", "not a task");
  EXPECT_TRUE(inst.WaitLog("Alert shown: 打印失败", 30s)) << inst.Log();
  // The line for the window reads "Alert shown: ", which this search does not match; a hit would
  // mean that the alert went to the log as well.
  EXPECT_FALSE(inst.LogHas("Alert: ")) << "shown, not logged";
  // Nobody closes the window in this test, so the reload and the stop that follow show that an
  // open alert does not keep the service from handling signals.
  service.Signal(SIGHUP);
  EXPECT_TRUE(inst.WaitLog("Reload SQL Templates")) << inst.Log();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.WaitExit(), 0) << inst.Log() << service.Output();
}

TEST(TickspoolProcess, ADisplayThatCannotBeOpenedLeavesTheServiceRunning) {
  if (!ProgramHasAlertWindow()) GTEST_SKIP() << "the program was built without the alert window";
  Installation inst(0, /*alert=*/1);
  REQUIRE_PROGRAM(inst);
  // A number far above those X servers normally take, so that opening the display fails although
  // DISPLAY is set.
  Process service(inst, "service", {{"DISPLAY", ":65000"}});
  ASSERT_TRUE(inst.WaitLog("Cannot open the display; alerts go to the log")) << inst.Log() << service.Output();
  EXPECT_TRUE(service.Running());
  service.Signal(SIGTERM);
  EXPECT_EQ(service.WaitExit(), 0) << inst.Log();
}

// On the database server nothing else starts the service: the install lays
// out a systemd unit that starts it at boot and again whenever it ends.
TEST(TickspoolInstall, LaysOutASystemdUnitThatAlwaysRestartsTheInstalledProgram) {
  TempDir dir("tickspool_install");
  const fs::path folder = dir.path() / "opt" / "tarvolin";
  std::string why;
  ASSERT_TRUE(testsupport::InstallPrintService(folder, why)) << why;
  const std::string unit = ReadText(folder / "tickspool.service");
  ASSERT_FALSE(unit.empty()) << "no " << (folder / "tickspool.service");
  // The newlines around the text make it match a whole line: "#Restart=always" would not count.
  // StartLimitIntervalSec=0 switches off systemd's limit on starts, which would otherwise give up
  // on a unit that ends too often in a short time.
  for (const std::string& line : {"ExecStart=" + (folder / "Tickspool").string(), std::string("Restart=always"),
                                  std::string("WantedBy=multi-user.target"), std::string("StartLimitIntervalSec=0")}) {
    EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << unit;
  }
  // Runs only where systemd is installed. The command goes through the shell, so the quotes keep a
  // path with spaces in one piece, and the output is collected in a file to be shown if the check
  // fails.
  if (access("/usr/bin/systemd-analyze", X_OK) == 0) {
    const std::string command = "/usr/bin/systemd-analyze verify '" + (folder / "tickspool.service").string() +
                                "' > '" + (dir.path() / "verify.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(dir.path() / "verify.txt");
  }
}

// --- IS_SERVER ---

TEST(IsServer, ServerTextAgainstTheMachinesAddresses) {
  const std::vector<std::string> host = {"127.0.1.1"};
  const std::vector<std::string> interfaces = {"127.0.0.1", "192.168.1.20"};
  struct Case {
    const wchar_t* server;
    int expected;
  } cases[] = {
      {L"127.0.0.1", 1},      // exactly: no look-up
      {L"localhost", 0},      // a name never matches
      {L"", 0},               // no value
      {L"127.0.1.1", 1},      // what the host name resolves to
      {L"192.168.1.20", 1},   // an interface address
      {L"192.168.1.21", 0},   // another machine
      {L" 192.168.1.20", 0},  // compared exactly
      {L"192.168.001.020", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideIsServer(c.server, host, interfaces), c.expected) << text::ToUtf8(c.server);
  }
  EXPECT_EQ(DecideIsServer(L"127.0.0.1", {}, {}), 1);
  EXPECT_EQ(DecideIsServer(L"192.168.1.20", {}, {}), 0);
}

TEST(IsServer, ThisMachinesInterfacesIncludeLoopback) {
  testsupport::LogCapture log;
  const std::vector<std::string> addresses = InterfaceAddresses();
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
  // The test data source names 127.0.0.1.
  EXPECT_EQ(FindIsServer(), 1);
}

// --- in-process start-up steps ---

namespace {

// Runs single start-up steps in the test process with a scratch folder as program folder and
// working folder. Pauses are recorded and return at once, so a test can check how long the code
// would have waited.
class StartupStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTest();
    g_strAppDir = dir_.wstr();
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    SetAppPauseForTest([this](std::chrono::milliseconds ms) {
      std::lock_guard<std::mutex> lock(mutex_);
      pauses_.push_back(ms);
    });
  }
  void TearDown() override {
    // The pause hook points into this fixture, and the loop and clock hooks a test sets refer to
    // locals of its body that are gone by now. Nothing may call them after this point.
    SetAppPauseForTest({});
    SetMainLoopWaitForTest({});
    clk::SetNowForTest({});
    // Leaves the scratch folder before the members are destroyed and dir_ with them.
    cwd_.reset();
    ResetStateForTest();
  }
  std::vector<std::chrono::milliseconds> Pauses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
  }

  TempDir dir_{"tickspool_step"};
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  // Guards pauses_, since the hook may be called from a thread other than the one that reads the
  // list.
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace

TEST_F(StartupStep, MacrosFromTheDatabase) {
  testdb::ResetDatabase();
  testdb::Exec(
      "INSERT INTO macros (macros_name, macros_value) VALUES ('TAX_DETAIL','12abc'), ('SECOND_CURRENCY_EXRATE','7.2345'),"
      " ('TICKSPOOL_PORT','2012'), ('NO_NUMBER','abc'), ('NEGATIVE',' -3x'), ('EMPTY', NULL);"
      "INSERT INTO restaurant (decimal_places) VALUES (3)");
  testsupport::LogCapture log;
  CTickspoolApp::LoadServerMacros();
  // The leading number counts and the rest of the text is ignored: "12abc" gives 12 and " -3x"
  // gives -3. Text without a number and a NULL both give 0.
  EXPECT_EQ(g_Macros[L"TAX_DETAIL"], 12);
  EXPECT_EQ(g_Macros[L"SECOND_CURRENCY_EXRATE"], 7);
  // The exchange rate is held twice: cut to the whole number 7 among the macros, and with its
  // decimals in g_dSecondRate.
  EXPECT_DOUBLE_EQ(g_dSecondRate, 7.2345);
  EXPECT_EQ(g_Macros[L"TICKSPOOL_PORT"], 2012);
  EXPECT_EQ(g_Macros[L"NO_NUMBER"], 0);
  EXPECT_EQ(g_Macros[L"NEGATIVE"], -3);
  // count has to come before the next line, because operator[] would add a missing key and hide
  // that it was not loaded.
  EXPECT_EQ(g_Macros.count(L"EMPTY"), 1u);
  EXPECT_EQ(g_Macros[L"EMPTY"], 0);
  EXPECT_EQ(MacroValue(L"ITEM_BAR_CODE"), 0);
  EXPECT_EQ(GetListenPort(), 2012);
  EXPECT_EQ(g_nDecimalPlaces, 3);
  EXPECT_EQ(g_strAmountFormat, L"%.3f");
  EXPECT_TRUE(Pauses().empty());
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, ""), 0);

  // Only the low 16 bits of decimal_places count.
  ResetStateForTest();
  // 65538 is 65536 + 2, so the low 16 bits hold 2 and the format becomes "%.2f".
  testdb::Exec("DELETE FROM restaurant; INSERT INTO restaurant (decimal_places) VALUES (65538)");
  CTickspoolApp::LoadServerMacros();
  EXPECT_EQ(g_nDecimalPlaces, 2);
  EXPECT_EQ(g_strAmountFormat, L"%.2f");
  EXPECT_EQ(g_dSecondRate, 7.2345);

  // No restaurant row: the format stays unknown.
  ResetStateForTest();
  testdb::Exec("DELETE FROM restaurant");
  CTickspoolApp::LoadServerMacros();
  EXPECT_EQ(g_nDecimalPlaces, 0);
  EXPECT_EQ(g_strAmountFormat, L"");
}

TEST_F(StartupStep, MacrosWithTheDatabaseDownKeepTheDefaultsAfterFiveAttempts) {
  // Makes the data source unusable. The cached ini contents have to be dropped too, or the
  // settings read earlier could still be used to connect; the same holds when the source is put
  // back.
  testdb::WriteDsn(false);
  OdbcForgetCachedIni();
  testsupport::LogCapture log;
  CTickspoolApp::LoadServerMacros();
  // Put back before the checks, so later tests find a working data source whatever the checks
  // show.
  testdb::WriteDsn(true);
  OdbcForgetCachedIni();

  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "open database failed. GetLastError="), 5);
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "cannot be opened after 5 attempts"), 1);
  // Five attempts have four gaps: there is no pause after the last one. The 40 s are only
  // recorded, not slept.
  EXPECT_EQ(Pauses(), std::vector<std::chrono::milliseconds>(4, 10000ms));
  EXPECT_TRUE(g_Macros.empty());
  EXPECT_EQ(g_dSecondRate, 0);
  EXPECT_EQ(g_nDecimalPlaces, 0);
  EXPECT_EQ(g_strAmountFormat, L"");
  EXPECT_EQ(GetListenPort(), 2011);
}

TEST_F(StartupStep, MacrosThatArriveWhilePrintThreadsRenderAreSeenWhole) {
  // A database that was away at start brings its macros while tickets print.
  testdb::ResetDatabase();
  testdb::Exec(
      "INSERT INTO macros (macros_name, macros_value) VALUES ('PRINT_THOUSAND_SEPERATOR','1'), "
      "('SECOND_CURRENCY_EXRATE','7.5');"
      "INSERT INTO restaurant (decimal_places) VALUES (3)");
  std::atomic<bool> done{false};
  std::vector<std::wstring> seen;
  std::thread renderer([&] {
    for (;;) {
      // The flag is read before the amount is formatted. A pass that sees it set therefore starts
      // after the load has returned, and the last amount recorded is sure to use the loaded
      // values. Reading it afterwards could end the loop on an older amount.
      const bool last = done.load();
      const std::wstring amount = FormatAmount(1234.5);
      // Only changes are kept, so the list stays short although the loop spins. The main thread
      // reads it after the join and needs no lock.
      if (seen.empty() || seen.back() != amount) seen.push_back(amount);
      // What the renderer reads besides the format.
      const double rate = SecondRate();
      // The value from before the load or the one from after it; anything else would be a value
      // that was never stored as a whole.
      EXPECT_TRUE(rate == 0 || rate == 7.5) << rate;
      const int separator = MacroValue(L"PRINT_THOUSAND_SEPERATOR");
      EXPECT_TRUE(separator == 0 || separator == 1) << separator;
      if (last) break;
    }
  });
  EXPECT_TRUE(CTickspoolApp::LoadServerMacros(1));
  done = true;
  renderer.join();
  EXPECT_EQ(seen.back(), L"1,234.500");
  // Empty is the state before the format is known. "1234.500" would mean that the decimal places
  // had arrived without the thousands separator, a half-finished load.
  for (const std::wstring& s : seen) EXPECT_TRUE(s.empty() || s == L"1,234.500") << TV_W(s);
  EXPECT_DOUBLE_EQ(SecondRate(), 7.5);
  EXPECT_EQ(AmountFormat(), L"%.3f");
}

TEST_F(StartupStep, TemplateDisplayNamesFileByLanguage) {
  testsupport::WriteFile(dir_.path() / "tmpcfg.cfg",
                         "{\"templates_name\":[{\"name\":\"send_order\",\"disname\":\"厨房单\"},"
                         "{\"name\":\"bill\",\"disname\":\"结账单\"},{\"name\":\"bill\",\"disname\":\"账单\"},"
                         "{\"name\":\"odd\",\"disname\":5},{\"disname\":\"no name\"}]}");
  // Keys without quotes and text in single quotes are accepted here, and the file for language 2
  // starts with a UTF-8 byte order mark, which must not disturb the reading either.
  testsupport::WriteFile(dir_.path() / "tmpcfg-0.cfg", "{templates_name:[{name:'send_order',disname:'zero'}]}");
  testsupport::WriteFile(dir_.path() / "tmpcfg-2.cfg",
                         "\xEF\xBB\xBF{\"templates_name\":[{\"name\":\"send_order\",\"disname\":\"廚房單\"}]}");
  // TEMP_LANG picks a numbered file only when COUNT is not 0. The language id follows TEMP_LANG
  // alone: the first two rows differ in COUNT and in the file read, but both give 3076.
  struct Case {
    int count, lang;
    const wchar_t* sendOrder;
    int langId;
  } cases[] = {
      {0, 2, L"厨房单", 3076},  // no language list: tmpcfg.cfg
      {3, 2, L"廚房單", 3076},  // tmpcfg-2.cfg
      {3, 1, L"厨房单", 1033},  // English uses tmpcfg.cfg
      {3, 0, L"zero", 2052},    // tmpcfg-0.cfg
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("COUNT=" + std::to_string(c.count) + " TEMP_LANG=" + std::to_string(c.lang));
    testsupport::WriteFile(dir_.path() / "config.ini", "[POS]\nTEMP_LANG=" + std::to_string(c.lang) +
                                                           "\n[LANGUAGES]\nCOUNT=" + std::to_string(c.count) + "\n");
    // Names left by the previous case would otherwise pass for names loaded in this one.
    g_TemplateNames.clear();
    testsupport::LogCapture log;
    SetUiLanguage();
    LoadTemplateDisplayNames();
    EXPECT_EQ(g_nLangId, c.langId);
    EXPECT_EQ(g_TemplateNames[L"send_order"], c.sendOrder);
    EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, ""), 0);
  }
  // A later element replaces an earlier one; a display name that is no text is empty.
  testsupport::WriteFile(dir_.path() / "config.ini", "[POS]\nTEMP_LANG=0\n");
  g_TemplateNames.clear();
  LoadTemplateDisplayNames();
  EXPECT_EQ(g_TemplateNames[L"bill"], L"账单");
  // Asked before operator[], which would create the entry and so make an element that was dropped
  // look like one with an empty name.
  EXPECT_EQ(g_TemplateNames.count(L"odd"), 1u);
  EXPECT_EQ(g_TemplateNames[L"odd"], L"");
  // An element without a name is not skipped; it is stored under the empty name.
  EXPECT_EQ(g_TemplateNames[L""], L"no name");
}

TEST_F(StartupStep, TemplateDisplayNamesMissingOrBadFileIsAnErrorLine) {
  testsupport::WriteFile(dir_.path() / "config.ini", "[POS]\nTEMP_LANG=2\n[LANGUAGES]\nCOUNT=2\n");
  {
    testsupport::LogCapture log;
    LoadTemplateDisplayNames();
    // The message starts with the fixed name tmpcfg.cfg in any case; the path behind it tells
    // which file was wanted, here the one for language 2.
    EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "Read tmpcfg.cfg Failed " + dir_.str() + "/tmpcfg-2.cfg"), 1);
    EXPECT_TRUE(g_TemplateNames.empty());
  }
  // The file exists, but its brackets are never closed. That gives a different error line from the
  // missing file, and the one element that could be read is not kept.
  testsupport::WriteFile(dir_.path() / "tmpcfg-2.cfg", "{\"templates_name\":[{\"name\":\"a\",\"disname\":\"b\"");
  {
    testsupport::LogCapture log;
    LoadTemplateDisplayNames();
    EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, dir_.str() + "/tmpcfg-2.cfg Open Fail, GetLastError= "), 1);
    EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "Read tmpcfg.cfg Failed"), 0);
    EXPECT_TRUE(g_TemplateNames.empty());
  }
}

TEST_F(StartupStep, WatchdogStartsOnlyWhenItsLockIsFree) {
  TempDir locks("tickspool_locks");
  // A lock folder of the test's own, so a watchdog running on this machine does not count as
  // holding the lock.
  setenv("TARVOLIN_LOCK_DIR", locks.str().c_str(), 1);
  const fs::path marker = dir_.path() / "gardimo-started";
  {
    testsupport::LogCapture log;
    // That the notice was given is remembered beyond a single call, so without this reset an
    // earlier test could have used it up.
    ResetWatchdogNoticeForTest();
    StartWatchdog();
    StartWatchdog();
    EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "Gardimo cannot be started"), 1) << "the absence is logged once";
  }

  // A shell script takes the place of the watchdog and leaves the marker file when it runs. It
  // needs the execute right set on the next line to be startable.
  testsupport::WriteFile(dir_.path() / "Gardimo", "#!/bin/sh\necho started >> \"" + marker.string() + "\"\n");
  fs::permissions(dir_.path() / "Gardimo", fs::perms::owner_all);
  {
    // Holds the lock as a running watchdog would. The lock goes with the end of this block, so the
    // same call right after it does start the program.
    InstanceLock held(L"Global\\TARVOLIN_WATCHDOG");
    ASSERT_TRUE(held.Acquire());
    StartWatchdog();
    std::this_thread::sleep_for(200ms);  // a start would have written the marker by now
    EXPECT_FALSE(fs::exists(marker)) << "the watchdog runs: not started again";
  }
  StartWatchdog();
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); }, 10s));
  unsetenv("TARVOLIN_LOCK_DIR");
}

// --- the main loop ---

// The variables systemd gives the process of a unit, set as given (empty:
// unset) for the life of the object.
class ScopedSystemdEnvironment {
 public:
  ScopedSystemdEnvironment(const std::string& invocationId, const std::string& execPid) {
    Set("INVOCATION_ID", invocationId);
    Set("SYSTEMD_EXEC_PID", execPid);
  }
  // A variable that was set gets its old value back, even an empty one; one that was not set is
  // removed again.
  ~ScopedSystemdEnvironment() {
    for (const auto& [name, old] : old_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void Set(const std::string& name, const std::string& value) {
    // The old value is copied before the variable is changed, because setenv may invalidate the
    // text that getenv points to.
    const char* old = std::getenv(name.c_str());
    old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// Has the form of the ids systemd hands out: 32 hexadecimal digits.
constexpr char kInvocationId[] = "0123456789abcdef0123456789abcdef";

TEST_F(StartupStep, MainLoopWaitsAtMost120SecondsAndEndsTheRunAfter18HoursUnderSystemd) {
  TempDir locks("tickspool_locks");
  setenv("TARVOLIN_LOCK_DIR", locks.str().c_str(), 1);
  // The unit's main process: systemd started this very process.
  ScopedSystemdEnvironment systemd(kInvocationId, std::to_string(::getpid()));
  ASSERT_TRUE(IsSystemdUnitMainProcess());
  g_strPrintDir = dir_.wstr() + L"/print/";
  fs::create_directories(dir_.path() / "print" / "task");
  IS_SERVER = 0;
  // Tells the loop that there are files to look for; the pass that scans the folder sets it back
  // to 0.
  NewFile = 1;

  std::mutex m;
  clk::TimePoint now = clk::Clock::now();
  // The clock hook may be called from a thread other than the one that moves the time, so both go
  // through the mutex.
  clk::SetNowForTest([&] {
    std::lock_guard<std::mutex> lock(m);
    return now;
  });
  std::vector<std::chrono::milliseconds> waits;
  // Each wait of the loop lands here, and the size of the list is its number: the first times out,
  // the second throws, the third moves the clock just beyond 18 hours, and the fourth is the last.
  SetMainLoopWaitForTest([&](std::chrono::milliseconds timeout) {
    waits.push_back(timeout);
    switch (waits.size()) {
      case 1: return BoundedSemaphore::WaitResult::TimedOut;  // no event for 120 s
      case 2: throw std::runtime_error("pass failed");       // a pass that throws
      case 3: {
        std::lock_guard<std::mutex> lock(m);
        now += std::chrono::hours(18) + 1ms;
        return BoundedSemaphore::WaitResult::Acquired;
      }
      default: return BoundedSemaphore::WaitResult::Acquired;
    }
  });
  testsupport::LogCapture log;
  main_loop_thread();

  // The loop still waits and passes once more after it has decided to end, hence four waits and
  // not three. The exception of the second wait does not end it, and the timeout asked for is 120
  // s each time.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(4, 120000ms));
  EXPECT_EQ(g_bRunning.load(), 0);
  EXPECT_EQ(NewFile.load(), 0) << "cleared by the pass that scanned";
  EXPECT_EQ(Pauses(), std::vector<std::chrono::milliseconds>{2000ms}) << "2 s after the last pass";
  std::vector<std::string> lines;
  // Scanning may log lines of its own, so only the loop's lines are kept, and the exception is
  // shortened to the part that does not vary.
  for (const std::string& msg : log.Messages(log4cplus::INFO_LOG_LEVEL)) {
    // Messages at INFO and above, in order: the ERROR of the failed pass too.
    if (msg.rfind("main_loop_thread", 0) == 0 || msg == "Start watching..." || msg == "Try restart...") {
      lines.push_back(msg);
    } else if (msg.rfind("Catch Exception GetLastError=", 0) == 0 && msg.find("pass failed") != std::string::npos) {
      lines.push_back("Catch Exception: pass failed");
    }
  }
  // Sema is 258 for a wait that timed out and 0 for one that was granted. The wait that threw has
  // no such line, only the exception. NewFile is still 1 in the first line because it is logged
  // before the scan clears it.
  const std::vector<std::string> expected = {
      "Start watching...",
      "main_loop_thread Sema=258 NewFile=1 IS_SERVER=0",
      "main_loop_thread continue",
      "Catch Exception: pass failed",
      "main_loop_thread Sema=0 NewFile=0 IS_SERVER=0",
      "main_loop_thread continue",
      "Try restart...",
      "main_loop_thread Sema=0 NewFile=0 IS_SERVER=0",
      "main_loop_thread continue",
      "main_loop_thread exit",
  };
  EXPECT_EQ(lines, expected);
  unsetenv("TARVOLIN_LOCK_DIR");
}

namespace {

// Runs the main loop on a clock that passes 18 hours at its first wait; the
// wait numbered lastWait ends the loop, as a stop would. The waits it made.
int RunMainLoopPast18Hours(int lastWait) {
  std::mutex m;
  clk::TimePoint now = clk::Clock::now();
  clk::SetNowForTest([&] {
    std::lock_guard<std::mutex> lock(m);
    return now;
  });
  int waits = 0;
  SetMainLoopWaitForTest([&](std::chrono::milliseconds) {
    ++waits;
    if (waits == 1) {
      std::lock_guard<std::mutex> lock(m);
      now += std::chrono::hours(18) + 1ms;
    }
    return waits >= lastWait ? BoundedSemaphore::WaitResult::Closed : BoundedSemaphore::WaitResult::Acquired;
  });
  main_loop_thread();
  // The hooks refer to locals of this function and have to be removed before it returns.
  SetMainLoopWaitForTest({});
  clk::SetNowForTest({});
  return waits;
}

}  // namespace

// A run that nothing would start again does not end at 18 hours: printing
// would stop until someone came. With the watchdog beside the program, the
// run ends and the watchdog is started.
TEST_F(StartupStep, MainLoopEndsAfter18HoursOnlyWhenSomethingRestartsTheService) {
  TempDir locks("tickspool_locks");
  setenv("TARVOLIN_LOCK_DIR", locks.str().c_str(), 1);
  // Empty values unset both variables, so the test gives the same result when it is itself run
  // from a systemd unit.
  ScopedSystemdEnvironment noSystemd("", "");
  g_strPrintDir = dir_.wstr() + L"/print/";
  fs::create_directories(dir_.path() / "print" / "task");
  IS_SERVER = 0;
  const fs::path marker = dir_.path() / "gardimo-started";

  // The case without the watchdog has to come first, because the script written for the second
  // case stays in the folder.
  for (const bool watchdog : {false, true}) {
    SCOPED_TRACE(watchdog ? "with the watchdog beside the program" : "nothing would restart it");
    if (watchdog) {
      testsupport::WriteFile(dir_.path() / "Gardimo", "#!/bin/sh\necho started >> \"" + marker.string() + "\"\n");
      fs::permissions(dir_.path() / "Gardimo", fs::perms::owner_all);
    }
    // A loop that ends by itself leaves this at 0, so it is set before each run.
    g_bRunning = 1;
    testsupport::LogCapture log;
    // Passes 2 to 5 come after 18 hours; the 6th wait ends the loop.
    const int waits = RunMainLoopPast18Hours(6);

    if (watchdog) {
      // The first wait moves the clock, the pass after it decides to end, and the second wait
      // belongs to the closing pass.
      EXPECT_EQ(waits, 2) << "the pass after 18 hours is the last";
      EXPECT_EQ(g_bRunning.load(), 0);
      EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "Try restart..."), 1);
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); }, 10s)) << "the watchdog is started";
    } else {
      EXPECT_EQ(waits, 6) << "it keeps running";
      EXPECT_EQ(g_bRunning.load(), 1);
      EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "Try restart..."), 0);
      // Several passes come after the 18 hours, but the reason is logged at the first of them and
      // not repeated.
      EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "no restart"), 1) << "said once";
      EXPECT_FALSE(fs::exists(marker));
    }
  }
  unsetenv("TARVOLIN_LOCK_DIR");
}

// A program that a unit's process started (the kitchen display, when it runs
// from a desktop autostart unit, starts the print service) carries the
// unit's variables but is not what systemd restarts: it keeps running at
// 18 hours and says why.
TEST_F(StartupStep, MainLoopKeepsRunningAt18HoursWhenSystemdDidNotStartThisProcess) {
  TempDir locks("tickspool_locks");
  setenv("TARVOLIN_LOCK_DIR", locks.str().c_str(), 1);
  g_strPrintDir = dir_.wstr() + L"/print/";
  fs::create_directories(dir_.path() / "print" / "task");
  IS_SERVER = 0;

  struct Case {
    const char* what;
    std::string execPid;
    std::string said;
  };
  const std::string parent = std::to_string(::getppid());
  // In the last case the pid 123 would be given as "1230": the value has to equal the own pid as a
  // whole, not just begin with it.
  const Case cases[] = {
      {"INVOCATION_ID alone, as the display passed it on", "", "SYSTEMD_EXEC_PID=unset"},
      {"the unit's main process is the parent", parent, "SYSTEMD_EXEC_PID=" + parent},
      {"a pid that only begins with ours", std::to_string(::getpid()) + "0",
       "SYSTEMD_EXEC_PID=" + std::to_string(::getpid()) + "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case and undone at the end of the pass, so one case does not see the
    // variables of the one before.
    ScopedSystemdEnvironment inherited(kInvocationId, c.execPid);
    EXPECT_FALSE(IsSystemdUnitMainProcess());
    EXPECT_FALSE(SomethingRestartsTheService());
    g_bRunning = 1;
    testsupport::LogCapture log;
    const int waits = RunMainLoopPast18Hours(4);

    EXPECT_EQ(waits, 4) << "it keeps running after 18 hours";
    EXPECT_EQ(g_bRunning.load(), 1);
    EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "Try restart..."), 0);
    // Compares the whole message, so it also has to name the own pid and the value found in
    // SYSTEMD_EXEC_PID, or "unset".
    EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL,
                        "Running for 18 hours; no restart: the service is not the main process of a systemd unit "
                        "(pid " +
                            std::to_string(::getpid()) + ") (INVOCATION_ID came from the program that started it, " +
                            c.said + ") and the watchdog Gardimo is not in its program folder"),
              1);
  }
  unsetenv("TARVOLIN_LOCK_DIR");
}

TEST_F(StartupStep, MainLoopStopsAtOnceWhenTheWakeSemaphoreCloses) {
  NewFile = 0;
  // Closed before the loop begins, so its first wait already reports the stop. The absence of a
  // Sema line shows that this takes precedence over the count left by start-up.
  g_hWakeSemaphore->Close();
  testsupport::LogCapture log;
  main_loop_thread();
  EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "main_loop_thread Sema="), 0);
  EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "main_loop_thread exit"), 1);
  EXPECT_TRUE(Pauses().empty()) << "a stop does not wait the 2 s";
}

TEST_F(StartupStep, MainLoopWakesOnTheSemaphore) {
  NewFile = 0;
  testsupport::LogCapture log;
  // Start-up leaves the count at 1: the first pass runs at once.
  std::thread loop([] { main_loop_thread(); });
  // The second pass must not come before the release below; waiting for a count of exactly 1 and
  // then of 2 ties each pass to its cause.
  ASSERT_TRUE(WaitUntil([&] { return log.Count(log4cplus::INFO_LOG_LEVEL, "main_loop_thread continue") == 1; }, 10s));
  ReleaseWake();
  EXPECT_TRUE(WaitUntil([&] { return log.Count(log4cplus::INFO_LOG_LEVEL, "main_loop_thread continue") == 2; }, 10s));
  EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "main_loop_thread Sema=0"), 2);
  // No wait hook is set here, so the loop really sleeps on the semaphore. Closing it wakes the
  // loop at once; with the flag alone, the join could last until the 120 s run out.
  g_bRunning = 0;
  g_hWakeSemaphore->Close();
  loop.join();
}
