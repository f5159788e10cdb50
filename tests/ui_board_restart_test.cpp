// The TV call board whose database server goes away while it runs: the
// server process is killed and started again on the same port and data.
// The board waits for it with the waiting window (Exit ends the program),
// shows no box, starts no server-address tool, lets no tap or key act
// meanwhile, and once the server is back it fills its two lists again on
// its own.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Text.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

// An order with one dish, both not yet made (is_make 0), begun minutesAgo
// (the board lists them by their start).
void InsertOrder(int headId, const std::string& checkNumber, int minutesAgo) {
  const std::string id = std::to_string(headId);
  testdb::Exec(
      "INSERT INTO order_head (order_head_id, check_id, check_number, eat_type, order_start_time, is_make) VALUES (" +
      id + ", 1, '" + checkNumber + "', 1, NOW() - INTERVAL " + std::to_string(minutesAgo) + " MINUTE, 0);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " order_time, eat_type, is_make) VALUES (" +
      std::to_string(headId + 100) + ", " + id + ", 1, 7, '牛肉面', 1, NOW(), 1, 0)");
}

// A call of an order, made now by a kitchen screen and already spoken.
void InsertCall(int headId, const std::string& checkNumber) {
  testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, notify, check_number, src, create_time) VALUES (" +
               std::to_string(headId) + ", 1, 2, " + checkNumber + ", 0, NOW())");
}

class BoardRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    g_bSingleSelect = false;
    // No voice calls: their thread has its own connection and its own way
    // through an outage; what is looked at here is the board's window.
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\nIXO_TIMER=10\nprinter=0\nOPENVOICE=0\n"
                           "[kitchen]\nkitchen=1,2,3\n[CALL]\nVoiceTimes=0\n");
    marker_ = kitchenwin::MarkingHostwand(dir_.path());
    testdb::Exec(
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
        " (7, '牛肉面', 'Beef noodles', 0, 1)");
    InsertOrder(1, "1001", 30);
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    folder_.reset();
  }

  CBrenvoltDlg* StartBoard() {
    win_ = new kitchenwin::ModeWindow(kitchen::MODE_TV);
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    EXPECT_TRUE(PumpUntil([&] { return win_->ItemList().size() == 1; }, 10000));
    return win_;
  }

  // Until the board shows its waiting window (true), has ended or has shown
  // a box (false).
  bool WaitsForTheServer() {
    PumpUntil([&] { return !ref_ || ref_->WaitingWindow() != nullptr || messages_.count() > 0; }, 60000);
    return ref_ && ref_->WaitingWindow() != nullptr && messages_.count() == 0;
  }

  std::string FirstBox() const {
    return messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : std::string();
  }

  testsupport::TempDir dir_{"ui_board_restart"};
  fs::path marker_;
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  CBrenvoltDlg* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(BoardRestartTest, TheBoardFillsItsListsAgainOnItsOwnOnceTheServerIsBack) {
  CBrenvoltDlg* b = StartBoard();
  EXPECT_EQ(L"1001      ", b->BoardPreparingText());
  {
    testdb::KilledServer down;
    // The timer's next refresh finds the connection gone.
    ASSERT_TRUE(WaitsForTheServer()) << "the board ended or showed a box: " << FirstBox();
    // What the board showed stays under the waiting window.
    EXPECT_EQ(L"1001      ", b->BoardPreparingText());

    // A tap on the board and a key meanwhile: nothing runs a statement, no
    // box, the board keeps waiting and its corner buttons stay away.
    testsupport::LogCapture log;
    b->Raise();
    PumpFor(200);
    kitchenwin::ClickAt(b->GetScreenPosition() + wxPoint(400, 400));
    b->SetFocus();
    PumpFor(200);
    wxUIActionSimulator sim;
    sim.Char('5');
    // What a key on the board runs (where a window manager hands it the
    // key): the corner buttons would be dead ones, the panel being disabled.
    b->ShowCornerButtons();
    PumpFor(1500);  // a few attempts against the dead port
    ASSERT_TRUE(ref_);
    EXPECT_NE(nullptr, b->WaitingWindow());
    EXPECT_TRUE(b->IsWaitingForReconnect());
    EXPECT_FALSE(b->AreCornerButtonsShown());
    EXPECT_TRUE(log.Messages(log4cplus::ERROR_LOG_LEVEL).empty()) << log.Messages(log4cplus::ERROR_LOG_LEVEL)[0];
    EXPECT_EQ(0u, messages_.count()) << FirstBox();
    down.Restart();
  }
  // An order put into preparation and a call made while the board was away
  // show without anybody's touch.
  InsertOrder(2, "1002", 20);
  InsertCall(1, "1001");
  EXPECT_TRUE(PumpUntil([&] { return ref_ && b->BoardPreparingText() == L"1002      "; }, 30000))
      << text::ToUtf8(b->BoardPreparingText());
  ASSERT_TRUE(ref_);
  EXPECT_EQ(L"1001      ", b->BoardCalledText());
  EXPECT_EQ(nullptr, b->WaitingWindow());
  EXPECT_FALSE(b->IsWaitingForReconnect());

  // And it goes on refreshing with its timer.
  InsertOrder(3, "1003", 10);
  EXPECT_TRUE(PumpUntil([&] { return ref_ && b->BoardPreparingText() == L"1002      1003\n"; }, 30000))
      << text::ToUtf8(b->BoardPreparingText());
  EXPECT_FALSE(fs::exists(marker_)) << "the server-address tool was started";
  EXPECT_EQ(0u, messages_.count()) << FirstBox();

  // A tap shows the corner buttons again.
  b->Raise();
  PumpFor(200);
  kitchenwin::ClickAt(b->GetScreenPosition() + wxPoint(400, 400));
  EXPECT_TRUE(PumpUntil([&] { return b->AreCornerButtonsShown(); }, 2000));
}

TEST_F(BoardRestartTest, ExitOnTheWaitingWindowEndsTheBoard) {
  StartBoard();
  testdb::KilledServer down;
  ASSERT_TRUE(WaitsForTheServer()) << "the board ended or showed a box: " << FirstBox();
  wxWindow* exit = ref_->WaitingWindow()->FindWindow(wxID_EXIT);
  ASSERT_NE(nullptr, exit);
  PumpFor(200);
  kitchenwin::Click(exit);
  EXPECT_TRUE(PumpUntil([&] { return !ref_; }, 10000));
  win_ = nullptr;
  EXPECT_FALSE(fs::exists(marker_)) << "the server-address tool was started";
  EXPECT_EQ(0u, messages_.count()) << FirstBox();
}

}  // namespace
