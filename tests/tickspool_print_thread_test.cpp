// Print threads: the end of a task (success/, failed/, CLEARPRINT), the
// retry ladder and the give-up rules with a replaceable clock and pause, the
// queue beyond its in-memory bound, and stopping. The renderer is replaced by
// a scripted print function, so each attempt succeeds or fails on cue; the
// task files are real files in a real print folder.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json/JsonValue.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"
#include "tickspool/Alerts.h"
#include "tickspool/FolderRefusals.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/PrintThread.h"
#include "tickspool/Printer.h"
#include "tickspool/Renderer.h"
#include "tickspool/ServiceState.h"

namespace fs = std::filesystem;
using namespace tickspool;
using testsupport::LogCapture;
using namespace std::chrono_literals;

namespace {

// Both the simulated time at the start of a test and the default time of a task, so a task from
// Task() has age zero until a recorded pause moves the clock.
constexpr std::int64_t kStartSeconds = 1'700'000'000;

// Polls the condition every 5 ms on the calling thread, because the work it waits for happens on
// the print thread. The condition is tested before the deadline, so it runs at least once even
// with a limit of zero. What it reads must be atomic, locked or on disk.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The operator alerts the thread raises, as the alert window would take them.
class AlertCapture : public IAlertSink {
 public:
  struct Alert {
    std::wstring title, body;
  };
  // Post carries no data: the sink fetches the pending alert itself and records nothing when there
  // is none. The lock is taken after the fetch, so mutex_ is not held during the call into the
  // service.
  void Post() override {
    std::wstring title, body;
    if (!TakePendingAlert(title, body)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    alerts_.push_back({AlertTitleOrDefault(title), body});
  }
  // Returns a copy made under the lock, so a test can go through the list while the print thread
  // posts more.
  std::vector<Alert> Alerts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return alerts_;
  }
  // Reads through Alerts() and takes no lock of its own: mutex_ is not recursive, so locking it
  // here as well would deadlock.
  std::vector<std::wstring> Titles() {
    std::vector<std::wstring> titles;
    for (const Alert& a : Alerts()) titles.push_back(a.title);
    return titles;
  }

 private:
  std::mutex mutex_;
  std::vector<Alert> alerts_;
};

// Tests push tasks from the test thread, let the print thread work through them, then check
// folders, log, alerts and the recorded lists. The print and pause hooks run on the print thread,
// so what they share with the test is atomic or guarded by mutex_.
class PrintThreadTest : public ::testing::Test {
 protected:
  // What the scripted printer answers: 1 printed, 0 failed. `attempt` counts
  // the tries of that task, from 1.
  using Script = std::function<int(const std::wstring& tag, int attempt)>;

  void SetUp() override {
    ResetStateForTest();
    ClearTemplatesForTest();
    g_strPrintDir = dir_.wstr() + L"/";
    for (const char* sub : {"task", "success", "failed"}) fs::create_directories(dir_.path() / sub);
    auto tpl = std::make_shared<PrintTemplate>();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // template.
    ASSERT_EQ(LoadTemplateText(*tpl, L"{\"width\":80,\"general\":[]}"), 1);
    PutTemplateForTest(L"send_order", tpl);

    // Alerts on, in English, past the quiet first second of the process.
    g_nAlertPrintError = 1;
    g_nLangId = 1033;
    // The clock still runs, one hour ahead of the real one, so the distance between two readings
    // stays true.
    clk::SetNowForTest([] { return clk::Clock::now() + std::chrono::hours(1); });
    SetAlertSink(&alerts_);

    // Set before the clock hook below, so that the hook cannot hand out the zero nowMs_ begins
    // with.
    nowMs_ = kStartSeconds * 1000;
    // Milliseconds are kept and cut to seconds only on reading, so half seconds add up: two pauses
    // of 1500 ms move the clock by 3 s, where adding whole seconds would give 2.
    SetTaskClockForTest([this] { return nowMs_.load() / 1000; });
    // Pauses are recorded, not slept; simulated time passes by their length.
    SetRetryPauseForTest([this](std::chrono::milliseconds ms) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pauses_.push_back(ms.count());
      }
      nowMs_ += ms.count();
    });
    SetPrintFunctionForTest([this](const PrintTemplate&, JsonValue& task) {
      // The tag comes from the parsed task and not from the file name, so printed_ shows which
      // text really reached the printer.
      const std::wstring tag = task[L"tag"].AsString();
      int attempt;
      Script script;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        printed_.push_back(tag);
        // A tag seen for the first time starts at 0 in the map, so its first try is attempt 1.
        attempt = ++attempts_[tag];
        // The script is copied under the lock but called outside it. A script may block or throw,
        // and with mutex_ held Printed(), Pauses() and SetScript() would have to wait for it.
        script = script_;
      }
      return script ? script(tag, attempt) : 1;
    });
  }

  void TearDown() override {
    // The thread has to go before its hooks: with them cleared it would use the real clock, real
    // pauses and the real renderer for whatever is still queued.
    thread_.reset();
    SetAlertSink(nullptr);
    clk::SetNowForTest({});
    SetTaskClockForTest({});
    SetRetryPauseForTest({});
    SetPrintFunctionForTest({});
    ClearTemplatesForTest();
    ResetStateForTest();
  }

  void SetScript(Script s) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(s);
  }

  // Both names go into the JSON text unescaped, so neither may hold a quote or a backslash.
  // Printer type 3 and the address agree with the printerKey that Task() sets.
  static std::wstring Content(const std::wstring& tag, const std::wstring& templateName = L"send_order") {
    return L"{\"template\":\"" + templateName + L"\",\"printer_type\":3,\"printer\":\"127.0.0.1\",\"paper_width\":80,"
           L"\"tbl_name\":\"A1\",\"serial\":7,\"chk_num\":12,\"tag\":\"" + tag + L"\"}";
  }

  // A task as the intake leaves it: its file in task/ (UTF-16LE with a mark,
  // CR LF), its record with the same text.
  std::unique_ptr<TaskRecord> Task(const std::wstring& tag, std::wstring content = L"",
                                   std::int64_t time = kStartSeconds) {
    if (content.empty()) content = Content(tag);
    std::wstring onDisk;
    for (wchar_t c : content) {
      // Only the file gets a CR before each LF; the record in memory keeps the content as given.
      if (c == L'\n') onDisk += L'\r';
      onDisk += c;
    }
    testsupport::WriteFile(dir_.path() / "task" / FileName(tag), "\xFF\xFE" + text::ToUtf16Le(onDisk));
    auto t = std::make_unique<TaskRecord>();
    t->fileName = text::FromUtf8(FileName(tag));
    t->printerKey = L"3_127.0.0.1";
    t->content = std::move(content);
    t->time = time;
    return t;
  }
  static std::string FileName(const std::wstring& tag) { return text::ToUtf8(tag) + ".pf"; }

  // Made on first use, so a test can queue its tasks before Start() and so fix their order. After
  // thread_.reset() the next call makes a new object with nothing queued. thread_ is read without
  // a lock, so call this from the test thread.
  PrintThread& Thread() {
    if (!thread_) thread_ = std::make_unique<PrintThread>(1, L"Kitchen");
    return *thread_;
  }
  bool In(const char* folder, const std::wstring& tag) { return fs::exists(dir_.path() / folder / FileName(tag)); }
  // Gone from task/ covers success/, failed/ and deletion alike; a test that cares which one it
  // was checks In() too.
  bool Ended(const std::wstring& tag) { return !In("task", tag); }

  std::vector<std::wstring> Printed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return printed_;
  }
  std::vector<long long> Pauses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
  }
  // Compares the whole message. "Print failed 1, a.pf" therefore leaves out the longer line that
  // goes on with "(attempt 3;", which log_.Count would take in, as it also accepts a part of a
  // message.
  int CountExact(log4cplus::LogLevel level, const std::string& message) {
    int n = 0;
    for (const auto& r : log_.records()) n += r.level == level && r.message == message;
    return n;
  }

  // Members are destroyed in reverse order, so thread_ must stay the last one: it then ends while
  // the folder, the alert sink, the mutex and the lists its hooks use still exist.
  testsupport::TempDir dir_{"print-thread"};
  LogCapture log_;
  AlertCapture alerts_;
  std::atomic<std::int64_t> nowMs_{0};
  // Guards pauses_, printed_, attempts_ and script_. nowMs_ is atomic, and alerts_ has a lock of
  // its own.
  std::mutex mutex_;
  std::vector<long long> pauses_;
  std::vector<std::wstring> printed_;
  std::map<std::wstring, int> attempts_;
  Script script_;
  std::unique_ptr<PrintThread> thread_;
};

TEST_F(PrintThreadTest, PrintedTaskMovesToSuccess) {
  Thread().Push(Task(L"a"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return In("success", L"a"); }));
  EXPECT_FALSE(In("task", L"a"));
  // The move to success/ can be visible before the thread has logged it or taken its pause, so
  // both are waited for and not checked at once.
  EXPECT_TRUE(WaitFor([&] { return log_.Has(log4cplus::INFO_LOG_LEVEL, "PrintTask success 1, a.pf"); }));
  EXPECT_TRUE(WaitFor([&] { return Pauses() == std::vector<long long>{500}; }));  // spacing after each ticket
  EXPECT_EQ(Thread().Waiting(), 0u);
}

TEST_F(PrintThreadTest, SuccessFolderRemovedWhileRunningIsMadeAgainAndTheTicketPrints) {
  fs::remove_all(dir_.path() / "success");
  Thread().Push(Task(L"a"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return In("success", L"a"); }));
  EXPECT_EQ(Printed(), std::vector<std::wstring>{L"a"});
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "was missing and has been made again"));
}

// success/ refuses the end of the tickets of two printers: they wait in
// task/, unprinted. The place gives one ERROR line whichever thread saw it
// first (the other thread's own line is an INFO), one alert, a WARN after
// 10 minutes that counts the tickets held in both queues and no other
// however often the threads look again; once success/ takes them each
// ticket prints once and the refusal ends with one INFO line.
TEST_F(PrintThreadTest, SuccessFolderThatRefusesHoldsTheTicketsOfEveryThreadWithOneError) {
  ResetRefusalsForTest();
  std::atomic<clk::Clock::rep> clock{(clk::Clock::now() + std::chrono::hours(1)).time_since_epoch().count()};
  clk::SetNowForTest([&] { return clk::TimePoint(clk::Clock::duration(clock.load())); });
  auto later = [&](clk::Clock::duration d) { clock += d.count(); };
  // The held threads look again every few milliseconds.
  SetRetryPauseForTest([](std::chrono::milliseconds) { std::this_thread::sleep_for(5ms); });
  fs::remove_all(dir_.path() / "success");
  testsupport::WriteFile(dir_.path() / "success", "not a folder");
  const std::string place = dir_.str() + "/success/";

  PrintThread second(2, L"Bar");
  // Both threads end before the clock they read goes, whatever fails.
  struct StopFirst {
    PrintThread& a;
    PrintThread& b;
    ~StopFirst() {
      a.Stop();
      b.Stop();
      clk::SetNowForTest({});
    }
  } stopFirst{Thread(), second};
  Thread().Push(Task(L"a"));
  second.Push(Task(L"b"));
  second.Push(Task(L"c"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(second.Start());
  EXPECT_TRUE(WaitFor([&] {
    return log_.Count(log4cplus::ERROR_LOG_LEVEL, place + " cannot be written (Not a directory): tickets are not "
                                                          "printed, as their end cannot be recorded (print thread ") == 1 &&
           log_.Count(log4cplus::INFO_LOG_LEVEL, " waits in task/, as its end cannot be recorded (" + place +
                                                     ": Not a directory)") == 1;
  })) << testing::PrintToString(log_.Messages(log4cplus::INFO_LOG_LEVEL));
  later(2s);
  EXPECT_TRUE(WaitFor([&] { return alerts_.Alerts().size() == 1; }));
  later(10min);
  EXPECT_TRUE(WaitFor([&] {
    return log_.Count(log4cplus::WARN_LOG_LEVEL, place + " still cannot be written (Not a directory), for 10 min: 3 "
                                                         "tasks wait for it (3 tickets held in the print queues)") == 1;
  })) << testing::PrintToString(log_.Messages(log4cplus::WARN_LOG_LEVEL));
  std::this_thread::sleep_for(100ms);  // the threads look again many times
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "still cannot be written"), 1);
  EXPECT_TRUE(Printed().empty());
  for (const wchar_t* tag : {L"a", L"b", L"c"}) EXPECT_TRUE(In("task", tag)) << TV_W(tag);

  fs::remove(dir_.path() / "success");
  fs::create_directory(dir_.path() / "success");
  EXPECT_TRUE(WaitFor([&] { return In("success", L"a") && In("success", L"b") && In("success", L"c"); }));
  second.Stop();
  std::vector<std::wstring> printed = Printed();
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "can be written again"), 1);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, place + " can be written again (it refused for 10 min); printing goes on"), 1);
  EXPECT_EQ(log_.Messages(log4cplus::ERROR_LOG_LEVEL).size(), 1u);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "still cannot be written"), 1);
  ASSERT_EQ(alerts_.Alerts().size(), 1u);
  EXPECT_EQ(alerts_.Alerts()[0].body, text::FromUtf8("Print folder cannot be written: " + place + " (Not a directory)"));
}

// "ok" is queued last on purpose: tasks are taken in order, so once it is in success/ the two
// before it have been dealt with. "bad" is broken JSON; "none" parses but names a template that
// was not loaded.
TEST_F(PrintThreadTest, TasksThatCanNeverPrintEndInFailedAtOnce) {
  Thread().Push(Task(L"bad", L"{\"template\":\"send_order\", oops"));
  Thread().Push(Task(L"none", Content(L"none", L"no_such_template")));
  Thread().Push(Task(L"ok"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return In("success", L"ok"); }));
  EXPECT_TRUE(In("failed", L"bad"));
  EXPECT_TRUE(In("failed", L"none"));
  EXPECT_EQ(Printed(), std::vector<std::wstring>{L"ok"});  // neither was ever tried, nor retried
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "json parse error bad.pf"), 1);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Not find template :no_such_template"), 1);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "PrintTask failed 1, bad.pf"), 1);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "PrintTask failed 1, none.pf"), 1);
  const std::vector<AlertCapture::Alert> alerts = alerts_.Alerts();
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].title, L"Print Failed");
  EXPECT_EQ(alerts[0].body, L"Invalid Format : bad.pf");
  EXPECT_EQ(alerts[1].title, L"Cannot Find Template");
  EXPECT_EQ(alerts[1].body, L"Printer : 127.0.0.1\nTemplate : \nTable : A1\nSerial : 7    Check : 12");
}

TEST_F(PrintThreadTest, FailingPrinterRetriesAtTheFrontThenAtTheEndUntilTimeout) {
  // "a" never prints (a printer switched off); "b" behind it would.
  SetScript([](const std::wstring& tag, int) { return tag == L"b" ? 1 : 0; });
  Thread().Push(Task(L"a"));
  Thread().Push(Task(L"b"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return In("failed", L"a"); }));
  EXPECT_TRUE(In("success", L"b"));

  const std::vector<std::wstring> printed = Printed();
  ASSERT_GE(printed.size(), 5u);
  // Twice more at the front before anything else; from the third failure on
  // at the end, so "b" gets its turn.
  EXPECT_EQ(std::vector<std::wstring>(printed.begin(), printed.begin() + 4),
            (std::vector<std::wstring>{L"a", L"a", L"a", L"b"}));
  EXPECT_TRUE(std::all_of(printed.begin() + 4, printed.end(), [](const std::wstring& t) { return t == L"a"; }));

  // The pause belongs to the thread: 1.5 s, 3 s, 6 s, then the success of
  // "b" (500 ms) resets it; it doubles up to 48 s and stays there.
  const std::vector<long long> pauses = Pauses();
  ASSERT_GE(pauses.size(), 11u);
  EXPECT_EQ(std::vector<long long>(pauses.begin(), pauses.begin() + 11),
            (std::vector<long long>{1500, 3000, 6000, 500, 1500, 3000, 6000, 12000, 24000, 48000, 48000}));
  EXPECT_TRUE(std::all_of(pauses.begin() + 9, pauses.end(), [](long long p) { return p == 48000; }));
  // It gave up on the first failure past 20 minutes (simulated by the pauses).
  long long total = 0;
  for (long long p : pauses) total += p;
  // The first nine pauses come to 57.5 s, and 26 pauses of 48 s bring the total to 1305.5 s. One
  // pause fewer gives 1257.5 s, still under the 1260 s at which the age reaches 21 whole minutes.
  EXPECT_GT(total, 21 * 60 * 1000);
  EXPECT_LT(total - 48000, 21 * 60 * 1000);

  // The first two failures log the plain line. The third moves the task to the end and logs the
  // attempt number as well, so it is counted separately below.
  EXPECT_EQ(CountExact(log4cplus::WARN_LOG_LEVEL, "Print failed 1, a.pf"), 2);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Print failed 1, a.pf (attempt 3;"), 1);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Timeout a.pf"), 1);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "PrintTask failed 1, a.pf"), 1);
  // "Will try later" once, on the third failure; "timeout" when it gives up.
  EXPECT_EQ(alerts_.Titles(), (std::vector<std::wstring>{L"Print Failed. Will Try Later", L"Print Timeout"}));
}

TEST_F(PrintThreadTest, AgeDecidesOnTheFirstFailure) {
  struct Case {
    const wchar_t* tag;
    std::int64_t ageSeconds;
    bool givesUp;
  } cases[] = {
      {L"old", 21 * 60, true},             // more than 20 minutes: failed for good at once
      {L"edge", 21 * 60 - 1, false},       // 20 minutes and 59 seconds is 20 minutes
      {L"young", 60, false},
      {L"future", -3600, false},           // a time in the future counts as young
  };
  // Each fails once, then prints.
  SetScript([](const std::wstring&, int attempt) { return attempt > 1 ? 1 : 0; });
  // The order of the cases matters. Every retry pause moves the simulated clock, and "edge" is one
  // second below the limit, so it has to fail before a pause of 1.5 s has passed. "old" may stand
  // before it because it gives up without such a pause.
  for (const Case& c : cases) Thread().Push(Task(c.tag, L"", kStartSeconds - c.ageSeconds));
  ASSERT_TRUE(Thread().Start());
  for (const Case& c : cases) {
    ASSERT_TRUE(WaitFor([&] { return Ended(c.tag); })) << TV_W(c.tag);
    EXPECT_EQ(In("failed", c.tag), c.givesUp) << TV_W(c.tag);
    EXPECT_EQ(In("success", c.tag), !c.givesUp) << TV_W(c.tag);
  }
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Timeout old.pf"), 1);
  // Counted without a file name, to show that none of the other three timed out.
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Timeout"), 1);
  EXPECT_EQ(alerts_.Titles(), std::vector<std::wstring>{L"Print Timeout"});
}

TEST_F(PrintThreadTest, MoreThan500WaitingBehindAFailureGivesItUp) {
  // The failing task at the front, with 500 or 501 tasks behind it.
  for (int behind : {500, 501}) {
    SCOPED_TRACE(behind);
    // Each round needs a new thread object with an empty queue.
    thread_.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      attempts_.clear();
      printed_.clear();
    }
    log_.clear();
    // The names differ between rounds because the files of the first round stay in success/, and a
    // name already there would make the move fail.
    const std::wstring first = L"first" + std::to_wstring(behind);
    SetScript([first](const std::wstring& tag, int attempt) { return tag == first && attempt == 1 ? 0 : 1; });
    Thread().Push(Task(first));
    std::vector<std::wstring> tags;
    for (int i = 0; i < behind; ++i) {
      tags.push_back(L"t" + std::to_wstring(behind) + L"_" + std::to_wstring(i));
      Thread().Push(Task(tags.back()));
    }
    // Before Start() the failing task is counted too. Once it has been taken out to print, 500 or
    // 501 remain behind it, and the limit applies to that number.
    EXPECT_EQ(Thread().Waiting(), static_cast<std::size_t>(behind) + 1);
    ASSERT_TRUE(Thread().Start());
    ASSERT_TRUE(WaitFor([&] { return Ended(tags.back()) && Ended(first); }, 30s));
    const bool givenUp = behind > 500;
    EXPECT_EQ(In("failed", first), givenUp);
    EXPECT_EQ(In("success", first), !givenUp);
    EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Too much tasks:501"), givenUp ? 1 : 0);
    // alerts_ is not cleared between rounds. This works because the round with 500 runs first and
    // raises no alert; in the other order its expectation of an empty list would fail.
    EXPECT_EQ(alerts_.Titles(), givenUp ? std::vector<std::wstring>{L"Too Much Tasks"} : std::vector<std::wstring>{});
    for (const std::wstring& t : tags) ASSERT_TRUE(In("success", t)) << TV_W(t);
  }
}

// One task ends well and one for good in failure, so both ways out are covered. The waits use
// Ended(), as no file turns up in another folder.
TEST_F(PrintThreadTest, ClearPrintDeletesInsteadOfMoving) {
  g_nClearPrint = 1;
  Thread().Push(Task(L"done"));
  Thread().Push(Task(L"none", Content(L"none", L"no_such_template")));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return Ended(L"done") && Ended(L"none"); }));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "success"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "failed"));
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "PrintTask success 1, done.pf"), 1);
}

// The ticket was printed, so its task file must leave task/ although the move cannot be done; the
// earlier file keeps its content.
TEST_F(PrintThreadTest, NameAlreadyInSuccessDeletesTheSourceWithAWarning) {
  testsupport::WriteFile(dir_.path() / "success" / "a.pf", "earlier");
  Thread().Push(Task(L"a"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return Ended(L"a"); }));
  EXPECT_EQ(testsupport::ReadFile(dir_.path() / "success" / "a.pf"), "earlier");  // never replaced
  const std::string source = (dir_.path() / "task" / "a.pf").string();
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Move File Failed :" + source), 1);
}

TEST_F(PrintThreadTest, QueueBeyondItsMemoryBoundKeepsOrderAndLosesNothing) {
  constexpr int kTasks = 200;
  // Half of the tasks are pushed before Start(), so this makes sure that those 100 alone exceed
  // the bound and that the last of them is not held in memory.
  static_assert(kTasks > 2 * static_cast<int>(kMaxQueuedInMemory));
  std::vector<std::wstring> tags;
  for (int i = 0; i < kTasks / 2; ++i) {
    tags.push_back(L"q" + std::to_wstring(1000 + i));
    Thread().Push(Task(tags.back()));
  }
  // Tasks beyond the bound are read back from task/: what lies there counts.
  const std::wstring late = tags.back();
  testsupport::WriteFile(dir_.path() / "task" / FileName(late),
                         "\xFF\xFE" + text::ToUtf16Le(Content(L"from-disk")));
  ASSERT_TRUE(Thread().Start());
  for (int i = kTasks / 2; i < kTasks; ++i) {  // more while it prints
    tags.push_back(L"q" + std::to_wstring(1000 + i));
    Thread().Push(Task(tags.back()));
  }
  // Tasks are printed in the order of pushing, so the end of the last one means the end of all.
  ASSERT_TRUE(WaitFor([&] { return Ended(tags.back()); }));
  std::vector<std::wstring> expected = tags;
  // The last task of the first half has index 99. Its record said "q1099" but its file was
  // rewritten, so this tag proves that the text was read from disk.
  expected[kTasks / 2 - 1] = L"from-disk";
  EXPECT_EQ(Printed(), expected);
  // Moves go by file name and not by the tag inside, so the rewritten task is found under its own
  // name as well.
  for (const std::wstring& t : tags) EXPECT_TRUE(In("success", t)) << TV_W(t);
  EXPECT_EQ(Thread().Waiting(), 0u);
}

TEST_F(PrintThreadTest, VanishedTaskFileIsSkippedWithAnError) {
  std::vector<std::wstring> tags;
  for (int i = 0; i < static_cast<int>(kMaxQueuedInMemory) + 5; ++i) {
    tags.push_back(L"v" + std::to_wstring(100 + i));
    Thread().Push(Task(tags.back()));
  }
  // Two places past the first one beyond the bound, so its text has to be read from task/. A task
  // within the bound would print from memory, file or no file.
  const std::wstring gone = tags[kMaxQueuedInMemory + 2];
  fs::remove(dir_.path() / "task" / FileName(gone));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return Ended(tags.back()); }));
  EXPECT_EQ(Printed().size(), tags.size() - 1);
  EXPECT_FALSE(In("failed", gone));
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, FileName(gone) + " vanished from task/"), 1);
}

TEST_F(PrintThreadTest, ExceptionInOneTaskLeavesItInTaskAndGoesOn) {
  SetScript([](const std::wstring& tag, int) -> int {
    if (tag == L"boom") throw std::runtime_error("renderer blew up");
    return 1;
  });
  Thread().Push(Task(L"boom"));
  Thread().Push(Task(L"next"));
  ASSERT_TRUE(Thread().Start());
  // "next" can print only after the exception in "boom" was caught, so its success shows that the
  // thread survived.
  ASSERT_TRUE(WaitFor([&] { return In("success", L"next"); }));
  EXPECT_TRUE(In("task", L"boom"));  // the next start queues it again
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Run() GetLastError="), 1);
  // The task that threw is out of the queue although its file remains: it is not retried in this
  // run.
  EXPECT_EQ(Thread().Waiting(), 0u);
}

TEST_F(PrintThreadTest, StopLetsThePrintoutFinishAndLeavesTheQueueInTask) {
  std::mutex m;
  std::condition_variable cv;
  // A handshake under m: the script sets inside once "a" is printing, then holds the print thread
  // there until the test sets release.
  bool inside = false, release = false;
  SetScript([&](const std::wstring& tag, int) {
    if (tag == L"a") {
      std::unique_lock<std::mutex> lock(m);
      inside = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return 1;
  });
  Thread().Push(Task(L"a"));
  Thread().Push(Task(L"b"));
  Thread().Push(Task(L"c"));
  ASSERT_TRUE(Thread().Start());
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside; }));
  }
  // Taken once here, because Thread() reads thread_ without a lock and the stopper runs on another
  // thread. Stop() waits for the printout, so calling it on the test thread would block before
  // release is set.
  PrintThread& thread = Thread();
  std::thread stopper([&] { thread.Stop(); });
  // Release may come only after the stop request is in; otherwise the thread could finish "a" and
  // go on to "b".
  EXPECT_TRUE(WaitFor([&] { return thread.Stopping(); }));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  stopper.join();
  EXPECT_TRUE(In("success", L"a"));
  EXPECT_TRUE(In("task", L"b"));
  EXPECT_TRUE(In("task", L"c"));
  EXPECT_EQ(Printed(), std::vector<std::wstring>{L"a"});
}

TEST_F(PrintThreadTest, StopEndsALongPauseAtOnce) {
  std::atomic<int> attempts{0};
  // Five failures with recorded pauses bring the pause to 48 s; the sixth
  // waits for real.
  SetScript([&](const std::wstring&, int attempt) {
    // The hook is removed during the sixth attempt, before it fails, so that the pause after this
    // failure is a real one. attempts is set afterwards, so seeing 6 means the hook is already
    // gone.
    if (attempt == 6) SetRetryPauseForTest({});
    attempts = attempt;
    return 0;
  });
  Thread().Push(Task(L"a"));
  ASSERT_TRUE(Thread().Start());
  ASSERT_TRUE(WaitFor([&] { return attempts == 6; }));
  std::this_thread::sleep_for(50ms);  // into the 48 s pause
  const auto before = std::chrono::steady_clock::now();
  Thread().Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);  // far below the 48 s it would wait
  EXPECT_EQ(attempts, 6);
  EXPECT_TRUE(In("task", L"a"));
  // Doubling from 1500 ms gives 24000 ms after the fifth failure. The sixth pause was real and so
  // is not in the list.
  EXPECT_EQ(Pauses(), (std::vector<long long>{1500, 3000, 6000, 12000, 24000}));
}

// The real renderer between the thread and a printer: the first open fails
// (a printer still starting), the second prints.
struct RendererPrinterState {
  // Used by the factory and the printer on the print thread and by the test on its own, hence the
  // lock.
  std::mutex mutex;
  int opens = 0;
  std::vector<std::wstring> texts;
};
// Global because the factory is a plain function and cannot capture the fixture.
RendererPrinterState g_printer;

// Overrides just what this test needs; other operations fall back to the base class Printer.
class AcceptingPrinter : public Printer {
 public:
  int Close() override { return 1; }
  int PrintText(const std::wstring& text, const TextAttributes&) override {
    std::lock_guard<std::mutex> lock(g_printer.mutex);
    g_printer.texts.push_back(text);
    return 1;
  }
};

std::unique_ptr<Printer> FirstOpenFails(const JsonValue&, int* code) {
  std::lock_guard<std::mutex> lock(g_printer.mutex);
  // The counter goes up before the comparison, so the failed open is counted too and the test
  // expects 2 in the end.
  if (++g_printer.opens == 1) {
    if (code) *code = kOpenConnectFailed;
    return nullptr;
  }
  if (code) *code = kOpenOk;
  return std::make_unique<AcceptingPrinter>();
}

TEST_F(PrintThreadTest, RealRendererPrintsTheTaskAfterAFailedOpen) {
  SetPrintFunctionForTest({});
  SetPrinterFactoryForTest(&FirstOpenFails);
  auto tpl = std::make_shared<PrintTemplate>();
  ASSERT_EQ(LoadTemplateText(*tpl, L"{width:80, general:[{value:'tbl_name', format:'Table %s'}]}"), 1);
  PutTemplateForTest(L"send_order_80", tpl);  // found before send_order for 80 mm paper
  Thread().Push(Task(L"a"));
  ASSERT_TRUE(Thread().Start());
  const bool printed = WaitFor([&] { return In("success", L"a"); });
  // The thread is ended and the factory taken back before the first assertion, since a failing
  // ASSERT leaves the test at once. From here on the lists no longer change either.
  thread_.reset();
  SetPrinterFactoryForTest(nullptr);
  ASSERT_TRUE(printed);
  std::lock_guard<std::mutex> lock(g_printer.mutex);
  EXPECT_EQ(g_printer.opens, 2);
  ASSERT_FALSE(g_printer.texts.empty());
  EXPECT_EQ(g_printer.texts.front(), L"Table A1");
  EXPECT_EQ(CountExact(log4cplus::WARN_LOG_LEVEL, "Print failed 1, a.pf"), 1);
  // 1500 ms after the failed open, then the usual 500 ms after the printed ticket.
  EXPECT_EQ(Pauses(), (std::vector<long long>{1500, 500}));
}

}  // namespace
