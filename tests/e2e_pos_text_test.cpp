// POS texts with a zero and other control characters, end to end: the
// kitchen display builds the ticket of an order whose table, remark, names,
// unit and description the POS stored with them, hands it over in file mode
// (its own hand-off: a task file in the print folder), and the installed
// print service, a process of its own, takes the file and prints it at a
// network receipt printer on loopback. The ticket comes out whole and the
// task ends in success/, not in failed/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/PrintJob.h"
#include "brenvolt/core/RefData.h"
#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kPrinterAddress[] = "127.0.0.9";

// The characters a POS may have stored around the text.
const std::wstring kJunk(L"\0\x01\x07\b\v\f\r\x1b\x1f\x7f\x9b", 11);
std::wstring Dirty(const std::wstring& a, const std::wstring& b) { return a + kJunk + b; }

class PosTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    printDir_ = dir_.path() / "print";
    serviceDir_ = dir_.path() / "tickspool";
    fs::create_directories(dir_.path() / "kitchen");
    std::string why;
    ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
    testsupport::WriteServiceLogConfig(serviceDir_);
    // No install folder for the kitchen side: the test starts the service.
    testsupport::PointAtPrintFolder(dir_.path(), printDir_);
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path() / "kitchen");
    testsupport::WriteFile(dir_.path() / "kitchen" / "config.ini", "[basic]\nLOCAL_PRINT=1\n");
    ASSERT_TRUE(InitPrintHelper());
    sink_ = std::make_unique<testsupport::PrinterSink>(kPrinterAddress);
    if (!sink_->ok()) GTEST_SKIP() << "no receipt printer at " << kPrinterAddress << ":9100: " << sink_->error();
    ResetRefData();
  }

  void TearDown() override {
    ShutdownPrintHelper();
    g_nLocalPrint = 0;
    service_.Stop();
    testsupport::StopProgramCopies(service_.Program());
    if (HasFailure()) std::cerr << "---- print service log:\n" << testsupport::ServiceLog(serviceDir_);
    ResetRefData();
    cwd_.reset();
    testsupport::ForgetPrintFolder();
  }

  testsupport::TempDir dir_{"pos_text"};
  fs::path printDir_, serviceDir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  std::unique_ptr<testsupport::PrinterSink> sink_;
  testsupport::ServiceProcess service_{dir_.path() / "tickspool"};
};

TEST_F(PosTextTest, ATicketWithControlCharactersInItsTextsPrints) {
  g_MenuItemNames[8] = {Dirty(L"宫保", L"鸡丁"), Dirty(L"Kung pao", L" chicken")};
  CDataOrder order;
  order.head.GetField(L"order_head_id") = L"1";
  order.head.GetField(L"table_name") = Dirty(L"A", L"5");
  order.head.GetField(L"open_employee_name") = Dirty(L"L", L"i");
  order.head.GetField(L"table_id") = L"5";
  order.head.GetField(L"check_number") = L"1001";
  order.head.GetField(L"customer_num") = L"4";
  order.head.GetField(L"eat_type") = L"0";
  order.head.GetField(L"order_start_time") = L"2024-05-01 19:30:00";
  order.head.GetField(L"remark") = Dirty(L"快", L"点");
  auto* line = new CDataOrderDetail;
  line->GetField(L"order_detail_id") = L"102";
  line->GetField(L"menu_item_id") = L"8";
  line->GetField(L"quantity") = L"2";
  line->GetField(L"unit") = Dirty(L"", L"份");
  line->GetField(L"description") = Dirty(L"少", L"辣");
  line->GetField(L"sales_amount") = L"36";
  line->GetField(L"product_price") = L"18";
  line->GetField(L"eat_type") = L"0";
  line->GetField(L"condiment_belong_item") = L"0";
  order.details.push_back(line);
  PRINTERINFO printer;
  printer.printer_type = 3;
  printer.paper_width = 80;
  printer.printer = text::FromUtf8(kPrinterAddress);
  printer.cut_paper = 1;

  PrintOrder(&printer, &order, 102);
  ASSERT_EQ(testsupport::TaskFilesIn(printDir_).size(), 1u) << "the task file of the hand-off";

  std::string why;
  ASSERT_TRUE(service_.Start(why)) << why;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::TaskFilesIn(printDir_ / "success").size() +
                                                       testsupport::TaskFilesIn(printDir_ / "failed").size() >= 1; },
                                     30s))
      << "the print service took nothing";
  EXPECT_TRUE(testsupport::TaskFilesIn(printDir_ / "failed").empty()) << "the ticket was lost to failed/";
  ASSERT_EQ(testsupport::TaskFilesIn(printDir_ / "success").size(), 1u);
  ASSERT_TRUE(sink_->WaitForJobs(1, 20s)) << "nothing reached the printer";

  std::wstring ticket;
  for (const std::string& job : sink_->Jobs()) ticket += testsupport::DecodeEscPos(job, 936).Text();
  const std::string text = text::ToUtf8(ticket);
  SCOPED_TRACE(text);
  for (const char* part : {"A5", "宫保鸡丁", "Kung pao chicken", "少辣", "快点", "1001"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(text.find("\\u00"), std::string::npos) << "an escape printed as its characters";
  EXPECT_EQ(0, service_.Stop());
}

}  // namespace
