/*
 * Runs the service from start-up to shutdown. InitInstance reads the settings, takes the one-copy
 * lock, tries the database once and starts the watchers, the poll, the main loop and the listener;
 * a late loader thread keeps trying when the database is away. The main loop waits on
 * g_hWakeSemaphore, then scans the folder if NewFile is set, kicks the poll on the database server
 * and retries waiting tasks. Signals and the main loop's end reach WaitEvent through descriptors.
 * ExitInstance closes the semaphore and ends whatever dispatches tasks before it stops the print
 * threads.
 */
#include "tickspool/TickspoolApp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <log4cplus/configurator.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "json/JsonValue.h"
#include "platform/Clock.h"
#include "platform/CrashDump.h"
#include "platform/FontConfig.h"
#include "platform/Odbc.h"
#include "platform/OdbcIni.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/SignalWatch.h"
#include "platform/Text.h"
#include "tickspool/FolderHandlers.h"
#include "tickspool/FolderScan.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TablePoll.h"
#include "tickspool/TaskIntake.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tickspool {

namespace {

constexpr std::chrono::milliseconds kMainLoopWait = 120000ms;
// Checked once per pass of the main loop, so the restart can come up to one wait later than this.
constexpr std::chrono::milliseconds kRestartAfter = std::chrono::hours(18);
constexpr std::chrono::milliseconds kLastPause = 2000ms;
constexpr std::chrono::milliseconds kDatabaseRetryPause = 10000ms;
constexpr int kDatabaseAttempts = 5;
// After the first attempts: slowly, for a database that comes back later.
constexpr std::chrono::milliseconds kLateRetryPause = 120000ms;

// Guards the two hooks below. They are copied under the lock and called outside it, so a hook that
// blocks, or that sets a hook itself, does not hold up or deadlock others.
std::mutex g_hookMutex;
std::function<BoundedSemaphore::WaitResult(std::chrono::milliseconds)> g_waitHook;
std::function<void(std::chrono::milliseconds)> g_pauseHook;
// Atomic because both InitInstance's thread and the main loop call StartWatchdog; the exchange
// there lets the notice through once.
std::atomic<bool> g_watchdogMissingLogged{false};

void Pause(std::chrono::milliseconds ms) {
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_pauseHook;
  }
  if (hook) {
    hook(ms);
  } else {
    std::this_thread::sleep_for(ms);
  }
}

BoundedSemaphore::WaitResult WaitForWake(std::chrono::milliseconds ms) {
  std::function<BoundedSemaphore::WaitResult(std::chrono::milliseconds)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_waitHook;
  }
  if (hook) return hook(ms);
  if (!g_hWakeSemaphore) return BoundedSemaphore::WaitResult::Closed;
  return g_hWakeSemaphore->AcquireFor(ms);
}

std::string Utf8(const std::wstring& w) { return text::ToUtf8(w); }

// The folder of the running executable, without a trailing "/".
std::wstring ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) {
    // Goes to stderr since InitInstance sets up logging later. The empty result makes it fall back
    // to the current folder.
    std::fprintf(stderr, "Tickspool: cannot find the program's folder (/proc/self/exe): %s\n", ec.message().c_str());
    return {};
  }
  return text::FromUtf8(exe.parent_path().string());
}

void CreateFolder(const std::wstring& folder) {
  std::error_code ec;
  fs::create_directories(fs::path(Utf8(folder)), ec);
  if (ec) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot create folder " << TV_W(folder) << ": " << ec.message()
                                                      << "; tasks cannot be kept there until it exists");
  }
}

// The whole file; 0, or the errno of the failure.
int ReadWholeFile(const std::string& path, std::string& bytes) {
  // Cleared so that a failed open does not report an older error; EIO stands in when the stream
  // fails without setting errno.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno ? errno : EIO;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return errno ? errno : EIO;
  return 0;
}

// Used both for the thread mask and for signalfd. The two must agree: a signal that is read from
// the descriptor but not blocked would still take its default action and end the process.
sigset_t ServiceSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Watches the signals while start-up waits for the database. Nothing has
// been taken yet then (every task is still in the print folder, task/ or
// print_task), so a stop request ends the process at once instead of after
// the database attempts; a reload request is remembered.
class StartGuard {
 public:
  // The descriptor stays the caller's. If the pipe cannot be made, no thread runs and Finish
  // returns false; the signals are blocked, so they stay pending until WaitEvent reads them.
  explicit StartGuard(int signalFd) : signalFd_(signalFd) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
      LOG4CPLUS_WARN(g_Logger, "Cannot watch signals during start-up: " << std::strerror(errno));
      return;
    }
    thread_ = std::thread([this] { crashdump::ThreadStack stack; Run(); });
  }
  ~StartGuard() { Finish(); }
  // Stops watching; true when SIGHUP came meanwhile.
  bool Finish() {
    // Can be called twice, as the destructor does after InitInstance: by then the thread is joined
    // and both descriptors are -1. reload_ is read after the join, so its value is final.
    if (thread_.joinable()) {
      const char c = 'S';
      while (::write(stop_[1], &c, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    for (int& fd : stop_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    return reload_;
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The request to finish is looked at before the signals: one that arrives at the same moment
      // is left in the descriptor for WaitEvent.
      if (fds[1].revents != 0) return;
      signalfd_siginfo si{};
      if (::read(signalFd_, &si, sizeof si) != static_cast<ssize_t>(sizeof si)) continue;
      const int sig = static_cast<int>(si.ssi_signo);
      if (sig == SIGHUP) {
        reload_ = true;
        continue;
      }
      // _exit runs no destructors, so an InitInstance still blocked in a database call does not
      // delay the end.
      LOG4CPLUS_INFO(g_Logger, sigwatch::SignalName(sig) << " received during start-up: ending now");
      ::_exit(0);
    }
  }

  int signalFd_;
  int stop_[2] = {-1, -1};
  std::atomic<bool> reload_{false};
  std::thread thread_;
};

}  // namespace

// --- settings, names, macros, watchdog ---

void SetUiLanguage() {
  switch (GetPrivateProfileInt(kPosSection, L"TEMP_LANG", 0, kConfigFile)) {
    case 1: g_nLangId = 1033; break;
    case 2: g_nLangId = 3076; break;
    default: g_nLangId = 2052; break;
  }
}

void LoadTemplateDisplayNames() {
  const int count = GetPrivateProfileInt(L"LANGUAGES", L"COUNT", 0, kConfigFile);
  const int lang = GetPrivateProfileInt(kPosSection, L"TEMP_LANG", 0, kConfigFile);
  // COUNT 3 and TEMP_LANG 2 give tmpcfg-2.cfg; a COUNT of 0 or a TEMP_LANG of 1 gives tmpcfg.cfg.
  const std::wstring name = (count != 0 && lang != 1) ? text::Format(L"tmpcfg-%d.cfg", lang) : L"tmpcfg.cfg";
  const std::wstring path = g_strAppDir + L"/" + name;

  std::string bytes;
  const int err = ReadWholeFile(Utf8(path), bytes);
  if (err != 0) LOG4CPLUS_ERROR(g_Logger, "Read tmpcfg.cfg Failed " << TV_W(path) << ": " << std::strerror(err));

  JsonValue doc;
  JsonParseError error;
  if (!doc.ParseBytes(bytes, JSON_BARE_NAMES | JSON_SINGLE_QUOTES, &error)) {
    const std::string why = err != 0 ? std::string(std::strerror(err))
                            : bytes.empty()
                                ? std::string("empty file")
                                : TV_W(error.message) + " at line " + std::to_string(error.line);
    LOG4CPLUS_ERROR(g_Logger, TV_W(path) << " Open Fail, GetLastError= " << err << " (" << why
                                         << "); template display names are empty");
    return;
  }
  for (const JsonValue& e : doc[L"templates_name"].Elements()) {
    g_TemplateNames[e[L"name"].AsString()] = e[L"disname"].AsString();
  }
  LOG4CPLUS_INFO(g_Logger, "Template display names: " << g_TemplateNames.size() << " from " << TV_W(path));
}

// Returns false when the database cannot be opened or the connection is lost during the reads,
// which makes the late loader try again. Other query errors are logged and still return true, so
// they are not retried.
bool CTickspoolApp::LoadServerMacros(int attempts, bool logFailures) {
  CDatabase db;
  bool open = false;
  for (int attempt = 1; attempt <= attempts && !open; ++attempt) {
    try {
      open = db.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog);
    } catch (const CDBException& e) {
      if (logFailures) {
        LOG4CPLUS_ERROR(g_Logger, "open database failed. GetLastError=" << e.m_nNativeError << " "
                                                                        << TV_W(e.m_strError));
      }
    } catch (const std::exception& e) {
      if (logFailures) LOG4CPLUS_ERROR(g_Logger, "open database failed. GetLastError=" << e.what());
    }
    if (!open && attempt < attempts) Pause(kDatabaseRetryPause);
  }
  if (!open) {
    if (logFailures && attempts > 1) {
      LOG4CPLUS_ERROR(g_Logger, "LoadServerMacros: the database nadro_pos cannot be opened after "
                                    << attempts
                                    << " attempts; macros stay 0 (wake-up port 2011) and amounts have no format");
    }
    return false;
  }
  // Read whole, then published at once: print threads may be rendering.
  bool gotThrough = true;
  std::map<std::wstring, int> macros;
  std::optional<double> secondRate;
  std::optional<int> places;
  try {
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, L"SELECT * FROM macros");
    while (!rs.IsEOF()) {
      std::wstring name, value;
      rs.GetFieldValue(std::wstring(L"macros_name"), name);
      rs.GetFieldValue(std::wstring(L"macros_value"), value);
      macros[name] = text::ToInt(value);
      if (name == L"SECOND_CURRENCY_EXRATE") secondRate = text::ToDouble(value);
      rs.MoveNext();
    }
    rs.Close();

    rs.Open(CRecordset::forwardOnly, L"select decimal_places from restaurant");
    if (!rs.IsEOF()) {
      // A NULL reads as 0 places: without a format every amount would print empty.
      std::wstring placesText;
      rs.GetFieldValue(static_cast<short>(0), placesText);
      places = static_cast<std::int16_t>(text::ToInt(placesText));
    }
    rs.Close();
    db.Close();
  } catch (const CDBException& e) {
    LOG4CPLUS_ERROR(g_Logger, TV_W(e.m_strError));
    // The server went away between the open and the reads: tried again, so
    // that the amounts get their format once it is back.
    if (e.IsConnectionLost()) gotThrough = false;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "GetLastError=" << e.what());
  }
  // Reached after a failed read too: what was read up to then is published, with secondRate and
  // places left unset if their rows were not reached.
  PublishMacros(macros, secondRate, places);
  // The one writer is this thread: reading without the lock is safe here.
  LOG4CPLUS_INFO(g_Logger, "Macros loaded: " << g_Macros.size() << ", decimal places " << g_nDecimalPlaces
                                             << ", amount format \"" << TV_W(g_strAmountFormat) << "\"");
  return gotThrough;
}

void StartWatchdog() {
  // A held lock means that a watchdog already runs, so a second one is not started.
  if (InstanceLock::IsHeld(kWatchdogLockName)) return;
  const fs::path folder = g_strAppDir.empty() ? fs::current_path() : fs::path(Utf8(g_strAppDir));
  const fs::path program = folder / kWatchdogProgram;
  if (::access(program.c_str(), X_OK) != 0) {
    const int err = errno;
    if (!g_watchdogMissingLogged.exchange(true)) {
      LOG4CPLUS_WARN(g_Logger, "Watchdog " << program.string() << " cannot be started: " << std::strerror(err)
                                           << "; nothing will restart the service after it ends");
    }
    return;
  }
  proc::StartDetached(folder, kWatchdogProgram, {}, folder);
}

void ResetWatchdogNoticeForTest() { g_watchdogMissingLogged = false; }

bool IsSystemdUnitMainProcess() {
  // systemd puts the pid of the process it starts for a unit in
  // SYSTEMD_EXEC_PID. A program that process starts inherits the variable
  // (and INVOCATION_ID) under a pid of its own, and nothing starts that
  // program again when it ends; nor does a parent that is the service
  // manager tell, since an orphan is handed to one too.
  const char* text = std::getenv("SYSTEMD_EXEC_PID");
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  long pid = 0;
  // The whole text must be a number: "812x" stops before end, and a value too large for long sets
  // ec. Either gives false, as does a pid inherited from a parent.
  const auto [last, ec] = std::from_chars(text, end, pid);
  return ec == std::errc() && last == end && pid == static_cast<long>(::getpid());
}

// Tells the main loop whether ending is followed by a new start. The watchdog counts when its
// program can be executed from the program folder, since StartWatchdog can then launch it.
bool SomethingRestartsTheService() {
  if (IsSystemdUnitMainProcess()) return true;
  const fs::path folder = g_strAppDir.empty() ? fs::current_path() : fs::path(Utf8(g_strAppDir));
  return ::access((folder / kWatchdogProgram).c_str(), X_OK) == 0;
}

// --- IS_SERVER ---

int DecideIsServer(const std::wstring& server, const std::vector<std::string>& hostAddresses,
                   const std::vector<std::string>& interfaceAddresses) {
  // Addresses are compared as text, character by character, so both lists must hold the dotted
  // form that inet_ntop writes. A server given as "localhost" matches nothing there and gives 0.
  if (server == L"127.0.0.1") return 1;
  if (server.empty()) return 0;
  const std::string s = Utf8(server);
  for (const auto* list : {&hostAddresses, &interfaceAddresses}) {
    if (std::find(list->begin(), list->end(), s) != list->end()) return 1;
  }
  return 0;
}

std::vector<std::string> HostNameAddresses() {
  std::vector<std::string> out;
  char host[256] = {};
  // One byte less than the zeroed buffer, so a name that is cut off still ends in a zero.
  if (::gethostname(host, sizeof host - 1) != 0) {
    LOG4CPLUS_WARN(g_Logger, "gethostname failed: " << std::strerror(errno));
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // A host name that does not resolve yields an empty list; DecideIsServer still has the interface
  // addresses.
  if (int rc = ::getaddrinfo(host, nullptr, &hints, &list); rc != 0) {
    LOG4CPLUS_WARN(g_Logger, "Host name " << host << " does not resolve: " << ::gai_strerror(rc));
    return out;
  }
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted) &&
        std::find(out.begin(), out.end(), dotted) == out.end()) {
      out.push_back(dotted);
    }
  }
  ::freeaddrinfo(list);
  return out;
}

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    LOG4CPLUS_WARN(g_Logger, "getifaddrs failed: " << std::strerror(errno));
    return out;
  }
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come first.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (::inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted) &&
        std::find(out.begin(), out.end(), dotted) == out.end()) {
      out.push_back(dotted);
    }
  }
  ::freeifaddrs(list);
  return out;
}

int FindIsServer() {
  std::wstring server;
  if (!odbcini::ReadDsnValue(L"nadro_pos", L"SERVER", server)) {
    LOG4CPLUS_WARN(g_Logger, "No SERVER for the data source nadro_pos in odbc.ini; this machine does not poll "
                             "print_task");
    return 0;
  }
  // The loopback case is decided before the address lists are built, so no name lookup, which can
  // be slow, is made for it.
  const int isServer =
      server == L"127.0.0.1" ? 1 : DecideIsServer(server, HostNameAddresses(), InterfaceAddresses());
  LOG4CPLUS_INFO(g_Logger, "Database server " << TV_W(server) << ": IS_SERVER=" << isServer);
  in_addr dotted{};
  if (isServer == 0 && ::inet_pton(AF_INET, text::ToUtf8(server).c_str(), &dotted) != 1) {
    // A host name is never compared with this machine's addresses: on the
    // database server itself print_task would then never be read.
    LOG4CPLUS_WARN(g_Logger, "SERVER " << TV_W(server)
                                       << " of the data source nadro_pos is not an IPv4 address; this machine is not "
                                          "taken as the database server and does not poll print_task (write its "
                                          "address, e.g. 127.0.0.1, on the database server)");
  }
  return isServer;
}

// --- main loop ---

void main_loop_thread() {
  LOG4CPLUS_INFO(g_Logger, "Start watching...");
  const clk::TimePoint start = clk::Now();
  // Set when WaitForWake reports Closed, as it does after ExitInstance closed the semaphore; the
  // final pause is then skipped so that the join is not held up.
  bool stopped = false;
  // Set once nothing was found to restart the service: the age is not checked again and the long
  // notice is logged once.
  bool keepRunning = false;
  while (g_bRunning) {
    // The try is inside the loop, so an exception costs the rest of one pass, not the thread.
    try {
      if (!keepRunning && clk::Now() - start > kRestartAfter) {
        if (SomethingRestartsTheService()) {
          LOG4CPLUS_INFO(g_Logger, "Try restart...");
          StartWatchdog();
          g_bRunning = 0;  // this pass still runs to its end
        } else {
          // Ending now would stop printing until someone starts it again.
          const char* invocation = std::getenv("INVOCATION_ID");
          const char* execPid = std::getenv("SYSTEMD_EXEC_PID");
          std::string inherited;
          if (invocation != nullptr && *invocation != '\0') {
            inherited = std::string(" (INVOCATION_ID came from the program that started it, SYSTEMD_EXEC_PID=") +
                        (execPid != nullptr && *execPid != '\0' ? execPid : "unset") + ")";
          }
          LOG4CPLUS_INFO(g_Logger, "Running for 18 hours; no restart: the service is not the main process of a "
                                   "systemd unit (pid "
                                       << ::getpid() << ")" << inherited << " and the watchdog " << kWatchdogProgram
                                       << " is not in its program folder, so nothing would start it again and it "
                                          "keeps running");
          keepRunning = true;
        }
      }
      // Comes back on a wake-up or when the time is up. Both lead to the same pass, so the poll
      // and the retries also run when nothing wakes the loop.
      const BoundedSemaphore::WaitResult r = WaitForWake(DirScanWait(kMainLoopWait));
      if (r == BoundedSemaphore::WaitResult::Closed) {
        stopped = true;
        break;
      }
      LOG4CPLUS_INFO(g_Logger, "main_loop_thread Sema=" << (r == BoundedSemaphore::WaitResult::Acquired ? 0 : 258)
                                                        << " NewFile=" << NewFile.load()
                                                        << " IS_SERVER=" << IS_SERVER.load());
      ReloadTeamplates();
      // The flag is cleared before the scan. A file reported while the scan runs sets it again and
      // gets another scan; clearing it afterwards would lose that report.
      if (NewFile.exchange(0) != 0) ProcessDirTask();
      // The poll runs on its own thread, so the folder never waits for the
      // database; without that thread it runs here.
      if (IS_SERVER.load() == 1 && !KickPoll()) PollDatabase();
      RetryUndispatched();
      LOG4CPLUS_INFO(g_Logger, "main_loop_thread continue");
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " " << e.what());
    } catch (...) {
      LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno);
    }
  }
  LOG4CPLUS_INFO(g_Logger, "main_loop_thread exit");
  if (!stopped) Pause(kLastPause);
}

void SetMainLoopWaitForTest(std::function<BoundedSemaphore::WaitResult(std::chrono::milliseconds)> wait) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_waitHook = std::move(wait);
}

void SetAppPauseForTest(std::function<void(std::chrono::milliseconds)> pause) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_pauseHook = std::move(pause);
}

// --- the application ---

CTickspoolApp::CTickspoolApp() = default;

// ExitInstance must come first: the main loop thread writes to eventPipe_ as it ends, so the pipe
// may be closed only after that thread is joined.
CTickspoolApp::~CTickspoolApp() {
  ExitInstance();
  if (signalFd_ >= 0) ::close(signalFd_);
  for (int& fd : eventPipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Must run before any thread is created, since a thread inherits the mask of its creator. A thread
// with SIGTERM unblocked could receive it and end the process without the signal ever reaching
// signalfd.
void CTickspoolApp::BlockServiceSignals() {
  const sigset_t set = ServiceSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A peer or a log pipe that went away must not end the service.
  ::signal(SIGPIPE, SIG_IGN);
}

// The order of the steps matters: the lock comes before logging and folders, the signal descriptor
// before the first wait for the database, and the semaphore and flags before the threads that use
// them. Returns SecondCopy when the lock is held elsewhere, and Failed when the lock, the
// descriptors or the main loop thread cannot be had.
CTickspoolApp::Start CTickspoolApp::InitInstance() {
  BlockServiceSignals();

  // The program folder holds config.ini, the log set-up, templates/ and
  // the watchdog; it becomes the current folder.
  g_strAppDir = ExecutableFolder();
  if (!g_strAppDir.empty() && ::chdir(Utf8(g_strAppDir).c_str()) != 0) {
    std::fprintf(stderr, "Tickspool: cannot change to the program folder %s: %s\n", Utf8(g_strAppDir).c_str(),
                 std::strerror(errno));
  }
  if (g_strAppDir.empty()) g_strAppDir = text::FromUtf8(fs::current_path().string());
  SetUiLanguage();

  std::wstring printDir;
  if (!registry::ReadString(kPrintDirKey, L"PrintDir", printDir) || printDir.empty()) printDir = kDefaultPrintDir;
  // Names such as success are appended directly, so the folder must end in a slash.
  if (printDir.back() != L'/') printDir += L'/';
  g_strPrintDir = printDir;

  g_nClearPrint = GetPrivateProfileInt(kPosSection, L"CLEARPRINT", 0, kConfigFile);
  g_nAlertPrintError = GetPrivateProfileInt(kPosSection, L"ALERT_PRINT_ERROR", 0, kConfigFile);
  g_nCodePage = GetPrivateProfileInt(kPosSection, L"CodePage", 0, kConfigFile);
  g_strFaceName = GetPrivateProfileString(kPosSection, L"LF_FaceName", L"宋体", kConfigFile, 40);

  // One copy per machine. A second copy ends without a word.
  lock_ = std::make_unique<InstanceLock>(kServiceLockName);
  if (!lock_->Acquire()) {
    lock_.reset();
    // Tells the two failures apart: a lock that is held means a second copy, otherwise the lock
    // itself could not be taken and the user is told why.
    if (InstanceLock::IsHeld(kServiceLockName)) return Start::SecondCopy;
    std::fprintf(stderr, "Tickspool: cannot take the instance lock %s (set TARVOLIN_LOCK_DIR to a writable folder)\n",
                 InstanceLock::LockPath(kServiceLockName).c_str());
    return Start::Failed;
  }

  if (!logging::Configure(kLogProperties)) {
    log4cplus::BasicConfigurator console;
    console.configure();
    LOG4CPLUS_WARN(g_Logger, kLogProperties << " not found in " << TV_W(g_strAppDir) << "; logging to the console");
  }
  LOG4CPLUS_INFO(g_Logger, "***********************Tickspool Start**************************");
  LOG4CPLUS_INFO(g_Logger, "File version: V" << TV_W(kFileVersion));
  LOG4CPLUS_INFO(g_Logger, "Watch Directory: " << TV_W(g_strPrintDir));
  LOG4CPLUS_INFO(g_Logger, "CLEARPRINT=" << g_nClearPrint << " ALERT_PRINT_ERROR=" << g_nAlertPrintError
                                         << " CodePage=" << g_nCodePage << " LF_FaceName=" << TV_W(g_strFaceName)
                                         << " language " << g_nLangId);

  // Signals are read from a descriptor by whichever loop runs the service.
  const sigset_t signals = ServiceSignals();
  signalFd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd_ < 0 || ::pipe2(eventPipe_, O_CLOEXEC) != 0) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot watch for signals: " << std::strerror(errno));
    return Start::Failed;
  }

  // Watches until Finish is called further down. Two readers of signalFd_ would take signals from
  // each other, so WaitEvent takes over only after the guard's thread has ended.
  StartGuard guard(signalFd_);
  // Before any font is matched (alert window, drawn printouts): the face
  // names of the settings and templates are Windows names.
  fonts::LoadAliasFile();
  LoadTemplateDisplayNames();

  CreateFolder(g_strPrintDir);
  if (g_nClearPrint == 0) {
    CreateFolder(g_strPrintDir + L"success");
    CreateFolder(g_strPrintDir + L"failed");
  }
  CreateFolder(g_strPrintDir + L"task");

  // One attempt each here: a database that is away must not hold the print
  // folder; the loader makes the others. When the macros find no database,
  // the table is not tried either (a hung server costs one time-out, not two).
  const bool macrosLoaded = LoadServerMacros(1);
  const bool templatesLoaded = macrosLoaded && LoadSqlTemplates(1, false);
  if (!macrosLoaded) {
    LOG4CPLUS_WARN(g_Logger, "The database nadro_pos cannot be opened at start; tasks print meanwhile with macros 0 "
                             "(wake-up port 2011), amounts without a format and the file templates; the macros and "
                             "the table templates are loaded once it opens (tried every 10 s, after 5 attempts every "
                                 << kLateRetryPause.count() / 1000 << " s)");
  } else if (!templatesLoaded) {
    LOG4CPLUS_WARN(g_Logger, "LoadSqlTemplates: the database nadro_pos went away after the macros were read; the "
                             "file templates print meanwhile and the table is read once it opens again");
  }
  LoadFileTemplates();

  IS_SERVER = FindIsServer();
  // A reload asked meanwhile is the loader's job while the table is not read.
  if (guard.Finish() && templatesLoaded) ReloadSqlTemplates();

  // Starts with its one count free, and NewFile is set, so the main loop's first pass runs at once
  // and scans for files that came while the service was down.
  g_hWakeSemaphore = std::make_unique<BoundedSemaphore>(1, 1);
  NewFile = 1;
  g_bRunning = 1;
  // Set before anything below is started, so that a Failed return further down still lets
  // ExitInstance stop what already runs.
  running_ = true;

  // Done while no watcher, poll thread or main loop runs yet, so what is queued here goes ahead of
  // new arrivals.
  RequeueTasks();
  StartFolderWatchers(printWatcher_, templateWatcher_);
  if (IS_SERVER.load() == 1) StartPollThread();

  try {
    mainLoop_ = std::thread([this] {
      crashdump::ThreadStack stack;
      main_loop_thread();
      // Tells WaitEvent that the loop has ended, so that RunDaemon returns and the process can end
      // for a restart. EINTR is retried, since without the byte RunDaemon would wait on.
      const char ended = 'E';
      while (::write(eventPipe_[1], &ended, 1) < 0 && errno == EINTR) {
      }
    });
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot start the main loop thread: " << e.what());
    return Start::Failed;
  }

  if (IS_SERVER.load() == 1) {
    listenPort_ = GetListenPort();
    if (!listener_.Start(listenPort_)) {
      LOG4CPLUS_ERROR(g_Logger, "Cannot start the wake-up listener; print_task is still polled every 120 s");
    }
    StartWatchdog();
  }
  // Started last: the loader may change listenPort_ and the listener, so InitInstance must be done
  // with both.
  if (!macrosLoaded || !templatesLoaded) StartLateLoader(macrosLoaded, templatesLoaded);
  return Start::Running;
}

void CTickspoolApp::StartLateLoader(bool macrosLoaded, bool templatesLoaded) {
  {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    loaderStop_ = false;
  }
  try {
    lateLoader_ = std::thread([this, macrosLoaded, templatesLoaded] {
      crashdump::ThreadStack stack;
      LateLoader(macrosLoaded, templatesLoaded);
    });
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot start the database loader thread: " << e.what()
                                                                          << "; the macros and the table templates "
                                                                             "stay unloaded until a restart");
  }
}

bool CTickspoolApp::LoaderPause(std::chrono::milliseconds ms) {
  std::unique_lock<std::mutex> lock(loaderMutex_);
  // True means stop. The predicate is tested before sleeping, so a stop set before the wait began
  // ends it at once.
  return loaderWake_.wait_for(lock, ms, [this] { return loaderStop_; });
}

void CTickspoolApp::LateLoader(bool macrosLoaded, bool templatesLoaded) {
  // Starts at 2 because InitInstance made the first attempt. While the database stays away,
  // attempts 2 to 5 follow pauses of 10 s and later ones pauses of 120 s. A flag stays true once
  // set, so macros already read are not read again while the templates fail.
  for (int attempt = 2;; ++attempt) {
    if (LoaderPause(attempt <= kDatabaseAttempts ? kDatabaseRetryPause : kLateRetryPause)) return;
    if (!macrosLoaded) macrosLoaded = LoadServerMacros(1, false);
    // A table template replaces the file template of its name.
    if (macrosLoaded && !templatesLoaded) templatesLoaded = LoadSqlTemplates(1, false);
    if (macrosLoaded && templatesLoaded) {
      LOG4CPLUS_INFO(g_Logger, "The database nadro_pos opened at attempt " << attempt
                                                                           << ": macros and table templates loaded");
      break;
    }
  }
  if (IS_SERVER.load() != 1) return;
  const int port = GetListenPort();
  // The listener was started on the port known at start-up; it moves only if the macros loaded
  // since then name another.
  if (port == listenPort_) return;
  LOG4CPLUS_INFO(g_Logger, "TICKSPOOL_PORT is " << port << ": the wake-up listener moves from port " << listenPort_
                                                << " to port " << port);
  listenPort_ = port;
  if (!listener_.Start(port)) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot start the wake-up listener; print_task is still polled every 120 s");
  }
}

void CTickspoolApp::StopLateLoader() {
  {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    // Set under the mutex: otherwise the loader could test the flag, miss the notice and sleep out
    // its pause, up to 120 s. The join still waits for a database attempt in progress.
    loaderStop_ = true;
  }
  loaderWake_.notify_all();
  if (lateLoader_.joinable()) lateLoader_.join();
}

// The order matters. Closing the semaphore ends the main loop's wait. The main loop and the poll
// thread, which dispatch tasks, end before StopPrintThreads; a later dispatch would create a print
// thread with no one left to stop it. The lock goes last, so a new copy cannot start while this
// one still prints. A second call, as from the destructor, does nothing.
int CTickspoolApp::ExitInstance() {
  if (!running_) return 0;
  running_ = false;
  LOG4CPLUS_INFO(g_Logger, "Tickspool stopping");
  g_bRunning = 0;
  if (g_hWakeSemaphore) g_hWakeSemaphore->Close();
  StopLateLoader();  // before the listener: the loader may move it
  printWatcher_.Stop();
  templateWatcher_.Stop();
  listener_.Stop();
  if (mainLoop_.joinable()) mainLoop_.join();
  StopPollThread();
  StopPrintThreads();
  LOG4CPLUS_INFO(g_Logger, "Tickspool stopped; tasks not printed yet stay in task/");
  lock_.reset();
  return 0;
}

CTickspoolApp::Event CTickspoolApp::WaitEvent(int timeoutMs) {
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {eventPipe_[0], POLLIN, 0}};
  const int n = ::poll(fds, 2, timeoutMs);
  if (n < 0) {
    if (errno != EINTR) {
      LOG4CPLUS_ERROR(g_Logger, "Waiting for signals failed: " << std::strerror(errno));
      // Keeps a caller's loop from spinning at full speed when poll fails again and again.
      std::this_thread::sleep_for(1s);
    }
    return Event::None;
  }
  if (n == 0) return Event::None;
  // One event per call, the pipe first; a signal that is ready at the same time stays in the
  // descriptor for the next call.
  if (fds[1].revents & POLLIN) {
    char c = 0;
    if (::read(eventPipe_[0], &c, 1) == 1) return c == 'E' ? Event::MainLoopEnded : Event::Quit;
  }
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo si{};
    if (::read(signalFd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
      const int sig = static_cast<int>(si.ssi_signo);
      LOG4CPLUS_INFO(g_Logger, sigwatch::SignalName(sig) << " received from process " << si.ssi_pid);
      if (sig == SIGHUP) return Event::Reload;
      if (sig == SIGTERM || sig == SIGINT) return Event::Stop;
    }
  }
  return Event::None;
}

// Meant to be called from another thread: the byte makes a WaitEvent in progress return Quit.
void CTickspoolApp::WakeWaiter() {
  const char quit = 'Q';
  while (::write(eventPipe_[1], &quit, 1) < 0 && errno == EINTR) {
  }
}

// Reloads on this thread, so a stop signal that comes during a reload is read only when the reload
// is done. Returning stops nothing by itself; ExitInstance does that, at the latest from the
// destructor.
int CTickspoolApp::RunDaemon() {
  for (;;) {
    switch (WaitEvent(-1)) {
      case Event::Reload:
        ReloadSqlTemplates();
        break;
      case Event::Stop:
      case Event::MainLoopEnded:
        return 0;
      default:
        break;
    }
  }
}

void CTickspoolApp::ReloadSqlTemplates() {
  LOG4CPLUS_INFO(g_Logger, "Reload SQL Templates");
  try {
    // A database error must not end the service: the exception is logged and RunDaemon goes on
    // waiting.
    LoadSqlTemplates();
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " " << e.what());
  }
}

}  // namespace tickspool
