// The voice calls of the TV board: a worker thread that finds the pending
// calls of ixo_call (on its own database connection) and speaks
// "请%d号顾客取餐" for each, VoiceTimes times, VoiceInterval seconds apart.
//
// The thread never touches a window. A database error on it is logged and
// reaches the screen, if at all, through the notifier (one box at a time),
// never one box every pass while the server is down.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace calls {

// [CALL] VoiceTimes (default 3), VoiceInterval (default 30 s) and
// RepeatVoice (default 0) of config.ini.
struct VoiceSettings {
  int times = 3;
  int interval = 30;
  int repeat = 0;
};
VoiceSettings ReadVoiceSettings();

// One pending order number: calls still to make, and the wall time of the
// last one in seconds since 1970 (0 = never).
struct CallEntry {
  int remaining = 0;
  std::int64_t lastCall = 0;
  bool operator==(const CallEntry&) const = default;
};
using CallTable = std::map<int, CallEntry>;

// One pass over the table at time now: every entry whose last call is older
// than now - interval and that has calls left is handed to speak (the text
// 295 formatted with its number); when speak takes it, the entry is counted.
// Entries with no calls left are removed. Returns the numbers spoken, in
// ascending order.
std::vector<int> RunVoicePass(CallTable& table, std::int64_t now, const VoiceSettings& settings,
                              const std::function<bool(const std::wstring&)>& speak);

// The thread. Start() once (a second call does nothing and returns false);
// Stop() ends it after the pause it is in and joins it; in a statement it
// waits at most 2 s, then lets the thread go: it ends after the statement's
// time-out without speaking, marking or showing anything more.
class VoiceCallThread {
 public:
  struct Hooks {
    // Replaceable for tests: the wall time in seconds, the speech call (when
    // set, InitSpeech is not run) and the pause between passes. Empty: the
    // wall clock, SpeakText, and a 3 s wait that Stop() cuts short; after
    // a replaced pause the thread ends as soon as it sees Stop().
    std::function<std::int64_t()> now;
    std::function<bool(const std::wstring&)> speak;
    std::function<void(std::chrono::milliseconds)> pause;
  };
  VoiceCallThread();
  explicit VoiceCallThread(Hooks hooks);
  ~VoiceCallThread();  // stops and joins
  VoiceCallThread(const VoiceCallThread&) = delete;
  VoiceCallThread& operator=(const VoiceCallThread&) = delete;

  bool Start();
  void Stop();
  bool IsRunning() const;
  // Passes completed so far (tests wait on it).
  int Passes() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// Threads that Stop() let go (each in a statement against a server that did
// not answer) end after the statement's time-out: the program waits for
// them at exit, before its services and static objects go. True when none
// is left after at most limit.
bool WaitForStoppedVoiceCalls(std::chrono::milliseconds limit);

}  // namespace calls
