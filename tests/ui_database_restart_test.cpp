// A kitchen screen whose database server goes away while it runs: the
// server process is killed and started again on the same port and data.
// The screen waits for it with the waiting window (Exit ends the program),
// starts no server-address tool and shows no box, and once the server is
// back it refreshes again on its own.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/UiGlobals.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

void InsertDish(int id) {
  testdb::Exec(
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, order_time, eat_type) VALUES (" +
      std::to_string(id) + ", 1, 1, 7, '牛肉面', 1, '碗', NOW(), 0)");
}

class DatabaseRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    g_bSingleSelect = false;
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=10\nprinter=0\n[kitchen]\nkitchen=1,2,3\n");
    marker_ = kitchenwin::MarkingHostwand(dir_.path());
    testdb::Exec(
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
        " (7, '牛肉面', 'Beef noodles', 0, 1);\n"
        "INSERT INTO order_head (order_head_id, check_id, check_number, eat_type, order_start_time) VALUES"
        " (1, 1, '1001', 0, NOW() - INTERVAL 20 MINUTE)");
    InsertDish(101);
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    folder_.reset();
  }

  CBrenvoltDlg* StartWindow() {
    win_ = new kitchenwin::ModeWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    EXPECT_TRUE(PumpUntil([&] { return kitchenwin::ShownCard(*win_, 101) != nullptr; }, 10000));
    return win_;
  }

  // Until the window shows its waiting window (true) or has ended (false).
  bool WaitsForTheServer() {
    PumpUntil([&] { return !ref_ || ref_->WaitingWindow() != nullptr; }, 60000);
    return ref_ && ref_->WaitingWindow() != nullptr;
  }

  testsupport::TempDir dir_{"ui_db_restart"};
  fs::path marker_;
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  CBrenvoltDlg* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(DatabaseRestartTest, TheScreenRefreshesAgainOnItsOwnOnceTheServerIsBack) {
  CBrenvoltDlg* w = StartWindow();
  {
    testdb::KilledServer down;
    // The timer's next refresh finds the connection gone.
    ASSERT_TRUE(WaitsForTheServer()) << "the window ended (" << messages_.count() << " boxes)";
    PumpFor(1500);  // a few attempts against the dead port
    ASSERT_TRUE(ref_);
    EXPECT_NE(nullptr, w->WaitingWindow());
    down.Restart();
  }
  // A dish ordered while the screen was away shows without anybody's touch.
  InsertDish(102);
  EXPECT_TRUE(PumpUntil([&] { return ref_ && kitchenwin::ShownCard(*w, 102) != nullptr; }, 30000));
  ASSERT_TRUE(ref_);
  EXPECT_EQ(nullptr, w->WaitingWindow());
  EXPECT_NE(nullptr, kitchenwin::ShownCard(*w, 101));
  // And it goes on refreshing with its timer.
  InsertDish(103);
  EXPECT_TRUE(PumpUntil([&] { return ref_ && kitchenwin::ShownCard(*w, 103) != nullptr; }, 30000));
  EXPECT_FALSE(fs::exists(marker_)) << "the server-address tool was started";
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? testing::PrintToString(messages_.messages()[0].text) : "");
}

TEST_F(DatabaseRestartTest, ExitOnTheWaitingWindowEndsTheProgram) {
  StartWindow();
  testdb::KilledServer down;
  ASSERT_TRUE(WaitsForTheServer()) << "the window ended (" << messages_.count() << " boxes)";
  wxWindow* exit = ref_->WaitingWindow()->FindWindow(wxID_EXIT);
  ASSERT_NE(nullptr, exit);
  PumpFor(200);
  kitchenwin::Click(exit);
  EXPECT_TRUE(PumpUntil([&] { return !ref_; }, 10000));
  win_ = nullptr;
  EXPECT_FALSE(fs::exists(marker_)) << "the server-address tool was started";
}

}  // namespace
