// The print service as the road tests, the soak test, the latency probe and
// the demo's helpers run it: installed into a folder of its own with
// `cmake --install` of this build tree (the layout an installer gets) and
// started as a separate process.
//
//   testsupport::TempDir dir("road");
//   std::string why;
//   ASSERT_TRUE(testsupport::InstallPrintService(dir.path() / "tickspool", why)) << why;
//   testsupport::ServiceProcess service(dir.path() / "tickspool");
//   ASSERT_TRUE(service.Start(why)) << why;
//   ...
//   EXPECT_EQ(0, service.Stop());   // SIGTERM, then the exit status
//
// The child gets the test's environment (ODBCINI, TARVOLIN_REGISTRY,
// TARVOLIN_LOCK_DIR, DISPLAY ...), a process group of its own and its
// output in <folder>/log/console-<n>.txt. It is killed when the object goes
// and, should the test program die first, by the kernel (parent-death
// signal). Copies that someone else started (the kitchen display starts the
// service itself in file mode) are ended by ProgramCopies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// `cmake --install <build tree> --prefix <folder>`: the program, its log
// set-up and its templates. False with the installer's output in `error`.
bool InstallPrintService(const std::filesystem::path& folder, std::string& error);

// Replaces the installed tickspool.properties: the log goes to
// <folder>/log/Tickspool.log with time stamps in UTC to the microsecond
// ("2024-01-02 03:04:05.123456"), at `level` (INFO, DEBUG ...), and nowhere else.
void WriteServiceLogConfig(const std::filesystem::path& folder, const std::string& level = "INFO");

// Points the print service (and a kitchen display's hand-off) at a print
// folder: <root>/registry.ini names `printDir`, <root>/lock holds the
// instance locks, and TARVOLIN_REGISTRY and TARVOLIN_LOCK_DIR name them until
// ForgetPrintFolder().
void PointAtPrintFolder(const std::filesystem::path& root, const std::filesystem::path& printDir);
void ForgetPrintFolder();

// What the service installed in `folder` has logged so far
// (<folder>/log/Tickspool.log, see WriteServiceLogConfig); "" before it has.
std::string ServiceLog(const std::filesystem::path& folder);

class ServiceProcess {
 public:
  explicit ServiceProcess(std::filesystem::path folder);
  ~ServiceProcess();  // Kill() when it still runs
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts <folder>/Tickspool. False (with the reason) when it cannot be
  // started; a copy that runs already is stopped first.
  bool Start(std::string& error);
  // SIGTERM, then waits up to `grace` for the end; SIGKILL to the group after
  // that. The exit status as waitpid gives it (-1 when nothing ran).
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
  // SIGKILL to the whole process group, then reaped.
  void Kill();
  // Still running (reaps it when it has ended).
  bool Running();
  pid_t Pid() const { return pid_; }
  int Starts() const { return starts_; }
  // Exit status of the last run that ended (waitpid's), -1 while none did.
  int LastStatus() const { return status_; }
  // Whether the last stop reached the end on SIGTERM within the grace.
  bool LastStopWasClean() const { return cleanStop_; }

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path Program() const { return folder_ / "Tickspool"; }

 private:
  void Reap(bool wait);

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int starts_ = 0;
  int status_ = -1;
  bool cleanStop_ = false;
};

// Process ids of every running process whose program is `program` (by
// /proc/<pid>/exe), this process excluded.
std::vector<pid_t> ProgramCopies(const std::filesystem::path& program);
// Ends every copy of `program`: SIGTERM, then SIGKILL after `grace`; reaps
// those that are our children. Returns how many there were.
int StopProgramCopies(const std::filesystem::path& program,
                      std::chrono::milliseconds grace = std::chrono::seconds(5));

// Waits until the print service's wake-up listener at 127.0.0.1:port takes
// a connection; each try sends the wake-up message "status\0" (which only
// makes the service look at once). False on time-out.
bool WaitForWakeListener(std::uint16_t port, std::chrono::milliseconds timeout);

// Waits until `done` holds, polling every 20 ms; false on time-out.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The whole text of a file, "" when it cannot be read.
std::string FileText(const std::filesystem::path& file);

// The .pf files directly in a folder, sorted by name.
std::vector<std::filesystem::path> TaskFilesIn(const std::filesystem::path& folder);

// The JSON text of a task file as the print service and the kitchen display
// write it (FF FE and UTF-16LE; CR LF read as LF), as UTF-8.
std::string TaskFileJson(const std::filesystem::path& file);

}  // namespace testsupport
