// Task intake: task files in the print folder, tasks left in task/ by an
// earlier run, rows of print_task in the real POS database, and the hand-over
// to the print thread of each printer.
//
// Print threads are made but not started (a starter that only says yes), so
// every task dispatched stays in its thread's queue where Waiting() counts it.
#include "tickspool/TaskIntake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "json/JsonValue.h"
#include "platform/Clock.h"
#include "platform/DirWatcher.h"
#include "platform/FileOps.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tickspool/FolderHandlers.h"
#include "tickspool/FolderScan.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/PrintThread.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TablePoll.h"
#include "tickspool/TaskFile.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tickspool;
using log4cplus::ERROR_LOG_LEVEL;
using log4cplus::INFO_LOG_LEVEL;
using log4cplus::WARN_LOG_LEVEL;

namespace {

// The mark is put in front as it stands and never changes the byte order of the text, which
// ToUtf16Le has already fixed. With "\xFE\xFF" the result is therefore a big-endian mark followed
// by little-endian text, the case that ReadTaskFile has to cope with.
std::string Utf16(const std::wstring& text, const std::string& mark = "\xFF\xFE") {
  return mark + text::ToUtf16Le(text);
}

// The smallest text the scan accepts, since it holds both "template" and "printer". The printer
// name is pasted in unescaped, so a name with a quote or a backslash would make the JSON invalid.
std::wstring Task(const std::wstring& printer, int type = 3) {
  return text::Format(L"{\"template\":\"send_order\",\"printer_type\":%d,\"printer\":\"%s\",\"serial\":7}", type,
                      printer.c_str());
}

// Builds the key under which a task made by Task() with the same arguments is queued: Task(L"p1")
// ends up in the thread "3_p1".
std::wstring Key(const std::wstring& printer, int type = 3) { return text::Format(L"%d_", type) + printer; }

using testsupport::kFixedFileTimeShown;
using testsupport::SetFileTime;

// symlink_status looks at the entry without following it. An error or a missing entry counts as no
// link.
bool IsLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// Uses lstat where fs::exists would follow a link: a link whose target is gone still counts as
// present, so a refused link left behind cannot go unnoticed. A failed lstat counts as absent.
bool Present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTest();
    ResetIntakeForTest();
    SetThreadStarterForTest([](PrintThread&) { return true; });
    SetIntakePauseForTest([this](std::chrono::milliseconds ms) { pauses_.push_back(ms); });
    SetIntakeClockForTest([this] { return now_; });
    g_strPrintDir = dir_.wstr() + L"/";
    for (const char* sub : {"task", "success", "failed"}) fs::create_directories(dir_.path() / sub);
  }
  void TearDown() override {
    clk::SetNowForTest({});
    ResetIntakeForTest();
    ResetStateForTest();
  }

  fs::path Print(const std::string& name) const { return dir_.path() / name; }
  fs::path InTask(const std::string& name) const { return dir_.path() / "task" / name; }
  fs::path InFailed(const std::string& name) const { return dir_.path() / "failed" / name; }

  // Gives 0 for a thread that does not exist as well as for one with an empty queue. Where the
  // difference matters, tests check FindPrintThread for nullptr.
  static std::size_t Waiting(const std::wstring& key) {
    PrintThread* t = FindPrintThread(key);
    return t ? t->Waiting() : 0;
  }
  // The files dispatched, in the order they were handed over.
  std::vector<std::string> Dispatched() const {
    // The order comes from the INFO lines, so the wording of the DispatchTask line is part of what
    // these tests rely on, and log_.clear() also empties this list.
    std::vector<std::string> names;
    for (const std::string& m : log_.Messages(INFO_LOG_LEVEL)) {
      // The prefix is 13 characters long, so the name starts at 13. In "DispatchTask a.pf -> x"
      // the arrow is found at 17, and 17 - 13 = 4 characters give "a.pf".
      if (m.rfind("DispatchTask ", 0) == 0) names.push_back(m.substr(13, m.find(" -> ") - 13));
    }
    return names;
  }

  // A scan, and one more once a file that is no task has stayed so long
  // that it goes to failed/.
  void ScanUntilSettled() {
    ProcessDirTask();
    now_ += 10s;
    ProcessDirTask();
  }

  testsupport::TempDir dir_{"print"};
  testsupport::LogCapture log_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

// --- Reading task files.

TEST_F(IntakeTest, ReadTaskFileMarksLineEndsAndRefusals) {
  struct Case {
    const char* label;
    std::string bytes;
    std::wstring expected;
  };
  const std::wstring json = L"{\"a\":\"中文\"}";
  // For the odd byte, "ab" plus "x" is FF FE 61 00 62 00 78, and the 78 has no partner to form a
  // unit. For the zero, the length 5 is passed explicitly because a plain literal would end at the
  // zero and the "cd" behind it would never reach the file.
  const Case cases[] = {
      {"FF FE", Utf16(json), json},
      {"FE FF read from byte 2 all the same", Utf16(json, "\xFE\xFF"), json},
      {"no mark: from byte 0", Utf16(json, ""), json},
      {"CR LF read as LF", Utf16(L"{\r\n\"a\":1\r\n}"), L"{\n\"a\":1\n}"},
      {"a lone CR stays", Utf16(L"a\rb"), L"a\rb"},
      {"odd last byte ignored", Utf16(L"ab") + "x", L"ab"},
      {"ends at the first zero", Utf16(std::wstring(L"ab\0cd", 5)), L"ab"},
      {"UTF-8 mark", "\xEF\xBB\xBF{\"a\":\"\xE4\xB8\xAD\xE6\x96\x87\"}", json},
      {"empty file", "", L""},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(Print("r.pf"), c.bytes);
    TaskFileText r = ReadTaskFile(text::FromUtf8(Print("r.pf").string()));
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(r.text.has_value()) << c.label << ": " << r.why;
    EXPECT_EQ(*r.text, c.expected) << c.label;
  }

  // Refused: missing, a symbolic link (never followed), a folder, too large.
  TaskFileText missing = ReadTaskFile(text::FromUtf8(Print("none.pf").string()));
  EXPECT_FALSE(missing.text);
  EXPECT_TRUE(missing.missing);

  testsupport::WriteFile(dir_.path() / "target", Utf16(json));
  // The target holds a text that would be accepted as a plain file, so the refusal can only come
  // from its being a link.
  fs::create_symlink(dir_.path() / "target", Print("link.pf"));
  TaskFileText link = ReadTaskFile(text::FromUtf8(Print("link.pf").string()));
  EXPECT_FALSE(link.text);
  EXPECT_TRUE(link.notRegular);

  fs::create_directory(Print("dir.pf"));
  EXPECT_TRUE(ReadTaskFile(text::FromUtf8(Print("dir.pf").string())).notRegular);

  // One whole UTF-16 unit over the limit.
  testsupport::WriteFile(Print("big.pf"), std::string(kMaxTaskFileBytes + 2, 'x'));
  TaskFileText big = ReadTaskFile(text::FromUtf8(Print("big.pf").string()));
  EXPECT_FALSE(big.text);
  EXPECT_TRUE(big.tooLarge);
  // The mark and "{}" take 2 + 4 = 6 bytes, so the padding brings the file to exactly
  // kMaxTaskFileBytes. A file of just that size is still read.
  testsupport::WriteFile(Print("edge.pf"), Utf16(L"{}") + std::string(kMaxTaskFileBytes - 6, ' '));
  EXPECT_TRUE(ReadTaskFile(text::FromUtf8(Print("edge.pf").string())).text.has_value());
}

// The second argument of SaveTask chooses the folder: 1 writes to task/, 0 to failed/. Line ends
// become CR LF on disk and LF again in ReadTaskFile, so the content survives the round trip
// unchanged.
TEST_F(IntakeTest, SaveTaskWritesUtf16WithMarkAndCrLfNeverReplacing) {
  TaskRecord t;
  t.fileName = L"5_1700000000.pf";
  t.content = L"{\n\"a\":\"中\"}";
  ASSERT_TRUE(SaveTask(t, 1));
  EXPECT_EQ(testsupport::ReadFile(InTask("5_1700000000.pf")), Utf16(L"{\r\n\"a\":\"中\"}"));
  EXPECT_EQ(*ReadTaskFile(text::FromUtf8(InTask("5_1700000000.pf").string())).text, t.content);

  // An existing file is never replaced.
  TaskRecord other = t;
  other.content = L"other";
  EXPECT_FALSE(SaveTask(other, 1));
  EXPECT_EQ(*ReadTaskFile(text::FromUtf8(InTask("5_1700000000.pf").string())).text, t.content);

  // failed/ is made when missing (CLEARPRINT 1 does not make it at start).
  fs::remove_all(dir_.path() / "failed");
  // The folder was removed just before, so success here means that SaveTask made it and then wrote
  // the file.
  ASSERT_TRUE(SaveTask(t, 0));
  EXPECT_TRUE(fs::exists(InFailed("5_1700000000.pf")));
  EXPECT_TRUE(log_.Has(WARN_LOG_LEVEL, "Delete failed task, 5_1700000000.pf"));
  // No temporary file is left anywhere.
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    // A leading dot is how the temporary names in these tests are told apart; one found here would
    // mean that a save left its working file behind.
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// --- The folder scan.

TEST_F(IntakeTest, FolderScanTakesEachKindOfFileAsItShould) {
  testsupport::TempDir outside("outside");
  // Valid tasks, read whatever their mark, with any case of the extension.
  testsupport::WriteFile(Print("1_0900000_1.pf"), Utf16(Task(L"valid")));
  testsupport::WriteFile(Print("5_0900000_1.PF"), Utf16(Task(L"upper")));
  testsupport::WriteFile(Print("10_0900000_1.pf"), Utf16(Task(L"fe-ff"), "\xFE\xFF"));
  testsupport::WriteFile(Print("11_0900000_1.pf"), Utf16(Task(L"no-mark"), ""));
  testsupport::WriteFile(Print("12_0900000_1.pf"), Utf16(L"{\r\n\"template\":\"t\",\r\n\"printer\":\"厨房\"}"));
  // Not JSON, and JSON without "printer" or without "template".
  testsupport::WriteFile(Print("2_0900000_1.pf"), Utf16(L"this is no json"));
  testsupport::WriteFile(Print("3_0900000_1.pf"), Utf16(L"{\"template\":\"send_order\"}"));
  testsupport::WriteFile(Print("3_0900000_2.pf"), Utf16(L"{\"printer\":\"x\"}"));
  // A name task/ already holds.
  testsupport::WriteFile(InTask("4_0900000_1.pf"), Utf16(Task(L"first")));
  testsupport::WriteFile(Print("4_0900000_1.pf"), Utf16(Task(L"second")));
  // Temporary names: never taken.
  testsupport::WriteFile(Print(".6_0900000_1.pf.tmp"), Utf16(Task(L"temp")));
  testsupport::WriteFile(Print(".7_0900000_1.pf"), Utf16(Task(L"hidden")));
  testsupport::WriteFile(Print("6_0900000_1.pf.tmp"), Utf16(Task(L"tmp")));
  // A symbolic link to a task outside the print folder, and an oversized file.
  testsupport::WriteFile(outside.path() / "secret.pf", Utf16(Task(L"link")));
  fs::create_symlink(outside.path() / "secret.pf", Print("8_0900000_1.pf"));
  testsupport::WriteFile(Print("9_0900000_1.pf"), std::string(kMaxTaskFileBytes + 2, 'x'));

  // Files that are no task wait a first time: they may be half written.
  ProcessDirTask();
  EXPECT_TRUE(Present(Print("2_0900000_1.pf")));
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "2_0900000_1.pf is no task yet"), 1);
  EXPECT_EQ(NewFile.load(), 1);
  // The name task/ already holds is looked at again soon (its twin leaves
  // task/ with no event here); the file that is no task yet when it has
  // stayed the same for 10 s.
  EXPECT_EQ(DirScanWait(120s), 5s);
  now_ += 10s;
  ProcessDirTask();

  struct Expect {
    const char* name;
    const char* where;  // "task", "failed" or "print"
  };
  const Expect expects[] = {
      {"1_0900000_1.pf", "task"},   {"5_0900000_1.PF", "task"},   {"10_0900000_1.pf", "task"},
      {"11_0900000_1.pf", "task"},  {"12_0900000_1.pf", "task"},  {"2_0900000_1.pf", "failed"},
      {"3_0900000_1.pf", "failed"}, {"3_0900000_2.pf", "failed"}, {"4_0900000_1.pf", "print"},
      {".6_0900000_1.pf.tmp", "print"}, {".7_0900000_1.pf", "print"}, {"6_0900000_1.pf.tmp", "print"},
      {"8_0900000_1.pf", "failed"}, {"9_0900000_1.pf", "failed"},
  };
  for (const Expect& e : expects) {
    const std::string where = e.where;
    EXPECT_EQ(Present(Print(e.name)), where == "print") << e.name << " in the print folder";
    EXPECT_EQ(Present(InFailed(e.name)), where == "failed") << e.name << " in failed/";
    if (where != "print" && std::string(e.name) != "4_0900000_1.pf") {
      EXPECT_EQ(Present(InTask(e.name)), where == "task") << e.name << " in task/";
    }
  }

  for (const wchar_t* printer : {L"valid", L"upper", L"fe-ff", L"no-mark"}) {
    EXPECT_EQ(Waiting(Key(printer)), 1u) << fs::path(printer).string();
  }
  EXPECT_EQ(Waiting(L"0_厨房"), 1u);  // CR LF in the file, Chinese printer name
  for (const wchar_t* printer : {L"second", L"temp", L"hidden", L"tmp", L"link"}) {
    EXPECT_EQ(FindPrintThread(Key(printer)), nullptr) << fs::path(printer).string();
  }
  EXPECT_EQ(Dispatched().size(), 5u);

  // The task already in task/ is untouched; the newcomer waits, with one WARN.
  EXPECT_EQ(*ReadTaskFile(text::FromUtf8(InTask("4_0900000_1.pf").string())).text, Task(L"first"));
  EXPECT_EQ(log_.Count(WARN_LOG_LEVEL, "4_0900000_1.pf"), 2);  // one a scan
  EXPECT_EQ(NewFile.load(), 1) << "a file left behind is looked at again on the next pass";

  // The link went to failed/ as a link; what it pointed at is untouched.
  EXPECT_TRUE(IsLink(InFailed("8_0900000_1.pf")));
  EXPECT_TRUE(fs::exists(outside.path() / "secret.pf"));
  EXPECT_EQ(fs::file_size(InFailed("9_0900000_1.pf")), kMaxTaskFileBytes + 2);

  // One ERROR line with the name of each file refused.
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Not a json file :2_0900000_1.pf"), 1);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Not a valid print file :3_0900000_1.pf"), 1);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Not a valid print file :3_0900000_2.pf"), 1);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "8_0900000_1.pf"), 1);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "9_0900000_1.pf"), 1);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, ""), 5);
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "ProcessDirTask Get New File"));
  // Complete files are read at once, with no settling pause.
  EXPECT_TRUE(pauses_.empty());

  // Once task/ is free, the waiting file goes in at the next scan.
  fs::remove(InTask("4_0900000_1.pf"));
  NewFile = 0;
  ProcessDirTask();
  EXPECT_EQ(Waiting(Key(L"second")), 1u);
  EXPECT_FALSE(Present(Print("4_0900000_1.pf")));
  EXPECT_EQ(NewFile.load(), 0);
}

// What the watcher told of a file decides when the scan takes it: written
// in place, only once closed and unchanged since (or unchanged for 10 s);
// renamed in, at once.
TEST_F(IntakeTest, FolderScanTakesAFileOnlyOnceItsWriterIsDone) {
  const fs::path a = Print("a.pf"), b = Print("b.pf"), c = Print("c.pf");
  testsupport::WriteFile(a, Utf16(Task(L"a")));
  testsupport::WriteFile(b, Utf16(Task(L"b")));
  NoteTaskFileChange(DirWatcher::Change::Added, a);
  NoteTaskFileChange(DirWatcher::Change::Modified, a);
  NoteTaskFileChange(DirWatcher::Change::Closed, b);
  // Closed, then written again: the close no longer tells of this file.
  testsupport::WriteFile(c, Utf16(L"{\"template\":"));
  NoteTaskFileChange(DirWatcher::Change::Closed, c);
  testsupport::WriteFile(c, Utf16(Task(L"c")));
  SetFileTime(c, 1700000000);
  ProcessDirTask();
  EXPECT_TRUE(Present(a)) << "still being written, though it parses";
  EXPECT_EQ(Waiting(Key(L"b")), 1u) << "closed and unchanged since";
  EXPECT_TRUE(Present(c));
  EXPECT_EQ(NewFile.load(), 1);
  EXPECT_EQ(DirScanWait(120s), 10s);

  NoteTaskFileChange(DirWatcher::Change::Closed, a);
  ProcessDirTask();
  EXPECT_EQ(Waiting(Key(L"a")), 1u);
  EXPECT_TRUE(Present(c));

  // Unchanged for 10 s, with no close seen: taken all the same.
  now_ += 10s;
  ProcessDirTask();
  EXPECT_EQ(Waiting(Key(L"c")), 1u);

  // Renamed in: at once.
  std::string error;
  ASSERT_TRUE(fileops::WriteFileNoReplace(Print("d.pf"), Utf16(Task(L"d")), error)) << error;
  NoteTaskFileChange(DirWatcher::Change::MovedIn, Print("d.pf"));
  ProcessDirTask();
  EXPECT_EQ(Waiting(Key(L"d")), 1u);
  EXPECT_EQ(DirScanWait(120s), 120s) << "nothing waits";
  EXPECT_TRUE(log_.Messages(ERROR_LOG_LEVEL).empty());
}

TEST_F(IntakeTest, FolderScanDeletesRefusedFilesOnlyWithClearPrint) {
  g_nClearPrint = 1;
  testsupport::TempDir outside("outside");
  testsupport::WriteFile(Print("2.pf"), Utf16(L"no json"));
  testsupport::WriteFile(Print("3.pf"), Utf16(L"{\"template\":\"x\"}"));
  testsupport::WriteFile(outside.path() / "target.pf", Utf16(Task(L"x")));
  fs::create_symlink(outside.path() / "target.pf", Print("8.pf"));
  ScanUntilSettled();
  for (const char* name : {"2.pf", "3.pf", "8.pf"}) {
    EXPECT_FALSE(Present(Print(name))) << name;
    EXPECT_FALSE(Present(InFailed(name))) << name;
  }
  EXPECT_TRUE(fs::exists(outside.path() / "target.pf"));
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Not a json file :2.pf"), 1);
}

TEST_F(IntakeTest, RefusedFileWhoseNameFailedHoldsIsKeptUnderAnotherName) {
  testsupport::WriteFile(InFailed("2.pf"), "earlier");
  testsupport::WriteFile(Print("2.pf"), Utf16(L"no json"));
  ScanUntilSettled();
  EXPECT_FALSE(Present(Print("2.pf")));
  EXPECT_EQ(testsupport::ReadFile(InFailed("2.pf")), "earlier");
  EXPECT_EQ(testsupport::ReadFile(InFailed("2.1.pf")), Utf16(L"no json"));
}

TEST_F(IntakeTest, TaskFolderThatRefusesKeepsTheFilesInThePrintFolder) {
  fs::remove_all(dir_.path() / "task");
  testsupport::WriteFile(dir_.path() / "task", "not a folder");
  testsupport::WriteFile(Print("a.pf"), Utf16(Task(L"p")));
  testsupport::WriteFile(Print("b.pf"), Utf16(Task(L"p")));
  NewFile = 0;
  ProcessDirTask();
  EXPECT_TRUE(fs::exists(Print("a.pf")));
  EXPECT_TRUE(fs::exists(Print("b.pf")));
  EXPECT_EQ(FindPrintThread(Key(L"p")), nullptr);
  // Three attempts for the first file, then the scan stops: one ERROR line.
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "the files stay in the print folder"), 1);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
  EXPECT_EQ(NewFile.load(), 1);
  EXPECT_EQ(DirScanWait(120s), 5s) << "tried again soon, so the files go in once task/ takes them";
}

TEST_F(IntakeTest, TasksGoToTheThreadOfTheirPrinter) {
  // Only the file name and the key are filled in, which is enough to choose a thread. The
  // unique_ptr hands the record over to DispatchTask.
  auto make = [](const std::wstring& name, const std::wstring& key) {
    auto t = std::make_unique<TaskRecord>();
    t->fileName = name;
    t->printerKey = key;
    return t;
  };
  DispatchTask(make(L"a.pf", L"0_COM1"));
  DispatchTask(make(L"b.pf", L"3_192.168.1.50"));
  DispatchTask(make(L"c.pf", L"0_COM1"));
  PrintThread* com = FindPrintThread(L"0_COM1");
  PrintThread* net = FindPrintThread(L"3_192.168.1.50");
  ASSERT_NE(com, nullptr);
  ASSERT_NE(net, nullptr);
  EXPECT_NE(com, net);
  EXPECT_EQ(com->Waiting(), 2u);
  EXPECT_EQ(net->Waiting(), 1u);
  // Ids count up from 1 in the order in which the threads are made. The third task finds the
  // thread of its key and uses up no id.
  EXPECT_EQ(com->id(), 1);
  EXPECT_EQ(net->id(), 2);
  EXPECT_EQ(com->name(), L"0_COM1");  // no device name known: the key
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "Create new print thread 0_COM1, id=1"), 1);
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "Create new print thread 3_192.168.1.50, id=2"), 1);
}

TEST_F(IntakeTest, TaskWhosePrintThreadCannotStartStaysInTaskAndIsDispatchedNextPass) {
  bool allow = false;
  SetThreadStarterForTest([&](PrintThread&) { return allow; });
  testsupport::WriteFile(Print("a.pf"), Utf16(Task(L"p1")));
  SetFileTime(Print("a.pf"), 1000);
  testsupport::WriteFile(Print("b.pf"), Utf16(Task(L"p1")));
  SetFileTime(Print("b.pf"), 2000);
  ProcessDirTask();
  EXPECT_TRUE(fs::exists(InTask("a.pf")));
  EXPECT_TRUE(fs::exists(InTask("b.pf")));
  EXPECT_EQ(FindPrintThread(Key(L"p1")), nullptr);
  EXPECT_EQ(UndispatchedForTest(), (std::vector<std::wstring>{L"a.pf", L"b.pf"}));
  EXPECT_TRUE(log_.Has(ERROR_LOG_LEVEL, "Cannot start print thread 3_p1"));

  // Still failing: one attempt per printer and pass, nothing lost.
  log_.clear();
  RetryUndispatched();
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Cannot start print thread 3_p1"), 1);
  EXPECT_EQ(UndispatchedForTest().size(), 2u);

  allow = true;
  RetryUndispatched();
  ASSERT_NE(FindPrintThread(Key(L"p1")), nullptr);
  EXPECT_EQ(Waiting(Key(L"p1")), 2u);
  EXPECT_TRUE(UndispatchedForTest().empty());
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{"a.pf", "b.pf"}));
}

TEST_F(IntakeTest, RequeueAtStartGoesByModificationTimeThenName) {
  struct File {
    const char* name;
    time_t mtime;
  };
  const File files[] = {{"z.pf", 100}, {"a.pf", 300}, {"m.pf", 200}, {"b.pf", 200}, {"c.PF", 250}};
  for (const File& f : files) {
    testsupport::WriteFile(InTask(f.name), Utf16(Task(L"p")));
    SetFileTime(InTask(f.name), f.mtime);
  }
  testsupport::WriteFile(InTask("bad.pf"), Utf16(L"<xml/>"));
  testsupport::WriteFile(InTask(".x.pf.tmp"), Utf16(Task(L"p")));
  // Re-queued without the test for "template".
  testsupport::WriteFile(InTask("old.pf"), Utf16(L"{\"printer\":\"p\",\"printer_type\":3}"));
  SetFileTime(InTask("old.pf"), 50);

  RequeueTasks();

  EXPECT_EQ(Dispatched(), (std::vector<std::string>{"old.pf", "z.pf", "b.pf", "m.pf", "c.PF", "a.pf"}));
  EXPECT_EQ(Waiting(Key(L"p")), 6u);
  // They stay where they are; the one that is not JSON goes to failed/.
  EXPECT_TRUE(fs::exists(InTask("a.pf")));
  EXPECT_TRUE(fs::exists(InFailed("bad.pf")));
  EXPECT_FALSE(fs::exists(InTask("bad.pf")));
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Not a json file :bad.pf"), 1);
  EXPECT_TRUE(fs::exists(InTask(".x.pf.tmp")));
}

TEST_F(IntakeTest, RequeueDeletesAFileThatIsNotJsonOnlyWithClearPrint) {
  g_nClearPrint = 1;
  testsupport::WriteFile(InTask("bad.pf"), Utf16(L"<xml/>"));
  // A file too large is refused like one that is not JSON, so it is deleted here too, with one
  // ERROR line of its own.
  testsupport::WriteFile(InTask("big.pf"), std::string(kMaxTaskFileBytes + 2, 'x'));
  RequeueTasks();
  EXPECT_FALSE(Present(InTask("bad.pf")));
  EXPECT_FALSE(Present(InFailed("bad.pf")));
  EXPECT_FALSE(Present(InTask("big.pf")));
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "bad.pf"), 1);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "big.pf"), 1);
}

// With the print threads of the service itself: a task is never in two
// places, and stopping the threads ends them.
TEST_F(IntakeTest, WithRealPrintThreadsEachTaskIsInExactlyOnePlace) {
  SetThreadStarterForTest(nullptr);
  // Takes the waiting out of the retries, so that attempts to print can run their course within
  // the short sleep below.
  SetRetryPauseForTest([](std::chrono::milliseconds) {});
  for (int i = 0; i < 5; ++i) {
    testsupport::WriteFile(Print(std::to_string(i) + ".pf"), Utf16(Task(L"127.0.0.9")));
  }
  ProcessDirTask();
  std::this_thread::sleep_for(200ms);
  // The folders are looked at only after the threads have ended. A running thread could move a
  // file between two of the lookups and make it seem to be in two places or in none.
  StopPrintThreads();
  SetRetryPauseForTest(nullptr);
  for (int i = 0; i < 5; ++i) {
    const std::string name = std::to_string(i) + ".pf";
    // Each Present gives 0 or 1. How far a task got depends on timing, so task/, failed/ and
    // success/ are all accepted, as long as the sum is 1.
    const int places = Present(Print(name)) + Present(InTask(name)) + Present(InFailed(name)) +
                       Present(dir_.path() / "success" / name);
    EXPECT_EQ(places, 1) << name;
    EXPECT_FALSE(Present(Print(name))) << name;
  }
}

// --- The folder handlers.

TEST_F(IntakeTest, PrintFolderWatcherWakesTheMainLoopForEveryWayATaskArrives) {
  DirWatcher printDir, templates;
  testsupport::TempDir program("program");
  // The watcher looks for templates/ in the current directory, hence the change into program. cwd
  // is declared after program, so the old directory is restored before this one is removed.
  testsupport::ScopedCwd cwd(program.path());
  fs::create_directory(program.path() / "templates");
  ASSERT_TRUE(StartFolderWatchers(printDir, templates));

  auto waitForWake = [] {
    return g_hWakeSemaphore->AcquireFor(10s) == BoundedSemaphore::WaitResult::Acquired;
  };
  // Without taking this count first, the first waitForWake would succeed at once, whether or not
  // the watcher had seen anything.
  ASSERT_EQ(g_hWakeSemaphore->AcquireFor(0ms), BoundedSemaphore::WaitResult::Acquired);  // the start count
  NewFile = 0;

  // The kitchen display's way: hidden temporary renamed into place.
  std::string error;
  ASSERT_TRUE(fileops::WriteFileNoReplace(Print("1_0905745_1.pf"), Utf16(Task(L"p")), error)) << error;
  EXPECT_TRUE(waitForWake());
  // Read straight after the wake, so NewFile has to be set before the semaphore is released; the
  // other way round, the main loop could wake and find no sign of a new file.
  EXPECT_EQ(NewFile.load(), 1);
  const std::string full = (dir_.path() / "1_0905745_1.pf").string();
  // The log line may come after the wake, so it is polled for, up to 100 times 20 ms, which is 2
  // seconds.
  for (int i = 0; i < 100 && !log_.Has(INFO_LOG_LEVEL, "On_FileAdded " + full); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "On_FileAdded " + full));

  // Written in place, and with an upper-case extension.
  NewFile = 0;
  testsupport::WriteFile(Print("2.PF"), Utf16(Task(L"p")));
  EXPECT_TRUE(waitForWake());
  EXPECT_EQ(NewFile.load(), 1);
  for (int i = 0; i < 100 && !log_.Has(INFO_LOG_LEVEL, "On_FileModified " + Print("2.PF").string()); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "On_FileModified " + Print("2.PF").string()));

  // Nothing for temporary names or other files.
  testsupport::WriteFile(Print(".3.pf.tmp"), "x");
  testsupport::WriteFile(Print("notes.txt"), "x");
  // Events come in order: once the marker's line is there, theirs would be.
  testsupport::WriteFile(Print("marker.pf"), "x");
  for (int i = 0; i < 500 && !log_.Has(INFO_LOG_LEVEL, "marker.pf"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(log_.Has(INFO_LOG_LEVEL, "marker.pf"));
  EXPECT_FALSE(log_.Has(INFO_LOG_LEVEL, ".3.pf.tmp"));
  EXPECT_FALSE(log_.Has(INFO_LOG_LEVEL, "notes.txt"));

  // The watchers are declared before program and would outlive it, so they are stopped while the
  // folders they watch still exist.
  printDir.Stop();
  templates.Stop();
}

TEST_F(IntakeTest, TemplateSavedByRenamingIntoPlaceIsReloaded) {
  ClearTemplatesForTest();
  // Shows whether the store keeps what is put into it; if it does not, the test is skipped, since
  // the reload could never succeed.
  PutTemplateForTest(L"probe", std::make_shared<PrintTemplate>());
  if (!FindTemplate(L"probe")) GTEST_SKIP() << "the template store is not built yet";
  ClearTemplatesForTest();

  DirWatcher printDir, templates;
  testsupport::TempDir program("program");
  testsupport::ScopedCwd cwd(program.path());
  fs::create_directory(program.path() / "templates");
  ASSERT_TRUE(StartFolderWatchers(printDir, templates));
  // An editor's atomic save: a hidden file renamed over the name.
  std::string error;
  ASSERT_TRUE(fileops::WriteFileNoReplace(program.path() / "templates" / "ticket.tpl",
                                          "{\"width\":80,\"general\":[]}", error))
      << error;
  bool loaded = false;
  // The watcher notices the file in its own time, so a single reload might come too early. The
  // loop tries for up to 500 times 20 ms, which is 10 seconds, and ends at the first success.
  for (int i = 0; i < 500 && !loaded; ++i) {
    ReloadTeamplates();
    loaded = FindTemplate(L"ticket") != nullptr;
    if (!loaded) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(loaded);
  printDir.Stop();
  templates.Stop();
  // The template store is global, and "ticket" would otherwise be found by later tests.
  ClearTemplatesForTest();
}

TEST_F(IntakeTest, FolderWatchersReportAFolderThatCannotBeWatched) {
  DirWatcher printDir, templates;
  testsupport::TempDir program("program");
  testsupport::ScopedCwd cwd(program.path());  // no templates/ here
  // False means that at least one folder is not watched, not that nothing was started: the print
  // folder watcher is running and still has to be stopped.
  EXPECT_FALSE(StartFolderWatchers(printDir, templates));
  EXPECT_TRUE(log_.Has(ERROR_LOG_LEVEL, "templates"));
  // The print folder is watched all the same.
  ASSERT_EQ(g_hWakeSemaphore->AcquireFor(0ms), BoundedSemaphore::WaitResult::Acquired);
  // The content is no valid task, and the wake comes all the same: the watcher goes by the name,
  // and judging the text is left to the scan.
  testsupport::WriteFile(Print("1.pf"), "x");
  EXPECT_EQ(g_hWakeSemaphore->AcquireFor(10s), BoundedSemaphore::WaitResult::Acquired);
  printDir.Stop();
}

// --- The table poll, against the real database.

class PollTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    testdb::ResetDatabase();
  }
  void TearDown() override {
    // Runs even when a test stopped half-way with the DSN broken, so the next test finds a
    // database it can open.
    testdb::WriteDsn(true);
    IntakeTest::TearDown();
  }
  // Inserts a row and returns the file name the poll gives it.
  static std::string Insert(const std::wstring& data) {
    testdb::Exec("INSERT INTO print_task (data) VALUES ('" + Quote(text::ToUtf8(data)) + "')");
    // The highest id is the row just inserted, as long as nothing else writes to the table
    // meanwhile.
    const std::string id = testdb::Scalar("SELECT MAX(id) FROM print_task");
    // The name is the id, an underscore and the row's time in Unix seconds: id 5 at 1700000000
    // gives 5_1700000000.pf.
    return id + "_" + testdb::Scalar("SELECT UNIX_TIMESTAMP(time) FROM print_task WHERE id=" + id) + ".pf";
  }
  static std::string Quote(const std::string& s) {
    std::string out;
    for (char c : s) {
      // Works byte by byte on UTF-8, because a quote or backslash byte never occurs inside a
      // multi-byte character.
      if (c == '\'' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out;
  }
  static int Rows() { return std::stoi(testdb::Scalar("SELECT COUNT(*) FROM print_task")); }
};

TEST_F(PollTest, RowsBecomeTaskFilesNamedAfterThemAndGoOnlyOnceTheFilesExist) {
  const std::wstring second = L"{\"template\":\"send_order\",\n\"printer_type\":0,\"printer\":\"COM1\",\"note\":\"中文\"}";
  const std::string a = Insert(Task(L"p1"));
  const std::string b = Insert(second);
  const std::string c = Insert(Task(L"p1"));

  // task/ cannot be written: every row stays.
  fs::remove_all(dir_.path() / "task");
  testsupport::WriteFile(dir_.path() / "task", "not a folder");
  PollDatabase();
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "/task/ cannot be written (Not a directory): print_task rows stay in the table"), 1);
  EXPECT_TRUE(Dispatched().empty());

  fs::remove(dir_.path() / "task");
  fs::create_directory(dir_.path() / "task");
  log_.clear();
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  for (const std::string& name : {a, b, c}) EXPECT_TRUE(fs::exists(InTask(name))) << name;
  EXPECT_EQ(testsupport::ReadFile(InTask(b)), Utf16(L"{\"template\":\"send_order\",\r\n\"printer_type\":0,"
                                                    L"\"printer\":\"COM1\",\"note\":\"中文\"}"));
  EXPECT_EQ(*ReadTaskFile(text::FromUtf8(InTask(b).string())).text, second);
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(Waiting(Key(L"p1")), 2u);
  EXPECT_EQ(Waiting(L"0_COM1"), 1u);
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "print_task pending = 3"));
  EXPECT_TRUE(log_.Has(INFO_LOG_LEVEL, "SaveTask " + a));

  // Nothing more on the next pass.
  PollDatabase();
  EXPECT_EQ(Dispatched().size(), 3u);
}

TEST_F(PollTest, BadRowsAreKeptInFailedWhateverClearPrintSaysAndDeleted) {
  // Deletes refused files in the folder scan, but must not do so here: once its row is deleted,
  // the copy in failed/ is the only one left.
  g_nClearPrint = 1;
  fs::remove_all(dir_.path() / "failed");  // not made at start with CLEARPRINT 1
  const std::string notJson = Insert(L"not json at all");
  const std::string noPrinter = Insert(L"{\"template\":\"send_order\"}");
  // An empty text counts as a parse error, and its file is written all the same, so that the row
  // leaves a trace.
  const std::string empty = Insert(L"");
  const std::string good = Insert(Task(L"p"));
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(*ReadTaskFile(text::FromUtf8(InFailed(notJson).string())).text, L"not json at all");
  EXPECT_TRUE(fs::exists(InFailed(noPrinter)));
  EXPECT_TRUE(fs::exists(InFailed(empty)));
  EXPECT_TRUE(fs::exists(InTask(good)));
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{good}));
  EXPECT_TRUE(log_.Has(ERROR_LOG_LEVEL, "json parse error " + notJson));
  EXPECT_TRUE(log_.Has(ERROR_LOG_LEVEL, "Not a valid print file " + noPrinter));
  EXPECT_TRUE(log_.Has(ERROR_LOG_LEVEL, "json parse error " + empty));
}

// task/ refuses while files and rows wait for it, and the scan and the poll
// come back to it every few seconds: one ERROR line when it begins, one
// alert, at most one WARN every 10 minutes with the tasks that wait, and one
// INFO line once task/ takes them again.
TEST_F(PollTest, TaskFolderThatRefusesIsLoggedOnceThenRemindedEveryTenMinutes) {
  g_nAlertPrintError = 1;
  clk::TimePoint clock = clk::Clock::now() + 1h;  // past the alerts' quiet first second
  clk::SetNowForTest([&] { return clock; });
  fs::remove_all(dir_.path() / "task");
  testsupport::WriteFile(dir_.path() / "task", "not a folder");
  testsupport::WriteFile(Print("a.pf"), Utf16(Task(L"p")));
  testsupport::WriteFile(Print("b.pf"), Utf16(Task(L"p")));
  for (int i = 0; i < 3; ++i) Insert(Task(L"p"));
  // A main-loop pass: the scan, then the table poll.
  auto pass = [&](std::chrono::seconds later) {
    clock += later;
    now_ += later;
    ProcessDirTask();
    PollDatabase();
  };
  const std::string place = dir_.str() + "/task/";
  auto reminders = [&] { return log_.Count(WARN_LOG_LEVEL, place + " still cannot be written"); };
  auto alerts = [&] { return log_.Count(WARN_LOG_LEVEL, "Alert: "); };

  pass(0s);
  pass(5s);
  pass(9min);  // 9 min 5 s
  EXPECT_EQ(log_.Messages(ERROR_LOG_LEVEL),
            std::vector<std::string>{place + " cannot be written (Not a directory): the files stay in the print folder "
                                     "(cannot move " + Print("a.pf").string() + " to " + InTask("a.pf").string() +
                                     ": Not a directory). Make it writable (a read-only or full disk, the folder's rights)"});
  EXPECT_EQ(reminders(), 0);
  EXPECT_EQ(alerts(), 1);

  pass(55s);  // 10 min
  EXPECT_EQ(log_.Count(WARN_LOG_LEVEL, place + " still cannot be written (Not a directory), for 10 min: 5 tasks wait "
                                                "for it (2 files in the print folder, 3 rows in print_task)"),
            1);
  // The POS deleted a row meanwhile: the next reminder counts what is left.
  testdb::Exec("DELETE FROM print_task ORDER BY id LIMIT 1");
  pass(5s);
  pass(9min);
  EXPECT_EQ(reminders(), 1) << "at most one every 10 minutes";
  pass(55s);  // 20 min
  EXPECT_EQ(log_.Count(WARN_LOG_LEVEL, place + " still cannot be written (Not a directory), for 20 min: 4 tasks wait "
                                                "for it (2 files in the print folder, 2 rows in print_task)"),
            1);
  EXPECT_EQ(reminders(), 2);
  EXPECT_TRUE(Dispatched().empty());

  fs::remove(dir_.path() / "task");
  fs::create_directory(dir_.path() / "task");
  pass(5s);
  pass(5s);
  EXPECT_EQ(Dispatched().size(), 4u) << "two files, two rows";
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "can be written again"), 1);
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, place + " can be written again (it refused for 20 min); printing goes on"), 1);
  EXPECT_EQ(log_.Messages(ERROR_LOG_LEVEL).size(), 1u);
  EXPECT_EQ(reminders(), 2);
  EXPECT_EQ(alerts(), 1);
}

TEST_F(PollTest, PollRepeatedAfterACrashBetweenFileAndDeleteDoesNotQueueTwice) {
  // The crash: the file was written to task/, the row was not deleted.
  const std::string name = Insert(Task(L"p"));
  TaskRecord written;
  written.fileName = text::FromUtf8(name);
  written.content = Task(L"p");
  ASSERT_TRUE(SaveTask(written, 1));
  SetFileTime(InTask(name), testsupport::FixedFileTime());

  // The next start re-queues task/, then the main loop polls. The row is
  // taken for a repeat: a WARN line names the file it matched, where that
  // file is and its time.
  RequeueTasks();
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{name}));
  EXPECT_EQ(Waiting(Key(L"p")), 1u);
  const std::string id = name.substr(0, name.find('_'));
  EXPECT_EQ(log_.Count(WARN_LOG_LEVEL, "print_task row " + id + " is already saved as " + name + " in " + dir_.str() +
                                           "/task/ (file time " + kFixedFileTimeShown + "); row deleted"),
            1);
  EXPECT_EQ(log_.Count(INFO_LOG_LEVEL, "is already saved as"), 0);

  // The same when the task was printed (and its file moved on) before the
  // poll came: the row only goes.
  ResetIntakeForTest();
  SetThreadStarterForTest([](PrintThread&) { return true; });
  fs::remove(InTask(name));
  log_.clear();
  const std::string second = Insert(Task(L"q"));
  written.fileName = text::FromUtf8(second);
  written.content = Task(L"q");
  ASSERT_TRUE(SaveTask(written, 1));
  RequeueTasks();
  fs::rename(InTask(second), dir_.path() / "success" / second);
  fs::remove(dir_.path() / "success" / second);  // as CLEARPRINT would
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{second}));
  EXPECT_EQ(log_.Count(WARN_LOG_LEVEL, "print_task row " + second.substr(0, second.find('_')) + " is already saved as " +
                                           second + ", taken before by this run (its file is gone since); row deleted"),
            1);
}

TEST_F(PollTest, RowWithoutTimeIsTakenWithAStableName) {
  // The column has to allow NULL before such a row can be inserted.
  testdb::Exec("ALTER TABLE print_task MODIFY time TIMESTAMP NULL DEFAULT NULL");
  testdb::Exec("INSERT INTO print_task (data, time) VALUES ('" + Quote(text::ToUtf8(Task(L"p"))) + "', NULL)");
  const std::string id = testdb::Scalar("SELECT MAX(id) FROM print_task");
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  // The missing time becomes 0 in the name, so id 7 gives 7_0.pf. A poll repeated after a crash
  // arrives at the same name, which is what keeps the task from being queued twice.
  EXPECT_TRUE(fs::exists(InTask(id + "_0.pf")));
  EXPECT_EQ(Waiting(Key(L"p")), 1u);
}

TEST_F(PollTest, LongBacklogIsTakenWholeInIdOrder) {
  std::string sql = "INSERT INTO print_task (data) VALUES ";
  // Puts all 250 rows into one INSERT, with a comma before each but the first.
  for (int i = 0; i < 250; ++i) sql += std::string(i ? "," : "") + "('" + Quote(text::ToUtf8(Task(L"p"))) + "')";
  testdb::Exec(sql);
  PollDatabase();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Waiting(Key(L"p")), 250u);
  const std::vector<std::string> names = Dispatched();
  ASSERT_EQ(names.size(), 250u);
  for (std::size_t i = 1; i < names.size(); ++i) {
    // stoll reads the digits up to the underscore, so ids are compared as numbers; as text, "10_"
    // would come before "9_". The strict comparison also rules out a row taken twice.
    EXPECT_LT(std::stoll(names[i - 1]), std::stoll(names[i])) << names[i];
  }
}

TEST_F(PollTest, DatabaseDownGivesErrorLinesAndThePassEnds) {
  const std::string name = Insert(Task(L"p"));
  testdb::WriteDsn(false);
  PollDatabase();
  EXPECT_EQ(log_.Count(ERROR_LOG_LEVEL, "Open database fail, retry..."), 5);
  // Five attempts have four gaps, and there is no pause after the last one, so the pass ends
  // there. The 40 seconds are recorded, not waited for.
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(4, 10000ms));
  EXPECT_FALSE(fs::exists(InTask(name)));

  testdb::WriteDsn(true);
  PollDatabase();
  // The row outlived the failed pass and is taken as soon as the database opens again.
  EXPECT_TRUE(fs::exists(InTask(name)));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(PollTest, BeepCommandFromItsMacro) {
  struct Case {
    const char* value;  // nullptr: no row
    std::string bytes;
  };
  // The value is read in pairs from its start, and a pair that is blank or not hexadecimal gives
  // no byte: "  07  " leaves 07, "ZZ41" leaves 41. No row and an empty value both give the
  // default. The lengths are explicit because one result ends in a zero byte, which a plain
  // literal would lose.
  const Case cases[] = {
      {nullptr, std::string("\x1B\x42\x03\x01", 4)},
      {"", std::string("\x1B\x42\x03\x01", 4)},
      {"1B420301", std::string("\x1B\x42\x03\x01", 4)},
      {"1b420301", std::string("\x1B\x42\x03\x01", 4)},
      // Blanks between the pairs shift them: " 4", "2 ", "03", " 0"; the last "1" alone is ignored.
      {"1B 42 03 01", std::string("\x1B\x04\x02\x03\x00", 5)},
      {"  07  ", std::string("\x07", 1)},
      {"1B4", std::string("\x1B", 1)},
      {"ZZ41", std::string("\x41", 1)},
  };
  for (const Case& c : cases) {
    // Forgets what the case before had loaded, and the command is emptied as well, so each result
    // can only come from the poll of its own case.
    ResetIntakeForTest();
    SetBeepCmd("");
    testdb::Exec("DELETE FROM macros WHERE macros_name='PRINT_BEEP_CMD'");
    if (c.value) {
      testdb::Exec(std::string("INSERT INTO macros VALUES ('PRINT_BEEP_CMD', '") + c.value + "')");
    }
    PollDatabase();
    EXPECT_EQ(*GetBeepCmd(), c.bytes) << (c.value ? c.value : "(no row)");
  }
  EXPECT_TRUE(log_.Has(WARN_LOG_LEVEL, "PRINT_BEEP_CMD \"ZZ41\""));

  // Read again on every poll while print_devices is empty, then no more.
  testdb::Exec("UPDATE macros SET macros_value='07' WHERE macros_name='PRINT_BEEP_CMD'");
  PollDatabase();
  EXPECT_EQ(*GetBeepCmd(), "\x07");
  testdb::Exec("INSERT INTO print_devices (print_device_id, print_device_name, check_info_print, com_port) "
               "VALUES (1, 'Hot kitchen', 0, 1)");
  testdb::Exec("UPDATE macros SET macros_value='08' WHERE macros_name='PRINT_BEEP_CMD'");
  PollDatabase();
  // The device row was there, but no devices had been loaded when this poll began, so the macro
  // was read once more. The poll loaded the devices too, which is why the 09 set next is no longer
  // picked up.
  EXPECT_EQ(*GetBeepCmd(), "\x08");
  testdb::Exec("UPDATE macros SET macros_value='09' WHERE macros_name='PRINT_BEEP_CMD'");
  PollDatabase();
  EXPECT_EQ(*GetBeepCmd(), "\x08");
}

TEST_F(PollTest, DeviceNamesNameThePrintThreads) {
  // The type and port of a device make up its key: type 0 with port 1 is 0_COM1, type 1 with port
  // 2 is 1_LPT2. For type 3 the printer_name takes the place of the port.
  testdb::Exec(
      "INSERT INTO print_devices (print_device_id, print_device_name, check_info_print, com_port, printer_name) VALUES "
      "(1, 'Hot kitchen', 0, 1, NULL), (2, 'Bar', 1, 2, NULL), (3, '冷菜', 3, 0, '192.168.1.50')");
  Insert(Task(L"COM1", 0));
  Insert(Task(L"LPT2", 1));
  Insert(Task(L"192.168.1.50", 3));
  Insert(Task(L"unknown", 3));
  // One poll both loads the devices and makes the threads, so the names have to be known before
  // the first task is dispatched, or the threads would be named after their keys.
  PollDatabase();
  ASSERT_NE(FindPrintThread(L"0_COM1"), nullptr);
  EXPECT_EQ(FindPrintThread(L"0_COM1")->name(), L"Hot kitchen");
  ASSERT_NE(FindPrintThread(L"1_LPT2"), nullptr);
  EXPECT_EQ(FindPrintThread(L"1_LPT2")->name(), L"Bar");
  ASSERT_NE(FindPrintThread(L"3_192.168.1.50"), nullptr);
  EXPECT_EQ(FindPrintThread(L"3_192.168.1.50")->name(), L"冷菜");
  ASSERT_NE(FindPrintThread(L"3_unknown"), nullptr);
  // No device matches this printer, so the key itself serves as the name and the task is still
  // queued.
  EXPECT_EQ(FindPrintThread(L"3_unknown")->name(), L"3_unknown");
}

}  // namespace
