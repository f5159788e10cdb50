// The kitchen window's start against a POS database without the indexes its
// statements need: the log names each missing index once, with the
// statement that adds it, and the window starts as usual.
// First: log4cplus must come before wx's UNICODE.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <string>

#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

TARVOLIN_USE_WX_APP();

TEST(IndexCheck, TheStartLogsEachMissingIndexOnce) {
  testsupport::TempDir dir{"ui_index_check"};
  testsupport::TempDir printDir{"ui_index_check_print"};
  testsupport::RecordingNotifier messages;
  kitchenwin::ProgramFolder folder(dir.path(), printDir.path());
  testsupport::WriteFile(dir.path() / "config.ini",
                         "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=10\nprinter=0\n[kitchen]\nkitchen=1\n");
  // Primary keys only, as many POS databases are set up.
  testdb::Exec(
      "DROP INDEX idx_order_head_start ON order_head;\n"
      "DROP INDEX idx_order_detail_belong ON order_detail;\n"
      "DROP INDEX idx_order_detail_time ON history_order_detail");
  testsupport::LogCapture log;
  auto* win = new kitchenwin::ModeWindow();
  wxWeakRef<CBrenvoltDlg> ref = win;
  EXPECT_TRUE(kitchenwin::StartAndWait(win, 10000));
  EXPECT_EQ(3, log.Count(log4cplus::WARN_LOG_LEVEL, "database index missing"))
      << testing::PrintToString(log.Messages(log4cplus::WARN_LOG_LEVEL));
  EXPECT_EQ(1, log.Count(log4cplus::WARN_LOG_LEVEL, "CREATE INDEX idx_order_head_start ON order_head (order_start_time)"));
  EXPECT_EQ(1, log.Count(log4cplus::WARN_LOG_LEVEL,
                         "CREATE INDEX idx_order_detail_belong ON order_detail (condiment_belong_item)"));
  EXPECT_EQ(1, log.Count(log4cplus::WARN_LOG_LEVEL,
                         "CREATE INDEX idx_history_order_detail_time ON history_order_detail (order_time)"));
  EXPECT_EQ(0u, messages.count());
  kitchenwin::EndWindow(ref);
}

}  // namespace
