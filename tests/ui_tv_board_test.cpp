// The main window as the TV call board, against the test database: the
// orders being prepared on the left, the called ones on the right, a call
// made on a kitchen screen's order view reaching the board and its voice,
// and the corner buttons that a tap or a key shows for eleven ticks.
#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Text.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/SpeechRecorder.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

// The main window in a mode of the test's choice, without the wizard; the
// voice-call thread pauses 20 ms between its passes instead of 3 s, and
// counts its pauses where the test can see them after the window is gone.
class TestWindow : public kitchenwin::ModeWindow {
 public:
  using ModeWindow::ModeWindow;
  calls::VoiceCallThread::Hooks VoiceCallHooks() override {
    calls::VoiceCallThread::Hooks hooks;
    hooks.pause = [pauses = pauses](std::chrono::milliseconds) {
      ++*pauses;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    return hooks;
  }
  std::shared_ptr<std::atomic<int>> pauses = std::make_shared<std::atomic<int>>(0);
};

// Orders of every state of the left panel's rule: 1001 new (head and line
// NULL), 1002 made in the kitchen (3), 1003 waiting (1), 1004 in the history
// tables (0), Anna's order by its name, 1006 passed (2, not loaded at all).
void SeedOrders() {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, check_name, eat_type, order_start_time,"
      " is_make) VALUES"
      " (1, 1, '1001', NULL, 1, NOW() - INTERVAL 30 MINUTE, NULL),"
      " (2, 1, '1002', NULL, 1, NOW() - INTERVAL 25 MINUTE, 3),"
      " (3, 1, '1003', NULL, 1, NOW() - INTERVAL 20 MINUTE, 1),"
      " (5, 1, '1005', 'Anna', 1, NOW() - INTERVAL 10 MINUTE, 0),"
      " (6, 1, '1006', NULL, 1, NOW() - INTERVAL 5 MINUTE, 2);\n"
      "INSERT INTO history_order_head (order_head_id, check_id, check_number, eat_type, order_start_time, is_make)"
      " VALUES (4, 1, '1004', 1, NOW() - INTERVAL 15 MINUTE, 0);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " order_time, eat_type, is_make) VALUES"
      " (101, 1, 1, 7, '牛肉面', 1, NOW() - INTERVAL 29 MINUTE, 1, NULL),"
      " (102, 2, 1, 7, '牛肉面', 1, NOW() - INTERVAL 24 MINUTE, 1, 3),"
      " (103, 3, 1, 7, '牛肉面', 1, NOW() - INTERVAL 19 MINUTE, 1, 1),"
      " (105, 5, 1, 7, '牛肉面', 1, NOW() - INTERVAL 9 MINUTE, 1, 0),"
      " (106, 6, 1, 7, '牛肉面', 1, NOW() - INTERVAL 4 MINUTE, 1, 2);\n"
      "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name,"
      " quantity, order_time, eat_type, is_make) VALUES (104, 4, 1, 7, '牛肉面', 1, NOW() - INTERVAL 14 MINUTE, 1, 0)");
}

std::wstring T(unsigned id) { return g_Language.GetString(id); }

class TvBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=0\nOPENVOICE=0\n"
                           "[kitchen]\nkitchen=1,2,3\n[CALL]\nVoiceTimes=1\nVoiceInterval=30\nRepeatVoice=0\n");
    g_bSingleSelect = false;
  }
  void TearDown() override {
    kitchenwin::EndWindow(kitchenRef_);
    kitchenwin::EndWindow(boardRef_);
    folder_.reset();
  }

  TestWindow* StartBoard() {
    board_ = new TestWindow(kitchen::MODE_TV);
    boardRef_ = board_;
    EXPECT_TRUE(kitchenwin::StartAndWait(board_, 10000));
    PumpFor(100);
    return board_;
  }

  // A kitchen screen on its order view.
  TestWindow* StartKitchen() {
    kitchen_ = new TestWindow(kitchen::MODE_KITCHEN);
    kitchenRef_ = kitchen_;
    EXPECT_TRUE(kitchenwin::StartAndWait(kitchen_, 10000));
    kitchen_->Raise();
    PumpFor(100);
    kitchenwin::Click(kitchen_->Button(ids::kUnfinishedOrders));
    EXPECT_EQ(kitchen::VIEW_ORDER, kitchen_->GetView());
    return kitchen_;
  }

  CDlgItemOrder* TicketOf(long long orderHeadId) const {
    for (CDlgItemOrder* t : kitchen_->Tickets())
      if (t->IsShown() && t->View().orderHeadId == orderHeadId) return t;
    return nullptr;
  }

  testsupport::TempDir dir_{"ui_tv_board"};
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  testsupport::SpeechRecorder spoken_;
  TestWindow* board_ = nullptr;
  TestWindow* kitchen_ = nullptr;
  wxWeakRef<CBrenvoltDlg> boardRef_, kitchenRef_;
};

TEST_F(TvBoardTest, ShowsPreparingAndCalledOrdersAndSpeaksACallMadeOnAKitchenScreen) {
  SeedOrders();
  TestWindow* b = StartBoard();

  // No widgets, no buttons, the lists of the first refresh.
  EXPECT_TRUE(b->Cards().empty());
  EXPECT_TRUE(b->Tickets().empty());
  EXPECT_FALSE(b->AreCornerButtonsShown());
  EXPECT_EQ(5u, b->ItemList().size());  // the passed order is not loaded
  EXPECT_TRUE(b->CallSet().empty());
  EXPECT_EQ(L"1001      1002\n1004      Anna\n", b->BoardPreparingText());
  EXPECT_EQ(L"", b->BoardCalledText());

  // Timer 3 starts the voice calls once, a second after the set-up.
  ASSERT_TRUE(PumpUntil([&] { return b->VoiceThread() != nullptr; }, 5000));
  calls::VoiceCallThread* voice = b->VoiceThread();
  EXPECT_TRUE(voice->IsRunning());
  b->OnVoiceStartTick();
  EXPECT_EQ(voice, b->VoiceThread());
  ASSERT_TRUE(PumpUntil([&] { return voice->Passes() >= 2; }, 5000));
  EXPECT_TRUE(spoken_.Texts().empty());

  // A call spoken for good elsewhere (notify 2) shows on the right only.
  testdb::Exec(
      "INSERT INTO ixo_call (order_head_id, check_id, notify, check_number, src, create_time)"
      " VALUES (2, 1, 2, 1002, 1, NOW())");
  b->RefreshPage();
  EXPECT_EQ((std::set<std::wstring>{L"1002"}), b->CallSet());
  EXPECT_EQ(L"1001      1004\nAnna      ", b->BoardPreparingText());
  EXPECT_EQ(L"1002      ", b->BoardCalledText());

  // The kitchen screen calls order 1001 from its order view.
  TestWindow* k = StartKitchen();
  CDlgItemOrder* ticket = TicketOf(1);
  ASSERT_NE(ticket, nullptr);
  // A tap on its header, above the lines, selects the order.
  kitchenwin::ClickAt(ticket->GetScreenPosition() + wxPoint(ticket->GetSize().x / 2, 10));
  ASSERT_TRUE(ticket->IsSelected());
  k->Action(ids::kCall);
  EXPECT_FALSE(TicketOf(1) && TicketOf(1)->IsSelected());
  EXPECT_EQ("0", testdb::Scalar("SELECT src FROM ixo_call WHERE order_head_id = 1"));
  kitchenwin::EndWindow(kitchenRef_);
  kitchen_ = nullptr;

  // Spoken by the board's voice thread, once (VoiceTimes 1); with RepeatVoice
  // 0 the call is done for good.
  ASSERT_TRUE(spoken_.WaitFor(1, 30000));
  EXPECT_EQ((std::vector<std::wstring>{board::FormatCallText(T(295), 1001)}), spoken_.Texts());
  EXPECT_TRUE(PumpUntil([] { return testdb::Scalar("SELECT notify FROM ixo_call WHERE order_head_id = 1") == "2"; },
                        5000));
  const int passes = voice->Passes();
  ASSERT_TRUE(PumpUntil([&] { return voice->Passes() >= passes + 3; }, 5000));
  EXPECT_EQ(1u, spoken_.Texts().size());

  // The board shows it after its next refresh; as texts 1001 comes first.
  b->RefreshPage();
  EXPECT_EQ((std::set<std::wstring>{L"1001", L"1002"}), b->CallSet());
  EXPECT_EQ(L"1004      Anna\n", b->BoardPreparingText());
  EXPECT_EQ(L"1001      1002\n", b->BoardCalledText());

  // A tap anywhere on the board shows Close and Minimise in the corner.
  b->Raise();
  PumpFor(200);
  kitchenwin::ClickAt(b->GetScreenPosition() + wxPoint(400, 400));
  ASSERT_TRUE(b->AreCornerButtonsShown());
  EXPECT_TRUE(b->IsCornerTimerRunning());
  // In the corner of the work area (the screen in full-screen mode).
  const wxSize screen = GetPrimaryScreenSize();
  EXPECT_EQ(wxRect(screen.x - 166, screen.y - 90, 150, 60), b->Button(ids::kClose)->GetRect());
  EXPECT_EQ(wxRect(screen.x - 332, screen.y - 90, 150, 60), b->Button(ids::kMinimise)->GetRect());
  PumpFor(300);
  kitchenwin::Screenshot(b, "ui_tv_board.png");

  // They stay for ten ticks of timer 2 and go with the eleventh.
  b->ShowCornerButtons();  // the count starts again
  for (int i = 0; i < 10; ++i) b->OnCornerTick();
  EXPECT_TRUE(b->AreCornerButtonsShown());
  b->OnCornerTick();
  EXPECT_FALSE(b->AreCornerButtonsShown());
  EXPECT_FALSE(b->IsCornerTimerRunning());

  // A key shows them as a tap does; a tap restarts the count.
  wxUIActionSimulator sim;
  sim.Char('5');
  EXPECT_TRUE(PumpUntil([&] { return b->AreCornerButtonsShown(); }, 2000));
  for (int i = 0; i < 8; ++i) b->OnCornerTick();
  kitchenwin::ClickAt(b->GetScreenPosition() + wxPoint(300, 300));
  for (int i = 0; i < 10; ++i) b->OnCornerTick();
  EXPECT_TRUE(b->AreCornerButtonsShown());
  b->OnCornerTick();
  EXPECT_FALSE(b->AreCornerButtonsShown());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");

  // Escape ends the board as it ends a kitchen screen, and closing stops and
  // joins the voice-call thread: no pass after.
  const std::shared_ptr<std::atomic<int>> pauses = b->pauses;
  EXPECT_GT(pauses->load(), 0);
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return !boardRef_; }, 5000));
  const int afterClose = pauses->load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(afterClose, pauses->load());
}

TEST_F(TvBoardTest, WithCheckIdShowBothPanelsShowNumberAndCheckId) {
  SeedOrders();
  testdb::Exec("UPDATE order_head SET check_id = 2 WHERE order_head_id = 2;"
               "UPDATE order_detail SET check_id = 2 WHERE order_head_id = 2");
  testsupport::WriteFile(dir_.path() / "config.ini",
                         "[basic]\nFULLSCREEN=1\nIXO_TIMER=3600\nprinter=0\n[kitchen]\nkitchen=1,2,3\n"
                         "[CALL]\nCheckIdShow=1\nVoiceTimes=0\n");
  TestWindow* b = StartBoard();
  testdb::Exec(
      "INSERT INTO ixo_call (order_head_id, check_id, notify, check_number, src, create_time) VALUES"
      " (1, 1, 2, 1001, 0, NOW()), (9, 1, 2, 9, 0, NOW()), (10, 1, 2, 10, 0, NOW())");
  b->RefreshPage();
  EXPECT_EQ(L"1002 / 2      1004 / 1\nAnna      ", b->BoardPreparingText());
  EXPECT_EQ(L"10 / 1      1001 / 1\n9 / 1      ", b->BoardCalledText());
  kitchenwin::Screenshot(b, "ui_tv_board_check_id.png");
  // VoiceTimes 0: the thread ends at once and nothing is spoken.
  ASSERT_TRUE(PumpUntil([&] { return b->VoiceThread() != nullptr; }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return !b->VoiceThread()->IsRunning(); }, 5000));
  EXPECT_TRUE(spoken_.Texts().empty());
}

}  // namespace
