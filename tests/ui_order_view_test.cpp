// The order view of the real main window against the test database: one
// ticket per order with its header and sections, a tap on a line marks that
// dish done (printed) and back, a tap on a ticket selects the order and Done
// completes it with one printout, Restore in the done view, Select all over
// the called orders, paging, a refill that leaves no text of the previous
// order, and taps that can never fall on a line the cook did not see.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/DlgOrderDetails.h"
#include "brenvolt/ui/ListBoxEx.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;
using kitchenwin::kKeptTime;
using kitchenwin::LineStates;
using kitchenwin::Sorted;

// The main window with its action buttons reachable; line reports can be
// held back (recorded only) to look at the list between two taps.
class TestWindow : public kitchenwin::ModeWindow {
 public:
  bool holdLineReports = false;
  std::vector<long long> heldLines;

  void OnOrderLineDone(const kitchen::TicketLine& line) override {
    if (holdLineReports) {
      heldLines.push_back(line.orderDetailId);
      return;
    }
    CBrenvoltDlg::OnOrderLineDone(line);
  }
};

// Three orders of this screen (print classes 1 and 2): order 1 at table A5
// with noodles (and their egg, a condiment of no station) and a kung pao
// chicken, order 3 in the history tables, order 2 a member's pick-up.
void SeedOrders() {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1), (8, '宫保鸡丁', 'Kung pao chicken', 0, 1),"
      " (9, '扬州炒饭', 'Fried rice', 0, 2), (11, '加蛋', 'Extra egg', 0, NULL);\n"
      "INSERT INTO print_devices (print_device_id, check_info_print, paper_width, printer_name) VALUES"
      " (1, 3, 80, '192.168.1.87');\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time, remark, open_employee_name) VALUES"
      " (1, 1, '1001', 5, 'A5', 4, 0, NOW() - INTERVAL 20 MINUTE, '快', 'Li'),"
      " (2, 1, '1002', 0, NULL, NULL, 1, NOW() - INTERVAL 5 MINUTE, NULL, NULL);\n"
      "INSERT INTO customer_order_notify (order_head_id, phone) VALUES (2, '13800001234');\n"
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

// count orders of one fried rice each, order_head_id 11.., the oldest first.
void SeedManyOrders(int count) {
  std::string sql =
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES (9, '扬州炒饭', "
      "'Fried rice', 0, 2);\nINSERT INTO order_head (order_head_id, check_id, check_number, eat_type,"
      " order_start_time) VALUES ";
  for (int i = 0; i < count; ++i)
    sql += std::string(i ? "," : "") + "(" + std::to_string(11 + i) + ", 1, '" + std::to_string(2001 + i) +
           "', 1, NOW() - INTERVAL " + std::to_string(60 - i) + " MINUTE)";
  sql += ";\nINSERT INTO order_detail (order_head_id, check_id, menu_item_id, menu_item_name, quantity, unit,"
         " order_time, eat_type) VALUES ";
  for (int i = 0; i < count; ++i)
    sql += std::string(i ? "," : "") + "(" + std::to_string(11 + i) + ", 1, 9, '扬州炒饭', 1, '份', NOW() - INTERVAL " +
           std::to_string(60 - i) + " MINUTE, 1)";
  testdb::Exec(sql);
}

std::string HeadState(int head) {
  const auto rows = testdb::Query("SELECT is_make, ixo_time_true IS NOT NULL FROM order_head WHERE order_head_id = " +
                                  std::to_string(head));
  if (rows.empty()) return "none";
  return (rows[0][0] ? *rows[0][0] : "N") + std::string(*rows[0][1] == "1" ? "@" : "");
}

std::wstring T(unsigned id) { return g_Language.GetString(id); }

class OrderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printDir_ = dir_.path() / "print";
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), printDir_);
    g_bSingleSelect = false;
    g_nMergePrint = 0;
    CDlgItemOrder::Gate().Reset();
  }
  void TearDown() override {
    CloseWindow();
    ShutdownPrintHelper();
    folder_.reset();
  }

  void Configure(int printer) {
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=" + std::to_string(printer) +
                               "\nLOCAL_PRINT=1\n[kitchen]\nkitchen=1,2,3\n");
    ASSERT_TRUE(InitPrintHelper());
    std::error_code ec;
    fs::create_directories(printDir_, ec);
  }

  // The window, switched to the order view's unfinished orders.
  TestWindow* StartOrderView() {
    win_ = new TestWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    PumpFor(100);
    Click(win_->Button(ids::kUnfinishedOrders));
    EXPECT_EQ(kitchen::VIEW_ORDER, win_->GetView());
    WaitPainted();
    return win_;
  }

  void CloseWindow() {
    kitchenwin::EndWindow(ref_);
    win_ = nullptr;
  }

  // Until every shown ticket's list shows the lines it holds.
  void WaitPainted() {
    EXPECT_TRUE(PumpUntil(
        [&] {
          for (CDlgItemOrder* t : win_->Tickets())
            if (t->IsShown() && !t->List()->Lines().empty() && !t->List()->IsPainted()) return false;
          return true;
        },
        5000));
  }

  std::vector<CDlgItemOrder*> Shown() const {
    std::vector<CDlgItemOrder*> out;
    for (CDlgItemOrder* t : win_->Tickets())
      if (t->IsShown()) out.push_back(t);
    return out;
  }
  std::vector<long long> ShownOrders() const {
    std::vector<long long> out;
    for (CDlgItemOrder* t : Shown()) out.push_back(t->View().orderHeadId);
    return out;
  }
  CDlgItemOrder* TicketOf(long long orderHeadId) const {
    for (CDlgItemOrder* t : Shown())
      if (t->View().orderHeadId == orderHeadId) return t;
    return nullptr;
  }

  void ClickAt(const wxPoint& screen) { kitchenwin::ClickAt(screen, 30, 120); }
  void Click(wxWindow* w) { ClickAt(w->GetScreenPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)); }
  // A tap on the header of a ticket, above its list.
  void ClickTicket(CDlgItemOrder* t) { ClickAt(t->GetScreenPosition() + wxPoint(t->GetSize().x / 2, 10)); }
  // A tap on the list row of one dish line.
  void ClickLine(CDlgItemOrder* t, long long orderDetailId) {
    const auto& lines = t->List()->Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].IsDish() || lines[i].orderDetailId != orderDetailId) continue;
      const wxRect r = t->List()->RowRect(i);
      ASSERT_FALSE(r.IsEmpty()) << orderDetailId;
      ClickAt(t->List()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
      return;
    }
    FAIL() << "no line " << orderDetailId;
  }
  // The texts of the ticket's list.
  static std::vector<std::wstring> LineTexts(const CDlgItemOrder* t) {
    std::vector<std::wstring> out;
    for (const auto& l : t->List()->Lines()) out.push_back(l.text);
    return out;
  }

  // The JSON texts of the task files in the print folder, sorted.
  std::string TaskFiles() { return kitchenwin::TaskFiles(printDir_); }
  void ClearTaskFiles() { kitchenwin::ClearTaskFiles(printDir_); }

  // The kitchen ticket of lines of one order: a dish's own ticket (single)
  // or an order's ticket.
  std::string Ticket(int head, std::vector<int> lines, bool single) {
    std::map<int, std::string> items = {
        {101, "{\"num\":1.00,\"name\":\"牛肉面\",\"name2\":\"Beef noodles\",\"total\":28.00,\"price\":28.00,"
              "\"unit\":\"碗\",\"desc\":\"" +
                  std::string(single ? " " : "") + "加蛋 x 1\"}"},
        {102, "{\"num\":2.00,\"name\":\"宫保鸡丁\",\"name2\":\"Kung pao chicken\",\"total\":0.00,\"price\":0.00,"
              "\"unit\":\"份\",\"desc\":\"少辣\"}"},
        {103, "{\"num\":1.50,\"name\":\"扬州炒饭\",\"name2\":\"Fried rice\",\"total\":0.00,\"price\":0.00,"
              "\"unit\":\"份\"}"},
    };
    const std::string time = testdb::Scalar(
        "SELECT DATE_FORMAT(order_start_time, '%Y-%m-%d %H:%i') FROM order_head WHERE order_head_id = " +
        std::to_string(head));
    std::map<int, std::string> heads = {
        {1, "\"serial\":1,\"tbl_name\":\"A5\",\"emp_name\":\"Li\",\"tbl_id\":5,\"chk_num\":1001,\"gst_num\":4,"
            "\"time\":\"" + time + "\",\"remark\":\"快\""},
    };
    std::string out = "{\"template\":\"send_order\",\"printer_type\":3,\"paper_width\":80,\"printer\":\"192.168.1.87\","
                      "\"head\":\"" + text::ToUtf8(g_Language.GetString(267)) + "\"," + heads.at(head) + ",\"items\":[";
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + items.at(lines[i]);
    return out + "]}";
  }

  void Screenshot(const std::string& name) { kitchenwin::Screenshot(win_, name); }

  testsupport::TempDir dir_{"ui_orders"};
  fs::path printDir_;
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  TestWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(OrderViewTest, TicketsShowTheSeededOrdersWithTheirHeadersAndSections) {
  SeedOrders();
  testdb::Exec("UPDATE order_detail SET is_make = 1, end_time = NOW() WHERE order_detail_id = 101");
  Configure(0);
  TestWindow* w = StartOrderView();

  // Oldest first, the history order among them; five tickets in one row.
  EXPECT_EQ(w->Tickets().size(), 5u);
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{1, 3, 2}));
  EXPECT_EQ(w->Tickets()[0]->GetSize(), wxSize(336, 795));

  // Eat type, table, guests, clock, check, member, total quantity.
  CDlgItemOrder* a = TicketOf(1);
  ASSERT_NE(a, nullptr);
  const auto ha = a->HeaderTexts();
  EXPECT_EQ(ha[0], T(182));
  EXPECT_EQ(ha[1], L"A5");
  EXPECT_EQ(ha[2], L"4");
  EXPECT_GE(a->WaitingSeconds(), 20 * 60);
  EXPECT_EQ(ha[3].substr(0, 3), L"20:");
  EXPECT_TRUE(a->IsOverdue());
  EXPECT_EQ(ha[4], L"1001");
  EXPECT_EQ(ha[5], L"");
  EXPECT_EQ(ha[6], L"3");  // 1 + 2; the egg is a condiment
  // Remark, the unfinished kung pao chicken, the finished noodles with
  // their egg, the payment.
  EXPECT_EQ(LineTexts(a), (std::vector<std::wstring>{
                              L"0|" + T(159) + L":快", L"1|" + T(257), L"|2份|宫保鸡丁\n>少辣|", L"2|" + T(258),
                              L"|1碗|牛肉面\n>加蛋 x 1|", L"3|" + T(259)}));
  EXPECT_TRUE(a->List()->IsSelectMode());
  // Every row, a header too, at least 40 high.
  for (size_t i = 0; i < a->List()->Lines().size(); ++i) EXPECT_GE(a->List()->RowHeight(i), ScaleY(40)) << i;

  CDlgItemOrder* b = TicketOf(2);
  ASSERT_NE(b, nullptr);
  const auto hb = b->HeaderTexts();
  EXPECT_EQ(hb[0], T(181));
  EXPECT_EQ(hb[1], L"");  // no table
  EXPECT_EQ(hb[2], L"");  // no guest count
  EXPECT_EQ(hb[4], L"1002");
  EXPECT_EQ(hb[5], L"13800001234");
  EXPECT_EQ(hb[6], L"1");
  EXPECT_EQ(LineTexts(b), (std::vector<std::wstring>{L"1|" + T(257), L"|1.50份|扬州炒饭|", L"3|" + T(259)}));

  EXPECT_EQ(TicketOf(3)->View().tableType, 2);
  EXPECT_EQ(TicketOf(3)->HeaderTexts()[1], L"B2");

  // Counters, page label, the order view's buttons.
  EXPECT_EQ(w->Button(ids::kUnfinishedOrders)->GetLabel(), wxString(T(290) + L" (3)"));
  EXPECT_EQ(w->GetPageLabel(), "1/1");
  EXPECT_TRUE(w->IsLastPage());
  EXPECT_TRUE(w->Button(ids::kCall)->IsShown());
  EXPECT_TRUE(w->Button(ids::kDone)->IsShown());
  EXPECT_FALSE(w->Button(ids::kSelectAll)->IsShown());
  EXPECT_FALSE(w->Button(ids::kPrint)->IsShown());

  // The clocks move on with the window's tick.
  const long long before = b->WaitingSeconds();
  EXPECT_TRUE(PumpUntil([&] { return b->WaitingSeconds() > before; }, 3000));
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
  Screenshot("ui_order_view.png");
}

TEST_F(OrderViewTest, ALineTapMarksItsDishDoneWithItsTicketAndBack) {
  SeedOrders();
  Configure(1);
  ClearTaskFiles();
  StartOrderView();
  ClickLine(TicketOf(1), 102);
  EXPECT_EQ("101=N 102=1@ 103=N 105=N 301=N", LineStates());
  EXPECT_EQ(Sorted({Ticket(1, {102}, true)}), TaskFiles());
  // The kung pao chicken moved to the finished section.
  WaitPainted();
  EXPECT_EQ(LineTexts(TicketOf(1))[4], L"|2份|宫保鸡丁\n>少辣|");
  EXPECT_EQ(TicketOf(1)->View().unfinishedIds, (std::set<long long>{101}));

  // A tap on a finished line puts the dish back, printing nothing.
  PumpFor(500);
  ClearTaskFiles();
  ClickLine(TicketOf(1), 102);
  EXPECT_EQ("101=N 102=N 103=N 105=N 301=N", LineStates());
  EXPECT_EQ("", TaskFiles());
  WaitPainted();
  EXPECT_EQ(TicketOf(1)->View().unfinishedIds, (std::set<long long>{101, 102}));

  // The kung pao chicken again, then the order's last dish: each prints
  // its own ticket, then the whole order prints once and leaves the
  // unfinished view.
  PumpFor(500);
  ClearTaskFiles();
  ClickLine(TicketOf(1), 102);
  WaitPainted();
  PumpFor(500);
  ClickLine(TicketOf(1), 101);
  EXPECT_TRUE(PumpUntil([&] { return TicketOf(1) == nullptr; }, 5000));
  PumpFor(200);
  EXPECT_EQ(Sorted({Ticket(1, {102}, true), Ticket(1, {101}, true), Ticket(1, {101, 102}, false)}), TaskFiles());
  EXPECT_EQ("1@", HeadState(1));
  EXPECT_EQ("101=1@ 102=1@ 103=N 105=N 301=N", LineStates());
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{3, 2}));
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
}

TEST_F(OrderViewTest, ASecondTapOnTheSelectedLineIsStillATap) {
  SeedOrders();
  Configure(0);
  TestWindow* w = StartOrderView();
  w->holdLineReports = true;  // nothing refills the list between the taps
  ClickLine(TicketOf(2), 103);
  ASSERT_EQ(w->heldLines, (std::vector<long long>{103}));
  EXPECT_EQ(TicketOf(2)->List()->GetSelection(), 1);
  PumpFor(550);
  ClickLine(TicketOf(2), 103);
  EXPECT_EQ(w->heldLines, (std::vector<long long>{103, 103}));
  // A tap on a header line reports nothing.
  PumpFor(550);
  const wxRect header = TicketOf(2)->List()->RowRect(0);
  ClickAt(TicketOf(2)->List()->ClientToScreen(header.GetPosition() + wxPoint(5, 5)));
  EXPECT_EQ(w->heldLines.size(), 2u);
  // Two taps in quick succession, on two tickets: only the first is taken.
  PumpFor(550);
  auto tapDish = [](CDlgItemOrder* t, long long id) {
    const auto& lines = t->List()->Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].orderDetailId != id) continue;
      const wxRect r = t->List()->RowRect(i);
      t->List()->TapAt(wxPoint(r.x + 5, r.y + r.height / 2));
    }
  };
  tapDish(TicketOf(2), 103);
  tapDish(TicketOf(1), 101);
  EXPECT_EQ(w->heldLines, (std::vector<long long>{103, 103, 103}));
  PumpFor(550);
  tapDish(TicketOf(1), 101);
  EXPECT_EQ(w->heldLines, (std::vector<long long>{103, 103, 103, 101}));
}

TEST_F(OrderViewTest, ATicketTapSelectsItsOrderAndDoneCompletesItWithOnePrintout) {
  SeedOrders();
  Configure(1);
  ClearTaskFiles();
  TestWindow* w = StartOrderView();
  ClickTicket(TicketOf(1));
  EXPECT_TRUE(TicketOf(1)->IsSelected());
  ClickTicket(TicketOf(2));
  ClickTicket(TicketOf(2));  // a second tap deselects
  EXPECT_FALSE(TicketOf(2)->IsSelected());

  // The selection stays with the order: another screen completes the
  // history order between them, and the tickets move.
  testdb::Exec("UPDATE history_order_head SET is_make = 1 WHERE order_head_id = 3;\n"
               "UPDATE history_order_detail SET is_make = 1 WHERE order_head_id = 3");
  w->RefreshPage();
  WaitPainted();
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{1, 2}));
  EXPECT_TRUE(TicketOf(1)->IsSelected());
  EXPECT_FALSE(TicketOf(2)->IsSelected());

  w->Action(ids::kDone);
  EXPECT_EQ("101=1@ 102=1@ 103=N 105=N 301=1", LineStates());
  EXPECT_EQ("1@", HeadState(1));
  EXPECT_EQ(Sorted({Ticket(1, {101, 102}, false)}), TaskFiles());
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{2}));
  EXPECT_FALSE(TicketOf(2)->IsSelected());
  // Done with nothing selected does nothing.
  w->Action(ids::kDone);
  EXPECT_EQ(Sorted({Ticket(1, {101, 102}, false)}), TaskFiles());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");

  // Send notice hands each selected order to the notices and leaves the
  // ticket selected; without the SMS settings the installer is told once.
  TicketOf(2)->SetSelected(true);
  w->Action(ids::kSendNotice);
  EXPECT_TRUE(TicketOf(2)->IsSelected());
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Send notice: order 2 has no notice queued"));
  EXPECT_LE(messages_.count(), 1u);
  EXPECT_EQ("N", HeadState(2));
}

// A POS that counts its orders beyond INT (its id columns BIGINT): the
// ticket shows the order with its lines, a line tap and Done reach the
// order's own rows, and Call stores its call once ixo_call is widened too.
TEST_F(OrderViewTest, AnOrderBeyondIntIsShownCompletedAndCalled) {
  const std::string big = "4294967301";  // 2^32 + 5: cut to 32 bits it is order 5
  testdb::Exec(
      "ALTER TABLE order_head MODIFY order_head_id BIGINT NOT NULL AUTO_INCREMENT;\n"
      "ALTER TABLE order_detail MODIFY order_head_id BIGINT NOT NULL;\n"
      "ALTER TABLE history_order_head MODIFY order_head_id BIGINT NOT NULL;\n"
      "ALTER TABLE history_order_detail MODIFY order_head_id BIGINT NOT NULL;\n"
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1), (8, '宫保鸡丁', 'Kung pao chicken', 0, 1);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, eat_type,"
      " order_start_time) VALUES (" + big + ", 1, '77', 5, 'A5', 0, NOW() - INTERVAL 20 MINUTE),"
      " (5, 1, '5', 6, 'A6', 0, NOW() - INTERVAL 10 MINUTE);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, order_time, eat_type, condiment_belong_item) VALUES"
      " (201, " + big + ", 1, 7, '牛肉面', 1, '碗', NOW() - INTERVAL 14 MINUTE, 0, 0),"
      " (202, " + big + ", 1, 8, '宫保鸡丁', 1, '份', NOW() - INTERVAL 14 MINUTE, 0, 0),"
      " (205, 5, 1, 8, '宫保鸡丁', 1, '份', NOW() - INTERVAL 5 MINUTE, 0, 0)");
  Configure(0);
  // The call table widened as its box says, before the screen starts.
  {
    CDBManager db;
    ASSERT_TRUE(db.Connect(false));
    ASSERT_TRUE(db.PrepareTables());
  }
  testdb::Exec("ALTER TABLE ixo_call MODIFY order_head_id BIGINT, MODIFY check_id BIGINT");
  TestWindow* w = StartOrderView();
  const long long id = 4294967301LL;
  ASSERT_NE(nullptr, TicketOf(id));
  std::vector<long long> lines;
  for (const auto& l : TicketOf(id)->List()->Lines())
    if (l.IsDish()) lines.push_back(l.orderDetailId);
  EXPECT_EQ((std::vector<long long>{201, 202}), lines);
  EXPECT_FALSE(log_.Has(log4cplus::WARN_LOG_LEVEL, "order lines not loaded"));

  // Call, then a tap on one line, then Done on the order.
  ClickTicket(TicketOf(id));
  w->Action(ids::kCall);
  EXPECT_EQ("1", testdb::Scalar("SELECT COUNT(*) FROM ixo_call WHERE order_head_id = " + big));
  EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM ixo_call WHERE order_head_id = 5"));
  WaitPainted();
  ClickLine(TicketOf(id), 201);
  ASSERT_TRUE(PumpUntil([&] { return LineStates().find("201=1@") != std::string::npos; }, 5000)) << LineStates();
  WaitPainted();
  ClickTicket(TicketOf(id));
  ASSERT_TRUE(TicketOf(id)->IsSelected());
  w->Action(ids::kDone);
  EXPECT_EQ("201=1@ 202=1@ 205=N", LineStates());
  EXPECT_EQ("1@", testdb::Scalar("SELECT CONCAT(is_make, IF(ixo_time_true IS NULL, '', '@')) FROM order_head "
                                 "WHERE order_head_id = " + big));
  EXPECT_EQ("N", HeadState(5)) << "order 5 is another order";
  // A completed order is no longer called.
  EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM ixo_call"));
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{5}));
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
}

TEST_F(OrderViewTest, RestoreInTheDoneViewAndSelectAllOverTheCalledOrders) {
  SeedOrders();
  Configure(1);
  ClearTaskFiles();
  TestWindow* w = StartOrderView();
  // Order 1 was done 18 minutes after it was ordered (ixo_time_true is the
  // window's own column, made at its start).
  testdb::Exec("UPDATE order_head SET is_make = 1, ixo_time_true = NOW() - INTERVAL 2 MINUTE WHERE order_head_id = 1;\n"
               "UPDATE order_detail SET is_make = 1, end_time = '" + std::string(kKeptTime) +
               "' WHERE order_detail_id IN (101, 102)");
  w->RefreshPage();
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{3, 2}));

  Click(w->Button(ids::kDoneOrders));
  WaitPainted();
  ASSERT_EQ(ShownOrders(), (std::vector<long long>{1}));
  CDlgItemOrder* done = TicketOf(1);
  EXPECT_EQ(w->Button(ids::kDone)->GetLabel(), wxString(T(132)));
  // The time it took (18 minutes), no clock on the ticket, the list only shows.
  EXPECT_FALSE(done->View().clockRuns);
  EXPECT_EQ(done->View().waitingSeconds / 60, 18);
  EXPECT_EQ(done->HeaderTexts()[3], L"");
  EXPECT_FALSE(done->List()->IsSelectMode());
  // A tap on the list is a tap on the ticket.
  Click(done->List());
  EXPECT_TRUE(done->IsSelected());
  w->Action(ids::kDone);
  EXPECT_EQ("N", HeadState(1).substr(0, 1));
  EXPECT_EQ("101=NK 102=NK 103=N 105=N 301=N", LineStates());
  EXPECT_EQ("", TaskFiles());
  EXPECT_TRUE(ShownOrders().empty());

  // Called orders: Select all takes every ticket, and off again.
  testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, check_number, create_time) VALUES"
               " (1, 1, 1001, NOW()), (2, 1, 1002, NOW())");
  Click(w->Button(ids::kCalledOrders));
  WaitPainted();
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{1, 2}));
  EXPECT_TRUE(w->Button(ids::kSelectAll)->IsShown());
  EXPECT_FALSE(w->Button(ids::kDone)->IsShown());
  w->Action(ids::kSelectAll);
  EXPECT_TRUE(TicketOf(1)->IsSelected() && TicketOf(2)->IsSelected());
  EXPECT_EQ(w->Button(ids::kSelectAll)->GetLabel(), wxString(T(282) + L" (2)"));
  w->Action(ids::kSelectAll);
  EXPECT_FALSE(TicketOf(1)->IsSelected() || TicketOf(2)->IsSelected());
  EXPECT_EQ(w->Button(ids::kSelectAll)->GetLabel(), wxString(T(282)));
  // Done is not an action of the called orders.
  TicketOf(1)->SetSelected(true);
  w->Action(ids::kDone);
  EXPECT_EQ("101=NK 102=NK 103=N 105=N 301=N", LineStates());
  EXPECT_EQ(0u, messages_.count()) << (messages_.count() ? text::ToUtf8(messages_.messages()[0].text) : "");
}

TEST_F(OrderViewTest, PagesThroughTheOrdersAndStepsBackWhenTheyVanish) {
  SeedManyOrders(12);
  Configure(0);
  TestWindow* w = StartOrderView();
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{11, 12, 13, 14, 15}));
  EXPECT_EQ(w->GetPageLabel(), "1/3");
  EXPECT_EQ(w->Button(ids::kUnfinishedOrders)->GetLabel(), wxString(T(290) + L" (12)"));
  Click(w->Button(ids::kNextPage));
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{16, 17, 18, 19, 20}));
  w->NextPage();
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{21, 22}));
  EXPECT_EQ(w->GetPageLabel(), "3/3");
  EXPECT_TRUE(w->IsLastPage());
  w->NextPage();
  EXPECT_EQ(w->GetPage(), 2);
  // A selection does not follow a page change.
  TicketOf(21)->SetSelected(true);
  w->PreviousPage();
  EXPECT_EQ(ShownOrders(), (std::vector<long long>{16, 17, 18, 19, 20}));
  for (CDlgItemOrder* t : Shown()) EXPECT_FALSE(t->IsSelected());
  w->NextPage();
  // Another screen completes the last page's orders: the page before at once.
  testdb::Exec("UPDATE order_head SET is_make = 1 WHERE order_head_id IN (21, 22)");
  w->RefreshPage();
  EXPECT_TRUE(PumpUntil([&] { return w->GetPage() == 1 && ShownOrders().size() == 5u; }, 5000));
  EXPECT_EQ(w->GetPageLabel(), "2/2");
  EXPECT_TRUE(w->IsLastPage());
}

TEST_F(OrderViewTest, ARefillLeavesNoTextOfThePreviousOrder) {
  SeedOrders();
  Configure(0);
  TestWindow* w = StartOrderView();
  ASSERT_EQ(ShownOrders(), (std::vector<long long>{1, 3, 2}));
  EXPECT_EQ(w->Tickets()[0]->HeaderTexts()[2], L"4");
  // Orders 1 and 3 are done elsewhere: the first ticket now shows order 2,
  // which has no table, no guest count and no remark.
  testdb::Exec("UPDATE order_head SET is_make = 1 WHERE order_head_id = 1;\n"
               "UPDATE history_order_head SET is_make = 1 WHERE order_head_id = 3");
  w->RefreshPage();
  CDlgItemOrder* first = w->Tickets()[0];
  ASSERT_EQ(first->View().orderHeadId, 2);
  const auto h = first->HeaderTexts();
  EXPECT_EQ(h[1], L"");
  EXPECT_EQ(h[2], L"");
  EXPECT_EQ(h[4], L"1002");
  EXPECT_EQ(h[5], L"13800001234");
  EXPECT_FALSE(first->View().tableShown);
  EXPECT_EQ(LineTexts(first).front(), L"1|" + T(257));
  // The tickets beyond the orders are hidden and hold nothing.
  EXPECT_FALSE(w->Tickets()[1]->IsShown());
  EXPECT_EQ(w->Tickets()[1]->GetOrder(), nullptr);
  EXPECT_TRUE(w->Tickets()[1]->List()->Lines().empty());
}

TEST_F(OrderViewTest, ALineTapAfterARefreshNeverFallsOnAnotherOrdersLine) {
  SeedOrders();
  Configure(0);
  TestWindow* w = StartOrderView();
  CDlgItemOrder* first = w->Tickets()[0];
  ASSERT_EQ(first->View().orderHeadId, 1);
  ASSERT_TRUE(first->List()->IsPainted());
  // A refresh that changes nothing leaves the lines tappable at once.
  w->RefreshPage();
  EXPECT_TRUE(first->List()->IsPainted());
  // Where the cook sees the header of order 1's unfinished section (a tap
  // there does nothing).
  const wxRect row = first->List()->RowRect(1);
  ASSERT_FALSE(first->List()->Lines()[1].IsDish());
  const wxPoint point(row.x + row.width / 2, row.y + row.height / 2);

  // Order 1 is done elsewhere; the refresh moves order 3 into the first
  // ticket, and its dish into the row the cook is about to tap.
  testdb::Exec("UPDATE order_head SET is_make = 1 WHERE order_head_id = 1");
  w->RefreshPage();
  ASSERT_EQ(first->View().orderHeadId, 3);
  ASSERT_EQ(first->List()->Lines()[1].orderDetailId, 301);
  ASSERT_FALSE(first->List()->IsPainted());
  // The tap lands before the screen has shown the new order: dropped.
  first->List()->TapAt(point);
  EXPECT_EQ("101=N 102=N 103=N 105=N 301=N", LineStates());
  EXPECT_TRUE(log_.Has(log4cplus::INFO_LOG_LEVEL, "ticket line tap dropped"));

  // Once shown, a tap acts on the line it shows, with that line's own ids.
  WaitPainted();
  PumpFor(550);
  w->holdLineReports = true;
  const auto& lines = first->List()->Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].IsDish()) continue;
    const wxRect r = first->List()->RowRect(i);
    first->List()->TapAt(wxPoint(r.x + 5, r.y + r.height / 2));
    break;
  }
  EXPECT_EQ(w->heldLines, (std::vector<long long>{301}));

  // A report carries its own ids: acted on after a refresh that moved the
  // tickets, it still changes its own line only.
  kitchen::TicketLine kept = first->List()->Lines()[1];
  ASSERT_EQ(kept.orderDetailId, 301);
  testdb::Exec("UPDATE history_order_head SET is_make = 1 WHERE order_head_id = 3");
  w->RefreshPage();
  ASSERT_EQ(first->View().orderHeadId, 2);
  w->holdLineReports = false;
  w->OnOrderLineDone(kept);
  EXPECT_EQ("101=N 102=N 103=N 105=N 301=1@", LineStates());
}

TEST_F(OrderViewTest, TheOrderDetailsOfALineOpenForItsOrder) {
  SeedOrders();
  Configure(0);
  TestWindow* w = StartOrderView();
  CDataOrderDetail line = TicketOf(1)->List()->Lines()[2].record;
  ASSERT_EQ(line.FieldOrEmpty(L"order_detail_id"), L"101");
  // The dialog is modal: a timer looks at it and closes it.
  long shownHead = 0;
  int shownLines = -1;
  const int before = w->GetRefreshCount();
  int refreshesWhileOpen = -1;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* dlg = dynamic_cast<CDlgOrder*>(top);
      if (!dlg || !dlg->IsModal()) continue;
      shownHead = dlg->GetOrderHeadId();
      shownLines = dlg->Lines()->GetItemCount();
      // A refresh asked for meanwhile waits for the dialog.
      w->RefreshPage();
      refreshesWhileOpen = w->GetRefreshCount() - before;
      dlg->EndModal(wxID_OK);
      closer.Stop();
      return;
    }
  });
  closer.Start(50);
  w->OnShowOrder(line);
  closer.Stop();
  EXPECT_EQ(shownHead, 1);
  EXPECT_GE(shownLines, 2);
  EXPECT_EQ(refreshesWhileOpen, 0);
  EXPECT_TRUE(PumpUntil([&] { return w->GetRefreshCount() > before; }, 3000));
}

}  // namespace
