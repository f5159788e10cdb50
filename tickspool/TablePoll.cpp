// The table poll: the rows of print_task (on the database server) become task
// files in task/ and go to dispatch, on a thread of their own. Apart from the
// intake's other parts because it alone speaks to the database, and a server
// that is down or hangs must hold nothing but this thread.
#include "tickspool/TablePoll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "json/JsonValue.h"
#include "platform/CrashDump.h"
#include "platform/FileOps.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tickspool/Alerts.h"
#include "tickspool/FolderRefusals.h"
#include "tickspool/IntakeState.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskFile.h"
#include "tickspool/TaskIntake.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tickspool {

namespace {

// Rows read from print_task at a time, so a long backlog is not held in memory whole.
constexpr int kRowBatch = 100;
constexpr int kOpenAttempts = 5;

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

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
  SetDeviceNames(std::move(names));
}

// Table tasks whose file is (or was) in task/ while their row may still be in
// print_task, by file name, with a hash of their content as stored: a row
// read again with that content under that name is deleted, not queued again,
// even once its file was printed and deleted (CLEARPRINT).
std::mutex g_takenMutex;
std::map<std::wstring, std::size_t> g_takenRows;

// A task as its file gives it back: what a row's content is compared with.
std::wstring AsStored(const std::wstring& content) { return DecodeTaskBytes(EncodeTaskText(content)); }

std::size_t StoredHash(const std::wstring& stored) { return std::hash<std::wstring>{}(stored); }

}  // namespace

// Declared in IntakeState.h: the re-queue notes its tasks among the rows taken.
void NoteTakenRow(const std::wstring& name, std::size_t storedHash) {
  std::lock_guard<std::mutex> lock(g_takenMutex);
  g_takenRows[name] = storedHash;
}

// For the tasks re-queued from task/: a table task written just before a
// crash may still have its row.
void NoteTakenRow(const std::wstring& name, const std::wstring& content) {
  NoteTakenRow(name, StoredHash(AsStored(content)));
}

namespace {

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

void ForgetTakenRowsForTest() {
  std::lock_guard<std::mutex> lock(g_takenMutex);
  g_takenRows.clear();
}

}  // namespace tickspool
