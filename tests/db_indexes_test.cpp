// The start-up check of the POS tables' indexes against the real server: one
// WARN per index the statements need and the database lacks, each with a
// statement that adds it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

using testsupport::LogCapture;

const char kMissing[] = "database index missing";
const char kAddWith[] = "Add it with: ";

// The secondary indexes of the test schema: what a POS database has.
const char* const kSecondary[][2] = {
    {"order_head", "idx_order_head_start"},
    {"history_order_head", "idx_order_head_start"},
    {"order_detail", "idx_order_detail_head"},
    {"order_detail", "idx_order_detail_time"},
    {"order_detail", "idx_order_detail_belong"},
    {"history_order_detail", "idx_order_detail_head"},
    {"history_order_detail", "idx_order_detail_time"},
    {"history_order_detail", "idx_order_detail_belong"},
};

void DropSecondaryIndexes() {
  for (const auto& index : kSecondary) testdb::Exec(std::string("DROP INDEX ") + index[1] + " ON " + index[0]);
}

// The statements of the WARN lines, in the order logged.
std::vector<std::string> Statements(const LogCapture& log) {
  std::vector<std::string> out;
  for (const LogCapture::Record& r : log.records()) {
    if (r.level != log4cplus::WARN_LOG_LEVEL || r.message.find(kMissing) == std::string::npos) continue;
    const size_t at = r.message.find(kAddWith);
    out.push_back(at == std::string::npos ? std::string() : r.message.substr(at + sizeof kAddWith - 1));
  }
  return out;
}

class DbIndexesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    ASSERT_TRUE(db_.Connect(false));
  }

  testsupport::RecordingNotifier notes_;
  CDBManager db_;
};

TEST_F(DbIndexesTest, TheTestSchemaHasEveryIndex) {
  LogCapture log;
  EXPECT_EQ(0, db_.CheckIndexes());
  EXPECT_EQ(0, log.Count(log4cplus::WARN_LOG_LEVEL, ""));
  EXPECT_EQ(0u, notes_.count());
}

// Primary keys only: one WARN per missing index, each statement adds it, and
// once they have run the check is quiet.
TEST_F(DbIndexesTest, EachMissingIndexIsLoggedOnceWithAStatementThatAddsIt) {
  DropSecondaryIndexes();
  LogCapture log;
  EXPECT_EQ(8, db_.CheckIndexes());
  const std::vector<std::string> statements = Statements(log);
  ASSERT_EQ(8u, statements.size());
  EXPECT_EQ(8, log.Count(log4cplus::WARN_LOG_LEVEL, ""));
  const std::set<std::string> expected = {
      "CREATE INDEX idx_order_head_start ON order_head (order_start_time)",
      "CREATE INDEX idx_history_order_head_start ON history_order_head (order_start_time)",
      "CREATE INDEX idx_order_detail_head ON order_detail (order_head_id, check_id)",
      "CREATE INDEX idx_order_detail_time ON order_detail (order_time)",
      "CREATE INDEX idx_order_detail_belong ON order_detail (condiment_belong_item)",
      "CREATE INDEX idx_history_order_detail_head ON history_order_detail (order_head_id, check_id)",
      "CREATE INDEX idx_history_order_detail_time ON history_order_detail (order_time)",
      "CREATE INDEX idx_history_order_detail_belong ON history_order_detail (condiment_belong_item)",
  };
  EXPECT_EQ(expected, std::set<std::string>(statements.begin(), statements.end()));

  // One added by hand: its WARN goes, the others stay.
  testdb::Exec(statements[0]);
  log.clear();
  EXPECT_EQ(7, db_.CheckIndexes());
  EXPECT_EQ(std::vector<std::string>(statements.begin() + 1, statements.end()), Statements(log));

  for (size_t i = 1; i < statements.size(); ++i) testdb::Exec(statements[i]);
  log.clear();
  EXPECT_EQ(0, db_.CheckIndexes());
  EXPECT_EQ(0, log.Count(log4cplus::WARN_LOG_LEVEL, ""));
  EXPECT_EQ(0u, notes_.count());
}

// Any index that begins with the column serves the look-up, whatever its
// name; one that begins with another column does not. A name already taken
// on the table is not given again.
TEST_F(DbIndexesTest, AnIndexCountsByItsFirstColumn) {
  DropSecondaryIndexes();
  testdb::Exec(
      "CREATE INDEX pos_by_time ON order_head (order_start_time, eat_type);\n"
      "CREATE INDEX pos_head ON order_detail (order_head_id);\n"
      "CREATE INDEX idx_order_detail_belong ON order_detail (check_id, condiment_belong_item);\n"
      "CREATE INDEX idx_order_detail_time ON order_detail (eat_type);\n"
      "CREATE INDEX idx_order_detail_time_2 ON order_detail (rush)");
  LogCapture log;
  EXPECT_EQ(6, db_.CheckIndexes());
  const std::vector<std::string> statements = Statements(log);
  const std::set<std::string> got(statements.begin(), statements.end());
  EXPECT_EQ(1u, got.count("CREATE INDEX idx_order_detail_belong_2 ON order_detail (condiment_belong_item)"));
  EXPECT_EQ(1u, got.count("CREATE INDEX idx_order_detail_time_3 ON order_detail (order_time)"));
  // Served by pos_by_time and pos_head.
  for (const std::string& s : statements) {
    EXPECT_EQ(std::string::npos, s.find(" ON order_head ")) << s;
    EXPECT_EQ(std::string::npos, s.find(" ON order_detail (order_head_id")) << s;
  }
  for (const std::string& s : statements) testdb::Exec(s);
  log.clear();
  EXPECT_EQ(0, db_.CheckIndexes());
  EXPECT_EQ(0, log.Count(log4cplus::WARN_LOG_LEVEL, ""));
}

// Primary keys are indexes the statements need too; a table that is not
// there is left to the statements that read it.
TEST_F(DbIndexesTest, AMissingPrimaryKeyIsNamedAndAMissingTableIsNot) {
  testdb::Exec(
      "ALTER TABLE menu_item DROP PRIMARY KEY;\n"
      "DROP TABLE history_order_detail");
  LogCapture log;
  EXPECT_EQ(1, db_.CheckIndexes());
  EXPECT_EQ(std::vector<std::string>{"CREATE INDEX idx_menu_item_id ON menu_item (item_id)"}, Statements(log));
  EXPECT_EQ(0u, notes_.count());
}

// A check that cannot reach the server logs why and shows no box: it must
// never stop the start.
TEST_F(DbIndexesTest, ACheckWithoutTheServerIsLoggedOnly) {
  testdb::WriteDsn(false);
  struct RestoreDsn {
    ~RestoreDsn() { testdb::WriteDsn(true); }
  } restore;
  CDBManager fresh;
  LogCapture log;
  EXPECT_EQ(-1, fresh.CheckIndexes());
  EXPECT_EQ(1, log.Count(log4cplus::WARN_LOG_LEVEL, "index check failed"));
  EXPECT_EQ(0u, notes_.count());
}

}  // namespace
