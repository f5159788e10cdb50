// Call customer and Stop call of the order view on the real main window,
// against the test database: a call is written for each selected order and,
// with OPENVOICE, spoken on the kitchen screen too; Stop call and the Done
// of the order remove it.
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <filesystem>
#include <string>

#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Text.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/SpeechRecorder.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace ids = kitchen::ids;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

using TestWindow = kitchenwin::ModeWindow;

// Order 1 (check 57) and order 2 (check 58, a name with an apostrophe).
void SeedOrders() {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, check_name, table_id, table_name, eat_type,"
      " order_start_time) VALUES"
      " (1, 1, '57', NULL, 5, 'A5', 0, NOW() - INTERVAL 20 MINUTE),"
      " (2, 1, '58', 'O''Brien', 0, NULL, 1, NOW() - INTERVAL 10 MINUTE);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " order_time, eat_type) VALUES"
      " (101, 1, 1, 7, '牛肉面', 1, NOW() - INTERVAL 19 MINUTE, 0),"
      " (102, 2, 1, 7, '牛肉面', 1, NOW() - INTERVAL 9 MINUTE, 1)");
}

// The call rows as "head:src:notify:check_number", in head order.
std::string Calls() {
  std::string out;
  for (const auto& row : testdb::Query(
           "SELECT order_head_id, src, notify, IFNULL(check_number, 'N') FROM ixo_call ORDER BY order_head_id")) {
    if (!out.empty()) out += " ";
    out += *row[0] + ":" + *row[1] + ":" + *row[2] + ":" + *row[3];
  }
  return out;
}

class OrderCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    g_bSingleSelect = false;
    CDlgItemOrder::Gate().Reset();
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    folder_.reset();
  }

  TestWindow* StartOrderView(int openVoice) {
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=0\nOPENVOICE=" +
                               std::to_string(openVoice) + "\n[kitchen]\nkitchen=1,2,3\n");
    EXPECT_TRUE(InitSpeech());
    win_ = new TestWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    PumpFor(100);
    kitchenwin::Click(win_->Button(ids::kUnfinishedOrders));
    EXPECT_EQ(kitchen::VIEW_ORDER, win_->GetView());
    return win_;
  }

  CDlgItemOrder* TicketOf(long long orderHeadId) const {
    for (CDlgItemOrder* t : win_->Tickets())
      if (t->IsShown() && t->View().orderHeadId == orderHeadId) return t;
    return nullptr;
  }
  // Taps the tickets of the orders so that they are selected.
  void Select(std::initializer_list<long long> orders) {
    for (long long id : orders) {
      CDlgItemOrder* t = TicketOf(id);
      ASSERT_NE(t, nullptr) << id;
      kitchenwin::ClickAt(t->GetScreenPosition() + wxPoint(t->GetSize().x / 2, 10), 30, 120);
      ASSERT_TRUE(t->IsSelected()) << id;
    }
  }
  bool AnySelected() const {
    for (CDlgItemOrder* t : win_->Tickets())
      if (t->IsShown() && t->IsSelected()) return true;
    return false;
  }
  std::wstring CallText(int number) { return board::FormatCallText(g_Language.GetString(295), number); }

  testsupport::TempDir dir_{"ui_order_calls"};
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  testsupport::SpeechRecorder spoken_;
  TestWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(OrderCallsTest, CallSpeaksEachSelectedOrderWithOpenVoiceAndStopCallRemovesIt) {
  SeedOrders();
  TestWindow* w = StartOrderView(1);

  Select({1, 2});
  w->Action(ids::kCall);
  EXPECT_EQ("1:0:1:57 2:0:1:58", Calls());
  EXPECT_EQ("O'Brien", testdb::Scalar("SELECT check_name FROM ixo_call WHERE order_head_id = 2"));
  EXPECT_FALSE(AnySelected());
  // Spoken by number, in page order (the name is for the board only).
  ASSERT_TRUE(spoken_.WaitFor(2, 30000));
  EXPECT_EQ((std::vector<std::wstring>{CallText(57), CallText(58)}), spoken_.Texts());

  // Called again while the call is pending: nothing changes in the table,
  // but the kitchen screen speaks it again.
  Select({1});
  w->Action(ids::kCall);
  EXPECT_EQ("1:0:1:57 2:0:1:58", Calls());
  ASSERT_TRUE(spoken_.WaitFor(3, 30000));
  EXPECT_EQ(CallText(57), spoken_.Texts().back());

  // Stop call removes the call of the selected order only.
  Select({2});
  w->Action(ids::kStopCall);
  EXPECT_EQ("1:0:1:57", Calls());
  EXPECT_FALSE(AnySelected());
  EXPECT_TRUE(speech::WaitUntilSpoken(std::chrono::seconds(30)));
  EXPECT_EQ(3u, spoken_.Texts().size());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
}

TEST_F(OrderCallsTest, WithoutOpenVoiceCallOnlyWritesTheCallAndDoneRemovesIt) {
  SeedOrders();
  TestWindow* w = StartOrderView(0);

  Select({1});
  w->Action(ids::kCall);
  EXPECT_EQ("1:0:1:57", Calls());
  // A call of a pass screen for the same order is not this screen's.
  testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, notify, check_number, src, create_time)"
               " VALUES (1, 1, 1, 57, 1, NOW())");

  Select({1});
  w->Action(ids::kDone);
  EXPECT_EQ("1:1:1:57", Calls());
  EXPECT_EQ(std::to_string(w->Database().GetMakeCode(CDBManager::STATE_DONE)),
            testdb::Scalar("SELECT is_make FROM order_head WHERE order_head_id = 1"));
  EXPECT_TRUE(speech::WaitUntilSpoken(std::chrono::seconds(5)));
  EXPECT_TRUE(spoken_.Texts().empty());
}

}  // namespace
