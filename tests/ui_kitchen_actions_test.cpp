// The cook's actions on the real main window, against the test database:
// what each action button does to is_make and end_time and which kitchen
// tickets it hands to the print service (task files in a private print
// folder, print_task rows with the wake-up), a single-select tap, Select all
// and Select same, combine groups, orders that complete on their own, a dish
// whose order is gone and a database error in the middle of an action.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "support/TestDatabase.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WakeListener.h"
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
using kitchenwin::kKeptTime;
using kitchenwin::LineStates;
using kitchenwin::Sorted;
using testsupport::WakeListener;

using TestWindow = kitchenwin::ModeWindow;

// Three orders of this screen (print classes 1, 2, 3): order 1 (table A5)
// with noodles and its egg and a kung pao chicken, order 2 (pick-up) with a
// fried rice, order 3 in the history tables with another kung pao chicken.
void SeedKitchen() {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1), (8, '宫保鸡丁', 'Kung pao chicken', 0, 1),"
      " (9, '扬州炒饭', 'Fried rice', 0, 2), (11, '加蛋', 'Extra egg', 0, NULL);\n"
      "INSERT INTO print_devices (print_device_id, check_info_print, paper_width, printer_name) VALUES"
      " (1, 3, 80, '192.168.1.87');\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time, remark, open_employee_name) VALUES"
      " (1, 1, '1001', 5, 'A5', 4, 0, NOW() - INTERVAL 20 MINUTE, NULL, 'Li'),"
      " (2, 1, '1002', 0, NULL, 1, 1, NOW() - INTERVAL 5 MINUTE, '快', NULL);\n"
      "INSERT INTO history_order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time) VALUES (3, 1, '1003', 6, 'B2', 2, 1, NOW() - INTERVAL 10 MINUTE);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, description, order_time, eat_type, condiment_belong_item, sales_amount, product_price) VALUES"
      " (101, 1, 1, 7, '牛肉面', 1, '碗', NULL, NOW() - INTERVAL 14 MINUTE, 0, 0, 28, 28),"
      " (102, 1, 1, 8, '宫保鸡丁', 2, '份', '少辣', NOW() - INTERVAL 3 MINUTE, 0, 0, 0, 0),"
      " (103, 2, 1, 9, '扬州炒饭', 1.5, '份', NULL, NOW() - INTERVAL 1 MINUTE, 1, 0, 0, 0),"
      " (105, 1, 1, 11, '加蛋', 1, NULL, NULL, NOW() - INTERVAL 14 MINUTE, 0, 101, 0, 0);\n"
      "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name,"
      " quantity, unit, order_time, eat_type, condiment_belong_item, is_send) VALUES"
      " (301, 3, 1, 8, '宫保鸡丁', 1, '份', NOW() - INTERVAL 2 MINUTE, 1, 0, 1)");
}

class KitchenActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printDir_ = dir_.path() / "print";
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), printDir_);
    g_bSingleSelect = false;
    g_nMergePrint = 0;
    CDlgItemDetailNew2::Gate().Reset();
  }
  void TearDown() override {
    CloseWindow();
    ShutdownPrintHelper();
    g_nMergePrint = 0;
    g_bSingleSelect = false;
    folder_.reset();
  }

  // config.ini and the print hand-off it chooses.
  void Configure(int printer, int localPrint) {
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=" + std::to_string(printer) +
                               "\nLOCAL_PRINT=" + std::to_string(localPrint) + "\n[kitchen]\nkitchen=1,2,3\n");
    ASSERT_TRUE(InitPrintHelper());
  }

  TestWindow* StartWindow(int mode = 0) {
    win_ = new TestWindow(mode);
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    PumpFor(200);
    return win_;
  }

  void CloseWindow() {
    kitchenwin::EndWindow(ref_);
    win_ = nullptr;
  }

  CDlgItemDetailNew2* Card(int orderDetailId) const { return kitchenwin::ShownCard(*win_, orderDetailId); }

  std::vector<std::wstring> ShownIds() const {
    std::vector<std::wstring> out;
    for (CDlgItemDetailNew2* c : kitchenwin::ShownCards(*win_)) out.push_back(c->View().orderDetailId);
    return out;
  }

  void Click(wxWindow* w) { kitchenwin::Click(w); }

  // The JSON texts of the task files in the print folder, sorted.
  std::string TaskFiles() { return kitchenwin::TaskFiles(printDir_); }
  void ClearTaskFiles() { kitchenwin::ClearTaskFiles(printDir_); }

  // The ticket that the seeded data gives for lines of one order: a dish's
  // own ticket (single) or an order's ticket of several lines.
  std::string Ticket(int head, std::vector<int> lines, bool single) {
    const std::string perUnit = std::string("1");
    std::map<int, std::string> items = {
        {101, "{\"num\":1.00,\"name\":\"牛肉面\",\"name2\":\"Beef noodles\",\"total\":28.00,\"price\":28.00,"
              "\"unit\":\"碗\",\"desc\":\"" +
                  std::string(single ? " " : "") + "加蛋 x " + perUnit + "\"}"},
        {102, "{\"num\":2.00,\"name\":\"宫保鸡丁\",\"name2\":\"Kung pao chicken\",\"total\":0.00,\"price\":0.00,"
              "\"unit\":\"份\",\"desc\":\"少辣\"}"},
        {103, "{\"num\":1.50,\"name\":\"扬州炒饭\",\"name2\":\"Fried rice\",\"total\":0.00,\"price\":0.00,"
              "\"unit\":\"份\"}"},
        {301, "{\"num\":1.00,\"name\":\"宫保鸡丁\",\"name2\":\"Kung pao chicken\",\"total\":0.00,\"price\":0.00,"
              "\"unit\":\"份\"}"},
    };
    const std::string table = head == 3 ? "history_order_head" : "order_head";
    const std::string time = testdb::Scalar("SELECT DATE_FORMAT(order_start_time, '%Y-%m-%d %H:%i') FROM " + table +
                                            " WHERE order_head_id = " + std::to_string(head));
    std::map<int, std::string> heads = {
        {1, "\"serial\":1,\"tbl_name\":\"A5\",\"emp_name\":\"Li\",\"tbl_id\":5,\"chk_num\":1001,\"gst_num\":4,"
            "\"time\":\"" + time + "\""},
        {2, "\"serial\":2,\"tbl_name\":\"\",\"emp_name\":\"\",\"tbl_id\":0,\"chk_num\":1002,\"gst_num\":1,"
            "\"time\":\"" + time + "\",\"remark\":\"快\""},
        {3, "\"serial\":3,\"tbl_name\":\"B2\",\"emp_name\":\"\",\"tbl_id\":6,\"chk_num\":1003,\"gst_num\":2,"
            "\"time\":\"" + time + "\""},
    };
    std::string out = "{\"template\":\"send_order\",\"printer_type\":3,\"paper_width\":80,\"printer\":\"192.168.1.87\","
                      "\"head\":\"" + text::ToUtf8(g_Language.GetString(267)) + "\"," + heads.at(head) + ",\"items\":[";
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + items.at(lines[i]);
    return out + "]}";
  }

  testsupport::TempDir dir_{"ui_actions"};
  fs::path printDir_;
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  TestWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

// One ticket: (order, lines, a dish's own ticket).
struct T {
  int head;
  std::vector<int> lines;
  bool single;
};

TEST_F(KitchenActionsTest, ActionButtonsChangeStatesAndPrintTickets) {
  // Lines made in the kitchen, waiting at the pass.
  const std::string madeForPass = std::string("UPDATE order_detail SET is_make = 1, end_time = '") + kKeptTime +
                                  "' WHERE condiment_belong_item = 0;\nUPDATE history_order_detail SET is_make = 1,"
                                  " end_time = '" + kKeptTime + "'";
  struct Case {
    const char* name;
    int mode;
    int showType;
    int button;
    int mergePrint;
    int printer;
    std::vector<int> select;
    std::string seed;
    std::string states;  // afterwards
    std::vector<T> tickets;
  } cases[] = {
      {"kitchen, Done, a ticket per dish", 0, 0, ids::kDone, 0, 1, {101, 102, 103, 301}, "",
       "101=1@ 102=1@ 103=1@ 105=1 301=1@", {{1, {101}, true}, {1, {102}, true}, {2, {103}, true}, {3, {301}, true}}},
      {"kitchen, Done, a ticket per order", 0, 0, ids::kDone, 1, 1, {101, 102, 103}, "",
       "101=1@ 102=1@ 103=1@ 105=1 301=N", {{1, {101, 102}, false}, {2, {103}, false}}},
      {"kitchen, Done without a printer", 0, 0, ids::kDone, 0, 0, {101}, "", "101=1@ 102=N 103=N 105=1 301=N", {}},
      {"kitchen, Done with nothing selected", 0, 0, ids::kDone, 1, 1, {}, "", "101=N 102=N 103=N 105=N 301=N", {}},
      {"kitchen, Suspend", 0, 0, ids::kSuspend, 0, 1, {102, 301}, "", "101=N 102=3 103=N 105=N 301=3", {}},
      {"kitchen, Don't make", 0, 0, ids::kDontMake, 0, 1, {101}, "", "101=1@ 102=N 103=N 105=1 301=N", {}},
      {"kitchen, Print, a ticket per dish", 0, 0, ids::kPrint, 0, 1, {101, 103}, "",
       "101=N 102=N 103=N 105=N 301=N", {{1, {101}, true}, {2, {103}, true}}},
      {"kitchen, Print, a ticket per order", 0, 0, ids::kPrint, 1, 1, {101, 102, 301}, "",
       "101=N 102=N 103=N 105=N 301=N", {{1, {101, 102}, false}, {3, {301}, false}}},
      {"kitchen, Done on suspended dishes restores them", 0, 1, ids::kDone, 1, 1, {101},
       "UPDATE order_detail SET is_make = 3 WHERE order_detail_id IN (101, 102)", "101=N 102=3 103=N 105=N 301=N",
       {}},
      {"kitchen, Done on done dishes restores them", 0, 2, ids::kDone, 0, 1, {101},
       std::string("UPDATE order_detail SET is_make = 1, end_time = '") + kKeptTime +
           "' WHERE order_detail_id = 101;\nUPDATE order_detail SET is_make = 1 WHERE order_detail_id = 105",
       "101=N 102=N 103=N 105=1 301=N", {}},
      {"kitchen, Don't make on suspended dishes does nothing", 0, 1, ids::kDontMake, 0, 1, {101},
       "UPDATE order_detail SET is_make = 3 WHERE order_detail_id = 101", "101=3 102=N 103=N 105=N 301=N", {}},
      {"pass, Done", 1, 0, ids::kDone, 0, 1, {101, 301}, madeForPass, "101=2K 102=1K 103=1K 105=2 301=2K",
       {{1, {101}, true}, {3, {301}, true}}},
      {"pass, Suspend", 1, 0, ids::kSuspend, 0, 1, {103}, madeForPass, "101=1K 102=1K 103=4K 105=N 301=1K", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdb::ResetDatabase();
    SeedKitchen();
    if (!c.seed.empty()) testdb::Exec(c.seed);
    Configure(c.printer, 1);
    ClearTaskFiles();
    g_nMergePrint = c.mergePrint;
    TestWindow* w = StartWindow(c.mode);
    ASSERT_TRUE(w->IsStarted());
    if (c.showType != 0) w->SetShowType(c.showType);
    for (int id : c.select) {
      CDlgItemDetailNew2* card = Card(id);
      ASSERT_NE(nullptr, card) << id;
      card->SetSelected(true);
    }
    w->Action(c.button);

    EXPECT_EQ(c.states, LineStates());
    std::vector<std::string> expected;
    for (const T& t : c.tickets) expected.push_back(Ticket(t.head, t.lines, t.single));
    EXPECT_EQ(Sorted(expected), TaskFiles());
    // Print keeps the selection and the page; the others end with a fresh page.
    for (int id : c.select) {
      CDlgItemDetailNew2* card = Card(id);
      const bool stays = c.button == ids::kPrint ||
                         (c.showType != 0 && (c.button == ids::kDontMake || c.button == ids::kSuspend));
      if (card) {
        EXPECT_EQ(stays, card->IsSelected()) << id;
      }
    }
    EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
    CloseWindow();
    ShutdownPrintHelper();
  }
}

TEST_F(KitchenActionsTest, ASingleSelectTapPrintsItsDishIntoPrintTaskAndWakesTheService) {
  SeedKitchen();
  WakeListener service;
  testdb::Exec("INSERT INTO macros (macros_name, macros_value) VALUES ('TICKSPOOL_PORT', '" +
               std::to_string(service.port()) + "')");
  Configure(1, 0);
  g_nMergePrint = 1;  // a tap is one dish: its own ticket all the same
  TestWindow* w = StartWindow();
  Click(w->Button(ids::kSwitch));
  ASSERT_TRUE(g_bSingleSelect);
  ASSERT_NE(nullptr, Card(102));
  CDlgItemDetailNew2* third = Card(103);
  Click(Card(102));
  // A second tap within the second is not taken (the card shows the
  // dish after the fried rice by now).
  Click(third);

  // The action and its refresh are over when the tap returns.
  EXPECT_EQ((std::vector<std::wstring>{L"101", L"103", L"301"}), ShownIds());
  EXPECT_EQ("101=N 102=1@ 103=N 105=N 301=N", LineStates());
  const auto rows = testdb::Query("SELECT data FROM print_task ORDER BY id");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(Ticket(1, {102}, true), *rows[0][0]);
  EXPECT_EQ(std::string("status\0", 7), service.NextMessage(5000));
  EXPECT_TRUE(TaskFiles().empty());
  EXPECT_EQ(0u, messages_.count());
}

TEST_F(KitchenActionsTest, SelectAllAndSelectSameWithTheirCounts) {
  SeedKitchen();
  Configure(0, 1);
  TestWindow* w = StartWindow();
  const std::wstring all = g_Language.GetString(282), same = g_Language.GetString(281);

  w->Action(ids::kSelectAll);
  for (int id : {101, 102, 103, 301}) EXPECT_TRUE(Card(id)->IsSelected()) << id;
  EXPECT_EQ(wxString(all + L" (4)"), w->Button(ids::kSelectAll)->GetLabel());
  w->Action(ids::kSelectAll);
  for (int id : {101, 102, 103, 301}) EXPECT_FALSE(Card(id)->IsSelected()) << id;
  EXPECT_EQ(wxString(all), w->Button(ids::kSelectAll)->GetLabel());
  // One card selected is enough to take them all off.
  Click(Card(103));
  ASSERT_TRUE(Card(103)->IsSelected());
  w->Action(ids::kSelectAll);
  for (int id : {101, 102, 103, 301}) EXPECT_FALSE(Card(id)->IsSelected()) << id;
  EXPECT_EQ(wxString(all), w->Button(ids::kSelectAll)->GetLabel());

  // Two different dishes selected: text 291, nothing changes.
  Card(101)->SetSelected(true);
  Card(102)->SetSelected(true);
  w->Action(ids::kSelectSame);
  ASSERT_EQ(1u, messages_.count());
  EXPECT_EQ(g_Language.GetString(291), messages_.messages()[0].text);
  EXPECT_FALSE(w->GetSelectSame().on);
  EXPECT_FALSE(Card(301)->IsSelected());
  Card(101)->SetSelected(false);

  // The kung pao chicken of order 1 selects the one of order 3 as well.
  w->Action(ids::kSelectSame);
  EXPECT_TRUE(Card(301)->IsSelected());
  EXPECT_FALSE(Card(101)->IsSelected());
  EXPECT_EQ((kitchen::SelectSameState{true, 8, 2}), w->GetSelectSame());
  EXPECT_EQ(wxString(same + L" (2)"), w->Button(ids::kSelectSame)->GetLabel());
  // Taps count for that dish only.
  PumpFor(250);
  Click(Card(301));
  EXPECT_EQ(wxString(same + L" (1)"), w->Button(ids::kSelectSame)->GetLabel());
  PumpFor(250);
  Click(Card(101));
  EXPECT_EQ(1, w->GetSelectSame().count);
  // Select same again turns it off; the cards keep their selection.
  w->Action(ids::kSelectSame);
  EXPECT_FALSE(w->GetSelectSame().on);
  EXPECT_EQ(wxString(same), w->Button(ids::kSelectSame)->GetLabel());
  EXPECT_TRUE(Card(102)->IsSelected());
  EXPECT_TRUE(Card(101)->IsSelected());
  EXPECT_FALSE(Card(301)->IsSelected());
  // Suspend acts on the selection and resets it and both captions.
  Card(101)->SetSelected(false);
  w->Action(ids::kSelectSame);
  EXPECT_EQ(2, w->GetSelectSame().count);
  w->Action(ids::kSuspend);
  EXPECT_FALSE(w->GetSelectSame().on);
  EXPECT_EQ(wxString(same), w->Button(ids::kSelectSame)->GetLabel());
  EXPECT_EQ("101=N 102=3 103=N 105=N 301=3", LineStates());
  EXPECT_EQ(1u, messages_.count());
}

TEST_F(KitchenActionsTest, ACombineGroupIsDoneAndPrintedMemberByMember) {
  SeedKitchen();
  Configure(1, 1);
  ClearTaskFiles();
  g_nMergePrint = 1;
  TestWindow* w = StartWindow();
  w->CombineItems({{101, 1}, {102, 2}});
  EXPECT_EQ(L",101,102", w->GetCombineIds());
  EXPECT_EQ((std::vector<std::wstring>{L"101", L"103", L"301"}), ShownIds());
  EXPECT_EQ(L"3", Card(101)->View().quantity);
  // A lone dish breaks the group up again; a group of two forms it anew.
  w->CombineItems({{102, 2}});
  EXPECT_EQ(L"", w->GetCombineIds());
  w->CombineItems({{101, 1}, {102, 2}});

  Card(101)->SetSelected(true);
  Card(103)->SetSelected(true);
  w->Action(ids::kDone);
  EXPECT_EQ("101=1@ 102=1@ 103=1@ 105=1 301=N", LineStates());
  // The members print one by one; the fried rice on its order's ticket.
  EXPECT_EQ(Sorted({Ticket(1, {101}, true), Ticket(1, {102}, true), Ticket(2, {103}, false)}), TaskFiles());
  EXPECT_TRUE(w->CombineGroups().empty());
  EXPECT_EQ(0u, messages_.count());
}

TEST_F(KitchenActionsTest, AnOrderThatCompletesOnItsOwnPrintsOnce) {
  SeedKitchen();
  testdb::Exec("UPDATE order_detail SET is_make = 1 WHERE order_head_id = 1");
  Configure(1, 1);
  ClearTaskFiles();
  TestWindow* w = StartWindow();
  Click(w->Button(ids::kUnfinishedOrders));
  ASSERT_EQ(kitchen::VIEW_ORDER, w->GetView());
  // The ticket of order 1 reports at every fill while all its lines are done.
  CDataOrderHead head;
  w->Database().LoadOrderHeadByDetailId(&head, 101);
  ASSERT_EQ(L"1", head.FieldOrEmpty(L"tableType"));
  for (int fill = 0; fill < 3; ++fill) w->OnOrderDone(head);
  EXPECT_EQ(Sorted({Ticket(1, {101, 102}, false)}), TaskFiles());
  EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_head WHERE order_head_id = 1"));
  // Opened again and completed again: a new ticket.
  w->ApplyState(head, CDBManager::STATE_WAITING, 0);
  EXPECT_EQ("NULL", testdb::Scalar("SELECT is_make FROM order_head WHERE order_head_id = 1"));
  w->OnOrderDone(head);
  EXPECT_EQ(Sorted({Ticket(1, {101, 102}, false), Ticket(1, {101, 102}, false)}), TaskFiles());
  // A report that arrives after the cook left the order view is dropped.
  Click(w->Button(ids::kUnfinishedItems));
  testdb::Exec("UPDATE order_head SET is_make = NULL WHERE order_head_id = 1");
  w->OnOrderDone(head);
  EXPECT_EQ("NULL", testdb::Scalar("SELECT is_make FROM order_head WHERE order_head_id = 1"));
  EXPECT_EQ(0u, messages_.count());
}

TEST_F(KitchenActionsTest, ADishWhoseOrderIsGoneIsDoneButNotPrinted) {
  SeedKitchen();
  Configure(1, 1);
  ClearTaskFiles();
  TestWindow* w = StartWindow();
  // The POS removes order 1 while its dishes are on the screen.
  testdb::Exec("DELETE FROM order_head WHERE order_head_id = 1");
  Card(101)->SetSelected(true);
  Card(103)->SetSelected(true);
  w->Action(ids::kDone);
  EXPECT_EQ("101=1@ 102=N 103=1@ 105=1 301=N", LineStates());
  EXPECT_EQ(Sorted({Ticket(2, {103}, true)}), TaskFiles());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
  const auto errors = log_.Messages(log4cplus::ERROR_LOG_LEVEL);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("Cannot find record")) << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find("detailId=101")) << errors[0];
}

TEST_F(KitchenActionsTest, ADatabaseErrorInsideAnActionNeitherStopsItNorRefillsTheCards) {
  SeedKitchen();
  Configure(0, 1);
  TestWindow* w = StartWindow();
  // The POS refuses any change of the kung pao chicken (102; 301 is in the
  // history table).
  testdb::Exec("ALTER TABLE order_detail ADD CONSTRAINT refuse_102 CHECK (menu_item_id <> 8 OR is_make IS NULL)");
  for (int id : {101, 102, 103}) Card(id)->SetSelected(true);
  const int before = w->GetRefreshCount();
  {
    testsupport::RefreshInsideBoxNotifier<CBrenvoltDlg> boxes(w);
    w->Action(ids::kSuspend);
    EXPECT_GT(boxes.boxes, 0);
    EXPECT_FALSE(boxes.refreshedInside);
  }
  EXPECT_EQ("101=3 102=N 103=3 105=N 301=N", LineStates());
  // The action's own refresh ran; the one asked for inside the box follows once.
  EXPECT_GE(w->GetRefreshCount(), before + 1);
  EXPECT_EQ((std::vector<std::wstring>{L"102", L"301"}), ShownIds());
  PumpFor(200);
  EXPECT_LE(w->GetRefreshCount(), before + 2);
}

}  // namespace
