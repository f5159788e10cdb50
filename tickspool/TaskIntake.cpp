#include "tickspool/TaskIntake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "json/JsonValue.h"
#include "platform/CrashDump.h"
#include "platform/DirWatcher.h"
#include "platform/FileOps.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tickspool/Alerts.h"
#include "tickspool/FolderHandlers.h"
#include "tickspool/FolderRefusals.h"
#include "tickspool/PrintThread.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskFile.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tickspool {

// --- What the intake's parts share (IntakeState.h).

std::string Errno(int err) { return std::strerror(err); }

namespace {

// Alert title "Print Failed" of a task that names no template or printer.
constexpr int kTitlePrintFailed = 132;
// Printer keys are bounded as the three intake paths always bounded them.
constexpr std::size_t kFileKeyBound = 511;
constexpr std::size_t kRowKeyBound = 1023;
constexpr std::size_t kRequeueKeyBound = 199;
// Rows read from print_task at a time, so a long backlog is not held in memory whole.
constexpr int kRowBatch = 100;
constexpr int kOpenAttempts = 5;

// --- Intake state (the main loop and the table poll's thread dispatch; the
// lock is also for FindPrintThread from other threads).

std::mutex g_intakeMutex;
std::map<std::wstring, std::unique_ptr<PrintThread>> g_PrintThreads;
int g_nThreadCount = 0;
std::map<std::wstring, std::wstring> g_DeviceNames;
// Tasks whose print thread could not be started; their files are in task/.
std::deque<std::unique_ptr<TaskRecord>> g_undispatched;
// Table tasks whose file is (or was) in task/ while their row may still be in
// print_task, by file name, with a hash of their content as stored: a row
// read again with that content under that name is deleted, not queued again,
// even once its file was printed and deleted (CLEARPRINT).
std::mutex g_takenMutex;
std::map<std::wstring, std::size_t> g_takenRows;

std::function<bool(PrintThread&)> g_starter;
std::function<void(std::chrono::milliseconds)> g_pause;

bool StartThread(PrintThread& thread) { return g_starter ? g_starter(thread) : thread.Start(); }

// Sleeps, but not past a stop.
void Pause(std::chrono::milliseconds ms) {
  if (g_pause) {
    g_pause(ms);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + ms;
  while (g_bRunning && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(100ms, end - std::chrono::steady_clock::now()));
  }
}

// Bytes that may hold a file name for a log line: what is not UTF-8 escaped.
std::string Shown(const std::string& bytes) { return FileNameForLog(FileNameFromBytes(bytes)); }

bool Exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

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

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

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

// The reason at the end of an error text ("cannot move a to b: Read-only file system").
std::string Reason(const std::string& error) {
  const std::size_t at = error.rfind(": ");
  return at == std::string::npos ? error : error.substr(at + 2);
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

// --- The table poll.

// Stored bytes (LENGTH(data)) that can still make a task file within
// kMaxTaskFileBytes (a character of 3 bytes as stored takes 2 in the file);
// a row above it is over the bound whatever it holds.
constexpr long long kMaxRowFetchBytes = static_cast<long long>(kMaxTaskFileBytes) / 2 * 3;
// Data (bytes as stored) that one batch of rows holds at most.
constexpr long long kBatchBytes = 2 * 1024 * 1024;
// Pieces in which the data of a row over the bound is read.
constexpr std::size_t kRowPieceBytes = 256 * 1024;
// Names tried for one row before it is left in the table.
constexpr int kRowNames = 1000;

struct TaskRow {
  long long id = 0;
  long long bytes = 0;  // LENGTH(data)
  bool large = false;   // over the bound: its data is not fetched with the batch
  std::wstring data;
  std::optional<std::int64_t> time;  // seconds since 1970; none for NULL or an unreadable value
  std::wstring fileName;             // set when the row is taken
};

// The task file of a row: stable across polls, so that a poll repeated after
// a crash finds the same name. The n-th name (12_0.1.pf, 12_0.2.pf ...) is
// for a row whose first name holds another task.
std::wstring RowFileName(const TaskRow& row, int n = 0) {
  const long long seconds = static_cast<long long>(row.time.value_or(0));
  if (n == 0) return text::Format(L"%lld_%lld.pf", row.id, seconds);
  return text::Format(L"%lld_%lld.%d.pf", row.id, seconds, n);
}

// "YYYY-MM-DD HH:MM:SS[.ffffff]" in local time.
std::optional<std::int64_t> ParseRowTime(const std::wstring& value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::swscanf(value.c_str(), L"%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 61) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

bool OpenPollDatabase(CDatabase& db) {
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    const int left = kOpenAttempts - attempt;
    try {
      if (db.OpenEx(L"DSN=nadro_pos", CDatabase::noOdbcDialog)) return true;
      LOG4CPLUS_ERROR(g_Logger, "Open database fail, retry..." << left);
    } catch (const CDBException& e) {
      LOG4CPLUS_ERROR(g_Logger, "Open database fail, retry..." << left << " (" << TV_W(e.GetErrorMessage()) << ")");
    }
    if (left > 0) {
      LOG4CPLUS_ERROR(g_Logger, "Open database fail");
      Pause(10000ms);
      if (!g_bRunning) return false;
    }
  }
  return false;
}

// Pairs of characters as hexadecimal numbers: blanks at the start of a pair
// are skipped, a pair's number ends at its first character that is no
// hexadecimal digit, and a last single character is ignored.
std::string ParseBeepCommand(const std::string& value, bool& badPair) {
  badPair = false;
  std::string out;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    std::size_t k = i;
    const std::size_t end = i + 2;
    while (k < end && (value[k] == ' ' || value[k] == '\t')) ++k;
    int number = 0;
    bool digit = false;
    for (; k < end; ++k) {
      const char c = value[k];
      int v;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else {
        break;
      }
      number = number * 16 + v;
      digit = true;
    }
    if (!digit) {
      badPair = true;  // no byte for it
      continue;
    }
    out.push_back(static_cast<char>(number));
  }
  return out;
}

void LoadBeepCommand(CDatabase& db) {
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, L"SELECT macros_value FROM macros WHERE macros_name='PRINT_BEEP_CMD'");
  if (!rs.IsEOF()) {
    std::wstring wide;
    rs.GetFieldValue(short{0}, wide);
    const std::string value = text::ToUtf8(text::Trim(wide));
    bool badPair = false;
    SetBeepCmd(ParseBeepCommand(value, badPair));
    if (badPair) {
      LOG4CPLUS_WARN(g_Logger, "PRINT_BEEP_CMD \"" << value
                                                   << "\" has a pair of characters without a hexadecimal digit; "
                                                      "it gives no byte");
    }
  }
  rs.Close();
  if (GetBeepCmd()->empty()) SetBeepCmd(std::string("\x1B\x42\x03\x01", 4));
}

void LoadDeviceNames(CDatabase& db) {
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, L"SELECT * FROM print_devices");
  std::map<std::wstring, std::wstring> names;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::wstring type, port, printerName, deviceName;
    rs.GetFieldValue(L"check_info_print", type);
    rs.GetFieldValue(L"com_port", port);
    rs.GetFieldValue(L"printer_name", printerName);
    rs.GetFieldValue(L"print_device_name", deviceName);
    const int t = static_cast<short>(text::ToInt(type));
    std::wstring printer;
    if (t == 0) {
      printer = text::Format(L"COM%d", text::ToInt(port));
    } else if (t == 1) {
      printer = text::Format(L"LPT%d", text::ToInt(port));
    } else {
      printer = printerName;
    }
    names[text::Format(L"%d_", t) + printer] = deviceName;
  }
  rs.Close();
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  g_DeviceNames = std::move(names);
}

bool DeviceNamesEmpty() {
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  return g_DeviceNames.empty();
}

// A task as its file gives it back: what a row's content is compared with.
std::wstring AsStored(const std::wstring& content) { return DecodeTaskBytes(EncodeTaskText(content)); }

std::size_t StoredHash(const std::wstring& stored) { return std::hash<std::wstring>{}(stored); }

void NoteTakenRow(const std::wstring& name, std::size_t storedHash) {
  std::lock_guard<std::mutex> lock(g_takenMutex);
  g_takenRows[name] = storedHash;
}

// For the tasks re-queued from task/: a table task written just before a
// crash may still have its row.
void NoteTakenRow(const std::wstring& name, const std::wstring& content) {
  NoteTakenRow(name, StoredHash(AsStored(content)));
}

void ForgetTakenRow(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_takenMutex);
  g_takenRows.erase(name);
}

std::optional<std::size_t> TakenRowHash(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_takenMutex);
  auto it = g_takenRows.find(name);
  if (it == g_takenRows.end()) return std::nullopt;
  return it->second;
}

// Whether a task file holds the task `stored` (`bytes` as the service writes
// it), compared as decoded text.
bool FileHolds(const fs::path& file, const std::string& bytes, const std::wstring& stored) {
  fileops::ReadResult r = fileops::ReadRegularFile(file, std::max(kMaxTaskFileBytes, bytes.size()));
  return r.ok && (r.bytes == bytes || DecodeTaskBytes(r.bytes) == stored);
}

// Whether two regular files hold the same bytes.
bool SameBytes(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  bool same = fa >= 0 && fb >= 0;
  std::string ba(64 * 1024, '\0'), bb(64 * 1024, '\0');
  while (same) {
    const ssize_t na = ::read(fa, ba.data(), ba.size());
    if (na < 0 && errno == EINTR) continue;
    if (na <= 0) {
      same = na == 0 && ::read(fb, bb.data(), 1) == 0;
      break;
    }
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(na)) {
      const ssize_t nb = ::read(fb, bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb < 0 && errno == EINTR) continue;
      if (nb <= 0) break;
      got += static_cast<std::size_t>(nb);
    }
    same = got == static_cast<std::size_t>(na) && std::memcmp(ba.data(), bb.data(), got) == 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

struct RowName {
  std::wstring name;
  bool taken = false;  // the row's own task is already saved under it
  fs::path matched;    // the file that holds it; empty when the note of a taken row told
};

// The name of a row's task file. A row is skipped only when its own task is
// found (a poll repeated after a crash or after a failed delete): in a file of
// its name in task/, success/ or failed/, or noted as taken. A name that holds
// another task (the ids start again after a TRUNCATE; rows without a time all
// end in _0) is passed over for the next one that holds nothing.
std::optional<RowName> NameRow(const TaskRow& row, const std::function<bool(const fs::path&)>& holdsRow,
                               const std::function<bool(std::size_t)>& hashIsRow) {
  for (int n = 0; n < kRowNames; ++n) {
    RowName r{RowFileName(row, n), false, {}};
    bool occupied = false;
    if (std::optional<std::size_t> hash = TakenRowHash(r.name)) {
      if (hashIsRow(*hash)) {
        r.taken = true;
        return r;
      }
      occupied = true;
    }
    const std::string file = text::ToUtf8(r.name);
    for (const fs::path& dir : {TaskDir(), SuccessDir(), FailedDir()}) {
      if (!Exists(dir / file)) continue;
      if (holdsRow(dir / file)) {
        r.taken = true;
        r.matched = dir / file;
        return r;
      }
      occupied = true;
    }
    if (!occupied) return r;
  }
  LOG4CPLUS_ERROR(g_Logger, "print_task row " << row.id << ": " << TV_W(RowFileName(row)) << " and the next "
                                              << kRowNames - 1
                                              << " names hold other tasks; the row stays in the table (clear out "
                                                 "success/ and failed/)");
  return std::nullopt;
}

// "2024-05-01 19:30:12", local time.
std::string LocalTime(std::time_t t) {
  std::tm tm{};
  char out[32] = "";
  if (::localtime_r(&t, &tm) == nullptr || std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm) == 0) return "?";
  return out;
}

// A row taken for a repeat of a task saved before: deleted, never printed.
// The rule stands (a poll repeated after a crash looks the same), but the
// line names the file it matched, so that someone who emptied print_task
// (its ids start again) sees that a ticket sent again was taken for one.
void LogRepeat(const TaskRow& row, const RowName& named) {
  fs::path file = named.matched;
  if (file.empty()) {
    // Told by the note of a row taken before: its file, where it is now.
    for (const fs::path& dir : {TaskDir(), SuccessDir(), FailedDir()}) {
      if (Exists(dir / text::ToUtf8(named.name))) {
        file = dir / text::ToUtf8(named.name);
        break;
      }
    }
  }
  std::string where;
  struct stat st {};
  if (!file.empty() && ::lstat(file.c_str(), &st) == 0) {
    where = " in " + Shown(file.parent_path().string() + "/") + " (file time " + LocalTime(st.st_mtim.tv_sec) + ")";
  } else {
    where = ", taken before by this run (its file is gone since)";
  }
  LOG4CPLUS_WARN(g_Logger, "print_task row " << row.id << " is already saved as " << TV_W(named.name) << where
                                             << "; row deleted, not printed again: a row with the id, time and data "
                                                "of a task taken before counts as its repeat (after print_task was "
                                                "emptied, a ticket sent again looks the same)");
}

void LogOtherName(const TaskRow& row, const std::wstring& name) {
  if (name == RowFileName(row)) return;
  LOG4CPLUS_WARN(g_Logger, "print_task row " << row.id << ": " << TV_W(RowFileName(row))
                                             << " holds another task; this one is saved as " << TV_W(name));
}

void DeleteRow(CDatabase& db, long long id) {
  db.ExecuteSQL(L"DELETE FROM print_task WHERE id=?", SqlParams{SqlValue(id)});
}

// Writes a bad row's content to failed/ and deletes the row once it is there.
void FailRow(CDatabase& db, const TaskRecord& task, long long id) {
  if (SaveTask(task, 0)) {
    NoteTakenRow(task.fileName, task.content);
    DeleteRow(db, id);
    ForgetTakenRow(task.fileName);
  } else {
    LOG4CPLUS_ERROR(g_Logger, "print_task row " << id << " stays in the table until failed/ can be written");
  }
}

// A file written as it comes, synced before it is given its name; removed
// unless it was given one.
class PieceFile {
 public:
  explicit PieceFile(fs::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd_ < 0) error_ = "cannot create " + path_.string() + ": " + Errno(errno);
  }
  ~PieceFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!named_) ::unlink(path_.c_str());
  }
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const fs::path& path() const { return path_; }
  void Write(const std::string& bytes) {
    for (std::size_t done = 0; ok() && done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = "cannot write " + path_.string() + ": " + Errno(n < 0 ? errno : EIO);
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // Synced and closed; then Name moves it into place without replacing.
  void Close() {
    if (ok() && ::fsync(fd_) != 0 && errno != EINVAL) error_ = "cannot sync " + path_.string() + ": " + Errno(errno);
    if (fd_ >= 0 && ::close(fd_) != 0 && ok()) error_ = "cannot close " + path_.string() + ": " + Errno(errno);
    fd_ = -1;
  }
  bool Name(const fs::path& target) {
    std::string error;
    if (!fileops::MoveNoReplace(path_, target, error)) {
      error_ = error;
      return false;
    }
    named_ = true;
    fileops::SyncFolder(target.parent_path());
    return true;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool named_ = false;
  std::string error_;
};

// A row over the bound is not printed: its data goes to failed/ as it is,
// read in pieces and written as it comes, so it is never held whole.
bool TakeLargeRow(CDatabase& db, TaskRow& row) {
  const fs::path failed = FailedDir();
  EnsureFolder(failed);
  PieceFile file(failed / ("." + text::ToUtf8(RowFileName(row)) + ".tmp"));
  CRecordset rs(&db);
  rs.DeferColumnsFrom(0);
  rs.Open(CRecordset::forwardOnly, L"SELECT data FROM print_task WHERE id=?", SqlParams{SqlValue(row.id)});
  if (rs.IsEOF()) return true;  // deleted meanwhile
  TaskFileEncoder encoder;
  rs.ReadLongField(0, [&](std::string_view piece) {
    if (file.ok()) file.Write(encoder.Piece(piece));
  }, kRowPieceBytes);
  rs.Close();
  file.Write(encoder.Finish());
  file.Close();
  if (!file.ok()) {
    LOG4CPLUS_ERROR(g_Logger, "SaveTask  " << file.error() << "; print_task row " << row.id
                                           << " stays in the table until failed/ can be written");
    return true;
  }
  std::optional<RowName> named = NameRow(
      row, [&](const fs::path& f) { return SameBytes(f, file.path()); }, [](std::size_t) { return false; });
  if (!named) return true;
  row.fileName = named->name;
  if (named->taken) {
    LogRepeat(row, *named);
    DeleteRow(db, row.id);
    return true;
  }
  LogOtherName(row, named->name);
  LOG4CPLUS_ERROR(g_Logger, "print_task row " << row.id << " holds " << row.bytes << " bytes, more than "
                                              << kMaxTaskFileBytes << "; not printed " << TV_W(named->name));
  LOG4CPLUS_WARN(g_Logger, "Delete failed task, " << TV_W(named->name));
  if (!file.Name(failed / text::ToUtf8(named->name))) {
    LOG4CPLUS_ERROR(g_Logger, "SaveTask  " << file.error() << "; print_task row " << row.id
                                           << " stays in the table until failed/ can be written");
    return true;
  }
  DeleteRow(db, row.id);
  AlertFile(named->name);
  return true;
}

// The rows left in print_task, this one among them, for the reminder of a
// refusal; at least this one when the count cannot be read.
std::size_t RowsLeft(CDatabase& db, const TaskRow& row) {
  try {
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, L"SELECT COUNT(*) FROM print_task WHERE id >= ?", SqlParams{SqlValue(row.id)});
    std::wstring count;
    if (!rs.IsEOF()) rs.GetFieldValue(short{0}, count);
    rs.Close();
    return static_cast<std::size_t>(std::max<long long>(1, text::ToInt64(count)));
  } catch (const CDBException&) {
    return 1;
  }
}

// One row; false when the poll should stop (task/ cannot be written).
bool TakeRow(CDatabase& db, TaskRow& row) {
  if (row.large) return TakeLargeRow(db, row);
  auto task = std::make_unique<TaskRecord>();
  task->time = row.time.value_or(NowSeconds());
  task->content = std::move(row.data);
  const std::string bytes = EncodeTaskText(task->content);
  const std::wstring stored = DecodeTaskBytes(bytes);
  const std::size_t storedHash = StoredHash(stored);
  std::optional<RowName> named = NameRow(
      row, [&](const fs::path& f) { return FileHolds(f, bytes, stored); },
      [&](std::size_t hash) { return hash == storedHash; });
  if (!named) return true;
  // Named after the row, never after the clock: a poll repeated after a
  // crash must find the same name.
  task->fileName = named->name;
  row.fileName = named->name;

  if (named->taken) {
    LogRepeat(row, *named);
    DeleteRow(db, row.id);
    ForgetTakenRow(task->fileName);
    return true;
  }
  LogOtherName(row, task->fileName);
  if (bytes.size() > kMaxTaskFileBytes) {
    LOG4CPLUS_ERROR(g_Logger, "print_task row " << row.id << " holds " << bytes.size() << " bytes, more than "
                                                << kMaxTaskFileBytes << "; not printed " << TV_W(task->fileName));
    FailRow(db, *task, row.id);
    AlertFile(task->fileName);
    return true;
  }
  JsonValue json;
  if (!json.Parse(task->content, kTaskParseFlags)) {
    LOG4CPLUS_ERROR(g_Logger, "json parse error " << TV_W(task->fileName));
    FailRow(db, *task, row.id);
    AlertFile(task->fileName);
    return true;
  }
  if (!json.HasMember(L"template") || !json.HasMember(L"printer")) {
    LOG4CPLUS_ERROR(g_Logger, "Not a valid print file " << TV_W(task->fileName));
    FailRow(db, *task, row.id);
    AlertTask(json, kTitlePrintFailed);
    return true;
  }
  task->printerKey = MakePrinterKey(json, kRowKeyBound);
  std::string error;
  if (!fileops::WriteFileNoReplace(TaskDir() / text::ToUtf8(task->fileName), bytes, error)) {
    // Every poll comes back to it: the line is the refusal's, once while it lasts.
    std::string why = WhyNotWritable(TaskDir().string());
    if (why.empty()) why = Reason(error);
    NoteRefusal(FolderPlace::Task, why,
                "print_task rows stay in the table (row " + std::to_string(row.id) + " is not saved: " + Shown(error) + ")",
                {WaitingTasks::Kind::Rows, RowsLeft(db, row)});
    return false;
  }
  LOG4CPLUS_INFO(g_Logger, "SaveTask " << TV_W(task->fileName));
  NoteWritten(FolderPlace::Task);
  NoteTakenRow(task->fileName, storedHash);
  const std::wstring name = task->fileName;
  try {
    DeleteRow(db, row.id);
    ForgetTakenRow(name);
  } catch (...) {
    // The file is on disk: print it; the row is deleted by a later poll.
    DispatchTask(std::move(task));
    throw;
  }
  DispatchTask(std::move(task));
  return true;
}

// One batch of rows after afterId, in id order: at most kRowBatch rows and
// kBatchBytes of data. The sizes come first, so that the data of a row over
// the bound is never fetched with the batch (it is read in pieces when the
// row is taken). `complete` is cleared when a row changed meanwhile and is
// left for the next poll; `more` tells whether rows may follow the batch.
std::vector<TaskRow> ReadRows(CDatabase& db, long long afterId, bool& complete, bool& more, long long& listedUpTo) {
  std::vector<TaskRow> rows;
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly,
          text::Format(L"SELECT id, time, LENGTH(data) FROM print_task WHERE id > ? ORDER BY id LIMIT %d", kRowBatch),
          SqlParams{SqlValue(afterId)});
  long long batchBytes = 0;
  bool anySmall = false;
  int listed = 0;
  more = false;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    ++listed;
    TaskRow row;
    std::wstring id, time, length;
    rs.GetFieldValue(short{0}, id);
    row.id = text::ToInt64(id);
    rs.GetFieldValue(short{2}, length);
    row.bytes = text::ToInt64(length);
    row.large = row.bytes > kMaxRowFetchBytes;
    if (!row.large) {
      if (!rows.empty() && batchBytes + row.bytes > kBatchBytes) {
        more = true;  // the next batch begins here
        break;
      }
      batchBytes += row.bytes;
      anySmall = true;
    }
    if (!rs.IsFieldNull(1)) {
      rs.GetFieldValue(short{1}, time);
      row.time = ParseRowTime(time);
      if (!row.time) {
        LOG4CPLUS_WARN(g_Logger, "print_task row " << row.id << " has the time \"" << TV_W(time)
                                                   << "\"; the current time is used");
      }
    }
    rows.push_back(std::move(row));
  }
  rs.Close();
  if (listed == kRowBatch) more = true;
  listedUpTo = rows.empty() ? afterId : rows.back().id;
  if (!anySmall) return rows;

  std::vector<bool> fetched(rows.size(), false);
  rs.Open(CRecordset::forwardOnly,
          L"SELECT id, data FROM print_task WHERE id > ? AND id <= ? AND (data IS NULL OR LENGTH(data) <= ?) ORDER BY id",
          SqlParams{SqlValue(afterId), SqlValue(rows.back().id), SqlValue(kMaxRowFetchBytes)});
  std::size_t at = 0;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::wstring id;
    rs.GetFieldValue(short{0}, id);
    const long long value = text::ToInt64(id);
    while (at < rows.size() && rows[at].id < value) ++at;
    if (at == rows.size()) break;
    if (rows[at].id != value || rows[at].large) continue;
    rs.GetFieldValue(short{1}, rows[at].data);
    fetched[at] = true;
  }
  rs.Close();
  std::vector<TaskRow> kept;
  kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].large || fetched[i]) {
      kept.push_back(std::move(rows[i]));
    } else {
      complete = false;  // deleted or grown since its size was read
    }
  }
  return kept;
}

// False when the poll stopped at a row that task/ would not take.
bool PollTaskTable(CDatabase& db) {
  std::set<std::wstring> seen;
  long long lastId = -1;
  bool first = true, complete = true;
  for (;;) {
    bool more = false;
    long long listedUpTo = lastId;
    std::vector<TaskRow> rows = ReadRows(db, lastId, complete, more, listedUpTo);
    if (first || !rows.empty()) LOG4CPLUS_INFO(g_Logger, "print_task pending = " << rows.size());
    first = false;
    for (TaskRow& row : rows) {
      lastId = row.id;
      if (!TakeRow(db, row)) return false;
      if (!row.fileName.empty()) seen.insert(row.fileName);
      if (!g_bRunning) return true;
    }
    // Rows listed but gone before their data was read: the next batch
    // begins after them all the same.
    lastId = std::max(lastId, listedUpTo);
    if (!more) break;
  }
  if (!complete) return true;
  // The whole table was read: a name whose row is gone cannot come back.
  std::lock_guard<std::mutex> lock(g_takenMutex);
  for (auto it = g_takenRows.begin(); it != g_takenRows.end();) {
    it = seen.count(it->first) ? std::next(it) : g_takenRows.erase(it);
  }
  return true;
}

// --- The table poll's thread: a database that is down or hangs holds only
// this thread, never the folder scan. Each main-loop pass kicks it; kicks that
// come while it polls become one more poll.

std::mutex g_pollMutex;
std::condition_variable g_pollChanged;
bool g_pollKicked = false;
bool g_pollStop = false;
std::thread g_pollThread;

void PollThreadMain() {
  crashdump::ThreadStack stack;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g_pollMutex);
      g_pollChanged.wait(lock, [] { return g_pollKicked || g_pollStop; });
      if (g_pollStop) return;
      g_pollKicked = false;
    }
    try {
      PollDatabase();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ")");
    }
  }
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

void PollDatabase() {
  CDatabase db;
  if (!OpenPollDatabase(db)) return;
  try {
    if (DeviceNamesEmpty()) {
      LoadBeepCommand(db);
      LoadDeviceNames(db);
    }
    // Read through: no row waits for task/ (any more).
    if (PollTaskTable(db)) NoteWaiting(FolderPlace::Task, {WaitingTasks::Kind::Rows, 0});
  } catch (const CDBException& e) {
    LOG4CPLUS_ERROR(g_Logger, TV_W(e.GetErrorMessage()));
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ")");
  }
  db.Close();
}

bool StartPollThread() {
  std::lock_guard<std::mutex> lock(g_pollMutex);
  if (g_pollThread.joinable()) return true;
  g_pollStop = false;
  g_pollKicked = false;
  try {
    g_pollThread = std::thread(PollThreadMain);
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(g_Logger, "Cannot start the table poll's thread: " << e.what()
                                                                    << "; print_task is polled by the main loop");
    return false;
  }
  return true;
}

bool KickPoll() {
  std::lock_guard<std::mutex> lock(g_pollMutex);
  if (!g_pollThread.joinable()) return false;
  g_pollKicked = true;
  g_pollChanged.notify_all();
  return true;
}

void StopPollThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(g_pollMutex);
    g_pollStop = true;
    g_pollChanged.notify_all();
    thread.swap(g_pollThread);
  }
  if (thread.joinable()) thread.join();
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

PrintThread* FindPrintThread(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  auto it = g_PrintThreads.find(key);
  return it == g_PrintThreads.end() ? nullptr : it->second.get();
}

void StopPrintThreads() {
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
  {
    std::lock_guard<std::mutex> lock(g_takenMutex);
    g_takenRows.clear();
  }
  std::lock_guard<std::mutex> lock(g_intakeMutex);
  g_nThreadCount = 0;
  g_DeviceNames.clear();
  g_undispatched.clear();
  g_starter = nullptr;
  g_pause = nullptr;
  g_pending.clear();
  g_nextScan = 0;
  g_steadyNow = nullptr;
  {
    std::lock_guard<std::mutex> notes(g_notesMutex);
    g_notes.clear();
  }
  ResetRefusalsForTest();
}

void SetIntakeClockForTest(std::function<std::chrono::steady_clock::time_point()> now) { g_steadyNow = std::move(now); }

}  // namespace tickspool
