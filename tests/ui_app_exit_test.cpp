// The kitchen display's exit steps with a low-credit SMS warning that no one
// has answered: the program's real notifier, the process-wide notice queue,
// the POS database behind the request and both SMS services played by one
// loopback server, reached as the restaurant's proxy (the queue always asks
// port 80 of the hosts the POS names).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/core/SmsNotice.h"
#include "brenvolt/ui/AppExit.h"
#include "brenvolt/ui/UiServices.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

TARVOLIN_USE_WX_APP();
using namespace std::chrono_literals;
using testsupport::HttpServer;

constexpr char kIvHex[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f";

std::string AllLog(const testsupport::LogCapture& log) {
  std::string all;
  for (const auto& m : log.Messages(log4cplus::TRACE_LOG_LEVEL)) all += m + "\n";
  return all;
}

TEST(AppExit, EndsWithALowCreditWarningNobodyAnswered) {
  // Both services: a credit low enough for the warning, then the notice taken.
  HttpServer services([](const HttpServer::Request& r) {
    HttpServer::Reply reply;
    if (r.path.find("/api/get-org-msgcount") != std::string::npos)
      reply.body = R"({"sms_count":30})";
    else if (r.path.find("/api/v1/member2/pos/send-notify") != std::string::npos)
      reply.body = R"({"errno":0,"data":{"count":1}})";
    else
      reply.status = 404;
    return reply;
  });
  ASSERT_TRUE(services.ok()) << services.error();
  for (const char* v : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) unsetenv(v);
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(services.port())).c_str(), 1);

  testsupport::TempDir dir("app_exit");
  testsupport::ScopedCwd cwd(dir.path());
  testsupport::WriteFile(dir.path() / "config.ini", std::string("[SMS]\nSMS_IV=") + kIvHex + "\n");
  setenv("TARVOLIN_REGISTRY", (dir.path() / "registry.ini").c_str(), 1);
  testdb::ResetDatabase();
  ResetRefData();
  g_nSmsCount.store(0);
  testdb::Exec(
      "INSERT INTO webreport_setting (tarvolin_res_id, register_server_url) VALUES ('GUID1', 'sms-count.test');\n"
      "INSERT INTO vip_setting (ip_addr) VALUES ('member.test');\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, check_name, table_id, online_txid) VALUES "
      "(42, 1, '17', 'A17', 7, 'TX9');\n"
      "INSERT INTO customer_order (order_head_id, ixo_notify) VALUES (42, 0);\n"
      "INSERT INTO customer_order_notify (order_head_id, phone, is_notify) VALUES (42, '13812345678', 0)");
  CDBManager db;
  db.LoadSettings();
  ASSERT_TRUE(db.IsOpen());

  testsupport::LogCapture log;
  CWxNotifier* notifier = GetUiNotifier();
  ASSERT_NE(notifier, nullptr);
  ASSERT_EQ(QueueSmsNotice(db, 42, 1), sms::QueueResult::Queued);
  // The notice goes out; its warning waits for the screen, which nobody
  // looks at (the event loop is not run).
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        for (const auto& r : services.Requests())
          if (r.path.find("send-notify") != std::string::npos) return notifier->Waiting() == 1;
        return false;
      },
      20s))
      << AllLog(log);

  // Should the exit wait for the box, the test answers it after a minute.
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false, rescued = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 60s, [&] { return done; })) {
      rescued = true;
      notifier->Shutdown();
    }
  });
  RunExitSteps();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  watchdog.join();

  EXPECT_FALSE(rescued) << "the exit waited for the warning box until the test answered it";
  EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "message box dropped (program ending): " +
                                                     logging::Narrow(g_Language.GetString(sms::kTextLowCredit))),
            1)
      << AllLog(log);
  EXPECT_TRUE(log.Has(log4cplus::INFO_LOG_LEVEL, "Brenvolt ends")) << AllLog(log);
  EXPECT_TRUE(log.Has(log4cplus::INFO_LOG_LEVEL, "ThreadSendSms: notice of order_head_id=42 sent")) << AllLog(log);
  unsetenv("http_proxy");
  unsetenv("TARVOLIN_REGISTRY");
}

}  // namespace
