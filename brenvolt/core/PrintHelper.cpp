#include "brenvolt/core/PrintHelper.h"

#include <arpa/inet.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/RefData.h"
#include "json/JsonValue.h"
#include "platform/FileOps.h"
#include "platform/InstanceLock.h"
#include "platform/Log.h"
#include "platform/Odbc.h"
#include "platform/OdbcIni.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Socket.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

std::wstring g_strPrintDir;
int g_nLocalPrint = 0;
std::wstring g_strDbServer;
std::unique_ptr<BoundedSemaphore> g_hPrintSemaphore;

namespace {

std::thread g_kickThread;

// Guards the two test settings below, since a test may change them while the kick thread reads its
// timeouts.
std::mutex g_testMutex;
std::function<PrintFileTime()> g_fileTimeForTest;
PrintKickTimeouts g_kickTimeouts;

PrintKickTimeouts KickTimeouts() {
  std::lock_guard<std::mutex> lock(g_testMutex);
  return g_kickTimeouts;
}

PrintFileTime LocalTimeNow() {
  {
    std::lock_guard<std::mutex> lock(g_testMutex);
    // The hook runs with g_testMutex held, so it must not call the test setters: the mutex is not
    // recursive and would deadlock.
    if (g_fileTimeForTest) return g_fileTimeForTest();
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return PrintFileTime{tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

void LogCatchAll() {
  LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno);
}

// Joins the kick thread before the statics it reads go away, should the
// program end without ShutdownPrintHelper.
struct KickThreadGuard {
  // Statics of one source file are destroyed in reverse order of definition, so this object has to
  // stay below g_strDbServer, g_hPrintSemaphore and g_kickThread.
  ~KickThreadGuard() { ShutdownPrintHelper(); }
} g_kickThreadGuard;

bool SubmitToFile(JsonValue* task, int serial) {
  std::wstring serialText = text::Format(L"%d", serial);
  std::wstring json;
  task->Write(json, 0, nullptr);
  const std::string bytes = std::string("\xFF\xFE") + text::ToUtf16Le(json);
  // This text survives to the final log line when MakePrintFileName returned an empty name at
  // every attempt.
  std::string lastError = "no file name";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::wstring path = MakePrintFileName(serialText);
    if (!path.empty()) {
      // Under a hidden temporary name that the print service does not take
      // (it reads *.pf), renamed into place, never replacing a file: the
      // service never sees half a task.
      if (fileops::WriteFileNoReplace(fs::path(path), bytes, lastError)) {
        // Started only after the file is in place. The result is ignored, because the task is
        // already on disk and counts as handed over.
        EnsurePrintServiceRunning();
        return true;
      }
      LOG4CPLUS_WARN(g_Logger, "SubmitPrintTask: " << lastError);
    }
    // A longer prefix makes the next attempt use a different name even within the same
    // millisecond: serial 57 is tried as "57", "57-", "57--" and so on.
    serialText += L"-";
  }
  LOG4CPLUS_ERROR(g_Logger, "SubmitPrintTask: print task of serial " << serial << " not written to "
                                << TV_W(g_strPrintDir) << " after 5 attempts (" << lastError << "); task lost");
  return false;
}

// One insert of the task text on the given connection, or on one of its own
// when conn is null. False, with errorText, on failure.
bool InsertPrintTask(const std::wstring& json, CDatabase* conn, std::string& errorText) {
  try {
    // Declared outside the if block because conn may point to it until the insert is done.
    CDatabase own;
    if (conn == nullptr) {
      if (!own.OpenEx(L"DSN=nadro_pos", CDatabase::noOdbcDialog)) {
        errorText = "cannot open DSN=nadro_pos";
        return false;
      }
      conn = &own;
    }
    // The text is bound as a parameter, so quotes inside the JSON need no escaping.
    conn->ExecuteSQL(L"INSERT INTO print_task (data) VALUES (?)", SqlParams{json});
    // Only the connection opened here is closed; one passed in by the caller stays open for its
    // further use.
    own.Close();
    return true;
  } catch (const CDBException& e) {
    errorText = TV_W(e.m_strError) + " (" + TV_W(e.m_strStateNativeOrigin) + ")";
  } catch (const std::exception& e) {
    errorText = e.what();
  }
  return false;
}

bool SubmitToTable(JsonValue* task, int serial, bool wake, CDatabase* db) {
  std::wstring json;
  task->Write(json, 0, nullptr);
  if (json.size() > kPrintTaskDataMax) {
    LOG4CPLUS_ERROR(g_Logger, "SubmitPrintTask: print task of serial "
                                  << serial << " has " << json.size() << " characters, more than print_task.data holds ("
                                  << kPrintTaskDataMax << "); task not stored");
    return false;
  }
  std::string firstError;
  if (!InsertPrintTask(json, db, firstError)) {
    // A connection that dropped quietly must not cost the ticket: once more
    // on a fresh connection before the loss is reported.
    LOG4CPLUS_WARN(g_Logger, "SubmitPrintTask: print task of serial " << serial << " not stored in print_task: "
                                 << firstError << "; trying once more on a new connection");
    std::string secondError;
    if (!InsertPrintTask(json, nullptr, secondError)) {
      LOG4CPLUS_ERROR(g_Logger, "SubmitPrintTask: print task of serial " << serial << " not stored in print_task: "
                                    << secondError << "; task lost");
      return false;
    }
  }
  // Comes after the insert, so that the service does not look for a row that is not there yet. The
  // semaphore is null while no kick thread has been started, as in file mode.
  if (wake && g_hPrintSemaphore) g_hPrintSemaphore->Release();
  return true;
}

// The cook must know that no ticket will come: one message per lost printout.
void ReportHandOffFailure(int serial) {
  // Compares with the name last given to LoadLanguageFile; every other language gets the English
  // text.
  const bool chinese = g_Language.GetLanguageName() == L"简体中文";
  const std::wstring text =
      chinese ? text::Format(L"打印任务（流水号 %d）未能交给打印服务，这张单不会打印出来。请通知管理员。", serial)
              : text::Format(L"The printout of serial %d could not be handed to the print service: no ticket will "
                             L"come out. Please tell the manager.",
                             serial);
  ShowMessage(text, nullptr);
}

}  // namespace

// ---- start-up and shutdown ----

bool InitPrintHelper() {
  // A repeated call must end the old kick thread first, because it reads g_strDbServer without a
  // lock and that string is rewritten below.
  ShutdownPrintHelper();

  std::wstring dir;
  if (!registry::ReadString(kPrintRegistryKey, kPrintDirValue, dir) || dir.empty()) dir = kDefaultPrintDir;
  // MakePrintFileName appends the file name directly to the folder, so the slash has to be there.
  if (dir.back() != L'/') dir += L'/';
  g_strPrintDir = dir;
  std::error_code ec;
  fs::create_directory(fs::path(g_strPrintDir), ec);  // one level; failure shows at the first task

  g_nLocalPrint = GetPrivateProfileInt(L"basic", L"LOCAL_PRINT", 0, L"./config.ini");

  // Read before the kick thread exists, so that it only ever reads it.
  std::wstring server;
  odbcini::ReadDsnValue(kPosDataSource, L"SERVER", server);
  g_strDbServer = server;

  // The wake-up goes to a dotted address only; a host name in SERVER (often
  // "localhost") leaves every table-mode ticket to the service's timed pass.
  if (g_nLocalPrint == 0 && !IsWakeUpAddress(g_strDbServer)) {
    LOG4CPLUS_WARN(g_Logger, "InitPrintHelper: the data source " << TV_W(kPosDataSource) << " names the database server \""
                                 << TV_W(g_strDbServer)
                                 << "\", which is no IPv4 address: no wake-up reaches the print service, and tickets"
                                    " wait in print_task for its next timed pass. Write the server's address as SERVER"
                                    " in odbc.ini (127.0.0.1 on the database server itself).");
  }
  if (g_nLocalPrint == 0) StartPrintKickThread();
  LOG4CPLUS_INFO(g_Logger, "InitPrintHelper: " << (g_nLocalPrint == 0 ? "table" : "file") << " mode, print folder "
                               << TV_W(g_strPrintDir) << ", database server \"" << TV_W(g_strDbServer) << "\"");
  return true;
}

void ShutdownPrintHelper() { StopPrintKickThread(); }

void StartPrintKickThread() {
  StopPrintKickThread();
  // Has to exist before the thread starts: PrintKickThread fetches the pointer once and returns at
  // once when it is null.
  g_hPrintSemaphore = std::make_unique<BoundedSemaphore>(0, 1);
  g_kickThread = std::thread(PrintKickThread);
}

void StopPrintKickThread() {
  // The order matters: Close is what lets Acquire return false and end the loop, join waits for a
  // round in progress, and only then may the semaphore go, since the thread holds a raw pointer to
  // it. A second call finds nothing to do.
  if (g_hPrintSemaphore) g_hPrintSemaphore->Close();
  if (g_kickThread.joinable()) g_kickThread.join();
  g_hPrintSemaphore.reset();
}

// ---- hand-off ----

bool SubmitPrintTask(JsonValue* task, bool wake, CDatabase* db) {
  if (task == nullptr) return false;
  int serial = 0;
  try {
    // The serial serves the file name and the messages; a task without that member goes out as
    // serial 0.
    if (const JsonValue* member = task->FindMember(L"serial")) serial = member->AsInt();
    const bool ok = g_nLocalPrint != 0 ? SubmitToFile(task, serial) : SubmitToTable(task, serial, wake, db);
    if (!ok) ReportHandOffFailure(serial);
    return ok;
  } catch (...) {
    LogCatchAll();
    LOG4CPLUS_ERROR(g_Logger, "SubmitPrintTask: print task of serial " << serial << " lost");
  }
  // Reached only after an exception; the normal path has returned inside the try block.
  ReportHandOffFailure(serial);
  return false;
}

std::wstring MakePrintFileName(const std::wstring& serialText) {
  try {
    const PrintFileTime t = LocalTimeNow();
    // Seconds and milliseconds are not padded: serial 57 at 09:05:07.042 gives "57_0905742_".
    // Different times can thus share a prefix, and the number at the end keeps their files apart.
    const std::wstring name = serialText + L"_" + text::Format(L"%02d%02d%d%d_", t.hour, t.minute, t.second, t.millisecond);
    const std::wstring stem = g_strPrintDir + name;

    int largest = 0;
    std::error_code ec;
    // A folder that cannot be read has no files to count; the open tells.
    for (fs::directory_iterator it(fs::path(g_strPrintDir), ec), end; !ec && it != end; it.increment(ec)) {
      const std::wstring file = it->path().filename().wstring();
      // The length test also keeps the subtraction of 3 below from wrapping around. As the prefix
      // ends in an underscore, serial 5 does not match files of serial 57.
      if (file.size() < name.size() + 3 || file.compare(0, name.size(), name) != 0) continue;
      if (file.compare(file.size() - 3, 3, L".pf") != 0) continue;
      const std::wstring base = file.substr(0, file.size() - 3);
      const std::wstring number = base.substr(base.rfind(L'_') + 1);
      // The highest number counts, not the number of files: with ..._1.pf and ..._3.pf present the
      // new file is ..._4.pf, and gaps are not filled.
      largest = std::max(largest, text::ToInt(number));
    }
    return stem + text::Format(L"%d.pf", largest + 1);
  } catch (...) {
    LogCatchAll();
    return std::wstring();
  }
}

bool EnsurePrintServiceRunning() {
  // The service counts as running while its instance lock is held.
  if (InstanceLock::IsHeld(kPrintServiceMutex)) return true;
  std::wstring dir;
  if (!registry::ReadString(kPrintRegistryKey, kPrintServiceDirValue, dir) || dir.empty()) {
    LOG4CPLUS_WARN(g_Logger, "EnsurePrintServiceRunning: the print service is not running and "
                                 << TV_W(registry::StorePath()) << " names no " << TV_W(kPrintServiceDirValue)
                                 << "; the task waits in " << TV_W(g_strPrintDir));
    return false;
  }
  proc::StartDetached(fs::path(dir), kPrintServiceProgram);
  return true;
}

bool IsWakeUpAddress(const std::wstring& server) {
  in_addr address{};
  // inet_aton only parses and does no name lookup, so "localhost" fails here. It also accepts
  // short forms such as "127.1".
  return !server.empty() && inet_aton(text::ToUtf8(server).c_str(), &address) != 0;
}

int GetTickspoolPort() {
  // Under the macros' lock: the kick thread asks while the window may be
  // loading the macros again (a start that met a database outage).
  const int port = MacroValue(L"TICKSPOOL_PORT");
  // Zero or a negative value selects the default; the upper limit is checked in PrintKickThread.
  return port > 0 ? port : kDefaultTickspoolPort;
}

void PrintKickThread() {
  BoundedSemaphore* semaphore = g_hPrintSemaphore.get();
  if (semaphore == nullptr) return;
  while (semaphore->Acquire()) {
    // An exception leaving a thread function would end the whole program, so each round catches
    // its own and the loop goes on.
    try {
      const PrintKickTimeouts timeouts = KickTimeouts();
      const int port = GetTickspoolPort();
      const std::string server = text::ToUtf8(g_strDbServer);
      // Checked before the cast to 16 bits, which would turn 70000 into port 4464. Skipping a
      // round costs only time, because the row is already stored.
      if (port > 65535) {
        LOG4CPLUS_DEBUG(g_Logger, "PrintKickThread: port " << port << " out of range");
        continue;
      }
      net::TcpClient client;
      net::SocketResult r = client.Connect(server, static_cast<std::uint16_t>(port), timeouts.connect);
      if (r != net::SocketResult::Ok) {
        // No service listening: the row waits for its next timed pass.
        LOG4CPLUS_DEBUG(g_Logger, "PrintKickThread: no wake-up for " << server << ":" << port << ": " << client.LastError());
        continue;
      }
      r = client.SendAll(kWakeMessage, kWakeMessageSize, timeouts.send);
      if (r == net::SocketResult::Ok) {
        char reply[1024];
        std::size_t got = 0;
        // The content of the reply is not examined; only the outcome of the call matters.
        r = client.Receive(reply, sizeof reply, got, timeouts.receive);
      }
      // Of the failures after connecting, only a timeout is logged here.
      if (r == net::SocketResult::TimedOut) {
        LOG4CPLUS_WARN(g_Logger, "PrintKickThread: " << server << ":" << port << " " << client.LastError());
      }
    } catch (...) {
      LogCatchAll();
    }
  }
}

// ---- tests ----

void SetPrintFileTimeForTest(std::function<PrintFileTime()> now) {
  std::lock_guard<std::mutex> lock(g_testMutex);
  g_fileTimeForTest = std::move(now);
}

// The kick thread copies the timeouts at the start of each round, so new values take effect with
// the next wake-up.
void SetPrintKickTimeouts(const PrintKickTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(g_testMutex);
  g_kickTimeouts = timeouts;
}
