#include "platform/CrashDump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "json/JsonValue.h"
#include "tests/support/TestSupport.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/PrintThread.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskRecord.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

volatile int g_keepGoing = 1;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!g_keepGoing) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

// A page that may not be touched: writing to it is a real fault, not one
// that a sanitizer reports first as undefined behaviour.
volatile int* ForbiddenPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int*>(page);
}

enum class Crash { FaultWrite = 1, Abort, StackOverflow, FaultOnThread, OffsetChanged, OverflowOnPrintThread };

// The offset from UTC the child switches to after Install: UTC+5:30.
constexpr long kChangedOffset = 5 * 3600 + 30 * 60;

// The clock the dump's name is taken from: time() may read a coarser clock
// that is still in the last second when the crash is in the next.
time_t RealNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

void WriteText(const char* file, long long value) {
  std::FILE* f = std::fopen(file, "w");
  if (f) {
    std::fprintf(f, "%lld", value);
    std::fclose(f);
  }
}

// A print thread of the service whose print overflows its stack. Run once
// main has started, when every part of the service is set up.
class PrintThreadOverflow : public ::testing::Environment {
 public:
  void SetUp() override {
    using namespace tickspool;
    ResetStateForTest();
    g_strPrintDir = std::filesystem::current_path().wstring() + L"/";
    std::filesystem::create_directories("task");
    auto tpl = std::make_shared<PrintTemplate>();
    if (LoadTemplateText(*tpl, L"{\"width\":80,\"general\":[]}") != 1) _exit(94);
    PutTemplateForTest(L"send_order", tpl);
    SetPrintFunctionForTest([](const PrintTemplate&, JsonValue&) {
      WriteText("thread.txt", static_cast<long long>(::syscall(SYS_gettid)));
      return Recurse(0);
    });
    auto task = std::make_unique<TaskRecord>();
    task->fileName = L"1_1700000000.pf";
    task->printerKey = L"3_192.168.1.50";
    task->content = L"{\"template\":\"send_order\",\"printer\":\"192.168.1.50\",\"printer_type\":3}";
    thread_ = std::make_unique<PrintThread>(1, L"kitchen");
    thread_->Push(std::move(task));
    if (!thread_->Start()) _exit(95);
    std::this_thread::sleep_for(std::chrono::seconds(60));  // the crash ends the process long before
    _exit(96);
  }

 private:
  std::unique_ptr<tickspool::PrintThread> thread_;
};

// The crashing child is this program started afresh (a forked copy of a
// threaded test program may not start threads of its own), told by the
// environment what to do; it does it before main.
[[maybe_unused]] const int g_child = [] {
  const char* mode = std::getenv("CRASH_DUMP_CHILD");
  const char* dir = std::getenv("CRASH_DUMP_DIR");
  if (mode == nullptr || dir == nullptr) return 0;
  if (chdir(dir) != 0) _exit(90);
  const Crash how = static_cast<Crash>(std::atoi(mode));
  // A short refresh of the offset, so that a change shows without waiting a minute.
  if (!crashdump::Install("Tickspool", std::chrono::milliseconds(20))) _exit(91);
  if (how == Crash::OverflowOnPrintThread) {
    ::testing::AddGlobalTestEnvironment(new PrintThreadOverflow);
    return 1;
  }
  volatile int* page = ForbiddenPage();
  if (page == nullptr) _exit(92);
  // The address, for the parent to find in the dump.
  std::FILE* f = std::fopen("address.txt", "w");
  if (f) {
    std::fprintf(f, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(page)));
    std::fclose(f);
  }
  switch (how) {
    case Crash::FaultWrite:
      *page = 1;
      break;
    case Crash::Abort:
      abort();
    case Crash::StackOverflow:
      Recurse(0);
      break;
    case Crash::FaultOnThread: {
      std::thread worker([page] {
        crashdump::ThreadStack stack;
        *page = 2;
      });
      worker.join();
      break;
    }
    case Crash::OffsetChanged:
      // The zone changes under the running process, as at a daylight-saving
      // change; the offset the handler uses follows it.
      if (setenv("TZ", "XST-5:30", 1) != 0) _exit(97);
      tzset();
      for (int i = 0; i < 1000 && crashdump::CurrentUtcOffset() != kChangedOffset; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      *page = 3;
      break;
    case Crash::OverflowOnPrintThread:
      break;
  }
  _exit(0);
}();

// Runs the crash in a child whose current folder is `dir`; returns its wait
// status. `tz`: the child's TZ, when given.
int CrashChild(const fs::path& dir, Crash how, const char* tz = nullptr) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (tz == nullptr || std::string(*e).rfind("TZ=", 0) != 0) env.emplace_back(*e);
  }
  if (tz != nullptr) env.push_back(std::string("TZ=") + tz);
  env.push_back("CRASH_DUMP_CHILD=" + std::to_string(static_cast<int>(how)));
  env.push_back("CRASH_DUMP_DIR=" + dir.string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    execve("/proc/self/exe", argv, envp.data());
    _exit(93);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

std::vector<fs::path> Dumps(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".dmp") found.push_back(e.path());
  }
  return found;
}

std::string UtcStamp(time_t t) {
  tm ut{};
  gmtime_r(&t, &ut);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &ut);
  return buf;
}

std::string LocalStamp(time_t t) {
  tm lt{};
  localtime_r(&t, &lt);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &lt);
  return buf;
}

}  // namespace

TEST(CrashDump, FileNameFromTimeAndOffset) {
  struct Case {
    long long epoch;
    long offset;
    const char* name;
  } cases[] = {
      {1741183629, 0, "Tickspool_20250305140709.dmp"},        // 2025-03-05 14:07:09 UTC
      {1741183629 - 8 * 3600, 8 * 3600, "Tickspool_20250305140709.dmp"},  // the same local time at UTC+8
      {1709164800, 0, "Tickspool_20240229000000.dmp"},        // a leap day
      {1735689599, 0, "Tickspool_20241231235959.dmp"},        // the last second of a year
      {1735689599, 3600, "Tickspool_20250101005959.dmp"},     // crossing into the next year by the offset
      {0, -5 * 3600, "Tickspool_19691231190000.dmp"},         // before 1970 in local time
  };
  for (const Case& c : cases) {
    char out[64];
    const std::size_t n = crashdump::DumpFileName(out, sizeof out, "Tickspool", c.epoch, c.offset);
    EXPECT_STREQ(out, c.name) << c.epoch << " " << c.offset;
    EXPECT_EQ(n, std::string(c.name).size());
  }
  char small[10];
  crashdump::DumpFileName(small, sizeof small, "Tickspool", 0, 0);
  EXPECT_STREQ(small, "Tickspool");  // cut, still terminated
}

TEST(CrashDump, FaultWritesDumpAndEndsWithTheSignal) {
  TempDir dir("crash");
  const time_t before = RealNow();
  const int status = CrashChild(dir.path(), Crash::FaultWrite);
  const time_t after = RealNow();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const auto dumps = Dumps(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = dumps[0].filename().string();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(Tickspool_(\d{14})\.dmp)"))) << name;
  // The stamp is the local time of the crash.
  EXPECT_GE(m[1].str(), LocalStamp(before));
  EXPECT_LE(m[1].str(), LocalStamp(after));

  const std::string dump = testsupport::ReadFile(dumps[0]);
  EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos) << dump.substr(0, 400);
  const std::string address = testsupport::ReadFile(dir.path() / "address.txt");
  ASSERT_EQ(address.size(), 18u);
  EXPECT_NE(dump.find("Address: " + address + "\n"), std::string::npos) << address << "\n" << dump.substr(0, 400);
  const auto bt = dump.find("Backtrace:\n");
  const auto maps = dump.find("Memory map:\n");
  ASSERT_NE(bt, std::string::npos);
  ASSERT_NE(maps, std::string::npos);
  ASSERT_LT(bt, maps);
  // Frames name the test program; the map lists its stack and the C library.
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(dump.substr(bt, maps - bt).find(self), std::string::npos) << dump.substr(bt, maps - bt);
  EXPECT_NE(dump.find("[stack]", maps), std::string::npos);
  EXPECT_NE(dump.find("libc", maps), std::string::npos);
  EXPECT_NE(dump.find("End of dump"), std::string::npos);
}

TEST(CrashDump, AbortStackOverflowAndWorkerThreadAllWriteDumps) {
  struct Case {
    Crash how;
    int signal;
    const char* line;
  } cases[] = {
      {Crash::Abort, SIGABRT, "Signal: 6 (SIGABRT)"},
      {Crash::StackOverflow, SIGSEGV, "Signal: 11 (SIGSEGV)"},
      {Crash::FaultOnThread, SIGSEGV, "Signal: 11 (SIGSEGV)"},
  };
  for (const Case& c : cases) {
    TempDir dir("crash");
    const int status = CrashChild(dir.path(), c.how);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.line << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.line;
    const auto dumps = Dumps(dir.path());
    ASSERT_EQ(dumps.size(), 1u) << c.line;
    const std::string dump = testsupport::ReadFile(dumps[0]);
    EXPECT_NE(dump.find(c.line), std::string::npos) << dump.substr(0, 400);
    EXPECT_NE(dump.find("Backtrace:\n"), std::string::npos) << c.line;
    EXPECT_NE(dump.find("End of dump"), std::string::npos) << c.line;
  }
}

TEST(CrashDump, UnwritableFolderStillEndsWithTheSignal) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  TempDir dir("crash");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const int status = CrashChild(dir.path(), Crash::FaultWrite);
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(Dumps(dir.path()).empty());
}

TEST(CrashDump, StackOverflowOnAPrintThreadWritesADump) {
  TempDir dir("crash");
  const int status = CrashChild(dir.path(), Crash::OverflowOnPrintThread);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto dumps = Dumps(dir.path());
  ASSERT_EQ(dumps.size(), 1u) << "no dump for an overflow on a print thread";
  const std::string dump = testsupport::ReadFile(dumps[0]);
  EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos) << dump.substr(0, 400);
  // Written by the print thread itself, with its frames.
  const std::string tid = testsupport::ReadFile(dir.path() / "thread.txt");
  ASSERT_FALSE(tid.empty());
  EXPECT_NE(dump.find("\nThread: " + tid + "\n"), std::string::npos) << tid << "\n" << dump.substr(0, 400);
  const auto bt = dump.find("Backtrace:\n");
  const auto maps = dump.find("Memory map:\n");
  ASSERT_NE(bt, std::string::npos);
  ASSERT_NE(maps, std::string::npos);
  ASSERT_LT(bt, maps);
  const std::string frames = dump.substr(bt, maps - bt);
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 10) << frames;
  EXPECT_NE(frames.find(self), std::string::npos) << frames;
  EXPECT_NE(dump.find("End of dump"), std::string::npos);
}

TEST(CrashDump, NameFollowsAChangeOfTheOffsetWhileRunning) {
  TempDir dir("crash");
  const time_t before = RealNow();
  const int status = CrashChild(dir.path(), Crash::OffsetChanged, "UTC0");
  const time_t after = RealNow();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto dumps = Dumps(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = dumps[0].filename().string();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(Tickspool_(\d{14})\.dmp)"))) << name;
  // The local time of the new zone, not of the zone at start.
  EXPECT_GE(m[1].str(), UtcStamp(before + kChangedOffset)) << name;
  EXPECT_LE(m[1].str(), UtcStamp(after + kChangedOffset)) << name;
  const std::string dump = testsupport::ReadFile(dumps[0]);
  EXPECT_NE(dump.find("(UTC offset " + std::to_string(kChangedOffset) + " s)"), std::string::npos)
      << dump.substr(0, 400);
}
