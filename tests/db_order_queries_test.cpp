// The order view's statements against the POS database: pages of order heads
// by show type (ordering, paging, the history tables, the display window, the
// print classes), searches by check number, counts, an order's lines by its
// head, and the fill of the order-details popup; with their error forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/RefData.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

// Menu: 10 Noodles and 12 a set-menu header (item_type 5) of station 1,
// 11 Tea of station 2, 20 Sugar a condiment of station 1.
const char* const kMenu =
    "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES "
    "(10, 'Noodles', 'Mian', 0, 1), (11, 'Tea', 'Cha', 0, 2), (12, 'Set', '', 5, 1), (20, 'Sugar', 'Tang', 0, 1)";

// Heads: id, check number, eat type, minutes since the start, is_make,
// ixo_show, minutes since completion. One statement, so that "minutes ago"
// means the same instant for every row (heads 1 and 3 start together).
const char* const kCurrentHeads =
    "INSERT INTO order_head (order_head_id, check_id, check_number, eat_type, order_start_time, is_make, ixo_show, "
    "ixo_time_true) VALUES "
    "(1, 1, '12', 1, NOW() - INTERVAL 50 MINUTE, NULL, 1, NULL),"
    "(2, 1, '123', 1, NOW() - INTERVAL 40 MINUTE, 0, 0, NULL),"
    "(3, 1, '15', 0, NOW() - INTERVAL 50 MINUTE, NULL, 5, NULL),"
    "(4, 1, '21', 1, NOW() - INTERVAL 20 MINUTE, 3, 0, NULL),"
    "(5, 1, '16', 1, NOW() - INTERVAL 35 MINUTE, 1, 0, NOW() - INTERVAL 5 MINUTE),"
    "(6, 1, '17', 1, NOW() - INTERVAL 45 MINUTE, 2, 0, NOW() - INTERVAL 2 MINUTE),"
    "(7, 1, '1%', 1, NOW() - INTERVAL 10 MINUTE, NULL, 0, NULL),"
    "(8, 1, '31', 1, NOW() - INTERVAL 15 MINUTE, NULL, 0, NULL),"
    "(10, 1, '41', 1, NOW() - INTERVAL 600 MINUTE, NULL, 0, NULL),"
    "(11, 1, '42', 1, NOW() - INTERVAL 5 MINUTE, NULL, 0, NULL),"
    "(12, 1, '43', 1, NOW() - INTERVAL 5 MINUTE, NULL, 0, NULL),"
    "(13, 1, '44', 1, NOW() - INTERVAL 5 MINUTE, NULL, 0, NULL)";

// Lines: one per head; 8 has only a tea (station 2); 10 lies before the
// display window; 11 only a returned line, 12 only a set-menu header, 13 only
// a line not sent to the kitchen.
const char* const kCurrentLines =
    "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity, "
    "is_make, is_return_item, is_send, order_time) VALUES "
    "(101, 1, 1, 10, 'Noodles', 1, NULL, 0, 1, NOW() - INTERVAL 50 MINUTE),"
    "(201, 2, 1, 10, 'Noodles', 1, 0, 0, 1, NOW() - INTERVAL 40 MINUTE),"
    "(301, 3, 1, 10, 'Noodles', 1, NULL, 0, 1, NOW() - INTERVAL 50 MINUTE),"
    "(302, 3, 1, 11, 'Tea', 1, NULL, 0, 1, NOW() - INTERVAL 50 MINUTE),"
    "(401, 4, 1, 10, 'Noodles', 1, 3, 0, 1, NOW() - INTERVAL 20 MINUTE),"
    "(501, 5, 1, 10, 'Noodles', 1, 1, 0, 1, NOW() - INTERVAL 35 MINUTE),"
    "(601, 6, 1, 10, 'Noodles', 1, 2, 0, 1, NOW() - INTERVAL 45 MINUTE),"
    "(701, 7, 1, 10, 'Noodles', 1, NULL, 0, 1, NOW() - INTERVAL 10 MINUTE),"
    "(801, 8, 1, 11, 'Tea', 1, NULL, 0, 1, NOW() - INTERVAL 15 MINUTE),"
    "(1001, 10, 1, 10, 'Noodles', 1, NULL, 0, 1, NOW() - INTERVAL 600 MINUTE),"
    "(1101, 11, 1, 10, 'Noodles', 1, NULL, 1, 1, NOW() - INTERVAL 5 MINUTE),"
    "(1201, 12, 1, 12, 'Set', 1, NULL, 0, 1, NOW() - INTERVAL 5 MINUTE),"
    "(1301, 13, 1, 10, 'Noodles', 1, NULL, 0, 0, NOW() - INTERVAL 5 MINUTE)";

// History: 20 an unfinished take-away, 21 an unfinished dine-in (eat type 0:
// listed only with the end-show setting), 22 a finished take-away.
const char* const kHistoryHeads =
    "INSERT INTO history_order_head (order_head_id, check_id, check_number, eat_type, order_start_time, is_make, "
    "ixo_show, ixo_time_true) VALUES "
    "(20, 1, '18', 1, NOW() - INTERVAL 25 MINUTE, NULL, 0, NULL),"
    "(21, 1, '19', 0, NOW() - INTERVAL 28 MINUTE, NULL, 0, NULL),"
    "(22, 1, '125', 1, NOW() - INTERVAL 30 MINUTE, 1, 0, NOW() - INTERVAL 1 MINUTE)";
const char* const kHistoryLines =
    "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, "
    "quantity, is_make, is_return_item, is_send, order_time) VALUES "
    "(2001, 20, 1, 10, 'Noodles', 1, NULL, 0, 1, NOW() - INTERVAL 25 MINUTE),"
    "(2101, 21, 1, 10, 'Noodles', 1, NULL, 0, 1, NOW() - INTERVAL 28 MINUTE),"
    "(2201, 22, 1, 10, 'Noodles', 1, 1, 0, 1, NOW() - INTERVAL 30 MINUTE)";

std::string Texts(const testsupport::RecordingNotifier& notes) {
  std::string all;
  for (const MessageRequest& m : notes.messages()) all += text::ToUtf8(m.text) + "\n";
  return all;
}

// The entries of a condiment text, sorted.
std::vector<std::wstring> Pieces(const std::wstring& joined) {
  std::vector<std::wstring> out;
  size_t start = 0;
  for (size_t comma; (comma = joined.find(L',', start)) != std::wstring::npos; start = comma + 1)
    out.push_back(joined.substr(start, comma - start));
  out.push_back(joined.substr(start));
  std::sort(out.begin(), out.end());
  return out;
}

// A page of heads as the order view holds it.
struct Page {
  explicit Page(size_t n = 12) {
    for (size_t i = 0; i < n; ++i) orders.push_back(std::make_unique<CDataOrder>());
  }
  std::vector<CDataOrderHead*> heads() {
    std::vector<CDataOrderHead*> out;
    for (auto& o : orders) out.push_back(&o->head);
    return out;
  }
  // The check numbers of the first n heads.
  std::vector<std::string> Checks(int n) const {
    std::vector<std::string> out;
    for (int i = 0; i < n && i < static_cast<int>(orders.size()); ++i)
      out.push_back(text::ToUtf8(orders[static_cast<size_t>(i)]->head.FieldOrEmpty(L"check_number")));
    return out;
  }
  std::vector<std::unique_ptr<CDataOrder>> orders;
};

using Checks = std::vector<std::string>;

class DbOrderQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    testdb::Exec(kMenu);
    ResetRefData();
    db_.Connect(false);
    ASSERT_TRUE(db_.PrepareTables());
    db_.LoadDayStart();
    notes_.clear();
  }
  void TearDown() override { ResetRefData(); }

  void SeedAll() {
    testdb::Exec(kCurrentHeads);
    testdb::Exec(kCurrentLines);
    testdb::Exec(kHistoryHeads);
    testdb::Exec(kHistoryLines);
    // Called orders: 5 in the current tables, 20 in history.
    testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, create_time) VALUES (5, 1, NOW()), (20, 1, NOW())");
  }

  testsupport::RecordingNotifier notes_;
  CDBManager db_;
};

// ---- pages, searches and counts as one table ----------------------------------

struct PageCase {
  const char* what;
  int mode;              // 0 kitchen, 1 pass
  int showType;          // 0 unfinished, 1 suspended, 2 done, 3 called
  int endShow;
  bool history;          // false: the history heads with eat_type > 0 are gone
  const wchar_t* kitchenList;
  const wchar_t* search;  // null: LoadOrders
  bool exact;
  int offset, count;
  Checks expected;
  int expectedCount;  // CountOrders of the same settings; -1: not asked (searches, pages)
};

const PageCase kPageCases[] = {
    // Unfinished: oldest first, a tie goes to the larger ixo_show (15 before
    // 12); the history take-away in its place; the dine-in history order,
    // the old order, returned, set-header and unsent lines never.
    {"unfinished", 0, 0, 0, true, L"", nullptr, false, 0, 12, {"15", "12", "123", "18", "31", "1%"}, 6},
    {"unfinished, station 1 only", 0, 0, 0, true, L"1", nullptr, false, 0, 12, {"15", "12", "123", "18", "1%"}, 5},
    {"unfinished, end show", 0, 0, 1, true, L"", nullptr, false, 0, 12, {"15", "12", "123", "19", "18", "31", "1%"},
     7},
    {"unfinished, no history", 0, 0, 0, false, L"", nullptr, false, 0, 12, {"15", "12", "123", "31", "1%"}, 5},
    {"unfinished, page 2 of 2-ticket pages", 0, 0, 0, true, L"", nullptr, false, 2, 2, {"123", "18"}, -1},
    {"unfinished, last page", 0, 0, 0, true, L"", nullptr, false, 4, 2, {"31", "1%"}, -1},
    {"unfinished, beyond the last page", 0, 0, 0, true, L"", nullptr, false, 12, 12, {}, -1},
    {"suspended", 0, 1, 0, true, L"", nullptr, false, 0, 12, {"21"}, 1},
    // Done: the latest completion first; in the kitchen a passed order is done too.
    {"done", 0, 2, 0, true, L"", nullptr, false, 0, 12, {"125", "17", "16"}, 3},
    {"done, no history", 0, 2, 0, false, L"", nullptr, false, 0, 12, {"17", "16"}, 2},
    {"called", 0, 3, 0, true, L"", nullptr, false, 0, 12, {"16", "18"}, 2},
    {"pass: unfinished is made by the kitchen", 1, 0, 0, true, L"", nullptr, false, 0, 12, {"16", "125"}, 2},
    {"pass: done is passed", 1, 2, 0, true, L"", nullptr, false, 0, 12, {"17"}, 1},

    // Searches: the text is the whole pattern.
    {"search 12: not 123", 0, 0, 0, true, L"", L"12", false, 0, 12, {"12"}, -1},
    {"search 1%: every check from 1", 0, 0, 0, true, L"", L"1%", false, 0, 12, {"15", "12", "123", "18", "1%"}, -1},
    {"search 1_: two characters from 1", 0, 0, 0, true, L"", L"1_", false, 0, 12, {"15", "12", "18", "1%"}, -1},
    {"search 1% paged", 0, 0, 0, true, L"", L"1%", false, 1, 2, {"12", "123"}, -1},
    {"exact 1%: only the check named so", 0, 0, 0, true, L"", L"1%", true, 0, 12, {"1%"}, -1},
    {"exact 12 on page 3: one head", 0, 0, 0, true, L"", L"12", true, 24, 12, {"12"}, -1},
    {"exact 1 finds nothing", 0, 0, 0, true, L"", L"1", true, 0, 12, {}, -1},
    {"search in history", 0, 0, 0, true, L"", L"18", false, 0, 12, {"18"}, -1},
    {"search, no history", 0, 0, 0, false, L"", L"1%", false, 0, 12, {"15", "12", "123", "1%"}, -1},
    {"search text is no SQL", 0, 0, 0, true, L"", L"12' OR '1'='1", false, 0, 12, {}, -1},
    {"search suspended", 0, 1, 0, true, L"", L"2%", false, 0, 12, {"21"}, -1},
    {"search suspended, other check", 0, 1, 0, true, L"", L"12", false, 0, 12, {}, -1},
    {"search called", 0, 3, 0, true, L"", L"1%", false, 0, 12, {"16", "18"}, -1},
    {"search called, exact", 0, 3, 0, true, L"", L"18", true, 0, 12, {"18"}, -1},
    // The done view's search finds what the done view lists (a passed order too).
    {"search done", 0, 2, 0, true, L"", L"1%", false, 0, 12, {"17", "16", "125"}, -1},
    {"pass: search unfinished", 1, 0, 0, true, L"", L"1%", false, 0, 12, {"16", "125"}, -1},
};

TEST_F(DbOrderQueriesTest, PagesSearchesAndCountsByShowType) {
  SeedAll();
  for (const PageCase& c : kPageCases) {
    SCOPED_TRACE(c.what);
    testdb::Exec("DELETE FROM history_order_head");
    testdb::Exec(kHistoryHeads);
    if (!c.history) testdb::Exec("DELETE FROM history_order_head WHERE eat_type > 0");
    db_.SetKitchenMode(c.mode);
    db_.SetEndShow(c.endShow);
    db_.SetKitchenList(c.kitchenList);

    Page page;
    const int n = c.search ? db_.SearchOrders(c.search, c.exact, c.showType, c.offset, c.count, page.heads())
                           : db_.LoadOrders(c.showType, c.offset, c.count, page.heads());
    EXPECT_EQ(static_cast<int>(c.expected.size()), n);
    EXPECT_EQ(c.expected, page.Checks(n));
    for (int i = n; i < 12; ++i) EXPECT_TRUE(page.orders[static_cast<size_t>(i)]->head.Fields().empty()) << i;
    if (c.expectedCount >= 0) {
      EXPECT_EQ(c.expectedCount, db_.CountOrders(c.showType));
    }

    // Only a screen that reads history says so in its statement.
    const bool union_ = db_.OrderPageStatement(c.showType, 0, 12).find(L"union all") != std::wstring::npos;
    EXPECT_EQ(c.history || c.endShow != 0, union_);
  }
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrderQueriesTest, HeadsCarryTheirTableAndMember) {
  SeedAll();
  testdb::Exec(
      "INSERT INTO customer_order_notify (order_head_id, phone, is_notify) VALUES (1, '5550101', 1)");
  Page page;
  ASSERT_EQ(6, db_.LoadOrders(0, 0, 12, page.heads()));
  const CDataOrderHead& h12 = page.orders[1]->head;   // check 12, current tables, a member
  const CDataOrderHead& h18 = page.orders[3]->head;   // check 18, history
  EXPECT_EQ(L"12", h12.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(L"1", h12.FieldOrEmpty(L"tableType"));
  EXPECT_EQ(L"5550101", h12.FieldOrEmpty(L"vip_name"));
  EXPECT_EQ(L"1", h12.FieldOrEmpty(L"ixo_notify"));
  EXPECT_EQ(L"0", h12.FieldOrEmpty(L"is_approved"));
  EXPECT_EQ(L"18", h18.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(L"2", h18.FieldOrEmpty(L"tableType"));
  EXPECT_EQ(L"", h18.FieldOrEmpty(L"vip_name"));
}

TEST_F(DbOrderQueriesTest, APageNeverWritesPastTheHeadsItIsGiven) {
  SeedAll();
  Page two(2);
  EXPECT_EQ(2, db_.LoadOrders(0, 0, 12, two.heads()));
  EXPECT_EQ((Checks{"15", "12"}), two.Checks(2));
  // Null entries are passed over, their rows still count.
  Page page(3);
  std::vector<CDataOrderHead*> heads = page.heads();
  heads[1] = nullptr;
  EXPECT_EQ(3, db_.SearchOrders(L"1%", false, 0, 0, 3, heads));
  EXPECT_EQ(L"15", page.orders[0]->head.FieldOrEmpty(L"check_number"));
  EXPECT_TRUE(page.orders[1]->head.Fields().empty());
  EXPECT_EQ(L"123", page.orders[2]->head.FieldOrEmpty(L"check_number"));
}

// ---- an order's lines ------------------------------------------------------------

TEST_F(DbOrderQueriesTest, LinesOfAPageOrderComeFromTheTableItsHeadNames) {
  SeedAll();
  // A second noodles with sugar on the history order: 2 sugar on 2 noodles is 1 each.
  testdb::Exec(
      "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, "
      "quantity, condiment_belong_item, is_send, order_time) VALUES "
      "(2002, 20, 1, 10, 'Noodles', 2, 0, 1, NOW()), (2003, 20, 1, 20, 'Sugar', 2, 2002, 1, NOW())");
  struct Case {
    const wchar_t* kitchenList;
    const wchar_t* macro;  // COMBINE_CONDIMENT, null: not defined
    const wchar_t* condiments;
  } cases[] = {
      {L"", nullptr, L""}, {L"", L"0", L""}, {L"", L"1", L"Sugar x 1"}, {L"1", nullptr, L"Sugar x 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.kitchenList)) + (c.macro ? " macro set" : " no macro"));
    ResetRefData();
    if (c.macro) g_Macros[L"COMBINE_CONDIMENT"] = text::ToInt(c.macro);
    db_.SetKitchenList(c.kitchenList);
    Page page;
    ASSERT_GE(db_.SearchOrders(L"18", true, 0, 0, 12, page.heads()), 1);
    CDataOrder& order = *page.orders[0];
    ASSERT_EQ(CDBManager::OrderLines::Loaded, db_.LoadOrderLines(&order));
    ASSERT_EQ(3u, order.details.size());
    EXPECT_EQ(L"2002", order.details[1]->FieldOrEmpty(L"order_detail_id"));
    EXPECT_EQ(c.condiments, order.details[1]->FieldOrEmpty(L"condiment_priced"));
    EXPECT_EQ(std::wstring(c.condiments).empty() ? L"" : L"Tang x 1", order.details[1]->FieldOrEmpty(L"condiment_priced2"));
  }
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrderQueriesTest, CondimentTextsAreNotCutShort) {
  // Forty condiments with long names: far beyond the server's default of
  // 1024 bytes for a joined text.
  std::string menu = "INSERT INTO menu_item (item_id, item_name1, item_name2, print_class) VALUES ";
  std::string lines =
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity, "
      "condiment_belong_item, is_send, order_time) VALUES (100, 1, 1, 10, 'Noodles', 1, 0, 1, NOW())";
  std::vector<std::wstring> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Topping number " + std::to_string(i) + " with a long name " + std::string(40, 'x');
    menu += (i ? "," : "") + std::string("(") + std::to_string(100 + i) + ", '" + name + "', '', 1)";
    lines += ",(" + std::to_string(200 + i) + ", 1, 1, " + std::to_string(100 + i) + ", '" + name + "', 1, 100, 1, NOW())";
    expected.push_back(text::FromUtf8(name) + L" x 1");
  }
  testdb::Exec(menu);
  testdb::Exec(lines);
  // A server with MySQL's default joins at most 1024 bytes.
  testdb::Exec("SET GLOBAL group_concat_max_len = 1024");
  struct RestoreLength {
    ~RestoreLength() { testdb::Exec("SET GLOBAL group_concat_max_len = 1048576"); }
  } restore;
  ASSERT_TRUE(db_.Reconnect());
  testdb::Exec(
      "INSERT INTO order_head (order_head_id, check_id, check_number, eat_type, order_start_time) VALUES "
      "(1, 1, '7', 1, NOW())");
  std::sort(expected.begin(), expected.end());
  db_.SetKitchenList(L"1");
  CDataOrder order;
  db_.LoadOrderHeadByDetailId(&order.head, 100);
  ASSERT_EQ(CDBManager::OrderLines::Loaded, db_.LoadOrderLines(&order));
  ASSERT_FALSE(order.details.empty());
  // Every entry, whole; the statement leaves their order to the database.
  const std::wstring& joined = order.details[0]->FieldOrEmpty(L"condiment_priced");
  EXPECT_GT(text::ToUtf8(joined).size(), 3000u);
  EXPECT_EQ(expected, Pieces(joined));
  EXPECT_EQ(expected, Pieces(order.details[0]->FieldOrEmpty(L"condiment_priced2")));
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrderQueriesTest, AFinishedOrderOnAPageIsStampedOnceAndMovesToTheDoneView) {
  SeedAll();
  testdb::Exec("UPDATE order_detail SET is_make = 1 WHERE order_head_id = 2");
  Page page;
  ASSERT_EQ(6, db_.LoadOrders(0, 0, 12, page.heads()));
  CDataOrder& order = *page.orders[2];
  ASSERT_EQ(L"123", order.head.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(CDBManager::OrderLines::Loaded, db_.LoadOrderLines(&order));
  EXPECT_EQ(L"1", order.head.FieldOrEmpty(L"is_make"));
  EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_head WHERE order_head_id = 2"));
  EXPECT_EQ("NULL", testdb::Scalar("SELECT end_time FROM order_detail WHERE order_head_id = 2"));

  // The next refresh: it has left the unfinished view for the done view,
  // and loading it again stamps nothing.
  testdb::Exec("UPDATE order_head SET ixo_time_true = '2001-02-03 04:05:06', ixo_show = 7 WHERE order_head_id = 2");
  Page next;
  EXPECT_EQ(5, db_.LoadOrders(0, 0, 12, next.heads()));
  Page done;
  ASSERT_EQ(4, db_.LoadOrders(2, 0, 12, done.heads()));
  EXPECT_EQ("123", done.Checks(4)[3]);
  EXPECT_EQ(CDBManager::OrderLines::Loaded, db_.LoadOrderLines(done.orders[3].get()));
  EXPECT_EQ("2001-02-03 04:05:06", testdb::Scalar("SELECT ixo_time_true FROM order_head WHERE order_head_id = 2"));
  EXPECT_EQ("7", testdb::Scalar("SELECT ixo_show FROM order_head WHERE order_head_id = 2"));
}

TEST_F(DbOrderQueriesTest, AHeadWithoutATableOrIdsLoadsNoLines) {
  SeedAll();
  // No table holds line 999: the head keeps what it held, and has no table.
  CDataOrder missing;
  missing.head.GetField(L"check_number") = L"kept";
  EXPECT_EQ(0, db_.LoadOrderHeadByDetailId(&missing.head, 999));
  EXPECT_EQ(L"kept", missing.head.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(CDBManager::OrderLines::UnknownTable, db_.LoadOrderLines(&missing));
  EXPECT_TRUE(missing.details.empty());

  struct Case {
    const wchar_t *tableType, *headId, *checkId;
  } cases[] = {{L"3", L"1", L"1"}, {L"1", L"1 or 1=1", L"1"}, {L"1", L"1", L""}, {L"", L"1", L"1"}};
  for (const Case& c : cases) {
    CDataOrder order;
    order.head.GetField(L"tableType") = c.tableType;
    order.head.GetField(L"order_head_id") = c.headId;
    order.head.GetField(L"check_id") = c.checkId;
    EXPECT_EQ(CDBManager::OrderLines::UnknownTable, db_.LoadOrderLines(&order)) << text::ToUtf8(c.headId);
    EXPECT_TRUE(order.details.empty());
  }
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

// ---- the order-details popup ------------------------------------------------------

class RecordingPopup : public IOrderDialogFill {
 public:
  int FillHead(CRecordset& rs) override {
    heads.push_back(L"");
    if (rs.IsEOF()) return 0;
    CDataOrderHead h;
    h.Load(rs);
    heads.back() = h.FieldOrEmpty(L"check_number");
    return 1;
  }
  int FillItems(CRecordset& rs) override {
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext(), ++n) {
      CDataOrderDetail d;
      d.Load(rs);
      items.push_back(d.FieldOrEmpty(L"order_detail_id"));
    }
    return n;
  }
  std::vector<std::wstring> heads, items;
};

TEST_F(DbOrderQueriesTest, OrderDialogReadsCurrentOrElseHistoryTables) {
  SeedAll();
  testdb::Exec(
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, order_time) VALUES "
      "(102, 1, 1, 0, NOW()), (103, 1, 1, 11, NOW())");
  RecordingPopup current;
  db_.FillOrderDialog(1, &current, 1);
  EXPECT_EQ((std::vector<std::wstring>{L"12"}), current.heads);
  EXPECT_EQ((std::vector<std::wstring>{L"101", L"103"}), current.items);  // menu items only

  RecordingPopup history;
  db_.FillOrderDialog(20, &history, 1);
  EXPECT_EQ((std::vector<std::wstring>{L"", L"18"}), history.heads);
  EXPECT_EQ((std::vector<std::wstring>{L"2001"}), history.items);

  RecordingPopup none;
  EXPECT_EQ(0, db_.FillOrderDialogHead(1, L"order_head; DROP TABLE menu_item", &none, 1));
  EXPECT_EQ(0, db_.FillOrderDialogItems(1, L"menu_item", &none, 1));
  EXPECT_TRUE(none.heads.empty());
  EXPECT_EQ("4", testdb::Scalar("SELECT COUNT(*) FROM menu_item"));
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

// ---- error forms -------------------------------------------------------------------

TEST_F(DbOrderQueriesTest, AStatementErrorShowsTheErrorAndTheStatement) {
  SeedAll();
  testdb::Exec("RENAME TABLE customer_order_notify TO customer_order_notify_gone");
  Page page;
  EXPECT_EQ(0, db_.LoadOrders(0, 0, 12, page.heads()));
  ASSERT_EQ(2u, notes_.count()) << Texts(notes_);
  EXPECT_NE(std::wstring::npos, notes_.messages()[1].text.find(L"FROM order_head head"));

  notes_.clear();
  EXPECT_EQ(0, db_.SearchOrders(L"12", false, 0, 0, 12, page.heads()));
  ASSERT_EQ(2u, notes_.count()) << Texts(notes_);
  EXPECT_NE(std::wstring::npos, notes_.messages()[1].text.find(L"check_number LIKE ?"));

  notes_.clear();
  testdb::Exec("RENAME TABLE order_head TO order_head_gone");
  EXPECT_EQ(0, db_.CountOrders(0));
  ASSERT_EQ(2u, notes_.count()) << Texts(notes_);
  EXPECT_NE(std::wstring::npos, notes_.messages()[1].text.find(L"count(*)"));

  notes_.clear();
  RecordingPopup popup;
  EXPECT_EQ(0, db_.FillOrderDialogHead(1, L"order_head", &popup, 1));
  EXPECT_EQ(2u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrderQueriesTest, ALostConnectionAnswersMinusOne) {
  SeedAll();
  auto killOthers = [] {
    for (const auto& row : testdb::Query("SELECT ID FROM information_schema.PROCESSLIST"
                                         " WHERE ID <> CONNECTION_ID() AND USER = '" + testdb::User() + "'"))
      if (row[0]) testdb::Exec("KILL " + *row[0]);
  };
  db_.SetEndShow(1);  // no history probe before the page: the page itself meets the loss
  Page page;
  killOthers();
  EXPECT_EQ(-1, db_.LoadOrders(0, 0, 12, page.heads()));
  // No box: the window waits for the server by itself.
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);

  notes_.clear();
  ASSERT_TRUE(db_.Reconnect());
  killOthers();
  EXPECT_EQ(-1, db_.SearchOrders(L"12", true, 0, 0, 12, page.heads()));
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);

  notes_.clear();
  ASSERT_TRUE(db_.Reconnect());
  ASSERT_EQ(1, db_.SearchOrders(L"12", true, 0, 0, 12, page.heads()));
  killOthers();
  EXPECT_EQ(CDBManager::OrderLines::LostConnection, db_.LoadOrderLines(page.orders[0].get()));
}

}  // namespace
