// The print service's start-up, main loop and shutdown.
//
// One copy runs per machine (the instance lock the kitchen display asks).
// Start-up settles the program folder, the print folder, the settings, the
// macros, the template display names and the templates (when the database
// does not open at once, the macros and the table templates follow from a
// background loader, so tasks print meanwhile), re-queues what a
// previous run left in task/, starts the two folder watchers, the main loop
// and, on the database server, the wake-up listener and the watchdog. The
// main loop wakes on the wake semaphore or every 120 s, takes new task files
// and kicks the table poll's thread; after 18 hours it ends the run for a
// fresh copy when something starts one (systemd, or the watchdog beside the
// program), and keeps running otherwise.
//
// SIGTERM and SIGINT end the service cleanly (watchers, listener, main loop
// and print threads stopped; tasks not printed yet stay in task/), SIGHUP
// reloads the table templates.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DirWatcher.h"
#include "platform/InstanceLock.h"
#include "platform/Semaphore.h"
#include "tickspool/WakeListener.h"

namespace tickspool {

// The program's version, as the start banner shows it.
inline constexpr wchar_t kFileVersion[] = L"1.0.0.0";
inline constexpr wchar_t kServiceLockName[] = L"Global\\TARVOLIN_TICKSPOOL";
inline constexpr wchar_t kWatchdogLockName[] = L"Global\\TARVOLIN_WATCHDOG";
inline constexpr char kWatchdogProgram[] = "Gardimo";
inline constexpr wchar_t kPrintDirKey[] = L"SOFTWARE\\TARVOLIN\\NadroPOS";
inline constexpr wchar_t kDefaultPrintDir[] = L"/var/spool/tarvolin/print/";
inline constexpr char kLogProperties[] = "tickspool.properties";

// g_nLangId from [POS] TEMP_LANG: 1 -> 1033, 2 -> 3076, anything else 2052.
void SetUiLanguage();
// g_TemplateNames from tmpcfg.cfg, or tmpcfg-<TEMP_LANG>.cfg when
// [LANGUAGES] COUNT is set and TEMP_LANG is not 1, in the program folder.
void LoadTemplateDisplayNames();
// Starts the watchdog from the program folder unless its lock is held; a
// missing watchdog program is logged once.
void StartWatchdog();
// Whether this process is the main process of a systemd unit: the one the
// unit started (SYSTEMD_EXEC_PID is its own pid), not a program that process
// started.
bool IsSystemdUnitMainProcess();
// Whether a run that ends is started again: as a systemd unit's main process
// or with the watchdog program in the program folder.
bool SomethingRestartsTheService();

// IS_SERVER: 1 when the SERVER text is "127.0.0.1", or equals one of this
// host name's IPv4 addresses or one of this machine's interface addresses
// (dotted form, exact comparison: a host name never matches).
int DecideIsServer(const std::wstring& server, const std::vector<std::string>& hostAddresses,
                   const std::vector<std::string>& interfaceAddresses);
// The IPv4 addresses this machine's host name resolves to, in resolver order.
std::vector<std::string> HostNameAddresses();
// The IPv4 addresses of this machine's interfaces.
std::vector<std::string> InterfaceAddresses();
// Reads SERVER of the data source nadro_pos and decides (logged).
int FindIsServer();

// The main loop (its own thread). Returns when g_bRunning is cleared (after
// one last pass and 2 s) or the wake semaphore is closed (at once).
void main_loop_thread();

class CTickspoolApp {
 public:
  enum class Start { Running, SecondCopy, Failed };
  enum class Event { None, Stop, Reload, MainLoopEnded, Quit };

  CTickspoolApp();
  ~CTickspoolApp();  // ExitInstance when still running
  CTickspoolApp(const CTickspoolApp&) = delete;
  CTickspoolApp& operator=(const CTickspoolApp&) = delete;

  // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so in every
  // thread it starts afterwards) and ignores SIGPIPE. Called by InitInstance
  // first; call it earlier when threads start before.
  static void BlockServiceSignals();

  // Start-up. SecondCopy: another copy holds the lock (nothing was logged);
  // Failed: the service cannot run (said on stderr or in the log).
  Start InitInstance();
  // Stops the watchers, the listener, the main loop and the print threads;
  // the tasks they had not printed stay in task/. Returns the exit code 0.
  int ExitInstance();

  // g_Macros, g_dSecondRate, g_nDecimalPlaces, g_strAmountFormat from the
  // database: `attempts` attempts to open it, 10 s apart. False when it did
  // not open or the connection was lost before the reads were done
  // (failures logged when `logFailures`).
  static bool LoadServerMacros(int attempts = 5, bool logFailures = true);

  // Waits up to timeoutMs (-1: no bound) for a signal, the end of the main
  // loop or WakeWaiter. Logs the signal.
  Event WaitEvent(int timeoutMs);
  // Makes a WaitEvent in another thread return Quit.
  void WakeWaiter();
  // The daemon's loop: SIGHUP reloads the table templates, SIGTERM, SIGINT
  // and the end of the main loop end it. Returns the exit code.
  int RunDaemon();
  // SIGHUP: logs "Reload SQL Templates" and reloads the table templates.
  void ReloadSqlTemplates();

 private:
  // When the database did not open at start: the remaining attempts, in the
  // background, so the folder is served at once meanwhile.
  void StartLateLoader(bool macrosLoaded, bool templatesLoaded);
  void LateLoader(bool macrosLoaded, bool templatesLoaded);
  void StopLateLoader();
  // Waits up to `ms`; true when the loader is to stop.
  bool LoaderPause(std::chrono::milliseconds ms);

  std::unique_ptr<InstanceLock> lock_;
  DirWatcher printWatcher_;
  DirWatcher templateWatcher_;
  WakeListener listener_;
  std::thread mainLoop_;
  std::thread lateLoader_;
  std::mutex loaderMutex_;
  std::condition_variable loaderWake_;
  bool loaderStop_ = false;
  int listenPort_ = 0;  // the port the wake-up listener was started on
  int signalFd_ = -1;
  int eventPipe_[2] = {-1, -1};
  bool running_ = false;
};

// Test hooks; empty functions restore the real ones.
// The main loop's wait on the wake semaphore.
void SetMainLoopWaitForTest(std::function<BoundedSemaphore::WaitResult(std::chrono::milliseconds)> wait);
// The pauses of start-up and the main loop (between database attempts, the
// main loop's last 2 s).
void SetAppPauseForTest(std::function<void(std::chrono::milliseconds)> pause);
// Forgets that a missing watchdog was logged.
void ResetWatchdogNoticeForTest();

}  // namespace tickspool
