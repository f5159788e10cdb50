// State changes of dishes and orders, run against the POS database: is_make
// of lines, condiments and heads, end_time, ixo_time_true and ixo_show, on
// the current tables and on their history twins.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Runs CDBManager's state-changing calls against a real test database and reads the rows back. A
// table of cases gives the rows before, the action and the rows after; one test plays each case on
// the current tables and again on the history tables. The remaining tests seed an order themselves
// and look at text ids, the table selector, failing statements, a lost connection and the
// completeness check. Times are checked by kind (null, just set, untouched), because the server's
// clock writes them. Messages raised by the code end up in a recording notifier, so a test can
// also require silence.
TARVOLIN_USE_TEST_DATABASE();

namespace {

// A time that a change must leave alone.
const char* const kKeptTime = "2001-02-03 04:05:06";

// Menu items: 10 of print class 1, 11 of class 2, 12 of class 0 (printed
// nowhere), 20 a condiment of class 1.
const char* const kMenu =
    "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES "
    "(10, 'Noodles', 'Mian', 0, 1), (11, 'Tea', 'Cha', 0, 2), (12, 'Napkin', '', 0, 0), (20, 'Sugar', 'Tang', 0, 1)";

// One order_detail row to seed. An empty isMake is stored as SQL NULL, which is not the same state
// as 0: in the cases below a line at 0 can keep an order from completing where a NULL line does
// not.
struct Line {
  int id;
  // Must be an id from kMenu, since the print class that the kitchen list selects by comes from
  // there.
  int item;
  int belong;  // condiment_belong_item: 0 main line, else the dish's id
  std::optional<int> isMake;
  bool finished;  // end_time seeded with kKeptTime
};

struct Head {
  std::optional<int> isMake;
  bool timeTrueSet;  // ixo_time_true seeded with kKeptTime
  int ixoShow;
};

// Now means within the last 60 seconds by the server's clock; Kept means exactly kKeptTime, so it
// only makes sense for a row seeded with that time.
enum class When { Null, Now, Kept };

// Expected state of one line, looked up by id. A seeded line that has no entry here goes
// unchecked.
struct LineAfter {
  int id;
  std::optional<int> isMake;
  When endTime;
};

struct HeadAfter {
  std::optional<int> isMake;
  When timeTrue;
  int ixoShow;
};

// What the main window does for each action (order 1, check 1; dish 101).
enum class Action {
  ItemDone,           // SetCondimentsState(done) + SetItemState(done)
  ItemWaiting,        // SetItemState(waiting)
  ItemSuspend,        // SetItemState(suspended)
  CondimentsRequeue,  // SetCondimentsState(requeue)
  OrderDone,          // SetOrderState(done)
  OrderWaiting,       // SetOrderState(waiting)
  OrderStamp,         // SetOrderItemsState(code 1, no lines), as the order-lines query does
};

// The rows of Cases() fill this by position, so a new or moved field has to be carried through
// every row.
struct Case {
  const char* name;
  // Passed to SetKitchenMode: 0 in the rows named kitchen, 1 in those named pass.
  int mode;
  const wchar_t* kitchenList;
  Action action;
  std::vector<Line> lines;
  Head head;
  std::vector<LineAfter> linesAfter;
  HeadAfter headAfter;
};

// Stands for SQL NULL in both the seeded and the expected columns.
const std::optional<int> N = std::nullopt;

const Head kFreshHead{N, false, 1};
// Mirrors kFreshHead column for column, so it proves "untouched" only for a head seeded from
// kFreshHead. Change the two together.
const HeadAfter kHeadUntouched{N, When::Null, 1};

// Done writes 1 in the kitchen and 2 at the pass; suspended writes 3 and 4. In the first row dish
// 101 goes from NULL to 1 and gets an end_time, its condiment 103 goes to 1 without one, and 102
// and the head stay as they were. A line that is already done keeps its end_time when the whole
// order is done. Setting one dish to waiting clears its end_time, while setting the whole order to
// waiting keeps it.
std::vector<Case> Cases() {
  return {
      {"kitchen, one dish done", 0, L"", Action::ItemDone,
       {{101, 10, 0, N, false}, {102, 11, 0, N, false}, {103, 20, 101, N, false}},
       kFreshHead,
       {{101, 1, When::Now}, {102, N, When::Null}, {103, 1, When::Null}},
       kHeadUntouched},
      {"kitchen, one dish back to waiting", 0, L"", Action::ItemWaiting,
       {{101, 10, 0, 1, true}, {102, 11, 0, N, false}, {103, 20, 101, 1, false}},
       {1, true, 0},
       {{101, N, When::Null}, {102, N, When::Null}, {103, 1, When::Null}},
       {0, When::Kept, 0}},
      {"pass, one dish done", 1, L"", Action::ItemDone,
       {{101, 10, 0, 1, true}, {102, 11, 0, N, false}, {103, 20, 101, 1, false}},
       kFreshHead,
       {{101, 2, When::Kept}, {102, N, When::Null}, {103, 2, When::Null}},
       kHeadUntouched},
      {"kitchen, dish suspended", 0, L"", Action::ItemSuspend,
       {{101, 10, 0, N, false}, {102, 11, 0, N, false}},
       kFreshHead,
       {{101, 3, When::Null}, {102, N, When::Null}},
       kHeadUntouched},
      {"pass, dish suspended", 1, L"", Action::ItemSuspend,
       {{101, 10, 0, 1, true}, {102, 11, 0, N, false}},
       kFreshHead,
       {{101, 4, When::Kept}, {102, N, When::Null}},
       kHeadUntouched},
      {"condiments of a requeued dish", 0, L"", Action::CondimentsRequeue,
       {{101, 10, 0, 1, true}, {103, 20, 101, 1, false}},
       kFreshHead,
       {{101, 1, When::Kept}, {103, 0, When::Null}},
       kHeadUntouched},
      {"kitchen, whole order done", 0, L"", Action::OrderDone,
       {{101, 10, 0, 1, true}, {102, 11, 0, N, false}, {103, 20, 101, N, false}},
       kFreshHead,
       {{101, 1, When::Kept}, {102, 1, When::Now}, {103, 1, When::Now}},
       {1, When::Now, 0}},
      {"kitchen, order done here while the other screen's line waits", 0, L"1", Action::OrderDone,
       {{101, 10, 0, N, false}, {102, 11, 0, 0, false}, {103, 20, 101, N, false}},
       kFreshHead,
       {{101, 1, When::Now}, {102, 0, When::Null}, {103, 1, When::Now}},
       {N, When::Now, 0}},
      {"kitchen, order done here, the other screen has not touched its line", 0, L"1", Action::OrderDone,
       {{101, 10, 0, N, false}, {102, 11, 0, N, false}},
       kFreshHead,
       {{101, 1, When::Now}, {102, N, When::Null}},
       {1, When::Now, 0}},
      {"kitchen, a touched print class 0 line keeps the order from completing", 0, L"", Action::OrderDone,
       {{101, 10, 0, N, false}, {102, 11, 0, N, false}, {104, 12, 0, 0, false}},
       kFreshHead,
       {{101, 1, When::Now}, {102, 1, When::Now}, {104, 1, When::Now}},
       {N, When::Now, 0}},
      {"pass, whole order done without a completeness check", 1, L"1", Action::OrderDone,
       {{101, 10, 0, 1, true}, {102, 11, 0, 0, false}, {103, 20, 101, 1, false}},
       kFreshHead,
       {{101, 2, When::Kept}, {102, 0, When::Null}, {103, 2, When::Null}},
       {2, When::Now, 0}},
      {"kitchen, order back to waiting", 0, L"", Action::OrderWaiting,
       {{101, 10, 0, 1, true}, {102, 11, 0, 1, true}, {103, 20, 101, 1, false}},
       {1, true, 0},
       {{101, N, When::Kept}, {102, N, When::Kept}, {103, N, When::Null}},
       {N, When::Kept, 0}},
      {"kitchen, order lines stamp a finished order", 0, L"", Action::OrderStamp,
       {{101, 10, 0, 1, true}, {102, 11, 0, 1, true}, {103, 20, 101, N, false}},
       kFreshHead,
       {{101, 1, When::Kept}, {102, 1, When::Kept}, {103, N, When::Null}},
       {1, When::Now, 0}},
      {"kitchen, stamp of an unfinished order sets only the time", 0, L"", Action::OrderStamp,
       {{101, 10, 0, 1, true}, {102, 11, 0, 0, false}},
       kFreshHead,
       {{101, 1, When::Kept}, {102, 0, When::Null}},
       {N, When::Now, 0}},
      {"pass, stamp of a passed order marks the head only", 1, L"", Action::OrderStamp,
       {{101, 10, 0, 2, true}, {102, 11, 0, 2, true}},
       kFreshHead,
       {{101, 2, When::Kept}, {102, 2, When::Kept}},
       {1, When::Null, 1}},
  };
}

// Joins the recorded messages into one UTF-8 text, so a failed "no messages" check shows what was
// reported.
std::string Texts(const testsupport::RecordingNotifier& notes) {
  std::string all;
  for (const MessageRequest& m : notes.messages()) all += text::ToUtf8(m.text) + "\n";
  return all;
}

// Gives the bare keyword NULL or the digits, ready to be pasted into a statement without quotes.
std::string Sql(const std::optional<int>& v) { return v ? std::to_string(*v) : "NULL"; }

// A history table has the name of its current twin plus this prefix, so one helper can serve both
// pairs.
std::string Prefix(bool history) { return history ? "history_" : ""; }

// Writes one head and its lines into one table pair. The check id is always 1, whatever the head
// id, and the check number is 100 + headId, so order 2 gets '102'. Order times lie 600 seconds
// back, well outside the 60 seconds that count as Now.
void SeedOrder(bool history, int headId, const Head& head, const std::vector<Line>& lines) {
  const std::string p = Prefix(history);
  testdb::Exec("INSERT INTO " + p +
               "order_head (order_head_id, check_id, check_number, eat_type, order_start_time, is_make, ixo_show, "
               "ixo_time_true) VALUES (" +
               std::to_string(headId) + ", 1, '" + std::to_string(100 + headId) +
               "', 1, NOW() - INTERVAL 10 MINUTE, " + Sql(head.isMake) + ", " + std::to_string(head.ixoShow) + ", " +
               (head.timeTrueSet ? "'" + std::string(kKeptTime) + "'" : "NULL") + ")");
  for (const Line& l : lines) {
    // Each line is seeded as sent and not returned; only item, owner, is_make and end_time vary
    // between lines.
    testdb::Exec("INSERT INTO " + p +
                 "order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, order_time, "
                 "eat_type, condiment_belong_item, is_send, is_return_item, is_make, end_time) VALUES (" +
                 std::to_string(l.id) + ", " + std::to_string(headId) + ", 1, " + std::to_string(l.item) +
                 ", 'dish', NOW() - INTERVAL 10 MINUTE, 1, " + std::to_string(l.belong) + ", 1, 0, " +
                 Sql(l.isMake) + ", " + (l.finished ? "'" + std::string(kKeptTime) + "'" : "NULL") + ")");
  }
}

// Empties both pairs but leaves the menu. The case loop needs this because every round inserts the
// same ids again.
void ClearOrders() {
  testdb::Exec(
      "DELETE FROM order_head;\nDELETE FROM history_order_head;\nDELETE FROM order_detail;\n"
      "DELETE FROM history_order_detail");
}

// Checks a time column by kind. The age in seconds is worked out by the server from its own NOW(),
// so the clock and time zone of the test machine play no part.
void ExpectTime(const std::optional<std::string>& value, const std::optional<std::string>& secondsAgo, When when,
                const std::string& what) {
  switch (when) {
    case When::Null:
      EXPECT_FALSE(value.has_value()) << what << " is " << value.value_or("");
      break;
    case When::Kept:
      // A NULL is compared as the text "NULL", so it fails with a readable message.
      EXPECT_EQ(value.value_or("NULL"), kKeptTime) << what;
      break;
    case When::Now:
      // Leaves this helper before the empty optional is read below; the calling test goes on.
      ASSERT_TRUE(secondsAgo.has_value()) << what << " is NULL";
      EXPECT_LE(std::stoi(*secondsAgo), 60) << what << " is " << value.value_or("");
      // A time in the future gives a negative age and fails here.
      EXPECT_GE(std::stoi(*secondsAgo), 0) << what;
      break;
  }
}

// Compares is_make as the text the query returns, with NULL as an empty optional, so NULL and "0"
// stay distinct.
void ExpectLine(bool history, const LineAfter& after) {
  const std::string what = Prefix(history) + "order_detail " + std::to_string(after.id);
  auto rows = testdb::Query("SELECT is_make, end_time, TIMESTAMPDIFF(SECOND, end_time, NOW()) FROM " +
                            Prefix(history) + "order_detail WHERE order_detail_id=" + std::to_string(after.id));
  // Has to be fatal: with no row found, rows[0] below would read past the end.
  ASSERT_EQ(rows.size(), 1u) << what;
  EXPECT_EQ(rows[0][0], after.isMake ? std::optional<std::string>(std::to_string(*after.isMake)) : std::nullopt)
      << what << " is_make";
  ExpectTime(rows[0][1], rows[0][2], after.endTime, what + " end_time");
}

// Same approach as ExpectLine, plus ixo_show, where a NULL becomes "NULL" and can match no number.
void ExpectHead(bool history, int headId, const HeadAfter& after) {
  const std::string what = Prefix(history) + "order_head " + std::to_string(headId);
  auto rows = testdb::Query("SELECT is_make, ixo_time_true, TIMESTAMPDIFF(SECOND, ixo_time_true, NOW()), ixo_show FROM " +
                            Prefix(history) + "order_head WHERE order_head_id=" + std::to_string(headId));
  ASSERT_EQ(rows.size(), 1u) << what;
  EXPECT_EQ(rows[0][0], after.isMake ? std::optional<std::string>(std::to_string(*after.isMake)) : std::nullopt)
      << what << " is_make";
  ExpectTime(rows[0][1], rows[0][2], after.timeTrue, what + " ixo_time_true");
  EXPECT_EQ(rows[0][3].value_or("NULL"), std::to_string(after.ixoShow)) << what << " ixo_show";
}

void RunAction(CDBManager& db, Action action) {
  switch (action) {
    case Action::ItemDone:
      // The dish's own update names only its row, so the condiments need this separate call.
      // ItemWaiting makes no such call, and there condiment 103 stays at 1.
      db.SetCondimentsState(CDBManager::STATE_DONE, 101L, 0);
      db.SetItemState(101L, CDBManager::STATE_DONE, 1L, 1L);
      break;
    case Action::ItemWaiting:
      db.SetItemState(101L, CDBManager::STATE_WAITING, 1L, 1L);
      break;
    case Action::ItemSuspend:
      db.SetItemState(101L, CDBManager::STATE_SUSPENDED, 1L, 1L);
      break;
    case Action::CondimentsRequeue:
      db.SetCondimentsState(CDBManager::STATE_REQUEUE, 101L, 0);
      break;
    case Action::OrderDone:
      db.SetOrderState(1L, 1L, CDBManager::STATE_DONE);
      break;
    case Action::OrderWaiting:
      db.SetOrderState(1L, 1L, CDBManager::STATE_WAITING);
      break;
    case Action::OrderStamp:
      // The same call has different effects by mode: in the kitchen it sets ixo_time_true and
      // clears ixo_show, and at the pass it sets only the head's is_make.
      db.SetOrderItemsState(1L, 1, false, 1L, 0);
      break;
  }
}

// GoogleTest builds a new fixture for each test, so the mode, list and recorded messages of one
// test do not reach the next.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: several tests drop tables, and the column added below can only be added
    // to tables that do not have it yet.
    testdb::ResetDatabase();
    // The program adds this column itself at start-up.
    testdb::Exec(
        "ALTER TABLE order_head ADD COLUMN ixo_time_true datetime NULL;\n"
        "ALTER TABLE history_order_head ADD COLUMN ixo_time_true datetime NULL");
    testdb::Exec(kMenu);
    db.LoadDayStart();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no action runs without a
    // day start.
    ASSERT_FALSE(db.m_strStartTime.empty());
  }

  // Order 1 with the usual three lines, in the current or the history pair.
  void SeedUsualOrder(bool history) {
    SeedOrder(history, 1, kFreshHead, {{101, 10, 0, N, false}, {102, 11, 0, N, false}, {103, 20, 101, N, false}});
  }

  // Declared before db, so it exists before the manager is built and outlives it.
  testsupport::RecordingNotifier notes;
  CDBManager db;
};

TEST_F(StateTest, ActionsChangeLinesAndHeadInBothTablePairs) {
  for (const Case& c : Cases()) {
    for (bool history : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (history ? " (history tables)" : " (current tables)"));
      // The previous round left rows with the same ids.
      ClearOrders();
      SeedOrder(history, 1, c.head, c.lines);
      // An order of the other pair that no change may touch.
      SeedOrder(!history, 2, kFreshHead, {{201, 10, 0, N, false}});
      // db lives through all rounds, so mode and list must be set again or the last case's values
      // would carry over.
      db.SetKitchenMode(c.mode);
      db.SetKitchenList(c.kitchenList);
      // Cleared after the setup, so the count below covers the action alone.
      notes.clear();

      RunAction(db, c.action);

      // The order exists in only one pair, so this also requires that an update matching no row in
      // the other pair stays silent.
      EXPECT_EQ(notes.count(), 0u) << Texts(notes);
      for (const LineAfter& after : c.linesAfter) ExpectLine(history, after);
      ExpectHead(history, 1, c.headAfter);
      // The bystander order shares check id 1 with order 1, so a write that selected by check
      // alone would show up here.
      ExpectLine(!history, {201, N, When::Null});
      ExpectHead(!history, 2, kHeadUntouched);
    }
  }
}

// A bad id must make the call return false, change no row and raise no message.
TEST_F(StateTest, IdsGivenAsTextMustBeWholeNumbers) {
  SeedUsualOrder(false);
  const auto unchanged = [&] {
    for (int id : {101, 102, 103}) ExpectLine(false, {id, N, When::Null});
    ExpectHead(false, 1, kHeadUntouched);
  };
  // "0x65" is 6*16+5 = 101, so a parser that accepted hex would hit the real dish. "101 or 1=1"
  // would match every line if it were pasted into a WHERE clause.
  for (const wchar_t* bad : {L"", L"   ", L"abc", L"101 or 1=1", L"101;", L"1e3", L"0x65"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(bad)));
    // Each call has one bad id among good ones, so a refusal can only come from that position.
    EXPECT_FALSE(db.SetItemState(std::wstring(bad), CDBManager::STATE_WAITING, L"1", L"1"));
    EXPECT_FALSE(db.SetItemState(L"101", CDBManager::STATE_WAITING, std::wstring(bad), L"1"));
    EXPECT_FALSE(db.SetItemState(L"101", CDBManager::STATE_WAITING, L"1", std::wstring(bad)));
    EXPECT_FALSE(db.SetCondimentsState(CDBManager::STATE_DONE, std::wstring(bad), 0));
    EXPECT_FALSE(db.SetOrderState(std::wstring(bad), L"1", CDBManager::STATE_DONE));
    EXPECT_FALSE(db.SetOrderState(L"1", std::wstring(bad), CDBManager::STATE_DONE));
    EXPECT_EQ(notes.count(), 0u);
    unchanged();
  }

  // Ids as the records hold them, blanks and all, work.
  EXPECT_TRUE(db.SetCondimentsState(CDBManager::STATE_DONE, L"101", 0));
  EXPECT_TRUE(db.SetItemState(L" 101 ", CDBManager::STATE_DONE, L"1", L"1"));
  ExpectLine(false, {101, 1, When::Now});
  ExpectLine(false, {103, 1, When::Null});
  // Dish 101 is done already; this call finishes 102, which completes the order and lets the head
  // become 1.
  EXPECT_TRUE(db.SetOrderState(L"1", L"1", CDBManager::STATE_DONE));
  ExpectHead(false, 1, {1, When::Now, 0});
  EXPECT_EQ(notes.count(), 0u);
}

TEST_F(StateTest, TableSelectorPicksThePair) {
  SeedUsualOrder(true);
  // Selector 1 writes only the current tables, where this order is not.
  db.SetCondimentsState(CDBManager::STATE_DONE, 101L, 1);
  // Matches no row in the current tables; the silent miss is confirmed by the message count at the
  // end.
  db.SetItemState(101L, CDBManager::STATE_DONE, 1L, 1L, 1);
  ExpectLine(true, {101, N, When::Null});
  ExpectLine(true, {103, N, When::Null});
  // Selector 2 (a dish read from the history tables) reaches it.
  db.SetCondimentsState(CDBManager::STATE_DONE, 101L, 2);
  EXPECT_TRUE(db.SetItemState(L"101", CDBManager::STATE_DONE, L"1", L"1", 2));
  ExpectLine(true, {101, 1, When::Now});
  ExpectLine(true, {103, 1, When::Null});
  EXPECT_EQ(notes.count(), 0u);
}

TEST_F(StateTest, FailingDishUpdateReportsAndSkipsTheHistoryStatement) {
  SeedUsualOrder(true);
  testdb::Exec("DROP TABLE order_detail");
  db.SetItemState(101L, CDBManager::STATE_DONE, 1L, 1L);
  auto m = notes.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NE(m[0].text.find(L"order_detail"), std::wstring::npos) << "the exception's own message";
  // The full statement text is compared, so any rewording of the SQL has to be repeated here.
  EXPECT_EQ(m[1].text, L"update order_detail set is_make=1,end_time=now() where order_detail_id=101");
  ExpectLine(true, {101, N, When::Null});
}

TEST_F(StateTest, FailingHeadUpdateOfWaitingIsReportedNotThrown) {
  SeedOrder(false, 1, {1, false, 1}, {{101, 10, 0, 1, true}});
  // The dish's line and the current head can still be written; only the head's history twin fails.
  testdb::Exec("DROP TABLE history_order_head");
  EXPECT_NO_THROW(db.SetItemState(101L, CDBManager::STATE_WAITING, 1L, 1L));
  auto m = notes.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].text, L"update order_head set is_make = 0 where order_head_id=1 and check_id=1");
  // Both statements that ran before the failure stay done.
  ExpectLine(false, {101, N, When::Null});
  ExpectHead(false, 1, {0, When::Null, 1});
}

TEST_F(StateTest, FailingOrderUpdateShowsOnlyTheErrorAndSkipsTheHead) {
  SeedUsualOrder(false);
  testdb::Exec("DROP TABLE history_order_detail");
  db.SetOrderState(1L, 1L, CDBManager::STATE_DONE);
  auto m = notes.messages();
  // One message here, where a failing dish update gives two: the statement text is not shown.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].text.find(L"history_order_detail"), std::wstring::npos);
  // The current lines were written before the history statement failed, and that write is not
  // undone.
  ExpectLine(false, {101, 1, When::Now});
  ExpectHead(false, 1, kHeadUntouched);
}

// A server that is gone: an action's statements show no box (nobody may be
// at the screen to answer it); the window learns of it and waits for the
// server. Other failures keep their boxes.
TEST_F(StateTest, ALostConnectionInAnActionShowsNoBoxAndIsToldToTheWindow) {
  SeedUsualOrder(false);
  ASSERT_TRUE(db.Connect(false));
  // Shows that the flag starts out clear, so the true further down comes from the outage.
  EXPECT_FALSE(db.TakeLostConnection());
  const int failures = db.FailureCount();
  {
    // Scoped so that both actions run while this object exists and the checks come after it is
    // gone.
    testdb::KilledServer gone;
    db.SetOrderState(1L, 1L, CDBManager::STATE_DONE);
    db.SetItemState(101L, CDBManager::STATE_DONE, 1L, 1L);
  }
  EXPECT_EQ(notes.count(), 0u);
  EXPECT_GT(db.FailureCount(), failures);
  EXPECT_TRUE(db.TakeLostConnection());
  // Reading the flag clears it, and two failed actions still leave only one notice.
  EXPECT_FALSE(db.TakeLostConnection()) << "told once";
}

TEST_F(StateTest, CompletenessNeedsAKnownModeAndAnOrder) {
  SeedOrder(false, 1, kFreshHead, {{101, 10, 0, 1, true}});
  EXPECT_TRUE(db.IsOrderComplete(1, 1, 0));
  // Id 0 would count every order; it is no order at all.
  EXPECT_FALSE(db.IsOrderComplete(0, 0, 0));
  EXPECT_EQ(notes.count(), 0u);

  // Counts that cannot be read (both fail, both "0") prove nothing.
  testdb::Exec("ALTER TABLE order_detail CHANGE condiment_belong_item belongs_to INT DEFAULT 0");
  // Two failed counts of "0" would be equal and look like a complete order, so a failed read has
  // to give false.
  EXPECT_FALSE(db.IsOrderComplete(1, 1, 0));
  EXPECT_GT(notes.count(), 0u);
  testdb::Exec("ALTER TABLE order_detail CHANGE belongs_to condiment_belong_item INT DEFAULT 0");
  notes.clear();

  // Neither kitchen (0) nor pass (1), so there is no rule for what counts as finished.
  db.SetKitchenMode(2);
  EXPECT_FALSE(db.IsOrderComplete(1, 1, 0));
  auto m = notes.messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, L"Unkown m_kitchenMode in IsOrderComplete.");
}

}  // namespace
