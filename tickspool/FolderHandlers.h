// The print service's two folder handlers: the print folder (a new or
// changed task file wakes the main loop to scan) and the templates folder (a
// changed template is queued for reload).
#pragma once

#include <filesystem>
#include <string>

#include "platform/DirWatcher.h"

namespace tickspool {

// Print folder: tells the intake how far the file is (NoteTaskFileChange),
// sets NewFile and wakes the main loop; reads nothing.
class CPrintDirectoryChangeHandler {
 public:
  void On_FileAdded(const std::wstring& path);
  void On_FileModified(const std::wstring& path);
  void operator()(DirWatcher::Change change, const std::filesystem::path& fullPath);
};

// Templates folder: queues the changed template for the main loop's reload.
class CTemplateChangeHandler {
 public:
  void operator()(DirWatcher::Change change, const std::filesystem::path& fullPath);
};

// The include filter of the print folder: "*.pf" in every mix of case, so a
// task written as X.PF is noticed as the scan would take it.
inline constexpr wchar_t kPrintFolderFilter[] = L"*.pf;*.PF;*.Pf;*.pF";

// Starts watching g_strPrintDir and the templates folder (relative to the
// current folder, the program folder). False when either cannot be watched
// (logged by the watcher); the other one still runs then.
bool StartFolderWatchers(DirWatcher& printDir, DirWatcher& templates);

}  // namespace tickspool
