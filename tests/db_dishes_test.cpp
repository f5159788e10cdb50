// CDBManager dish queries against the private MariaDB server; every row is
// placed relative to the server's NOW().
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Fills the test database with orders and dish lines of a chosen age and state, then checks which
// lines the manager's list, count and look-up calls give back. Rows go in as plain SQL through
// InsertHead and InsertLines; results come back through the fixture's db_ and are mostly compared
// as id lists, so the order counts as well as the content. SetUp fills menu_item before a test
// body runs, because InsertLines copies dish names from it. Settings such as the kitchen list stay
// on db_ from one step of a test to the next, so steps cannot be reordered freely. Many tests end
// by checking that the notifier is empty, which tells a query that found nothing from one that
// reported an error.
TARVOLIN_USE_TEST_DATABASE();

namespace {

std::string Narrow(const std::wstring& w) { return text::ToUtf8(w); }

// One dish line as the POS would write it.
struct Line {
  int id;
  int head;
  int item;                 // menu_item id
  // Written to the detail line's own eat_type column; the head has a separate one, set by
  // InsertHead.
  int eat = 0;
  int rush = 0;
  int belong = 0;           // condiment_belong_item
  // Pasted into the statement unquoted, so it is SQL text: "NULL" is a waiting dish, while "0" is
  // a stored value and does not count as waiting.
  const char* isMake = "NULL";
  int ageMinutes = 10;      // order_time = NOW() - age
  int endAgeMinutes = -1;   // end_time = NOW() - endAge; -1: NULL
  // SQL text like isMake, so a string needs its own quotes: "'bowl'" stores bowl, "''" stores an
  // empty string and "NULL" stores no value. Several tests depend on the difference between the
  // last two.
  const char* unit = "NULL";
  const char* description = "NULL";
  const char* quantity = "1";
  int returned = 0;
  int sent = 1;
  // Chooses the table the line goes to: history_order_detail when true, order_detail otherwise.
  bool history = false;
};

// All lines in one statement per table, so that they share one NOW().
void InsertLines(const std::vector<Line>& lines) {
  // One pass per table, each picking its own lines out of the mixed list, so a test can give
  // current and history lines in one call.
  for (bool history : {false, true}) {
    std::ostringstream sql;
    sql << "INSERT INTO " << (history ? "history_order_detail" : "order_detail")
        << " (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity, unit, description,"
           " order_time, eat_type, rush, condiment_belong_item, is_return_item, is_send, is_make, end_time) VALUES ";
    // Tells whether a row has been written in this pass. It places the commas between rows and, at
    // the end, skips the statement for a table without lines, since VALUES with nothing after it
    // is a syntax error.
    bool any = false;
    for (const Line& l : lines) {
      if (l.history != history) continue;
      // The name comes from a subselect on menu_item, so an item id that is not there would leave
      // the name NULL. The check_id is fixed at 1, the same value InsertHead writes, so line and
      // head agree on both keys.
      sql << (any ? "," : "") << "(" << l.id << "," << l.head << ",1," << l.item
          << ",(SELECT item_name1 FROM menu_item WHERE item_id=" << l.item << ")," << l.quantity << "," << l.unit << ","
          << l.description << ",NOW() - INTERVAL " << l.ageMinutes << " MINUTE," << l.eat << "," << l.rush << ","
          << l.belong << "," << l.returned << "," << l.sent << "," << l.isMake << ",";
      if (l.endAgeMinutes < 0) {
        sql << "NULL)";
      } else {
        sql << "NOW() - INTERVAL " << l.endAgeMinutes << " MINUTE)";
      }
      any = true;
    }
    if (any) testdb::Exec(sql.str());
  }
}

// The names follow from the ids: head 1 at table 7 gets check number C1 and table name T7, which
// later tests expect. The default start of 60 minutes ago lies inside the eight-hour display
// window.
void InsertHead(int id, int eat, int table, bool history = false, int startAgeMinutes = 60) {
  std::ostringstream sql;
  sql << "INSERT INTO " << (history ? "history_order_head" : "order_head")
      << " (order_head_id, check_id, check_number, table_id, table_name, eat_type, order_start_time, ixo_time)"
         " VALUES ("
      << id << ",1,'C" << id << "'," << table << ",'T" << table << "'," << eat << ",NOW() - INTERVAL "
      << startAgeMinutes << " MINUTE, '2024-05-01 09:05:00')";
  testdb::Exec(sql.str());
}

// Keeps the order of the rows, so a comparison with a literal list also checks the sorting of the
// statement.
std::vector<int> Ids(const std::vector<CDataOrderDetail*>& lines) {
  std::vector<int> ids;
  for (CDataOrderDetail* l : lines) ids.push_back(text::ToInt(l->GetField(L"order_detail_id")));
  return ids;
}

// Owns what the dish statements append.
struct LineList {
  // The loaders append raw pointers that the caller must delete; doing it in the destructor frees
  // them also when an ASSERT leaves the test early.
  ~LineList() { clear(); }
  void clear() {
    for (CDataOrderDetail* l : v) delete l;
    // Emptying the vector after the deletes lets a test reuse the list and keeps the destructor
    // from deleting the same lines twice.
    v.clear();
  }
  std::vector<CDataOrderDetail*> v;
};

// Gives each test a freshly reset database, a small menu and a connected manager whose day start
// is already loaded.
class DishesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    // The kitchen display adds this column itself at start-up.
    testdb::Exec("ALTER TABLE order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL");
    testdb::Exec("ALTER TABLE history_order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL");
    // The rows differ where the tests need it: Rice and Salt have no second name, item 3 is a set
    // meal, items 4 to 6 are the condiments, and item 7 has no print class. Changing a class or a
    // name here changes expected results in several tests.
    testdb::Exec(
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES "
        "(1, 'Noodles', '面条', 0, 1), (2, 'Rice', '', 0, 2), (3, 'Set meal', '', 5, 1),"
        "(4, 'Sugar', '糖', 3, 1), (5, 'Salt', '', 3, 1), (6, 'Pepper', '胡椒', 3, 1), (7, 'No class', '', 0, NULL)");
    // The day start is read from the database, so the connection has to come first; without one
    // the rest of the fixture would be meaningless, hence the ASSERT.
    ASSERT_TRUE(db_.Connect(false));
    db_.LoadDayStart();  // empty total_statistics: eight hours ago
    ASSERT_FALSE(db_.m_strStartTime.empty());
    // Drops whatever the set-up itself may have reported, so that a later count of 0 speaks for
    // the test's own calls.
    notifier_.clear();
  }

  // Checks that the returned count equals the number of lines appended, then copies the ids out
  // before the local list frees the lines. Table 0 means no table filter.
  std::vector<int> List(int showType, int table = 0) {
    LineList lines;
    const int count = db_.LoadItemList(showType, table, lines.v);
    EXPECT_EQ(count, static_cast<int>(lines.v.size()));
    return Ids(lines.v);
  }

  // Declared before db_, so it is constructed first and destroyed last and is there for the
  // manager's whole life.
  testsupport::RecordingNotifier notifier_;
  CDBManager db_;
};

using Ints = std::vector<int>;

// Covers the sort order and the state filter of the list. With priority on, the higher rush value
// leads and ids break ties: 104 (rush 2), 102 (rush 1), then 101 and 103. Finished lines go by end
// time: 106 ended 1 minute ago, 108 3 minutes, 107 and 105 both 5 minutes, so the higher id of the
// two comes first.
TEST_F(DishesTest, DishListOrderings) {
  InsertHead(1, 1, 7);
  InsertHead(2, 1, 3);
  InsertLines({
      {.id = 101, .head = 1, .item = 1, .ageMinutes = 30},
      {.id = 102, .head = 1, .item = 2, .rush = 1, .ageMinutes = 20},
      {.id = 103, .head = 2, .item = 1, .ageMinutes = 15},
      {.id = 104, .head = 2, .item = 1, .rush = 2, .ageMinutes = 12},
      {.id = 105, .head = 1, .item = 1, .isMake = "1", .endAgeMinutes = 5},
      {.id = 106, .head = 2, .item = 1, .isMake = "1", .endAgeMinutes = 1},
      {.id = 107, .head = 2, .item = 2, .isMake = "1", .endAgeMinutes = 5},
      {.id = 108, .head = 2, .item = 2, .isMake = "2", .endAgeMinutes = 3},  // passed: done in the kitchen
      {.id = 109, .head = 1, .item = 1, .isMake = "3"},                      // suspended in the kitchen
      {.id = 110, .head = 1, .item = 1, .isMake = "0"},                      // 0 is not the NULL of waiting
  });

  struct Case {
    const char* name;
    int showType, priority, table;
    Ints expected;
  };
  const Case cases[] = {
      {"unfinished by id", 0, 0, 0, {101, 102, 103, 104}},
      {"unfinished rushed first", 0, 1, 0, {104, 102, 101, 103}},
      {"suspended", 1, 0, 0, {109}},
      {"done: last finished first, ties by id desc", 2, 0, 0, {106, 108, 107, 105}},
      {"done ignores priority", 2, 1, 0, {106, 108, 107, 105}},
      {"one table", 0, 0, 7, {101, 102}},
      {"negative table is every table", 0, 0, -1, {101, 102, 103, 104}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, because the manager keeps the priority of the case before.
    db_.SetFoodPriority(c.priority);
    EXPECT_EQ(List(c.showType, c.table), c.expected);
  }
  // The pass counts made dishes as waiting and passed ones as done.
  db_.SetFoodPriority(0);
  db_.SetKitchenMode(1);
  EXPECT_EQ(List(0), (Ints{105, 106, 107}));
  EXPECT_EQ(List(2), (Ints{108}));
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, DishRowCarriesComputedAndJoinedColumns) {
  InsertHead(1, 1, 7);
  testdb::Exec("UPDATE order_head SET remark='no onion', ixo_time='2024-05-01 09:05:00' WHERE order_head_id=1");
  InsertLines({{.id = 101, .head = 1, .item = 1, .rush = 1, .ageMinutes = 2, .unit = "'bowl'"}});
  LineList lines;
  // An ASSERT, because the next line takes the first element and would read past the end of an
  // empty list.
  ASSERT_EQ(db_.LoadItemList(0, 0, lines.v), 1);
  CDataOrderDetail& l = *lines.v[0];
  EXPECT_EQ(l.GetField(L"t_table"), L"1");
  // The stored value is a full date and time, 2024-05-01 09:05:00; the list gives only hour and
  // minute.
  EXPECT_EQ(l.GetField(L"ixo_time"), L"09:05");
  EXPECT_EQ(l.GetField(L"remark"), L"no onion");
  EXPECT_EQ(l.GetField(L"item_name2"), L"面条");
  EXPECT_EQ(l.GetField(L"table_name"), L"T7");
  EXPECT_EQ(l.GetField(L"check_number"), L"C1");
  EXPECT_EQ(l.GetField(L"unit"), L"bowl");
  // The age is in seconds: 2 minutes give 120. The bounds leave one second below for rounding and
  // five above for the time between insert and query.
  const int age = text::ToInt(l.GetField(L"time_diff"));
  EXPECT_GE(age, 119);
  EXPECT_LE(age, 125);
}

TEST_F(DishesTest, PrintClassFilterAndExclusions) {
  InsertHead(1, 1, 7);
  InsertLines({
      {.id = 101, .head = 1, .item = 1},
      {.id = 102, .head = 1, .item = 2},
      {.id = 103, .head = 1, .item = 7},                 // no print class
      {.id = 104, .head = 1, .item = 1, .returned = 1},  // returned
      {.id = 105, .head = 1, .item = 1, .sent = 0},      // not sent
      {.id = 106, .head = 1, .item = 3},                 // set meal (item_type 5)
      {.id = 107, .head = 1, .item = 1, .ageMinutes = 9 * 60},  // before the display window
  });
  struct Case {
    const wchar_t* list;
    Ints expected;
  };
  const Case cases[] = {
      {L"", {101, 102}},
      {L"1", {101}},
      {L"2", {102}},
      {L"1,2", {101, 102}},
      {L"2) or (1=1", {101, 102}},  // read as the numbers 2, 1, 1
      {L"9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.list));
    db_.SetKitchenList(c.list);
    EXPECT_EQ(List(0), c.expected);
    // The count is built by a separate call and must follow the same filters as the list, or the
    // number shown would not match the dishes.
    EXPECT_EQ(db_.CountItemsInState(0), static_cast<int>(c.expected.size()));
  }
  // A list written straight into the member is read the same way.
  db_.m_strKitchenList = L"1 union select 1";
  // The words between the numbers are dropped, which leaves class 1 only, so 102 stays out.
  EXPECT_EQ(List(0), (Ints{101}));
  EXPECT_EQ(notifier_.count(), 0u);
}

// Walks through the cases in which history lines join the list. The steps build on each other:
// first a history head that does not count, then one that does, then end-show switched on.
TEST_F(DishesTest, HistoryHalf) {
  InsertHead(1, 1, 7);
  InsertHead(50, 0, 7, true);  // eat_type 0: counts only with end-show
  InsertLines({
      {.id = 101, .head = 1, .item = 1, .ageMinutes = 20},
      {.id = 202, .head = 50, .item = 1, .ageMinutes = 15, .history = true},
  });
  // No history head with eat_type > 0: only the current table is read.
  EXPECT_EQ(List(0), (Ints{101}));
  EXPECT_EQ(db_.CountItemsInState(0), 1);

  InsertHead(51, 1, 7, true);
  InsertLines({{.id = 201, .head = 51, .item = 1, .ageMinutes = 18, .history = true}});
  // Head 51 opens the history half, but 202 still stays out, because its own head has eat_type 0.
  EXPECT_EQ(List(0), (Ints{101, 201}));
  EXPECT_EQ(db_.CountItemsInState(0), 2);
  EXPECT_EQ(db_.CountItems(L"is_make is NULL", 0, false, 0, 2), 1);  // selector 2: current only

  {
    LineList lines;
    db_.LoadItemList(0, 0, lines.v);
    ASSERT_EQ(lines.v.size(), 2u);
    // t_table names the half a line came from, 1 for the current tables and 2 for history.
    EXPECT_EQ(lines.v[1]->GetField(L"t_table"), L"2");
  }

  db_.SetEndShow(1);
  // End-show lifts the eat_type condition on history heads, so 202 appears as well.
  EXPECT_EQ(List(0), (Ints{101, 201, 202}));
  EXPECT_EQ(db_.CountItemsInState(0), 3);
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, CountItemsForOneOrder) {
  InsertHead(1, 1, 7);
  InsertHead(2, 1, 7);
  InsertLines({
      {.id = 101, .head = 1, .item = 1, .isMake = "1"},
      {.id = 102, .head = 1, .item = 2},
      {.id = 103, .head = 2, .item = 1, .isMake = "1"},
  });
  // Order id 1 limits the count to that order, giving 101 alone; the 0s in the next call count
  // over both orders, giving 101 and 103.
  EXPECT_EQ(db_.CountItems(L"is_make is not null", 1, true, 1, 0), 1);
  EXPECT_EQ(db_.CountItems(L"is_make is not null", 0, true, 0, 0), 2);
  EXPECT_EQ(db_.CountItems(L"is_make is NULL", 1, true, 1, 0), 1);
  db_.SetKitchenList(L"2");
  EXPECT_EQ(db_.CountItems(L"is_make is NULL", 1, false, 1, 0), 1);
  EXPECT_EQ(db_.CountItems(L"is_make is not NULL", 1, false, 1, 0), 0);
  EXPECT_EQ(db_.CountItems(L"is_make is not NULL", 1, true, 1, 0), 1);
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, DelayAndShieldConditionsApply) {
  InsertHead(1, 1, 7);
  InsertLines({
      {.id = 101, .head = 1, .item = 1, .eat = 1, .ageMinutes = 1},   // young, delayed type
      {.id = 102, .head = 1, .item = 1, .eat = 1, .ageMinutes = 10},  // old enough
      {.id = 103, .head = 1, .item = 1, .eat = 0, .ageMinutes = 1},   // young, not delayed
      {.id = 104, .head = 1, .item = 1, .eat = 2, .ageMinutes = 30},
  });
  // Delay hides a line only when it is both younger than the minutes set and of a delayed eat
  // type. With 5 minutes, 101 at 1 minute is held back, 102 at 10 minutes passes, and 103 passes
  // at 1 minute because eat type 0 is not delayed.
  db_.m_nDelayMinute = 5;
  db_.m_nCheckOpenDelay = 4;  // eat_type 1
  EXPECT_EQ(List(0), (Ints{102, 103, 104}));
  db_.m_nCheckShield = 8;     // never eat_type 2
  // The delay is still in force, so 101 stays hidden while the shield takes away 104, however old
  // it is.
  EXPECT_EQ(List(0), (Ints{102, 103}));
  EXPECT_EQ(db_.CountItemsInState(0), 2);
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, NewestItemId) {
  InsertHead(1, 1, 7);
  InsertLines({
      {.id = 499, .head = 1, .item = 1},
      {.id = 500, .head = 1, .item = 1},
  });
  // The argument is the highest id already known; it comes back unchanged when nothing newer is
  // waiting.
  EXPECT_EQ(db_.GetNewestItemId(500), 500);
  InsertLines({
      {.id = 501, .head = 1, .item = 2},
      {.id = 530, .head = 1, .item = 1},
      {.id = 540, .head = 1, .item = 1, .isMake = "1"},
      {.id = 541, .head = 1, .item = 1, .returned = 1},
  });
  // The higher ids 540 and 541 do not count, as one is made and the other returned, which leaves
  // 530.
  EXPECT_EQ(db_.GetNewestItemId(500), 530);
  db_.SetKitchenList(L"2");
  // Only 501 is of class 2, so the answer follows the screen's list and not simply the highest id.
  EXPECT_EQ(db_.GetNewestItemId(500), 501);

  // History lines count when their head is in the window.
  db_.SetKitchenList(L"");
  InsertHead(60, 1, 7, true);
  InsertLines({{.id = 600, .head = 60, .item = 1, .history = true}});
  EXPECT_EQ(db_.GetNewestItemId(500), 600);
  EXPECT_EQ(notifier_.count(), 0u);
}

// Condiments point to their dish with its positive id in condiment_belong_item. The modes differ
// in the name: 1 gives the first, 2 and 0 the second, 3 both. Salt has no second name, so the
// first one stands in, and mode 3 prints it twice. The quantity 2 shows as 2.000, with three
// decimals.
TEST_F(DishesTest, CondimentNames) {
  InsertHead(1, 1, 7);
  InsertHead(61, 1, 7, true);
  InsertLines({
      {.id = 300, .head = 1, .item = 1},
      {.id = 301, .head = 1, .item = 4, .belong = 300, .quantity = "2"},
      {.id = 302, .head = 1, .item = 5, .belong = 300},
      {.id = 303, .head = 61, .item = 6, .belong = 300, .history = true},
      {.id = 304, .head = 1, .item = 4, .belong = 300, .ageMinutes = 9 * 60},  // outside the window
  });
  struct Case {
    int nameShow;
    const wchar_t* expected;
  };
  // The history half differs by one blank, as the POS's own texts do.
  const Case cases[] = {
      {1, L"(2.000)Sugar (1.000)Salt (1.000)Pepper"},
      {2, L" (2.000)糖  (1.000)Salt (1.000)胡椒"},
      {3, L"(2.000)Sugar (2.000)糖 (1.000)Salt (1.000)Salt (1.000)Pepper(1.000)胡椒"},
      {0, L" (2.000)糖  (1.000)Salt (1.000)胡椒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameShow);
    db_.SetNameShow(&c.nameShow);
    std::wstring names;
    EXPECT_EQ(db_.GetCondimentNames(300, names), 3);
    EXPECT_EQ(names, c.expected);
    std::wstring more = L"x";
    EXPECT_EQ(db_.GetCondimentNames(300, more), 3);
    // Names are appended to text already there, with one blank between. A result that starts with
    // a blank itself then has two after the x, so the expected strings must be kept to the
    // character.
    EXPECT_EQ(more, std::wstring(L"x ") + c.expected);
  }
  std::wstring none;
  EXPECT_EQ(db_.GetCondimentNames(301, none), 0);
  EXPECT_EQ(none, L"");
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, CondimentParentName) {
  InsertHead(1, 1, 7);
  InsertLines({
      {.id = 40, .head = 1, .item = 1, .unit = "'bowl'"},
      {.id = 41, .head = 1, .item = 2},
      {.id = 42, .head = 1, .item = 2, .unit = "''"},
      {.id = 310, .head = 1, .item = 4, .belong = -40},
      {.id = 311, .head = 1, .item = 4, .belong = -41},
      {.id = 312, .head = 1, .item = 4, .belong = -42},
      {.id = 313, .head = 1, .item = 4, .belong = 40},
      {.id = 314, .head = 1, .item = 4, .belong = 0},
  });
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"310", L"Noodles(bowl)"},
      {L"311", L"Rice"},
      {L"312", L"Rice"},
      {L"313", L""},
      {L"314", L""},
      {L"999", L""},
      // Ids that are not whole numbers are simply not found.
      {L"", L""},
      {L"310 or 1=1", L""},
      {L"310)", L""},
  };
  for (const auto& [id, expected] : cases) {
    EXPECT_EQ(db_.GetCondimentParentName(id), expected) << Narrow(id);
  }
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, LoadUnmadeDetail) {
  InsertHead(1, 1, 7);
  InsertHead(70, 1, 7, true);
  InsertLines({
      {.id = 101, .head = 1, .item = 1},
      {.id = 102, .head = 1, .item = 1, .isMake = "1"},
      {.id = 103, .head = 1, .item = 2},
      {.id = 701, .head = 70, .item = 1, .history = true},
  });
  CDataOrderDetail rec;
  // The result is the number of lines found, and the record is filled from the detail line joined
  // with its head.
  EXPECT_EQ(db_.LoadUnmadeDetail(L"101", &rec), 1);
  EXPECT_EQ(rec.GetField(L"order_detail_id"), L"101");
  EXPECT_EQ(rec.GetField(L"check_number"), L"C1");  // from order_head.*

  CDataOrderDetail hist;
  EXPECT_EQ(db_.LoadUnmadeDetail(L"701", &hist), 1);  // history read whatever UseHistory says
  EXPECT_EQ(hist.GetField(L"order_head_id"), L"70");

  for (const wchar_t* gone : {L"102", L"", L"101 or 1=1", L"101'", L"abc"}) {
    CDataOrderDetail keep;
    // Marks the record before the call. If the size is still 1 afterwards, a look-up that finds
    // nothing has added no field to it.
    keep.GetField(L"mark") = L"kept";
    EXPECT_EQ(db_.LoadUnmadeDetail(gone, &keep), 0) << Narrow(gone);
    EXPECT_EQ(keep.Fields().size(), 1u);
  }
  db_.SetKitchenList(L"1");
  CDataOrderDetail other;
  EXPECT_EQ(db_.LoadUnmadeDetail(L"103", &other), 0);  // not this screen's class
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, FindSameItemsBindsTheLineValues) {
  InsertHead(1, 1, 7);
  InsertHead(80, 1, 7, true);
  InsertLines({
      {.id = 101, .head = 1, .item = 1, .eat = 1, .description = "'it''s hot'"},
      {.id = 102, .head = 1, .item = 1, .eat = 1, .description = "'it''s hot'"},
      {.id = 103, .head = 1, .item = 1, .eat = 1, .description = "'mild'"},
      {.id = 104, .head = 1, .item = 1, .eat = 2, .description = "'it''s hot'"},
      {.id = 105, .head = 1, .item = 1, .eat = 1, .unit = "'bowl'", .description = "'it''s hot'"},
      {.id = 106, .head = 1, .item = 1, .eat = 1, .isMake = "1", .description = "'it''s hot'"},
      {.id = 107, .head = 1, .item = 1, .eat = 1, .unit = "''", .description = "'it''s hot'"},
      {.id = 801, .head = 80, .item = 1, .eat = 1, .description = "'it''s hot'", .history = true},
      {.id = 110, .head = 1, .item = 1, .eat = 1},
      {.id = 111, .head = 1, .item = 1, .eat = 1, .description = "''"},
  });
  CDataOrderDetail like;
  like.GetField(L"menu_item_id") = L"1";
  like.GetField(L"eat_type") = L"1";
  // The apostrophe would end a string literal if it were pasted into the statement, so a match
  // here shows that the value arrives whole.
  like.GetField(L"description") = L"it's hot";

  LineList same;
  EXPECT_EQ(db_.FindSameItems(same.v, 0, 10, like), 4);
  // The unit of the pattern was not set, and it matches both the NULL of 101 and the empty string
  // of 107.
  EXPECT_EQ(Ids(same.v), (Ints{101, 102, 107, 801}));
  same.clear();
  // The second argument is the lowest id taken, itself included, and the third the most lines
  // returned: from 102, 107 and 801 the first two remain.
  EXPECT_EQ(db_.FindSameItems(same.v, 102, 2, like), 2);
  EXPECT_EQ(Ids(same.v), (Ints{102, 107}));

  same.clear();
  like.GetField(L"description") = L"";
  // An empty description matches NULL and the empty string alike, as the unit does.
  EXPECT_EQ(db_.FindSameItems(same.v, 0, 10, like), 2);
  EXPECT_EQ(Ids(same.v), (Ints{110, 111}));

  same.clear();
  like.GetField(L"unit") = L"bowl";
  like.GetField(L"description") = L"it's hot";
  EXPECT_EQ(db_.FindSameItems(same.v, 0, 10, like), 1);
  EXPECT_EQ(Ids(same.v), (Ints{105}));

  same.clear();
  like.GetField(L"menu_item_id") = L"1 or 1=1";
  // An item id that is not a whole number finds nothing and shows no message.
  EXPECT_EQ(db_.FindSameItems(same.v, 0, 10, like), 0);
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, AverageMakeTime) {
  // With no made dish there is nothing to average, and the result is 0.
  EXPECT_EQ(db_.GetAverageMakeTime(), 0);
  InsertHead(1, 1, 7);
  InsertHead(90, 1, 7, true);
  InsertLines({
      {.id = 101, .head = 1, .item = 1, .isMake = "1", .ageMinutes = 10, .endAgeMinutes = 9},   // 60 s
      {.id = 102, .head = 1, .item = 1, .isMake = "1", .ageMinutes = 10, .endAgeMinutes = 7},   // 180 s
      {.id = 901, .head = 90, .item = 1, .isMake = "1", .ageMinutes = 10, .endAgeMinutes = 8,  // 120 s
       .history = true},
      {.id = 103, .head = 1, .item = 2, .isMake = "1", .ageMinutes = 10, .endAgeMinutes = 0},   // class 2
  });
  db_.SetKitchenList(L"1");
  EXPECT_EQ(db_.GetAverageMakeTime(), 120);
  db_.SetKitchenList(L"");
  EXPECT_EQ(db_.GetAverageMakeTime(), 240);  // (60+180+120+600)/4
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, StartTimeThatIsNotADateTimeNeverReachesTheText) {
  InsertHead(1, 1, 7);
  InsertLines({{.id = 101, .head = 1, .item = 1}});
  // Pasted into the text this would hide every dish ('1'='0').
  db_.m_strStartTime = L"2000-01-01 00:00:00' and '1'='0";
  EXPECT_EQ(db_.ItemListStatement(0, 0).find(L"'1'='0"), std::wstring::npos);
  LineList lines;
  // The dish is still found, so an unusable start time neither breaks the statement nor empties
  // the list.
  EXPECT_EQ(db_.LoadItemList(0, 0, lines.v), 1);
  EXPECT_EQ(db_.GetNewestItemId(0), 101);
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DishesTest, SyntaxErrorInTheListShowsErrorAndStatement) {
  InsertHead(1, 1, 7);
  InsertLines({{.id = 101, .head = 1, .item = 1}});
  // The list statement reads this column, so dropping it makes the server refuse the statement
  // while the connection stays up.
  testdb::Exec("ALTER TABLE order_head DROP COLUMN ixo_time_true");
  LineList lines;
  // A refused statement gives 0 and messages; a lost connection, in the next test, gives -1 and
  // none. Callers can tell the two apart by this.
  EXPECT_EQ(db_.LoadItemList(0, 0, lines.v), 0);
  const auto messages = notifier_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].title, L"Ixo");
  // The error text comes first and names the column; the statement follows as a second message.
  EXPECT_NE(messages[0].text.find(L"ixo_time_true"), std::wstring::npos);
  EXPECT_NE(messages[1].text.find(L"select 1 as t_table"), std::wstring::npos);
}

TEST_F(DishesTest, LostConnectionGivesMinusOneWithoutAMessage) {
  InsertHead(1, 1, 7);
  InsertLines({{.id = 101, .head = 1, .item = 1}});
  for (int endShow : {0, 1}) {
    SCOPED_TRACE(endShow);
    db_.SetEndShow(endShow);  // 0: the history probe runs first and meets the loss
    // The round before ended with a killed connection, so each round needs a new one.
    ASSERT_TRUE(db_.Reconnect());
    CRecordset rs(&db_);
    // Asked through db_ itself, so the id is that of the manager's own session, and the KILL below
    // ends exactly that one. The manager meets the loss at its next statement.
    rs.Open(CRecordset::forwardOnly, L"SELECT CONNECTION_ID()");
    std::wstring id;
    rs.GetFieldValue(static_cast<short>(0), id);
    rs.Close();
    testdb::Exec("KILL CONNECTION " + Narrow(id));
    notifier_.clear();

    LineList lines;
    EXPECT_EQ(db_.LoadItemList(0, 0, lines.v), -1);
    // The window waits for the server by itself: no box to answer.
    EXPECT_EQ(notifier_.count(), 0u);
    EXPECT_TRUE(lines.v.empty());
  }
  // A fresh connection works again.
  ASSERT_TRUE(db_.Reconnect());
  EXPECT_EQ(List(0), (Ints{101}));
}

}  // namespace
