// Customer calls against the POS database: the rows of ixo_call made and
// removed by kitchen and pass screens, the TV board's call list and orders in
// preparation, the voice-call thread's pending calls and notify marks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Exercises customer calls by seeding rows with SQL, running a manager method and reading the
// table back. A call is a row of ixo_call: src tells the kitchen's call (0) from the pass screen's
// (1), and notify holds its state, 1 pending, 0 spoken but repeatable, 2 spoken for good.
// CallCustomer inserts or re-arms a row, GetPendingCalls collects the pending numbers, and
// SetCallNotify writes the new state back by number. The mode given to SetKitchenMode decides
// which src CallCustomer and CancelCall work on. The fixture resets the database, connects,
// prepares the tables and loads the day start, in that order, before a test runs.
TARVOLIN_USE_TEST_DATABASE();

namespace {

using testsupport::LogCapture;

class DbCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    ASSERT_TRUE(db_.Connect(false));
    ASSERT_TRUE(db_.PrepareTables());
    // The loaded start time opens the window used by the list queries, so it must be set before
    // them. Rows that the tests date nine hours back fall before it.
    db_.LoadDayStart();
    ASSERT_FALSE(db_.m_strStartTime.empty());
    // Drops whatever set-up reported, so that the counts in the tests cover their own statements
    // alone.
    notes_.clear();
  }

  // An order whose head has the columns a call copies.
  static std::unique_ptr<CDataOrder> Order(const std::wstring& headId, const std::wstring& checkId = L"1",
                                           const std::wstring& checkNumber = L"17",
                                           const std::wstring& checkName = L"") {
    // GetField creates a missing column and returns a reference to it, so an empty head can be
    // filled by plain assignment.
    auto order = std::make_unique<CDataOrder>();
    order->head.GetField(L"order_head_id") = headId;
    order->head.GetField(L"check_id") = checkId;
    order->head.GetField(L"check_number") = checkNumber;
    order->head.GetField(L"check_name") = checkName;
    order->head.GetField(L"table_id") = L"4";
    order->head.GetField(L"table_name") = L"A4";
    return order;
  }

  // "src:notify" of every row of an order, by src.
  static std::vector<std::string> Rows(int headId) {
    std::vector<std::string> out;
    // IFNULL turns a null notify into the text NULL, which keeps the dereference below valid and
    // lets a case table name that state. Sorting by src gives the expected lists a fixed order.
    for (const testdb::Row& r : testdb::Query("SELECT src, IFNULL(notify,'NULL') FROM ixo_call WHERE order_head_id=" +
                                              std::to_string(headId) + " ORDER BY src"))
      out.push_back(*r[0] + ":" + *r[1]);
    return out;
  }

  // The text arguments are pasted into the statement as SQL. A string therefore brings its own
  // quotes, as in "'Mia'", a null is the word NULL, and created may be an expression such as NOW()
  // - INTERVAL 9 HOUR.
  static void InsertCall(int headId, int checkId, const char* checkNumber, const char* checkName, int src,
                         const char* notify, const char* created = "NOW()") {
    testdb::Exec(std::string("INSERT INTO ixo_call (order_head_id, check_id, check_number, check_name, src, notify, "
                             "create_time) VALUES (") +
                 std::to_string(headId) + "," + std::to_string(checkId) + "," + checkNumber + "," + checkName + "," +
                 std::to_string(src) + "," + notify + "," + created + ")");
  }

  // Declared before db_, so it is destroyed after it and can still take a message while the
  // manager shuts down.
  testsupport::RecordingNotifier notes_;
  CDBManager db_;
};

// ---- CallCustomer ------------------------------------------------------------

struct CallCase {
  const char* what;
  int mode;                     // of the screen that calls
  std::optional<int> rowSrc;    // an existing row of order 5 with this src, or none
  const char* rowNotify;        // its notify ("NULL" allowed)
  bool inserted;                // what CallCustomer answers
  std::vector<std::string> after;  // "src:notify" of order 5's rows
};

// Mode 0 writes src 0; modes 1 and 2 both write src 1. The answer is true just when a row was
// inserted: a row at notify 0 goes back to 1, yet the answer is false. Rows at 1, 2 or NULL stay
// as they are, and a row with the other src does not count as an existing call.
const CallCase kCallCases[] = {
    {"kitchen, no call yet", 0, std::nullopt, "", true, {"0:1"}},
    {"pass screen, no call yet", 1, std::nullopt, "", true, {"1:1"}},
    {"TV board calls as the pass does", 2, std::nullopt, "", true, {"1:1"}},
    {"still pending", 0, 0, "1", false, {"0:1"}},
    {"spoken, may be called again", 0, 0, "0", false, {"0:1"}},
    {"spoken for good", 0, 0, "2", false, {"0:2"}},
    {"notify NULL left alone", 0, 0, "NULL", false, {"0:NULL"}},
    {"pass screen beside the kitchen's spoken call", 1, 0, "0", true, {"0:0", "1:1"}},
    {"kitchen beside the pass screen's pending call", 0, 1, "1", true, {"0:1", "1:1"}},
};

TEST_F(DbCallsTest, CallCustomerInsertsOrReArmsAsTheRowSays) {
  for (const CallCase& c : kCallCases) {
    SCOPED_TRACE(c.what);
    // The cases share order 5, so a row left by the previous one would change which branch
    // CallCustomer takes.
    testdb::Exec("DELETE FROM ixo_call");
    if (c.rowSrc) InsertCall(5, 1, "17", "NULL", *c.rowSrc, c.rowNotify);
    // Must precede the call, since the mode selects the src that is looked up and written.
    db_.SetKitchenMode(c.mode);
    auto order = Order(L"5");
    EXPECT_EQ(c.inserted, db_.CallCustomer(order.get()));
    EXPECT_EQ(c.after, Rows(5));
  }
  EXPECT_EQ(0u, notes_.count());
}

// No mode is set here, and the row has src 0: a new manager calls as the kitchen. The second call
// finds the first one still pending and leaves it.
TEST_F(DbCallsTest, CallingTwiceOnOneScreenMakesOneRow) {
  auto order = Order(L"5");
  EXPECT_TRUE(db_.CallCustomer(order.get()));
  EXPECT_FALSE(db_.CallCustomer(order.get()));
  EXPECT_EQ(std::vector<std::string>{"0:1"}, Rows(5));
}

TEST_F(DbCallsTest, CallStoresTheHeadsColumnsUnchanged) {
  // The apostrophes here and in the table name must arrive as data; pasted unescaped, they would
  // end the SQL string early.
  auto order = Order(L"5", L"2", L"17", L"O'Brien's");
  order->head.GetField(L"table_name") = L"Terrace 'A'";
  ASSERT_TRUE(db_.CallCustomer(order.get()));
  // The last column is a comparison made by the server, giving 1 when create_time lies within the
  // past minute, so the clock of the test machine plays no part.
  const std::vector<testdb::Row> rows = testdb::Query(
      "SELECT order_head_id, check_id, check_number, table_id, table_name, check_name, src, notify, "
      "create_time > NOW() - INTERVAL 1 MINUTE FROM ixo_call");
  ASSERT_EQ(1u, rows.size());
  const std::vector<std::string> expected{"5", "2", "17", "4", "Terrace 'A'", "O'Brien's", "0", "1", "1"};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(rows[0][i].has_value()) << i;
    EXPECT_EQ(expected[i], *rows[0][i]) << i;
  }
}

// check_number is an int column of ixo_call, while the POS keeps check
// numbers as text, and its names are longer than ixo_call's: the call must
// still be made, with a number the voice call can mark (never NULL) and the
// POS's own text as the call's name when the order has no name.
TEST_F(DbCallsTest, CallsOfOrdersWhoseColumnsDoNotFitTheCallTableAreStillMade) {
  // Has to exist before the calls, as the warnings they log are counted at the end.
  LogCapture log;
  // Forty characters of three UTF-8 bytes each. The expected name keeps the first 30 characters,
  // which is 90 bytes, so the cut is made by characters and not by bytes.
  const std::wstring longName(40, L'名');
  // The number is taken from the leading digits: "12b" gives 12, while "A7" and an empty text give
  // 0. The check number's text becomes the name if the order has none, and with both empty the
  // name stays NULL.
  const struct {
    std::wstring checkNumber, checkName;
    const char* number;
    std::string name;
  } cases[] = {
      {L"A7", L"", "0", "A7"},
      {L"12b", L"", "12", "12b"},
      {L"12b", L"Mia", "12", "Mia"},
      {L"", L"Mia", "0", "Mia"},
      {L"", L"", "0", "NULL"},
      {L"8", longName, "8", text::ToUtf8(longName.substr(0, 30))},
  };
  int headId = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.checkNumber + L"/" + c.checkName));
    // Ids run from 21 upwards, one per case, so the rows can stay in the table without disturbing
    // one another.
    auto order = Order(std::to_wstring(++headId), L"1", c.checkNumber, c.checkName);
    EXPECT_TRUE(db_.CallCustomer(order.get()));
    const std::vector<testdb::Row> rows = testdb::Query(
        "SELECT IFNULL(check_number,'NULL'), IFNULL(check_name,'NULL') FROM ixo_call WHERE order_head_id=" +
        std::to_string(headId));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(c.number, *rows[0][0]);
    EXPECT_EQ(c.name, *rows[0][1]);
  }
  // The three are "A7" and the two uses of "12b"; an empty check number becomes 0 without a
  // warning.
  EXPECT_EQ(3, log.Count(log4cplus::WARN_LOG_LEVEL, "is not a whole number"));
  EXPECT_EQ(0u, notes_.count());
}

// ixo_call's numbers are int(11): a check number or table id beyond them is
// stored as 0 (the check number living on as the call's name), so that a
// strict server does not refuse the call.
TEST_F(DbCallsTest, NumbersBeyondTheCallTablesColumnsAreStoredAsZero) {
  LogCapture log;
  const struct {
    const wchar_t* checkNumber;
    const wchar_t* tableId;
    const char* number;
    const char* name;
    const char* table;
  } cases[] = {
      {L"2147483647", L"4", "2147483647", "NULL", "4"},
      {L"-2147483648", L"4", "-2147483648", "NULL", "4"},
      {L"2147483648", L"4", "0", "2147483648", "4"},
      {L"-2147483649", L"4", "0", "-2147483649", "4"},
      {L"900000000000000001", L"4", "0", "900000000000000001", "4"},
      {L"12345678901234567890", L"4", "0", "12345678901234567890", "4"},
      {L"99999999999b", L"4", "0", "99999999999b", "4"},
      {L"17", L"4294967297", "17", "NULL", "0"},
  };
  int headId = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(std::wstring(c.checkNumber) + L" / table " + c.tableId));
    auto order = Order(std::to_wstring(++headId), L"1", c.checkNumber);
    order->head.GetField(L"table_id") = c.tableId;
    EXPECT_TRUE(db_.CallCustomer(order.get()));
    const std::vector<testdb::Row> rows = testdb::Query(
        "SELECT IFNULL(check_number,'NULL'), IFNULL(check_name,'NULL'), IFNULL(table_id,'NULL'), notify FROM "
        "ixo_call WHERE order_head_id=" + std::to_string(headId));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(c.number, *rows[0][0]);
    EXPECT_EQ(c.name, *rows[0][1]);
    EXPECT_EQ(c.table, *rows[0][2]);
    EXPECT_EQ("1", *rows[0][3]);
  }
  EXPECT_EQ(6, log.Count(log4cplus::WARN_LOG_LEVEL, "beyond the call table"));
  EXPECT_EQ(0u, notes_.count()) << (notes_.count() ? text::ToUtf8(notes_.messages()[0].text) : "");
}

// An order or check id the call table cannot hold: no call, and one box and
// one log line that say why, in words (no statement, no server error).
TEST_F(DbCallsTest, IdsBeyondTheCallTablesColumnsAreReportedOnceInWords) {
  LogCapture log;
  const struct {
    const wchar_t* headId;
    const wchar_t* checkId;
    const wchar_t* named;  // what the box names
  } cases[] = {
      {L"2147483648", L"1", L"2147483648"},
      {L"5", L"4294967297", L"4294967297"},
      {L"-2147483649", L"1", L"-2147483649"},
  };
  int boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(std::wstring(c.headId) + L"/" + c.checkId));
    auto order = Order(c.headId, c.checkId);
    EXPECT_FALSE(db_.CallCustomer(order.get()));
    ASSERT_EQ(static_cast<size_t>(++boxes), notes_.count());
    const std::wstring box = notes_.messages().back().text;
    EXPECT_NE(std::wstring::npos, box.find(c.named)) << text::ToUtf8(box);
    EXPECT_NE(std::wstring::npos, box.find(L"cannot be called")) << text::ToUtf8(box);
    EXPECT_EQ(std::wstring::npos, box.find(L"ixo_call`")) << text::ToUtf8(box);
  }
  EXPECT_EQ(3, log.Count(log4cplus::ERROR_LOG_LEVEL, "cannot be called"));
  EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM ixo_call"));
  // The largest ids that fit are called as any other.
  auto largest = Order(L"2147483647", L"2147483647");
  EXPECT_TRUE(db_.CallCustomer(largest.get()));
  EXPECT_EQ("2147483647", testdb::Scalar("SELECT check_id FROM ixo_call WHERE order_head_id = 2147483647"));
  EXPECT_EQ(3u, notes_.count());
}

// The remedy the box gives: with the columns widened (or of any other
// whole-number type), a screen started after that judges ids by the
// columns' real types.
TEST_F(DbCallsTest, IdsAreJudgedByTheTypesTheCallColumnsHave) {
  struct Case {
    const char* type;
    const wchar_t* fits;     // an order_head_id and check_id the column holds
    const wchar_t* refused;  // one it does not
    const char* range;       // as the box names it
  };
  const Case cases[] = {
      {"BIGINT", L"4294967301", nullptr, nullptr},
      {"INT UNSIGNED", L"4294967295", L"4294967296", "from 0 to 4294967295"},
      {"SMALLINT", L"32767", L"32768", "from -32768 to 32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    testdb::Exec(std::string("DELETE FROM ixo_call; ALTER TABLE ixo_call MODIFY order_head_id ") + c.type +
                 ", MODIFY check_id " + c.type);
    CDBManager db;
    ASSERT_TRUE(db.Connect(false));
    ASSERT_TRUE(db.PrepareTables());
    db.LoadDayStart();
    notes_.clear();
    auto order = Order(c.fits, c.fits);
    EXPECT_TRUE(db.CallCustomer(order.get()));
    EXPECT_EQ(text::ToUtf8(c.fits), testdb::Scalar("SELECT CONCAT(order_head_id) FROM ixo_call"));
    EXPECT_EQ(text::ToUtf8(c.fits), testdb::Scalar("SELECT CONCAT(check_id) FROM ixo_call"));
    long long id = 0;
    ASSERT_TRUE(CDBManager::ParseId(c.fits, id));
    EXPECT_TRUE(db.CancelCall(id, id));
    EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM ixo_call"));
    if (c.refused != nullptr) {
      auto beyond = Order(L"5", c.refused);
      EXPECT_FALSE(db.CallCustomer(beyond.get()));
      ASSERT_EQ(1u, notes_.count());
      const std::string box = text::ToUtf8(notes_.messages().back().text);
      EXPECT_NE(std::string::npos, box.find(std::string("check_id of the call table holds whole numbers ") + c.range))
          << box;
    }
    EXPECT_EQ(0u, c.refused ? notes_.count() - 1 : notes_.count());
  }
}

TEST(CallColumnRange, WholeNumberTypesOfTheCatalogue) {
  struct Case {
    const wchar_t* dataType;
    const wchar_t* columnType;
    bool known;
    long long min, max;
  };
  const Case cases[] = {
      {L"int", L"int(11)", true, -2147483648LL, 2147483647LL},
      {L"INT", L"int(10) unsigned", true, 0, 4294967295LL},
      {L"bigint", L"bigint(20)", true, INT64_MIN, INT64_MAX},
      {L"bigint", L"bigint(20) unsigned", true, 0, INT64_MAX},
      {L"tinyint", L"tinyint(4)", true, -128, 127},
      {L"mediumint", L"mediumint(8) unsigned", true, 0, 16777215},
      {L"varchar", L"varchar(30)", false, 0, 0},
      {L"decimal", L"decimal(20,0)", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.columnType));
    CDBManager::ColumnRange range;
    ASSERT_EQ(c.known, CDBManager::ColumnRangeOf(c.dataType, c.columnType, range));
    if (!c.known) continue;
    EXPECT_EQ(c.min, range.min);
    EXPECT_EQ(c.max, range.max);
  }
}

// Calls written without a number (by an older program) are marked by 0, the
// number they are spoken as.
TEST_F(DbCallsTest, MarkingNumberZeroMarksTheCallsWithoutANumber) {
  testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, check_number, src, notify, create_time) VALUES "
               "(31, 1, NULL, 0, 1, NOW()), (32, 1, 5, 0, 1, NOW())");
  // Marking 7 matches neither row, so both keep 1. Marking 0 then changes order 31, whose number
  // is NULL, and leaves order 32 with its number 5.
  ASSERT_TRUE(db_.SetCallNotify({7}, 2));
  EXPECT_EQ("1,1", testdb::Scalar("SELECT GROUP_CONCAT(notify ORDER BY order_head_id) FROM ixo_call"));
  ASSERT_TRUE(db_.SetCallNotify({0}, 2));
  EXPECT_EQ("2,1", testdb::Scalar("SELECT GROUP_CONCAT(notify ORDER BY order_head_id) FROM ixo_call"));
}

TEST_F(DbCallsTest, CallWithIdsThatAreNoNumbersCallsNothing) {
  LogCapture log;
  // Each text is tried as the order id and then as the check id, which makes the six warnings
  // counted below. "5x" must not be read as 5. The null order is refused without adding a warning.
  for (const wchar_t* id : {L"", L"5 or 1=1", L"5x"}) {
    auto order = Order(id);
    EXPECT_FALSE(db_.CallCustomer(order.get()));
    auto badCheck = Order(L"5", id);
    EXPECT_FALSE(db_.CallCustomer(badCheck.get()));
  }
  EXPECT_FALSE(db_.CallCustomer(nullptr));
  EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM ixo_call"));
  EXPECT_EQ(6, log.Count(log4cplus::WARN_LOG_LEVEL, "is not a row id"));
  EXPECT_EQ(0u, notes_.count());
}

TEST_F(DbCallsTest, CancelCallRemovesOnlyThisScreensCall) {
  auto order = Order(L"5");
  db_.SetKitchenMode(0);
  ASSERT_TRUE(db_.CallCustomer(order.get()));
  db_.SetKitchenMode(1);
  ASSERT_TRUE(db_.CallCustomer(order.get()));
  // Same src and check id as the call to be cancelled but another order, so the deletion has to
  // match the order id as well.
  InsertCall(6, 1, "18", "NULL", 0, "1");
  ASSERT_EQ((std::vector<std::string>{"0:1", "1:1"}), Rows(5));

  db_.SetKitchenMode(0);
  EXPECT_TRUE(db_.CancelCall(5, 1));
  EXPECT_EQ(std::vector<std::string>{"1:1"}, Rows(5));
  EXPECT_EQ(std::vector<std::string>{"0:1"}, Rows(6));

  db_.SetKitchenMode(1);
  // True means that the statement ran, not that a row was removed.
  EXPECT_TRUE(db_.CancelCall(5, 2));  // another check of the order: nothing
  EXPECT_EQ(std::vector<std::string>{"1:1"}, Rows(5));
  EXPECT_TRUE(db_.CancelCall(5, 1));
  EXPECT_TRUE(Rows(5).empty());
  EXPECT_EQ(0u, notes_.count());
}

TEST_F(DbCallsTest, CancelCallWithIdsBeyondTheColumnsRemovesNoOtherCall) {
  // 2^32 + 5 and 2^32 + 1 would be order 5, check 1 once cut to an int.
  auto order = Order(L"5");
  db_.SetKitchenMode(0);
  ASSERT_TRUE(db_.CallCustomer(order.get()));
  EXPECT_TRUE(db_.CancelCall(4294967301LL, 1));
  EXPECT_TRUE(db_.CancelCall(5, 4294967297LL));
  EXPECT_EQ(std::vector<std::string>{"0:1"}, Rows(5));
  EXPECT_EQ(0u, notes_.count());
}

// ---- GetCallList and GetPendingCalls -----------------------------------------

TEST_F(DbCallsTest, CallListIsTheDisplayTextsSortedAsTexts) {
  // A non-empty check name is the display text, otherwise the check number is; NULL and '' both
  // count as no name. Calls are listed whatever their notify, so 0, 1 and 2 all occur among the
  // expected entries.
  InsertCall(1, 1, "9", "NULL", 0, "1");
  InsertCall(2, 1, "100", "''", 0, "2");
  InsertCall(3, 1, "12", "NULL", 1, "0");
  InsertCall(4, 2, "17", "''", 0, "1");
  InsertCall(5, 1, "33", "'Mia'", 0, "1");
  InsertCall(6, 1, "34", "'Mia'", 1, "1");                          // same text: once
  InsertCall(7, 1, "55", "NULL", 0, "1", "NOW() - INTERVAL 9 HOUR");  // before the window

  // The check id is added to numbers and not to names, hence "17 / 2" beside plain "Mia". The
  // order is that of text: "100" comes before "12", and "9" after "17".
  struct {
    bool withCheckId;
    std::vector<std::wstring> expected;
  } const cases[] = {
      {false, {L"100", L"12", L"17", L"9", L"Mia"}},
      {true, {L"100 / 1", L"12 / 1", L"17 / 2", L"9 / 1", L"Mia"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withCheckId);
    // The set supplies both the sorting and the merging of the two Mia rows into one entry.
    std::set<std::wstring> out;
    EXPECT_TRUE(db_.GetCallList(out, c.withCheckId));
    EXPECT_EQ(c.expected, std::vector<std::wstring>(out.begin(), out.end()));
  }
}

TEST_F(DbCallsTest, PendingCallsAreTheNotifyOneRowsOfTheWindowOncePerNumber) {
  InsertCall(1, 1, "5", "NULL", 0, "1");
  InsertCall(2, 1, "5", "NULL", 1, "1", "NOW() - INTERVAL 1 MINUTE");
  InsertCall(3, 1, "7", "NULL", 0, "2");
  InsertCall(4, 1, "8", "NULL", 0, "0");
  InsertCall(5, 1, "9", "NULL", 0, "1", "NOW() - INTERVAL 9 HOUR");
  InsertCall(6, 1, "11", "NULL", 1, "1");

  // The key is the check number, and a pending one gets the pair of the requested count and 0. So
  // 11 goes from {1, 99} to {3, 0}, while 40, which has no pending row, keeps {2, 5}. Number 5 has
  // two pending rows and still makes one entry.
  std::map<int, std::pair<int, int>> out{{11, {1, 99}}, {40, {2, 5}}};
  EXPECT_TRUE(db_.GetPendingCalls(out, 3));
  // Pending entries are set afresh; others the caller had stay.
  const std::map<int, std::pair<int, int>> expected{{5, {3, 0}}, {11, {3, 0}}, {40, {2, 5}}};
  EXPECT_EQ(expected, out);
}

TEST_F(DbCallsTest, PendingCallWithoutANumberIsCalledAsZeroAndLogged) {
  LogCapture log;
  // The name is ignored here: the call lands under key 0, the same number that SetCallNotify
  // accepts for rows without one.
  InsertCall(1, 1, "NULL", "'Mia'", 0, "1");
  std::map<int, std::pair<int, int>> out;
  EXPECT_TRUE(db_.GetPendingCalls(out, 2));
  EXPECT_EQ((std::map<int, std::pair<int, int>>{{0, {2, 0}}}), out);
  EXPECT_TRUE(log.Has(log4cplus::WARN_LOG_LEVEL, "is not a number, called as 0"));
}

TEST_F(DbCallsTest, SetCallNotifyMarksEveryRowOfTheNumbers) {
  InsertCall(1, 1, "5", "NULL", 0, "1");
  InsertCall(2, 1, "5", "NULL", 1, "1", "NOW() - INTERVAL 9 HOUR");  // old ones too
  InsertCall(3, 1, "12", "NULL", 1, "0");
  InsertCall(4, 1, "7", "NULL", 0, "1");

  // Neither the window nor the old state limits the update: the nine-hour-old row of 5 changes,
  // and so does 12, which was at 0. Number 7 is not in the set and keeps 1.
  EXPECT_TRUE(db_.SetCallNotify({5, 12}, 2));
  // check_number is an integer column, so 12 sorts after 7 here, unlike in the call list.
  EXPECT_EQ("5:2,5:2,7:1,12:2",
            testdb::Scalar("SELECT GROUP_CONCAT(check_number, ':', notify ORDER BY check_number, order_head_id) "
                           "FROM ixo_call"));
  // An empty set would produce "in()", which the server rejects, so the method answers true
  // without sending anything.
  EXPECT_TRUE(db_.SetCallNotify({}, 0));  // nothing to mark: no statement
  EXPECT_TRUE(db_.SetCallNotify({7}, 0));
  EXPECT_EQ("0", testdb::Scalar("SELECT notify FROM ixo_call WHERE check_number=7"));
  EXPECT_EQ(0u, notes_.count());
}

// ---- LoadPreparingOrders -------------------------------------------------------

TEST_F(DbCallsTest, PreparingOrdersAreTheHeadsWithALineNotYetPassed) {
  // Heads: number, head is_make, start; one line each: is_make, sent, returned.
  struct Seed {
    // Used as a prefix for both order_head and order_detail, so a seed's head and line go to the
    // same pair of tables.
    const char* table;  // "" current, "history_" history
    int id;
    const char* number;
    const char* headMake;
    const char* start;
    const char* lineMake;
    int sent;
    int returned;
  } const seeds[] = {
      {"", 1, "101", "1", "NOW() - INTERVAL 30 MINUTE", "1", 1, 0},        // listed
      {"", 2, "102", "2", "NOW() - INTERVAL 29 MINUTE", "1", 1, 0},        // head passed
      {"history_", 3, "103", "NULL", "NOW() - INTERVAL 40 MINUTE", "NULL", 1, 0},  // listed, history
      {"", 4, "104", "0", "NOW() - INTERVAL 20 MINUTE", "0", 0, 0},        // not sent
      {"", 5, "105", "0", "NOW() - INTERVAL 20 MINUTE", "0", 1, 1},        // returned
      {"", 6, "106", "0", "NOW() - INTERVAL 20 MINUTE", "2", 1, 0},        // line passed
      {"", 7, "107", "0", "NOW() - INTERVAL 9 HOUR", "0", 1, 0},           // before the window
      {"history_", 8, "108", "4", "NOW() - INTERVAL 10 MINUTE", "3", 1, 0},  // listed, history
      {"", 9, "109", "3", "NOW() - INTERVAL 5 MINUTE", "4", 1, 0},         // listed
  };
  for (const Seed& s : seeds) {
    testdb::Exec(std::string("INSERT INTO ") + s.table +
                 "order_head (order_head_id, check_id, check_number, is_make, order_start_time, ixo_show) VALUES (" +
                 std::to_string(s.id) + ",1," + s.number + "," + s.headMake + "," + s.start + ",1)");
    testdb::Exec(std::string("INSERT INTO ") + s.table +
                 "order_detail (order_detail_id, order_head_id, check_id, menu_item_id, order_time, is_make, is_send, "
                 "is_return_item) VALUES (" +
                 std::to_string(100 + s.id) + "," + std::to_string(s.id) + ",1,10," + s.start + "," + s.lineMake +
                 "," + std::to_string(s.sent) + "," + std::to_string(s.returned) + ")");
  }
  // A line without a menu item (a set header) does not count either.
  testdb::Exec("INSERT INTO order_head (order_head_id, check_id, check_number, is_make, order_start_time) VALUES "
               "(10, 1, 110, 0, NOW()); INSERT INTO order_detail (order_head_id, check_id, menu_item_id, order_time, "
               "is_make) VALUES (10, 1, 0, NOW(), 0)");

  std::vector<std::unique_ptr<CDataOrderDetail>> out;
  out.push_back(std::make_unique<CDataOrderDetail>());  // the caller's own record stays
  // The result counts the appended records, 4, while the vector holds 5 with the one put there
  // beforehand.
  EXPECT_EQ(4, db_.LoadPreparingOrders(out));
  ASSERT_EQ(5u, out.size());
  std::vector<std::wstring> got;
  // Starts at 1 to pass over the caller's record. The starts are 40, 30, 10 and 5 minutes ago,
  // which gives 103, 101, 108, 109; tableType is 1 for the current tables and 2 for history.
  for (size_t i = 1; i < out.size(); ++i)
    got.push_back(out[i]->GetField(L"check_number") + L":" + out[i]->GetField(L"tableType"));
  // Oldest first, whichever table.
  EXPECT_EQ((std::vector<std::wstring>{L"103:2", L"101:1", L"108:2", L"109:1"}), got);
  EXPECT_EQ(L"1", out[2]->GetField(L"is_make"));
  EXPECT_EQ(0u, notes_.count());
}

// ---- errors ------------------------------------------------------------------

TEST_F(DbCallsTest, StatementErrorsAreReportedWithTheStatement) {
  auto order = Order(L"5");
  testdb::Exec("DROP TABLE ixo_call");
  LogCapture log;

  struct {
    const char* what;
    std::function<bool()> run;
    const char* statementPart;
  } const cases[] = {
      {"CallCustomer", [&] { return db_.CallCustomer(order.get()); }, "SELECT notify FROM `ixo_call`"},
      {"CancelCall", [&] { return db_.CancelCall(5, 1); }, "DELETE FROM `ixo_call`"},
      {"GetCallList",
       [&] {
         std::set<std::wstring> out;
         return db_.GetCallList(out, true);
       },
       "SELECT * FROM `ixo_call`"},
      {"GetPendingCalls",
       [&] {
         std::map<int, std::pair<int, int>> out;
         return db_.GetPendingCalls(out, 3);
       },
       "SELECT check_number,notify FROM `ixo_call`"},
      {"SetCallNotify", [&] { return db_.SetCallNotify({5, 7}, 2); }, "set notify = 2 WHERE `check_number` in(5,7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notes_.clear();
    EXPECT_FALSE(c.run());
    // The exception's own box, then the statement.
    const std::vector<MessageRequest> boxes = notes_.messages();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_NE(std::wstring::npos, boxes[1].text.find(text::FromUtf8(c.statementPart)));
  }
  // Only the notify marks log their statement.
  EXPECT_EQ(1, log.Count(log4cplus::ERROR_LOG_LEVEL, "in(5,7)"));

  testdb::Exec("DROP TABLE history_order_head");
  std::vector<std::unique_ptr<CDataOrderDetail>> out;
  out.push_back(std::make_unique<CDataOrderDetail>());
  notes_.clear();
  EXPECT_EQ(0, db_.LoadPreparingOrders(out));
  EXPECT_EQ(1u, out.size());
  EXPECT_EQ(2u, notes_.count());
  // Not taken for a lost connection.
  std::set<std::wstring> calls;
  bool lost = true;
  notes_.clear();
  EXPECT_FALSE(db_.GetCallList(calls, true, &lost));
  EXPECT_FALSE(lost);
  EXPECT_EQ(2u, notes_.count());
}

// The board's two statements on a connection whose server is gone: no box
// (the board waits for the server), the loss told to the caller, and the
// lists as far as they came.
TEST_F(DbCallsTest, TheBoardsStatementsTellALostConnectionWithoutABox) {
  InsertCall(5, 1, "17", "NULL", 0, "2");
  std::set<std::wstring> calls;
  bool lost = true;
  ASSERT_TRUE(db_.GetCallList(calls, false, &lost));
  EXPECT_FALSE(lost);
  EXPECT_EQ((std::set<std::wstring>{L"17"}), calls);

  LogCapture log;
  {
    testdb::KilledServer down;
    std::vector<std::unique_ptr<CDataOrderDetail>> out;
    out.push_back(std::make_unique<CDataOrderDetail>());
    EXPECT_EQ(-1, db_.LoadPreparingOrders(out));
    EXPECT_EQ(1u, out.size());
    calls.clear();
    EXPECT_FALSE(db_.GetCallList(calls, false, &lost));
    EXPECT_TRUE(lost);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(0u, notes_.count()) << (notes_.count() ? text::ToUtf8(notes_.messages()[0].text) : "");
    EXPECT_EQ(2, log.Count(log4cplus::ERROR_LOG_LEVEL, "database connection lost"));
  }
  // Reopened, both answer again (the test server may lose its last writes
  // when it is killed: a call made now).
  ASSERT_TRUE(db_.Reconnect());
  InsertCall(6, 1, "18", "NULL", 0, "2");
  std::vector<std::unique_ptr<CDataOrderDetail>> out;
  EXPECT_EQ(0, db_.LoadPreparingOrders(out));
  EXPECT_TRUE(db_.GetCallList(calls, false, &lost));
  EXPECT_FALSE(lost);
  EXPECT_EQ(1u, calls.count(L"18"));
  EXPECT_EQ(0u, notes_.count());
}

TEST_F(DbCallsTest, AWorkersFailureSinkTakesTheBoxesPlace) {
  testdb::Exec("DROP TABLE ixo_call");
  std::vector<std::pair<std::wstring, std::wstring>> failures;
  std::vector<bool> lost;
  db_.SetFailureSink([&](const std::wstring& error, const std::wstring& sql, bool lostConnection) {
    failures.emplace_back(error, sql);
    lost.push_back(lostConnection);
  });
  std::map<int, std::pair<int, int>> out;
  EXPECT_FALSE(db_.GetPendingCalls(out, 3));
  EXPECT_EQ(0u, notes_.count());
  ASSERT_EQ(1u, failures.size());
  EXPECT_NE(std::wstring::npos, failures[0].first.find(L"ixo_call"));
  EXPECT_NE(std::wstring::npos, failures[0].second.find(L"SELECT check_number,notify"));
  EXPECT_EQ(std::vector<bool>{false}, lost);

  // A server that is gone is told apart.
  testdb::KilledServer gone;
  EXPECT_FALSE(db_.GetPendingCalls(out, 3));
  EXPECT_EQ(0u, notes_.count());
  EXPECT_EQ((std::vector<bool>{false, true}), lost);
}

}  // namespace
