/*
 * Checks how print alerts are raised, held, taken and worded. A raising call first passes a gate
 * of setting and age, then leaves one title and body pending and tells the sink; the tests collect
 * that text with TakePendingAlert, and without a sink it goes to the log instead. Setting,
 * language, clock and sink are process-wide, so the fixture sets them before a test and resets
 * them afterwards. The string table is checked by itself at the end, without the fixture.
 */
#include "tickspool/Alerts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "json/JsonValue.h"
#include "platform/Clock.h"
#include "tests/support/LogCapture.h"
#include "tickspool/ServiceState.h"

using namespace tickspool;
using namespace std::chrono_literals;

namespace {

// Counts hand-overs and takes nothing: the test takes, as the GUI thread would.
class CountingSink : public IAlertSink {
 public:
  void Post() override { ++posts; }
  int posts = 0;
};

class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTest();
    now_ = clk::Clock::now();
    // The clock reads now_ through this fixture, so a test moves time by adding to now_. It must
    // be in place before ResetAlertClock, which then starts the first second on test time.
    clk::SetNowForTest([this] { return now_; });
    ResetAlertClock();
    now_ += 1500ms;  // past the quiet first second
    g_nAlertPrintError = 1;
    g_nLangId = 1033;
    SetAlertSink(&sink_);
    std::wstring t, b;
    // Empties what an earlier test may have left pending. The title matters most, because
    // AlertFile sets only the body and would show an old title.
    TakePendingAlert(t, b);
  }
  void TearDown() override {
    // The sink and the clock function both point into this fixture, so they are taken out before
    // it is destroyed.
    SetAlertSink(nullptr);
    clk::SetNowForTest({});
    ResetStateForTest();
  }
  static JsonValue Task(const wchar_t* text) {
    JsonValue v;
    EXPECT_TRUE(v.Parse(text, 0));
    return v;
  }
  clk::TimePoint now_;
  CountingSink sink_;
};

}  // namespace

TEST_F(AlertsTest, GateNeedsTheSettingAndOneSecondOfLife) {
  const JsonValue task = Task(L"{\"template\":\"send_order\",\"printer\":\"COM1\"}");
  std::wstring title, body;

  g_nAlertPrintError = 0;
  AlertFile(L"a.pf");
  AlertTask(task, 132);
  AlertText(L"x");
  EXPECT_EQ(sink_.posts, 0);
  EXPECT_FALSE(TakePendingAlert(title, body));

  // Within the first second (the start-up re-queue) nothing is raised either.
  g_nAlertPrintError = 1;
  ResetAlertClock();
  // The limit is inclusive: 999 ms after the reset is still quiet, and the 1 ms added below makes
  // exactly 1000 ms, which lets the alert through.
  now_ += 999ms;
  AlertFile(L"a.pf");
  AlertTask(task, 132);
  EXPECT_EQ(sink_.posts, 0);
  EXPECT_FALSE(TakePendingAlert(title, body));

  now_ += 1ms;
  AlertFile(L"a.pf");
  EXPECT_EQ(sink_.posts, 1);
  EXPECT_TRUE(TakePendingAlert(title, body));
  EXPECT_EQ(body, L"Invalid Format : a.pf");
}

TEST_F(AlertsTest, NewerAlertReplacesTheOneNotYetShown) {
  AlertFile(L"first.pf");
  AlertTask(Task(L"{\"template\":\"t\",\"printer\":\"COM2\"}"), 149);
  // Each raise posts, even when it overwrites a text nobody has taken. Two posts can therefore
  // stand for one alert, and a receiver must accept finding nothing.
  EXPECT_EQ(sink_.posts, 2);

  std::wstring title, body;
  ASSERT_TRUE(TakePendingAlert(title, body));
  EXPECT_EQ(title, L"Print Timeout");
  EXPECT_EQ(body.find(L"first.pf"), std::wstring::npos);
  EXPECT_NE(body.find(L"COM2"), std::wstring::npos);
  // The second hand-over finds nothing pending.
  EXPECT_FALSE(TakePendingAlert(title, body));
  // A take that finds nothing also clears its outputs: title still held "Print Timeout" from the
  // take above.
  EXPECT_TRUE(title.empty());
  EXPECT_TRUE(body.empty());
}

TEST_F(AlertsTest, AlertTextKeepsThePendingTitle) {
  AlertTask(Task(L"{\"template\":\"t\",\"printer\":\"p\"}"), 148);
  AlertFile(L"b.pf");
  std::wstring title, body;
  ASSERT_TRUE(TakePendingAlert(title, body));
  // The title comes from the task alert with id 148, the body from the later file alert, which
  // replaces the body alone.
  EXPECT_EQ(title, L"Too Much Tasks");
  EXPECT_EQ(body, L"Invalid Format : b.pf");
}

TEST_F(AlertsTest, TaskBodyInEachLanguage) {
  g_TemplateNames[L"send_order"] = L"厨房单";
  const JsonValue task = Task(
      L"{\"template\":\"send_order\",\"printer\":\"COM1\",\"tbl_name\":\"A8\",\"serial\":1234,\"chk_num\":56}");
  struct Case {
    int lang;
    const wchar_t* title;
    const wchar_t* body;
  } cases[] = {
      {1033, L"Print Failed. Will Try Later",
       L"Printer : COM1\nTemplate : 厨房单\nTable : A8\nSerial : 1234    Check : 56"},
      {2052, L"打印失败，稍后重试", L"打印机 : COM1\n模板 : 厨房单\n桌名 : A8\n流水号 : 1234    单号 : 56"},
      {3076, L"打印失敗，稍後重試", L"打印機 : COM1\n模板 : 厨房单\n桌名 : A8\n流水號 : 1234    單號 : 56"},
  };
  for (const Case& c : cases) {
    g_nLangId = c.lang;
    AlertTask(task, 152);
    std::wstring title, body;
    ASSERT_TRUE(TakePendingAlert(title, body)) << c.lang;
    EXPECT_EQ(title, c.title) << c.lang;
    EXPECT_EQ(body, c.body) << c.lang;
  }
}

TEST_F(AlertsTest, MissingMembersAndDisplayNameGiveEmptyTextsAndZero) {
  // No display name for the template; members missing or of another kind.
  AlertTask(Task(L"{\"template\":\"kitchen\",\"printer\":5,\"serial\":\"12\"}"), 150);
  std::wstring title, body;
  ASSERT_TRUE(TakePendingAlert(title, body));
  EXPECT_EQ(title, L"Cannot Find Template");
  EXPECT_EQ(body, L"Printer : \nTemplate : \nTable : \nSerial : 0    Check : 0");
}

TEST_F(AlertsTest, InvalidFileAlertTitleAndBodyInEnglishAndChinese) {
  for (int lang : {1033, 2052}) {
    g_nLangId = lang;
    AlertFile(L"12_1700000000.pf");
    std::wstring title, body;
    ASSERT_TRUE(TakePendingAlert(title, body));
    // AlertFile leaves the title empty, and AlertTitleOrDefault fills it in the current language
    // when it is shown.
    EXPECT_TRUE(title.empty());
    if (lang == 1033) {
      EXPECT_EQ(AlertTitleOrDefault(title), L"Print Failed");
      EXPECT_EQ(body, L"Invalid Format : 12_1700000000.pf");
    } else {
      EXPECT_EQ(AlertTitleOrDefault(title), L"打印失败");
      EXPECT_EQ(body, L"文件格式错误 : 12_1700000000.pf");
    }
  }
}

TEST_F(AlertsTest, WithoutAWindowTheAlertIsLoggedAtWarn) {
  SetAlertSink(nullptr);
  testsupport::LogCapture log;
  g_nLangId = 2052;
  AlertTask(Task(L"{\"template\":\"t\",\"printer\":\"COM3\",\"serial\":7}"), 132);
  // The line feeds of the body become " | ", which keeps the alert on one log line.
  EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "Alert: 打印失败 - 打印机 : COM3 | 模板 :  | 桌名 :  | 流水号 : 7    单号 : 0"), 1)
      << (log.records().empty() ? std::string() : log.records().back().message);
  // Taken at once: nothing stays pending.
  std::wstring title, body;
  EXPECT_FALSE(TakePendingAlert(title, body));

  // The gate also applies without a sink, so the count of logged alerts stays at 1.
  g_nAlertPrintError = 0;
  AlertFile(L"x.pf");
  EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "Alert:"), 1);
}

TEST(AlertStrings, TablesAndUnknownIds) {
  EXPECT_EQ(LoadString(153, 1033), L"OK");
  EXPECT_EQ(LoadString(153, 2052), L"确定");
  EXPECT_EQ(LoadString(153, 3076), L"確定");
  EXPECT_EQ(LoadString(131, 3076), L"文件格式錯誤");
  EXPECT_EQ(LoadString(136, 3076), L"桌名");
  EXPECT_EQ(LoadString(152, 2052), L"打印失败，稍后重试");
  EXPECT_EQ(LoadString(132, 0), L"打印失败");  // any other language: Simplified Chinese
  // Ids just outside the range used here, 130 and 154, give an empty string and no error.
  EXPECT_EQ(LoadString(130, 1033), L"");
  EXPECT_EQ(LoadString(154, 1033), L"");
}
