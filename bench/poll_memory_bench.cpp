// Peak memory of the installed print service (a separate process, as an
// installer runs it) while its table poll takes large print_task rows: the
// service's peak resident size (VmHWM) above its resident size once idle.
//
//   build/bench/poll_memory_bench [--rows N] [--mb M]    (default ten 8 MB rows)
//
// Rows over the task size bound are never printed (they go to failed/), so
// no printer is needed. It runs itself in a network namespace of its own.
// The goal: under 64 MB above idle for ten 8 MB rows.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/NetnsReexec.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A field of /proc/<pid>/status in kB; -1 when it cannot be read.
long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // The service listens for its wake-up at port 2011: in a namespace of its own.
  testsupport::ReexecInNetns(argc, argv, "TARVOLIN_POLL_MEMORY_BENCH");
  const int rows = Arg(argc, argv, "--rows", 10);
  const int mb = Arg(argc, argv, "--mb", 8);
  testdb::Start();
  testdb::ResetDatabase();
  // A row of M MB arrives in one packet.
  testdb::Exec("SET GLOBAL max_allowed_packet=" + std::to_string((mb + 8) * 1024 * 1024));

  testsupport::TempDir dir("poll_memory");
  const fs::path service = dir.path() / "tickspool";
  std::string why;
  if (!testsupport::InstallPrintService(service, why)) {
    std::cerr << why << "\n";
    return 1;
  }
  testsupport::WriteServiceLogConfig(service);
  fs::create_directories(dir.path() / "lock");
  testsupport::WriteFile(dir.path() / "registry.ini",
                         "[SOFTWARE\\TARVOLIN\\NadroPOS]\nPrintDir=" + (dir.path() / "print").string() + "/\n");
  setenv("TARVOLIN_REGISTRY", (dir.path() / "registry.ini").c_str(), 1);
  setenv("TARVOLIN_LOCK_DIR", (dir.path() / "lock").c_str(), 1);

  testsupport::ServiceProcess process(service);
  if (!process.Start(why)) {
    std::cerr << why << "\n";
    return 1;
  }
  const fs::path log = service / "log" / "Tickspool.log";
  auto logHas = [&](const std::string& part) {
    return testsupport::FileText(log).find(part) != std::string::npos;
  };
  if (!testsupport::WaitUntil([&] { return logHas("print_task pending = "); }, 60s)) {
    std::cerr << "the service did not poll print_task\n";
    return 1;
  }
  std::this_thread::sleep_for(1s);
  const long idle = StatusKb(process.Pid(), "VmRSS");

  // A task whose note makes it M MB as stored.
  const std::string note(static_cast<std::size_t>(mb) * 1024 * 1024, 'n');
  const std::string data =
      "{\"template\":\"send_order\",\"printer_type\":3,\"printer\":\"127.0.0.9\",\"note\":\"" + note + "\"}";
  // Inserted while the service waits for its next pass, then taken at once.
  for (int i = 0; i < rows; ++i) testdb::Exec("INSERT INTO print_task (data) VALUES ('" + data + "')");
  const auto started = std::chrono::steady_clock::now();
  testsupport::WaitForWakeListener(2011, 10s);
  const bool drained = testsupport::WaitUntil(
      [] { return testdb::Scalar("SELECT COUNT(*) FROM print_task") == "0"; }, 300s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long peak = StatusKb(process.Pid(), "VmHWM");
  process.Stop();
  testdb::Stop();

  std::printf("%d rows of %d MB: %s in %.2f s\n", rows, mb, drained ? "taken" : "NOT all taken", seconds);
  std::printf("idle RSS %.1f MB, peak RSS %.1f MB, peak above idle %.1f MB (goal: under 64 MB)\n", idle / 1024.0,
              peak / 1024.0, (peak - idle) / 1024.0);
  return drained ? 0 : 1;
}
