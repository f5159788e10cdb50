// The installed service started while the POS database is away (killed, or
// stopped with SIGSTOP so that it takes connections and answers nothing):
// folder tasks print at once, and once the server is back its macros, its
// amount format, its table templates and its wake-up port take effect.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

constexpr char kPrinter[] = "127.0.0.72";
constexpr std::uint16_t kDefaultWakePort = 2011;
constexpr std::uint16_t kTableWakePort = 2013;

class StartWithoutDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    std::string why;
    ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
    testsupport::WriteServiceLogConfig(serviceDir_);
    fs::create_directories(printDir_);  // tasks are handed over before the service made it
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
  bool LogHas(const std::string& part) const { return Log().find(part) != std::string::npos; }
  // A kitchen ticket with an amount, renamed into the print folder.
  void DropTask(int serial) {
    JsonValue task = testsupport::KitchenTicketHead(serial, kPrinter);
    task[L"total"] = 1234.5;
    std::wstring json;
    task.Write(json);
    std::string error;
    ASSERT_TRUE(fileops::WriteFileNoReplace(printDir_ / (std::to_string(serial) + "_0905745_1.pf"),
                                            testsupport::TaskFileBytes(json), error))
        << error;
  }
  std::wstring JobText(std::size_t n) const { return testsupport::DecodeEscPos(sink_.Jobs().at(n)).Text(); }

  testsupport::TempDir dir_{"startup_db"};
  fs::path printDir_ = dir_.path() / "print";
  fs::path serviceDir_ = dir_.path() / "tickspool";
  testsupport::PrinterSink sink_{kPrinter};
  testsupport::ServiceProcess service_{dir_.path() / "tickspool"};
};

TEST_F(StartWithoutDatabaseTest, FolderTasksPrintAtOnceAndTheTableSettingsFollowWhenTheServerIsBack) {
  struct Case {
    const char* label;
    bool killed;  // else stopped with SIGSTOP
  };
  int serial = 200;
  for (const Case& c : {Case{"server killed", true}, Case{"server hung", false}}) {
    SCOPED_TRACE(c.label);
    service_.Stop();
    sink_.Clear();
    fs::remove_all(serviceDir_ / "log");
    // Amounts with 3 places and thousands separators, a table template that
    // replaces the file of its name, another wake-up port.
    // The test server writes its log lazily; these rows must outlive a kill.
    testdb::Exec("SET GLOBAL innodb_flush_log_at_trx_commit=1");
    testdb::Exec(
        "DELETE FROM macros; DELETE FROM restaurant; DELETE FROM print_templates;\n"
        "INSERT INTO macros (macros_name, macros_value) VALUES ('PRINT_THOUSAND_SEPERATOR', '1'), "
        "('TICKSPOOL_PORT', '" + std::to_string(kTableWakePort) + "');\n"
        "INSERT INTO restaurant (decimal_places) VALUES (3);\n"
        "INSERT INTO print_templates (template_name, content) VALUES ('send_order_80', "
        "'{\"width\":80,\"general\":[{\"format\":\"FROM TABLE\\\\n\"},"
        "{\"value\":\"total\",\"format\":\"SUM %.2f\\\\n\"}]}')");
    if (c.killed) {
      testdb::KillServer();
    } else {
      testdb::Pause();
    }

    std::string why;
    ASSERT_TRUE(service_.Start(why)) << why;
    DropTask(++serial);
    // Five attempts 10 s apart before the folder is looked at would take 40 s
    // and more; the task does not wait for them.
    ASSERT_TRUE(sink_.WaitForJobs(1, 30s)) << Log();
    EXPECT_EQ(std::wstring::npos, JobText(0).find(L"FROM TABLE")) << "the file template prints meanwhile";
    EXPECT_TRUE(LogHas("cannot be opened at start")) << Log();
    EXPECT_TRUE(testsupport::WaitForWakeListener(kDefaultWakePort, 10s)) << Log();

    if (c.killed) {
      testdb::RestartServer();
    } else {
      testdb::Resume();
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHas("macros and table templates loaded"); }, 90s)) << Log();
    EXPECT_TRUE(LogHas("Loaded SQL Template: send_order_80")) << Log();
    EXPECT_TRUE(testsupport::WaitForWakeListener(kTableWakePort, 10s)) << Log();

    DropTask(++serial);
    ASSERT_TRUE(sink_.WaitForJobs(2, 30s)) << Log();
    EXPECT_EQ(L"FROM TABLE\nSUM 1,234.500\n", JobText(1));
    EXPECT_TRUE(service_.Running());
    EXPECT_EQ(service_.Stop(), 0) << Log();
    EXPECT_TRUE(service_.LastStopWasClean());
  }
}

}  // namespace
