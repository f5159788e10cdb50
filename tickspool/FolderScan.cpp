// The folder scan: the *.pf files of the print folder, taken once they are
// complete, moved into task/ and dispatched; and at start-up the tasks an
// earlier run left in task/. Apart from the intake's other parts because it
// alone judges files as their writers leave them (the watcher's notes, the
// settling time), on the main loop.
#include "tickspool/FolderScan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "json/JsonValue.h"
#include "platform/FileOps.h"
#include "tickspool/Alerts.h"
#include "tickspool/FolderHandlers.h"
#include "tickspool/FolderRefusals.h"
#include "tickspool/IntakeState.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskFile.h"
#include "tickspool/TaskIntake.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tickspool {

namespace {

// A task file name: the watcher's rule for the print folder ("*.pf" in any
// case, never a hidden (temporary) name), so the scan and the watcher agree.
bool IsTaskName(const std::string& name) {
  return DirWatcher::Matches(kPrintFolderFilter, FileNameFromBytes(name));
}

// What tells one state of a file from another: a writer that goes on
// changes the size or the modification time, a new file of the same name
// the inode.
struct FileStamp {
  off_t size = 0;
  timespec mtime{};
  ino_t inode = 0;
  bool operator==(const FileStamp& o) const {
    return size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && inode == o.inode;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StampOf(const struct stat& st) { return {st.st_size, st.st_mtim, st.st_ino}; }

std::optional<FileStamp> StampOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return StampOf(st);
}

struct FoundFile {
  std::string name;  // the bytes the folder gives
  timespec mtime{};
  FileStamp stamp;
};

// The task files of a folder, oldest first (then by name): directory order
// is arbitrary, and tickets should come out in the order they were taken.
bool ListTaskFiles(const fs::path& folder, std::vector<FoundFile>& out) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    LOG4CPLUS_ERROR(g_Logger, "cannot list " << folder.string() << ": " << ec.message());
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      LOG4CPLUS_ERROR(g_Logger, "cannot list " << folder.string() << ": " << ec.message());
      break;
    }
    std::string name = it->path().filename().string();
    if (!IsTaskName(name)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;  // gone meanwhile
    out.push_back({std::move(name), st.st_mtim, StampOf(st)});
  }
  std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
    return a.name < b.name;
  });
  return true;
}

// Moves a file into failed/ without replacing one there: when the name is
// taken, the file gets a numbered name beside it rather than staying behind.
bool MoveToFailed(const fs::path& source, const std::string& name) {
  const fs::path failed = FailedDir();
  EnsureFolder(failed);
  std::string error;
  if (fileops::MoveNoReplace(source, failed / name, error)) return true;
  if (Exists(source) && Exists(failed / name)) {
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 1; n < 1000; ++n) {
      const std::string alternative = stem + "." + std::to_string(n) + ext;
      if (fileops::MoveNoReplace(source, failed / alternative, error)) {
        LOG4CPLUS_WARN(g_Logger, "failed/ already holds " << FileNameForLog(FileNameFromBytes(name)) << "; kept there as "
                                                          << FileNameForLog(FileNameFromBytes(alternative)));
        return true;
      }
      if (!Exists(failed / alternative)) break;
    }
  }
  LOG4CPLUS_ERROR(g_Logger, Shown(error) << "; the file stays where it is");
  return false;
}

// A file that is no task leaves the intake: deleted with CLEARPRINT, else
// kept in failed/ for someone to look at.
void Dispose(const fs::path& folder, const std::string& name) {
  const fs::path source = folder / name;
  if (g_nClearPrint != 0) {
    if (::unlink(source.c_str()) != 0 && errno != ENOENT) {
      LOG4CPLUS_ERROR(g_Logger, "cannot delete " << FileNameForLog(FileNameFromBytes(source.string())) << ": "
                                                  << Errno(errno));
    }
    return;
  }
  MoveToFailed(source, name);
}

// --- When a task file is complete.
//
// A file renamed into the folder is complete when it appears; one written in
// place once its writer has closed it and it has not changed since. A file
// that is not a task is looked at again whenever it changes, and goes to
// failed/ only once it has stayed the same for kSettled.

using SteadyClock = std::chrono::steady_clock;
constexpr auto kSettled = 10s;
// How soon a scan is tried again when task/ refuses the move.
constexpr auto kRefusedRetry = 5s;

enum class Seen { Writing, Closed, MovedIn };

// What the print folder's watcher reported last of a file (watcher thread).
struct FileNote {
  Seen seen = Seen::Writing;
  std::optional<FileStamp> stamp;  // at the close or the rename
  SteadyClock::time_point at;
};

// What the scan knows of a file it has not taken yet (main loop).
struct Pending {
  FileStamp stamp;
  SteadyClock::time_point since;    // first seen with this stamp
  std::optional<FileStamp> refused;  // read with this stamp and found no task
};

std::mutex g_notesMutex;
std::map<std::string, FileNote> g_notes;  // by the name's bytes
std::map<std::string, Pending> g_pending;
std::atomic<SteadyClock::rep> g_nextScan{0};  // 0: none due
std::function<SteadyClock::time_point()> g_steadyNow;

SteadyClock::time_point SteadyNow() { return g_steadyNow ? g_steadyNow() : SteadyClock::now(); }

void ScanAgainAt(SteadyClock::time_point& next, SteadyClock::time_point at) {
  if (next == SteadyClock::time_point{} || at < next) next = at;
}

// A move into task/ failed with `error`, and `filesLeft` files wait for it:
// the print folder, task/ or both refuse, as access() tells; task/ when it
// tells neither (the move's own error says why).
void NoteMoveRefused(const std::string& error, std::size_t filesLeft) {
  const std::string effect = "the files stay in the print folder (" + Shown(error) + ")";
  const WaitingTasks waiting{WaitingTasks::Kind::Files, filesLeft};
  bool noted = false;
  for (const auto& [place, folder] : {std::pair{FolderPlace::PrintFolder, PrintDir()}, std::pair{FolderPlace::Task, TaskDir()}}) {
    const std::string why = WhyNotWritable(folder.string());
    if (why.empty()) continue;
    NoteRefusal(place, why, effect, waiting);
    noted = true;
  }
  if (!noted) NoteRefusal(FolderPlace::Task, Reason(error), effect, waiting);
}

}  // namespace

void ProcessDirTask() {
  try {
    const fs::path dir = PrintDir();
    const SteadyClock::time_point listedAt = SteadyNow();
    std::vector<FoundFile> files;
    g_nextScan = 0;
    if (!ListTaskFiles(dir, files)) return;
    SteadyClock::time_point next{};
    std::set<std::string> listed;
    for (const FoundFile& f : files) listed.insert(f.name);
    std::map<std::string, FileNote> notes;
    {
      std::lock_guard<std::mutex> lock(g_notesMutex);
      // Notes of files that are gone (taken, or removed by someone else).
      for (auto it = g_notes.begin(); it != g_notes.end();) {
        it = !listed.count(it->first) && it->second.at < listedAt ? g_notes.erase(it) : std::next(it);
      }
      notes = g_notes;
    }
    for (auto it = g_pending.begin(); it != g_pending.end();) {
      it = listed.count(it->first) ? std::next(it) : g_pending.erase(it);
    }
    if (files.empty()) {
      // Nothing waits here any more for a place that refuses.
      for (FolderPlace place : {FolderPlace::PrintFolder, FolderPlace::Task}) NoteWaiting(place, {WaitingTasks::Kind::Files, 0});
      return;
    }
    LOG4CPLUS_INFO(g_Logger, "ProcessDirTask Get New File");
    bool lookAgain = false;
    for (const FoundFile& f : files) {
      if (!g_bRunning) break;
      const std::wstring name = FileNameFromBytes(f.name);
      const std::string shown = FileNameForLog(name);
      const fs::path path = dir / f.name;
      const SteadyClock::time_point now = SteadyNow();

      auto [p, fresh] = g_pending.try_emplace(f.name, Pending{f.stamp, now, std::nullopt});
      Pending& pending = p->second;
      if (!fresh && pending.stamp != f.stamp) {
        pending.stamp = f.stamp;
        pending.since = now;
      }
      const bool settled = now - pending.since >= kSettled;
      auto note = notes.find(f.name);
      // A file noticed by no event was there before the watcher (or its
      // events were lost): it is judged by what it holds.
      bool complete = true;
      if (note != notes.end()) {
        complete = note->second.seen == Seen::Writing ? settled : note->second.stamp == f.stamp || settled;
      }
      if (!complete || (pending.refused == f.stamp && !settled)) {
        ScanAgainAt(next, pending.since + kSettled);
        continue;
      }

      TaskFileText read = ReadTaskFile(path);
      if (!read.text) {
        if (read.missing) {
          g_pending.erase(f.name);
          continue;  // taken away meanwhile
        }
        if (read.notRegular || read.tooLarge) {
          LOG4CPLUS_ERROR(g_Logger, "Not a task file :" << shown << " (" << Shown(read.why) << ")");
          Dispose(dir, f.name);
          AlertFile(FileNameForDisplay(name));
          g_pending.erase(f.name);
        } else {
          // Looked at again on the next pass; nothing holds a file locked
          // here, so retrying at once would only fail again.
          LOG4CPLUS_WARN(g_Logger, Shown(path.string()) << " Open Fail, GetLastError= " << Shown(read.why));
          lookAgain = true;
          ScanAgainAt(next, SteadyNow() + kRefusedRetry);
        }
        continue;
      }
      const std::optional<FileStamp> after = StampOf(path);
      if (after != f.stamp) {
        // Written to while it was read: what was read may be half of it.
        ScanAgainAt(next, now + kSettled);
        continue;
      }
      JsonValue json;
      if (!json.Parse(*read.text, kTaskParseFlags)) {
        if (!settled) {
          if (!pending.refused) {
            LOG4CPLUS_INFO(g_Logger, "ProcessDirTask: " << shown << " is no task yet; it is read again when it changes, "
                                                           "and goes to failed/ when it stays so for "
                                                        << std::chrono::duration_cast<std::chrono::seconds>(kSettled).count()
                                                        << " s");
          }
          pending.refused = f.stamp;
          ScanAgainAt(next, pending.since + kSettled);
          continue;
        }
        LOG4CPLUS_ERROR(g_Logger, "Not a json file :" << shown);
        Dispose(dir, f.name);
        AlertFile(FileNameForDisplay(name));
        g_pending.erase(f.name);
        continue;
      }
      if (!json.HasMember(L"template") || !json.HasMember(L"printer")) {
        LOG4CPLUS_ERROR(g_Logger, "Not a valid print file :" << shown);
        Dispose(dir, f.name);
        AlertTask(json, kTitlePrintFailed);
        g_pending.erase(f.name);
        continue;
      }
      auto task = std::make_unique<TaskRecord>();
      task->fileName = name;
      task->time = static_cast<std::int64_t>(f.mtime.tv_sec);
      task->printerKey = MakePrinterKey(json, kFileKeyBound);
      task->content = std::move(*read.text);

      const fs::path target = TaskDir() / f.name;
      bool moved = false;
      std::string error;
      for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        if (Exists(target)) {
          LOG4CPLUS_WARN(g_Logger, "ProcessDirTask: task/ already holds " << shown
                                                                          << "; it stays in the print folder for now");
          // No event comes when the other task leaves task/: look again soon.
          ScanAgainAt(next, SteadyNow() + kRefusedRetry);
          break;
        }
        if (attempt > 0) Pause(500ms);
        moved = fileops::MoveNoReplace(path, target, error);
      }
      if (!moved) {
        lookAgain = true;
        if (!Exists(path) && !Exists(target)) {
          g_pending.erase(f.name);
          continue;  // taken away meanwhile: nothing of it is lost here
        }
        if (!error.empty() && !Exists(target)) {
          // task/ or the print folder itself refuses: the other files would
          // fare no better. The line is the refusal's, once while it lasts.
          NoteMoveRefused(error, files.size() - static_cast<std::size_t>(&f - files.data()));
          ScanAgainAt(next, SteadyNow() + kRefusedRetry);
          break;
        }
        continue;
      }
      g_pending.erase(f.name);
      {
        std::lock_guard<std::mutex> lock(g_notesMutex);
        g_notes.erase(f.name);
      }
      // The file left the print folder and came into task/.
      NoteWritten(FolderPlace::PrintFolder);
      NoteWritten(FolderPlace::Task);
      DispatchTask(std::move(task));
    }
    if (next != SteadyClock::time_point{}) g_nextScan = next.time_since_epoch().count();
    // A file left behind is taken at a later pass, not only when another
    // file arrives.
    if (lookAgain || next != SteadyClock::time_point{}) NewFile = 1;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ")");
  }
}

void NoteTaskFileChange(DirWatcher::Change change, const fs::path& fullPath) {
  FileNote note;
  note.at = SteadyNow();
  if (change == DirWatcher::Change::Closed || change == DirWatcher::Change::MovedIn) {
    note.seen = change == DirWatcher::Change::Closed ? Seen::Closed : Seen::MovedIn;
    note.stamp = StampOf(fullPath);
  }
  std::lock_guard<std::mutex> lock(g_notesMutex);
  g_notes[fullPath.filename().string()] = note;
}

std::chrono::milliseconds DirScanWait(std::chrono::milliseconds longest) {
  const SteadyClock::rep due = g_nextScan;
  if (due == 0) return longest;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(SteadyClock::time_point(SteadyClock::duration(due)) - SteadyNow());
  // Never a busy loop, whatever is due.
  return std::min(std::max(left, std::chrono::milliseconds(50)), longest);
}

void RequeueTasks() {
  const fs::path dir = TaskDir();
  std::vector<FoundFile> files;
  if (!ListTaskFiles(dir, files)) return;
  for (const FoundFile& f : files) {
    if (!g_bRunning) break;
    const std::wstring name = FileNameFromBytes(f.name);
    TaskFileText read = ReadTaskFile(dir / f.name);
    if (!read.text) {
      if (read.missing) continue;
      if (read.notRegular || read.tooLarge) {
        LOG4CPLUS_ERROR(g_Logger, "Not a task file :" << FileNameForLog(name) << " (" << Shown(read.why) << ")");
        Dispose(dir, f.name);
      } else {
        LOG4CPLUS_ERROR(g_Logger, "RequeueTasks: " << Shown(read.why) << "; it stays in task/");
      }
      continue;
    }
    JsonValue json;
    if (!json.Parse(*read.text, kTaskParseFlags)) {
      LOG4CPLUS_ERROR(g_Logger, "Not a json file :" << FileNameForLog(name));
      Dispose(dir, f.name);
      continue;
    }
    auto task = std::make_unique<TaskRecord>();
    task->fileName = name;
    task->time = static_cast<std::int64_t>(f.mtime.tv_sec);
    task->printerKey = MakePrinterKey(json, kRequeueKeyBound);
    task->content = std::move(*read.text);
    // A table task written just before a crash may still have its row.
    NoteTakenRow(name, task->content);
    DispatchTask(std::move(task));
  }
}

void SetIntakeClockForTest(std::function<std::chrono::steady_clock::time_point()> now) { g_steadyNow = std::move(now); }

void ResetFolderScanForTest() {
  g_pending.clear();
  g_nextScan = 0;
  g_steadyNow = nullptr;
  {
    std::lock_guard<std::mutex> notes(g_notesMutex);
    g_notes.clear();
  }
}

}  // namespace tickspool
