// Task files: their format and their folders, for the intake and the print
// threads alike (see TaskFile.h).
#include "tickspool/TaskFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/FileOps.h"
#include "platform/Text.h"
#include "tickspool/ServiceState.h"

namespace fs = std::filesystem;

namespace tickspool {

std::wstring DecodeTaskBytes(const std::string& bytes) {
  std::wstring text;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    // A UTF-8 mark: the text reader of the platform the files come from
    // reads such a file as UTF-8.
    text = text::FromUtf8(std::string_view(bytes).substr(3));
  } else {
    std::size_t start = 0;
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) start = 2;
    text = text::FromUtf16Le(std::string_view(bytes).substr(start, (bytes.size() - start) & ~std::size_t{1}));
  }
  // The text ends at its first zero, as a terminated text does.
  if (std::size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string EncodeTaskText(const std::wstring& content) {
  std::wstring withCr;
  withCr.reserve(content.size() + 16);
  for (wchar_t c : content) {
    if (c == L'\n') withCr.push_back(L'\r');
    withCr.push_back(c);
  }
  return std::string("\xFF\xFE") + text::ToUtf16Le(withCr);
}

std::string TaskFileEncoder::Piece(std::string_view utf8) {
  carry_.append(utf8);
  return Take(CompleteEnd(carry_));
}

std::string TaskFileEncoder::Finish() { return Take(carry_.size()); }

std::size_t TaskFileEncoder::CompleteEnd(const std::string& s) {
  const std::size_t size = s.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(s[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? size - back : size;
  }
  return size;
}

std::string TaskFileEncoder::Take(std::size_t end) {
  std::string out = marked_ ? std::string() : std::string("\xFF\xFE");
  marked_ = true;
  std::wstring wide;
  for (wchar_t c : text::FromUtf8(std::string_view(carry_).substr(0, end))) {
    if (c == L'\n') wide.push_back(L'\r');
    wide.push_back(c);
  }
  carry_.erase(0, end);
  return out + text::ToUtf16Le(wide);
}

fs::path PrintDir() { return fs::path(text::ToUtf8(g_strPrintDir)); }
fs::path TaskDir() { return PrintDir() / "task"; }
fs::path FailedDir() { return PrintDir() / "failed"; }
fs::path SuccessDir() { return PrintDir() / "success"; }

void EnsureFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    LOG4CPLUS_ERROR(g_Logger, "cannot create " << folder.string() << ": " << std::strerror(errno));
  }
}

TaskFileText ReadTaskFile(const std::wstring& path) { return ReadTaskFile(fs::path(FileNameBytes(path))); }

TaskFileText ReadTaskFile(const fs::path& path) {
  TaskFileText out;
  fileops::ReadResult r = fileops::ReadRegularFile(path, kMaxTaskFileBytes);
  if (!r.ok) {
    out.tooLarge = r.tooLarge;
    out.notRegular = r.notRegular;
    out.missing = r.missing;
    out.why = r.errorText;
    return out;
  }
  out.text = DecodeTaskBytes(r.bytes);
  return out;
}

bool SaveTask(const TaskRecord& task, int toTask) {
  fs::path folder = TaskDir();
  if (toTask != 1) {
    folder = FailedDir();
    LOG4CPLUS_WARN(g_Logger, "Delete failed task, " << TV_W(task.fileName));
    // Kept whatever CLEARPRINT says, so failed/ may not have been made at start.
    EnsureFolder(folder);
  }
  std::string error;
  if (!fileops::WriteFileNoReplace(folder / text::ToUtf8(task.fileName), EncodeTaskText(task.content), error)) {
    LOG4CPLUS_ERROR(g_Logger, "SaveTask  " << error);
    return false;
  }
  return true;
}

}  // namespace tickspool
