// CDBManager core: connection, day start, history probe, state codes,
// condition builders and the error forms, against the private MariaDB server.
#include "brenvolt/core/DBManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Drives CDBManager from the outside and checks return values, its public members and the message
// boxes caught by a recording notifier. The DBManagerTest cases work on the database, which is
// reset before each one; they compare the manager's results with what the server reports through
// the separate testdb helpers. The DBManagerCodes cases set up no rows and ask for no connection:
// they run tables of inputs through the setters, text checks and condition builders.
TARVOLIN_USE_TEST_DATABASE();

namespace {

std::string Narrow(const std::wstring& w) { return text::ToUtf8(w); }

// The server-side id of the manager's own session.
std::string SessionId(CDBManager& db) {
  // The server gives every new session its own id, so equal ids mean the connection was reused and
  // different ids mean it was reopened.
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, L"SELECT CONNECTION_ID()");
  std::wstring id;
  rs.GetFieldValue(static_cast<short>(0), id);
  return Narrow(id);
}

// Seconds between a date-time text and the server's NOW() - 8 hours.
long SecondsFromEightHoursAgo(const std::wstring& when) {
  // The server does the arithmetic, so the clock and time zone of the test machine play no part. A
  // text the server can't read as a date gives no number, and std::stol then throws.
  return std::stol(testdb::Scalar("SELECT ABS(TIMESTAMPDIFF(SECOND, '" + Narrow(when) +
                                  "', NOW() - INTERVAL 8 HOUR))"));
}

class DBManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { testdb::ResetDatabase(); }
  // Puts the data source back even when a test that removed it stops early on a failed ASSERT;
  // later tests need it to connect.
  void TearDown() override { testdb::WriteDsn(true); }

  testsupport::RecordingNotifier notifier_;
  CDBManager db_;
};

TEST_F(DBManagerTest, StartsClosedAndEmpty) {
  EXPECT_FALSE(db_.IsOpen());
  EXPECT_EQ(db_.m_kitchenMode, 0);
  EXPECT_EQ(db_.m_nEndShow, 0);
  EXPECT_TRUE(db_.m_strStartTime.empty());
  EXPECT_TRUE(db_.m_strKitchenList.empty());
}

TEST_F(DBManagerTest, ConnectKeepsAnOpenConnectionAndReconnectReopens) {
  ASSERT_TRUE(db_.Connect(false));
  const std::string first = SessionId(db_);
  EXPECT_TRUE(db_.Connect(false));
  EXPECT_EQ(SessionId(db_), first);
  EXPECT_TRUE(db_.Connect(true));
  const std::string second = SessionId(db_);
  EXPECT_NE(second, first);
  EXPECT_TRUE(db_.Reconnect());
  // Compared with the second id, not the first, because Reconnect must replace the session that
  // Connect(true) has just opened.
  EXPECT_NE(SessionId(db_), second);
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DBManagerTest, ReconnectWithoutDataSourceFailsSilently) {
  testdb::WriteDsn(false);
  EXPECT_FALSE(db_.Reconnect());
  EXPECT_FALSE(db_.IsOpen());
  EXPECT_EQ(notifier_.count(), 0u);
  // Connect itself lets the failure reach its caller.
  EXPECT_THROW(db_.Connect(false), CDBException);

  // The same manager is used again, which shows that a failed attempt leaves it able to connect.
  testdb::WriteDsn(true);
  EXPECT_TRUE(db_.Reconnect());
}

struct DayStartCase {
  const char* name;
  const char* setup;       // rows of total_statistics
  bool expectEightHours;   // else the day end itself
};

// With NOW() at 12:00 the floor is 04:00. A day end at 11:00 is later and wins; one at 02:00 is
// earlier, so the start is 04:00. A missing or NULL day end also gives 04:00.
TEST_F(DBManagerTest, DayStartIsTheLaterOfDayEndAndEightHoursAgo) {
  const DayStartCase cases[] = {
      {"no day end", "", true},
      {"day end is NULL", "INSERT INTO total_statistics VALUES (NULL)", true},
      {"day end one hour ago", "INSERT INTO total_statistics VALUES (NOW() - INTERVAL 1 HOUR)", false},
      {"day end ten hours ago", "INSERT INTO total_statistics VALUES (NOW() - INTERVAL 10 HOUR)", true},
  };
  for (const DayStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves at most one row per case, which the single-value comparison with dayend_time below
    // relies on.
    testdb::Exec("DELETE FROM total_statistics");
    if (*c.setup) testdb::Exec(c.setup);
    // A new manager per case: a failed load keeps the old start time, so a reused one could pass
    // with the previous case's value.
    CDBManager db;
    db.LoadDayStart();
    // Stops here on a malformed text, before it is pasted into the helper's query.
    ASSERT_TRUE(CDBManager::IsDateTimeText(db.m_strStartTime)) << Narrow(db.m_strStartTime);
    if (c.expectEightHours) {
      // The load and this check each read NOW(), so a second may tick over between them.
      EXPECT_LE(SecondsFromEightHoursAgo(db.m_strStartTime), 2);
    } else {
      EXPECT_EQ(Narrow(db.m_strStartTime), testdb::Scalar("SELECT dayend_time FROM total_statistics"));
    }
  }
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DBManagerTest, DayStartFailureIsSilentAndKeepsTheOldValue) {
  db_.m_strStartTime = L"2024-01-02 03:04:05";
  testdb::Exec("DROP TABLE total_statistics");
  db_.LoadDayStart();
  EXPECT_EQ(db_.m_strStartTime, L"2024-01-02 03:04:05");
  EXPECT_EQ(notifier_.count(), 0u);

  // A day end that is not a date-time never becomes the start time.
  testdb::Exec("CREATE TABLE total_statistics (dayend_time VARCHAR(64))");
  // The doubled quotes store the text 2999-01-01' or '1'='1. It begins with a far future date, so
  // a plain text comparison would rank it later than eight hours ago; the manager has to reject it
  // by its form.
  testdb::Exec("INSERT INTO total_statistics VALUES ('2999-01-01'' or ''1''=''1')");
  db_.LoadDayStart();
  EXPECT_LE(SecondsFromEightHoursAgo(db_.m_strStartTime), 2);
}

TEST_F(DBManagerTest, UseHistory) {
  // No history head yet.
  EXPECT_FALSE(db_.UseHistory());
  // A head of eat_type 0, or an old one, does not count.
  testdb::Exec(
      "INSERT INTO history_order_head (order_head_id, check_id, eat_type, order_start_time) VALUES "
      "(1, 1, 0, NOW() - INTERVAL 1 HOUR), (2, 1, 1, NOW() - INTERVAL 9 HOUR)");
  // Each row fails one condition alone: head 1 is recent but has eat_type 0, head 2 has eat_type 1
  // but is nine hours old. Both conditions must hold for the same head.
  EXPECT_FALSE(db_.UseHistory());
  testdb::Exec(
      "INSERT INTO history_order_head (order_head_id, check_id, eat_type, order_start_time) VALUES "
      "(3, 1, 2, NOW() - INTERVAL 1 HOUR)");
  EXPECT_TRUE(db_.UseHistory());
  EXPECT_EQ(notifier_.count(), 0u);

  // With end-show set it answers without a query: a missing table goes unseen.
  testdb::Exec("DROP TABLE history_order_head");
  db_.SetEndShow(1);
  EXPECT_TRUE(db_.UseHistory());
  EXPECT_EQ(notifier_.count(), 0u);

  // Without it the failure is reported (both boxes) and the answer is true.
  db_.SetEndShow(0);
  EXPECT_TRUE(db_.UseHistory());
  ASSERT_EQ(notifier_.count(), 2u);
  EXPECT_NE(notifier_.messages()[1].text.find(L"FROM history_order_head"), std::wstring::npos);
}

// codes[i] is the answer expected from GetMakeCode(i) in the given mode.
struct MakeCodeCase {
  int mode;
  int codes[6];
};

TEST(DBManagerCodes, GetMakeCode) {
  const MakeCodeCase cases[] = {
      {0, {0, 3, 1, 5, 0, 0}},
      {1, {1, 4, 2, 5, 0, 0}},
      {2, {0, 3, 1, 5, 0, 0}},  // the TV board counts with the kitchen's codes
  };
  CDBManager db;
  for (const MakeCodeCase& c : cases) {
    db.SetKitchenMode(c.mode);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(db.GetMakeCode(i), c.codes[i]) << "mode " << c.mode << " index " << i;
  }
  // An index out of range gives 0, which is also the valid code of index 0 in modes 0 and 2, so a
  // caller can't tell the two apart by the result.
  EXPECT_EQ(db.GetMakeCode(-1), 0);
  EXPECT_EQ(db.GetMakeCode(6), 0);
}

struct ConditionCase {
  const char* name;
  int mode;
  int shield;
  int openDelay;
  int delayMinute;
  // Prefix for the eat_type column; an empty one leaves the column unqualified.
  const wchar_t* table;
  const wchar_t* expectShield;
  const wchar_t* expectDelay;
};

TEST(DBManagerCodes, ConditionBuilders) {
  // MakeStateCondition
  struct StateCase {
    int mode, code;
    // True asks for a WHERE test, false for an assignment. The two differ for NULL, since "= NULL"
    // matches no row in a WHERE but is the right form in a SET. In mode 0 they also differ for
    // code 1, where the test accepts 1, 2, 4 and 5 but the assignment writes 1.
    bool where;
    const wchar_t* expected;
  };
  const StateCase states[] = {
      {0, 0, true, L"is_make is NULL"},      {0, 0, false, L"is_make=NULL"},
      {0, 1, true, L"is_make in(1,2,4,5)"},  {0, 1, false, L"is_make=1"},
      {1, 1, true, L"is_make=1"},            {0, 3, true, L"is_make=3"},
      {1, 2, false, L"is_make=2"},           {2, 1, true, L"is_make=1"},
  };
  CDBManager db;
  for (const StateCase& s : states) {
    db.SetKitchenMode(s.mode);
    // The leftover text shows that the builder replaces its output and doesn't append to it.
    std::wstring out = L"old text";
    db.MakeStateCondition(s.code, s.where, out);
    EXPECT_EQ(out, s.expected) << "mode " << s.mode << " code " << s.code << " where " << s.where;
  }

  // In both masks eat type t has the bit 2 << t. Shield 6 is 2 + 4 and so excludes types 0 and 1;
  // 30 is 2 + 4 + 8 + 16 and excludes 0 to 3; a delay mask of 8 picks type 2.
  const ConditionCase cases[] = {
      {"no bits", 0, 0, 0, 0, L"order_detail", L"", L""},
      {"shield 6 qualified", 0, 6, 0, 0, L"order_detail",
       L" AND (order_detail.eat_type != 0 ) AND (order_detail.eat_type != 1 )", L""},
      {"shield all unqualified", 0, 30, 0, 0, L"",
       L" AND (eat_type != 0 ) AND (eat_type != 1 ) AND (eat_type != 2 ) AND (eat_type != 3 )", L""},
      {"no delay minutes ignores the bits", 0, 0, 30, 0, L"order_detail", L"", L""},
      {"negative delay", 0, 0, 30, -5, L"order_detail", L"", L""},
      {"delay without bits lets every dish through", 0, 0, 0, 5, L"order_detail", L"",
       L" and ( order_time<=DATE_SUB(NOW(), INTERVAL 5 minute) or (order_time > DATE_SUB(NOW(), INTERVAL 5 minute) ))"},
      {"delay of eat type 2", 0, 0, 8, 15, L"history_order_detail", L"",
       L" and ( order_time<=DATE_SUB(NOW(), INTERVAL 15 minute) or (order_time > DATE_SUB(NOW(), INTERVAL 15 minute) "
       L" AND (history_order_detail.eat_type != 2 )))"},
      {"bit 1 means nothing", 0, 1, 1, 5, L"", L"",
       L" and ( order_time<=DATE_SUB(NOW(), INTERVAL 5 minute) or (order_time > DATE_SUB(NOW(), INTERVAL 5 minute) ))"},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.name);
    db.SetKitchenMode(c.mode);
    // One manager serves all rows, so every setting is written each time; otherwise a row would
    // inherit the one before.
    db.m_nCheckShield = c.shield;
    db.m_nCheckOpenDelay = c.openDelay;
    db.m_nDelayMinute = c.delayMinute;
    EXPECT_EQ(db.GetShieldCondition(c.table), c.expectShield);
    // A line passes once it is old enough, or earlier if its eat type isn't in the delay mask.
    // With mask 8 and 15 minutes, a line ordered 10 minutes ago is held back for eat type 2 but
    // passes for type 1.
    EXPECT_EQ(db.GetDelayCondition(c.table), c.expectDelay);
  }
}

TEST(DBManagerCodes, SettersCopyTheirValues) {
  CDBManager db;
  int nameShow = 3;
  db.SetNameShow(&nameShow);
  // SetNameShow takes a pointer; changing the variable afterwards shows that the value was read
  // during the call and the pointer isn't followed later.
  nameShow = 1;
  EXPECT_EQ(db.m_nNameShow, 3);
  db.SetFoodPriority(1);
  db.SetEndShow(2);
  db.SetKitchenMode(1);
  EXPECT_EQ(db.m_nFoodPriority, 1);
  EXPECT_EQ(db.m_nEndShow, 2);
  EXPECT_EQ(db.m_kitchenMode, 1);
}

TEST(DBManagerCodes, KitchenListKeepsOnlyItsNumbers) {
  // Every run of digits becomes a number, and the rest is dropped, so the stored list holds just
  // digits and commas. Leading zeros go (007 becomes 7), repeats stay (1,1,1), and a run too long
  // for an id is left out without losing its neighbours.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"", L""},
      {L"1,3", L"1,3"},
      {L" 1 , 3 ,", L"1,3"},
      {L"007,10", L"7,10"},
      {L"1) or (1=1", L"1,1,1"},
      {L"2;DROP TABLE order_head", L"2"},
      {L"abc", L""},
      {L"99999999999999999999,4", L"4"},  // too long for an id
  };
  CDBManager db;
  for (const auto& [in, out] : cases) {
    db.SetKitchenList(in);
    EXPECT_EQ(db.m_strKitchenList, out) << Narrow(in);
  }
}

TEST(DBManagerCodes, TextChecks) {
  long long id = -1;
  EXPECT_TRUE(CDBManager::ParseId(L"42", id));
  EXPECT_EQ(id, 42);
  EXPECT_TRUE(CDBManager::ParseId(L" -40 ", id));
  EXPECT_EQ(id, -40);
  // The whole text must be a number: "4x" is refused, not read as 4. The 19-digit value is refused
  // for its length although it would fit a long long.
  for (const wchar_t* bad : {L"", L" ", L"4x", L"1 or 1=1", L"'1'", L"-", L"1234567890123456789"}) {
    EXPECT_FALSE(CDBManager::ParseId(bad, id)) << Narrow(bad);
  }
  EXPECT_TRUE(CDBManager::IsDateTimeText(L"2024-05-01 12:34:56"));
  EXPECT_TRUE(CDBManager::IsDateTimeText(L"2024-05-01 12:34:56.123456"));
  // The fraction is optional, but a dot needs digits after it and seven are too many. The
  // separator must be a space, so the form with T fails.
  for (const wchar_t* bad : {L"", L"2024-05-01", L"2024-05-01 12:34:56'", L"2024-05-01 12:34:56.", L"x024-05-01 12:34:56",
                             L"2024-05-01 12:34:56.1234567", L"2024-05-01T12:34:56"}) {
    EXPECT_FALSE(CDBManager::IsDateTimeText(bad)) << Narrow(bad);
  }
}

TEST(DBManagerCodes, LostConnectionClassification) {
  struct Case {
    const wchar_t* state;
    long native;
    const wchar_t* text;
    bool lost;
  };
  // Any one sign is enough: the native code, the SQLSTATE or the message text. "no route" says
  // nothing by itself, so 2003 must decide; the rows with HY000 and 0 leave just the text. Errors
  // in a statement or a missing table must stay false, as the connection still works.
  const Case cases[] = {
      {L"HY000", 2006, L"MySQL server has gone away", true},
      {L"HY000", 2013, L"Lost connection to server during query", true},
      {L"HY000", 2002, L"Can't open socket", true},
      {L"HY000", 2003, L"no route", true},
      {L"08S01", 0, L"Communication link failure", true},
      {L"HY000", 0, L"socket error 10060", true},
      {L"HY000", 0, L"socket error 10061", true},
      {L"HY000", 0, L"could not connect", true},
      {L"42000", 1064, L"You have an error in your SQL syntax", false},
      {L"42S02", 1146, L"Table 'nadro_pos.x' doesn't exist", false},
  };
  for (const Case& c : cases) {
    CDBException e(SQL_ERROR, c.state, c.native, c.text);
    EXPECT_EQ(CDBManager::IsLostConnection(e), c.lost) << Narrow(c.text);
  }
}

TEST_F(DBManagerTest, SyntaxErrorShowsBothBoxes) {
  db_.LoadDayStart();
  // Drops anything reported so far, so that the two boxes counted below come from CountItems
  // alone.
  notifier_.clear();
  // The condition of CountItems follows "order_detail." in its text.
  EXPECT_EQ(db_.CountItems(L"is_make ==== 1", 0, false, 0, 2), 0);
  const auto messages = notifier_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].text.find(L"SQL syntax"), std::wstring::npos) << Narrow(messages[0].text);
  // The tabs are part of the statement's text, so a change to its white space breaks this match.
  EXPECT_NE(messages[1].text.find(L"select count(*) as cnt\t\t   from order_detail"), std::wstring::npos);
}

TEST_F(DBManagerTest, KilledConnectionIsClassifiedAsLost) {
  ASSERT_TRUE(db_.Connect(false));
  // The id is read through the manager's own session first; the kill is then sent through the test
  // helper.
  testdb::Exec("KILL CONNECTION " + SessionId(db_));
  // Connect(false) does not notice; the next statement does.
  EXPECT_TRUE(db_.Connect(false));
  try {
    CRecordset rs(&db_);
    rs.Open(CRecordset::forwardOnly, L"SELECT 1");
    // FAIL returns from the test at once, so the reconnect below isn't tried if the killed session
    // still answers.
    FAIL() << "a killed connection still answered";
  } catch (const CDBException& e) {
    EXPECT_TRUE(CDBManager::IsLostConnection(e)) << Narrow(e.m_strStateNativeOrigin) << " " << Narrow(e.m_strError);
  }
  // Reconnect brings it back.
  EXPECT_TRUE(db_.Reconnect());
  EXPECT_FALSE(SessionId(db_).empty());
}

}  // namespace
