#include "tickspool/FolderHandlers.h"

#include "platform/Text.h"
#include "tickspool/FolderScan.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskRecord.h"

namespace fs = std::filesystem;

namespace tickspool {

void CPrintDirectoryChangeHandler::On_FileAdded(const std::wstring& path) {
  NewFile = 1;
  ReleaseWake();
  LOG4CPLUS_INFO(g_Logger, "On_FileAdded " << FileNameForLog(path));
}

void CPrintDirectoryChangeHandler::On_FileModified(const std::wstring& path) {
  NewFile = 1;
  ReleaseWake();
  LOG4CPLUS_INFO(g_Logger, "On_FileModified " << FileNameForLog(path));
}

void CPrintDirectoryChangeHandler::operator()(DirWatcher::Change change, const fs::path& fullPath) {
  // Noted before the wake-up, so the scan it causes knows how far the file is.
  NoteTaskFileChange(change, fullPath);
  const std::wstring path = FileNameFromBytes(fullPath.string());
  if (change == DirWatcher::Change::Added || change == DirWatcher::Change::MovedIn) {
    On_FileAdded(path);
  } else {
    On_FileModified(path);
  }
}

void CTemplateChangeHandler::operator()(DirWatcher::Change, const fs::path& fullPath) {
  // An editor's hidden swap or temporary file is no template.
  const std::string name = fullPath.filename().string();
  if (name.empty() || name[0] == '.') return;
  // A template saved by renaming a finished file into place arrives as
  // "added": it changed all the same.
  On_TemplateModified(text::FromUtf8(fullPath.string()));
}

bool StartFolderWatchers(DirWatcher& printDir, DirWatcher& templates) {
  const fs::path printFolder(text::ToUtf8(g_strPrintDir));
  const bool print = printDir.Watch(printFolder, kPrintFolderFilter, CPrintDirectoryChangeHandler());
  const bool tpl = templates.Watch(fs::path(text::ToUtf8(kTemplateFolder)), L"", CTemplateChangeHandler());
  return print && tpl;
}

}  // namespace tickspool
