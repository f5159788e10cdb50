// Starting sibling programs: argv without a shell, working folder, detached
// session, no inherited descriptors, missing programs logged, no zombies.
#include "platform/Process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void WriteScript(const fs::path& path, const std::string& body) {
  testsupport::WriteFile(path, "#!/bin/sh\n" + body);
  // Starting the script directly needs the execute bit, which owner_all grants to the owner.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Waits until the child has finished writing its report (it renames it into
// place as its last step).
std::string WaitForFile(const fs::path& path) {
  // Gives up after 500 rounds of 10 ms, about five seconds, so a child that never reports can't
  // hang the test.
  for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return testsupport::ReadFile(path);
}

// Blank lines inside the text are kept, but the final newline adds none: "a\n\nb\n" gives "a", ""
// and "b". An empty argument printed by a probe therefore still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets a new folder and a new log capture, so files and records don't carry over from
// one test to the next.
class ProcessTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"process"};
  testsupport::LogCapture log_;
};

}  // namespace

TEST_F(ProcessTest, PassesArgumentsVerbatimWithoutAShell) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  WriteScript(bin / "Tickspool",
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.part\"\n"
              "mv \"$OUT.part\" \"$OUT\"\n");
  const fs::path out = dir_.path() / "args.txt";
  // The script learns its output path from the environment, which leaves the argument list free
  // for the values under test.
  setenv("OUT", out.c_str(), 1);
  const fs::path marker = dir_.path() / "pwned";
  // A shell would treat these differently: run the touch and create the marker, end the command at
  // the semicolon, expand the star and lose the empty argument.
  const std::vector<std::string> args = {"a b", "$(touch " + marker.string() + ")", ";", "*", "", "last"};
  pid_t pid = proc::StartDetached(bin, "Tickspool", args);
  unsetenv("OUT");
  ASSERT_GT(pid, 0);
  std::vector<std::string> lines = Lines(WaitForFile(out));
  EXPECT_EQ(args, lines);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, ChildIsDetachedAndGetsNoDescriptorsOfOurs) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path work = dir_.path() / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  // A descriptor of ours without close-on-exec: the child must not see it.
  int leak = ::open(dir_.path().c_str(), O_RDONLY);
  ASSERT_GE(leak, 0);
  // dup2 gives the copy a fixed number that the script can look up, and leaves close-on-exec off
  // on it.
  ASSERT_EQ(57, ::dup2(leak, 57));
  // The report goes to a relative path, so it lands in the work folder only if the child was
  // started there. Standard output is redirected to that report, so just descriptors 0 and 2 are
  // looked at. Field 6 of the stat line is the session id.
  WriteScript(bin / "Probe",
              "{ pwd\n"
              "  if [ -e /proc/$$/fd/57 ]; then echo leaked; else echo closed; fi\n"
              "  readlink /proc/$$/fd/0\n"
              "  readlink /proc/$$/fd/2\n"
              "  echo $$ $(cut -d' ' -f6 /proc/$$/stat)\n"
              "} > report.part\n"
              "mv report.part report\n");
  pid_t pid = proc::StartDetached(bin, "Probe", {}, work);
  ::close(57);
  ::close(leak);
  ASSERT_GT(pid, 0);
  std::vector<std::string> lines = Lines(WaitForFile(work / "report"));
  ASSERT_EQ(5u, lines.size());
  // Canonical, because pwd may name the folder without the symbolic links that the temporary path
  // contains.
  EXPECT_EQ(fs::canonical(work).string(), lines[0]);
  EXPECT_EQ("closed", lines[1]);
  EXPECT_EQ("/dev/null", lines[2]);
  EXPECT_EQ("/dev/null", lines[3]);
  // Its own session: the session id is its own process id.
  EXPECT_EQ(std::to_string(pid) + " " + std::to_string(pid), lines[4]);
}

// A program started from a systemd unit's process (the kitchen display run
// by a desktop autostart unit) is not that unit's process: the variables
// systemd gives the unit's process stay behind, everything else goes along.
TEST_F(ProcessTest, ChildGetsOurEnvironmentWithoutTheUnitsOwnVariables) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  const fs::path out = dir_.path() / "env.txt";
  // Like the other probes, it renames its report into place as its last step.
  WriteScript(bin / "Probe", "env > env.part\nmv env.part env.txt\n");
  const std::vector<std::pair<std::string, std::string>> dropped = {
      {"INVOCATION_ID", "0123456789abcdef0123456789abcdef"},
      {"SYSTEMD_EXEC_PID", std::to_string(::getpid())},
      {"JOURNAL_STREAM", "8:12345"},
      {"NOTIFY_SOCKET", "/run/systemd/notify"},
      {"WATCHDOG_PID", std::to_string(::getpid())},
      {"WATCHDOG_USEC", "30000000"},
      {"LISTEN_PID", std::to_string(::getpid())},
      {"LISTEN_FDS", "1"},
      {"LISTEN_FDNAMES", "wake"},
  };
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"TARVOLIN_PROBE", "kept"},
      {"INVOCATION_ID_OF_SOMETHING", "kept too"},  // only the exact names stay behind
      {"PROBE_EMPTY", ""},
  };
  // The variables are set in this process for the child to inherit, and removed right after the
  // start so that later tests don't see them.
  for (const auto& [name, value] : dropped) setenv(name.c_str(), value.c_str(), 1);
  for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
  const pid_t pid = proc::StartDetached(bin, "Probe", {}, dir_.path());
  for (const auto& [name, value] : dropped) unsetenv(name.c_str());
  for (const auto& [name, value] : kept) unsetenv(name.c_str());
  ASSERT_GT(pid, 0);

  const std::vector<std::string> lines = Lines(WaitForFile(out));
  // Without this, an empty report would pass the check for dropped names.
  ASSERT_FALSE(lines.empty());
  for (const auto& [name, value] : dropped) {
    // The "=" makes the match exact: INVOCATION_ID= is not a prefix of
    // INVOCATION_ID_OF_SOMETHING=.
    for (const std::string& line : lines) EXPECT_NE(line.rfind(name + "=", 0), 0u) << line;
  }
  for (const auto& [name, value] : kept) {
    // The whole line must match, so PROBE_EMPTY has to arrive as a variable with an empty value,
    // not go missing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), name + "=" + value), 1) << name;
  }
  // PATH was not set by this test, so it shows that the existing environment goes along too.
  if (const char* path = std::getenv("PATH")) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("PATH=") + path), 1);
  }
}

TEST_F(ProcessTest, KeepsOurCurrentFolderWhenNoneIsGiven) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  WriteScript(bin / "Probe", "pwd > here.part\nmv here.part here\n");
  testsupport::ScopedCwd cwd(dir_.path());
  ASSERT_GT(proc::StartDetached(bin, "Probe"), 0);
  EXPECT_EQ(fs::canonical(dir_.path()).string() + "\n", WaitForFile(dir_.path() / "here"));
}

TEST_F(ProcessTest, MissingOrUnfitProgramIsLoggedNotFatal) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  testsupport::WriteFile(bin / "NotExecutable", "#!/bin/sh\n");
  fs::permissions(bin / "NotExecutable", fs::perms::owner_read | fs::perms::owner_write);
  // A folder normally has execute bits, so looking at permissions alone would not rule it out.
  fs::create_directories(bin / "Folder");
  testsupport::WriteFile(dir_.path() / "Outside", "#!/bin/sh\n");
  // Outside is made executable so that the path in its name is the reason left for refusing it.
  fs::permissions(dir_.path() / "Outside", fs::perms::owner_all);

  struct Case {
    fs::path folder;
    std::string program;
  };
  const Case cases[] = {
      {bin, "Hostwand"},          // missing sibling
      {bin, "NotExecutable"},     // no execute right
      {bin, "Folder"},            // not a program
      {bin, "../Outside"},        // a path, not a program name
      {bin, ""},                  // no name
      {dir_.path() / "nowhere", "Tickspool"},
  };
  for (const Case& c : cases) {
    // The capture collects over all cases, so each one is measured against the count before it:
    // exactly one new record, at warning level or above.
    const size_t before = log_.records().size();
    EXPECT_EQ(-1, proc::StartDetached(c.folder, c.program)) << c.program;
    const auto records = log_.records();
    ASSERT_EQ(before + 1, records.size()) << c.program;
    EXPECT_GE(records.back().level, log4cplus::WARN_LOG_LEVEL);
    EXPECT_NE(std::string::npos, records.back().message.find("StartDetached")) << records.back().message;
  }
}

TEST_F(ProcessTest, FinishedChildrenAreReaped) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  WriteScript(bin / "Quick", "exit 3\n");
  pid_t pid = proc::StartDetached(bin, "Quick");
  ASSERT_GT(pid, 0);
  // Ended but not yet collected: a zombie that /proc still lists.
  const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
  bool zombie = false;
  for (int i = 0; i < 500 && !zombie; ++i) {
    std::string s = testsupport::ReadFile(stat);
    // The program name stands in brackets and may itself hold spaces or brackets, so the search
    // starts from the last one. In "123 (Quick) Z 1" the state is two characters after it.
    auto close = s.rfind(')');
    zombie = close != std::string::npos && s.size() > close + 2 && s[close + 2] == 'Z';
    if (!zombie) std::this_thread::sleep_for(10ms);
  }
  // ReapFinished is called only once the child is known to have ended; earlier there might be
  // nothing to collect.
  ASSERT_TRUE(zombie);
  proc::ReapFinished();
  EXPECT_FALSE(fs::exists(stat));
  int status = 0;
  // -1 means there is no such child any more. 0 would mean it still runs, and its pid that it had
  // not been collected.
  EXPECT_EQ(-1, ::waitpid(pid, &status, WNOHANG));
}
