// Order queries against the POS database: the head of the order that holds
// a line (current and history tables), and an order's lines with their
// condiment texts and the completion stamp that loading them may set off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/RefData.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

const char* const kKeptTime = "2001-02-03 04:05:06";

// Menu items: 10 Noodles and 11 Tea of stations 1 and 2; 20 Sugar and 21
// Salt, condiments of station 1 (Salt without a second name).
const char* const kMenu =
    "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES "
    "(10, 'Noodles', 'Mian', 0, 1), (11, 'Tea', 'Cha', 0, 2), (20, 'Sugar', 'Tang', 0, 1), (21, 'Salt', '', 0, 1)";

std::string Texts(const testsupport::RecordingNotifier& notes) {
  std::string all;
  for (const MessageRequest& m : notes.messages()) all += text::ToUtf8(m.text) + "\n";
  return all;
}

std::vector<std::wstring> LineIds(const CDataOrder& order) {
  std::vector<std::wstring> ids;
  for (const CDataOrderDetail* line : order.details) ids.push_back(line->FieldOrEmpty(L"order_detail_id"));
  return ids;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The entries of a condiment text, sorted.
std::vector<std::string> Pieces(const std::wstring& joined) {
  std::vector<std::string> out;
  const std::string s = text::ToUtf8(joined);
  size_t start = 0;
  for (size_t comma; (comma = s.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(s.substr(start, comma - start));
  out.push_back(s.substr(start));
  return Sorted(out);
}

const CDataOrderDetail* Line(const CDataOrder& order, const wchar_t* id) {
  for (const CDataOrderDetail* line : order.details)
    if (line->FieldOrEmpty(L"order_detail_id") == id) return line;
  return nullptr;
}

class DbOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    testdb::Exec(
        "ALTER TABLE order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL;\n"
        "ALTER TABLE history_order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL");
    testdb::Exec(kMenu);
    ResetRefData();
    db_.Connect(false);
  }
  void TearDown() override { ResetRefData(); }

  // Order 1, check 1, in the current (or history) tables: noodles x2 with
  // sugar x2 and salt x1, a tea of station 2, a returned noodles and a line
  // that is no menu item.
  void SeedOrder(bool history, const std::string& headMake = "NULL", const std::string& lineMake = "NULL") {
    const std::string p = history ? "history_" : "";
    testdb::Exec("INSERT INTO " + p +
                 "order_head (order_head_id, check_id, check_number, table_name, eat_type, order_start_time, "
                 "is_make, ixo_show) VALUES (1, 1, '57', 'A5', 1, NOW() - INTERVAL 30 MINUTE, " +
                 headMake + ", 1)");
    testdb::Exec("INSERT INTO " + p +
                 "order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity, "
                 "condiment_belong_item, is_return_item, is_make, order_time) VALUES "
                 "(101, 1, 1, 10, 'Noodles', 2, 0, 0, " + lineMake + ", NOW()),"
                 "(102, 1, 1, 20, 'Sugar', 2, 101, 0, " + lineMake + ", NOW()),"
                 "(103, 1, 1, 21, 'Salt', 1, 101, 0, " + lineMake + ", NOW()),"
                 "(104, 1, 1, 11, 'Tea', 1, 0, 0, NULL, NOW()),"
                 "(105, 1, 1, 10, 'Noodles', 1, 0, 1, NULL, NOW()),"
                 "(106, 1, 1, 0, 'Note', 1, 0, 0, NULL, NOW())");
  }

  testsupport::RecordingNotifier notes_;
  CDBManager db_;
};

TEST_F(DbOrdersTest, HeadOfALineInEitherTable) {
  SeedOrder(false);
  testdb::Exec(
      "INSERT INTO history_order_head (order_head_id, check_id, check_number, order_start_time) VALUES "
      "(2, 1, '88', NOW() - INTERVAL 2 HOUR);\n"
      "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id) VALUES "
      "(201, 2, 1, 10)");

  CDataOrderHead current;
  EXPECT_EQ(0, db_.LoadOrderHeadByDetailId(&current, 102));
  EXPECT_EQ(L"1", current.FieldOrEmpty(L"tableType"));
  EXPECT_EQ(L"1", current.FieldOrEmpty(L"order_head_id"));
  EXPECT_EQ(L"57", current.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(L"A5", current.FieldOrEmpty(L"table_name"));

  CDataOrderHead history;
  db_.LoadOrderHeadByDetailId(&history, 201);
  EXPECT_EQ(L"2", history.FieldOrEmpty(L"tableType"));
  EXPECT_EQ(L"88", history.FieldOrEmpty(L"check_number"));

  // No table holds the line: the head keeps what it held.
  CDataOrderHead unknown;
  unknown.GetField(L"check_number") = L"kept";
  db_.LoadOrderHeadByDetailId(&unknown, 999);
  EXPECT_EQ(L"kept", unknown.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(L"", unknown.FieldOrEmpty(L"tableType"));
  EXPECT_EQ(1u, unknown.Fields().size());
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrdersTest, AnOrderInBothTablesGivesTheHeadThatSortsFirst) {
  // The POS moved order 3 to history while a copy stayed: the earlier start wins.
  testdb::Exec(
      "INSERT INTO order_head (order_head_id, check_id, check_number, order_start_time) VALUES "
      "(3, 1, 'current', NOW() - INTERVAL 10 MINUTE);\n"
      "INSERT INTO history_order_head (order_head_id, check_id, check_number, order_start_time) VALUES "
      "(3, 1, 'history', NOW() - INTERVAL 20 MINUTE);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id) VALUES (301, 3, 1, 10);\n"
      "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id) VALUES "
      "(301, 3, 1, 10)");
  CDataOrderHead head;
  db_.LoadOrderHeadByDetailId(&head, 301);
  EXPECT_EQ(L"history", head.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(L"2", head.FieldOrEmpty(L"tableType"));
  testdb::Exec("UPDATE history_order_head SET order_start_time = NOW() WHERE order_head_id = 3");
  CDataOrderHead again;
  db_.LoadOrderHeadByDetailId(&again, 301);
  EXPECT_EQ(L"current", again.FieldOrEmpty(L"check_number"));
}

TEST_F(DbOrdersTest, LinesOfThisScreenWithTheirCondimentTexts) {
  for (bool history : {false, true}) {
    SCOPED_TRACE(history ? "history tables" : "current tables");
    testdb::Exec(
        "DELETE FROM order_head;\nDELETE FROM history_order_head;\nDELETE FROM order_detail;\n"
        "DELETE FROM history_order_detail");
    SeedOrder(history);
    db_.SetKitchenList(L"1");
    CDataOrder order;
    db_.LoadOrderHeadByDetailId(&order.head, 101);
    EXPECT_EQ(0, db_.LoadOrderDetails(1, history ? L"history_order_detail" : L"order_detail", &order, 1));
    // Station 1 only, no returned line, no line without a menu item, by id.
    EXPECT_EQ((std::vector<std::wstring>{L"101", L"102", L"103"}), LineIds(order));
    const CDataOrderDetail* noodles = Line(order, L"101");
    ASSERT_NE(nullptr, noodles);
    // Quantities per unit of the dish (2 sugar on 2 noodles is 1 each); the
    // second names fall back to the first where empty. The statement leaves
    // the order of the entries to the database.
    const std::string one = std::string("1");
    const std::string half = std::string("0.5");
    EXPECT_EQ(Sorted({"Salt x " + half, "Sugar x " + one}), Pieces(noodles->FieldOrEmpty(L"condiment_priced")));
    EXPECT_EQ(Sorted({"Salt x " + half, "Tang x " + one}), Pieces(noodles->FieldOrEmpty(L"condiment_priced2")));
    EXPECT_EQ(L"", Line(order, L"102")->FieldOrEmpty(L"condiment_priced"));
    // Unmade lines: no stamp.
    EXPECT_EQ("NULL", testdb::Scalar(std::string("SELECT is_make FROM ") + (history ? "history_" : "") +
                                     "order_head WHERE order_head_id = 1"));
  }
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

// The per-unit quantity of a condiment: at most three decimals, rounded, and
// no trailing zeros.
TEST_F(DbOrdersTest, CondimentQuantitiesPerUnitAreShortNumbers) {
  const struct {
    const char* dish;       // quantity of the main line
    const char* condiment;  // quantity of its condiment
    const char* shown;
  } cases[] = {
      {"2", "2", "1"},         {"2", "1", "0.5"},    {"3", "2", "0.667"}, {"3", "1", "0.333"},
      {"7", "1", "0.143"},     {"8", "1", "0.125"},  {"1", "10", "10"},   {"0.5", "1.5", "3"},
      {"4", "2.5", "0.625"},   {"1", "100", "100"},  {"1000", "1", "0.001"}, {"3000", "1", "0"},
      {"2", "0", "0"},         {"1", "0.25", "0.25"},
  };
  testdb::Exec(
      "INSERT INTO order_head (order_head_id, check_id, check_number, eat_type, order_start_time) VALUES "
      "(1, 1, '57', 1, NOW() - INTERVAL 30 MINUTE)");
  std::string lines =
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity, "
      "condiment_belong_item, order_time) VALUES ";
  int id = 100;
  for (const auto& c : cases) {
    const int dish = ++id, condiment = ++id;
    lines += std::string(dish > 101 ? "," : "") + "(" + std::to_string(dish) + ", 1, 1, 10, 'Noodles', " + c.dish +
             ", 0, NOW()),(" + std::to_string(condiment) + ", 1, 1, 20, 'Sugar', " + c.condiment + ", " +
             std::to_string(dish) + ", NOW())";
  }
  testdb::Exec(lines);
  db_.SetKitchenList(L"1");
  CDataOrder order;
  EXPECT_EQ(0, db_.LoadOrderDetails(1, L"order_detail", &order, 1));
  id = 100;
  for (const auto& c : cases) {
    const std::wstring dish = std::to_wstring(++id);
    ++id;
    SCOPED_TRACE(std::string(c.condiment) + " on " + c.dish);
    const CDataOrderDetail* line = Line(order, dish.c_str());
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(text::FromUtf8(std::string("Sugar x ") + c.shown), line->FieldOrEmpty(L"condiment_priced"));
    EXPECT_EQ(text::FromUtf8(std::string("Tang x ") + c.shown), line->FieldOrEmpty(L"condiment_priced2"));
  }
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

// The type names of every CAST(... AS type) and CONVERT(..., type) in a
// statement, upper case.
std::vector<std::string> CastTypes(const std::string& sql) {
  std::string s;
  for (char ch : sql) s += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::vector<std::string> types;
  for (const char* fn : {"CAST", "CONVERT"}) {
    const std::string open = std::string(fn) + "(";
    for (size_t at = s.find(open); at != std::string::npos; at = s.find(open, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '_')) continue;
      // The end of this call's own argument list.
      size_t end = at + open.size();
      for (int depth = 1; end < s.size() && depth > 0; ++end) {
        if (s[end] == '(') ++depth;
        if (s[end] == ')') --depth;
      }
      const std::string args = s.substr(at + open.size(), end - at - open.size() - 1);
      // The type follows the last top-level " AS " (CAST) or comma (CONVERT).
      size_t cut = std::string::npos;
      int depth = 0;
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == '(') ++depth;
        if (args[i] == ')') --depth;
        if (depth != 0) continue;
        if (open == "CAST(" && args.compare(i, 4, " AS ") == 0) cut = i + 4;
        if (open == "CONVERT(" && args[i] == ',') cut = i + 1;
      }
      if (cut == std::string::npos) continue;  // CONVERT(... USING charset)
      size_t b = args.find_first_not_of(" \t", cut), e = b;
      while (e < args.size() && std::isalpha(static_cast<unsigned char>(args[e]))) ++e;
      types.push_back(args.substr(b, e - b));
    }
  }
  return types;
}

// MySQL 5.7 (and MariaDB 10.3) know only these CAST types; DOUBLE and FLOAT
// came with MySQL 8.0.17, and a server before that refuses the statement.
TEST_F(DbOrdersTest, TheLinesStatementUsesOnlyCastTypesOfMySql57) {
  const std::set<std::string> known = {"BINARY", "CHAR",  "DATE",   "DATETIME", "DECIMAL",
                                       "JSON",   "NCHAR", "SIGNED", "TIME",     "UNSIGNED"};
  EXPECT_EQ((std::vector<std::string>{"DOUBLE", "DECIMAL", "CHAR", "CHAR", "SIGNED"}),
            CastTypes("select CAST(a / b AS DOUBLE), cast(round(x, 2) as decimal(20,3)), CONVERT(y, SIGNED), "
                      "CONVERT(z USING utf8), CAST(CAST(w AS CHAR) AS CHAR(3)) from t"));
  // The statement as the program sends it: shown in the box of a failure.
  SeedOrder(false);
  db_.SetKitchenList(L"1");
  testdb::Exec("RENAME TABLE menu_item TO menu_item_gone");
  CDataOrder order;
  db_.LoadOrderDetails(1, L"order_detail", &order, 1);
  ASSERT_EQ(2u, notes_.count()) << Texts(notes_);
  const std::string sql = text::ToUtf8(notes_.messages()[1].text);
  ASSERT_NE(std::string::npos, sql.find("condiment_priced")) << sql;
  const std::vector<std::string> types = CastTypes(sql);
  for (const std::string& type : types) EXPECT_EQ(1u, known.count(type)) << "CAST to " << type << " in " << sql;
}

TEST_F(DbOrdersTest, CondimentTextsOnAScreenOfAllStationsOnlyWhenThePosAsks) {
  SeedOrder(false);
  struct Case {
    const wchar_t* kitchenList;
    const wchar_t* macro;  // COMBINE_CONDIMENT; null: not defined
    bool texts;
  } cases[] = {{L"", nullptr, false}, {L"", L"0", false}, {L"", L"2", false}, {L"", L"1", true}, {L"1,2", nullptr, true}};
  for (const Case& c : cases) {
    ResetRefData();
    if (c.macro) g_Macros[L"COMBINE_CONDIMENT"] = text::ToInt(c.macro);
    db_.SetKitchenList(c.kitchenList);
    CDataOrder order;
    db_.LoadOrderDetails(1, L"order_detail", &order, 1);
    const CDataOrderDetail* noodles = Line(order, L"101");
    ASSERT_NE(nullptr, noodles);
    EXPECT_EQ(c.texts, !noodles->FieldOrEmpty(L"condiment_priced").empty())
        << testing::PrintToString(std::wstring(c.kitchenList)) << " macro " << (c.macro ? "set" : "none");
    // Both kinds of screen list the tea of station 2 here.
    EXPECT_EQ(4u, order.details.size());
  }
}

TEST_F(DbOrdersTest, AFinishedOrderIsStampedOnItsFirstLoadOnly) {
  SeedOrder(false, "0", "1");
  db_.SetKitchenList(L"1");
  CDataOrder first;
  db_.LoadOrderHeadByDetailId(&first.head, 101);
  db_.LoadOrderDetails(1, L"order_detail", &first, 1);
  EXPECT_EQ(L"1", first.head.FieldOrEmpty(L"is_make"));
  // The tea of station 2 was never touched, so the order is complete.
  EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_head WHERE order_head_id = 1"));
  EXPECT_EQ("1", testdb::Scalar("SELECT ixo_time_true > NOW() - INTERVAL 1 MINUTE FROM order_head"));
  EXPECT_EQ("0", testdb::Scalar("SELECT ixo_show FROM order_head"));
  // The lines are left alone: no end_time appears.
  EXPECT_EQ("0", testdb::Scalar("SELECT COUNT(*) FROM order_detail WHERE end_time IS NOT NULL"));

  // The next load finds the stamp and does not stamp again.
  testdb::Exec(std::string("UPDATE order_head SET ixo_time_true = '") + kKeptTime + "', ixo_show = 5");
  CDataOrder second;
  db_.LoadOrderHeadByDetailId(&second.head, 101);
  db_.LoadOrderDetails(1, L"order_detail", &second, 1);
  EXPECT_EQ(kKeptTime, testdb::Scalar("SELECT ixo_time_true FROM order_head"));
  EXPECT_EQ("5", testdb::Scalar("SELECT ixo_show FROM order_head"));
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

// UPDATE statements the server has run, on every connection.
long long ServerUpdates() {
  long long total = 0;
  for (const auto& row : testdb::Query("SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_update', 'Com_update_multi')"))
    total += std::stoll(*row[1]);
  return total;
}

TEST_F(DbOrdersTest, AnOrderAnotherStationOwesIsStampedOncePerStateOfItsLines) {
  SeedOrder(false, "0", "1");
  // Station 2 has touched its tea but not finished it: the order stays open.
  testdb::Exec("UPDATE order_detail SET is_make = 0 WHERE order_detail_id = 104");
  db_.SetKitchenList(L"1");
  auto load = [&] {
    CDataOrder order;
    db_.LoadOrderHeadByDetailId(&order.head, 101);
    db_.LoadOrderDetails(1, L"order_detail", &order, 1);
    return order.head.FieldOrEmpty(L"is_make");
  };
  EXPECT_EQ(L"1", load());
  EXPECT_EQ("0", testdb::Scalar("SELECT is_make FROM order_head"));
  EXPECT_EQ("1", testdb::Scalar("SELECT ixo_time_true > NOW() - INTERVAL 1 MINUTE FROM order_head"));

  // Loaded again and again as it stands: nothing more is written.
  testdb::Exec(std::string("UPDATE order_head SET ixo_time_true = '") + kKeptTime + "'");
  const long long updates = ServerUpdates();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(L"1", load());
  EXPECT_EQ(0, ServerUpdates() - updates);
  EXPECT_EQ(kKeptTime, testdb::Scalar("SELECT ixo_time_true FROM order_head"));

  // A line of this screen back to waiting and made again: stamped anew.
  testdb::Exec("UPDATE order_detail SET is_make = 0 WHERE order_detail_id = 103");
  EXPECT_EQ(L"0", load());
  testdb::Exec("UPDATE order_detail SET is_make = 1 WHERE order_detail_id = 103");
  EXPECT_EQ(L"1", load());
  EXPECT_NE(kKeptTime, testdb::Scalar("SELECT ixo_time_true FROM order_head"));
  // Restored elsewhere (the head reads open again) and the tea finished:
  // the next load stamps it.
  testdb::Exec(std::string("UPDATE order_head SET is_make = NULL, ixo_time_true = '") + kKeptTime + "'");
  testdb::Exec("UPDATE order_detail SET is_make = 1 WHERE order_detail_id = 104");
  EXPECT_EQ(L"1", load());
  EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_head"));
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

// The completion counts every station's lines, this screen shows its own:
// the other station finishing its dish completes the order at the next load
// here, with SELECTs only until then and nothing written after.
TEST_F(DbOrdersTest, AnOrderIsStampedCompleteAtTheFirstLoadAfterTheOtherStationFinished) {
  SeedOrder(false, "0", "1");
  testdb::Exec("UPDATE order_detail SET is_make = 0 WHERE order_detail_id = 104");
  db_.SetKitchenList(L"1");
  auto load = [&] {
    CDataOrder order;
    db_.LoadOrderHeadByDetailId(&order.head, 101);
    db_.LoadOrderDetails(1, L"order_detail", &order, 1);
    return order.stationLines;
  };
  EXPECT_EQ(L"101:1:1:0;104:0:1:0;105::1:1;", load()) << "every station's main lines, returned ones too";
  EXPECT_EQ("0", testdb::Scalar("SELECT is_make FROM order_head"));
  const long long updates = ServerUpdates();
  for (int i = 0; i < 3; ++i) load();
  EXPECT_EQ(0, ServerUpdates() - updates);

  // Station 2 makes its tea as its own screen writes it.
  testdb::Exec("UPDATE order_detail SET is_make=1, end_time=NOW() WHERE order_detail_id=104");
  const long long before = ServerUpdates();
  load();
  EXPECT_EQ("1", testdb::Scalar("SELECT is_make FROM order_head"));
  EXPECT_LE(ServerUpdates() - before, 2) << "the head of both tables";
  const long long after = ServerUpdates();
  for (int i = 0; i < 3; ++i) load();
  EXPECT_EQ(0, ServerUpdates() - after);

  // A line still to make here: the other stations' lines are not read.
  testdb::Exec("UPDATE order_detail SET is_make = 0 WHERE order_detail_id = 101");
  EXPECT_EQ(L"", load());
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrdersTest, AnOrderWithAnUnmadeLineIsNeverStamped) {
  SeedOrder(false, "0", "1");
  testdb::Exec("UPDATE order_detail SET is_make = 0 WHERE order_detail_id = 103");
  db_.SetKitchenList(L"1");
  CDataOrder order;
  db_.LoadOrderHeadByDetailId(&order.head, 101);
  db_.LoadOrderDetails(1, L"order_detail", &order, 1);
  EXPECT_EQ(L"0", order.head.FieldOrEmpty(L"is_make"));
  EXPECT_EQ("0", testdb::Scalar("SELECT is_make FROM order_head"));
  EXPECT_EQ("NULL", testdb::Scalar("SELECT ixo_time_true FROM order_head"));
}

TEST_F(DbOrdersTest, OnlyTheTwoLineTablesAreRead) {
  SeedOrder(false);
  CDataOrder order;
  EXPECT_EQ(0, db_.LoadOrderDetails(1, L"order_detail d; DROP TABLE menu_item; --", &order, 1));
  EXPECT_TRUE(order.details.empty());
  EXPECT_EQ("4", testdb::Scalar("SELECT COUNT(*) FROM menu_item"));
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrdersTest, AStatementErrorShowsTheErrorAndTheStatement) {
  SeedOrder(false);
  testdb::Exec("RENAME TABLE menu_item TO menu_item_gone");
  CDataOrder order;
  EXPECT_EQ(0, db_.LoadOrderDetails(1, L"order_detail", &order, 1));
  EXPECT_TRUE(order.details.empty());
  ASSERT_EQ(2u, notes_.count()) << Texts(notes_);
  EXPECT_NE(std::wstring::npos, notes_.messages()[1].text.find(L"select * from order_detail"));

  notes_.clear();
  CDataOrderHead head;
  head.GetField(L"check_number") = L"kept";
  testdb::Exec("RENAME TABLE order_head TO order_head_gone");
  EXPECT_EQ(0, db_.LoadOrderHeadByDetailId(&head, 101));
  EXPECT_EQ(L"kept", head.FieldOrEmpty(L"check_number"));
  EXPECT_EQ(2u, notes_.count()) << Texts(notes_);
}

TEST_F(DbOrdersTest, ALostConnectionAnswersMinusOne) {
  SeedOrder(false);
  for (const auto& row : testdb::Query("SELECT ID FROM information_schema.PROCESSLIST"
                                       " WHERE ID <> CONNECTION_ID() AND USER = '" + testdb::User() + "'"))
    if (row[0]) testdb::Exec("KILL " + *row[0]);
  CDataOrder order;
  EXPECT_EQ(-1, db_.LoadOrderDetails(1, L"order_detail", &order, 1));
  // No box: the window waits for the server by itself.
  EXPECT_EQ(0u, notes_.count()) << Texts(notes_);
}

}  // namespace
