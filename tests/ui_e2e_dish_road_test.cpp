// The road of one dish, end to end, as a restaurant runs it: the POS rows of
// an order in the private MariaDB; the print service installed into a
// program folder of its own (cmake --install) and running as a separate
// process; the kitchen window in this process under Xvfb; a cook's tap on
// the dish card; the kitchen ticket at a network receipt printer on
// loopback (127.0.0.9:9100), its ESC/POS bytes decoded back to text; the
// card gone from the unfinished dishes.
//
// Both hand-offs: table mode (a print_task row and the wake-up to the
// service on the database server) and file mode (a task file, and the
// kitchen display starts the service itself because its instance lock is
// free). Then the same road with the service down and started later, and
// with the printer silent and back later: the ticket comes out once, late.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/InstanceLock.h"
#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;
using namespace std::chrono_literals;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

constexpr char kPrinterAddress[] = "127.0.0.9";
constexpr std::uint16_t kWakePort = 2011;  // no TICKSPOOL_PORT macro: the default
constexpr int kDish = 102;                 // the kung pao chicken the cook taps
constexpr int kOtherDish = 101;            // stays on the screen

// The order of table A5: beef noodles, and kung pao chicken with an extra
// egg each (a condiment line: the POS stores its quantity for the whole
// line, two eggs for two dishes); the screen's printer is the network printer at
// 127.0.0.9, paper 80 mm, cut after each ticket.
void SeedOrder() {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1), (8, '宫保鸡丁', 'Kung pao chicken', 0, 1),"
      " (11, '加蛋', 'Extra egg', 0, NULL);\n"
      "INSERT INTO print_devices (print_device_id, print_device_name, check_info_print, com_port, paper_width,"
      " printer_name, print_table_number) VALUES (1, 'Hot kitchen', 3, 0, 80, '127.0.0.9', 1);\n"
      "INSERT INTO macros (macros_name, macros_value) VALUES ('PRINT_ITEM_TAG', '打包,,赠送,套餐');\n"
      "INSERT INTO restaurant (decimal_places) VALUES (2);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time, remark, open_employee_name) VALUES"
      " (1, 1, '1001', 5, 'A5', 4, 0, NOW() - INTERVAL 20 MINUTE, NULL, 'Li');\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, description, order_time, eat_type, condiment_belong_item, sales_amount, product_price) VALUES"
      " (101, 1, 1, 7, '牛肉面', 1, '碗', NULL, NOW() - INTERVAL 14 MINUTE, 0, 0, 28, 28),"
      " (102, 1, 1, 8, '宫保鸡丁', 2, '份', '少辣', NOW() - INTERVAL 3 MINUTE, 0, 0, 36, 18),"
      " (106, 1, 1, 11, '加蛋', 2, NULL, NULL, NOW() - INTERVAL 3 MINUTE, 0, 102, 0, 0)");
}

using RoadWindow = kitchenwin::ModeWindow;  // the kitchen display

// What came out at the printer, decoded.
struct Ticket {
  std::wstring text;
  std::vector<std::wstring> lines;
  std::size_t cuts = 0;
};

class DishRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    SeedOrder();

    kitchenDir_ = dir_.path() / "kitchen";
    printDir_ = dir_.path() / "print";
    serviceDir_ = dir_.path() / "tickspool";
    fs::create_directories(kitchenDir_);
    fs::create_directories(dir_.path() / "lock");
    kitchenwin::LinkResourceFolders(kitchenDir_);
    std::string why;
    ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
    testsupport::WriteServiceLogConfig(serviceDir_);
    WriteRegistry(true);
    setenv("TARVOLIN_REGISTRY", (dir_.path() / "registry.ini").c_str(), 1);
    setenv("TARVOLIN_LOCK_DIR", (dir_.path() / "lock").c_str(), 1);
    cwd_ = std::make_unique<testsupport::ScopedCwd>(kitchenDir_);
    kitchenwin::ReloadLanguage();
    g_bSingleSelect = false;
    g_nMergePrint = 0;
    CDlgItemDetailNew2::Gate().Reset();
  }

  void TearDown() override {
    CloseWindow();
    ShutdownPrintHelper();
    service_.Stop();
    // Only file mode starts the service from the kitchen display, and those
    // tests stop it themselves: a copy left here was started by mistake.
    EXPECT_EQ(0, testsupport::StopProgramCopies(service_.Program())) << "a print service nobody asked for";
    if (HasFailure()) {
      std::cerr << "---- print service log:\n" << ServiceLog() << "---- end of the print service log\n";
    }
    cwd_.reset();
    unsetenv("TARVOLIN_REGISTRY");
    unsetenv("TARVOLIN_LOCK_DIR");
  }

  // The registry store: the print folder and, unless told otherwise, the
  // print service's install folder.
  void WriteRegistry(bool withServiceDir) {
    std::string text = "[SOFTWARE\\TARVOLIN\\NadroPOS]\nPrintDir=" + printDir_.string() + "/\n";
    if (withServiceDir) text += "NadroPrintDir=" + serviceDir_.string() + "/\n";
    testsupport::WriteFile(dir_.path() / "registry.ini", text);
  }

  // The kitchen display's config.ini: printer 1, the hand-off mode, no
  // timed refresh during the test (it refreshes after each action).
  void ConfigureKitchen(int localPrint) {
    testsupport::WriteFile(kitchenDir_ / "config.ini", "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=1\n"
                                                       "LOCAL_PRINT=" + std::to_string(localPrint) +
                                                           "\n[kitchen]\nkitchen=1,2,3\n");
    ASSERT_TRUE(InitPrintHelper());
  }

  void StartPrinter(testsupport::PrinterSink::Mode mode = testsupport::PrinterSink::Mode::Answer) {
    testsupport::PrinterSink::Options options;
    options.mode = mode;
    sink_ = std::make_unique<testsupport::PrinterSink>(kPrinterAddress, options);
    if (!sink_->ok()) GTEST_SKIP() << "no receipt printer at " << kPrinterAddress << ":9100: " << sink_->error();
  }

  // The service, started by the test, up to its wake-up listener.
  void StartService() {
    std::string why;
    ASSERT_TRUE(service_.Start(why)) << why;
    ASSERT_TRUE(testsupport::WaitForWakeListener(kWakePort, 20s)) << "the print service's wake-up listener never came up";
  }

  RoadWindow* StartWindow() {
    win_ = new RoadWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 15000));
    PumpFor(200);
    return win_;
  }

  void CloseWindow() {
    kitchenwin::EndWindow(ref_);
    win_ = nullptr;
  }

  CDlgItemDetailNew2* Card(int orderDetailId) const { return kitchenwin::ShownCard(*win_, orderDetailId); }

  void Click(wxWindow* w) { kitchenwin::Click(w); }

  // The cook switches to single select and taps the dish: done and printed.
  void TapDish() {
    RoadWindow* w = StartWindow();
    ASSERT_TRUE(w->IsStarted());
    ASSERT_EQ(3, w->PrinterInfo().printer_type) << "the screen's print device was not loaded";
    Click(w->Button(ids::kSwitch));
    ASSERT_TRUE(g_bSingleSelect);
    CDlgItemDetailNew2* card = Card(kDish);
    ASSERT_NE(nullptr, card) << "the dish is not on the screen";
    Click(card);
    EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_detail WHERE order_detail_id = " + std::to_string(kDish)));
  }

  // The next refresh shows the other dish and no longer the tapped one.
  void ExpectCardGone() {
    ASSERT_NE(nullptr, win_);
    const int before = win_->GetRefreshCount();
    win_->RefreshPage();
    EXPECT_TRUE(PumpUntil([&] { return win_->GetRefreshCount() > before; }, 5000));
    EXPECT_EQ(nullptr, Card(kDish));
    EXPECT_NE(nullptr, Card(kOtherDish));
  }

  // The printer's jobs that carry a kitchen ticket (a connection that only
  // asked for the status is not one).
  std::vector<Ticket> Tickets() const {
    std::vector<Ticket> out;
    for (const std::string& job : sink_->Jobs()) {
      const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(job, 936);
      Ticket t{d.Text(), d.lines, d.Count("GS V")};
      if (t.text.find(L"宫保鸡丁") != std::wstring::npos || t.text.find(L"Kung pao") != std::wstring::npos)
        out.push_back(std::move(t));
    }
    return out;
  }

  bool WaitForTickets(std::size_t n, std::chrono::milliseconds timeout) const {
    return testsupport::WaitUntil([&] { return Tickets().size() >= n; }, timeout);
  }

  // The ticket reads as a cook expects: the dish in both names with its
  // quantity, the condiment as "x 1", the table, one cut.
  void ExpectKitchenTicket(const Ticket& t) {
    SCOPED_TRACE(text::ToUtf8(t.text));
    const std::string text = text::ToUtf8(t.text);
    EXPECT_NE(std::string::npos, text.find("宫保鸡丁"));
    EXPECT_NE(std::string::npos, text.find("Kung pao chicken"));
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\D)2(\\D[^\\n]*)?宫保鸡丁"))) << "no quantity 2 before the name";
    EXPECT_NE(std::string::npos, text.find("加蛋 x 1")) << "condiment";
    EXPECT_EQ(std::string::npos, text.find("x 1.0")) << "condiment quantity as a decimal";
    EXPECT_EQ(std::string::npos, text.find("赠送")) << "a dish that is no gift marked as one";
    EXPECT_NE(std::string::npos, text.find("少辣"));
    EXPECT_NE(std::string::npos, text.find("A5"));
    EXPECT_NE(std::string::npos, text.find("1001"));
    EXPECT_EQ(std::string::npos, text.find("牛肉面")) << "a dish that was not tapped";
    EXPECT_EQ(1u, t.cuts);
  }

  void PrinterBackLater(bool switchedOff);

  std::string ServiceLog() const { return testsupport::FileText(serviceDir_ / "log" / "Tickspool.log"); }

  std::vector<std::string> ServiceLogLines(const std::string& level) const {
    std::vector<std::string> out;
    std::istringstream in(ServiceLog());
    for (std::string line; std::getline(in, line);)
      if (line.find("] " + level) != std::string::npos) out.push_back(line);
    return out;
  }

  // No ERROR line in the service's log but those the test caused on purpose.
  void ExpectNoServiceErrors(const std::string& expected = "") {
    auto errors = ServiceLogLines("ERROR");
    if (!expected.empty()) {
      errors.erase(std::remove_if(errors.begin(), errors.end(),
                                  [&](const std::string& l) { return l.find(expected) != std::string::npos; }),
                   errors.end());
    }
    EXPECT_TRUE(errors.empty()) << errors.size() << " ERROR lines, the first: " << errors.front();
  }

  // The task ended in success/ once; nothing left in the print folder, in
  // task/, in failed/ or in the table.
  void ExpectTaskDoneOnce() {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::TaskFilesIn(printDir_ / "success").size() == 1; }, 10s))
        << testsupport::TaskFilesIn(printDir_ / "success").size() << " files in success/";
    EXPECT_TRUE(testsupport::TaskFilesIn(printDir_).empty());
    EXPECT_TRUE(testsupport::TaskFilesIn(printDir_ / "task").empty());
    EXPECT_TRUE(testsupport::TaskFilesIn(printDir_ / "failed").empty());
    EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM print_task"));
    const auto done = testsupport::TaskFilesIn(printDir_ / "success");
    if (!done.empty()) {
      const std::string json = testsupport::TaskFileJson(done[0]);
      EXPECT_NE(std::string::npos, json.find("\"template\":\"send_order\"")) << json;
      EXPECT_NE(std::string::npos, json.find("\"printer\":\"127.0.0.9\"")) << json;
    }
  }

  testsupport::TempDir dir_{"road"};
  fs::path kitchenDir_, printDir_, serviceDir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  std::unique_ptr<testsupport::PrinterSink> sink_;
  testsupport::ServiceProcess service_{dir_.path() / "tickspool"};
  RoadWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(DishRoadTest, TableModeATapPrintsTheTicketThroughPrintTaskAndTheWakeUp) {
  StartPrinter();
  ConfigureKitchen(0);
  StartService();
  TapDish();
  ASSERT_TRUE(WaitForTickets(1, 20s)) << "no kitchen ticket at the printer; " << sink_->Connections()
                                      << " connections";
  ExpectKitchenTicket(Tickets()[0]);
  ExpectCardGone();
  ExpectTaskDoneOnce();
  EXPECT_EQ(1u, Tickets().size());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
  EXPECT_EQ(0, service_.Stop());
  EXPECT_TRUE(service_.LastStopWasClean());
  ExpectNoServiceErrors();
}

TEST_F(DishRoadTest, FileModeTheKitchenDisplayStartsTheServiceAndTheTicketComesOut) {
  StartPrinter();
  ConfigureKitchen(1);
  ASSERT_FALSE(InstanceLock::IsHeld(kPrintServiceMutex));
  TapDish();
  ASSERT_TRUE(WaitForTickets(1, 20s)) << "no kitchen ticket at the printer; " << sink_->Connections()
                                      << " connections";
  ExpectKitchenTicket(Tickets()[0]);
  ExpectCardGone();
  ExpectTaskDoneOnce();
  // One copy, from the install folder, holding the lock the display asks.
  EXPECT_EQ(1u, testsupport::ProgramCopies(service_.Program()).size());
  EXPECT_TRUE(InstanceLock::IsHeld(kPrintServiceMutex));
  // A second printout while it runs starts no second copy.
  win_->PrintItem(kOtherDish);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return sink_->Jobs().size() >= 2 && testsupport::TaskFilesIn(printDir_ / "success").size() == 2; }, 20s));
  EXPECT_EQ(1u, testsupport::ProgramCopies(service_.Program()).size());
  EXPECT_EQ(1u, Tickets().size());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
  EXPECT_EQ(1, testsupport::StopProgramCopies(service_.Program()));
  ExpectNoServiceErrors();
}

TEST_F(DishRoadTest, TableModeTheServiceDownTheTicketComesOutOnceWhenItStarts) {
  StartPrinter();
  ConfigureKitchen(0);
  TapDish();
  // The row waits; the wake-up found nobody.
  PumpFor(1000);
  EXPECT_EQ("1", testdb::Scalar("SELECT COUNT(*) FROM print_task"));
  EXPECT_EQ(0u, sink_->Connections());
  ExpectCardGone();

  StartService();
  ASSERT_TRUE(WaitForTickets(1, 20s));
  ExpectKitchenTicket(Tickets()[0]);
  ExpectTaskDoneOnce();
  // Later passes and a restart do not print it again.
  EXPECT_EQ(0, service_.Stop());
  StartService();
  PumpFor(2000);
  EXPECT_EQ(1u, Tickets().size());
  EXPECT_EQ(0u, messages_.count());
  EXPECT_EQ(0, service_.Stop());
  ExpectNoServiceErrors();
}

TEST_F(DishRoadTest, FileModeWithoutAnInstallFolderTheFileWaitsUntilTheServiceStarts) {
  StartPrinter();
  WriteRegistry(false);
  ConfigureKitchen(1);
  TapDish();
  ASSERT_EQ(1u, testsupport::TaskFilesIn(printDir_).size());
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "names no NadroPrintDir"));
  PumpFor(500);
  EXPECT_TRUE(testsupport::ProgramCopies(service_.Program()).empty());
  ExpectCardGone();

  StartService();
  ASSERT_TRUE(WaitForTickets(1, 20s));
  ExpectKitchenTicket(Tickets()[0]);
  ExpectTaskDoneOnce();
  PumpFor(1500);
  EXPECT_EQ(1u, Tickets().size());
  EXPECT_EQ(0, service_.Stop());
  ExpectNoServiceErrors();
}

// A printer that does not answer (silent) or is switched off (nobody at
// 9100): the task waits in task/ through the retries and comes out once
// when the printer is back.
void DishRoadTest::PrinterBackLater(bool switchedOff) {
  if (switchedOff) {
    ConfigureKitchen(0);
  } else {
    StartPrinter();
    if (IsSkipped()) return;
    sink_->SetSilent(true);
    ConfigureKitchen(0);
  }
  StartService();
  TapDish();
  // The service tries, fails and keeps the task.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ServiceLog().find("Print failed") != std::string::npos; }, 20s))
      << "the service never tried";
  if (sink_) {
    EXPECT_TRUE(Tickets().empty());
  }
  EXPECT_EQ(1u, testsupport::TaskFilesIn(printDir_ / "task").size());
  ExpectCardGone();

  if (switchedOff) {
    StartPrinter();
    if (IsSkipped()) return;
  } else {
    sink_->SetSilent(false);
  }
  ASSERT_TRUE(WaitForTickets(1, 30s)) << sink_->Connections() << " connections";
  ExpectKitchenTicket(Tickets()[0]);
  ExpectTaskDoneOnce();
  PumpFor(2000);
  EXPECT_EQ(1u, Tickets().size());
  EXPECT_EQ(0u, messages_.count());
  EXPECT_EQ(0, service_.Stop());
  ExpectNoServiceErrors(switchedOff ? "Connect 127.0.0.9:9100 failed" : "");
}

TEST_F(DishRoadTest, TheTicketOfASilentPrinterComesOutOnceWhenThePrinterAnswersAgain) { PrinterBackLater(false); }

TEST_F(DishRoadTest, TheTicketOfAPrinterSwitchedOffComesOutOnceWhenItIsBack) { PrinterBackLater(true); }

}  // namespace
