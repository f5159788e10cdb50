// The search box of the real main window against the test database: the
// search button opens it over the order view, its on-screen keys type a
// check number that narrows the tickets at the typing pause; a scanner (a
// fast number and Enter on the keyboard, with the box closed) opens it and
// narrows to exactly that one order; Escape hides it and the narrowed view
// stays; the unfinished-orders button shows every order again; a tap on a
// ticket clears and hides it; quoting characters never reach its text.
#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/StringInputDlg.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

using TestWindow = kitchenwin::ModeWindow;

// Five unfinished orders of one fried rice each: check numbers 1001, A12,
// 3003 twice (two orders of one number, of two checks) and 10-010.
void SeedOrders() {
  const std::vector<std::pair<int, std::string>> orders = {
      {11, "1001"}, {12, "A12"}, {13, "3003"}, {14, "3003"}, {15, "10-010"}};
  std::string heads, lines;
  for (size_t i = 0; i < orders.size(); ++i) {
    const std::string id = std::to_string(orders[i].first);
    const std::string age = std::to_string(50 - 5 * static_cast<int>(i));
    heads += std::string(i ? "," : "") + "(" + id + ", " + std::to_string(1 + i) + ", '" + orders[i].second +
             "', 1, NOW() - INTERVAL " + age + " MINUTE)";
    lines += std::string(i ? "," : "") + "(" + id + ", " + std::to_string(1 + i) +
             ", 9, '扬州炒饭', 1, '份', NOW() - INTERVAL " + age + " MINUTE, 1)";
  }
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (9, '扬州炒饭', 'Fried rice', 0, 2);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, eat_type, order_start_time) VALUES " +
      heads +
      ";\nINSERT INTO order_detail (order_head_id, check_id, menu_item_id, menu_item_name, quantity, unit,"
      " order_time, eat_type) VALUES " +
      lines);
}

const std::vector<long long> kAllOrders = {11, 12, 13, 14, 15};

class SearchBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    g_bSingleSelect = false;
    CDlgItemOrder::Gate().Reset();
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=0\n[kitchen]\nkitchen=1,2,3\n");
    ASSERT_TRUE(InitPrintHelper());
    SeedOrders();
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    ShutdownPrintHelper();
    folder_.reset();
  }

  // The window in the order view's unfinished orders, every order shown.
  void StartOrderView() {
    win_ = new TestWindow();
    ref_ = win_;
    ASSERT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    PumpFor(100);
    kitchenwin::Click(win_->Button(ids::kUnfinishedOrders), 30, 120);
    ASSERT_EQ(kitchen::VIEW_ORDER, win_->GetView());
    ASSERT_TRUE(PumpUntil([&] { return ShownOrders() == kAllOrders; }, 5000)) << Orders(ShownOrders());
    box_ = win_->SearchBox();
    ASSERT_NE(box_, nullptr);
    EXPECT_FALSE(box_->IsShown());
  }

  std::vector<long long> ShownOrders() const {
    std::vector<long long> out;
    for (CDlgItemOrder* t : win_->Tickets())
      if (t->IsShown()) out.push_back(t->View().orderHeadId);
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string Orders(const std::vector<long long>& v) {
    std::string out;
    for (long long id : v) out += std::to_string(id) + " ";
    return out;
  }
  bool WaitForOrders(const std::vector<long long>& want, int ms = 3000) {
    return PumpUntil([&] { return ShownOrders() == want; }, ms);
  }

  std::wstring EditText() const { return box_->Edit()->GetValue().ToStdWstring(); }

  // Taps on the box's keys, one command after the other.
  void Tap(std::initializer_list<int> commands) {
    for (int c : commands) {
      CRoundButton2* key = box_->Key(c);
      ASSERT_NE(key, nullptr) << c;
      kitchenwin::Click(key, 30, 60);
    }
  }

  testsupport::TempDir dir_{"ui_search"};
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  TestWindow* win_ = nullptr;
  StringInputDlg* box_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(SearchBoxTest, OnScreenKeysNarrowAtThePauseEscapeKeepsItAndAllOrdersShowsAllAgain) {
  StartOrderView();
  // The search button opens the box: its keys, the language's captions, the
  // background, on the screen over the order view.
  kitchenwin::Click(win_->Button(ids::kSearch), 30, 120);
  ASSERT_TRUE(PumpUntil([&] { return box_->IsShownOnScreen(); }, 3000));
  EXPECT_EQ(box_->GetTitle(), wxString(g_Language.GetString(296)));
  EXPECT_EQ(box_->Keys().Buttons().size(), 42u);
  EXPECT_TRUE(box_->HasBackground());
  EXPECT_EQ(box_->GetPosition(), wxPoint(StringInputDlg::kLeft, StringInputDlg::kTop));
  EXPECT_EQ(box_->Key(3010)->GetLabel(), wxString(L"确定"));
  EXPECT_EQ(box_->Key(3132)->GetLabel(), wxString(L"空格"));  // from the language's function file
  EXPECT_TRUE(wxGetTopLevelParent(wxWindow::FindFocus()) == box_);

  // "A12" on the keys, with a wrong digit taken back on the way.
  Tap({3165, 3001, 3009, 3108, 3002});
  EXPECT_EQ(EditText(), L"A12");
  PumpFor(100);
  kitchenwin::Screenshot(box_, "search_box_open.png");
  ASSERT_TRUE(WaitForOrders({12})) << Orders(ShownOrders());
  EXPECT_EQ(win_->GetSearchText(), L"A12");
  EXPECT_FALSE(win_->IsExactSearch());
  EXPECT_TRUE(box_->IsShown());  // a pause keeps the box and its text
  EXPECT_EQ(EditText(), L"A12");

  // Quoting characters typed on the keyboard never reach the text, nor do
  // they take away a selection.
  box_->Edit()->SetFocus();
  PumpFor(50);
  box_->Edit()->SetSelection(1, 3);
  wxUIActionSimulator sim;
  sim.Char('\'');
  sim.Char('\\');
  sim.Char('\'', wxMOD_SHIFT);  // a double quote
  PumpFor(100);
  EXPECT_EQ(EditText(), L"A12");
  box_->Edit()->SetInsertionPointEnd();
  sim.Char('3');
  PumpFor(100);
  EXPECT_EQ(EditText(), L"A123");
  Tap({3108});
  EXPECT_EQ(EditText(), L"A12");

  // Escape hides the box; its text and the narrowed view stay, the program
  // goes on.
  box_->Edit()->SetFocus();
  PumpFor(50);
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return !box_->IsShown(); }, 2000));
  PumpFor(300);
  EXPECT_FALSE(win_->IsEnded());
  EXPECT_EQ(EditText(), L"A12");
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{12}));

  // The unfinished-orders button drops the search.
  kitchenwin::Click(win_->Button(ids::kUnfinishedOrders), 30, 120);
  ASSERT_TRUE(WaitForOrders(kAllOrders)) << Orders(ShownOrders());
  EXPECT_EQ(win_->GetSearchText(), L"");
}

TEST_F(SearchBoxTest, ScannedNumberOpensTheBoxAndNarrowsToThatOneOrder) {
  StartOrderView();
  // A scanner types the number and Enter within a few milliseconds, to the
  // main window: the first digit opens the box.
  win_->Raise();
  PumpFor(100);
  wxUIActionSimulator sim;
  sim.Text("3003");
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(WaitForOrders({13})) << Orders(ShownOrders()) << " searched for " << text::ToUtf8(win_->GetSearchText());
  EXPECT_TRUE(win_->IsExactSearch());
  EXPECT_EQ(win_->GetSearchText(), L"3003");
  EXPECT_TRUE(log_.Has(log4cplus::INFO_LOG_LEVEL, "TOUCH SEARCH:51"));  // '3'
  // Enter hid the box and emptied it; the pause after the emptying reports
  // nothing, so the exact view stays.
  EXPECT_FALSE(box_->IsOpen());
  EXPECT_TRUE(PumpUntil([&] { return !box_->IsShown(); }, 2000));
  EXPECT_EQ(EditText(), L"");
  PumpFor(400);
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{13}));
  EXPECT_TRUE(win_->IsExactSearch());

  // Typed at the keys, the same number finds both of its orders.
  kitchenwin::Click(win_->Button(ids::kSearch), 30, 120);
  ASSERT_TRUE(PumpUntil([&] { return box_->IsShownOnScreen(); }, 3000));
  Tap({3003, 3000, 3000, 3003});
  ASSERT_TRUE(WaitForOrders({13, 14})) << Orders(ShownOrders());
  EXPECT_FALSE(win_->IsExactSearch());
  // The on-screen OK long after the last key: not quick; the box stays open
  // and empty.
  Tap({3010});
  EXPECT_TRUE(box_->IsShown());
  EXPECT_EQ(EditText(), L"");
  EXPECT_FALSE(win_->IsExactSearch());
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{13, 14}));

  // A scan of a number with a character other than a letter or digit, the
  // box closed again: every character reaches the box, none is lost on the
  // way from the main window.
  box_->OnCancel();
  ASSERT_TRUE(PumpUntil([&] { return !box_->IsShown(); }, 2000));
  win_->Raise();
  PumpFor(100);
  // The scanner's '-' from the numeric pad; a Delete among the keys is no
  // character of the number.
  sim.Text("10");
  sim.Char(WXK_NUMPAD_SUBTRACT);
  sim.Text("01");
  sim.Char(WXK_DELETE);
  sim.Text("0");
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(WaitForOrders({15})) << Orders(ShownOrders()) << " searched for " << text::ToUtf8(win_->GetSearchText());
  EXPECT_EQ(win_->GetSearchText(), L"10-010");
  EXPECT_TRUE(win_->IsExactSearch());
}

TEST_F(SearchBoxTest, TicketTapClearsAndHidesTheBoxBeforeItsPause) {
  StartOrderView();
  kitchenwin::Click(win_->Button(ids::kSearch), 30, 120);
  ASSERT_TRUE(PumpUntil([&] { return box_->IsShownOnScreen(); }, 3000));
  box_->OnCommand(3001);  // a key, and at once a tap on a ticket
  EXPECT_TRUE(box_->IsPauseTimerRunning());
  CDlgItemOrder* ticket = win_->Tickets()[0];
  kitchenwin::ClickAt(ticket->GetScreenPosition() + wxPoint(ticket->GetSize().x / 2, 10), 30, 60);
  EXPECT_FALSE(box_->IsOpen());
  EXPECT_TRUE(PumpUntil([&] { return !box_->IsShown(); }, 2000));
  EXPECT_EQ(EditText(), L"");
  PumpFor(400);
  EXPECT_EQ(win_->GetSearchText(), L"");
  EXPECT_EQ(ShownOrders(), kAllOrders);
  EXPECT_TRUE(ticket->IsSelected());
}

// The text-entry mode of the same window, on a key page of its own: a key
// without a rect is left out, a key of function -1 is disabled, a missing
// picture draws plain; OK refuses a text over the maximum length, Escape
// cancels.
TEST(StringInputModalTest, PageFileKeysAndTheModalEntry) {
  testsupport::TempDir dir("ui_string_modal");
  testsupport::ScopedCwd cwd(dir.path());
  kitchenwin::ReloadLanguage();
  testsupport::WriteFile(dir.path() / "keys.ini",
                         "[PAGE]\nbtn_num=4\n"
                         "rect1=RECT(10,60,66,116)\nbtn_name1=7\nfunction1=3007\npic1=res/none.png\n"
                         "btn_name2=8\nfunction2=3008\n"
                         "rect3=RECT(80,60,200,116)\nbtn_name3=Clear\\nAll\nfunction3=-1\n"
                         "rect4=RECT(210,60,300,130)\nbtn_name4=OK\nfunction4=3010\n");
  auto* box = new StringInputDlg();
  box->m_caption = L"Name";
  box->m_pageFile = L"keys.ini";
  box->m_text = L"12";
  box->m_maxLength = 3;
  ASSERT_TRUE(box->Create(nullptr));
  EXPECT_FALSE(box->IsShown());
  ASSERT_EQ(box->Keys().Buttons().size(), 3u);
  EXPECT_EQ(box->Key(3008), nullptr);
  CRoundButton2* disabled = box->Keys().Buttons()[1];
  EXPECT_FALSE(disabled->IsEnabled());
  EXPECT_EQ(disabled->GetLabel(), wxString("Clear\nAll"));
  EXPECT_EQ(disabled->GetRect(), wxRect(80, 60, 120, 56));
  EXPECT_EQ(box->Key(3007)->GetNormalImage(), nullptr);
  EXPECT_EQ(box->GetClientSize(), wxSize(310, 140));
  // Placed where asked, as the screen leaves room for it.
  EXPECT_EQ(box->GetPosition(), wxPoint(StringInputDlg::kLeft, StringInputDlg::kTop));
  EXPECT_FALSE(box->HasBackground());
  long from = -1, to = -1;
  box->Edit()->GetSelection(&from, &to);
  EXPECT_EQ(box->Edit()->GetValue(), wxString("12"));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 2);

  testsupport::ModalScript script;
  script.Then([&] { return box->IsShownOnScreen(); }, "shown");
  for (int i = 0; i < 4; ++i) script.Click([&] { return box->Key(3007); }, wxDefaultPosition, "7");
  script.Click([&] { return box->Key(3010); }, wxDefaultPosition, "OK over the limit");
  script.Pause(100);
  script.Then([&] {
    EXPECT_EQ(box->Edit()->GetValue(), wxString("7777"));  // the first 7 replaced the selected text
    EXPECT_TRUE(box->IsModal());
    box->OnCommand(3108);
    return true;
  });
  script.Click([&] { return box->Key(3010); }, wxDefaultPosition, "OK");
  script.Start();
  EXPECT_EQ(box->RunModal(), wxID_OK);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(box->GetText(), L"777");
  EXPECT_FALSE(box->IsPauseTimerRunning());  // no pauses in this mode

  // The hand-writing key without the tool: logged, and the box goes on.
  testsupport::LogCapture log;
  box->OnCommand(3088);
  EXPECT_TRUE(log.Has(log4cplus::WARN_LOG_LEVEL, "Scribalo"));

  testsupport::ModalScript cancel;
  cancel.Then([&] { return box->IsShownOnScreen(); }, "shown");
  cancel.Then([&] {
    box->Edit()->SetFocus();
    wxUIActionSimulator().Char(WXK_ESCAPE);
    return true;
  });
  cancel.Start();
  EXPECT_EQ(box->RunModal(), wxID_CANCEL);
  EXPECT_TRUE(cancel.Finished());
  box->Destroy();

  // Without a page file: no keys, and still the whole edit line.
  auto* bare = new StringInputDlg();
  bare->m_pageFile = L"missing.ini";
  ASSERT_TRUE(bare->Create(nullptr));
  EXPECT_TRUE(bare->Keys().Buttons().empty());
  EXPECT_TRUE(wxRect(bare->GetClientSize()).Contains(bare->Edit()->GetRect()));
  bare->Destroy();
  PumpFor(50);
}

}  // namespace
