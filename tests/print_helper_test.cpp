// Hand-off of print tasks: task files (names, bytes, failures, service
// start), print_task rows in the real POS database, and the wake-up message
// to a listener on loopback.
#include "brenvolt/core/PrintHelper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "brenvolt/core/RefData.h"
#include "json/JsonValue.h"
#include "platform/InstanceLock.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The print service's wake-up listener as the kitchen display meets it.
class Listener {
 public:
  // Port 0 lets the kernel choose. A given port lets a test listen again on a number used before,
  // and SO_REUSEADDR allows that bind while old connections on the port still linger.
  explicit Listener(std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
    EXPECT_EQ(0, ::listen(fd_, 16));
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

  // The next connection, or -1 when none comes within the wait.
  int Accept(std::chrono::milliseconds wait = 10s) {
    pollfd p{fd_, POLLIN, 0};
    // poll returns 0 when the wait runs out and 1 when a connection is ready. The caller owns the
    // descriptor returned below and has to close it.
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Reads what the client sends until it has `size` bytes or stops.
std::string ReadBytes(int fd, std::size_t size) {
  std::string got;
  char b[64];
  // Each piece may take up to five seconds. A test that asks for more than it expects, such as 64
  // bytes for a message of 7, reads until the client closes and so sees any surplus bytes.
  while (got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    // The cap leaves anything beyond size unread in the socket.
    ssize_t n = ::recv(fd, b, std::min(sizeof b, size - got.size()), 0);
    if (n <= 0) break;
    got.append(b, static_cast<std::size_t>(n));
  }
  return got;
}

// A task with the cases that matter to the writer: Chinese text, a line feed and quotes that need
// escapes, whole and fractional numbers, and a nested list.
JsonValue SampleTask(int serial) {
  JsonValue task;
  task[L"template"] = L"send_order";
  task[L"printer_type"] = 3;
  task[L"printer"] = L"192.168.1.87";
  task[L"head"] = L"上菜单";
  task[L"serial"] = serial;
  task[L"remark"] = L"少辣\n\"快\"";
  JsonValue item;
  item[L"num"] = 2.0;
  item[L"name"] = L"宫保鸡丁";
  task[L"items"].Append(item);
  return task;
}

// The compact text of a task, which the table tests compare with the stored column and measure
// against its limit.
std::wstring JsonText(const JsonValue& v) {
  std::wstring out;
  v.Write(out, 0, nullptr);
  return out;
}

// Sorted, because a directory is listed in no particular order. With the error code a missing
// folder gives an empty list instead of an exception.
std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own folder as current directory and points the registry file and the lock
// folder there through environment variables, so that tests share neither settings nor locks with
// each other or with the machine.
class PrintHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printDir_ = root_.path() / "print";
    bin_ = root_.path() / "bin";
    // Only the service folder is made here. The print folder is left out so that a test can see
    // InitPrintHelper create it.
    fs::create_directories(bin_);
    WriteRegistry(printDir_.string(), bin_.string() + "/");
    setenv("TARVOLIN_LOCK_DIR", root_.str().c_str(), 1);
    ResetRefData();
  }
  void TearDown() override {
    // The helper shuts down first, while the time source, the time-outs and the reference data set
    // by the test are still in place.
    ShutdownPrintHelper();
    SetPrintFileTimeForTest({});
    SetPrintKickTimeouts({});
    ResetRefData();
    unsetenv("TARVOLIN_REGISTRY");
    unsetenv("TARVOLIN_LOCK_DIR");
  }

  void WriteRegistry(const std::string& printDir, const std::string& serviceDir) {
    // An empty argument leaves its line out, so the value is absent rather than blank. A test may
    // call this again, but has to do so before Init for the new values to be read.
    std::string text = "[SOFTWARE\\TARVOLIN\\NadroPOS]\n";
    if (!printDir.empty()) text += "PrintDir=" + printDir + "\n";
    if (!serviceDir.empty()) text += "NadroPrintDir=" + serviceDir + "\n";
    testsupport::WriteFile(root_.path() / "registry.ini", text);
    setenv("TARVOLIN_REGISTRY", (root_.path() / "registry.ini").c_str(), 1);
  }

  // config.ini in the current folder, as the program finds it.
  void Init(int localPrint) {
    testsupport::WriteFile(root_.path() / "config.ini",
                           "[basic]\nLOCAL_PRINT=" + std::to_string(localPrint) + "\n");
    // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(InitPrintHelper());
  }

  // cwd_ is built from root_, so root_ has to be declared before it. Destruction runs the other
  // way round, and the folder outlasts everything declared below it.
  testsupport::TempDir root_{"printhelper"};
  testsupport::ScopedCwd cwd_{root_.path()};
  fs::path printDir_, bin_;
  testsupport::LogCapture log_;
  testsupport::RecordingNotifier notifier_;
};

PrintFileTime At(int h, int m, int s, int ms) { return PrintFileTime{h, m, s, ms}; }

}  // namespace

// ---- start-up ----

TEST_F(PrintHelperTest, InitReadsFolderModeAndDatabaseServer) {
  Init(1);
  EXPECT_EQ(printDir_.wstring() + L"/", g_strPrintDir);  // "/" appended
  EXPECT_TRUE(fs::is_directory(printDir_));             // and created
  EXPECT_EQ(1, g_nLocalPrint);
  EXPECT_FALSE(g_hPrintSemaphore);  // file mode: no worker
  EXPECT_EQ(L"127.0.0.1", g_strDbServer);  // SERVER of nadro_pos in odbc.ini

  // A second start without a shutdown switches the mode. The count of 0 means that no wake-up is
  // pending yet.
  Init(0);
  EXPECT_EQ(0, g_nLocalPrint);
  ASSERT_TRUE(g_hPrintSemaphore);
  EXPECT_EQ(0, g_hPrintSemaphore->Count());

  // No config.ini: table mode.
  fs::remove(root_.path() / "config.ini");
  ASSERT_TRUE(InitPrintHelper());
  EXPECT_EQ(0, g_nLocalPrint);
}

// A SERVER the wake-up cannot reach (a host name, often "localhost") leaves
// every table-mode ticket to the service's timed pass: table mode says so at
// start (the data source of these tests names 127.0.0.1: no warning).
TEST_F(PrintHelperTest, OnlyAnIPv4AddressInServerCanBeWoken) {
  for (const wchar_t* yes : {L"127.0.0.1", L"192.168.1.20", L"10.0.0.5"}) EXPECT_TRUE(IsWakeUpAddress(yes)) << yes;
  for (const wchar_t* no : {L"", L"localhost", L"pos-server", L"pos.example"}) {
    EXPECT_FALSE(IsWakeUpAddress(no)) << text::ToUtf8(no);
  }
  Init(0);
  EXPECT_EQ(0, log_.Count(log4cplus::WARN_LOG_LEVEL, "which is no IPv4 address"));
}

TEST_F(PrintHelperTest, PrintFolderDefaultsWhenTheStoreNamesNone) {
  // Neither entry is in the file now, so the built-in folder applies.
  WriteRegistry("", "");
  Init(1);
  EXPECT_EQ(L"/var/spool/tarvolin/print/", g_strPrintDir);
  WriteRegistry(printDir_.string() + "/", "");
  Init(1);
  EXPECT_EQ(printDir_.wstring() + L"/", g_strPrintDir);  // no second "/"
}

// ---- task files ----

TEST_F(PrintHelperTest, TaskFileNames) {
  Init(1);
  // Files already there: only those of the same serial and time count.
  fs::create_directories(printDir_);
  // For serial 77 at 0905745 just the first file counts, so the next number is 8. The others have
  // no number, another ending, serial 777 or "77-", or the longer time 09057450; taking one of
  // them in would give 13, 21, 31 or 41.
  for (const char* name : {"77_0905745_7.pf", "77_0905745_x.pf", "77_0905745_12.txt", "777_0905745_20.pf",
                           "77-_0905745_30.pf", "77_09057450_40.pf"}) {
    testsupport::WriteFile(printDir_ / name, "");
  }
  // Hour and minute have two digits, second and millisecond are not padded: 9, 5, 7, 45 gives 09
  // 05 7 45. Different moments can therefore share the same digits (5 s 12 ms and 51 s 2 ms both
  // end in 512), and the running number keeps their files apart.
  struct Case {
    PrintFileTime time;
    const wchar_t* serial;
    const char* expected;
  } cases[] = {
      {At(9, 5, 7, 45), L"1234", "1234_0905745_1.pf"},
      {At(14, 3, 9, 120), L"1234", "1234_14039120_1.pf"},
      {At(0, 0, 0, 0), L"0", "0_000000_1.pf"},
      {At(23, 59, 59, 999), L"1234--", "1234--_235959999_1.pf"},
      {At(9, 5, 7, 45), L"77", "77_0905745_8.pf"},
  };
  for (const Case& c : cases) {
    SetPrintFileTimeForTest([t = c.time] { return t; });
    EXPECT_EQ((printDir_ / c.expected).wstring(), MakePrintFileName(c.serial)) << c.expected;
  }
}

TEST_F(PrintHelperTest, TasksOfOneMillisecondGetRunningNumbers) {
  Init(1);
  // The clock stands still, so the running number alone separates the two tasks of serial 1234.
  // The task without a serial is filed under 0.
  SetPrintFileTimeForTest([] { return At(9, 5, 7, 45); });
  JsonValue task = SampleTask(1234);
  EXPECT_TRUE(SubmitPrintTask(&task, true));
  EXPECT_TRUE(SubmitPrintTask(&task, true));
  JsonValue noSerial;
  noSerial[L"template"] = L"send_order";
  EXPECT_TRUE(SubmitPrintTask(&noSerial, true));
  // Nothing else is left in the folder: no temporary files.
  EXPECT_EQ((std::vector<std::string>{"0_0905745_1.pf", "1234_0905745_1.pf", "1234_0905745_2.pf"}),
            FileNames(printDir_));
}

TEST_F(PrintHelperTest, TaskFileHoldsTheMarkAndUtf16JsonWithoutLineEnd) {
  Init(1);
  SetPrintFileTimeForTest([] { return At(12, 0, 0, 1); });
  JsonValue task = SampleTask(42);
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  const std::string bytes = testsupport::ReadFile(printDir_ / "42_120001_1.pf");
  // Escapes are used for the line feed and the quotes, while Chinese text stays as it is. The
  // double 2.0 is written with two decimals, the integers without.
  const std::wstring json =
      L"{\"template\":\"send_order\",\"printer_type\":3,\"printer\":\"192.168.1.87\",\"head\":\"上菜单\","
      L"\"serial\":42,\"remark\":\"少辣\\n\\\"快\\\"\",\"items\":[{\"num\":2.00,\"name\":\"宫保鸡丁\"}]}";
  // The bytes FF FE mark little-endian UTF-16 and come before the text.
  EXPECT_EQ(std::string("\xFF\xFE") + text::ToUtf16Le(json), bytes);
  ASSERT_GE(bytes.size(), 2u);
  // The last character takes two bytes, low byte first, so a closing line feed would show at size
  // - 2. The size check above keeps that index in range.
  EXPECT_NE('\n', bytes[bytes.size() - 2]);
}

TEST_F(PrintHelperTest, UnwritableFolderMakesFiveAttemptsAndLogsTheLoss) {
  // A folder below a plain file cannot be made or written, not even by root.
  testsupport::WriteFile(root_.path() / "plain", "x");
  // The service folder stays valid, so the print folder is the one thing that can fail.
  WriteRegistry((root_.path() / "plain" / "print").string(), bin_.string());
  Init(1);
  SetPrintFileTimeForTest([] { return At(9, 5, 7, 45); });
  JsonValue task = SampleTask(1234);
  EXPECT_FALSE(SubmitPrintTask(&task, true));

  std::vector<std::string> warnings;
  for (const auto& r : log_.records()) {
    if (r.level == log4cplus::WARN_LOG_LEVEL) warnings.push_back(r.message);
  }
  // Has to be an ASSERT: the loop below indexes five entries.
  ASSERT_EQ(5u, warnings.size());
  for (int i = 0; i < 5; ++i) {
    // Each further attempt adds a dash to the serial, so i = 2 looks for "/.1234--_0905745_1.pf".
    // The leading dot belongs to the name under which the file is first written.
    const std::string name = "/.1234" + std::string(i, '-') + "_0905745_1.pf";
    EXPECT_NE(std::string::npos, warnings[i].find(name)) << warnings[i];
  }
  const auto errors = log_.Messages(log4cplus::ERROR_LOG_LEVEL);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("serial 1234")) << errors[0];
  // The cook is told once that this ticket will not come.
  ASSERT_EQ(1u, notifier_.count());
  EXPECT_NE(std::wstring::npos, notifier_.messages()[0].text.find(L"1234"));
}

// ---- the print service in file mode ----

class PrintServiceStartTest : public PrintHelperTest {
 protected:
  void SetUp() override {
    // The base has to run first, since it creates the folder that takes the script.
    PrintHelperTest::SetUp();
    // Stands in for the print service: notes each start in the current folder.
    testsupport::WriteFile(bin_ / "Tickspool", "#!/bin/sh\necho started >> service-starts\n");
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    fs::permissions(bin_ / "Tickspool", fs::perms::owner_all);
  }
  std::string Starts() { return testsupport::ReadFile(root_.path() / "service-starts"); }
  // Polls for up to five seconds, because the service is a process of its own and writes its line
  // some time after the start. Running out of time is no failure here, so the caller has to check
  // the content itself.
  void WaitForStarts(const std::string& expected) {
    for (int i = 0; i < 500 && Starts() != expected; ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST_F(PrintServiceStartTest, StartsTheServiceOnlyWhenItsLockIsFree) {
  Init(1);
  JsonValue task = SampleTask(5);
  {
    // The test holds the lock that a running service would hold. Leaving the scope frees it, and
    // the next task finds no service.
    InstanceLock running(kPrintServiceMutex);
    ASSERT_TRUE(running.Acquire());
    EXPECT_TRUE(SubmitPrintTask(&task, true));
    // True here means that a service already runs, not that one was started.
    EXPECT_TRUE(EnsurePrintServiceRunning());
  }
  EXPECT_TRUE(SubmitPrintTask(&task, true));
  WaitForStarts("started\n");
  // One start: the two tasks while the lock was held started nothing.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ("started\n", Starts());
  // The folder holds both tasks, the one handed over while the lock was held and the one after.
  EXPECT_EQ(2u, FileNames(printDir_).size());
}

TEST_F(PrintServiceStartTest, WithoutInstallFolderTheTaskWaitsInTheFolder) {
  WriteRegistry(printDir_.string(), "");
  Init(1);
  JsonValue task = SampleTask(6);
  // Success means that the task is stored. That no service can be started shows in the next call
  // and in the log, not in this result.
  EXPECT_TRUE(SubmitPrintTask(&task, true));
  EXPECT_FALSE(EnsurePrintServiceRunning());
  EXPECT_EQ(1u, FileNames(printDir_).size());
  const auto warnings = log_.Messages(log4cplus::WARN_LOG_LEVEL);
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(std::string::npos, warnings[0].find("NadroPrintDir")) << warnings[0];
}

TEST_F(PrintServiceStartTest, MissingServiceProgramIsLoggedNotFatal) {
  // The install folder is still configured, so this reaches the attempt to start the program,
  // unlike the test before.
  fs::remove(bin_ / "Tickspool");
  Init(1);
  JsonValue task = SampleTask(7);
  EXPECT_TRUE(SubmitPrintTask(&task, true));  // the file is there all the same
  EXPECT_EQ(1u, FileNames(printDir_).size());
  EXPECT_FALSE(log_.Messages(log4cplus::WARN_LOG_LEVEL).empty());
}

// ---- print_task rows ----

class PrintTableTest : public PrintHelperTest {
 protected:
  // The base prepares folders and settings first, then the database is reset, so the row counts in
  // these tests start from an empty print_task.
  void SetUp() override {
    PrintHelperTest::SetUp();
    testdb::ResetDatabase();
  }
};

TEST_F(PrintTableTest, TaskBecomesARowOfPrintTask) {
  Init(0);
  JsonValue task = SampleTask(1234);
  ASSERT_TRUE(SubmitPrintTask(&task, false));  // its own connection
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog));
  JsonValue second = SampleTask(1235);
  ASSERT_TRUE(SubmitPrintTask(&second, false, &db));  // the caller's connection
  // A connection passed in stays the caller's: the submit uses it and leaves it open.
  EXPECT_TRUE(db.IsOpen());

  // Sorted by id, so the rows come in the order of submission. The third column is 1 when the row
  // has a time.
  auto rows = testdb::Query("SELECT id, data, time IS NOT NULL FROM print_task ORDER BY id");
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(text::ToUtf8(JsonText(task)), rows[0][1].value());
  EXPECT_EQ(text::ToUtf8(JsonText(second)), rows[1][1].value());
  EXPECT_EQ("1", rows[0][2].value());
  EXPECT_LT(std::stoi(rows[0][0].value()), std::stoi(rows[1][0].value()));
  EXPECT_TRUE(log_.Messages(log4cplus::WARN_LOG_LEVEL).empty());
  EXPECT_EQ(0, g_hPrintSemaphore->Count());  // wake = false
}

TEST_F(PrintTableTest, TaskLongerThanTheColumnIsRefusedWhole) {
  Init(0);
  JsonValue task = SampleTask(88);
  // The empty remark measures everything around it. The fill is then the maximum less that length,
  // and as x needs no escape, each one adds exactly one character.
  task[L"remark"] = L"";
  const std::size_t rest = JsonText(task).size();
  // Exactly as long as the column holds: stored.
  task[L"remark"] = std::wstring(kPrintTaskDataMax - rest, L'x');
  ASSERT_EQ(kPrintTaskDataMax, JsonText(task).size());
  EXPECT_TRUE(SubmitPrintTask(&task, true));
  // One character more: refused, nothing stored cut off, no wake-up.
  task[L"remark"] = task[L"remark"].AsString() + L"y";
  EXPECT_FALSE(SubmitPrintTask(&task, true));
  EXPECT_EQ("1", testdb::Scalar("SELECT COUNT(*) FROM print_task"));
  // CHAR_LENGTH counts characters, as the limit does; a count in bytes would be higher because of
  // the Chinese text.
  EXPECT_EQ(std::to_string(kPrintTaskDataMax), testdb::Scalar("SELECT CHAR_LENGTH(data) FROM print_task"));
  const auto errors = log_.Messages(log4cplus::ERROR_LOG_LEVEL);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("serial 88")) << errors[0];
  EXPECT_EQ(1u, notifier_.count());
}

TEST_F(PrintTableTest, FailedInsertIsLoggedWithItsSerialAndWakesNobody) {
  Listener service;
  // The listener's port is chosen by the kernel, so the macro has to carry it to the helper.
  // Otherwise the silence checked below would prove nothing.
  g_Macros[L"TICKSPOOL_PORT"] = service.port();
  Init(0);
  // Dropped after the start, so that the insert fails and not the initialisation.
  testdb::Exec("DROP TABLE print_task");
  JsonValue task = SampleTask(4321);
  EXPECT_FALSE(SubmitPrintTask(&task, true));
  const auto errors = log_.Messages(log4cplus::ERROR_LOG_LEVEL);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("serial 4321")) << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find("print_task")) << errors[0];
  EXPECT_EQ(0, g_hPrintSemaphore->Count());
  // Silence can be shown only by waiting, here for 300 ms.
  EXPECT_EQ(-1, service.Accept(300ms));
  ASSERT_EQ(1u, notifier_.count());
  EXPECT_NE(std::wstring::npos, notifier_.messages()[0].text.find(L"4321"));
}

TEST_F(PrintTableTest, DroppedConnectionIsReplacedBeforeTheTicketIsLost) {
  Init(0);
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(L"DSN=nadro_pos", CDatabase::noOdbcDialog));
  std::wstring id;
  {
    // The id has to be read through the connection that is to be dropped. The scope ends the
    // recordset before that connection is killed and used again.
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, L"SELECT CONNECTION_ID()");
    rs.GetFieldValue(static_cast<short>(0), id);
  }
  // The caller's connection dropped quietly since its last use.
  testdb::Exec("KILL CONNECTION " + text::ToUtf8(id));
  JsonValue task = SampleTask(2468);
  EXPECT_TRUE(SubmitPrintTask(&task, true, &db));
  // Exactly one row: the second try neither loses the ticket nor stores it twice.
  EXPECT_EQ("1", testdb::Scalar("SELECT COUNT(*) FROM print_task"));
  EXPECT_TRUE(log_.Messages(log4cplus::ERROR_LOG_LEVEL).empty());
  EXPECT_EQ(1, log_.Count(log4cplus::WARN_LOG_LEVEL, "trying once more"));
  EXPECT_EQ(0u, notifier_.count());
}

// ---- wake-up ----

TEST_F(PrintTableTest, WakeUpIsStatusAndAZeroByteToTheDatabaseServer) {
  Listener service;
  g_Macros[L"TICKSPOOL_PORT"] = service.port();
  SetPrintKickTimeouts({1s, 1s, 200ms});  // the client closes after its wait for a reply
  Init(0);  // the server address comes from odbc.ini: 127.0.0.1
  JsonValue task = SampleTask(1);
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  int fd = service.Accept();
  ASSERT_GE(fd, 0);
  // The explicit length keeps the zero byte, which a plain literal would drop. Asking for 64 makes
  // the read last until the client closes, about 200 ms later.
  EXPECT_EQ(std::string("status\0", 7), ReadBytes(fd, 64));  // 7 bytes and no more
  ::close(fd);
}

TEST_F(PrintTableTest, WakeUpsWhileTheWorkerIsBusyBecomeOne) {
  Listener service;
  g_Macros[L"TICKSPOOL_PORT"] = service.port();
  // The time-outs stay at their defaults here, because the worker has to keep waiting while ten
  // tasks are stored.
  Init(0);
  JsonValue task = SampleTask(2);
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  int first = service.Accept();
  ASSERT_GE(first, 0);
  // Once these bytes are in, the worker has used up its first wake-up and sits in the wait for a
  // reply.
  ASSERT_EQ(7u, ReadBytes(first, 7).size());
  // The worker now waits for the service to close; ten more tasks meanwhile.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(SubmitPrintTask(&task, true));
  // The semaphore holds at most one, so the first of the ten tasks raises it and the other nine
  // change nothing. No task is lost by that, as each has its row.
  EXPECT_EQ(1, g_hPrintSemaphore->Count());
  ::close(first);

  int second = service.Accept();
  ASSERT_GE(second, 0);
  EXPECT_EQ(7u, ReadBytes(second, 7).size());
  ::close(second);
  // The worker took the pending wake-up before it made the second connection, so none is left for
  // a third.
  EXPECT_EQ(0, g_hPrintSemaphore->Count());
  EXPECT_EQ(-1, service.Accept(300ms));
  EXPECT_EQ("11", testdb::Scalar("SELECT COUNT(*) FROM print_task"));
}

TEST_F(PrintTableTest, SilentServiceDoesNotStopLaterWakeUps) {
  Listener service;
  g_Macros[L"TICKSPOOL_PORT"] = service.port();
  SetPrintKickTimeouts({1s, 1s, 200ms});
  Init(0);
  JsonValue task = SampleTask(3);
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  int silent = service.Accept();
  ASSERT_GE(silent, 0);
  ASSERT_EQ(7u, ReadBytes(silent, 7).size());
  // Handed over while the worker may still be waiting on the silent connection; the wake-up stays
  // pending until that wait ends.
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  // The first connection stays open and silent; the worker gives up on it.
  int next = service.Accept();
  ASSERT_GE(next, 0);
  EXPECT_EQ(7u, ReadBytes(next, 7).size());
  ::close(next);
  ::close(silent);
  const auto warnings = log_.Messages(log4cplus::WARN_LOG_LEVEL);
  // One warning, for the silent connection. The second is closed from this side, which ends its
  // wait without a time-out.
  ASSERT_EQ(1u, warnings.size());
  EXPECT_NE(std::string::npos, warnings[0].find("timed out")) << warnings[0];
}

TEST_F(PrintTableTest, UnreachableServiceDropsTheWakeUpQuietly) {
  std::uint16_t port;
  {
    // The listener lives just long enough to supply a port number on which nobody listens
    // afterwards.
    Listener gone;
    port = gone.port();
  }
  g_Macros[L"TICKSPOOL_PORT"] = port;
  Init(0);
  JsonValue task = SampleTask(9);
  // Nobody listens: refused.
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  // Waits up to five seconds for the worker to take the wake-up. If it were still pending, the
  // next steps would not show a separate attempt.
  for (int i = 0; i < 500 && g_hPrintSemaphore->Count() != 0; ++i) std::this_thread::sleep_for(10ms);
  // No usable address: the worker cannot even connect.
  StopPrintKickThread();
  // The address is changed between stop and start, so that the new worker begins with it.
  g_strDbServer = L"";
  StartPrintKickThread();
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  for (int i = 0; i < 500 && g_hPrintSemaphore->Count() != 0; ++i) std::this_thread::sleep_for(10ms);
  StopPrintKickThread();  // lets the worker finish its attempt

  // Both tasks are stored although neither wake-up got through: delivery of the wake-up does not
  // decide whether a submit succeeds.
  EXPECT_EQ("2", testdb::Scalar("SELECT COUNT(*) FROM print_task"));
  EXPECT_TRUE(log_.Messages(log4cplus::WARN_LOG_LEVEL).empty());

  // The worker is not stuck: once the service listens, wake-ups arrive.
  g_strDbServer = L"127.0.0.1";
  StartPrintKickThread();
  // Takes the same port again, since the macro still names it. It has to listen before the submit,
  // or this wake-up would be refused as well.
  Listener service(port);
  ASSERT_TRUE(SubmitPrintTask(&task, true));
  int fd = service.Accept();
  ASSERT_GE(fd, 0);
  ::close(fd);
}

// A missing, zero or negative value gives 2011; a positive one is used as it is, down to 1.
TEST(PrintHelperPort, TickspoolPortRule) {
  struct Case {
    const wchar_t* value;  // null: no such macro
    int port;
  } cases[] = {{nullptr, 2011}, {L"0", 2011}, {L"-5", 2011}, {L"9100", 9100}, {L"1", 1}};
  for (const Case& c : cases) {
    // Clears the macro of the case before. The first case needs it absent, and the count below
    // would otherwise see an old entry.
    ResetRefData();
    if (c.value) g_Macros[L"TICKSPOOL_PORT"] = text::ToInt(c.value);
    EXPECT_EQ(c.port, GetTickspoolPort()) << (c.value ? text::ToUtf8(c.value) : "none");
    // Asking does not add the macro.
    EXPECT_EQ(c.value ? 1u : 0u, g_Macros.count(L"TICKSPOOL_PORT"));
  }
  ResetRefData();
}

TEST(BoundedSemaphoreTest, ReleasesBeyondTheMaximumFail) {
  // Starts at 0 with a maximum of 1, the shape that lets many wake-ups collapse into one.
  BoundedSemaphore s(0, 1);
  EXPECT_TRUE(s.Release());
  EXPECT_FALSE(s.Release());
  EXPECT_EQ(1, s.Count());
  EXPECT_TRUE(s.Acquire());
  EXPECT_EQ(0, s.Count());

  // Close wakes a waiter, which then stops.
  bool result = true;
  // result starts as true, so the false checked below can come only from Acquire. It is read after
  // the join, when the waiter no longer writes it.
  std::thread waiter([&] { result = s.Acquire(); });
  // Gives the waiter time to block in Acquire, so that Close meets a thread that is really
  // waiting.
  std::this_thread::sleep_for(20ms);
  s.Close();
  waiter.join();
  EXPECT_FALSE(result);
  // A closed semaphore takes no more releases, even though its count is below the maximum.
  EXPECT_FALSE(s.Release());
}
