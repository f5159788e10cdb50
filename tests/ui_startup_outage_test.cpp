// A kitchen screen started while its database server goes away: the server
// is killed while the start-up wizard is shown, the cook taps the kitchen
// tile, and the server comes back a few seconds later (started again on the
// same port and data). Once it is back the screen has its start-up data: a
// tap on a dish card hands the print service a print_task row with the
// screen's printer, its paper and the dish's names, the wake-up reaches the
// port of the macro TICKSPOOL_PORT, and no box is shown. Both on a POS
// database this display prepared before and on a fresh one, which has no
// ixo_call and no ixo_time_true until the display adds them.
// A start-up load that fails for another reason is reported as before and
// does not keep the screen waiting.
// First: log4cplus must come before wx's UNICODE.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/weakref.h>


#include <filesystem>
#include <memory>
#include <string>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/WizardDlg.h"
#include "json/JsonValue.h"
#include "platform/Text.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WakeListener.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::ModalScript;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::WakeListener;

int CountColumn(const std::string& table, const std::string& column) {
  return std::stoi(testdb::Scalar(
      "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table +
      "' AND COLUMN_NAME = '" + column + "'"));
}

int CountTable(const std::string& table) {
  return std::stoi(testdb::Scalar(
      "SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table + "'"));
}

std::string Texts(const testsupport::RecordingNotifier& n) {
  std::string out;
  for (const auto& m : n.messages()) out += text::ToUtf8(m.text) + "\n";
  return out;
}

class StartupOutageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    marker_ = kitchenwin::MarkingHostwand(dir_.path());
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=1\nLOCAL_PRINT=0\n"
                           "[kitchen]\nkitchen=1,2,3\n");
    // What an earlier start of this process loaded must not stand in for
    // what this one loads.
    ResetRefData();
    g_bSingleSelect = true;  // a tap is the dish done, with its ticket
    g_nMergePrint = 0;
    CDlgItemDetailNew2::Gate().Reset();
    // The server is killed a moment after the seeding: its commits must be
    // in the log file by then (the test server writes it once a second),
    // or the dish is gone when it comes back. Its next start undoes this.
    testdb::Exec("SET GLOBAL innodb_flush_log_at_trx_commit = 1");
    testdb::Exec(
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
        " (7, '牛肉面', 'Beef noodles', 0, 1);\n"
        "INSERT INTO print_devices (print_device_id, check_info_print, paper_width, printer_name) VALUES"
        " (1, 3, 80, '192.168.1.87');\n"
        "INSERT INTO macros (macros_name, macros_value) VALUES ('TICKSPOOL_PORT', '" +
        std::to_string(service_.port()) +
        "');\n"
        "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
        " eat_type, order_start_time) VALUES (1, 1, '1001', 5, 'A5', 2, 0, NOW() - INTERVAL 20 MINUTE);\n"
        "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
        " unit, order_time, eat_type, condiment_belong_item, sales_amount, product_price) VALUES"
        " (101, 1, 1, 7, '牛肉面', 1, '碗', NOW() - INTERVAL 5 MINUTE, 0, 0, 28, 28)");
    ASSERT_TRUE(InitPrintHelper());
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    testdb::RestartServer();  // when a failed step left it down
    ShutdownPrintHelper();
    g_bSingleSelect = false;
    folder_.reset();
  }

  // A start of this display on the database, as an earlier run of it left it.
  static void PrepareAsBefore() {
    CDBManager db;
    db.LoadDayStart();
    ASSERT_TRUE(db.PrepareTables());
    db.Close();
    ASSERT_EQ(1, CountTable("ixo_call"));
    ASSERT_EQ(1, CountColumn("order_head", "ixo_time_true"));
  }

  // The real window with its real wizard; the server is killed while the
  // wizard is shown, then the kitchen tile is tapped. Returns once the
  // window waits for the server (or the script failed).
  void StartWithTheServerGoneAtTheWizard() {
    win_ = new CBrenvoltDlg();
    ref_ = win_;
    script_.Then([] { return CWizardDlg::Current() && CWizardDlg::Current()->IsShownOnScreen(); }, "wizard shown")
        .Pause(200);
    script_.Then(
        [] {
          testdb::KillServer();
          return true;
        },
        "server killed");
    script_.Click([] { return CWizardDlg::Current()->Tile(0); }, wxDefaultPosition, "kitchen tile");
    script_.Start();
    win_->Start();
    ASSERT_TRUE(PumpUntil([&] { return !ref_ || (script_.Finished() && win_->IsStarted()); }, 30000))
        << script_.Where();
    ASSERT_TRUE(ref_) << "the window ended: " << Texts(messages_);
    ASSERT_FALSE(script_.TimedOut()) << script_.Where();
    // The screen is there and waits for the server.
    ASSERT_TRUE(PumpUntil([&] { return !ref_ || win_->WaitingWindow() != nullptr; }, 30000));
    ASSERT_TRUE(ref_);
  }

  // Some attempts against the dead port, then the server again; true once
  // the screen shows the dish with the waiting window gone.
  bool ServerBackAfterAWhile() {
    PumpFor(3000);
    if (!ref_ || win_->WaitingWindow() == nullptr) return false;
    testdb::RestartServer();
    return PumpUntil([&] { return !ref_ || (win_->WaitingWindow() == nullptr && kitchenwin::ShownCard(*win_, 101)); },
                     30000) &&
           ref_;
  }

  // A tap on the dish card: its print_task row is the whole job, with the
  // screen's printer and the dish's names, and the wake-up reaches the
  // configured port.
  void TapPrintsAWholeJob() {
    CDlgItemDetailNew2* card = kitchenwin::ShownCard(*win_, 101);
    ASSERT_NE(nullptr, card);
    PumpFor(1100);  // the tap gate lets one tap a second through
    kitchenwin::Click(card);
    ASSERT_TRUE(PumpUntil([] { return testdb::Scalar("SELECT COUNT(*) FROM print_task") != "0"; }, 10000))
        << "no print_task row";
    const auto rows = testdb::Query("SELECT data FROM print_task ORDER BY id");
    ASSERT_EQ(1u, rows.size());
    const std::string data = rows[0][0].value_or("");
    JsonValue parsed;
    ASSERT_TRUE(parsed.ParseBytes(data, 0)) << data;
    const JsonValue& job = parsed;
    EXPECT_EQ(L"192.168.1.87", job[L"printer"].AsString()) << data;
    EXPECT_EQ(3, job[L"printer_type"].AsInt()) << data;
    EXPECT_EQ(80, job[L"paper_width"].AsInt()) << data;
    ASSERT_EQ(1u, job[L"items"].Size()) << data;
    const JsonValue& item = job[L"items"].Elements()[0];
    EXPECT_EQ(L"牛肉面", item[L"name"].AsString()) << data;
    EXPECT_EQ(L"Beef noodles", item[L"name2"].AsString()) << data;
    EXPECT_EQ(std::string("status\0", 7), service_.NextMessage(5000)) << "no wake-up on the TICKSPOOL_PORT port";
    EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_detail WHERE order_detail_id = 101"));
  }

  // What was logged, for a failure's message.
  std::string Logged() const {
    std::string out;
    for (const std::string& m : log_.Messages(log4cplus::INFO_LOG_LEVEL)) out += m + "\n";
    return out;
  }

  testsupport::TempDir dir_{"ui_startup_outage"};
  WakeListener service_;
  fs::path marker_;
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  ModalScript script_{30000};
  CBrenvoltDlg* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(StartupOutageTest, APosPreparedBeforeGetsItsStartupDataOnceTheServerIsBack) {
  PrepareAsBefore();
  StartWithTheServerGoneAtTheWizard();
  // A dish's report that reaches the waiting window all the same is left
  // alone: no job from data that did not load.
  CDataOrderDetail dish;
  dish.GetField(L"order_detail_id") = L"101";
  dish.GetField(L"order_head_id") = L"1";
  dish.GetField(L"check_id") = L"1";
  win_->OnItemDone(dish);
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "WM_ITEM_DONE ignored: the start-up data"));
  ASSERT_TRUE(ServerBackAfterAWhile()) << Texts(messages_) << Logged();
  TapPrintsAWholeJob();
  EXPECT_TRUE(log_.Has(log4cplus::INFO_LOG_LEVEL, "loaded after the connection to the database came back"));
  EXPECT_FALSE(fs::exists(marker_)) << "the server-address tool was started";
  EXPECT_EQ(0u, messages_.count()) << Texts(messages_);
}

TEST_F(StartupOutageTest, AFreshPosIsPreparedOnceTheServerIsBack) {
  ASSERT_EQ(0, CountTable("ixo_call"));
  ASSERT_EQ(0, CountColumn("order_head", "ixo_time_true"));
  StartWithTheServerGoneAtTheWizard();
  ASSERT_TRUE(ServerBackAfterAWhile()) << Texts(messages_) << Logged();
  // The display's own table and columns came with the start-up data, before
  // the first refresh read them.
  EXPECT_EQ(1, CountTable("ixo_call"));
  EXPECT_EQ(1, CountColumn("order_head", "ixo_time_true"));
  EXPECT_EQ(1, CountColumn("history_order_head", "ixo_time_true"));
  TapPrintsAWholeJob();
  EXPECT_FALSE(fs::exists(marker_)) << "the server-address tool was started";
  EXPECT_EQ(0u, messages_.count()) << Texts(messages_);
}

TEST_F(StartupOutageTest, ALoadThatFailsForAnotherReasonIsReportedAndTheScreenGoesOn) {
  // No macros table: the load reports it (its error and its statement) and
  // is not tried again; the screen does not wait for a server that is there.
  testdb::Exec("DROP TABLE macros");
  kitchenwin::ModeWindow* w = new kitchenwin::ModeWindow();
  win_ = w;
  ref_ = w;
  ASSERT_TRUE(kitchenwin::StartAndWait(w, 10000));
  ASSERT_TRUE(PumpUntil([&] { return kitchenwin::ShownCard(*w, 101) != nullptr; }, 10000));
  EXPECT_FALSE(w->IsWaitingForReconnect());
  EXPECT_EQ(nullptr, w->WaitingWindow());
  const auto m = messages_.messages();
  ASSERT_EQ(2u, m.size()) << Texts(messages_);
  EXPECT_NE(std::wstring::npos, m[0].text.find(L"macros")) << Texts(messages_);
  EXPECT_EQ(L"SELECT * FROM macros;", m[1].text);
  // A tap still prints, with the screen's printer (the wake-up goes to the
  // default port, as the POS names none).
  PumpFor(1100);
  kitchenwin::Click(kitchenwin::ShownCard(*w, 101));
  const auto rows = testdb::Query("SELECT data FROM print_task");
  ASSERT_EQ(1u, rows.size());
  EXPECT_NE(std::string::npos, rows[0][0].value_or("").find("\"printer\":\"192.168.1.87\"")) << *rows[0][0];
  EXPECT_EQ(2u, messages_.count()) << Texts(messages_);
}

}  // namespace
