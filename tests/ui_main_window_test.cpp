// The kitchen display's main window, started for real against the test
// database: the seeded dishes become cards, a tap reaches the window, the
// start waits for an unreachable database without freezing, a refresh is
// never nested, a new size never rebuilds the cards under a running
// refresh, and a lost or silent connection ends the window.
// First: log4cplus must come before wx's UNICODE.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Text.h"
#include "support/TestDatabase.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/WxTestApp.h"
#include "support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpOnce;
using testsupport::PumpUntil;

// The main window with its card reports recorded.
class TestWindow : public kitchenwin::ModeWindow {
 public:
  std::vector<std::wstring> done, restored, selected, deselected;
  std::vector<int> actions;
  int refreshesInsideDone = -1;

  void OnItemDone(const CDataOrderDetail& r) override {
    done.push_back(r.FieldOrEmpty(L"order_detail_id"));
    // The action ends with a refresh; it runs inside the report.
    const int before = GetRefreshCount();
    RefreshPage();
    refreshesInsideDone = GetRefreshCount() - before;
  }
  void OnItemRestore(const CDataOrderDetail& r) override { restored.push_back(r.FieldOrEmpty(L"order_detail_id")); }
  void OnItemSelected(const CDataOrderDetail& r) override { selected.push_back(r.FieldOrEmpty(L"order_detail_id")); }
  void OnItemDeselected(const CDataOrderDetail& r) override {
    deselected.push_back(r.FieldOrEmpty(L"order_detail_id"));
  }
  void OnActionButton(int id) override { actions.push_back(id); }
};

// Seeds three dishes of this screen (print classes 1, 2, 3) in two orders,
// a condiment and a dish of another station.
void SeedKitchen() {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class, icon) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1, 'C:\\\\pos\\\\img\\\\noodles.png'),"
      " (8, '宫保鸡丁', 'Kung pao chicken', 0, 1, NULL),"
      " (9, '扬州炒饭', 'Fried rice', 0, 2, '../../etc/passwd'),"
      " (10, '水果沙拉', 'Fruit salad', 0, 9, NULL),"
      " (11, '加蛋', 'Extra egg', 0, NULL, NULL);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time, remark) VALUES"
      " (1, 1, '1001', 5, 'A5', 4, 0, NOW() - INTERVAL 20 MINUTE, '快'),"
      " (2, 1, '1002', 0, NULL, 1, 1, NOW() - INTERVAL 5 MINUTE, NULL);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, description, order_time, eat_type, rush, condiment_belong_item, is_send, is_make) VALUES"
      " (101, 1, 1, 7, '牛肉面', 1, '碗', NULL, NOW() - INTERVAL 14 MINUTE, 0, 0, 0, 1, NULL),"
      " (102, 1, 1, 8, '宫保鸡丁', 2, '份', '少辣', NOW() - INTERVAL 3 MINUTE, 0, 1, 0, 1, NULL),"
      " (103, 2, 1, 9, '扬州炒饭', 1.5, '份', NULL, NOW() - INTERVAL 1 MINUTE, 1, 0, 0, 1, NULL),"
      " (104, 2, 1, 10, '水果沙拉', 1, '份', NULL, NOW() - INTERVAL 1 MINUTE, 1, 0, 0, 1, NULL),"
      " (105, 1, 1, 11, '加蛋', 1, NULL, NULL, NOW() - INTERVAL 14 MINUTE, 0, 0, 101, 1, NULL)");
}

void SeedManyDishes(int count) {
  std::string sql =
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES (20, '饺子', "
      "'Dumplings', 0, 1);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, eat_type,"
      " order_start_time) VALUES (3, 1, '1003', 8, 'B8', 0, NOW());\n"
      "INSERT INTO order_detail (order_head_id, check_id, menu_item_id, menu_item_name, quantity, unit,"
      " order_time, eat_type, is_send, is_make) VALUES ";
  for (int i = 0; i < count; ++i)
    sql += std::string(i ? "," : "") + "(3, 1, 20, '饺子', 1, '份', NOW() - INTERVAL 2 MINUTE, 0, 1, NULL)";
  testdb::Exec(sql);
}

// Points the data source at another port (and address) of this machine: the
// server is then unreachable, as when the POS server is down.
void PointDsnAtPort(int port, const std::string& host = "127.0.0.1") {
  std::istringstream in(testsupport::ReadFile(testdb::OdbcIniPath()));
  std::string ini, line;
  int replaced = 0;
  while (std::getline(in, line)) {
    if (line.rfind("PORT = ", 0) == 0) {
      line = "PORT = " + std::to_string(port);
      ++replaced;
    } else if (line.rfind("SERVER = ", 0) == 0) {
      line = "SERVER = " + host;
      ++replaced;
    }
    ini += line + "\n";
  }
  ASSERT_EQ(replaced, 2) << ini;
  // Renamed into place: an attempt under way never reads half a file.
  const std::string next = testdb::OdbcIniPath() + ".new";
  testsupport::WriteFile(next, ini);
  fs::rename(next, testdb::OdbcIniPath());
}

// A loopback port where nothing listens.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    WriteConfig("[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=10\nprinter=0\n[kitchen]\nkitchen=1,2,3\n");
    kitchenwin::LinkResourceFolders(dir_.path());
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    kitchenwin::ReloadLanguage();
    g_bSingleSelect = false;
    CDlgItemDetailNew2::Gate().Reset();
  }
  void TearDown() override {
    CloseWindow();
    cwd_.reset();
  }

  void WriteConfig(const std::string& text) { testsupport::WriteFile(dir_.path() / "config.ini", text); }

  TestWindow* StartWindow() {
    win_ = new TestWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000))
        << "started " << win_->IsStarted() << " waiting " << (win_->WaitingWindow() != nullptr) << " ended "
        << win_->IsEnded() << testing::PrintToString(startLog_.Messages(log4cplus::WARN_LOG_LEVEL));
    PumpFor(300);  // let the window manager-less server map and paint it
    return win_;
  }

  void CloseWindow() {
    kitchenwin::EndWindow(ref_);
    win_ = nullptr;
  }

  std::vector<CDlgItemDetailNew2*> ShownCards() const { return kitchenwin::ShownCards(*win_); }

  void Click(wxWindow* w) { kitchenwin::Click(w); }

  void Screenshot(const std::string& name) { kitchenwin::Screenshot(win_, name); }

  testsupport::TempDir dir_{"ui_main"};
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture startLog_;
  TestWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(MainWindowTest, ShowsTheSeededDishesAsCards) {
  // The card style of a kitchen screen: large names and quantities, light
  // quantity text on the coloured plates.
  WriteConfig(
      "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=10\nprinter=0\n[kitchen]\nkitchen=1,2,3\n"
      "[item]\nitem_textsize=30\ncondiment_textsize=22\nqty_textsize=30\nqty_color=RGB(255,255,255)\n"
      "unit_textsize=24\ntitle_textsize=22\ntime_textsize=22\n");
  SeedKitchen();
  TestWindow* w = StartWindow();
  ASSERT_TRUE(w->IsStarted());
  EXPECT_EQ(messages_.count(), 0u) << (messages_.count() ? testing::PrintToString(messages_.messages()[0].text) : "");

  // 1920 x 1080, full screen, 5 columns: 3 rows of 336 x 254.
  EXPECT_EQ(w->GetColumns(), 5);
  EXPECT_EQ(w->GetRows(), 3);
  EXPECT_EQ(w->Cards().size(), 15u);
  EXPECT_EQ(w->Cards()[0]->GetSize(), wxSize(336, 254));

  const auto cards = ShownCards();
  ASSERT_EQ(cards.size(), 3u);  // the salad belongs to another station, the egg is a condiment
  const auto& a = cards[0]->View();
  EXPECT_EQ(a.orderDetailId, L"101");
  EXPECT_EQ(a.name1, L"牛肉面");
  EXPECT_EQ(a.quantity, L"1");
  EXPECT_EQ(a.unit, L"碗");
  EXPECT_EQ(a.title, g_Language.GetString(182) + L"-A5");
  EXPECT_NE(a.condiments.find(L"加蛋"), std::wstring::npos) << testing::PrintToString(a.condiments);
  EXPECT_NE(a.condiments.find(L"快"), std::wstring::npos);  // the order's remark
  EXPECT_EQ(a.iconPath, L"Icon/noodles.png");
  EXPECT_TRUE(a.clockRuns);
  EXPECT_TRUE(a.overdue);  // 14 minutes, IXO_OUTTIME 10
  EXPECT_GE(cards[0]->WaitingSeconds(), 14 * 60);
  // Kitchen mode without delay: the new-dish check has seen the newest dish.
  EXPECT_EQ(w->GetNewestItemId(), 103);

  const auto& b = cards[1]->View();
  EXPECT_EQ(b.orderDetailId, L"102");
  EXPECT_EQ(b.quantity, L"2");
  EXPECT_TRUE(b.rush);
  EXPECT_NE(b.condiments.find(L"少辣"), std::wstring::npos);
  EXPECT_FALSE(b.overdue);

  const auto& c = cards[2]->View();
  EXPECT_EQ(c.orderDetailId, L"103");
  EXPECT_EQ(c.quantity, L"1.50");
  EXPECT_EQ(c.title, g_Language.GetString(181) + L"-1002");
  EXPECT_EQ(c.iconPath, L"Icon/passwd");  // reduced to its base name, inside Icon/

  // Table bar: every table, then A5 with its two dishes.
  ASSERT_EQ(w->TableEntries().size(), 2u);
  EXPECT_EQ(w->TableEntries()[0].count, 3);
  EXPECT_EQ(w->TableEntries()[1].name, L"A5");
  EXPECT_EQ(w->TableEntries()[1].count, 2);
  ASSERT_NE(w->TableButton(1), nullptr);
  EXPECT_TRUE(w->TableButton(1)->IsShown());
  EXPECT_FALSE(w->TableButton(2)->IsShown());

  // Counters, page label, buttons of multi-select mode.
  EXPECT_EQ(w->Button(ids::kUnfinishedItems)->GetLabel(), wxString(g_Language.GetString(192) + L"(3)"));
  EXPECT_EQ(w->GetPageLabel(), "1/1");
  EXPECT_TRUE(w->IsLastPage());
  EXPECT_TRUE(w->Button(ids::kSelectAll)->IsShown());
  EXPECT_FALSE(w->Button(ids::kCall)->IsShown());
  EXPECT_EQ(w->GetModeLabel(), wxString(g_Language.GetString(279)));

  // The waiting clocks move on with the window's one tick.
  const long long before = cards[1]->WaitingSeconds();
  EXPECT_TRUE(PumpUntil([&] { return cards[1]->WaitingSeconds() > before; }, 3000));

  Screenshot("ui_main_window.png");
}

TEST_F(MainWindowTest, TapsReachTheMainWindow) {
  SeedKitchen();
  TestWindow* w = StartWindow();
  auto cards = ShownCards();
  ASSERT_EQ(cards.size(), 3u);

  // Multi-select: a tap selects and reports; a second tap within 200 ms is
  // filtered, a later one deselects.
  Click(cards[1]);
  ASSERT_EQ(w->selected.size(), 1u);
  EXPECT_EQ(w->selected[0], L"102");
  EXPECT_TRUE(cards[1]->IsSelected());
  Screenshot("ui_main_window_selected.png");
  PumpFor(250);
  Click(cards[1]);
  ASSERT_EQ(w->deselected.size(), 1u);
  EXPECT_FALSE(cards[1]->IsSelected());

  // Switch to single-select: only the unfinished filter, Switch, Minimise and
  // Close remain, and a tap reports Done with the dish's own copy; the
  // action's refresh has run before the tap returns.
  Click(w->Button(ids::kSwitch));
  ASSERT_TRUE(g_bSingleSelect);
  EXPECT_FALSE(w->Button(ids::kSelectAll)->IsShown());
  EXPECT_FALSE(w->Button(ids::kDone)->IsShown());
  EXPECT_TRUE(w->Button(ids::kClose)->IsShown());
  EXPECT_EQ(w->GetModeLabel(), wxString(g_Language.GetString(278)));
  cards = ShownCards();
  ASSERT_EQ(cards.size(), 3u);
  Click(cards[0]);
  ASSERT_EQ(w->done.size(), 1u);
  EXPECT_EQ(w->done[0], L"101");
  EXPECT_EQ(w->refreshesInsideDone, 1);
  // Within a second another tap is not taken.
  Click(cards[2]);
  EXPECT_EQ(w->done.size(), 1u);

  // The Enter key taps the focused card.
  PumpFor(1100);
  wxUIActionSimulator sim;
  sim.Char(WXK_RIGHT);
  PumpFor(100);
  EXPECT_EQ(w->GetFocusIndex(), 1);
  sim.Char(WXK_RETURN);
  PumpFor(150);
  ASSERT_EQ(w->done.size(), 2u);
  EXPECT_EQ(w->done[1], L"102");
}

TEST_F(MainWindowTest, TheKeyboardFocusIsAMarkOfItsOwnAndNeverSelects) {
  SeedKitchen();
  TestWindow* w = StartWindow();
  auto cards = ShownCards();
  ASSERT_EQ(cards.size(), 3u);
  wxUIActionSimulator sim;
  sim.Char(WXK_RIGHT);
  PumpFor(100);
  ASSERT_EQ(w->GetFocusIndex(), 1);
  EXPECT_TRUE(cards[1]->HasFocusMark());
  EXPECT_FALSE(cards[0]->HasFocusMark());
  EXPECT_FALSE(cards[1]->IsSelected());
  // Enter selects the focused dish, a second Enter deselects it.
  sim.Char(WXK_RETURN);
  PumpFor(250);
  EXPECT_TRUE(cards[1]->IsSelected());
  sim.Char(WXK_RETURN);
  PumpFor(150);
  ASSERT_FALSE(cards[1]->IsSelected());
  EXPECT_EQ(w->deselected, (std::vector<std::wstring>{L"102"}));
  // The refreshes that follow keep it deselected: only the mark stays.
  w->RefreshPage();
  w->RefreshPage();
  cards = ShownCards();
  EXPECT_FALSE(cards[1]->IsSelected());
  EXPECT_TRUE(cards[1]->HasFocusMark());
  for (CDlgItemDetailNew2* c : cards) EXPECT_FALSE(c->IsSelected());
  // Moving the focus moves the mark and selects nothing.
  sim.Char(WXK_LEFT);
  PumpFor(100);
  EXPECT_TRUE(cards[0]->HasFocusMark());
  EXPECT_FALSE(cards[1]->HasFocusMark());
  for (CDlgItemDetailNew2* c : cards) EXPECT_FALSE(c->IsSelected());
  PumpFor(400);
  Screenshot("ui_main_window_focus.png");
}

TEST_F(MainWindowTest, ASelectionFollowsItsDishAcrossRefreshes) {
  SeedKitchen();
  TestWindow* w = StartWindow();
  auto cards = ShownCards();
  ASSERT_EQ(cards.size(), 3u);
  Click(cards[1]);  // the kung pao chicken, 102
  ASSERT_TRUE(cards[1]->IsSelected());
  // Another screen finishes the noodles: every dish moves one card forward.
  testdb::Exec("UPDATE order_detail SET is_make = 1 WHERE order_detail_id = 101");
  w->RefreshPage();
  cards = ShownCards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]->View().orderDetailId, L"102");
  EXPECT_TRUE(cards[0]->IsSelected());
  EXPECT_EQ(cards[1]->View().orderDetailId, L"103");
  EXPECT_FALSE(cards[1]->IsSelected());
  EXPECT_FALSE(w->Cards()[2]->IsSelected());
}

TEST_F(MainWindowTest, PagesAndStepsBackWhenDishesVanish) {
  SeedManyDishes(20);  // 15 cards a page: 2 pages
  TestWindow* w = StartWindow();
  EXPECT_EQ(w->GetPageLabel(), "1/2");
  EXPECT_FALSE(w->IsLastPage());
  Click(w->Button(ids::kNextPage));
  EXPECT_EQ(w->GetPage(), 1);
  EXPECT_EQ(ShownCards().size(), 5u);
  EXPECT_EQ(w->GetPageLabel(), "2/2");
  EXPECT_EQ(w->GetPageWidgets(), 5);

  // Ten dishes are done elsewhere: the second page is gone; the window steps
  // back and shows the first page at the next refresh.
  testdb::Exec("UPDATE order_detail SET is_make = 1 ORDER BY order_detail_id LIMIT 10");
  w->RefreshPage();
  EXPECT_EQ(w->GetPage(), 0);
  w->RefreshPage();
  EXPECT_EQ(ShownCards().size(), 10u);
  EXPECT_EQ(w->GetPageLabel(), "1/1");
  EXPECT_EQ(messages_.count(), 0u);
}

TEST_F(MainWindowTest, StepsBackToTheEarlierPageAtOnce) {
  SeedManyDishes(20);
  TestWindow* w = StartWindow();
  std::vector<std::wstring> firstPage, secondPage;
  for (CDlgItemDetailNew2* c : ShownCards()) firstPage.push_back(c->View().orderDetailId);
  ASSERT_EQ(firstPage.size(), 15u);
  Click(w->Button(ids::kNextPage));
  ASSERT_EQ(w->GetPage(), 1);
  std::string made;
  for (CDlgItemDetailNew2* c : ShownCards()) {
    secondPage.push_back(c->View().orderDetailId);
    made += (made.empty() ? "" : ",") + text::ToUtf8(secondPage.back());
  }
  ASSERT_EQ(secondPage.size(), 5u);

  // The dishes of the second page are made on another screen: one refresh
  // (the timer's is 10 s away) brings the first page back, not an empty grid
  // still labelled 2/2.
  testdb::Exec("UPDATE order_detail SET is_make = 1 WHERE order_detail_id IN (" + made + ")");
  const int before = w->GetRefreshCount();
  w->RefreshPage();
  EXPECT_TRUE(PumpUntil([&] { return w->GetPageLabel() == "1/1"; }, 2000)) << w->GetPageLabel();
  EXPECT_EQ(w->GetPage(), 0);
  EXPECT_TRUE(w->IsLastPage());
  std::vector<std::wstring> shown;
  for (CDlgItemDetailNew2* c : ShownCards()) shown.push_back(c->View().orderDetailId);
  EXPECT_EQ(shown, firstPage);
  EXPECT_EQ(w->GetPageWidgets(), 15);
  // The stepping refresh and the one right after it; nothing else.
  PumpFor(200);
  EXPECT_EQ(w->GetRefreshCount(), before + 2);
}

TEST_F(MainWindowTest, HoldsBackYoungDishesOfDelayedEatTypes) {
  // Pick-up dishes (eat type 1, bit 4) wait 5 minutes; dine-in shows at once.
  WriteConfig("[basic]\nFULLSCREEN=1\nprinter=0\n[CALL]\nDelayMinute=5\nCheckOpenDelay=4\n");
  SeedKitchen();
  TestWindow* w = StartWindow();
  auto cards = ShownCards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]->View().orderDetailId, L"101");
  EXPECT_EQ(cards[1]->View().orderDetailId, L"102");
  // The fried rice (1 minute old) appears once it is 5 minutes old.
  testdb::Exec("UPDATE order_detail SET order_time = NOW() - INTERVAL 5 MINUTE WHERE order_detail_id = 103");
  w->RefreshPage();
  EXPECT_EQ(ShownCards().size(), 3u);
  // With a hold-back delay the new-dish tone is never checked.
  EXPECT_EQ(w->GetNewestItemId(), 0);
}

TEST_F(MainWindowTest, WaitsForTheDatabaseWithoutFreezing) {
  SeedKitchen();
  PointDsnAtPort(ClosedPort());
  win_ = new TestWindow();
  ref_ = win_;
  win_->Start();
  EXPECT_FALSE(win_->IsStarted());
  ASSERT_TRUE(PumpUntil([&] { return win_->WaitingWindow() != nullptr; }, 5000));
  // The program keeps handling events while it retries.
  const auto t0 = std::chrono::steady_clock::now();
  PumpFor(1200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(win_->IsStarted());
  EXPECT_TRUE(win_->WaitingWindow()->IsShown());

  testdb::WriteDsn(true);
  ASSERT_TRUE(PumpUntil([&] { return win_->IsStarted(); }, 10000));
  EXPECT_EQ(win_->WaitingWindow(), nullptr);
  EXPECT_EQ(ShownCards().size(), 3u);
}

TEST_F(MainWindowTest, NeverFreezesWhileTheServerDoesNotAnswer) {
  SeedKitchen();
  // A server that takes the connection and never says a word.
  int port = 0;
  const int listener = testsupport::SilentLoopbackListener(port);
  ASSERT_GE(listener, 0);
  PointDsnAtPort(port);

  win_ = new TestWindow();
  ref_ = win_;
  win_->Start();
  // While the attempt hangs, events keep flowing.
  auto last = std::chrono::steady_clock::now();
  auto longest = std::chrono::steady_clock::duration::zero();
  PumpUntil([&] {
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, now - last);
    last = now;
    return false;
  }, 1500);
  EXPECT_LT(longest, std::chrono::milliseconds(300));
  EXPECT_FALSE(win_->IsStarted());
  // The attempt gives up within its time-out and the window says it waits.
  EXPECT_TRUE(PumpUntil([&] { return win_->WaitingWindow() != nullptr; }, 10000));
  testdb::WriteDsn(true);
  EXPECT_TRUE(PumpUntil([&] { return win_->IsStarted(); }, 15000));
  EXPECT_EQ(ShownCards().size(), 3u);
  close(listener);
}

TEST_F(MainWindowTest, ExitWhileWaitingEndsTheWindow) {
  PointDsnAtPort(ClosedPort());
  win_ = new TestWindow();
  ref_ = win_;
  win_->Start();
  ASSERT_TRUE(PumpUntil([&] { return win_->WaitingWindow() != nullptr; }, 5000));
  wxWindow* exit = win_->WaitingWindow()->FindWindow(wxID_EXIT);
  ASSERT_NE(exit, nullptr);
  PumpFor(200);
  Click(exit);
  EXPECT_TRUE(PumpUntil([&] { return !ref_; }, 5000));
}

// The "Reconnect failed" records, in order.
std::vector<std::string> CauseRecords(const testsupport::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records())
    if (r.level == log4cplus::WARN_LOG_LEVEL && r.message.find("Reconnect failed") != std::string::npos)
      out.push_back(r.message);
  return out;
}

// Every record says something the one before did not.
bool NoRepeats(const std::vector<std::string>& records) {
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i] == records[i - 1]) return false;
  return true;
}

TEST_F(MainWindowTest, LogsTheCauseOfAnOutageOnlyWhenItChanges) {
  SeedKitchen();
  testsupport::LogCapture log;
  PointDsnAtPort(ClosedPort());
  win_ = new TestWindow();
  ref_ = win_;
  win_->Start();
  ASSERT_TRUE(PumpUntil([&] { return win_->GetDatabaseAttempts() >= 5; }, 20000));
  // Attempts repeat every half second; a cause is logged when it changes.
  std::vector<std::string> causes = CauseRecords(log);
  EXPECT_EQ(causes.size(), 1u) << testing::PrintToString(causes);
  EXPECT_TRUE(NoRepeats(causes)) << testing::PrintToString(causes);
  EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "OpenDatabase Failed"), 1);

  // Another cause (the server has another address now) is logged once more.
  const size_t before = causes.size();
  PointDsnAtPort(ClosedPort(), "127.0.0.2");
  const int attempts = win_->GetDatabaseAttempts();
  ASSERT_TRUE(PumpUntil([&] { return win_->GetDatabaseAttempts() >= attempts + 4; }, 20000));
  causes = CauseRecords(log);
  ASSERT_EQ(causes.size(), before + 1) << testing::PrintToString(causes);
  EXPECT_NE(causes.back().find("127.0.0.2"), std::string::npos) << causes.back();

  // The database is back: said once, and nothing more of the outage.
  testdb::WriteDsn(true);
  ASSERT_TRUE(PumpUntil([&] { return win_->IsStarted(); }, 20000));
  EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "OpenDatabase succeeded after waiting"), 1);
  EXPECT_EQ(CauseRecords(log).size(), before + 1);
  EXPECT_EQ(ShownCards().size(), 3u);
}

TEST_F(MainWindowTest, ExitDoesNotWaitForAHangingAttempt) {
  // A server that takes the connection and never says a word: every attempt
  // runs into its 3 s time-out.
  int port = 0;
  const int listener = testsupport::SilentLoopbackListener(port);
  ASSERT_GE(listener, 0);
  PointDsnAtPort(port);

  win_ = new TestWindow();
  ref_ = win_;
  win_->Start();
  ASSERT_TRUE(PumpUntil([&] { return win_->WaitingWindow() != nullptr; }, 15000));
  // The next attempt has started and hangs.
  ASSERT_TRUE(PumpUntil([&] { return win_->IsDatabaseProbeRunning() && win_->GetDatabaseAttempts() >= 2; }, 3000));
  wxWindow* exit = win_->WaitingWindow()->FindWindow(wxID_EXIT);
  ASSERT_NE(exit, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  Click(exit);
  EXPECT_TRUE(PumpUntil([&] { return !ref_; }, 5000));
  // Well before the attempt's time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  win_ = nullptr;
  // The attempt ends on its own after the window has gone.
  PumpFor(3500);
  close(listener);
}

TEST_F(MainWindowTest, ARefreshIsNeverNestedInsideItsOwnMessageBoxes) {
  SeedKitchen();
  TestWindow* w = StartWindow();
  const int start = w->GetRefreshCount();
  testdb::Exec("RENAME TABLE menu_item TO menu_item_gone");
  {
    testsupport::RefreshInsideBoxNotifier<CBrenvoltDlg> boxes(w);
    w->RefreshPage();
    EXPECT_GT(boxes.boxes, 0);
    EXPECT_FALSE(boxes.refreshedInside);
    EXPECT_EQ(w->GetRefreshCount(), start + 1);
    EXPECT_FALSE(w->IsEnded());
  }
  testdb::Exec("RENAME TABLE menu_item_gone TO menu_item");
  // The refreshes asked for inside the boxes run once, afterwards.
  EXPECT_TRUE(PumpUntil([&] { return w->GetRefreshCount() == start + 2; }, 3000));
  PumpFor(200);
  EXPECT_EQ(w->GetRefreshCount(), start + 2);
  EXPECT_EQ(ShownCards().size(), 3u);
}

// A notifier that gives the window another size while a box of a refresh is
// open, and lets the events of that run as a modal box would.
class ResizingNotifier : public INotifier {
 public:
  explicit ResizingNotifier(CBrenvoltDlg* w) : w_(w), previous_(GetNotifier()) { SetNotifier(this); }
  ~ResizingNotifier() override { SetNotifier(previous_); }
  int Show(const MessageRequest&) override {
    if (boxes++ > 0) return IDOK;
    std::vector<wxWeakRef<CDlgItemDetailNew2>> cards(w_->Cards().begin(), w_->Cards().end());
    w_->SetSize(w_->GetSize() - wxSize(480, 240));
    PumpUntil([&] { return w_->IsRelayoutPending(); }, 3000);
    PumpFor(100);
    pending = w_->IsRelayoutPending();
    for (const auto& c : cards)
      if (!c) cardsDestroyed = true;
    return IDOK;
  }
  int boxes = 0;
  bool pending = false;
  bool cardsDestroyed = false;

 private:
  CBrenvoltDlg* w_;
  INotifier* previous_;
};

TEST_F(MainWindowTest, ANewSizeWaitsUntilTheRefreshIsOver) {
  // Not full screen: the window follows the size it is given.
  WriteConfig("[basic]\nFULLSCREEN=0\ncolumns=5\nIXO_TIMER=10\nprinter=0\n[kitchen]\nkitchen=1,2,3\n");
  SeedKitchen();
  TestWindow* w = StartWindow();
  ASSERT_FALSE(w->IsFullScreen());
  const wxSize oldCard = w->Cards()[0]->GetSize();
  const wxSize oldClient = w->GetClientSize();
  std::vector<wxWeakRef<CDlgItemDetailNew2>> oldCards(w->Cards().begin(), w->Cards().end());
  testdb::Exec("RENAME TABLE menu_item TO menu_item_gone");
  {
    ResizingNotifier boxes(w);
    w->RefreshPage();
    ASSERT_GT(boxes.boxes, 0);
    // Inside the refresh the new layout was only noted.
    EXPECT_TRUE(boxes.pending);
    EXPECT_FALSE(boxes.cardsDestroyed);
    EXPECT_FALSE(w->IsEnded());
  }
  testdb::Exec("RENAME TABLE menu_item_gone TO menu_item");
  // Once the refresh is over, the page is laid out for the new size.
  EXPECT_TRUE(PumpUntil([&] { return !w->IsRelayoutPending() && !oldCards[0]; }, 3000));
  PumpFor(200);
  EXPECT_LT(w->GetClientSize().x, oldClient.x);
  ASSERT_FALSE(w->Cards().empty());
  EXPECT_NE(w->Cards()[0]->GetSize(), oldCard);
  EXPECT_LT(w->Cards()[0]->GetSize().x, oldCard.x);
  EXPECT_EQ(ShownCards().size(), 3u);
}

// Lets a paused server go on if the code under test hangs past the limit, so
// that a hang fails the test instead of stopping the test program.
class ResumeWatchdog {
 public:
  explicit ResumeWatchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return finished_; })) testdb::Resume();
        }) {}
  ~ResumeWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread thread_;
};

TEST_F(MainWindowTest, ARefreshAgainstASilentServerWaitsForItAndGoesOn) {
  SeedKitchen();
  TestWindow* w = StartWindow();
  std::chrono::steady_clock::duration took{};
  {
    // The server stops answering on the window's open connection.
    testdb::PausedServer paused;
    ResumeWatchdog watchdog(std::chrono::seconds(90));
    const auto t0 = std::chrono::steady_clock::now();
    w->RefreshPage();
    took = std::chrono::steady_clock::now() - t0;
  }
  // The read time-out gives the connection up; lost, the window waits for
  // the server and goes on with the refresh once it answers again.
  EXPECT_LT(took, std::chrono::seconds(30))
      << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
  EXPECT_FALSE(w->IsEnded());
  const int refreshes = w->GetRefreshCount();
  EXPECT_TRUE(PumpUntil([&] { return !w->IsWaitingForReconnect() && w->GetRefreshCount() > refreshes; }, 60000));
  ASSERT_TRUE(ref_);
  EXPECT_FALSE(w->IsEnded());
  EXPECT_EQ(ShownCards().size(), 3u);
}

TEST_F(MainWindowTest, ALostConnectionIsOpenedAgainWithoutABox) {
  SeedKitchen();
  TestWindow* w = StartWindow();
  // The server drops every connection but the test's own.
  for (const auto& row : testdb::Query("SELECT ID FROM information_schema.PROCESSLIST"
                                       " WHERE ID <> CONNECTION_ID() AND USER = '" + testdb::User() + "'"))
    if (row[0]) testdb::Exec("KILL " + *row[0]);
  const int refreshes = w->GetRefreshCount();
  w->RefreshPage();
  EXPECT_FALSE(w->IsEnded());
  EXPECT_TRUE(PumpUntil([&] { return !w->IsWaitingForReconnect() && w->GetRefreshCount() > refreshes + 1; }, 30000));
  ASSERT_TRUE(ref_);
  EXPECT_EQ(ShownCards().size(), 3u);
  EXPECT_EQ(messages_.count(), 0u) << (messages_.count() ? testing::PrintToString(messages_.messages()[0].text) : "");
}

}  // namespace
