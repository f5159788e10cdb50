// Dispatch: each task to the print thread of its printer, and the state the
// intake's parts share (see TaskIntake.h, IntakeState.h).
#include "tickspool/TaskIntake.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tickspool/FolderRefusals.h"
#include "tickspool/FolderScan.h"
#include "tickspool/IntakeState.h"
#include "tickspool/PrintThread.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TablePoll.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tickspool {

namespace {

// --- Intake state (the main loop and the table poll's thread dispatch; the
// lock is also for FindPrintThread from other threads).

std::mutex g_intakeMutex;
// Holds a key only once its thread has started: DispatchLocked adds the entry last, after a
// successful start, so a missing key tells RetryUndispatched that the start failed.
std::map<std::wstring, std::unique_ptr<PrintThread>> g_PrintThreads;
// Last id handed out. A failed start uses up its number too, so the ids in the log can have gaps.
int g_nThreadCount = 0;
// Second constructor argument for a new PrintThread, by printer key; for a key without an entry
// the key itself is passed.
std::map<std::wstring, std::wstring> g_DeviceNames;
// Tasks whose print thread could not be started; their files are in task/.
std::deque<std::unique_ptr<TaskRecord>> g_undispatched;

std::function<bool(PrintThread&)> g_starter;
std::function<void(std::chrono::milliseconds)> g_pause;

bool StartThread(PrintThread& thread) { return g_starter ? g_starter(thread) : thread.Start(); }

}  // namespace

// --- What the intake's parts share (IntakeState.h).

std::string Errno(int err) { return std::strerror(err); }

void Pause(std::chrono::milliseconds ms) {
  if (g_pause) {
    g_pause(ms);
    return;
  }
  // Slept in slices of at most 100 ms so that clearing g_bRunning cuts the pause short: 250 ms
  // becomes about 100, 100 and 50. If the end passes between the test and the subtraction, the
  // slice is negative and sleep_for returns at once.
  const auto end = std::chrono::steady_clock::now() + ms;
  while (g_bRunning && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(100ms, end - std::chrono::steady_clock::now()));
  }
}

std::string Shown(const std::string& bytes) { return FileNameForLog(FileNameFromBytes(bytes)); }

// Uses lstat, so a symbolic link counts as existing even when its target is gone. An lstat error
// of another kind, such as a folder that cannot be searched, also reads as not there.
bool Exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Keeps what follows the last colon and space: "rename a.pf: Permission denied" gives "Permission
// denied". A text without that pair comes back whole.
std::string Reason(const std::string& error) {
  const std::size_t at = error.rfind(": ");
  return at == std::string::npos ? error : error.substr(at + 2);
}

void SetDeviceNames(std::map<std::wstring, std::wstring> names) {
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  g_DeviceNames = std::move(names);
}

bool DeviceNamesEmpty() {
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  return g_DeviceNames.empty();
}

// --- Dispatch.

namespace {

// DispatchTask with g_intakeMutex held.
void DispatchLocked(std::unique_ptr<TaskRecord> task) {
  const std::wstring key = task->printerKey;
  auto it = g_PrintThreads.find(key);
  if (it != g_PrintThreads.end()) {
    LOG4CPLUS_INFO(g_Logger, "DispatchTask " << FileNameForLog(task->fileName) << " -> " << TV_W(key) << ", id="
                                             << it->second->id());
    it->second->Push(std::move(task));
    return;
  }
  const int id = ++g_nThreadCount;
  auto names = g_DeviceNames.find(key);
  auto thread = std::make_unique<PrintThread>(id, names != g_DeviceNames.end() ? names->second : key);
  bool started = false;
  try {
    started = StartThread(*thread);
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot start print thread " << TV_W(key) << ": " << e.what());
  }
  // A start that returns false and one that throws a std::exception end the same way: the
  // PrintThread object is dropped, and the task waits in g_undispatched.
  if (!started) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot start print thread " << TV_W(key) << ", id=" << id << "; "
                                                           << FileNameForLog(task->fileName)
                                                           << " stays in task/ and is dispatched again on the next pass");
    g_undispatched.push_back(std::move(task));
    return;
  }
  LOG4CPLUS_INFO(g_Logger, "Create new print thread " << TV_W(key) << ", id=" << id);
  // Tasks that waited for this printer's thread go first, in their order.
  for (auto w = g_undispatched.begin(); w != g_undispatched.end();) {
    if ((*w)->printerKey == key) {
      LOG4CPLUS_INFO(g_Logger, "DispatchTask " << FileNameForLog((*w)->fileName) << " -> " << TV_W(key) << ", id=" << id);
      thread->Push(std::move(*w));
      w = g_undispatched.erase(w);
    } else {
      ++w;
    }
  }
  LOG4CPLUS_INFO(g_Logger, "DispatchTask " << FileNameForLog(task->fileName) << " -> " << TV_W(key) << ", id=" << id);
  thread->Push(std::move(task));
  g_PrintThreads[key] = std::move(thread);
}

}  // namespace

void DispatchTask(std::unique_ptr<TaskRecord> task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  DispatchLocked(std::move(task));
}

void RetryUndispatched() {
  // Under the lock throughout: the table poll's thread dispatches meanwhile,
  // and the tasks that waited must keep their turn.
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  std::deque<std::unique_ptr<TaskRecord>> waiting;
  // DispatchLocked appends to g_undispatched when a start fails, so the loop works on a separate
  // queue; otherwise it would meet its own failures again. With A1, B1, A2 waiting and only A
  // still failing, A1 and A2 go back in that order and B1 is pushed.
  waiting.swap(g_undispatched);
  std::set<std::wstring> failedKeys;
  for (auto& task : waiting) {
    if (failedKeys.count(task->printerKey) != 0) {
      // One attempt per printer and pass.
      g_undispatched.push_back(std::move(task));
      continue;
    }
    const std::wstring key = task->printerKey;
    DispatchLocked(std::move(task));
    if (g_PrintThreads.find(key) == g_PrintThreads.end()) failedKeys.insert(key);
  }
}

// The pointer stays owned by the map and is valid only until StopPrintThreads destroys the thread.
PrintThread* FindPrintThread(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  auto it = g_PrintThreads.find(key);
  return it == g_PrintThreads.end() ? nullptr : it->second.get();
}

void StopPrintThreads() {
  // Taken out of the map under the lock, then stopped without it, so FindPrintThread and other
  // callers are not blocked while threads are joined. Each gets its Stop before the first is
  // destroyed.
  std::map<std::wstring, std::unique_ptr<PrintThread>> threads;
  {
    std::lock_guard<std::mutex> lock(g_intakeMutex);
    threads.swap(g_PrintThreads);
  }
  for (auto& [key, thread] : threads) thread->Stop();
  threads.clear();  // joins
}

void SetThreadStarterForTest(std::function<bool(PrintThread&)> start) { g_starter = std::move(start); }
void SetIntakePauseForTest(std::function<void(std::chrono::milliseconds)> pause) { g_pause = std::move(pause); }

std::vector<std::wstring> UndispatchedForTest() {
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  std::vector<std::wstring> names;
  for (const auto& t : g_undispatched) names.push_back(t->fileName);
  return names;
}

void ResetIntakeForTest() {
  StopPollThread();
  StopPrintThreads();
  ForgetTakenRowsForTest();
  // Taken only now: StopPrintThreads locks the same mutex, which is not recursive.
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  g_nThreadCount = 0;
  g_DeviceNames.clear();
  g_undispatched.clear();
  g_starter = nullptr;
  g_pause = nullptr;
  ResetFolderScanForTest();
  ResetRefusalsForTest();
}

}  // namespace tickspool
