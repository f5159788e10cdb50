// Order records: rows read through the real ODBC layer into column maps.
#include "brenvolt/core/DataOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"

// Checks how order records take rows from an open recordset and keep them as maps from column name
// to text. A test opens a statement on the fixture's connection, hands the recordset to Load or
// LoadDetails, and reads the result back through GetField or Fields. Load copies the current row
// and leaves the cursor where it is, while LoadDetails walks to the end and appends one detail per
// row. The records hold their own copies of the text, so a recordset may be closed before the
// fields are read.
TARVOLIN_USE_TEST_DATABASE();

namespace {

class DataOrderTest : public ::testing::Test {
 protected:
  // The fatal assertion matters: when it fails, GoogleTest skips the test body, so no statement
  // runs on a closed connection.
  void SetUp() override { ASSERT_TRUE(db_.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog)); }

  // An open recordset on a statement; the test reads it.
  std::unique_ptr<CRecordset> Open(const std::wstring& sql) {
    // The recordset keeps using db_, so it must be gone before the fixture is; the tests hold it
    // in a local variable for that reason.
    auto rs = std::make_unique<CRecordset>(&db_);
    rs->Open(CRecordset::forwardOnly, sql);
    return rs;
  }

  CDatabase db_;
};

// How one row reads back through Load and GetField.
struct LoadCase {
  const char* name;
  const wchar_t* sql;
  const wchar_t* column;
  const wchar_t* expected;
};

TEST_F(DataOrderTest, LoadCopiesEveryColumnAsText) {
  const LoadCase cases[] = {
      {"null reads empty", L"SELECT NULL AS remark, 'x' AS other", L"remark", L""},
      {"empty string reads empty", L"SELECT '' AS remark", L"remark", L""},
      {"later duplicate wins", L"SELECT 5 AS check_id, 'a' AS mid, 7 AS check_id", L"check_id", L"7"},
      {"decimal keeps its text", L"SELECT CAST(1.5 AS DECIMAL(12,3)) AS quantity", L"quantity", L"1.500"},
      {"date-time in database form", L"SELECT CAST('2024-05-01 12:34:56' AS DATETIME) AS order_time", L"order_time",
       L"2024-05-01 12:34:56"},
      {"utf-8 text", L"SELECT '宫保鸡丁' AS menu_item_name", L"menu_item_name", L"宫保鸡丁"},
      {"names are case-sensitive", L"SELECT 1 AS Is_Make", L"is_make", L""},
  };
  // In the last case the column is stored as Is_Make, so the lookup of is_make finds nothing and
  // adds a second, empty entry.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rs = Open(c.sql);
    CDataOrderDetail line;
    line.Load(*rs);
    // This lookup has to come before the count check, because it is what inserts a name the row
    // did not have.
    EXPECT_EQ(line.GetField(c.column), c.expected);
    // Asking for a column is never an error; afterwards the map holds it.
    EXPECT_EQ(line.Fields().count(c.column), 1u);
  }
}

TEST_F(DataOrderTest, GetFieldAddsMissingNameAndWritesThrough) {
  CDataOrderHead head;
  EXPECT_TRUE(head.Fields().empty());
  EXPECT_EQ(head.GetField(L"is_make"), L"");
  ASSERT_EQ(head.Fields().size(), 1u);
  EXPECT_EQ(head.Fields().begin()->first.str(), L"is_make");
  EXPECT_EQ(head.Fields().begin()->second, L"");

  // The reference is the stored value itself: assigning through it changes the record, and the
  // address comparison below shows that growing the map leaves it valid.
  std::wstring& ref = head.GetField(L"is_make");
  ref = L"1";
  head.GetField(L"another");  // a new key does not move the first one
  EXPECT_EQ(&ref, &head.GetField(L"is_make"));
  EXPECT_EQ(head.GetField(L"is_make"), L"1");
}

TEST_F(DataOrderTest, SecondLoadReplacesPresentColumnsAndKeepsOthers) {
  CDataOrderInfo rec;
  // The second row has NULL in b, so a Load that skipped null columns would leave the old text
  // "one" behind.
  auto rs = Open(L"SELECT 1 AS a, 'one' AS b UNION ALL SELECT 2, NULL");
  rec.Load(*rs);
  rec.GetField(L"extra") = L"kept";
  rs->MoveNext();
  rec.Load(*rs);
  EXPECT_EQ(rec.GetField(L"a"), L"2");
  EXPECT_EQ(rec.GetField(L"b"), L"");
  EXPECT_EQ(rec.GetField(L"extra"), L"kept");
  // The record does not move the recordset.
  EXPECT_FALSE(rs->IsEOF());

  rec.Clear();
  EXPECT_TRUE(rec.Fields().empty());
}

TEST_F(DataOrderTest, CopiesAreIndependent) {
  auto rs = Open(L"SELECT 'Noodles' AS menu_item_name, 2 AS quantity");
  auto original = std::make_unique<CDataOrderDetail>();
  original->Load(*rs);

  CDataOrderDetail copy(*original);
  CDataOrderDetail assigned;
  // Assignment must replace the map and not merge into it, so this entry has to vanish.
  assigned.GetField(L"stale") = L"x";
  assigned = *original;

  copy.GetField(L"quantity") = L"3";
  EXPECT_EQ(original->GetField(L"quantity"), L"2");

  // Emptying and destroying the source first would expose a copy that still shared its storage.
  original->Clear();
  original.reset();
  EXPECT_EQ(copy.GetField(L"menu_item_name"), L"Noodles");
  EXPECT_EQ(assigned.GetField(L"menu_item_name"), L"Noodles");
  EXPECT_EQ(assigned.Fields().count(L"stale"), 0u);
}

// LoadDetails: lines appended, and the all-made flag.
struct DetailsCase {
  const char* name;
  const wchar_t* sql;
  bool flagBefore;
  int expectedCount;
  bool expectedFlag;
};

TEST_F(DataOrderTest, LoadDetailsCountsAndAllMadeFlag) {
  const DetailsCase cases[] = {
      {"no rows sets the flag", L"SELECT 1 AS is_make FROM DUAL WHERE 1=0", false, 0, true},
      {"one unmade leaves it", L"SELECT 1 AS is_make UNION ALL SELECT 1 UNION ALL SELECT NULL", false, 3, false},
      {"one unmade leaves it set", L"SELECT 1 AS is_make UNION ALL SELECT 1 UNION ALL SELECT NULL", true, 3, true},
      {"all made sets it", L"SELECT 1 AS is_make UNION ALL SELECT 1 UNION ALL SELECT 1", false, 3, true},
      {"passed is not made here", L"SELECT 2 AS is_make", false, 1, false},
      {"non-numeric reads as 0", L"SELECT 'x' AS is_make", false, 1, false},
  };
  // LoadDetails can raise the flag but does not lower it: rows 1, 1, NULL leave a true flag true.
  // A caller that wants a fresh answer must reset it first. No rows at all count as all made.
  for (const DetailsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rs = Open(c.sql);
    CDataOrder order;
    bool flag = c.flagBefore;
    EXPECT_EQ(order.LoadDetails(*rs, &flag), c.expectedCount);
    EXPECT_EQ(flag, c.expectedFlag);
    EXPECT_EQ(order.details.size(), static_cast<size_t>(c.expectedCount));
    EXPECT_TRUE(rs->IsEOF());
  }
}

TEST_F(DataOrderTest, OrderLoadsHeadOnlyAndAppendsLines) {
  CDataOrder order;
  {
    auto rs = Open(L"SELECT 10 AS order_head_id, 0 AS is_make");
    order.Load(*rs);
  }
  EXPECT_EQ(order.head.GetField(L"order_head_id"), L"10");
  EXPECT_TRUE(order.details.empty());

  bool allMade = false;
  {
    auto rs = Open(L"SELECT 1 AS order_detail_id UNION ALL SELECT 2");
    EXPECT_EQ(order.LoadDetails(*rs, &allMade), 2);
  }
  {
    auto rs = Open(L"SELECT 3 AS order_detail_id");
    EXPECT_EQ(order.LoadDetails(*rs, &allMade), 1);
  }
  ASSERT_EQ(order.details.size(), 3u);
  EXPECT_EQ(order.details[0]->GetField(L"order_detail_id"), L"1");
  EXPECT_EQ(order.details[2]->GetField(L"order_detail_id"), L"3");
  EXPECT_EQ(order.head.GetField(L"order_head_id"), L"10");  // lines do not touch the head

  // A null entry is skipped by Clear; the head is emptied too.
  order.details.insert(order.details.begin() + 1, nullptr);
  order.Clear();
  EXPECT_TRUE(order.details.empty());
  EXPECT_TRUE(order.head.Fields().empty());

  // Reused after Clear.
  auto rs = Open(L"SELECT 4 AS order_detail_id, 1 AS is_make");
  EXPECT_EQ(order.LoadDetails(*rs, &allMade), 1);
  EXPECT_TRUE(allMade);
}

}  // namespace
