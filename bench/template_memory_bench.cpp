// Memory of the print service with a large row in print_templates: the
// installed service runs as a separate process against the private MariaDB;
// its resident set is read from /proc (VmRSS now, VmHWM the peak, reset
// through clear_refs before each step) when it is idle, when a SIGHUP
// reloads the table with a 15 MB template row in it (several times, to see
// whether each reload keeps more), and at a start with the row present.
//
// A plain program (memory, not time, is measured), run by hand:
//   build/bench/template_memory_bench [--mb 15] [--reloads 4]
// It runs itself in a network namespace of its own (the wake-up port).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/NetnsReexec.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A /proc/<pid>/status value in kB ("VmRSS", "VmHWM"); -1 when unknown.
long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// The peak resident set starts again from the current one.
bool ResetPeak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

std::size_t CountInLog(const fs::path& log, const std::string& part) {
  std::istringstream in(testsupport::FileText(log));
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

double Mb(long kb) { return kb / 1024.0; }

// Settles for a moment, then the resident set in kB.
long SettledRss(pid_t pid) {
  std::this_thread::sleep_for(1500ms);
  return StatusKb(pid, "VmRSS");
}

// The row 'big' of about `bytes` bytes: many small elements, as a long
// hand-made ticket has, so that the parsed tree, not only the text, is large.
// `mark` makes each version differ.
void PutBigTemplate(long bytes, int mark) {
  const std::string element = "{\"format\":\"line of the big template\\n\",\"size\":0},";
  const std::string end = "{\"format\":\"end " + std::to_string(mark) + "\"}]}";
  const long count = (bytes - 40) / static_cast<long>(element.size());
  testdb::Exec("REPLACE INTO print_templates (template_name, content) VALUES ('big', CONCAT('{\"width\":80,\"general\":[', "
               "REPEAT('" + element + "', " + std::to_string(count) + "), '" + end + "'))");
}

long BigTemplateBytes() {
  return std::atol(testdb::Scalar("SELECT LENGTH(content) FROM print_templates WHERE template_name='big'").c_str());
}

int Run(int mb, int reloads) {
  testdb::Start();
  testdb::ResetDatabase();
  testdb::Exec(
      "INSERT INTO restaurant (decimal_places) VALUES (2);\n"
      "INSERT INTO print_templates (template_name, content) VALUES ('small', '{\"width\":80,\"general\":[{\"format\":\"x\"}]}')");
  testsupport::TempDir dir("template_memory");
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
  const fs::path log = serviceDir / "log" / "Tickspool.log";

  auto started = [&](testsupport::ServiceProcess& service) {
    if (!service.Start(why)) {
      std::cerr << "the print service did not start: " << why << "\n";
      return false;
    }
    const std::size_t before = CountInLog(log, "Start watching...");
    if (!testsupport::WaitUntil([&] { return CountInLog(log, "Start watching...") > before; }, 120s)) {
      std::cerr << "the print service did not reach its main loop; see " << log << "\n";
      return false;
    }
    return true;
  };
  // Lines that end the load of the big row, whichever way it went.
  auto bigRowDone = [&] { return CountInLog(log, "SQL Template: big"); };

  testsupport::ServiceProcess service(serviceDir);
  if (!started(service)) return 1;
  const pid_t pid = service.Pid();
  const long idle = SettledRss(pid);
  const long idlePeak = StatusKb(pid, "VmHWM");
  std::printf("idle: %.1f MB resident, %.1f MB peak since start\n", Mb(idle), Mb(idlePeak));

  long worst = 0;
  // SIGHUP with the row at `bytes`, `reloads` times (a new version each
  // time); the peak and the resident set after each.
  auto reloadSteps = [&](long bytes, const char* what) {
    std::printf("\n%s\n%-22s %12s %12s %14s\n", what, "step", "peak MB", "after MB", "peak-idle MB");
    for (int i = 1; i <= reloads; ++i) {
      PutBigTemplate(bytes, i);
      if (i == 1) std::printf("template row 'big': %ld bytes\n", BigTemplateBytes());
      const std::size_t before = bigRowDone();
      ResetPeak(pid);
      ::kill(pid, SIGHUP);
      if (!testsupport::WaitUntil([&] { return bigRowDone() > before; }, 120s)) {
        std::cerr << "SIGHUP " << i << ": the big row was neither loaded nor ignored; see " << log << "\n";
        return false;
      }
      const long after = SettledRss(pid);
      const long peak = StatusKb(pid, "VmHWM");
      worst = std::max(worst, peak - idle);
      std::printf("SIGHUP %-15d %12.1f %12.1f %14.1f\n", i, Mb(peak), Mb(after), Mb(peak - idle));
    }
    return true;
  };
  if (!reloadSteps(static_cast<long>(mb) * 1024 * 1024, "a row far over the 1 MiB bound")) return 1;
  const bool ignored = CountInLog(log, "Ignore SQL Template: big") > 0;
  const long worstBig = worst;
  worst = 0;
  if (!reloadSteps(1024 * 1024 - 64, "a row just within the bound")) return 1;
  const long worstWithin = worst;
  worst = worstBig;
  PutBigTemplate(static_cast<long>(mb) * 1024 * 1024, 0);
  service.Stop();

  // A start with the row in the table.
  testsupport::ServiceProcess again(serviceDir);
  if (!started(again)) return 1;
  const long startPeak = StatusKb(again.Pid(), "VmHWM");
  const long startAfter = SettledRss(again.Pid());
  worst = std::max(worst, startPeak - idlePeak);
  std::printf("\n%-22s %12.1f %12.1f %14.1f  (against the idle start's peak)\n", "start with the big row", Mb(startPeak),
              Mb(startAfter), Mb(startPeak - idlePeak));
  again.Stop();

  std::printf("\nthe %d MB row was %s; its worst peak above idle %.1f MB (goal: under 64 MB);"
              " a row within the bound %.1f MB\n",
              mb, ignored ? "ignored" : "loaded", Mb(worst), Mb(worstWithin));
  testdb::Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int mb = 15, reloads = 4;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--mb") mb = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--reloads") reloads = std::max(1, std::atoi(argv[i + 1]));
  }
  testsupport::ReexecInNetns(argc, argv, "TARVOLIN_TEMPLATE_MEMORY_REEXEC");
  return Run(mb, reloads);
}
