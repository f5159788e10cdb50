// The print threads: one worker per printer key, its queue, the retry ladder
// and the end of a task (task/ -> success/ or failed/).
#include "tickspool/PrintThread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "json/JsonValue.h"
#include "platform/CrashDump.h"
#include "platform/FileOps.h"
#include "platform/Text.h"
#include "tickspool/Alerts.h"
#include "tickspool/FolderRefusals.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/Renderer.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskFile.h"

namespace fs = std::filesystem;

namespace tickspool {

namespace {

constexpr int kFirstBackoffMs = 1500;
constexpr int kBackoffDoublingBelowMs = 40000;  // 1.5, 3, 6, 12, 24, 48 s, then 48 s
constexpr std::chrono::milliseconds kPauseAfterSuccess{500};

// Alert titles (string ids of the alert texts).
constexpr int kTitleTooManyTasks = 148;
constexpr int kTitlePrintTimeout = 149;
constexpr int kTitleNoTemplate = 150;
constexpr int kTitleTryLater = 152;

// One lock guards the three functions. Callers copy a function out under it and call the copy
// after letting go, so a slow hook holds up no other print thread.
struct Hooks {
  std::mutex lock;
  std::function<std::int64_t()> now;
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<int(const PrintTemplate&, JsonValue&)> print;
};
// A function-local static is built on first use, even when several threads arrive at once.
Hooks& TestHooks() {
  static Hooks hooks;
  return hooks;
}

std::int64_t NowSeconds() {
  std::function<std::int64_t()> now;
  {
    std::lock_guard<std::mutex> lock(TestHooks().lock);
    now = TestHooks().now;
  }
  if (now) return now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A non-zero result counts as printed; 0 sends PrintOne into its failure steps.
int PrintTask(const PrintTemplate& tpl, JsonValue& task) {
  std::function<int(const PrintTemplate&, JsonValue&)> print;
  {
    std::lock_guard<std::mutex> lock(TestHooks().lock);
    print = TestHooks().print;
  }
  return print ? print(tpl, task) : Print(tpl, task);
}

// The path's bytes: a name need not be UTF-8 (see FileNameFromBytes).
std::string TaskPath(const wchar_t* folder, const std::wstring& fileName) {
  return FileNameBytes(g_strPrintDir + folder + fileName);
}

std::string Shown(const std::string& bytes) { return FileNameForLog(FileNameFromBytes(bytes)); }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  LOG4CPLUS_ERROR(g_Logger, "cannot delete " << Shown(path) << ": " << std::strerror(errno));
  return false;
}

// How often a thread whose folder refuses looks whether it takes the task's end.
constexpr std::chrono::milliseconds kRefusedFolderPause{2000};

struct Refused {
  FolderPlace place;
  std::string why;
};

// The folders a printed task's end needs and that refuse it now: task/ (its
// name leaves) and success/ (its name comes), unless CLEARPRINT only deletes
// it. Each place that refuses, with why.
std::vector<Refused> EndCannotBeRecorded() {
  std::vector<std::pair<FolderPlace, std::string>> folders{{FolderPlace::Task, TaskPath(L"task", L"")}};
  if (g_nClearPrint == 0) folders.emplace_back(FolderPlace::Success, TaskPath(L"success", L""));
  std::vector<Refused> refused;
  for (const auto& [place, folder] : folders) {
    std::string why = WhyNotWritable(folder);
    if (why.empty()) continue;
    // A folder someone removed is made again, as at start: without it no
    // ticket of this printer would ever print.
    if (!Exists(folder) && ::mkdir(folder.c_str(), 0755) == 0) {
      LOG4CPLUS_WARN(g_Logger, Shown(folder) << " was missing and has been made again");
      why = WhyNotWritable(folder);
      if (why.empty()) continue;
    }
    refused.push_back({place, why});
  }
  return refused;
}

}  // namespace

PrintThread::PrintThread(int id, std::wstring name) : id_(id), name_(std::move(name)) {}

PrintThread::~PrintThread() { Stop(); }

// With 64 loaded entries in the queue, the next one loses its text and stays without it even if
// room appears before its turn. The swap frees the buffer, which clear() could keep. The task must
// not be null.
PrintThread::Entry PrintThread::MakeEntry(std::unique_ptr<TaskRecord> task) {
  Entry entry;
  entry.task = std::move(task);
  if (inMemory_ < kMaxQueuedInMemory) {
    entry.loaded = true;
    ++inMemory_;
  } else {
    // The file in task/ holds the same text; it is read back at the front.
    std::wstring().swap(entry.task->content);
  }
  return entry;
}

void PrintThread::Push(std::unique_ptr<TaskRecord> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(MakeEntry(std::move(task)));
  }
  // Released after lock_ is let go, so the woken worker does not run straight into it. One wake-up
  // may stand for several tasks, since Run drains the queue each time.
  semaphore_.Release();
}

bool PrintThread::Start() {
  try {
    worker_ = std::thread([this] { crashdump::ThreadStack stack; Run(); });
    return true;
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(g_Logger, "cannot start print thread " << id_ << " (" << TV_W(name_) << "): " << e.what());
    return false;
  }
}

bool PrintThread::Stopping() const { return stop_ || !g_bRunning; }

void PrintThread::Run() {
  while (!Stopping()) {
    if (!semaphore_.Acquire()) break;  // closed by Stop
    Entry entry;
    while (!Stopping() && TakeFront(entry)) {
      const std::wstring fileName = entry.task->fileName;
      try {
        PrintOne(std::move(entry));
      } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(g_Logger, "Run() GetLastError=" << errno << " " << e.what() << " (thread " << id_ << ", "
                                                        << FileNameForLog(fileName) << " stays in task/)");
      } catch (...) {
        LOG4CPLUS_ERROR(g_Logger, "Run() GetLastError=" << errno << " (thread " << id_ << ", " << FileNameForLog(fileName)
                                                        << " stays in task/)");
      }
      entry = Entry();
    }
  }
}

void PrintThread::Stop() {
  stop_ = true;
  {
    // PauseFor holds this lock between testing stop_ and falling asleep. Passing through it once
    // stop_ is set means the worker either sees the flag or is already waiting when the
    // notification comes; without it the wake-up could be lost and the join would last the whole
    // pause.
    std::lock_guard<std::mutex> lock(pauseLock_);
  }
  pauseWake_.notify_all();
  semaphore_.Close();
  // A thread cannot join itself, hence the id check. A repeated call, such as the destructor's,
  // finds nothing left to join.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::size_t PrintThread::Waiting() const {
  std::lock_guard<std::mutex> lock(lock_);
  return queue_.size();
}

bool PrintThread::TakeFront(Entry& entry) {
  std::lock_guard<std::mutex> lock(lock_);
  while (!queue_.empty()) {
    entry = std::move(queue_.front());
    queue_.pop_front();
    // Keeps inMemory_ equal to the loaded entries still queued; the entry handed out no longer
    // counts.
    if (entry.loaded) --inMemory_;
    if (entry.task) return true;
  }
  return false;
}

// The task goes through MakeEntry again, so it can lose its text if Push filled the 64 places
// during the print; the next attempt then reads the file. No semaphore release is needed, because
// the worker calling this returns to TakeFront itself.
void PrintThread::Requeue(std::unique_ptr<TaskRecord> task, bool front) {
  std::lock_guard<std::mutex> lock(lock_);
  if (front)
    queue_.push_front(MakeEntry(std::move(task)));
  else
    queue_.push_back(MakeEntry(std::move(task)));
}

void PrintThread::PauseFor(std::chrono::milliseconds pause) {
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard<std::mutex> lock(TestHooks().lock);
    hook = TestHooks().pause;
  }
  if (hook) {
    hook(pause);
    return;
  }
  std::unique_lock<std::mutex> lock(pauseLock_);
  // The predicate ignores spurious wake-ups and skips the wait when stop_ is already set.
  pauseWake_.wait_for(lock, pause, [this] { return stop_.load(); });
}

void PrintThread::PrintOne(Entry entry) {
  std::unique_ptr<TaskRecord> task = std::move(entry.task);
  const std::wstring fileName = task->fileName;

  if (!entry.loaded) {
    // Read the way the intake read it: mark skipped, CR LF as LF, no link
    // followed, bounded.
    const std::wstring path = g_strPrintDir + L"task/" + fileName;
    TaskFileText read = ReadTaskFile(path);
    if (read.missing) {
      LOG4CPLUS_ERROR(g_Logger, "Print thread " << id_ << ": task file " << FileNameForLog(path)
                                                << " vanished from task/ while it waited; skipped");
      return;
    }
    if (!read.text) {
      LOG4CPLUS_ERROR(g_Logger, "Print thread " << id_ << ": cannot read task " << read.why);
      AlertFile(FileNameForDisplay(fileName));
      DeleteTask(*this, std::move(task), false);
      return;
    }
    task->content = std::move(*read.text);
  }

  JsonValue json;
  if (!json.Parse(task->content, kTaskParseFlags)) {
    LOG4CPLUS_WARN(g_Logger, "json parse error " << FileNameForLog(fileName));
    AlertFile(FileNameForDisplay(fileName));
    DeleteTask(*this, std::move(task), false);
    return;
  }

  std::wstring templateName;
  const TemplatePtr tpl = ChooseTemplate(json, &templateName);
  if (!tpl) {
    std::wstring t;
    if (const JsonValue* v = json.FindMember(L"template")) t = v->AsString();
    LOG4CPLUS_ERROR(g_Logger, "Not find template :" << TV_W(t) << " (" << FileNameForLog(fileName) << ")");
    AlertTask(json, kTitleNoTemplate);
    DeleteTask(*this, std::move(task), false);
    return;
  }

  // A ticket whose end cannot be recorded would print again at the next
  // start: it waits at the front of the queue until the folder takes it.
  // The refusal logs its ERROR once for the place, whichever thread sees it
  // first; this thread's own line is then only an INFO.
  if (const std::vector<Refused> refused = EndCannotBeRecorded(); !refused.empty()) {
    const std::string held = FileNameForLog(fileName);
    Requeue(std::move(task), true);
    const WaitingTasks waiting{WaitingTasks::Kind::Tickets, Waiting(), id_};
    bool began = false;
    for (const Refused& r : refused) {
      began |= NoteRefusal(r.place, r.why,
                           "tickets are not printed, as their end cannot be recorded (print thread " +
                               std::to_string(id_) + " holds " + held + " in task/)",
                           waiting);
    }
    if (!held_ && !began) {
      LOG4CPLUS_INFO(g_Logger, "Print thread " << id_ << ": " << held << " waits in task/, as its end cannot be recorded ("
                                               << PlaceForLog(refused.front().place) << ": " << refused.front().why
                                               << ")");
    }
    held_ = true;
    PauseFor(kRefusedFolderPause);
    return;
  }
  if (held_) {
    held_ = false;
    LOG4CPLUS_INFO(g_Logger, "Print thread " << id_ << ": " << FileNameForLog(fileName)
                                             << " is printed now that its end can be recorded");
  }

  // The shared_ptr keeps this version alive for the whole printout, whatever
  // a reload puts in the map meanwhile.
  if (PrintTask(*tpl, json)) {
    DeleteTask(*this, std::move(task), true);
    backoffMs_ = kFirstBackoffMs;
    PauseFor(kPauseAfterSuccess);
    return;
  }

  const std::size_t behind = Waiting();
  if (behind > kTooManyWaiting) {
    LOG4CPLUS_WARN(g_Logger, "Too much tasks:" << behind << " (thread " << id_ << ", " << FileNameForLog(fileName) << ")");
    AlertTask(json, kTitleTooManyTasks);
    DeleteTask(*this, std::move(task), false);
    return;
  }
  const std::int64_t ageMinutes = (NowSeconds() - task->time) / 60;
  if (ageMinutes > kTaskTimeoutMinutes) {
    LOG4CPLUS_WARN(g_Logger, "Timeout " << FileNameForLog(fileName) << " waited " << ageMinutes << " minutes");
    AlertTask(json, kTitlePrintTimeout);
    DeleteTask(*this, std::move(task), false);
    return;
  }

  const int retries = ++task->retries;
  if (retries <= 2) {
    LOG4CPLUS_WARN(g_Logger, "Print failed " << id_ << ", " << FileNameForLog(fileName));
    Requeue(std::move(task), true);
  } else {
    LOG4CPLUS_WARN(g_Logger, "Print failed " << id_ << ", " << FileNameForLog(fileName) << " (attempt " << retries
                                             << "; to the end of the queue, will try later)");
    if (retries == 3) AlertTask(json, kTitleTryLater);
    Requeue(std::move(task), false);
  }
  PauseFor(std::chrono::milliseconds(backoffMs_));
  if (backoffMs_ < kBackoffDoublingBelowMs) backoffMs_ *= 2;
}

void DeleteTask(PrintThread& thread, std::unique_ptr<TaskRecord> task, bool success) {
  if (!task) return;
  try {
    if (success)
      LOG4CPLUS_INFO(g_Logger, "PrintTask success " << thread.id() << ", " << FileNameForLog(task->fileName));
    else
      LOG4CPLUS_WARN(g_Logger, "PrintTask failed " << thread.id() << ", " << FileNameForLog(task->fileName));
    const std::string source = TaskPath(L"task/", task->fileName);
    if (g_nClearPrint != 0) {
      if (RemoveFile(source)) {
        NoteWritten(FolderPlace::Task);
        if (success) NoteWritten(FolderPlace::Success);
      }
    } else {
      const std::string target = TaskPath(success ? L"success/" : L"failed/", task->fileName);
      std::string error;
      if (fileops::MoveNoReplace(source, target, error)) {
        // The end is recorded: its name left task/ (and came into success/).
        NoteWritten(FolderPlace::Task);
        if (success) NoteWritten(FolderPlace::Success);
      } else if (::unlink(source.c_str()) == 0) {
        // Said as it turned out: deleted, or left in task/ (and then printed
        // again at the next start).
        LOG4CPLUS_WARN(g_Logger, "Move File Failed :" << Shown(source) << " (" << Shown(error) << "); deleted");
        NoteWritten(FolderPlace::Task);
      } else {
        const int err = errno;
        const std::string effect = "Move File Failed :" + Shown(source) + " (" + Shown(error) +
                                   "), and it cannot be deleted either: it stays in task/" +
                                   (success ? " and prints again at the next start" : "");
        // Said for each ticket: each one whose end is lost prints again.
        // A file that is gone says nothing of task/.
        if (err == ENOENT || !NoteRefusal(FolderPlace::Task, std::strerror(err), effect,
                                          {WaitingTasks::Kind::Tickets, thread.Waiting() + 1, thread.id()})) {
          LOG4CPLUS_ERROR(g_Logger, effect << " (" << std::strerror(err) << ")");
        }
      }
    }
    // Gone from task/ for good, or a restart would print it again.
    fileops::SyncFolder(fs::path(source).parent_path());
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "DeleteTask() GetLastError=" << errno << " " << e.what());
  }
}

// Applies from the next NowSeconds call; a call under way keeps the function it copied.
void SetTaskClockForTest(std::function<std::int64_t()> nowSeconds) {
  std::lock_guard<std::mutex> lock(TestHooks().lock);
  TestHooks().now = std::move(nowSeconds);
}

// A pause that has already begun is not cut short by a new hook.
void SetRetryPauseForTest(std::function<void(std::chrono::milliseconds)> pause) {
  std::lock_guard<std::mutex> lock(TestHooks().lock);
  TestHooks().pause = std::move(pause);
}

void SetPrintFunctionForTest(std::function<int(const PrintTemplate&, JsonValue&)> print) {
  std::lock_guard<std::mutex> lock(TestHooks().lock);
  TestHooks().print = std::move(print);
}

}  // namespace tickspool
