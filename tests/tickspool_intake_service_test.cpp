// Task intake of the installed print service, run as its own process with
// receipt printers on loopback and the real POS database: tasks in relaxed
// JSON by every way they arrive, file names that are not UTF-8, files written
// in place by slow writers, and a print folder that turns read-only.
//
// Each case prints to a printer of its own, so the tickets a printer
// received tell what became of the case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/JsonValue.h"
#include "platform/FileOps.h"
#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/PrintTasks.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kWakePort = 2011;

// A kitchen ticket of one dish for `printer`.
JsonValue Ticket(int serial, const std::string& printer) {
  JsonValue task = testsupport::KitchenTicketHead(serial, printer);
  task[L"tbl_name"] = L"A5";
  task[L"emp_name"] = L"Li";
  task[L"tbl_id"] = 5;
  task[L"chk_num"] = 1000 + serial;
  task[L"gst_num"] = 2;
  task[L"time"] = L"2024-05-01 19:30";
  JsonValue items;
  items.Append(testsupport::TicketItem(1.0, L"宫保鸡丁", L"Kung pao chicken", 18.0, 18.0, L"份", L"少辣"));
  task[L"items"] = std::move(items);
  return task;
}

// The task text with bare names and single quotes, as other senders write it.
std::wstring RelaxedText(int serial, const std::string& printer) {
  std::wstring text;
  Ticket(serial, printer).Write(text, JSON_BARE_NAMES | JSON_SINGLE_QUOTES);
  return text;
}

std::wstring StrictText(int serial, const std::string& printer) {
  std::wstring text;
  Ticket(serial, printer).Write(text, 0);
  return text;
}

// A task file's bytes as the kitchen display writes them.
std::string TaskBytes(const std::wstring& text) { return "\xFF\xFE" + text::ToUtf16Le(text); }

// The serial of each ticket a printer received, in order.
std::vector<int> Serials(const testsupport::PrinterSink& sink) {
  std::vector<int> serials;
  for (const std::string& job : sink.Jobs()) {
    const std::string text = text::ToUtf8(testsupport::DecodeEscPos(job, 936).Text());
    const std::size_t at = text.find("流水号:");
    serials.push_back(at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::string("流水号:").size()));
  }
  return serials;
}

// Names of the entries of a folder, as bytes.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ServiceIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    testdb::Exec("INSERT INTO restaurant (decimal_places) VALUES (2)");
    printDir_ = dir_.path() / "print";
    serviceDir_ = dir_.path() / "tickspool";
    for (const char* sub : {"", "task", "success", "failed"}) fs::create_directories(printDir_ / sub);
    std::string why;
    ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
    testsupport::WriteServiceLogConfig(serviceDir_);
    // Alerts on, logged (no display).
    testsupport::WriteFile(serviceDir_ / "config.ini", "[POS]\nCLEARPRINT=0\nALERT_PRINT_ERROR=1\n");
    testsupport::PointAtPrintFolder(dir_.path(), printDir_);
    unsetenv("DISPLAY");
  }

  void TearDown() override {
    service_.Stop();
    testsupport::StopProgramCopies(service_.Program());
    testsupport::ForgetPrintFolder();
  }

  testsupport::PrinterSink& Printer(int n) {
    while (sinks_.size() <= static_cast<std::size_t>(n)) {
      sinks_.push_back(std::make_unique<testsupport::PrinterSink>("127.0.0." + std::to_string(70 + sinks_.size())));
    }
    return *sinks_[n];
  }
  static std::string Address(int n) { return "127.0.0." + std::to_string(70 + n); }
  bool PrintersOk(int count, std::string& why) {
    for (int i = 0; i < count; ++i) {
      if (!Printer(i).ok()) {
        why = "no receipt printer at " + Printer(i).address() + ":9100: " + Printer(i).error();
        return false;
      }
    }
    return true;
  }

  void Start() {
    std::string why;
    ASSERT_TRUE(service_.Start(why)) << why;
    ASSERT_TRUE(WaitLog("Start watching...")) << Log();
  }
  std::string Log() const { return testsupport::ServiceLog(serviceDir_); }
  bool WaitLog(const std::string& part, std::chrono::milliseconds timeout = 30s) const {
    return testsupport::WaitUntil([&] { return Log().find(part) != std::string::npos; }, timeout);
  }

  // Renamed into place, never replacing a file: the kitchen display's way.
  static void Rename(const fs::path& file, const std::string& bytes) {
    std::string error;
    ASSERT_TRUE(fileops::WriteFileNoReplace(file, bytes, error)) << error;
  }

  testsupport::TempDir dir_{"intake-service"};
  fs::path printDir_, serviceDir_;
  std::vector<std::unique_ptr<testsupport::PrinterSink>> sinks_;
  testsupport::ServiceProcess service_{dir_.path() / "tickspool"};
};

// Bare names and single quotes are read alike whichever way a task comes:
// a file renamed into the print folder, one written there in place, one left
// in task/ by an earlier run, and a print_task row.
TEST_F(ServiceIntakeTest, RelaxedJsonIsPrintedByEveryWayATaskArrives) {
  std::string why;
  if (!PrintersOk(4, why)) GTEST_SKIP() << why;
  ASSERT_EQ(RelaxedText(1, "x").rfind(L"{template:'send_order'", 0), 0u) << "the text is relaxed";

  struct Case {
    const char* label;
    std::function<void(const std::wstring& text)> deliver;
    const char* fileName;  // where the task's file ends: success/<name>; null for the row
  };
  const Case cases[] = {
      {"renamed into the print folder", [&](const std::wstring& t) { Rename(printDir_ / "1_0900000_1.pf", TaskBytes(t)); },
       "1_0900000_1.pf"},
      {"written in place", [&](const std::wstring& t) { testsupport::WriteFile(printDir_ / "2_0900000_1.pf", TaskBytes(t)); },
       "2_0900000_1.pf"},
      {"left in task/ by an earlier run", nullptr, "3_0900000_1.pf"},
      {"a print_task row",
       [&](const std::wstring& t) {
         std::string sql = text::ToUtf8(t);
         for (std::size_t at = 0; (at = sql.find('\'', at)) != std::string::npos; at += 2) sql.insert(at, 1, '\'');
         testdb::Exec("INSERT INTO print_task (data, time) VALUES ('" + sql + "', NOW())");
       },
       nullptr},
  };
  // The task of an earlier run is there before the start.
  testsupport::WriteFile(printDir_ / "task" / cases[2].fileName, TaskBytes(RelaxedText(3, Address(2))));
  Start();
  for (int i = 0; i < 4; ++i) {
    if (cases[i].deliver) cases[i].deliver(RelaxedText(i + 1, Address(i)));
  }
  testsupport::WaitForWakeListener(kWakePort, 10s);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Printer(i).WaitForJobs(1, 30s)) << cases[i].label << "\n" << Log();
    EXPECT_EQ(Serials(Printer(i)), std::vector<int>{i + 1}) << cases[i].label;
    if (cases[i].fileName) {
      EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(printDir_ / "success" / cases[i].fileName); }, 10s))
          << cases[i].label;
    }
  }
  EXPECT_TRUE(Names(printDir_ / "failed").empty()) << Log();
  EXPECT_EQ(testdb::Scalar("SELECT COUNT(*) FROM print_task"), "0");
  EXPECT_EQ(Log().find("Not a json file"), std::string::npos);
  EXPECT_EQ(Log().find("json parse error"), std::string::npos);
}

// A Windows share writes names in its own code page (here GBK): the file is
// printed like any other, task/ and success/ keep its bytes, and the log
// shows the bytes that are not UTF-8 escaped.
TEST_F(ServiceIntakeTest, FileNamesThatAreNotUtf8ArePrintedAndKeepTheirBytes) {
  std::string why;
  if (!PrintersOk(3, why)) GTEST_SKIP() << why;
  struct Case {
    const char* label;
    std::string name;
    std::string shown;  // as the log shows it
    bool leftInTask;    // there at the start, as an earlier run left it
  };
  const Case cases[] = {
      {"GBK, renamed in", "\xB3\xF8\xB7\xBF_0900000_1.pf", "\\xB3\\xF8\\xB7\\xBF_0900000_1.pf", false},
      {"Latin-1, written in place", "caf\xE9_1.pf", "caf\\xE9_1.pf", false},
      {"GBK, left in task/", "\xB2\xCB_2.pf", "\\xB2\\xCB_2.pf", true},
  };
  for (int i = 0; i < 3; ++i) {
    if (cases[i].leftInTask) testsupport::WriteFile(printDir_ / "task" / cases[i].name, TaskBytes(StrictText(i + 1, Address(i))));
  }
  Start();
  Rename(printDir_ / cases[0].name, TaskBytes(StrictText(1, Address(0))));
  testsupport::WriteFile(printDir_ / cases[1].name, TaskBytes(StrictText(2, Address(1))));
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    EXPECT_TRUE(Printer(i).WaitForJobs(1, 30s)) << c.label << "\n" << Log();
    EXPECT_EQ(Serials(Printer(i)), std::vector<int>{i + 1}) << c.label;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(printDir_ / "success" / c.name); }, 10s)) << c.label;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Log().find("PrintTask success") != std::string::npos &&
                                                     Log().find(", " + c.shown) != std::string::npos; },
                                       10s))
        << c.label << "\n" << Log();
    EXPECT_EQ(Log().find(c.name), std::string::npos) << c.label << ": raw bytes in the log";
  }
  EXPECT_EQ(Names(printDir_ / "success").size(), 3u);
  EXPECT_TRUE(Names(printDir_).size() == 3u) << "only task/, success/, failed/ are left";
  EXPECT_TRUE(Names(printDir_ / "task").empty());
  EXPECT_TRUE(Names(printDir_ / "failed").empty());
}

// Writers that write in place and pause: nothing is judged before the file
// is complete, and a file that is no task goes to failed/ only once it has
// stayed so.
TEST_F(ServiceIntakeTest, FileWrittenInPlaceIsJudgedOnlyWhenComplete) {
  std::string why;
  if (!PrintersOk(4, why)) GTEST_SKIP() << why;
  Start();
  // Longer than a settling pause of a second, well within the 10 s of a
  // file that stays the same.
  constexpr auto kWriterPause = 1500ms;
  struct Case {
    const char* label;
    const char* name;
    std::function<void(const fs::path& file, const std::string& task)> write;
  };
  const Case cases[] = {
      {"one open, a pause in the middle", "1_0900000_1.pf",
       [&](const fs::path& file, const std::string& task) {
         const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, task.data(), task.size() / 2), static_cast<ssize_t>(task.size() / 2));
         std::this_thread::sleep_for(kWriterPause);
         const std::size_t rest = task.size() - task.size() / 2;
         ASSERT_EQ(::write(fd, task.data() + task.size() / 2, rest), static_cast<ssize_t>(rest));
         ::close(fd);
       }},
      {"closed half way, opened again for the rest", "2_0900000_1.pf",
       [&](const fs::path& file, const std::string& task) {
         testsupport::WriteFile(file, task.substr(0, task.size() / 2));
         std::this_thread::sleep_for(kWriterPause);
         std::ofstream(file, std::ios::binary | std::ios::app) << task.substr(task.size() / 2);
       }},
      {"something else first, then the task over it", "3_0900000_1.pf",
       [&](const fs::path& file, const std::string& task) {
         testsupport::WriteFile(file, TaskBytes(L"placeholder"));
         std::this_thread::sleep_for(kWriterPause);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << task;
       }},
  };
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back(cases[i].write, printDir_ / cases[i].name, TaskBytes(StrictText(i + 1, Address(i))));
  }
  // And a file that never becomes a task, renamed in.
  Rename(printDir_ / "9_0900000_1.pf", TaskBytes(L"no task at all"));
  for (std::thread& w : writers) w.join();

  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Printer(i).WaitForJobs(1, 30s)) << cases[i].label << "\n" << Log();
    EXPECT_EQ(Serials(Printer(i)), std::vector<int>{i + 1}) << cases[i].label;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(printDir_ / "success" / cases[i].name); }, 10s))
        << cases[i].label;
  }
  // The file that is no task: seen, left alone while it may still change,
  // then failed/ with one error line and one alert.
  EXPECT_TRUE(WaitLog("9_0900000_1.pf is no task yet")) << Log();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(printDir_ / "failed" / "9_0900000_1.pf"); }, 30s)) << Log();
  EXPECT_TRUE(WaitLog("Alert: ")) << Log();
  EXPECT_EQ(Names(printDir_ / "failed"), std::vector<std::string>{"9_0900000_1.pf"}) << Log();
  EXPECT_EQ(Count(Log(), "Not a json file"), 1) << Log();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Printer(i).Jobs().size(), 1u) << cases[i].label;
}

// Lines of a service log at `level` ("ERROR", "WARN", "INFO") that hold `part`.
int LinesAt(const std::string& log, const std::string& level, const std::string& part = "") {
  std::string token = "] " + level;
  token.resize(2 + 5, ' ');  // the level as the layout pads it
  int n = 0;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    n += line.find(token + " ") != std::string_view::npos && line.find(part) != std::string_view::npos;
    at = end + 1;
  }
  return n;
}

// The print folder turns read-only, the whole of it or only success/, with a
// ticket in task/ from before; tasks keep coming as files and as a row. No
// ticket is printed while its end cannot be recorded (it would print again at
// the next start). Each place that refuses gives one ERROR line when it
// begins and one INFO line when it ends, however often the scan, the table
// poll and the print thread come back to it, and a task that goes into task/
// never ends the refusal of success/; a reminder would come only after
// 10 minutes; the print folder gives one alert. Once the folder can be
// written every ticket prints once and ends in success/, also across a
// restart.
TEST_F(ServiceIntakeTest, ReadOnlyPrintFolderHoldsTicketsUntilTheirEndCanBeRecorded) {
  std::string why;
  if (!PrintersOk(2, why)) GTEST_SKIP() << why;
  // Read-only bind mounts in a mount namespace of this test's own (root
  // ignores permission bits, not a read-only mount). The tasks come through
  // a second, writable view of the same folder, as a writer on another
  // machine would still reach it.
  if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
  ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
    }
  };
  const fs::path writer = dir_.path() / "writer";
  fs::create_directories(writer);
  ASSERT_EQ(::mount(printDir_.c_str(), writer.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  Unmount unmountWriter{writer.string()};

  const std::string folder = printDir_.string() + "/";
  struct Case {
    const char* label;
    const char* mounted;  // the folder made read-only, under the print folder
    std::vector<std::string> places;  // the places that refuse, as the log names them
  };
  const Case cases[] = {
      {"the whole print folder", "", {folder, folder + "task/", folder + "success/"}},
      {"success/ only", "success", {folder + "success/"}},
  };
  for (int n = 0; n < 2; ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.label);
    testsupport::PrinterSink& printer = Printer(n);
    const std::string address = Address(n);
    const int first = 10 * n + 1;  // serials first .. first + 5
    auto name = [&](int serial) { return std::to_string(serial) + "_0900000_1.pf"; };

    testsupport::WriteFile(printDir_ / "task" / name(first), TaskBytes(StrictText(first, address)));
    const std::string mounted = (printDir_ / c.mounted).string();
    ASSERT_EQ(::mount(mounted.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    Unmount unmount{mounted};
    ASSERT_EQ(::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    ASSERT_FALSE(::access((printDir_ / "success").c_str(), W_OK) == 0) << "success/ is read-only";

    const std::size_t from = Log().size();
    auto runLog = [&] { return Log().substr(std::min(from, Log().size())); };
    Start();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return runLog().find("holds " + name(first) + " in task/") != std::string::npos; }, 30s))
        << runLog();
    // A row, and a file every 4 s: each file that goes into task/ (only
    // success/ read-only) used to end the refusal, and the print thread began
    // it again with an ERROR line and an alert.
    std::string row = text::ToUtf8(StrictText(first + 4, address));
    for (std::size_t at = 0; (at = row.find('\'', at)) != std::string::npos; at += 2) row.insert(at, 1, '\'');
    testdb::Exec("INSERT INTO print_task (data, time) VALUES ('" + row + "', NOW())");
    for (int serial = first + 1; serial <= first + 3; ++serial) {
      std::this_thread::sleep_for(4s);
      Rename(writer / name(serial), TaskBytes(StrictText(serial, address)));
    }
    // Long enough for the scan, the table poll and the print thread to come
    // back to it more than once.
    std::this_thread::sleep_for(8s);
    {
      const std::string log = runLog();
      EXPECT_TRUE(printer.Jobs().empty()) << "printed though its end cannot be recorded";
      EXPECT_TRUE(printer.Current().empty());
      EXPECT_TRUE(fs::exists(printDir_ / "task" / name(first)));
      EXPECT_EQ(LinesAt(log, "ERROR"), static_cast<int>(c.places.size())) << log;
      for (const std::string& place : c.places) {
        EXPECT_EQ(LinesAt(log, "ERROR", place + " cannot be written (Read-only file system)"), 1) << place << "\n" << log;
      }
      EXPECT_EQ(LinesAt(log, "WARN", "still cannot be written"), 0) << log;
      EXPECT_EQ(LinesAt(log, "INFO", "can be written again"), 0) << log;
      EXPECT_EQ(Count(log, "Alert: "), 1) << log;
    }

    // Writable again: the mount goes (over success/ alone a mount of its own
    // would refuse the moves from task/ all the same).
    ASSERT_EQ(::umount2(mounted.c_str(), 0), 0) << std::strerror(errno);
    unmount.path.clear();
    EXPECT_TRUE(printer.WaitForJobs(5, 60s)) << runLog();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      return testsupport::TaskFilesIn(printDir_ / "task").empty() && testsupport::TaskFilesIn(printDir_).empty() &&
             LinesAt(runLog(), "INFO", "can be written again") >= static_cast<int>(c.places.size());
    }, 30s)) << runLog();
    for (int serial = first; serial <= first + 3; ++serial) {
      EXPECT_TRUE(fs::exists(printDir_ / "success" / name(serial))) << serial;
    }
    EXPECT_EQ(testdb::Scalar("SELECT COUNT(*) FROM print_task"), "0");
    {
      const std::string log = runLog();
      for (const std::string& place : c.places) {
        EXPECT_EQ(LinesAt(log, "INFO", place + " can be written again"), 1) << place << "\n" << log;
      }
      EXPECT_EQ(LinesAt(log, "INFO", "can be written again"), static_cast<int>(c.places.size())) << log;
      EXPECT_EQ(LinesAt(log, "ERROR"), static_cast<int>(c.places.size())) << log;
      EXPECT_EQ(LinesAt(log, "WARN", "still cannot be written"), 0) << log;
      EXPECT_EQ(Count(log, "Alert: "), 1) << log;
      EXPECT_EQ(log.find("Move File Failed"), std::string::npos) << log;
    }

    // A restart prints none of them again: the next ticket for the same
    // printer is the only one that comes.
    EXPECT_EQ(0, service_.Stop());
    Start();
    Rename(printDir_ / name(first + 5), TaskBytes(StrictText(first + 5, address)));
    EXPECT_TRUE(printer.WaitForJobs(6, 30s)) << runLog();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(printDir_ / "success" / name(first + 5)); }, 10s)) << runLog();
    std::vector<int> serials = Serials(printer);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<int>{first, first + 1, first + 2, first + 3, first + 4, first + 5}));
    EXPECT_EQ(0, service_.Stop());
  }
}

}  // namespace
