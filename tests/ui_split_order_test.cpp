// An order split across stations on a kitchen screen of one station: its
// lines here are all made while the other station still owes a dish it has
// touched. The screen completes it once (one printout) and then leaves the
// database alone while the order stays on screen; it completes it again
// when the lines it shows change or the other station finishes, and prints
// it once across restarts of the program.
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/PrintedOrders.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/UiGlobals.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

// UPDATE statements the server has run, on every connection (the window
// has its own).
long long ServerUpdates() {
  long long total = 0;
  for (const auto& row : testdb::Query("SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_update', 'Com_update_multi')"))
    total += std::stoll(*row[1]);
  return total;
}

size_t TaskFileCount(const fs::path& printDir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(printDir, ec))
    if (e.path().extension() == ".pf") ++n;
  return n;
}

// A window that completes and refreshes without end never lets the event
// loop return: the test cannot fail on its own then, so this ends the
// program with the reason when the test has not finished in time.
class Watchdog {
 public:
  Watchdog(int seconds, const char* what) : thread_([this, seconds, what] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        std::fprintf(stderr, "FAILED: %s (no return to the test in %d s)\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class SplitOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printDir_ = dir_.path() / "print";
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), printDir_);
    g_bSingleSelect = false;
    g_nMergePrint = 0;
    CDlgItemOrder::Gate().Reset();
    // This screen shows station 1; the fried rice belongs to station 2.
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=10\nprinter=1\nLOCAL_PRINT=1\n"
                           "[kitchen]\nkitchen=1\n");
    ASSERT_TRUE(InitPrintHelper());
    std::error_code ec;
    fs::create_directories(printDir_, ec);
    testdb::Exec(
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
        " (7, '牛肉面', 'Beef noodles', 0, 1), (8, '宫保鸡丁', 'Kung pao chicken', 0, 1),"
        " (9, '扬州炒饭', 'Fried rice', 0, 2);\n"
        "INSERT INTO print_devices (print_device_id, check_info_print, paper_width, printer_name) VALUES"
        " (1, 3, 80, '192.168.1.87');\n"
        "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, eat_type,"
        " order_start_time) VALUES (1, 1, '1001', 5, 'A5', 0, NOW() - INTERVAL 20 MINUTE);\n"
        "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
        " unit, order_time, eat_type, condiment_belong_item, is_make, end_time) VALUES"
        " (101, 1, 1, 7, '牛肉面', 1, '碗', NOW() - INTERVAL 14 MINUTE, 0, 0, 1, NOW()),"
        " (102, 1, 1, 9, '扬州炒饭', 1, '份', NOW() - INTERVAL 14 MINUTE, 0, 0, 0, NULL)");
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    ShutdownPrintHelper();
    folder_.reset();
  }

  // The screen, started and switched to the unfinished orders.
  void StartOrderView() {
    win_ = new kitchenwin::ModeWindow();
    ref_ = win_;
    ASSERT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    PumpFor(100);
    kitchenwin::Click(win_->Button(ids::kUnfinishedOrders));
    ASSERT_EQ(kitchen::VIEW_ORDER, win_->GetView());
  }

  CDlgItemOrder* TicketOf(long long orderHeadId) const {
    for (CDlgItemOrder* t : win_->Tickets())
      if (t->IsShown() && t->View().orderHeadId == orderHeadId) return t;
    return nullptr;
  }

  testsupport::TempDir dir_{"ui_split_order"};
  fs::path printDir_;
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  kitchenwin::ModeWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(SplitOrderTest, AnOrderAnotherStationOwesIsCompletedOnceAndLeftAlone) {
  Watchdog watchdog(120, "the window completes the split order and refreshes at every fill");
  ASSERT_NO_FATAL_FAILURE(StartOrderView());

  // Completed once: its ticket is printed and the head carries the time.
  ASSERT_TRUE(PumpUntil([&] { return TaskFileCount(printDir_) >= 1; }, 10000));
  PumpFor(500);
  ASSERT_TRUE(ref_);
  EXPECT_EQ("1", testdb::Scalar("SELECT ixo_time_true IS NOT NULL FROM order_head WHERE order_head_id = 1"));
  // The other station's fried rice keeps the order open and on screen.
  EXPECT_EQ("0", testdb::Scalar("SELECT IFNULL(is_make, 0) FROM order_head WHERE order_head_id = 1"));
  ASSERT_NE(nullptr, TicketOf(1));
  EXPECT_TRUE(TicketOf(1)->View().nothingLeft);

  // From now on the screen writes nothing while the order stays as it is.
  const long long updates = ServerUpdates();
  const int refreshes = win_->GetRefreshCount();
  PumpFor(5000);
  const long long written = ServerUpdates() - updates;
  EXPECT_LE(written, 2) << "UPDATE statements in 5 s with the order on screen";
  EXPECT_LE(win_->GetRefreshCount() - refreshes, 2);
  // A refresh of its own (the timer's) changes nothing either.
  const long long beforeRefresh = ServerUpdates();
  win_->RefreshPage();
  PumpFor(500);
  EXPECT_EQ(0, ServerUpdates() - beforeRefresh);
  EXPECT_EQ(1u, TaskFileCount(printDir_));
  ASSERT_NE(nullptr, TicketOf(1));

  // A new dish of this station, made at once: the lines shown changed, the
  // order is completed again (printed once only), then left alone again.
  testdb::Exec(
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, order_time, eat_type, condiment_belong_item, is_make, end_time) VALUES"
      " (103, 1, 1, 8, '宫保鸡丁', 1, '份', NOW(), 0, 0, 1, NOW())");
  testdb::Exec("UPDATE order_head SET ixo_time_true = NULL WHERE order_head_id = 1");
  win_->RefreshPage();
  ASSERT_TRUE(PumpUntil(
      [&] { return testdb::Scalar("SELECT ixo_time_true IS NOT NULL FROM order_head WHERE order_head_id = 1") == "1"; },
      10000));
  PumpFor(500);
  const long long again = ServerUpdates();
  PumpFor(3000);
  EXPECT_LE(ServerUpdates() - again, 2) << "UPDATE statements in 3 s after the second completion";
  EXPECT_EQ(1u, TaskFileCount(printDir_));
  EXPECT_EQ(0u, messages_.count());
  ASSERT_TRUE(ref_);
}

// The other station makes its dish as its own item view writes it: the
// order is complete now, and the next fill here completes it, without a
// second ticket and without writing on while nothing changes.
TEST_F(SplitOrderTest, TheOtherStationFinishingCompletesTheOrderAtTheNextFill) {
  Watchdog watchdog(120, "the window completes the split order and refreshes at every fill");
  ASSERT_NO_FATAL_FAILURE(StartOrderView());
  ASSERT_TRUE(PumpUntil([&] { return TaskFileCount(printDir_) >= 1; }, 10000));
  PumpFor(500);
  ASSERT_EQ("0", testdb::Scalar("SELECT IFNULL(is_make, 0) FROM order_head WHERE order_head_id = 1"));

  const long long updates = ServerUpdates();
  testdb::Exec("UPDATE order_detail SET is_make=1, end_time=NOW() WHERE order_detail_id=102");
  // Within one refresh (10 s) and nobody touching the screen.
  ASSERT_TRUE(PumpUntil(
      [&] { return testdb::Scalar("SELECT IFNULL(is_make, 0) FROM order_head WHERE order_head_id = 1") == "1"; },
      12000))
      << "the order stays open after the other station finished";
  // The bar's own statement, then one completion (the head of both tables,
  // this screen's lines): a handful, not one set per fill.
  EXPECT_LE(ServerUpdates() - updates, 8);
  // Gone from the unfinished orders at the refresh that follows.
  ASSERT_TRUE(PumpUntil([&] { return TicketOf(1) == nullptr; }, 12000));
  const long long after = ServerUpdates();
  win_->RefreshPage();
  PumpFor(500);
  EXPECT_EQ(0, ServerUpdates() - after);
  EXPECT_EQ(1u, TaskFileCount(printDir_)) << "the order was printed when this station finished its part";
  EXPECT_EQ(0u, messages_.count());
}

// The screen is started again while the order is split: the order it
// completed and printed before is not printed a second time, and it still
// completes once the other station finishes.
TEST_F(SplitOrderTest, ARestartWhileTheOrderIsSplitPrintsNoSecondTicket) {
  Watchdog watchdog(150, "the window completes the split order and refreshes at every fill");
  ASSERT_NO_FATAL_FAILURE(StartOrderView());
  ASSERT_TRUE(PumpUntil([&] { return TaskFileCount(printDir_) >= 1; }, 10000));
  PumpFor(500);
  kitchenwin::EndWindow(ref_);
  ASSERT_FALSE(ref_);
  EXPECT_TRUE(fs::exists(dir_.path() / kitchen::PrintedOrders::kFileName));

  // The program starts again, in the same folder.
  ASSERT_NO_FATAL_FAILURE(StartOrderView());
  ASSERT_TRUE(PumpUntil([&] { return TicketOf(1) != nullptr; }, 5000));
  PumpFor(3000);
  EXPECT_EQ(1u, TaskFileCount(printDir_)) << "the order is printed again after a restart";
  EXPECT_EQ("0", testdb::Scalar("SELECT IFNULL(is_make, 0) FROM order_head WHERE order_head_id = 1"));

  testdb::Exec("UPDATE order_detail SET is_make=1, end_time=NOW() WHERE order_detail_id=102");
  ASSERT_TRUE(PumpUntil(
      [&] { return testdb::Scalar("SELECT IFNULL(is_make, 0) FROM order_head WHERE order_head_id = 1") == "1"; },
      12000));
  PumpFor(500);
  EXPECT_EQ(1u, TaskFileCount(printDir_));
  EXPECT_EQ(0u, messages_.count());
  ASSERT_TRUE(ref_);
}

}  // namespace
