// Latency of the road of one ticket: from the kitchen display's hand-off
// call (SubmitPrintTask, what a cook's tap ends in) to the first and the last
// byte at a network receipt printer on loopback, through the installed print
// service running as a separate process. Table mode (a print_task row and the
// wake-up) and file mode (a task file in the watched print folder).
//
// The stages come from the two programs' time stamps: the hand-off is timed
// here around the call; the print service logs (to the microsecond, UTC) when
// it dispatched the task to its printer's thread; the printer here stamps the
// first byte (the status query), the first byte of the ticket after its
// answer, and the last byte.
//   hand-off     the call: the row inserted, or the file written and renamed
//   intake       hand-off done -> task dispatched (wake-up, poll or folder
//                scan, task file in task/); "until noticed" is its part up
//                to the wake-up's log line, or to the folder scan's
//   print start  dispatched -> first byte (print thread, template look-up,
//                the connection to the printer)
//   render+send  first byte -> last byte (status answer, the ticket rendered
//                and written as it goes, cut, close)
//
// A plain program (the stages do not fit a benchmark loop), run by hand:
//   build/bench/road_latency_bench [--taps N]     (default 50 per mode)
// It runs itself in a network namespace of its own (port 9100).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/PrintJob.h"
#include "json/JsonValue.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "tests/support/NetnsReexec.h"
#include "tests/support/PrintTasks.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;  // the logs' clock
using TimePoint = Clock::time_point;

namespace {

constexpr char kPrinter[] = "127.0.0.61";
constexpr std::uint16_t kWakePort = 2011;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A receipt printer that stamps what arrives: one connection after the other.
class TimingPrinter {
 public:
  struct Job {
    TimePoint accepted, firstByte, firstTicketByte, lastByte;
    std::size_t bytes = 0;
  };

  bool Start(std::string& error) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9100);
    ::inet_aton(kPrinter, &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      error = std::string("cannot listen at ") + kPrinter + ":9100: " + std::strerror(errno);
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~TimingPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
  }
  Job At(std::size_t i) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_[i];
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Job job;
      job.accepted = Clock::now();
      std::string seen;
      bool answered = false;
      char buffer[65536];
      for (;;) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 5000) != 1) break;
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        const TimePoint now = Clock::now();
        if (n <= 0) break;
        if (job.bytes == 0) job.firstByte = now;
        if (answered && job.firstTicketByte == TimePoint{}) job.firstTicketByte = now;
        job.bytes += static_cast<std::size_t>(n);
        job.lastByte = now;
        if (!answered) {
          seen.append(buffer, static_cast<std::size_t>(n));
          const auto at = seen.find("\x10\x04\x02");
          if (at != std::string::npos) {
            const char ready = 0x12;
            ::send(c, &ready, 1, MSG_NOSIGNAL);
            answered = true;
            if (seen.size() > at + 3) job.firstTicketByte = now;
          }
        }
      }
      ::close(c);
      if (job.bytes > 3) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Job> jobs_;
};

// "2024-01-02 03:04:05.123.456" (UTC) at the start of a log line.
std::optional<TimePoint> LineTime(const std::string& line) {
  std::tm tm{};
  int ms = 0, us = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms, &us) != 8)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return Clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms) + std::chrono::microseconds(us);
}

// The time of the first log line at or after `from` that contains `part`.
std::optional<TimePoint> FindLogTime(const fs::path& log, const std::string& part, TimePoint from) {
  std::istringstream in(testsupport::FileText(log));
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) == std::string::npos) continue;
    auto t = LineTime(line);
    if (t && *t >= from) return t;
  }
  return std::nullopt;
}

JsonValue Ticket(int serial) {
  JsonValue task = testsupport::KitchenTicketHead(serial, kPrinter);
  task[L"tbl_name"] = L"A5";
  task[L"emp_name"] = L"Li";
  task[L"tbl_id"] = 5;
  task[L"chk_num"] = 1001;
  task[L"gst_num"] = 4;
  task[L"time"] = L"2024-05-01 19:30";
  JsonValue items;
  items.Append(testsupport::TicketItem(2.0, L"宫保鸡丁", L"Kung pao chicken", 36.0, 18.0, L"份", L"少辣 加蛋 x 1"));
  task[L"items"] = std::move(items);
  return task;
}

struct Sample {
  double handOff, intake, printStart, renderSend, toFirst, toFirstTicket, toLast;
  double noticed;  // hand-off done -> the wake-up received / the folder scan begun
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
// The value that 95 % of the samples do not exceed (nearest rank).
double P95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t rank = (v.size() * 95 + 99) / 100;
  return v[std::max<std::size_t>(rank, 1) - 1];
}

void Report(const char* mode, const std::vector<Sample>& s) {
  auto column = [&](double Sample::*m) {
    std::vector<double> v;
    for (const auto& x : s) v.push_back(x.*m);
    return v;
  };
  std::printf("\n%s, %zu tickets (ms)            median       p95     worst\n", mode, s.size());
  const struct {
    const char* name;
    double Sample::*m;
  } rows[] = {{"to the first byte", &Sample::toFirst},      {"to the first ticket byte", &Sample::toFirstTicket},
              {"to the last byte", &Sample::toLast},        {"  hand-off", &Sample::handOff},
              {"  intake", &Sample::intake},                {"    of it, until noticed", &Sample::noticed},
              {"  print start", &Sample::printStart},
              {"  render+send", &Sample::renderSend}};
  const double total = Median(column(&Sample::toLast));
  for (const auto& r : rows) {
    const auto v = column(r.m);
    std::printf("  %-28s %8.1f  %8.1f  %8.1f", r.name, Median(v), P95(v), Worst(v));
    if (r.name[0] == ' ' && r.name[3] != ' ' && total > 0) std::printf("   (%4.1f%% of the median to the last byte)", 100 * Median(v) / total);
    std::printf("\n");
  }
}

int Run(int taps) {
  testdb::Start();
  testdb::ResetDatabase();
  testdb::Exec(std::string("INSERT INTO print_devices (print_device_id, print_device_name, check_info_print, paper_width,"
                           " printer_name, print_table_number) VALUES (1, 'Kitchen', 3, 80, '") +
               kPrinter + "', 1);\nINSERT INTO restaurant (decimal_places) VALUES (2)");
  testsupport::TempDir dir("latency");
  const fs::path printDir = dir.path() / "print", serviceDir = dir.path() / "tickspool";
  std::string why;
  if (!testsupport::InstallPrintService(serviceDir, why)) {
    std::cerr << why << "\n";
    return 1;
  }
  testsupport::WriteServiceLogConfig(serviceDir);
  testsupport::WriteFile(dir.path() / "registry.ini", "[SOFTWARE\\TARVOLIN\\NadroPOS]\nPrintDir=" + printDir.string() +
                                                          "/\nNadroPrintDir=" + serviceDir.string() + "/\n");
  setenv("TARVOLIN_REGISTRY", (dir.path() / "registry.ini").c_str(), 1);
  setenv("TARVOLIN_LOCK_DIR", dir.path().c_str(), 1);
  fs::create_directories(dir.path() / "kitchen");
  testsupport::ScopedCwd cwd(dir.path() / "kitchen");
  testsupport::WriteFile(dir.path() / "kitchen" / "config.ini", "[basic]\nLOCAL_PRINT=0\n");
  // The kitchen side's log, in the print service's time stamp format.
  testsupport::WriteFile(dir.path() / "kitchen" / "log4cplus.properties",
                         "log4cplus.rootLogger=WARN, FILE\nlog4cplus.logger.pos=INFO, FILE\nlog4cplus.additivity.pos=false\n"
                         "log4cplus.appender.FILE=log4cplus::FileAppender\nlog4cplus.appender.FILE.File=log/Brenvolt.log\n"
                         "log4cplus.appender.FILE.CreateDirs=true\nlog4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                         "log4cplus.appender.FILE.layout.ConversionPattern=%d{%Y-%m-%d %H:%M:%S.%Q} [%t] %-5p %b:%L - %m%n\n");
  logging::Configure("log4cplus.properties");
  InitPrintHelper();

  TimingPrinter printer;
  if (!printer.Start(why)) {
    std::cerr << why << "\n";
    return 1;
  }
  testsupport::ServiceProcess service(serviceDir);
  if (!service.Start(why) || !testsupport::WaitForWakeListener(kWakePort, 20s)) {
    std::cerr << "the print service did not start: " << why << "\n";
    return 1;
  }
  const fs::path log = serviceDir / "log" / "Tickspool.log";

  std::printf("road latency: %d tickets per mode after one to warm up, printer %s:9100, %u cores, load %s\n", taps,
              kPrinter, std::thread::hardware_concurrency(), testsupport::FileText("/proc/loadavg").substr(0, 14).c_str());
  int serial = 0;
  for (const bool fileMode : {false, true}) {
    std::vector<Sample> samples;
    for (int i = -1; i < taps; ++i) {  // the first one warms up (print thread, connections)
      JsonValue task = Ticket(++serial);
      const std::size_t before = printer.Count();
      g_nLocalPrint = fileMode ? 1 : 0;
      const TimePoint t0 = Clock::now();
      const bool ok = SubmitPrintTask(&task, true);
      const TimePoint t1 = Clock::now();
      g_nLocalPrint = 0;
      if (!ok) {
        std::cerr << "hand-off failed\n";
        return 1;
      }
      if (!testsupport::WaitUntil([&] { return printer.Count() > before; }, 15s)) {
        std::cerr << "ticket " << serial << " did not come out\n";
        return 1;
      }
      const TimingPrinter::Job job = printer.At(before);
      std::optional<TimePoint> dispatched;
      testsupport::WaitUntil([&] { return (dispatched = FindLogTime(log, "DispatchTask ", t0)).has_value(); }, 2s);
      // The print thread rests 500 ms after each ticket: the next tap waits it out.
      std::this_thread::sleep_for(700ms);
      if (i < 0) continue;
      if (!dispatched) {
        std::cerr << "no DispatchTask line in " << log << " for ticket " << serial << "\n";
        return 1;
      }
      // The wake-up's line, or the scan's.
      const auto noticed = FindLogTime(log, fileMode ? "ProcessDirTask Get New File" : "accept:", t1 - 1ms);
      samples.push_back({Ms(t1 - t0), Ms(*dispatched - t1), Ms(job.firstByte - *dispatched),
                         Ms(job.lastByte - job.firstByte), Ms(job.firstByte - t0), Ms(job.firstTicketByte - t0),
                         Ms(job.lastByte - t0), noticed ? Ms(*noticed - t1) : -1});
    }
    Report(fileMode ? "file mode (task file, folder watcher)" : "table mode (print_task row, wake-up)", samples);
  }
  service.Stop();
  ShutdownPrintHelper();
  testdb::Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int taps = 50;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--taps") taps = std::max(1, std::atoi(argv[i + 1]));
  }
  // Port 9100 at a loopback address of its own: inside a network namespace
  // (once; where none can be made, netns-run runs the program as it is).
  testsupport::ReexecInNetns(argc, argv, "TARVOLIN_LATENCY_REEXEC");
  return Run(taps);
}
