/*
 * Gives tests their scratch folders, fixed file times and guards for process-wide state. The
 * current folder and the installed notifier are saved in a guard's constructor and put back in its
 * destructor, so nested guards have to end in reverse order. The file helpers work on raw bytes
 * and create the folders they need.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

// The process id separates test programs running side by side, and the counter separates objects
// with the same hint inside one. A folder left by an earlier process with the same id is removed
// first.
TempDir::TempDir(const std::string& hint) {
  static std::atomic<int> counter{0};
  fs::path base = fs::path(TARVOLIN_BINARY_DIR) / "test-tmp";
  fs::create_directories(base);
  path_ = base / (hint + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // Errors go into ec and are not thrown, because an exception leaving a destructor would end the
  // program.
  std::error_code ec;
  // Let a read-only folder of a test go too.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

RecordingNotifier::RecordingNotifier() : previous_(GetNotifier()) { SetNotifier(this); }
RecordingNotifier::~RecordingNotifier() { SetNotifier(previous_); }

int RecordingNotifier::Show(const MessageRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(request);
  return reply;
}

// Returns a copy made under the lock, so a test can walk it while another thread is still in Show.
std::vector<MessageRequest> RecordingNotifier::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

size_t RecordingNotifier::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

void RecordingNotifier::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

fs::path ArtifactDir() {
  const char* env = std::getenv("TARVOLIN_TEST_ARTIFACTS");
  fs::path dir = env && *env ? fs::path(env) : fs::path(TARVOLIN_BINARY_DIR) / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

fs::path SourceDir() { return fs::path(TARVOLIN_SOURCE_DIR); }

void SetFileTime(const std::filesystem::path& p, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW)) << p;
}

time_t FixedFileTime() {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 19;
  tm.tm_min = 30;
  tm.tm_sec = 12;
  // With -1 mktime works out itself whether daylight saving applies on that date, which keeps the
  // local hour at 19.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace testsupport
