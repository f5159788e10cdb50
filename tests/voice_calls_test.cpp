// The TV board's voice calls: one pass over the call table, and the thread
// against the POS database with a replaced clock, speech call and pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/core/VoiceCalls.h"
#include "platform/Notifier.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

using namespace std::chrono_literals;
using calls::CallEntry;
using calls::CallTable;
using testsupport::LogCapture;

std::wstring CallText(int number) { return board::FormatCallText(g_Language.GetString(295), number); }

// ---- one pass ------------------------------------------------------------------

struct PassCase {
  const char* what;
  CallTable before;
  int interval;
  std::vector<int> refused;  // numbers the speech call does not take
  std::vector<int> spoken;
  CallTable after;
};

constexpr std::int64_t kNow = 1'000'000;

TEST(VoicePass, SpeaksWhatIsDueAndCountsWhatSpeechTook) {
  const PassCase cases[] = {
      {"new calls, in ascending order", {{30, {2, 0}}, {4, {2, 0}}, {12, {1, 0}}}, 30, {}, {4, 12, 30},
       {{4, {1, kNow}}, {30, {1, kNow}}}},
      {"called 30 s ago is not yet due", {{5, {1, kNow - 30}}}, 30, {}, {}, {{5, {1, kNow - 30}}}},
      {"called 31 s ago is due", {{5, {1, kNow - 31}}}, 30, {}, {5}, {}},
      {"interval 0 calls again at once", {{5, {2, kNow - 1}}}, 0, {}, {5}, {{5, {1, kNow}}}},
      {"no calls left: removed unspoken", {{5, {0, 0}}, {6, {-1, 0}}}, 30, {}, {}, {}},
      {"speech refuses: nothing counted, kept", {{5, {1, 0}}}, 30, {5}, {}, {{5, {1, 0}}}},
      {"speech refuses one of two", {{5, {1, 0}}, {6, {1, 0}}}, 30, {5}, {6}, {{5, {1, 0}}}},
      {"number 0 (not numeric) is spoken as 0", {{0, {1, 0}}}, 30, {}, {0}, {}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    CallTable table = c.before;
    std::vector<std::wstring> texts;
    calls::VoiceSettings settings;
    settings.interval = c.interval;
    const std::vector<int> spoken = calls::RunVoicePass(table, kNow, settings, [&](const std::wstring& text) {
      for (int n : c.refused)
        if (text == CallText(n)) return false;
      texts.push_back(text);
      return true;
    });
    EXPECT_EQ(c.spoken, spoken);
    std::vector<std::wstring> expectedTexts;
    for (int n : c.spoken) expectedTexts.push_back(CallText(n));
    EXPECT_EQ(expectedTexts, texts);
    EXPECT_EQ(c.after.size(), table.size());
    EXPECT_TRUE(c.after == table);
  }
}

// ---- the thread ------------------------------------------------------------------

// Waits (bounded) for a condition the thread brings about.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class VoiceCallThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);  // also after a test that failed while it was away
    testdb::ResetDatabase();
    ASSERT_TRUE(db_.Connect(false));
    ASSERT_TRUE(db_.PrepareTables());
    db_.LoadDayStart();
  }

  void Settings(int times, int interval, int repeat) {
    ASSERT_TRUE(settings::Write(settings::kVoiceTimes, times));
    ASSERT_TRUE(settings::Write(settings::kVoiceInterval, interval));
    ASSERT_TRUE(settings::Write(settings::kRepeatVoice, repeat));
  }

  // Every pause moves the clock on by the real pause's 3 s.
  calls::VoiceCallThread::Hooks Hooks() {
    calls::VoiceCallThread::Hooks h;
    h.now = [this] { return clock_.load(); };
    h.speak = [this](const std::wstring& text) {
      std::lock_guard lock(mutex_);
      spoken_.push_back({clock_.load(), text});
      return speechReady_.load();
    };
    h.pause = [this](std::chrono::milliseconds ms) {
      clock_ += ms.count() / 1000;
      std::this_thread::sleep_for(1ms);
    };
    return h;
  }

  struct Spoken {
    std::int64_t at;
    std::wstring text;
  };
  std::vector<Spoken> SpokenCalls() {
    std::lock_guard lock(mutex_);
    return spoken_;
  }

  // A kitchen screen calls order headId (check number = headId).
  void Call(int headId) {
    CDataOrder order;
    order.head.GetField(L"order_head_id") = std::to_wstring(headId);
    order.head.GetField(L"check_id") = L"1";
    order.head.GetField(L"check_number") = std::to_wstring(headId);
    db_.CallCustomer(&order);
  }

  // The server goes away for the program: its connections are cut and the
  // data source cannot be reached until WriteDsn(true).
  static void ServerAway() {
    testdb::WriteDsn(false);
    for (const testdb::Row& r : testdb::Query("SELECT id FROM information_schema.processlist WHERE user='" +
                                              testdb::User() + "' AND id <> CONNECTION_ID()"))
      testdb::Exec("KILL CONNECTION " + *r[0]);
  }

  std::string Notify(int headId) {
    return testdb::Scalar("SELECT IFNULL(notify,'NULL') FROM ixo_call WHERE order_head_id=" + std::to_string(headId));
  }

  testsupport::TempDir dir_{"voice_calls"};
  testsupport::ScopedCwd cwd_{dir_.path()};
  testsupport::RecordingNotifier notes_;
  CDBManager db_;
  std::atomic<std::int64_t> clock_{kNow};
  std::atomic<bool> speechReady_{true};
  std::mutex mutex_;
  std::vector<Spoken> spoken_;
};

TEST_F(VoiceCallThreadTest, VoiceTimesZeroEndsTheThreadUnspoken) {
  for (int times : {0, -1}) {
    SCOPED_TRACE(times);
    Settings(times, 30, 0);
    Call(21);
    calls::VoiceCallThread thread(Hooks());
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(0, thread.Passes());
    EXPECT_TRUE(SpokenCalls().empty());
    EXPECT_EQ("1", Notify(21));
  }
}

struct RepeatCase {
  int repeat;
  const char* notifyAfter;   // the row once the call has been spoken
  size_t spokenAfterRecall;  // calls spoken in all after Call is pressed again
};

TEST_F(VoiceCallThreadTest, ACallIsSpokenTimesOverAtTheIntervalThenAsRepeatSays) {
  for (const RepeatCase& c : {RepeatCase{0, "2", 2}, RepeatCase{1, "0", 4}}) {
    SCOPED_TRACE(c.repeat);
    testdb::Exec("DELETE FROM ixo_call");
    {
      std::lock_guard lock(mutex_);
      spoken_.clear();
    }
    Settings(2, 30, c.repeat);
    Call(21);
    calls::VoiceCallThread thread(Hooks());
    ASSERT_TRUE(thread.Start());

    ASSERT_TRUE(WaitFor([&] { return SpokenCalls().size() >= 2; }));
    std::vector<Spoken> spoken = SpokenCalls();
    EXPECT_EQ(CallText(21), spoken[0].text);
    EXPECT_EQ(CallText(21), spoken[1].text);
    // At once in the first pass, then in the first pass more than 30 s on
    // (passes are 3 s apart).
    EXPECT_EQ(kNow, spoken[0].at);
    EXPECT_EQ(kNow + 33, spoken[1].at);

    // Some passes later nothing more has been said.
    int passes = thread.Passes();
    ASSERT_TRUE(WaitFor([&] { return thread.Passes() >= passes + 20; }));
    EXPECT_EQ(2u, SpokenCalls().size());
    EXPECT_EQ(c.notifyAfter, Notify(21));

    Call(21);
    passes = thread.Passes();
    ASSERT_TRUE(WaitFor([&] { return thread.Passes() >= passes + 30; }));
    EXPECT_EQ(c.spokenAfterRecall, SpokenCalls().size());
    EXPECT_EQ(c.notifyAfter, Notify(21));
    thread.Stop();
    clock_ = kNow;
  }
}

TEST_F(VoiceCallThreadTest, ThreeCallsOfOnePassAreSpokenInAscendingOrder) {
  // Real speech, synthesised into memory: the order the engine spoke them in.
  std::mutex mutex;
  std::vector<std::wstring> synthesised;
  speech::ResetForTest();
  speech::SetRetrievalMode([&](speech::Utterance&& u) {
    std::lock_guard lock(mutex);
    synthesised.push_back(u.text);
  });
  Settings(1, 30, 0);
  for (int number : {30, 4, 12}) Call(number);

  calls::VoiceCallThread::Hooks hooks = Hooks();
  hooks.speak = nullptr;  // SpeakText
  calls::VoiceCallThread thread(hooks);
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return synthesised.size() >= 3;
  }, 60s));
  ASSERT_TRUE(WaitFor([&] { return Notify(4) == "2" && Notify(12) == "2" && Notify(30) == "2"; }));
  thread.Stop();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ((std::vector<std::wstring>{CallText(4), CallText(12), CallText(30)}), synthesised);
  }
  speech::ResetForTest();
}

// Orders known by a name only (no check number) are called as 0, and the
// mark after speaking finds them: spoken VoiceTimes times, not every pass.
TEST_F(VoiceCallThreadTest, ACallWithoutACheckNumberIsSpokenAsZeroAndMarked) {
  Settings(1, 30, 0);
  CDataOrder order;
  order.head.GetField(L"order_head_id") = L"41";
  order.head.GetField(L"check_id") = L"1";
  order.head.GetField(L"check_name") = L"Mia";
  ASSERT_TRUE(db_.CallCustomer(&order));
  // A row an older program wrote without a number.
  testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, check_number, src, notify, create_time) "
               "VALUES (42, 1, NULL, 0, 1, NOW())");
  calls::VoiceCallThread thread(Hooks());
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(WaitFor([&] { return Notify(41) == "2" && Notify(42) == "2"; }));
  const int passes = thread.Passes();
  ASSERT_TRUE(WaitFor([&] { return thread.Passes() >= passes + 10; }));
  thread.Stop();
  const std::vector<Spoken> spoken = SpokenCalls();
  ASSERT_EQ(1u, spoken.size());  // both are number 0: one entry, one call
  EXPECT_EQ(CallText(0), spoken[0].text);
}

TEST_F(VoiceCallThreadTest, SpeechNotReadyLeavesTheCallPending) {
  Settings(1, 30, 0);
  speechReady_ = false;
  Call(21);
  calls::VoiceCallThread thread(Hooks());
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(WaitFor([&] { return thread.Passes() >= 3; }));
  EXPECT_EQ("1", Notify(21));
  EXPECT_GE(SpokenCalls().size(), 3u);  // offered again every pass

  speechReady_ = true;
  ASSERT_TRUE(WaitFor([&] { return Notify(21) == "2"; }));
}

TEST_F(VoiceCallThreadTest, ADatabaseOutageGivesNoBoxAndTheCallsGoOn) {
  LogCapture log;
  Settings(1, 30, 0);
  Call(21);
  calls::VoiceCallThread thread(Hooks());
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(WaitFor([&] { return Notify(21) == "2"; }));

  ServerAway();
  int passes = thread.Passes();
  // Many passes against a server that cannot be reached.
  EXPECT_TRUE(WaitFor([&] { return thread.Passes() >= passes + 20; }));
  testdb::WriteDsn(true);
  ASSERT_TRUE(db_.Reconnect());
  Call(22);
  EXPECT_TRUE(WaitFor([&] { return Notify(22) == "2"; }));
  EXPECT_TRUE(thread.IsRunning());

  // A server that comes and goes: every outage is logged, but no box is
  // left on the board (it waits for the server behind its own window).
  ServerAway();
  passes = thread.Passes();
  EXPECT_TRUE(WaitFor([&] { return thread.Passes() >= passes + 3; }));
  testdb::WriteDsn(true);
  ASSERT_TRUE(db_.Reconnect());
  Call(23);
  EXPECT_TRUE(WaitFor([&] { return Notify(23) == "2"; }));
  thread.Stop();

  EXPECT_EQ(0u, notes_.count());
  EXPECT_EQ(2, log.Count(log4cplus::ERROR_LOG_LEVEL, "the calls wait for the database"));
  EXPECT_EQ(2, log.Count(log4cplus::INFO_LOG_LEVEL, "the database answers again"));
  std::vector<Spoken> spoken = SpokenCalls();
  ASSERT_EQ(3u, spoken.size());
  EXPECT_EQ(CallText(22), spoken[1].text);
  EXPECT_EQ(CallText(23), spoken[2].text);
}

// A notifier whose boxes stay open until the test ends, as a modal box on a
// user-interface thread that is busy stopping the thread would: a caller of
// Show waits for ever; a poster only leaves its box.
class HeldNotifier : public INotifier {
 public:
  HeldNotifier() : previous_(GetNotifier()) { SetNotifier(this); }
  ~HeldNotifier() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ == 0; });
    SetNotifier(previous_);
  }
  int Show(const MessageRequest&) override {
    std::unique_lock lock(mutex_);
    ++shown_;
    ++waiting_;
    changed_.wait(lock, [&] { return released_; });
    --waiting_;
    changed_.notify_all();
    return IDOK;
  }
  void Post(const MessageRequest&) override {
    std::lock_guard lock(mutex_);
    ++posted_;
  }
  int Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int Posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int shown_ = 0, posted_ = 0, waiting_ = 0;
  bool released_ = false;
  INotifier* previous_;
};

TEST_F(VoiceCallThreadTest, TheDatabaseBoxIsPostedSoStopNeverWaitsForIt) {
  // The window stops the thread on the user-interface thread, the thread a
  // box waits for: a thread waiting for its box there would freeze it.
  HeldNotifier box;
  Settings(1, 30, 0);
  auto thread = std::make_unique<calls::VoiceCallThread>(Hooks());
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitFor([&] { return thread->Passes() >= 1; }));
  // A failure that is no lost connection: the board does not wait for it,
  // so the user is told.
  testdb::Exec("RENAME TABLE ixo_call TO ixo_call_away");
  ASSERT_TRUE(WaitFor([&] { return box.Posted() == 1; }));
  const int passes = thread->Passes();
  EXPECT_TRUE(WaitFor([&] { return thread->Passes() >= passes + 5; }));  // not waiting for the box

  const auto before = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(1, box.Posted());
  EXPECT_EQ(0, box.Shown());
}

// A server that hangs in the middle of a pass (it keeps the connection and
// answers nothing): Stop returns within its bound, and the thread ends by
// itself once the server answers again.
TEST_F(VoiceCallThreadTest, StopDoesNotWaitOutAStatementOfAHangingServer) {
  LogCapture log;
  Settings(1, 30, 0);
  // The thread outlives its object here: its hooks share nothing with the
  // fixture but the count of its pauses.
  auto pauses = std::make_shared<std::atomic<int>>(0);
  calls::VoiceCallThread::Hooks hooks;
  hooks.now = [] { return kNow; };
  hooks.speak = [](const std::wstring&) { return true; };
  hooks.pause = [pauses](std::chrono::milliseconds) {
    ++*pauses;
    std::this_thread::sleep_for(1ms);
  };
  auto thread = std::make_unique<calls::VoiceCallThread>(hooks);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitFor([&] { return thread->Passes() >= 2; }));
  int pausesAtStop = 0;
  {
    testdb::PausedServer hang;
    std::this_thread::sleep_for(200ms);  // the next pass is in its statement
    pausesAtStop = pauses->load();
    const auto before = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
  }
  EXPECT_EQ(1, log.Count(log4cplus::WARN_LOG_LEVEL, "still in a database statement"));
  // The server answers again: the thread ends without finishing its pass
  // (nothing spoken or marked for a board that has gone), and the program's
  // exit finds it ended.
  EXPECT_TRUE(calls::WaitForStoppedVoiceCalls(20s));
  EXPECT_EQ(pausesAtStop, pauses->load());
  EXPECT_TRUE(calls::WaitForStoppedVoiceCalls(0ms));
}

TEST_F(VoiceCallThreadTest, StartedWhileTheServerIsAwayItWaitsForTheWindowStart) {
  // Without the window's start every call ever made would count as new.
  LogCapture log;
  Settings(1, 30, 0);
  testdb::Exec("INSERT INTO ixo_call (order_head_id, check_id, check_number, src, notify, create_time) "
               "VALUES (20, 1, 20, 0, 1, NOW() - INTERVAL 9 HOUR)");
  testdb::WriteDsn(false);
  calls::VoiceCallThread thread(Hooks());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(WaitFor([&] { return thread.Passes() >= 5; }));
  EXPECT_TRUE(SpokenCalls().empty());
  testdb::WriteDsn(true);
  Call(21);
  EXPECT_TRUE(WaitFor([&] { return Notify(21) == "2"; }));
  thread.Stop();

  const std::vector<Spoken> spoken = SpokenCalls();
  ASSERT_EQ(1u, spoken.size());
  EXPECT_EQ(CallText(21), spoken[0].text);
  EXPECT_EQ("1", Notify(20));
  EXPECT_EQ(1, log.Count(log4cplus::ERROR_LOG_LEVEL, "start cannot be read"));
  EXPECT_EQ(0u, notes_.count());  // nothing but the log while the window start is unknown
}

TEST_F(VoiceCallThreadTest, StartsOnceAndStopCutsTheRealPauseShort) {
  Settings(1, 30, 0);
  calls::VoiceCallThread::Hooks hooks = Hooks();
  hooks.pause = nullptr;  // the real 3 s wait
  calls::VoiceCallThread thread(hooks);
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());
  ASSERT_TRUE(WaitFor([&] { return thread.Passes() >= 1; }));
  const auto before = std::chrono::steady_clock::now();
  thread.Stop();
  // Well inside the pause it was waiting in.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(1, thread.Passes());
  thread.Stop();  // again: nothing
  EXPECT_FALSE(thread.Start());  // a stopped thread does not start again
}

TEST_F(VoiceCallThreadTest, DestructionStopsARunningThread) {
  Settings(1, 30, 0);
  calls::VoiceCallThread::Hooks hooks = Hooks();
  hooks.pause = nullptr;
  auto thread = std::make_unique<calls::VoiceCallThread>(hooks);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitFor([&] { return thread->Passes() >= 1; }));
  thread.reset();  // stops and joins: a joinable std::thread destroyed would end the program
  SUCCEED();
}

}  // namespace
