// Folder watching over inotify, one thread per watcher.
//
// A new file (IN_CREATE) reports "added", each write to a file (IN_MODIFY)
// "modified", its writer closing it (IN_CLOSE_WRITE) "closed", and a file
// renamed into the folder or to a new name inside it (IN_MOVED_TO) "moved
// in": a file renamed into place is complete when it appears, one written in
// place only once its writer has closed it, so the two are told apart. Names are matched against the
// include filter ("*.pf;*.tpl": "*" any run, "?" one character,
// case-sensitive); a name starting with "." never matches a filter that does
// not start with ".". Sub-folders are not watched.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

class DirWatcher {
 public:
  enum class Change { Added, Modified, Closed, MovedIn };
  // Called on the watcher's thread, one call after another.
  using Handler = std::function<void(Change change, const std::filesystem::path& fullPath)>;

  DirWatcher() = default;
  ~DirWatcher();  // Stop()
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Starts watching; false (logged at ERROR with strerror) when the folder
  // cannot be watched.
  bool Watch(const std::filesystem::path& folder, const std::wstring& includeFilter, Handler handler);
  // Stops watching and joins the thread; no call is made afterwards.
  void Stop();

  // The filter rule, for tests.
  static bool Matches(const std::wstring& filter, const std::wstring& name);

 private:
  void Loop();
  int inotifyFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::filesystem::path folder_;
  std::wstring filter_;
  Handler handler_;
  std::thread thread_;
};
