// The ODBC layer against a real MariaDB server through unixODBC and the
// MariaDB connector, reached by the data source name as the program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Runs the database layer's connections, statements and recordsets against a live server, with a
// few behaviours to each test. The fixture resets the database, writes the data source and then
// opens one connection by name, so a test can insert fixed ids and names. Rows are often prepared
// or checked through testdb rather than the connection under test, which keeps the two sides of a
// comparison apart. Errors surface as CDBException, and the tests look at its state, native code
// and text. The classification and report tests build that exception by hand and use no
// connection.
TARVOLIN_USE_TEST_DATABASE();

namespace {

class OdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    // The data source has to exist before OpenEx, which finds the server through its name.
    testdb::WriteDsn(true);
    db.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog);
  }
  CDatabase db;
};

TEST_F(OdbcTest, OpensByDataSourceNameAndCloses) {
  EXPECT_TRUE(db.IsOpen());
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  db.Close();  // twice is harmless
  EXPECT_TRUE(db.OpenEx(L"DSN=nadro_pos", CDatabase::noOdbcDialog));
}

TEST_F(OdbcTest, MissingDataSourceThrowsWithoutPrompting) {
  db.Close();
  testdb::WriteDsn(false);
  CDatabase other;
  try {
    other.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog);
    // FAIL returns from the test body, so an unexpected success also skips the second attempt
    // below.
    FAIL() << "open of a missing data source succeeded";
  } catch (const CDBException& e) {
    EXPECT_FALSE(e.m_strSqlState.empty());
    EXPECT_FALSE(e.m_strError.empty());
  }
  EXPECT_FALSE(other.IsOpen());
  // The installer's tool writes the data source while the program waits:
  // the next attempt must see it, not a remembered copy of the old file.
  testdb::WriteDsn(true);
  EXPECT_TRUE(other.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog));
}

TEST_F(OdbcTest, ReadsRowsNullsLabelsAndUnicode) {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, icon) VALUES "
      "(1, '宫保鸡丁', 'Kung Pao Chicken', NULL), (2, 'Soup', '', 'soup.png')");
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, L"SELECT item_id, item_name1 AS first_name, icon FROM menu_item ORDER BY item_id");
  ASSERT_EQ(rs.GetODBCFieldCount(), 3);
  CODBCFieldInfo info;
  // Field indexes count from zero, so 1 is the aliased column; the label must be the alias, not
  // item_name1.
  rs.GetODBCFieldInfo(1, info);
  EXPECT_EQ(info.m_strName, L"first_name");

  std::vector<std::vector<std::wstring>> rows;
  // Open already stands on the first row, so the loop reads before it moves; a MoveNext in front
  // would skip row 1.
  while (!rs.IsEOF()) {
    std::wstring id, name, icon;
    rs.GetFieldValue(static_cast<short>(0), id);
    rs.GetFieldValue(L"first_name", name);
    rs.GetFieldValue(L"ICON", icon);  // names compare without regard to case
    rows.push_back({id, name, icon});
    rs.MoveNext();
  }
  ASSERT_EQ(rows.size(), 2u);
  // The NULL icon of row 1 arrives as an empty string, so this overload alone can't tell NULL from
  // ''.
  EXPECT_EQ(rows[0], (std::vector<std::wstring>{L"1", L"宫保鸡丁", L""}));
  EXPECT_EQ(rows[1], (std::vector<std::wstring>{L"2", L"Soup", L"soup.png"}));
  EXPECT_THROW({ std::wstring v; rs.GetFieldValue(L"no_such", v); }, CDBException);
}

TEST_F(OdbcTest, EmptyResultIsEofAtOnce) {
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, L"SELECT * FROM macros");
  EXPECT_TRUE(rs.IsEOF());
  rs.MoveNext();  // past the end stays at the end
  EXPECT_TRUE(rs.IsEOF());
}

TEST_F(OdbcTest, LongTextArrivesWhole) {
  // Each of these characters takes three bytes in UTF-8, so the value is 90,000 bytes, more than a
  // 16-bit length can count.
  std::wstring big(30000, L'字');
  db.ExecuteSQL(L"INSERT INTO print_templates (template_name, content) VALUES ('big', ?)", {big});
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, L"SELECT content FROM print_templates");
  std::wstring v;
  rs.GetFieldValue(static_cast<short>(0), v);
  EXPECT_EQ(v, big);
}

TEST_F(OdbcTest, BoundValuesCannotChangeTheStatement) {
  // Pasted into the statement, the quote and bracket would close the VALUES list and the rest
  // would run as SQL. Bound, it is plain data and must come back unchanged, including the
  // character outside ASCII.
  const std::wstring hostile = L"x'); DROP TABLE macros; -- 名";
  db.ExecuteSQL(L"INSERT INTO macros (macros_name, macros_value) VALUES (?, ?)", {std::wstring(L"K"), hostile});
  db.ExecuteSQL(L"INSERT INTO macros (macros_name, macros_value) VALUES (?, ?)", {std::wstring(L"N"), SqlValue{}});
  db.ExecuteSQL(L"INSERT INTO print_class (print_class_id, print_class_name) VALUES (?, ?)", {42LL, std::wstring(L"热菜")});
  EXPECT_EQ(testdb::Scalar("SELECT macros_value FROM macros WHERE macros_name='K'"), text::ToUtf8(hostile));
  EXPECT_EQ(testdb::Scalar("SELECT macros_value FROM macros WHERE macros_name='N'"), "NULL");
  EXPECT_EQ(testdb::Scalar("SELECT print_class_name FROM print_class WHERE print_class_id=42"), "热菜");

  CRecordset rs(&db);
  // Finding K by the same bound text shows that parameters also work in a query, and that the
  // macros table still exists.
  rs.Open(CRecordset::forwardOnly, L"SELECT macros_name FROM macros WHERE macros_value = ?", {hostile});
  ASSERT_FALSE(rs.IsEOF());
  std::wstring name;
  rs.GetFieldValue(static_cast<short>(0), name);
  EXPECT_EQ(name, L"K");
}

TEST_F(OdbcTest, NestedResultSetsOnOneConnection) {
  testdb::Exec(
      "INSERT INTO print_class VALUES (1,'a'),(2,'b'),(3,'c');"
      "INSERT INTO macros VALUES ('a','1'),('b','2'),('c','3')");
  CRecordset outer(&db);
  outer.Open(CRecordset::forwardOnly, L"SELECT print_class_name FROM print_class ORDER BY print_class_id");
  std::vector<std::wstring> seen;
  while (!outer.IsEOF()) {
    std::wstring name;
    outer.GetFieldValue(static_cast<short>(0), name);
    // The outer recordset must keep its position while a second query and an update run on the
    // same connection. For name 'a' the inner query reads '1' before the update makes it '1!',
    // hence a=1 in seen and 1! in the table afterwards.
    CRecordset inner(&db);
    inner.Open(CRecordset::forwardOnly, L"SELECT macros_value FROM macros WHERE macros_name=?", {name});
    std::wstring v;
    inner.GetFieldValue(static_cast<short>(0), v);
    db.ExecuteSQL(L"UPDATE macros SET macros_value=CONCAT(macros_value,'!') WHERE macros_name=?", {name});
    seen.push_back(name + L"=" + v);
    outer.MoveNext();
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"a=1", L"b=2", L"c=3"}));
  EXPECT_EQ(testdb::Scalar("SELECT GROUP_CONCAT(macros_value ORDER BY macros_name) FROM macros"), "1!,2!,3!");
}

TEST_F(OdbcTest, RowsAffectedAndUpdateOfNothing) {
  // Neither name is 'z' yet, so the update gives 2 whether matched or changed rows are counted.
  testdb::Exec("INSERT INTO print_class VALUES (1,'a'),(2,'b')");
  db.ExecuteSQL(L"UPDATE print_class SET print_class_name='z'");
  EXPECT_EQ(db.GetRowsAffected(), 2);
  // An update that matches no row must succeed with a count of 0 and not throw.
  db.ExecuteSQL(L"UPDATE print_class SET print_class_name='z' WHERE print_class_id=99");
  EXPECT_EQ(db.GetRowsAffected(), 0);
}

TEST_F(OdbcTest, SyntaxErrorCarriesStateAndIsNotALostConnection) {
  try {
    db.ExecuteSQL(L"SELEC nothing");
    FAIL();
  } catch (const CDBException& e) {
    EXPECT_EQ(e.m_strSqlState, L"42000");
    EXPECT_EQ(e.m_nNativeError, 1064);
    EXPECT_NE(e.m_strError.find(L"syntax"), std::wstring::npos);
    EXPECT_FALSE(e.IsConnectionLost());
  }
  EXPECT_TRUE(db.IsOpen());
}

TEST_F(OdbcTest, KilledConnectionIsClassifiedAsLost) {
  CRecordset rs(&db);
  // The id is asked for through db itself, so the KILL below hits the session under test.
  rs.Open(CRecordset::forwardOnly, L"SELECT CONNECTION_ID()");
  std::wstring id;
  rs.GetFieldValue(static_cast<short>(0), id);
  rs.Close();
  testdb::Exec("KILL CONNECTION " + text::ToUtf8(id));
  try {
    // The client learns of the loss only when it next uses the connection.
    db.ExecuteSQL(L"SELECT 1");
    FAIL() << "a statement on a killed connection succeeded";
  } catch (const CDBException& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << text::ToUtf8(e.m_strSqlState) << " " << e.m_nNativeError << " "
                                      << text::ToUtf8(e.m_strError);
  }
}

// A class 08 state is enough by itself, as the row with native code 0 and no text shows. HY000 is
// a general state, so there the native code (2003 without text) or the text (native code 0) has to
// decide. Errors in a statement or its data must not count as a lost connection.
TEST(OdbcClassify, LostConnectionRules) {
  struct Case {
    const wchar_t* state;
    long native;
    const wchar_t* text;
    bool lost;
  } cases[] = {
      {L"08S01", 0, L"Communication link failure", true},
      {L"08001", 0, L"", true},
      {L"HY000", 2002, L"Can't connect", true},
      {L"HY000", 2003, L"", true},
      {L"HY000", 2006, L"MySQL server has gone away", true},
      {L"HY000", 2013, L"", true},
      {L"HY000", 0, L"server has gone away", true},
      {L"HY000", 2055, L"Lost connection to server at 'handshake'", true},
      {L"HY000", 5014, L"Write error: Broken pipe (32)", true},
      {L"HY000", 5013, L"Read error", true},
      {L"42000", 1064, L"You have an error in your SQL syntax", false},
      {L"23000", 1062, L"Duplicate entry", false},
  };
  for (const Case& c : cases) {
    CDBException e(SQL_ERROR, c.state, c.native, c.text);
    EXPECT_EQ(e.IsConnectionLost(), c.lost) << text::ToUtf8(c.state) << " " << c.native;
  }
}

TEST_F(OdbcTest, LongColumnIsReadInPiecesAfterTheColumnsBeforeIt) {
  // 3 MB of text with multi-byte characters, so that pieces split them.
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + " 中文\n";
  testdb::Exec("INSERT INTO print_task (id, data) VALUES (1, REPEAT('x', 70000)), (2, ''), (3, 'short')");
  testdb::Exec("UPDATE print_task SET data='" + big + "' WHERE id=1");

  CRecordset rs(&db);
  // Deferral is set before Open, and counts from zero: columns 0 and 1 are read normally, column 2
  // only through ReadLongField.
  rs.DeferColumnsFrom(2);
  rs.Open(CRecordset::forwardOnly, L"SELECT id, LENGTH(data), data FROM print_task ORDER BY id");
  struct Expect {
    const char* id;
    std::string data;
  } expects[] = {{"1", big}, {"2", ""}, {"3", "short"}};
  for (const Expect& e : expects) {
    ASSERT_FALSE(rs.IsEOF()) << e.id;
    std::wstring id, length;
    rs.GetFieldValue(short{0}, id);
    rs.GetFieldValue(short{1}, length);
    EXPECT_EQ(text::ToUtf8(id), e.id);
    // LENGTH counts bytes, as does size() of the UTF-8 string, so the two agree despite the
    // multi-byte characters.
    EXPECT_EQ(text::ToUtf8(length), std::to_string(e.data.size()));
    // The deferred column is only read in pieces.
    std::wstring whole;
    EXPECT_THROW(rs.GetFieldValue(short{2}, whole), CDBException);
    std::string got;
    std::size_t pieces = 0, largest = 0;
    // An empty value still returns true; only NULL returns false.
    EXPECT_TRUE(rs.ReadLongField(2, [&](std::string_view p) {
      got.append(p);
      ++pieces;
      largest = std::max(largest, p.size());
    }, 100000));
    EXPECT_EQ(got.size(), e.data.size()) << e.id;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of text.
    EXPECT_TRUE(got == e.data) << e.id;
    EXPECT_LE(largest, 100000u);
    if (e.data.size() > 100000) {
      // The division rounds down: a little over 3,145,728 bytes needs at least 31 pieces by this
      // check, while the limit of 100,000 really forces 32.
      EXPECT_GE(pieces, e.data.size() / 100000);
    }
    EXPECT_THROW(rs.ReadLongField(2, [](std::string_view) {}), CDBException) << "read once";
    rs.MoveNext();
  }
  EXPECT_TRUE(rs.IsEOF());

  // A NULL gives false and no piece.
  CRecordset nulls(&db);
  nulls.DeferColumnsFrom(0);
  nulls.Open(CRecordset::forwardOnly, L"SELECT NULL");
  int calls = 0;
  EXPECT_FALSE(nulls.ReadLongField(0, [&](std::string_view) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST(OdbcReport, ReportErrorShowsTheDriverText) {
  // The recorder must be in place before ReportError is called, to receive its message.
  testsupport::RecordingNotifier rec;
  CDBException e(SQL_ERROR, L"42000", 1064, L"bad statement");
  e.ReportError();
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.messages()[0].text, L"bad statement");
}

}  // namespace
