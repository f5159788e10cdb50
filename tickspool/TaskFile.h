// Task files: how a TaskRecord is kept on disk (UTF-16LE with a mark, line
// feeds as CR LF) and the folders it passes through. Apart from the intake
// because the folder scan, the table poll and the print threads all read and
// write them, and must agree on the format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tickspool/TaskRecord.h"

namespace tickspool {

// The text of a task file: FF FE / FE FF mark skipped, UTF-16LE, CR LF read as
// LF. nullopt when it cannot be opened, is not a regular file (a symbolic
// link is never followed) or is larger than kMaxTaskFileBytes; `why` says which.
struct TaskFileText {
  std::optional<std::wstring> text;
  bool tooLarge = false;
  bool notRegular = false;
  bool missing = false;  // gone since the folder was listed
  std::string why;
};
TaskFileText ReadTaskFile(const std::wstring& path);  // a path of FileNameFromBytes
TaskFileText ReadTaskFile(const std::filesystem::path& path);

// Writes a task to task/ (toTask 1) or failed/ (0) as UTF-16LE with a mark,
// line feeds as CR LF, synced. False (logged) on failure.
bool SaveTask(const TaskRecord& task, int toTask);

// The text a task file's bytes hold, as ReadTaskFile gives it.
std::wstring DecodeTaskBytes(const std::string& bytes);
// UTF-16LE with the mark FF FE, line feeds stored as CR LF (text mode).
std::string EncodeTaskText(const std::wstring& content);

// UTF-8 pieces to the bytes of a task file (mark FF FE, UTF-16LE, line feeds
// as CR LF); a character split between two pieces is joined.
class TaskFileEncoder {
 public:
  std::string Piece(std::string_view utf8);
  std::string Finish();

 private:
  // The end of the last whole character.
  static std::size_t CompleteEnd(const std::string& s);
  std::string Take(std::size_t end);

  std::string carry_;
  bool marked_ = false;
};

// The print folder (g_strPrintDir) and the folders a task passes through.
std::filesystem::path PrintDir();
std::filesystem::path TaskDir();
std::filesystem::path FailedDir();
std::filesystem::path SuccessDir();
// Makes a folder that may be missing (logged when it cannot).
void EnsureFolder(const std::filesystem::path& folder);

}  // namespace tickspool
