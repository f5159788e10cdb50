// Small helpers shared by the tests.
#pragma once

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Notifier.h"

namespace testsupport {

// A fresh folder under the build tree, removed when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& hint = "tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::wstring wstr() const { return path_.wstring(); }

 private:
  std::filesystem::path path_;
};

// Changes the current folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();

 private:
  std::filesystem::path old_;
};

// Records every message instead of showing it; installed for its lifetime.
class RecordingNotifier : public INotifier {
 public:
  RecordingNotifier();
  ~RecordingNotifier() override;
  int Show(const MessageRequest& request) override;
  std::vector<MessageRequest> messages() const;
  size_t count() const;
  void clear();
  int reply = IDOK;

 private:
  mutable std::mutex mutex_;
  std::vector<MessageRequest> messages_;
  INotifier* previous_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
// Gives a file (not a link's target) this modification and access time.
void SetFileTime(const std::filesystem::path& p, time_t seconds);
// A file time of its own, 2024-05-01 19:30:12 local time, and that time as
// the print service's log shows it.
time_t FixedFileTime();
inline constexpr char kFixedFileTimeShown[] = "2024-05-01 19:30:12";
// Folder for screenshots and other things a person may want to look at.
std::filesystem::path ArtifactDir();
std::filesystem::path SourceDir();

}  // namespace testsupport
