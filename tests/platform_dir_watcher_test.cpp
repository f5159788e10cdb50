// Folder watching over inotify: what a writer's ways of putting a file in
// place report, what the filter lets through, and a clean stop.
#include "platform/DirWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FileOps.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One report of the watcher, reduced to the file name; Recorder keeps the full paths separately.
struct Event {
  DirWatcher::Change change;
  std::string name;
};

// Collects what the watcher reports; waits are bounded polls.
class Recorder {
 public:
  // The returned function holds a pointer to this recorder and runs on the watcher's thread, so
  // the recorder must outlive the watching. Event and path are added under one lock, which keeps
  // both vectors in the same order and length.
  DirWatcher::Handler Handler() {
    return [this](DirWatcher::Change change, const fs::path& path) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({change, path.filename().string()});
      paths_.push_back(path);
      cv_.notify_all();
    };
  }
  // Searches everything recorded so far, not just what comes next, so a report that arrived before
  // the call satisfies it at once. After the limit the result is false.
  bool WaitFor(const std::string& name, DirWatcher::Change change, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (const Event& e : events_) {
        if (e.name == name && e.change == change) return true;
      }
      return false;
    });
  }
  // Returns a copy made under the lock, so the caller can walk through it while the watcher goes
  // on adding.
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<fs::path> paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }
  // Works on the copy from events(). It must not hold mutex_ itself, because events() locks it and
  // a std::mutex cannot be locked twice by one thread.
  int Count(const std::string& name) const {
    int n = 0;
    for (const Event& e : events()) n += e.name == name;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<fs::path> paths_;
};

// Writes directly under the final name, without a temporary. The stream closes on return, so the
// writer has finished by the time the test waits.
void WriteInPlace(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

}  // namespace

TEST(DirWatcherMatch, FilterRule) {
  struct Case {
    const wchar_t* filter;
    const wchar_t* name;
    bool match;
  };
  // A filter is a list of patterns separated by semicolons, and one match is enough. "*_*_*.pf"
  // needs two underscores, which "1_2.pf" does not have. An empty filter accepts everything, but
  // ";" consists only of empty patterns and accepts nothing.
  const Case cases[] = {
      {L"*.pf", L"12_0905745_1.pf", true},
      {L"*.pf", L"a.PF", false},  // case-sensitive
      {L"*.pf", L"a.pf.tmp", false},
      {L"*.pf", L".a.pf", false},  // hidden names never pass for a task
      {L"*.pf", L".12_1.pf.tmp", false},
      {L".*.pf", L".a.pf", true},  // unless the pattern asks for them
      {L"*.pf;*.tpl", L"send_order.tpl", true},
      {L"*.pf;*.tpl", L"x.txt", false},
      {L"a?c.pf", L"abc.pf", true},
      {L"a?c.pf", L"ac.pf", false},
      {L"*_*_*.pf", L"1_2_3.pf", true},
      {L"*_*_*.pf", L"1_2.pf", false},
      {L"*", L"anything", true},
      {L"", L"anything", true},  // no filter: everything
      {L"", L".hidden", true},
      {L";", L"x.pf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirWatcher::Matches(c.filter, c.name), c.match)
        << "filter \"" << fs::path(c.filter).string() << "\" name \"" << fs::path(c.name).string() << "\"";
  }
}

// watcher_ is declared last and therefore destroyed first: its thread has ended before the
// recorder it reports to goes away.
class DirWatcherTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"watch"};
  testsupport::TempDir outside_{"outside"};
  testsupport::LogCapture log_;
  Recorder rec_;
  DirWatcher watcher_;
};

TEST_F(DirWatcherTest, FileWrittenInPlaceIsAddedModifiedAndClosedInThatOrder) {
  ASSERT_TRUE(watcher_.Watch(dir_.path(), L"*.pf", rec_.Handler()));
  WriteInPlace(dir_.path() / "a.pf", "{\"template\":\"x\"}");
  EXPECT_TRUE(rec_.WaitFor("a.pf", DirWatcher::Change::Closed));
  // The close is a kind of its own, reported after the writes.
  std::vector<DirWatcher::Change> kinds;
  for (const Event& e : rec_.events()) kinds.push_back(e.change);
  EXPECT_EQ(kinds, (std::vector<DirWatcher::Change>{DirWatcher::Change::Added, DirWatcher::Change::Modified,
                                                    DirWatcher::Change::Closed}));
  // The full path is reported.
  EXPECT_EQ(rec_.paths().front(), dir_.path() / "a.pf");

  // A writer that writes, pauses with the file open, and writes again: no
  // close until it closes.
  {
    std::ofstream out(dir_.path() / "slow.pf", std::ios::binary);
    out << "{\"half\":" << std::flush;
    ASSERT_TRUE(rec_.WaitFor("slow.pf", DirWatcher::Change::Modified));
    WriteInPlace(dir_.path() / "mark1.pf", "x");
    ASSERT_TRUE(rec_.WaitFor("mark1.pf", DirWatcher::Change::Closed));
    EXPECT_FALSE(rec_.WaitFor("slow.pf", DirWatcher::Change::Closed, 0ms));
    out << "1}" << std::flush;
  }
  EXPECT_TRUE(rec_.WaitFor("slow.pf", DirWatcher::Change::Closed));

  // Writing to an existing file in place is a change as well.
  WriteInPlace(dir_.path() / "b.pf", "1");
  ASSERT_TRUE(rec_.WaitFor("b.pf", DirWatcher::Change::Modified));
  std::ofstream(dir_.path() / "a.pf", std::ios::app) << " ";
  EXPECT_TRUE(rec_.WaitFor("a.pf", DirWatcher::Change::Modified));
}

TEST_F(DirWatcherTest, HiddenTemporaryRenamedIntoPlaceIsMovedInAndTheTemporaryIsNeverReported) {
  ASSERT_TRUE(watcher_.Watch(dir_.path(), L"*.pf", rec_.Handler()));
  // The way the kitchen display writes: ".<name>.tmp", synced, renamed.
  std::string error;
  ASSERT_TRUE(fileops::WriteFileNoReplace(dir_.path() / "1234_0905745_1.pf", "task", error)) << error;
  EXPECT_TRUE(rec_.WaitFor("1234_0905745_1.pf", DirWatcher::Change::MovedIn));

  // Hidden names, other extensions, the wrong case and folders give nothing.
  WriteInPlace(dir_.path() / ".hidden.pf", "x");
  WriteInPlace(dir_.path() / "notes.txt", "x");
  WriteInPlace(dir_.path() / "UPPER.PF", "x");
  fs::create_directory(dir_.path() / "folder.pf");
  // Events arrive in order: once the marker is seen, the others would have been.
  WriteInPlace(dir_.path() / "marker.pf", "x");
  ASSERT_TRUE(rec_.WaitFor("marker.pf", DirWatcher::Change::Modified));
  for (const Event& e : rec_.events()) {
    EXPECT_TRUE(e.name == "1234_0905745_1.pf" || e.name == "marker.pf") << "reported: " << e.name;
  }
}

TEST_F(DirWatcherTest, RenameIntoTheFolderFromOutsideAndInsideIsMovedIn) {
  ASSERT_TRUE(watcher_.Watch(dir_.path(), L"*.pf", rec_.Handler()));
  WriteInPlace(outside_.path() / "from-outside.pf", "x");
  fs::rename(outside_.path() / "from-outside.pf", dir_.path() / "from-outside.pf");
  EXPECT_TRUE(rec_.WaitFor("from-outside.pf", DirWatcher::Change::MovedIn));

  WriteInPlace(dir_.path() / "draft.txt", "x");
  fs::rename(dir_.path() / "draft.txt", dir_.path() / "renamed.pf");
  EXPECT_TRUE(rec_.WaitFor("renamed.pf", DirWatcher::Change::MovedIn));
  EXPECT_EQ(rec_.Count("draft.txt"), 0);
  // A rename is all there is: no write, no close of the new name.
  EXPECT_EQ(rec_.Count("renamed.pf"), 1);
}

TEST_F(DirWatcherTest, StopJoinsAndNothingIsReportedAfterwards) {
  ASSERT_TRUE(watcher_.Watch(dir_.path(), L"*.pf", rec_.Handler()));
  WriteInPlace(dir_.path() / "before.pf", "x");
  ASSERT_TRUE(rec_.WaitFor("before.pf", DirWatcher::Change::Modified));
  watcher_.Stop();
  // Read after Stop has joined the thread, so no late report of before.pf can still change the
  // number.
  const std::size_t seen = rec_.events().size();
  WriteInPlace(dir_.path() / "after.pf", "x");
  // Nothing can be waited for here, so a short pause gives a wrong report time to arrive.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rec_.events().size(), seen);
  watcher_.Stop();  // a second stop is harmless

  // The same object can watch again.
  ASSERT_TRUE(watcher_.Watch(dir_.path(), L"*.pf", rec_.Handler()));
  WriteInPlace(dir_.path() / "again.pf", "x");
  EXPECT_TRUE(rec_.WaitFor("again.pf", DirWatcher::Change::Modified));
}

TEST_F(DirWatcherTest, DestructorStopsAWatcherThatIsStillRunning) {
  // Held by pointer so that the test decides when the destructor runs, while the thread is active
  // and the recorder still exists.
  auto watcher = std::make_unique<DirWatcher>();
  ASSERT_TRUE(watcher->Watch(dir_.path(), L"", rec_.Handler()));
  WriteInPlace(dir_.path() / ".any", "x");  // no filter: every name
  ASSERT_TRUE(rec_.WaitFor(".any", DirWatcher::Change::Modified));
  // Without a call to Stop before it, the destructor has to end the thread itself; the test passes
  // if this returns.
  watcher.reset();
  SUCCEED();
}

TEST_F(DirWatcherTest, MissingFolderIsRefusedWithAnErrorLine) {
  // Set up before the call, so that the error line falls within its lifetime. The line must hold
  // both the folder and the reason given by the system.
  testsupport::LogCapture log;
  EXPECT_FALSE(watcher_.Watch(dir_.path() / "no-such-folder", L"*.pf", rec_.Handler()));
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "no-such-folder"));
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "No such file or directory"));
  // Stopping is allowed even though the watch never started.
  watcher_.Stop();
}
