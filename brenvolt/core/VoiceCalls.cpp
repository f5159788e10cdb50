// The TV board's voice calls. The worker thread owns its database manager
// (its own connection) and its call table; it never touches a window. The
// one message it may show, that the database cannot be read, is posted to
// the notifier: the thread never waits for a user to press OK.
#include "brenvolt/core/VoiceCalls.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace calls {

namespace {

constexpr std::chrono::milliseconds kPassPause{3000};
// How long Stop() waits for a statement the thread is in. The window stops
// the thread when it closes: a server that hangs must not freeze it for the
// connection's read time-out.
constexpr std::chrono::milliseconds kStopWait{2000};
// A server that comes and goes must not stack boxes on an unattended board:
// at most one box in this time, every outage logged all the same.
constexpr std::chrono::minutes kBoxSpacing{10};

// The threads that Stop() let go while they were in a statement: the
// program waits for them before its services and static objects go.
// Never destroyed, so that a thread that ends late finds it.
struct Outstanding {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};
Outstanding& LetGo() {
  static Outstanding* outstanding = new Outstanding;
  return *outstanding;
}
constexpr unsigned kTextCallCustomer = 295;

}  // namespace

VoiceSettings ReadVoiceSettings() {
  VoiceSettings s;
  s.times = settings::Read(settings::kVoiceTimes);
  s.interval = settings::Read(settings::kVoiceInterval);
  s.repeat = settings::Read(settings::kRepeatVoice);
  return s;
}

std::vector<int> RunVoicePass(CallTable& table, std::int64_t now, const VoiceSettings& settings,
                              const std::function<bool(const std::wstring&)>& speak) {
  std::vector<int> spoken;
  const std::wstring text295 = g_Language.GetString(kTextCallCustomer);
  for (auto it = table.begin(); it != table.end();) {
    CallEntry& entry = it->second;
    if (entry.lastCall < now - settings.interval && entry.remaining > 0) {
      // Speech that is not ready takes nothing: the call is neither counted
      // nor marked, and the next pass tries again.
      if (speak(board::FormatCallText(text295, it->first))) {
        entry.lastCall = now;
        --entry.remaining;
        spoken.push_back(it->first);
      }
    }
    if (entry.remaining <= 0)
      it = table.erase(it);
    else
      ++it;
  }
  return spoken;
}

// ---------------------------------------------------------------------------
// The thread

struct VoiceCallThread::State {
  Hooks hooks;

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool started = false;
  bool finished = false;  // Run() has returned
  bool letGo = false;     // Stop() stopped waiting for it (counted in LetGo())

  std::atomic<bool> running{false};
  std::atomic<int> passes{0};
  std::thread worker;

  bool Stopping() const {
    std::lock_guard lock(mutex);
    return stop;
  }

  // The real pause: over at once when Stop() is called.
  void WaitOrStop(std::chrono::milliseconds ms) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, ms, [&] { return stop; });
  }

  void Pause(std::chrono::milliseconds ms) {
    if (hooks.pause)
      hooks.pause(ms);
    else
      WaitOrStop(ms);
  }

  std::int64_t Now() const {
    if (hooks.now) return hooks.now();
    return static_cast<std::int64_t>(std::time(nullptr));
  }

  bool Speak(const std::wstring& text) const {
    if (hooks.speak) return hooks.speak(text);
    return SpeakText(text);
  }

  void Run();
};

void VoiceCallThread::State::Run() {
  // Failures of this manager's statements: logged, and one box at the start
  // of an outage that is not a lost connection (the board itself waits for
  // the server then, and a box would stay on the screen after it is back);
  // the passes after it log at debug level only, and the first pass that
  // works again says so once.
  bool outage = false;
  int failedPasses = 0;
  bool passFailed = false;
  std::optional<clk::TimePoint> lastBox;

  CDBManager db;
  db.SetFailureSink([&](const std::wstring& error, const std::wstring& sql, bool lostConnection) {
    passFailed = true;
    // A statement that ends after Stop() (a server that hung) tells nobody.
    if (Stopping()) return;
    if (outage) {
      LOG4CPLUS_DEBUG(g_Logger, "VoiceCallThread: statement failed again: " << TV_W(error));
      return;
    }
    outage = true;
    LOG4CPLUS_ERROR(g_Logger, "VoiceCallThread: statement failed, the calls wait for the database: "
                                  << TV_W(error) << " [" << TV_W(sql) << "]");
    if (lostConnection) return;
    const clk::TimePoint now = clk::Now();
    if (lastBox && now - *lastBox < kBoxSpacing) return;
    lastBox = now;
    MessageRequest box;
    box.text = error + L"\n" + sql;
    box.style = MB_OK | MB_ICONWARNING;
    PostMessageBox(box);
  });

  db.LoadSettings();
  if (Stopping()) return;
  const VoiceSettings settings = ReadVoiceSettings();
  if (settings.times <= 0) {
    LOG4CPLUS_INFO(g_Logger, "VoiceCallThread: VoiceTimes is " << settings.times << ", the board does not speak");
    return;
  }
  LOG4CPLUS_INFO(g_Logger, "VoiceCallThread: calls spoken " << settings.times << " times, " << settings.interval
                                                           << " s apart, repeat " << settings.repeat
                                                           << ", since " << TV_W(db.m_strStartTime));
  // A replaced speech call stands for the whole speech layer.
  if (!hooks.speak && !InitSpeech())
    LOG4CPLUS_WARN(g_Logger, "VoiceCallThread: speech is not ready, calls wait until it is");

  CallTable table;
  bool reconnect = false;
  while (!Stopping()) {
    passFailed = false;
    // The window start could not be read when the server was away at
    // start-up: without it every call ever made would be spoken.
    if (reconnect) passFailed = !db.Reconnect();
    if (!passFailed && db.m_strStartTime.empty()) {
      db.LoadDayStart();
      if (db.m_strStartTime.empty()) {
        passFailed = true;
        if (!outage) {
          outage = true;
          LOG4CPLUS_ERROR(g_Logger, "VoiceCallThread: the display window's start cannot be read, no calls yet");
        }
      }
    }

    std::map<int, std::pair<int, int>> pending;
    const bool read = !passFailed && db.GetPendingCalls(pending, settings.times);
    // Nothing is spoken or marked for a board that has closed meanwhile.
    if (Stopping()) break;
    if (read) {
      for (const auto& [number, entry] : pending) table[number] = CallEntry{entry.first, entry.second};
      const std::vector<int> spoken =
          RunVoicePass(table, Now(), settings, [this](const std::wstring& text) { return Speak(text); });
      if (!spoken.empty()) db.SetCallNotify(spoken, settings.repeat != 0 ? 0 : 2);
    }

    if (passFailed) {
      ++failedPasses;
      reconnect = true;
    } else if (outage) {
      LOG4CPLUS_INFO(g_Logger, "VoiceCallThread: the database answers again after " << failedPasses
                                                                                  << " failed passes");
      outage = false;
      failedPasses = 0;
      reconnect = false;
    } else {
      reconnect = false;
    }
    passes.fetch_add(1);
    Pause(kPassPause);
  }
}

VoiceCallThread::VoiceCallThread() : VoiceCallThread(Hooks{}) {}

VoiceCallThread::VoiceCallThread(Hooks hooks) : m_state(std::make_shared<State>()) {
  m_state->hooks = std::move(hooks);
}

VoiceCallThread::~VoiceCallThread() { Stop(); }

bool VoiceCallThread::Start() {
  State& s = *m_state;
  {
    std::lock_guard lock(s.mutex);
    if (s.started) return false;
    s.started = true;
  }
  s.running.store(true);
  // The thread shares the state: it may outlive this object (see Stop).
  s.worker = std::thread([state = m_state] {
    try {
      state->Run();
    } catch (const std::exception& e) {
      LOG4CPLUS_ERROR(g_Logger, "VoiceCallThread ended: " << e.what());
    }
    state->running.store(false);
    bool letGo = false;
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      letGo = state->letGo;
    }
    state->changed.notify_all();
    if (letGo) {
      Outstanding& o = LetGo();
      {
        std::lock_guard lock(o.mutex);
        --o.count;
      }
      o.ended.notify_all();
    }
  });
  return true;
}

void VoiceCallThread::Stop() {
  State& s = *m_state;
  bool finished = false;
  {
    std::unique_lock lock(s.mutex);
    s.stop = true;
    s.changed.notify_all();
    if (!s.worker.joinable()) return;  // never started, or stopped before
    finished = s.changed.wait_for(lock, kStopWait, [&] { return s.finished; });
    if (!finished) {
      // Counted before the thread can see letGo, so its end always finds it.
      std::lock_guard outstanding(LetGo().mutex);
      ++LetGo().count;
      s.letGo = true;
    }
  }
  if (finished) {
    s.worker.join();
    return;
  }
  // In a statement against a server that does not answer: the thread ends
  // on its own after the statement's time-out (it sees the stop request),
  // with the state it shares kept alive; the window does not wait for it.
  LOG4CPLUS_WARN(g_Logger, "VoiceCallThread: still in a database statement after "
                               << kStopWait.count() << " ms; it ends after the statement's time-out");
  s.worker.detach();
}

bool WaitForStoppedVoiceCalls(std::chrono::milliseconds limit) {
  Outstanding& o = LetGo();
  std::unique_lock lock(o.mutex);
  if (o.count == 0) return true;
  LOG4CPLUS_INFO(g_Logger, "waiting for " << o.count << " voice-call thread(s) to end their database statement");
  const bool ended = o.ended.wait_for(lock, limit, [&] { return o.count == 0; });
  if (!ended) LOG4CPLUS_ERROR(g_Logger, "a voice-call thread is still in its database statement at exit");
  return ended;
}

bool VoiceCallThread::IsRunning() const { return m_state->running.load(); }

int VoiceCallThread::Passes() const { return m_state->passes.load(); }

}  // namespace calls
