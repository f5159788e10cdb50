// Soak: kitchen tickets keep arriving through the print folder (task files
// written by the kitchen display's own hand-off: hidden temporary name,
// rename, FF FE and UTF-16LE), by a sender that writes its task files in
// place and pauses in the middle (longer than a second), and through
// print_task rows with the wake-up, while the installed print service is
// killed with SIGKILL at random moments and started again. At the end (the service stopped cleanly, the folders
// and the table read) every task is in the print folder's task/, success/
// or failed/, or still in the table: exactly once. Nothing is lost.
//
// A kill in the middle of a printout may print that ticket again when the
// task is re-queued at the next start (the printer cannot tell the service
// what it printed): reprints are counted and shown, not failed.
//
// The seed of the random moments is logged; TARVOLIN_SOAK_SEED repeats a
// run, TARVOLIN_SOAK_SECONDS changes how long tasks arrive (default 40).
#include <gtest/gtest.h>

#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/PrintJob.h"
#include "json/JsonValue.h"
#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/PrintTasks.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kWakePort = 2011;
const char* const kPrinters[] = {"127.0.0.41", "127.0.0.42", "127.0.0.43", "127.0.0.44"};

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A kitchen ticket of one dish, as the kitchen display builds it, with a
// serial no other task has.
JsonValue SoakTask(int serial, const std::string& printer) {
  JsonValue task = testsupport::KitchenTicketHead(serial, printer);
  task[L"tbl_name"] = text::Format(L"A%d", serial % 30 + 1);
  task[L"emp_name"] = L"Li";
  task[L"tbl_id"] = serial % 30 + 1;
  task[L"chk_num"] = 5000 + serial;
  task[L"gst_num"] = 2;
  task[L"time"] = L"2024-05-01 19:30";
  JsonValue items;
  items.Append(testsupport::TicketItem(1.0, L"宫保鸡丁", L"Kung pao chicken", 18.0, 18.0, L"份", L" 加蛋 x 1"));
  task[L"items"] = std::move(items);
  return task;
}

// Another sender's way: the task file written in place in two halves with
// a pause between them, the file open all the while.
void WriteInPlaceWithPause(const fs::path& file, const JsonValue& task, std::chrono::milliseconds pause) {
  std::wstring json;
  task.Write(json, 0);
  const std::string bytes = "\xFF\xFE" + text::ToUtf16Le(json);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << file << ": " << std::strerror(errno);
    return;
  }
  const std::size_t half = bytes.size() / 2;
  bool ok = ::write(fd, bytes.data(), half) == static_cast<ssize_t>(half);
  std::this_thread::sleep_for(pause);
  ok = ok && ::write(fd, bytes.data() + half, bytes.size() - half) == static_cast<ssize_t>(bytes.size() - half);
  ::close(fd);
  EXPECT_TRUE(ok) << "writing " << file;
}

// The number after `key` (blanks skipped) in a text; -1 when there is none.
int NumberAfter(const std::string& text, const std::string& key) {
  std::size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  at += key.size();
  while (at < text.size() && text[at] == ' ') ++at;
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > at ? std::stoi(text.substr(at, end - at)) : -1;
}

// The serial of a task text; -1 when it has none.
int SerialOf(const std::string& json) { return NumberAfter(json, "\"serial\":"); }

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    std::string values;
    for (int i = 0; i < 4; ++i) {
      values += std::string(i ? "," : "") + "(" + std::to_string(i + 1) + ", 'Kitchen " + std::to_string(i + 1) +
                "', 3, 80, '" + kPrinters[i] + "', 1)";
    }
    testdb::Exec("INSERT INTO print_devices (print_device_id, print_device_name, check_info_print, paper_width,"
                 " printer_name, print_table_number) VALUES " + values + ";\n"
                 "INSERT INTO restaurant (decimal_places) VALUES (2)");
    printDir_ = dir_.path() / "print";
    serviceDir_ = dir_.path() / "tickspool";
    fs::create_directories(dir_.path() / "kitchen");
    std::string why;
    ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
    testsupport::WriteServiceLogConfig(serviceDir_);
    // No install folder for the kitchen side: only this test starts the
    // service, so that every kill is one it chose.
    testsupport::PointAtPrintFolder(dir_.path(), printDir_);
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path() / "kitchen");
    // Table mode, so that the wake-up thread runs; file tasks switch the mode
    // for their hand-off.
    testsupport::WriteFile(dir_.path() / "kitchen" / "config.ini", "[basic]\nLOCAL_PRINT=0\n");
    ASSERT_TRUE(InitPrintHelper());
    for (const char* address : kPrinters) {
      // The last printer reads slowly, like a real one: a kill often comes
      // in the middle of its ticket.
      testsupport::PrinterSink::Options options;
      if (address == kPrinters[3]) options.bytesPerSecond = 3000;
      sinks_.push_back(std::make_unique<testsupport::PrinterSink>(address, options));
      if (!sinks_.back()->ok()) GTEST_SKIP() << "no receipt printer at " << address << ":9100: " << sinks_.back()->error();
    }
  }

  void TearDown() override {
    ShutdownPrintHelper();
    g_nLocalPrint = 0;
    service_.Stop();
    testsupport::StopProgramCopies(service_.Program());
    cwd_.reset();
    testsupport::ForgetPrintFolder();
  }

  // Every task that is on disk or in the table: serial -> where it is.
  std::map<int, std::vector<std::string>> WhereTasksAre(int& unreadable) {
    std::map<int, std::vector<std::string>> where;
    unreadable = 0;
    for (const char* sub : {"", "task", "success", "failed"}) {
      for (const fs::path& f : testsupport::TaskFilesIn(printDir_ / sub)) {
        const int serial = SerialOf(testsupport::TaskFileJson(f));
        if (serial < 0) {
          ++unreadable;
          std::cerr << "soak: no serial in " << f << "\n";
          continue;
        }
        where[serial].push_back(std::string(*sub ? sub : "print folder") + "/" + f.filename().string());
      }
    }
    for (const auto& row : testdb::Query("SELECT id, data FROM print_task")) {
      const int serial = row[1] ? SerialOf(*row[1]) : -1;
      if (serial < 0) {
        ++unreadable;
        continue;
      }
      where[serial].push_back("print_task/" + *row[0]);
    }
    return where;
  }

  testsupport::TempDir dir_{"soak"};
  fs::path printDir_, serviceDir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  testsupport::RecordingNotifier messages_;
  testsupport::LogCapture log_;
  std::vector<std::unique_ptr<testsupport::PrinterSink>> sinks_;
  testsupport::ServiceProcess service_{dir_.path() / "tickspool"};
};

TEST_F(SoakTest, TasksSurviveAServiceKilledAtRandomMoments) {
  const unsigned seed = static_cast<unsigned>(EnvInt("TARVOLIN_SOAK_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
  const int seconds = EnvInt("TARVOLIN_SOAK_SECONDS", 40);
  std::cout << "soak: seed " << seed << " (TARVOLIN_SOAK_SEED=" << seed << " repeats this run), " << seconds
            << " s of tasks\n";
  std::mt19937 random(seed);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  std::string why;
  ASSERT_TRUE(service_.Start(why)) << why;

  int serial = 0, fileTasks = 0, tableTasks = 0, inPlaceTasks = 0, kills = 0, handOffFailures = 0;
  std::set<int> submitted;
  // Joined however the test ends.
  struct Writers {
    std::vector<std::thread> threads;
    void JoinAll() {
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
    ~Writers() { JoinAll(); }
  } inPlaceWriters;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto nextKill = std::chrono::steady_clock::now() + std::chrono::milliseconds(between(300, 2500));
  auto restartAt = std::chrono::steady_clock::time_point::max();
  while (std::chrono::steady_clock::now() < end) {
    const auto now = std::chrono::steady_clock::now();
    if (service_.Running() && now >= nextKill) {
      service_.Kill();
      ++kills;
      restartAt = now + std::chrono::milliseconds(between(0, 400));
    }
    if (!service_.Running() && now >= restartAt) {
      ASSERT_TRUE(service_.Start(why)) << why;
      restartAt = std::chrono::steady_clock::time_point::max();
      // Often soon after the start, while it re-queues and takes what
      // waited; else at any moment of its work.
      nextKill = now + std::chrono::milliseconds(between(0, 2) == 0 ? between(5, 120) : between(100, 2500));
    }
    // One task, through the folder or the table; now and then a burst.
    const int burst = between(0, 9) == 0 ? between(2, 6) : 1;
    for (int i = 0; i < burst; ++i) {
      ++serial;
      JsonValue task = SoakTask(serial, kPrinters[between(0, 3)]);
      if (between(0, 5) == 0) {
        // Now and then the sender that writes in place, on a thread of its
        // own: its pause must not hold the other senders.
        submitted.insert(serial);
        ++inPlaceTasks;
        inPlaceWriters.threads.emplace_back(WriteInPlaceWithPause, printDir_ / (std::to_string(serial) + "_inplace.pf"), task,
                                    std::chrono::milliseconds(between(1100, 2500)));
        continue;
      }
      const bool file = between(0, 1) == 0;
      g_nLocalPrint = file ? 1 : 0;
      if (SubmitPrintTask(&task, true)) {
        submitted.insert(serial);
        ++(file ? fileTasks : tableTasks);
      } else {
        ++handOffFailures;
      }
    }
    g_nLocalPrint = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(between(100, 450)));
  }

  inPlaceWriters.JoinAll();

  // The last run takes what is left, then ends cleanly.
  if (!service_.Running()) {
    ASSERT_TRUE(service_.Start(why)) << why;
  }
  testsupport::WaitForWakeListener(kWakePort, 10s);
  const bool drained = testsupport::WaitUntil(
      [&] {
        return testsupport::TaskFilesIn(printDir_).empty() && testsupport::TaskFilesIn(printDir_ / "task").empty() &&
               testdb::Scalar("SELECT COUNT(*) FROM print_task") == "0";
      },
      60s);
  EXPECT_EQ(0, service_.Stop());
  EXPECT_TRUE(service_.LastStopWasClean());

  int unreadable = 0;
  const auto where = WhereTasksAre(unreadable);
  int lost = 0, twice = 0, unknown = 0, inSuccess = 0, inFailed = 0, waiting = 0;
  for (int s : submitted) {
    auto it = where.find(s);
    if (it == where.end()) {
      ++lost;
      ADD_FAILURE() << "task of serial " << s << " is lost";
      continue;
    }
    if (it->second.size() != 1) {
      ++twice;
      std::string places;
      for (const auto& p : it->second) places += " " + p;
      ADD_FAILURE() << "task of serial " << s << " is there " << it->second.size() << " times:" << places;
    }
    const std::string& first = it->second.front();
    if (first.rfind("success/", 0) == 0) ++inSuccess;
    else if (first.rfind("failed/", 0) == 0) ++inFailed;
    else ++waiting;
  }
  for (const auto& [s, places] : where) {
    if (!submitted.count(s)) ++unknown;
  }

  // What the printers printed: each ticket's serial line.
  std::map<int, int> printed;
  int jobs = 0;
  for (const auto& sink : sinks_) {
    for (const std::string& job : sink->Jobs()) {
      const int s = NumberAfter(text::ToUtf8(testsupport::DecodeEscPos(job, 936).Text()), "流水号:");
      if (s >= 0) {
        ++printed[s];
        ++jobs;
      }
    }
  }
  int reprinted = 0, neverPrinted = 0;
  for (int s : submitted) {
    const int n = printed.count(s) ? printed[s] : 0;
    if (n == 0) ++neverPrinted;
    if (n > 1) reprinted += n - 1;
  }

  std::cout << "soak: seed " << seed << ": " << kills << " kills (SIGKILL), " << service_.Starts() << " starts; "
            << submitted.size() << " tasks (" << fileTasks << " task files, " << inPlaceTasks
            << " written in place with a pause, " << tableTasks << " print_task rows), "
            << handOffFailures << " hand-offs refused; at the end " << inSuccess << " in success/, " << inFailed
            << " in failed/, " << waiting << " waiting; lost " << lost << ", twice " << twice << ", unknown " << unknown
            << "; " << jobs << " tickets printed, " << reprinted << " reprinted after a kill, " << neverPrinted
            << " never printed\n";
  EXPECT_TRUE(drained) << "the last run did not take every task within 60 s";
  EXPECT_EQ(0, lost);
  EXPECT_EQ(0, twice);
  EXPECT_EQ(0, unknown);
  EXPECT_EQ(0, unreadable);
  EXPECT_EQ(0, handOffFailures);
  EXPECT_EQ(0, inFailed) << "a ticket failed for good";
  EXPECT_EQ(0, neverPrinted) << "tickets that never reached a printer";
  EXPECT_GT(kills, 0);
  EXPECT_EQ(0u, messages_.count());
}

}  // namespace
