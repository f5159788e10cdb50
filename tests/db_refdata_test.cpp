// Reference data and the program's own tables, against the POS database:
// ixo_call and ixo_time_true, macros, menu names, second-language names,
// print devices and classes, the workstation flag and the web settings.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/RefData.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Runs CDBManager's loaders and table set-up against a live test database and checks the three
// places where results land: the schema, the global reference data and the messages sent to the
// notifier. The fixture resets the database and the globals around its tests, since the globals
// outlive the manager that filled them. A count of zero messages means a quiet success, while a
// failing loader gives two messages, the database's error and then the statement that caused it.
// The web settings differ and fail without a message. The condiment translation needs no rows, so
// its test fills the second-name map directly.
TARVOLIN_USE_TEST_DATABASE();

namespace {

// Joins the recorded messages into one UTF-8 text for assertion output, so a failed load shows the
// database's own error beside the failed check.
std::string Texts(const testsupport::RecordingNotifier& notes) {
  std::string all;
  for (const MessageRequest& m : notes.messages()) all += text::ToUtf8(m.text) + "\n";
  return all;
}

// Ordering by ORDINAL_POSITION makes the place of each column part of the comparison, not just its
// presence. A table that does not exist gives an empty string.
std::string ColumnsOf(const std::string& table) {
  std::string all;
  for (const testdb::Row& r : testdb::Query("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = "
                                            "DATABASE() AND TABLE_NAME = '" +
                                            table + "' ORDER BY ORDINAL_POSITION"))
    all += (all.empty() ? "" : ",") + r[0].value_or("");
  return all;
}

// Column names are unique within a table, so the result is 0 or 1. It is also 0 when the table
// itself is absent.
int CountColumn(const std::string& table, const std::string& column) {
  return std::stoi(testdb::Scalar("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                  "AND TABLE_NAME = '" +
                                  table + "' AND COLUMN_NAME = '" + column + "'"));
}

// The notifier is declared before the manager, so it is constructed first and destroyed last and
// is there for the manager's whole life.
class RefDataTest : public ::testing::Test {
 protected:
  // other_pos is a second database, created by one test. It is dropped here as well as in
  // TearDown, because a run that broke off could leave it behind and the next CREATE DATABASE
  // would then fail.
  void SetUp() override {
    testdb::ResetDatabase();
    testdb::Exec("DROP DATABASE IF EXISTS other_pos");
    ResetRefData();
  }
  void TearDown() override {
    testdb::Exec("DROP DATABASE IF EXISTS other_pos");
    ResetRefData();
  }

  testsupport::RecordingNotifier notes;
  CDBManager db;
};

// ---- PrepareTables --------------------------------------------------------

TEST_F(RefDataTest, PrepareTablesMakesTheTablesReadyAndCanRunAgain) {
  // PrepareTables deletes calls with a create_time before m_strStartTime, so the day start is
  // loaded before it in each of these tests.
  db.LoadDayStart();
  ASSERT_TRUE(db.PrepareTables()) << Texts(notes);
  EXPECT_EQ(ColumnsOf("ixo_call"),
            "order_head_id,check_id,notify,check_number,table_id,table_name,check_name,src,create_time");
  EXPECT_EQ(CountColumn("order_head", "ixo_time_true"), 1);
  EXPECT_EQ(CountColumn("history_order_head", "ixo_time_true"), 1);

  // The two rows lie on either side of the cut-off: order 1 is nine hours old and must go, order 2
  // is a minute old and must stay.
  testdb::Exec(
      "INSERT INTO ixo_call (order_head_id, check_id, notify, create_time) VALUES "
      "(1, 1, 1, NOW() - INTERVAL 9 HOUR), (2, 1, 1, NOW() - INTERVAL 1 MINUTE)");
  // A second start: nothing is added twice, calls older than the window go.
  ASSERT_TRUE(db.PrepareTables()) << Texts(notes);
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
  // GROUP_CONCAT folds all remaining ids into one value, so this checks both rows at once: "1,2"
  // would mean that nothing was deleted.
  EXPECT_EQ(testdb::Scalar("SELECT GROUP_CONCAT(order_head_id) FROM ixo_call"), "2");
  EXPECT_EQ(ColumnsOf("ixo_call"),
            "order_head_id,check_id,notify,check_number,table_id,table_name,check_name,src,create_time");
  EXPECT_EQ(CountColumn("order_head", "ixo_time_true"), 1);
  EXPECT_EQ(CountColumn("history_order_head", "ixo_time_true"), 1);
}

// INFORMATION_SCHEMA covers all databases on the server. A column check by table name alone would
// find the columns of other_pos and skip the change that this database still needs.
TEST_F(RefDataTest, PrepareTablesLooksOnlyAtThisDatabase) {
  // A call table from before notify existed, with a waiting row.
  testdb::Exec(
      "CREATE TABLE ixo_call (order_head_id int(11) DEFAULT NULL, check_id int(11) DEFAULT NULL, check_number "
      "int(11) DEFAULT NULL, table_id int(11) DEFAULT NULL, table_name varchar(30) DEFAULT NULL, check_name "
      "varchar(30) DEFAULT NULL, src int(11) DEFAULT NULL, create_time datetime DEFAULT NULL);\n"
      "INSERT INTO ixo_call (order_head_id, check_id, create_time) VALUES (5, 1, NOW())");
  // Another POS database on the same server already has every column.
  testdb::Exec(
      "CREATE DATABASE other_pos;\n"
      "CREATE TABLE other_pos.ixo_call (order_head_id int, check_id int, notify tinyint(4) DEFAULT 0);\n"
      "CREATE TABLE other_pos.order_head (order_head_id int, ixo_time_true datetime);\n"
      "CREATE TABLE other_pos.history_order_head (order_head_id int, ixo_time_true datetime)");
  db.LoadDayStart();
  ASSERT_TRUE(db.PrepareTables()) << Texts(notes);
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);

  // The old table had check_number right after check_id, so notify must be inserted between them;
  // a column appended at the end would fail this comparison.
  EXPECT_EQ(ColumnsOf("ixo_call"),
            "order_head_id,check_id,notify,check_number,table_id,table_name,check_name,src,create_time");
  EXPECT_EQ(testdb::Scalar("SELECT COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                           "AND TABLE_NAME = 'ixo_call' AND COLUMN_NAME = 'notify'"),
            "0");
  // The waiting row was created just now, so it survives the clean-up, and it takes the new
  // column's default of 0 instead of NULL.
  EXPECT_EQ(testdb::Scalar("SELECT notify FROM ixo_call WHERE order_head_id = 5"), "0");
  EXPECT_EQ(CountColumn("order_head", "ixo_time_true"), 1);
  EXPECT_EQ(CountColumn("history_order_head", "ixo_time_true"), 1);
}

// The two head tables are checked separately: finding the column in order_head must not count as
// finding it in history_order_head.
TEST_F(RefDataTest, PrepareTablesAddsTheHistoryColumnWhenOnlyTheCurrentHeadHasIt) {
  testdb::Exec("ALTER TABLE order_head ADD COLUMN ixo_time_true datetime NULL");
  db.LoadDayStart();
  ASSERT_TRUE(db.PrepareTables()) << Texts(notes);
  EXPECT_EQ(CountColumn("order_head", "ixo_time_true"), 1);
  EXPECT_EQ(CountColumn("history_order_head", "ixo_time_true"), 1);
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
}

// The view answers to the name ixo_call and already has notify, so the set-up gets as far as the
// DELETE. The server refuses that, as a view made of constants has no table to delete from.
TEST_F(RefDataTest, PrepareTablesReportsACallTableItCannotClean) {
  // A call table that cannot be written to: the clean-up fails.
  testdb::Exec("CREATE VIEW ixo_call AS SELECT 1 AS order_head_id, 1 AS check_id, 0 AS notify, NOW() AS create_time");
  db.LoadDayStart();
  EXPECT_FALSE(db.PrepareTables());
  auto m = notes.messages();
  ASSERT_EQ(m.size(), 2u) << Texts(notes);
  // The second message is the failed statement word for word, including the start time the manager
  // held when it ran.
  EXPECT_EQ(m[1].text, L"DELETE FROM `ixo_call` where create_time<'" + db.m_strStartTime + L"'");
  // The head columns are left for the next start.
  EXPECT_EQ(CountColumn("order_head", "ixo_time_true"), 0);
}

// ---- macros -----------------------------------------------------------------

TEST_F(RefDataTest, MacrosAreReadAsNumbersAndKeepWhatWasLoaded) {
  testdb::Exec(
      "INSERT INTO macros (macros_name, macros_value) VALUES ('TICKSPOOL_PORT', '9100'), "
      "('COMBINE_CONDIMENT', 'abc'), ('HIDE_CUST_PHONE', NULL), ('Combine_Gap', '12abc'), "
      "('PRINT_ITEM_TAG', 'W,X')");
  // This key has no row in the table, so finding it after the load shows that loading merges into
  // the map.
  g_Macros[L"OLD"] = 5;
  ASSERT_TRUE(db.LoadMacros()) << Texts(notes);
  EXPECT_EQ(g_Macros[L"TICKSPOOL_PORT"], 9100);
  EXPECT_EQ(g_Macros[L"COMBINE_CONDIMENT"], 0);
  EXPECT_EQ(g_Macros.count(L"COMBINE_CONDIMENT"), 1u);
  EXPECT_EQ(g_Macros[L"HIDE_CUST_PHONE"], 0);
  EXPECT_EQ(g_Macros[L"Combine_Gap"], 12) << "a leading number counts, as atoi reads it";
  EXPECT_EQ(g_Macros[L"OLD"], 5) << "the map is not emptied first";
  EXPECT_EQ(g_Macros.count(PRINT_ITEM_TAG), 0u) << "the item marks are no number";
  EXPECT_EQ(MacroValue(L"MISSING"), 0);
  // MacroValue answers 0 for an unknown name without adding it, unlike operator[] on the map,
  // which inserts the key it is asked for.
  EXPECT_EQ(g_Macros.count(L"MISSING"), 0u);
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
}

// The port switches between two valid values while MACRO_59 is 59 in every load. A reader that
// gets another port, or misses MACRO_59 and so gets 0, counts as a stray.
TEST_F(RefDataTest, TheKickThreadReadsTheMacrosWhileTheyLoadAgain) {
  // A start that met a database outage loads the macros again while the
  // print kick thread may ask for its port: the reader sees one whole load
  // or the next, never a map under change.
  std::string rows = "('TICKSPOOL_PORT', '9100')";
  // Sixty more rows make each load longer, which gives the reader more chances to fall into the
  // middle of one.
  for (int i = 0; i < 60; ++i) rows += ", ('MACRO_" + std::to_string(i) + "', '" + std::to_string(i) + "')";
  testdb::Exec("INSERT INTO macros (macros_name, macros_value) VALUES " + rows);
  ASSERT_TRUE(db.LoadMacros()) << Texts(notes);
  std::atomic<bool> stop{false};
  // Both counters are atomic because the kick thread writes them while the main thread waits on
  // reads.
  std::atomic<int> reads{0}, strays{0};
  std::thread kick([&] {
    while (!stop) {
      const int port = GetTickspoolPort();
      if (port != 9100 && port != 9200) ++strays;
      if (MacroValue(L"MACRO_59") != 59) ++strays;
      ++reads;
    }
  });
  for (int pass = 0; pass < 20; ++pass) {
    // Even passes write 9200 and odd ones 9100. The last pass is 19, so 9100 is the value that
    // must remain at the end.
    testdb::Exec(std::string("UPDATE macros SET macros_value = '") + (pass % 2 ? "9100" : "9200") +
                 "' WHERE macros_name = 'TICKSPOOL_PORT'");
    ASSERT_TRUE(db.LoadMacros()) << Texts(notes);
  }
  // A load that fails keeps what the last one read.
  testdb::Exec("DROP TABLE macros");
  // The wait after this failed load lasts until the reader has made 1000 rounds, so the check does
  // not pass just because the thread started late.
  EXPECT_FALSE(db.LoadMacros());
  while (reads < 1000) std::this_thread::yield();
  // The thread loops until it sees the flag, so this must come before the join. After the join the
  // stray count is final.
  stop = true;
  kick.join();
  EXPECT_EQ(0, strays.load());
  EXPECT_EQ(9100, GetTickspoolPort());
  EXPECT_EQ(59, MacroValue(L"MACRO_59"));
  EXPECT_EQ(2u, notes.count()) << "the failed load reports as before: " << Texts(notes);
}

// The marks are filled from the left. The first part that is missing sets its mark to empty and
// ends the filling, so later marks keep their old values. "W,X" gives W, X and an empty third
// mark, and the fourth stays "d". An empty part between commas is not missing: "p,,q,r" fills all
// four. Spaces are kept, and a fifth part is ignored.
TEST_F(RefDataTest, PrintItemTagFillsTheMarksUpToTheFirstMissingPart) {
  testdb::Exec("INSERT INTO macros (macros_name, macros_value) VALUES ('PRINT_ITEM_TAG', '')");
  struct Case {
    const char* value;
    std::array<std::wstring, PRINT_ITEM_TAG_COUNT> marks;
  };
  const Case cases[] = {
      {"W,X", {L"W", L"X", L"", L"d"}},
      {"1,2,3,4,5", {L"1", L"2", L"3", L"4"}},
      {"only", {L"only", L"", L"c", L"d"}},
      {"p,,q,r", {L"p", L"", L"q", L"r"}},
      {" T0 , T1", {L" T0 ", L" T1", L"", L"d"}},
      {"", {L"", L"", L"c", L"d"}},
      {"辣,外卖,折,配", {L"辣", L"外卖", L"折", L"配"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    testdb::Exec(std::string("UPDATE macros SET macros_value = '") + c.value + "' WHERE macros_name = 'PRINT_ITEM_TAG'");
    // Known old values show which marks a load has written and which it has left alone.
    g_PrintItemTag = {L"a", L"b", L"c", L"d"};
    ASSERT_TRUE(db.LoadMacros());
    EXPECT_EQ(g_PrintItemTag, c.marks);
  }
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
}

// ---- menu names ---------------------------------------------------------------

TEST_F(RefDataTest, MenuItemNamesLeaveOutItemType4) {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type) VALUES "
      "(1, 'Noodles', '面条', 0), (2, 'Box', '盒', 4), (3, 'Tea', NULL, 1)");
  ASSERT_TRUE(db.LoadMenuItemNames()) << Texts(notes);
  // The size is checked before the lookups below, because operator[] would add an entry for an id
  // that is not there.
  ASSERT_EQ(g_MenuItemNames.size(), 2u);
  EXPECT_EQ(g_MenuItemNames[1], std::make_pair(std::wstring(L"Noodles"), std::wstring(L"面条")));
  EXPECT_EQ(g_MenuItemNames[3], std::make_pair(std::wstring(L"Tea"), std::wstring()));
  EXPECT_EQ(g_MenuItemNames.count(2), 0u);
}

TEST_F(RefDataTest, SecondNamesAreKeyedByTheTrimmedFirstName) {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2) VALUES "
      "(1, '  Sugar ', '糖'), (2, 'Pepper', ''), (3, 'Chili', NULL), (4, 'Salt', '盐'), (5, 'Salt', 'Sel')");
  ASSERT_TRUE(db.LoadSecName()) << Texts(notes);
  // Pepper and Chili have no usable second name and are left out by the statement. Salt occurs
  // twice, and the row read later replaces the earlier one, so "Sel" remains.
  EXPECT_EQ(g_SecNames, (std::map<std::wstring, std::wstring>{{L"Sugar", L"糖"}, {L"Salt", L"Sel"}}));
}

TEST_F(RefDataTest, FailingLoadersReportTheirStatement) {
  testdb::Exec(
      "DROP TABLE macros;\nDROP TABLE menu_item;\nDROP TABLE print_devices;\nDROP TABLE print_class;\n"
      "DROP TABLE user_workstations");
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::wstring statement;
  };
  // Both are declared ahead of the cases because the lambdas capture them by reference. Their
  // starting values, -1 and 7, are checked after the loop.
  PRINTERINFO info;
  int quick = 7;
  const Case cases[] = {
      {"LoadMacros", [&] { return db.LoadMacros(); }, L"SELECT * FROM macros;"},
      {"LoadMenuItemNames", [&] { return db.LoadMenuItemNames(); },
       L"SELECT item_id,item_name1,item_name2 FROM `menu_item` WHERE item_type<>4"},
      {"LoadSecName", [&] { return db.LoadSecName(); },
       L"SELECT TRIM(item_name1) as item_name1, item_name2 FROM menu_item WHERE item_name2 IS NOT NULL AND "
       L"item_name2<>'';"},
      {"LoadPrintDevice", [&] { return db.LoadPrintDevice(&info, 3); },
       L"SELECT * FROM print_devices WHERE print_device_id=3"},
      {"GetQuickService", [&] { return db.GetQuickService(&quick); },
       L"SELECT is_quickservice  FROM user_workstations ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing for each case ties the two messages below to one loader.
    notes.clear();
    EXPECT_FALSE(c.run());
    auto m = notes.messages();
    ASSERT_EQ(m.size(), 2u) << Texts(notes);
    EXPECT_NE(m[0].text.find(L"doesn't exist"), std::wstring::npos) << Texts(notes);
    EXPECT_EQ(m[1].text, c.statement);
  }
  // A failed load must leave the caller's variables as they were.
  EXPECT_EQ(quick, 7);
  EXPECT_EQ(info.printer_type, -1);
}

// ---- condiment translation ----------------------------------------------------

TEST(TranslateCondiments, PiecesTakeTheirSecondNames) {
  ResetRefData();
  // These two names lie on either side of the length limit: 100 characters are still looked up,
  // 101 are not.
  const std::wstring hundred(100, L'a'), longer(101, L'b');
  g_SecNames = {{L"Sugar", L"糖"}, {L"Salt", L"盐"}, {hundred, L"百"}, {longer, L"长"}};
  struct Case {
    std::wstring list, out;
  };
  // The list is split at commas, and a count before or after the name is set aside for the lookup.
  // "Sugar x 1.0000" becomes the second name with "x1", but a piece without a second name keeps
  // its count as written, so "Cream x 2.0000" stays. Pieces are trimmed. Empty pieces at the front
  // keep their commas, while a comma at the end is dropped. An eleven-digit count does not fit a
  // 32-bit int, and that piece is left unchanged.
  const Case cases[] = {
      {L"Sugar x 1.0000,Salt", L"糖 x1,盐"},
      {L"Cream x 2.0000, Ice ", L"Cream x 2.0000,Ice"},
      {L"2x Sugar", L"2x 糖"},
      {L"2x Cream", L"2x Cream"},
      {L"Sugar x3", L"糖 x3"},
      {L"Salt,", L"盐"},
      {L",,Salt", L",,盐"},
      {L"", L""},
      {hundred + L" x 2", L"百 x2"},
      {L"3x " + hundred, L"3x 百"},
      // Names longer than a menu name can be are left as they are.
      {longer + L" x 2", longer + L" x 2"},
      {L"3x " + longer, L"3x " + longer},
      {L"99999999999x Sugar", L"99999999999x Sugar"},
  };
  CDBManager db;
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.list));
    std::wstring out;
    db.TranslateCondiments(c.list, out);
    EXPECT_EQ(out, c.out);
  }
  std::wstring out = L"(1)";
  db.TranslateCondiments(L"Salt", out);
  EXPECT_EQ(out, L"(1)盐") << "appends";
  ResetRefData();
}

// ---- print devices and classes --------------------------------------------------

TEST_F(RefDataTest, PrintDeviceTypesGiveTheirPortTexts) {
  // The column names do not show their use here: check_info_print gives the printer type and
  // print_table_number the paper cut. Types 0 and 1 build the port name from com_port, such as
  // COM3, and pass over printer_name, while types 3 and 4 take printer_name as it is.
  testdb::Exec(
      "INSERT INTO print_devices (print_device_id, print_device_name, check_info_print, com_port, baud_rate, "
      "parity_type, num_data_bit, num_stop_bits, flow_control, paper_width, printer_name, print_table_number) VALUES "
      "(1, 'Serial', 0, 3, 19200, 2, 7, 1, 2, 80, 'unused', 1), "
      "(2, 'Parallel', 1, 1, 9600, 1, 8, 1, 1, 76, 'unused', 0), "
      "(3, 'Network', 3, 0, 9600, 1, 8, 1, 1, 58, '192.168.1.50', 1), "
      "(4, 'Spooler', 4, 0, 9600, 1, 8, 1, 1, 80, '厨房打印机', 0)");
  struct Case {
    int id;
    int type;
    std::wstring printer;
    int width, cut, baud, parity, dataBits, stopBits, flow;
  };
  // Only a serial device carries the line settings; the others leave them.
  const Case cases[] = {
      {1, 0, L"COM3", 80, 1, 19200, 2, 7, 1, 2},
      {2, 1, L"LPT1", 76, 0, 0, 0, 0, 0, 0},
      {3, 3, L"192.168.1.50", 58, 1, 0, 0, 0, 0, 0},
      {4, 4, L"厨房打印机", 80, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A new object for each case, so that the zeros expected for the line settings are its
    // defaults and not left over from the serial device, although the rows hold 9600.
    PRINTERINFO info;
    ASSERT_TRUE(db.LoadPrintDevice(&info, c.id)) << Texts(notes);
    EXPECT_EQ(info.printer_type, c.type);
    EXPECT_EQ(info.printer, c.printer);
    EXPECT_EQ(info.paper_width, c.width);
    EXPECT_EQ(info.cut_paper, c.cut);
    EXPECT_EQ(info.baud_rate, c.baud);
    EXPECT_EQ(info.parity_type, c.parity);
    EXPECT_EQ(info.num_data_bit, c.dataBits);
    EXPECT_EQ(info.num_stop_bits, c.stopBits);
    EXPECT_EQ(info.flow_control, c.flow);
  }

  // An id without a row leaves the device as it was.
  PRINTERINFO info;
  ASSERT_TRUE(db.LoadPrintDevice(&info, 1));
  // The result is false only when the statement fails. A caller that must know whether the device
  // exists has to look at printer_type, which stays -1 in a new object.
  EXPECT_TRUE(db.LoadPrintDevice(&info, 99));
  EXPECT_EQ(info.printer, L"COM3");
  EXPECT_EQ(info.baud_rate, 19200);
  PRINTERINFO fresh;
  EXPECT_TRUE(db.LoadPrintDevice(&fresh, 99));
  EXPECT_EQ(fresh.printer_type, -1);
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
}

// Stands in for the settings page and copies the texts out while the loader's recordset is open,
// so the rows can be compared after the call.
class RecordingPage : public IGeneralSettingPage {
 public:
  void FillPrinterCombo(CRecordset& rs) override { devices = Read(rs, L"print_device_id", L"print_device_name"); }
  void CreatePrintClassChecks(CRecordset& rs) override { classes = Read(rs, L"print_class_id", L"print_class_name"); }

  std::vector<std::pair<std::wstring, std::wstring>> devices, classes;
  int calls = 0;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> Read(CRecordset& rs, const wchar_t* id, const wchar_t* name) {
    // Counted before any row is read, so a count of 0 means that the page was not called at all,
    // not that the recordset was empty.
    ++calls;
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    // Reading starts at the current record, so the loader has to hand over the recordset standing
    // on its first row.
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::wstring a, b;
      rs.GetFieldValue(std::wstring(id), a);
      rs.GetFieldValue(std::wstring(name), b);
      rows.emplace_back(a, b);
    }
    return rows;
  }
};

TEST_F(RefDataTest, SettingsPageGetsDevicesAndClassesInIdOrder) {
  // The class rows go in out of order, so the sorted result below comes from the statement's ORDER
  // BY and not from the order of insertion.
  testdb::Exec(
      "INSERT INTO print_devices (print_device_id, print_device_name) VALUES (2, 'Bar'), (1, 'Kitchen');\n"
      "INSERT INTO print_class (print_class_id, print_class_name) VALUES (3, '饮品'), (1, '热菜'), (2, '凉菜')");
  RecordingPage page;
  db.LoadPrintDevices(&page);
  db.LoadPrintClasses(&page);
  EXPECT_EQ(page.devices.size(), 2u);
  using P = std::pair<std::wstring, std::wstring>;
  EXPECT_EQ(page.classes, (std::vector<P>{{L"1", L"热菜"}, {L"2", L"凉菜"}, {L"3", L"饮品"}}));
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);

  testdb::Exec("DROP TABLE print_class");
  RecordingPage broken;
  db.LoadPrintClasses(&broken);
  // When the statement fails, the page is not called, not even with an empty recordset.
  EXPECT_EQ(broken.calls, 0);
  auto m = notes.messages();
  ASSERT_EQ(m.size(), 2u) << Texts(notes);
  EXPECT_EQ(m[1].text, L"select print_class_id,print_class_name from print_class order by print_class_id");
}

// ---- workstation and web settings -----------------------------------------------

TEST_F(RefDataTest, QuickServiceComesFromTheFirstWorkstation) {
  // The 7 is neither 0 nor 1, so it shows whether the call wrote to the variable.
  int quick = 7;
  EXPECT_TRUE(db.GetQuickService(&quick));
  EXPECT_EQ(quick, 7) << "no workstation row: the caller's value stays";
  testdb::Exec("INSERT INTO user_workstations (is_quickservice) VALUES (1)");
  EXPECT_TRUE(db.GetQuickService(&quick));
  EXPECT_EQ(quick, 1);
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
}

TEST_F(RefDataTest, WebSettingsAreReadOnceAndFailSilently) {
  // Empty tables: nothing to read, nothing to say.
  db.LoadSettings();
  EXPECT_EQ(g_strGuid, L"");
  EXPECT_EQ(g_strVipHost, L"");

  testdb::Exec(
      "INSERT INTO webreport_setting (tarvolin_res_id, register_server_url) VALUES ('GUID-1', 'count.example.test'), "
      "('GUID-2', 'other.example.test');\n"
      "INSERT INTO vip_setting (ip_addr) VALUES ('10.0.0.5')");
  // Of the two rows in webreport_setting the first one counts, so the GUID and the host both come
  // from GUID-1's row.
  EXPECT_TRUE(db.LoadWebReportSetting());
  EXPECT_TRUE(db.LoadVipSetting());
  EXPECT_EQ(g_strGuid, L"GUID-1");
  EXPECT_EQ(g_strMsgCountHost, L"count.example.test");
  EXPECT_EQ(g_strVipHost, L"10.0.0.5");

  // Once set they are not read again, also not by a second manager (the
  // voice-call thread's).
  testdb::Exec(
      "UPDATE webreport_setting SET tarvolin_res_id = 'CHANGED', register_server_url = 'changed';\n"
      "UPDATE vip_setting SET ip_addr = 'changed'");
  // The settings live in globals and not in the manager, so a new manager finds them already set
  // and does not take the changed rows.
  CDBManager voice;
  voice.LoadSettings();
  EXPECT_EQ(g_strGuid, L"GUID-1");
  EXPECT_EQ(g_strMsgCountHost, L"count.example.test");
  EXPECT_EQ(g_strVipHost, L"10.0.0.5");
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);

  // Values that are set are not read again, so they have to be cleared before the dropped tables
  // can make the loaders fail.
  ResetRefData();
  testdb::Exec("DROP TABLE webreport_setting;\nDROP TABLE vip_setting");
  EXPECT_FALSE(db.LoadWebReportSetting());
  EXPECT_FALSE(db.LoadVipSetting());
  // The failure shows only in the return value: unlike the other loaders, these two send neither
  // the error nor the statement.
  EXPECT_EQ(notes.count(), 0u) << Texts(notes);
  EXPECT_EQ(g_strGuid, L"");
}

}  // namespace
