// The table poll against the real POS database: which rows it skips as
// already taken, rows over the size bound, and (with the installed service
// as a separate process) folder tasks while the database hangs or is down.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "json/JsonValue.h"
#include "platform/FileOps.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrintTasks.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tickspool/FolderScan.h"
#include "tickspool/PrintThread.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TablePoll.h"
#include "tickspool/TaskIntake.h"
#include "tickspool/WakeListener.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tickspool;
using log4cplus::ERROR_LOG_LEVEL;
using log4cplus::INFO_LOG_LEVEL;

namespace {

std::wstring Task(const std::wstring& note) {
  return L"{\"template\":\"send_order\",\"printer_type\":3,\"printer\":\"p\",\n\"note\":\"" + note + L"\"}";
}

std::string Quote(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool Present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Gives a file a time of its own; the log shows it as kFixedFileTimeShown.
void SetFileTime(const fs::path& p) { testsupport::SetFileTime(p, testsupport::FixedFileTime()); }
using testsupport::kFixedFileTimeShown;

class TablePollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTest();
    ResetIntakeForTest();
    SetThreadStarterForTest([](PrintThread&) { return true; });
    SetIntakePauseForTest([](std::chrono::milliseconds) {});
    g_strPrintDir = dir_.wstr() + L"/";
    for (const char* sub : {"task", "success", "failed"}) fs::create_directories(dir_.path() / sub);
    testdb::ResetDatabase();
  }
  void TearDown() override {
    ResetIntakeForTest();
    ResetStateForTest();
  }

  fs::path In(const char* sub, const std::string& name) const { return dir_.path() / sub / name; }
  // Files dispatched, in order.
  std::vector<std::string> Dispatched() const {
    std::vector<std::string> names;
    for (const std::string& m : log_.Messages(INFO_LOG_LEVEL)) {
      if (m.rfind("DispatchTask ", 0) == 0) names.push_back(m.substr(13, m.find(" -> ") - 13));
    }
    return names;
  }
  static void InsertRow(int id, const std::wstring& data, const char* time = nullptr) {
    testdb::Exec("INSERT INTO print_task (id, data, time) VALUES (" + std::to_string(id) + ", '" +
                 Quote(text::ToUtf8(data)) + "', " + (time ? "'" + std::string(time) + "'" : "NULL") + ")");
  }
  static std::string NameOf(int id) {
    return std::to_string(id) + "_" +
           testdb::Scalar("SELECT UNIX_TIMESTAMP(time) FROM print_task WHERE id=" + std::to_string(id)) + ".pf";
  }
  static int Rows() { return std::stoi(testdb::Scalar("SELECT COUNT(*) FROM print_task")); }
  static std::wstring Decoded(const fs::path& file) {
    return text::FromUtf8(testsupport::TaskFileJson(file));
  }

  testsupport::TempDir dir_{"poll"};
  testsupport::LogCapture log_;
};

// A POS whose print_task allows NULL data: such a row is no task; it goes to
// failed/ and the rows after it print, as they did when all data was read
// with the ids.
TEST_F(TablePollTest, RowWithoutDataGoesToFailedAndTheOthersPrint) {
  testdb::Exec("ALTER TABLE print_task MODIFY data MEDIUMTEXT NULL");
  testdb::Exec("INSERT INTO print_task (id, data, time) VALUES (1, NULL, NOW())");
  InsertRow(2, Task(L"after the empty row"), "2024-01-02 03:04:05");
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Dispatched().size(), 1u);
  std::size_t failed = 0;
  for (const auto& e : fs::directory_iterator(dir_.path() / "failed")) failed += e.is_regular_file();
  EXPECT_EQ(failed, 1u);
}

// Rows without a time are all named <id>_0.pf; after the ids start again a
// name can hold another task. A row is skipped only for its very task.
TEST_F(TablePollTest, RowIsSkippedOnlyWhenTheFileOfItsNameHoldsItsTask) {
  testdb::Exec("ALTER TABLE print_task MODIFY time TIMESTAMP NULL DEFAULT NULL");

  // The ids start again: row 1 was printed (success/1_0.pf), the table was
  // emptied, and the new row 1 is another ticket.
  InsertRow(1, Task(L"first ticket"));
  PollDatabase();
  ASSERT_TRUE(Present(In("task", "1_0.pf")));
  fs::rename(In("task", "1_0.pf"), In("success", "1_0.pf"));
  testdb::Exec("TRUNCATE TABLE print_task");
  InsertRow(1, Task(L"second ticket"));
  log_.clear();
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{"1_0.1.pf"}));
  EXPECT_EQ(Decoded(In("task", "1_0.1.pf")), Task(L"second ticket"));
  EXPECT_EQ(Decoded(In("success", "1_0.pf")), Task(L"first ticket")) << "the earlier file is untouched";
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "1_0.pf holds another task; this one is saved as 1_0.1.pf"));

  struct File {
    const char* where;
    const char* name;
    std::wstring content;
  };
  struct Case {
    const char* label;
    std::vector<File> files;
    std::wstring row;
    const char* printedAs;  // nullptr: skipped as already taken, as the file `matched`
    std::string matched;    // where/name
  };
  const Case cases[] = {
      {"failed/ and task/ hold other tasks under the first two names",
       {{"failed", "1_0.pf", Task(L"x")}, {"task", "1_0.1.pf", Task(L"y")}}, Task(L"z"), "1_0.2.pf", ""},
      {"a poll repeated after a crash: task/ holds this task (CR LF in the file)",
       {{"task", "1_0.pf", Task(L"z")}}, Task(L"z"), nullptr, "task/1_0.pf"},
      {"printed before under its second name",
       {{"success", "1_0.pf", Task(L"x")}, {"success", "1_0.1.pf", Task(L"z")}}, Task(L"z"), nullptr, "success/1_0.1.pf"},
      {"the same name with one character more is another task",
       {{"success", "1_0.pf", Task(L"z ")}}, Task(L"z"), "1_0.1.pf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* sub : {"task", "success", "failed"}) {
      fs::remove_all(dir_.path() / sub);
      fs::create_directories(dir_.path() / sub);
    }
    ResetIntakeForTest();
    SetThreadStarterForTest([](PrintThread&) { return true; });
    SetIntakePauseForTest([](std::chrono::milliseconds) {});
    for (const File& f : c.files) {
      testsupport::WriteFile(In(f.where, f.name), testsupport::TaskFileBytes(f.content));
      SetFileTime(In(f.where, f.name));
    }
    testdb::Exec("TRUNCATE TABLE print_task");
    InsertRow(1, c.row);
    log_.clear();
    PollDatabase();
    EXPECT_EQ(Rows(), 0);
    if (c.printedAs) {
      EXPECT_EQ(Dispatched(), (std::vector<std::string>{c.printedAs}));
      EXPECT_EQ(Decoded(In("task", c.printedAs)), c.row);
    } else {
      // Taken for a repeat: said at WARN with the file it matched, its
      // folder and its time, for someone who emptied the table.
      EXPECT_TRUE(Dispatched().empty());
      const std::size_t slash = c.matched.find('/');
      EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL,
                           "print_task row 1 is already saved as " + c.matched.substr(slash + 1) + " in " + dir_.str() +
                               "/" + c.matched.substr(0, slash + 1) + " (file time " + kFixedFileTimeShown + "); row deleted"),
                1);
      EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "is already saved as"), 0);
    }
    for (const File& f : c.files) EXPECT_EQ(Decoded(In(f.where, f.name)), f.content) << f.name;
  }
}

// A task re-queued from task/ may still have its row; once printed and
// deleted (CLEARPRINT) only the note of its content tells it apart.
TEST_F(TablePollTest, RequeuedTaskWhoseFileIsGoneSkipsOnlyItsOwnRow) {
  testdb::Exec("ALTER TABLE print_task MODIFY time TIMESTAMP NULL DEFAULT NULL");
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "its own row" : "another row of that id");
    ResetIntakeForTest();
    SetThreadStarterForTest([](PrintThread&) { return true; });
    SetIntakePauseForTest([](std::chrono::milliseconds) {});
    testdb::Exec("TRUNCATE TABLE print_task");
    testsupport::WriteFile(In("task", "1_0.pf"), testsupport::TaskFileBytes(Task(L"requeued")));
    RequeueTasks();
    fs::remove(In("task", "1_0.pf"));  // printed and deleted
    InsertRow(1, same ? Task(L"requeued") : Task(L"another"));
    log_.clear();
    PollDatabase();
    EXPECT_EQ(Rows(), 0);
    if (same) {
      EXPECT_TRUE(Dispatched().empty());
    } else {
      EXPECT_EQ(Dispatched(), (std::vector<std::string>{"1_0.1.pf"}));
    }
  }
}

// A row over the size bound goes to failed/ whole, as it is; rows around it
// are printed, also when their data together exceed what one batch holds.
TEST_F(TablePollTest, RowOverTheBoundGoesToFailedAsItIsAndTheOthersArePrinted) {
  std::wstring huge;
  while (huge.size() < 2500000) huge += L"大行 line\\n" + std::to_wstring(huge.size()) + L"\n";
  const std::wstring large = Task(huge);  // about 3 MB as stored
  // Three bytes as stored and two in the file: 1.2 MB as stored, printed.
  const std::wstring cjk = Task(std::wstring(400000, L'中'));
  const std::wstring half = Task(std::wstring(450000, L'a'));  // 0.9 MB in the file

  InsertRow(1, Task(L"before"));
  InsertRow(2, large, "2026-01-02 03:04:05");
  InsertRow(3, cjk);
  for (int id = 4; id < 10; ++id) InsertRow(id, half);
  InsertRow(10, Task(L"after"));
  // Fetched (0.6 MB as stored) but 1.2 MB in a file: over the bound too.
  const std::wstring wide = Task(std::wstring(600000, L'w'));
  InsertRow(11, wide, "2026-01-02 03:04:06");
  const std::string largeName = NameOf(2), wideName = NameOf(11);
  PollDatabase();

  EXPECT_EQ(Rows(), 0);
  const std::vector<std::string> names = Dispatched();
  ASSERT_EQ(names.size(), 9u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(std::stoi(names[i]), i == 0 ? 1 : static_cast<int>(i) + 2) << names[i];
  }
  EXPECT_EQ(Decoded(In("task", names[1])), cjk);
  ASSERT_TRUE(Present(In("failed", largeName)));
  EXPECT_EQ(fs::file_size(In("failed", largeName)), testsupport::TaskFileBytes(large).size());
  EXPECT_TRUE(testsupport::ReadFile(In("failed", largeName)) == testsupport::TaskFileBytes(large));
  EXPECT_TRUE(testsupport::ReadFile(In("failed", wideName)) == testsupport::TaskFileBytes(wide));
  EXPECT_TRUE(log_.Has(ERROR_LOG_LEVEL, "print_task row 2 holds " + std::to_string(text::ToUtf8(large).size()) +
                                            " bytes, more than 1048576; not printed " + largeName));

  // The same rows again (a poll repeated after a crash): their files are there.
  SetFileTime(In("failed", largeName));
  SetFileTime(In("failed", wideName));
  InsertRow(2, large, "2026-01-02 03:04:05");
  InsertRow(11, wide, "2026-01-02 03:04:06");
  log_.clear();
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  const std::string failed = " in " + dir_.str() + "/failed/ (file time " + kFixedFileTimeShown + "); row deleted";
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "print_task row 2 is already saved as " + largeName + failed), 1);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "print_task row 11 is already saved as " + wideName + failed), 1);
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "is already saved as"), 0);
  std::size_t inFailed = 0;
  for (const auto& e : fs::directory_iterator(dir_.path() / "failed")) {
    ++inFailed;
    EXPECT_EQ(e.path().filename().string()[0] == '.', false) << "no temporary file is left: " << e.path();
  }
  EXPECT_EQ(inFailed, 2u);

}

// --- The installed service, with the database hanging or gone.

constexpr char kPrinter[] = "127.0.0.71";
constexpr std::uint16_t kWakePort = 2011;

class PollServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    std::string why;
    ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
    testsupport::WriteServiceLogConfig(serviceDir_);
    testsupport::PointAtPrintFolder(dir_.path(), printDir_);
    if (!sink_.ok()) GTEST_SKIP() << "no receipt printer at " << kPrinter << ":9100: " << sink_.error();
  }
  void TearDown() override {
    testdb::Resume();
    testdb::RestartServer();
    service_.Stop();
    testsupport::ForgetPrintFolder();
  }
  std::string Log() const { return testsupport::ServiceLog(serviceDir_); }
  int LogCount(const std::string& part) const {
    const std::string log = Log();
    int n = 0;
    for (std::size_t p = log.find(part); p != std::string::npos; p = log.find(part, p + part.size())) ++n;
    return n;
  }
  static std::string TicketText(int serial) {
    std::wstring json;
    testsupport::KitchenTicketHead(serial, kPrinter).Write(json);
    return text::ToUtf8(json);
  }
  // As the kitchen display hands a file over: renamed into place.
  void DropTask(int serial) {
    std::string error;
    ASSERT_TRUE(fileops::WriteFileNoReplace(printDir_ / (std::to_string(serial) + "_0905745_1.pf"),
                                            testsupport::TaskFileBytes(text::FromUtf8(TicketText(serial))), error))
        << error;
  }

  testsupport::TempDir dir_{"poll_service"};
  fs::path printDir_ = dir_.path() / "print";
  fs::path serviceDir_ = dir_.path() / "tickspool";
  testsupport::PrinterSink sink_{kPrinter};
  testsupport::ServiceProcess service_{dir_.path() / "tickspool"};
};

TEST_F(PollServiceTest, FolderTasksPrintWhileTheDatabaseHangsOrIsDown) {
  std::string why;
  ASSERT_TRUE(service_.Start(why)) << why;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return LogCount("print_task pending = ") > 0; }, 60s)) << Log();
  ASSERT_TRUE(testsupport::WaitForWakeListener(kWakePort, 30s)) << Log();

  struct Case {
    const char* label;
    bool killed;  // else stopped with SIGSTOP: it takes connections and answers nothing
  };
  int serial = 100;
  std::size_t tickets = 0;
  for (const Case& c : {Case{"server hung", false}, Case{"server killed", true}}) {
    SCOPED_TRACE(c.label);
    if (c.killed) {
      testdb::KillServer();
    } else {
      testdb::Pause();
    }
    // A poll runs into it, then a folder task comes.
    const int passes = LogCount("main_loop_thread Sema=");
    ASSERT_TRUE(testsupport::WaitForWakeListener(kWakePort, 10s));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LogCount("main_loop_thread Sema=") > passes; }, 10s)) << Log();
    std::this_thread::sleep_for(500ms);
    DropTask(++serial);
    // The poll's attempts take a minute; the folder task does not wait for them.
    EXPECT_TRUE(sink_.WaitForJobs(++tickets, 20s)) << Log();
    EXPECT_TRUE(service_.Running());

    if (c.killed) {
      testdb::RestartServer();
    } else {
      testdb::Resume();
    }
    // The table is read again once the server is back.
    testdb::Exec("INSERT INTO print_task (data) VALUES ('" + Quote(TicketText(++serial)) + "')");
    testsupport::WaitForWakeListener(kWakePort, 10s);
    EXPECT_TRUE(sink_.WaitForJobs(++tickets, 120s)) << Log();
    EXPECT_TRUE(testsupport::WaitUntil([] { return testdb::Scalar("SELECT COUNT(*) FROM print_task") == "0"; }, 60s));
  }
  EXPECT_EQ(service_.Stop(), 0) << Log();
  EXPECT_TRUE(service_.LastStopWasClean());
}

}  // namespace
