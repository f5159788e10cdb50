#include "brenvolt/core/Speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

std::shared_ptr<SpeechEngine> g_pVoice;
std::atomic<bool> g_bSpeechReady{false};

namespace {

log4cplus::Logger Logger() {
  logging::Initialize();
  return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));
}

std::string StatusText(espeak_ng_STATUS status) {
  char buf[256] = {0};
  espeak_ng_GetStatusCodeMessage(status, buf, sizeof buf);
  return buf;
}

struct VoiceInfo {
  std::wstring name;
  std::string identifier;  // file of the voice under espeak-ng-data/voices
};

}  // namespace

class SpeechEngine {
 public:
  explicit SpeechEngine(speech::UtteranceSink sink) : sink_(std::move(sink)) {}
  ~SpeechEngine() { Stop(); }
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // Starts the thread and espeak-ng on it; false when either fails.
  bool Start() {
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    try {
      thread_ = std::thread([this, p = std::move(started)]() mutable { Run(std::move(p)); });
    } catch (const std::system_error& e) {
      LOG4CPLUS_ERROR(Logger(), "cannot start the speech thread: " << e.what());
      return false;
    }
    if (result.get()) return true;
    thread_.join();
    return false;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // stopped from its own work: it ends when that returns
    } else {
      thread_.join();
    }
  }

  bool Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && !stop_;
  }

  bool Queue(std::wstring text) {
    return Post([this, t = std::move(text)] { Speak(t); });
  }

  // Runs fn on the speech thread and waits for its result; nullopt when the
  // engine stopped first.
  template <typename R>
  std::optional<R> Call(std::function<R()> fn) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> result = task->get_future();
    if (!Post([task] { (*task)(); })) return std::nullopt;
    try {
      return result.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // dropped when the engine stopped
    }
  }

  bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return (tasks_.empty() && !busy_) || !running_; });
  }

  // ---- what runs on the speech thread ----

  std::optional<std::vector<VoiceInfo>> ListVoices() {
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    if (!voices || !voices[0]) return std::nullopt;
    std::vector<VoiceInfo> list;
    for (const espeak_VOICE** v = voices; *v; ++v) {
      if (!(*v)->name || !(*v)->identifier) continue;
      list.push_back({text::FromUtf8((*v)->name), (*v)->identifier});
    }
    return list;
  }

  bool SetVoice(const VoiceInfo& voice) {
    // By its file, so that two voices of one name cannot be mixed up.
    espeak_ng_STATUS st = espeak_ng_SetVoiceByName(voice.identifier.c_str());
    if (st != ENS_OK) {
      LOG4CPLUS_ERROR(Logger(), "cannot choose the voice " << TV_W(voice.name) << ": " << StatusText(st));
      return false;
    }
    voiceName_ = voice.name;
    espeak_ng_SetParameter(espeakVOLUME, volume_, 0);
    return true;
  }

  // With no voice configured the program speaks in the language of its
  // screens, as a system whose own language that is would: espeak-ng's
  // built-in default is English, which cannot read the Chinese call texts.
  // Of the Mandarin voices only the pinyin one reads numbers as Chinese.
  void SetDefaultVoice(bool english) {
    const char* preferred = english ? ESPEAKNG_DEFAULT_VOICE : "cmn-latn-pinyin";
    if (espeak_ng_SetVoiceByName(preferred) == ENS_OK ||
        espeak_ng_SetVoiceByName(ESPEAKNG_DEFAULT_VOICE) == ENS_OK) {
      espeak_VOICE* v = espeak_GetCurrentVoice();
      voiceName_ = v && v->name ? text::FromUtf8(v->name) : text::FromUtf8(ESPEAKNG_DEFAULT_VOICE);
    }
    espeak_ng_SetParameter(espeakVOLUME, volume_, 0);
  }

  void SetVolume(int volume) {
    volume_ = volume;
    espeak_ng_SetParameter(espeakVOLUME, volume_, 0);
  }

 private:
  using Task = std::function<void()>;

  bool Post(Task task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_ || stop_) return false;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
  }

  static int OnSamples(short* wav, int count, espeak_EVENT*) {
    if (current_ && wav && count > 0 && current_->sink_) current_->samples_.insert(current_->samples_.end(), wav, wav + count);
    return 0;  // go on
  }

  bool InitEngine() {
    // espeak-ng starts once per process: after espeak_ng_Terminate a second
    // espeak_ng_Initialize leaves synthesis hanging. A later engine thread
    // takes over the started library (engines never overlap), and the
    // library's memory goes with the process.
    static bool libraryStarted = false;
    espeak_ng_STATUS st = ENS_OK;
    if (!libraryStarted) {
      espeak_ng_InitializePath(nullptr);
      espeak_ng_ERROR_CONTEXT context = nullptr;
      st = espeak_ng_Initialize(&context);
      if (st != ENS_OK) {
        LOG4CPLUS_ERROR(Logger(), "espeak-ng cannot start: " << StatusText(st));
        espeak_ng_ClearErrorContext(&context);
        return false;
      }
      libraryStarted = true;
    }
    audio_ = !sink_;
    st = espeak_ng_InitializeOutput(audio_ ? static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO)
                                           : ENOUTPUT_MODE_SYNCHRONOUS,
                                    0, nullptr);
    if (st != ENS_OK && audio_) {
      NoAudio(st);
      st = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    }
    if (st != ENS_OK) {
      LOG4CPLUS_ERROR(Logger(), "espeak-ng has no output: " << StatusText(st));
      return false;
    }
    espeak_SetSynthCallback(&SpeechEngine::OnSamples);
    SetDefaultVoice(true);  // until InitSpeech chooses by language
    return true;
  }

  void NoAudio(espeak_ng_STATUS st) {
    audio_ = false;
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      LOG4CPLUS_WARN(Logger(), "no audio device (" << StatusText(st) << "): speech is not played");
  }

  void Speak(const std::wstring& s) {
    std::string utf8 = text::ToUtf8(s);
    samples_.clear();
    espeak_ng_STATUS st =
        espeak_ng_Synthesize(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    // Always: it also clears the error that espeak-ng keeps from a failed call.
    espeak_ng_STATUS done = espeak_ng_Synchronize();
    if (st == ENS_OK) st = done;
    if (st == ENS_AUDIO_ERROR && audio_) {
      // The device went away or was never there: go on without sound.
      NoAudio(st);
      st = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
      if (st == ENS_OK) return;
    }
    if (st != ENS_OK) {
      LOG4CPLUS_ERROR(Logger(), "cannot speak " << TV_W(s) << ": " << StatusText(st));
      g_bSpeechReady = false;  // as a failed speak: not ready until the next InitSpeech
      return;
    }
    if (sink_) {
      speech::Utterance u;
      u.text = s;
      u.voice = voiceName_;
      u.volume = volume_;
      u.sampleRate = espeak_ng_GetSampleRate();
      u.samples = std::move(samples_);
      samples_.clear();
      sink_(std::move(u));
    }
  }

  void Run(std::promise<bool> started) {
    current_ = this;
    bool ok = InitEngine();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = ok;
    }
    started.set_value(ok);
    if (!ok) return;

    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        busy_ = false;
        idle_.notify_all();
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (stop_) break;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
      }
      task();
    }

    std::deque<Task> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      busy_ = false;
      dropped.swap(tasks_);
    }
    idle_.notify_all();
    dropped.clear();  // waiting callers see a broken promise
    current_ = nullptr;
  }

  static thread_local SpeechEngine* current_;

  speech::UtteranceSink sink_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Task> tasks_;
  bool stop_ = false;
  bool running_ = false;
  bool busy_ = false;

  // Speech thread only.
  bool audio_ = false;
  int volume_ = 100;
  std::wstring voiceName_;
  std::vector<short> samples_;
};

thread_local SpeechEngine* SpeechEngine::current_ = nullptr;

namespace {

// Guards g_pVoice and the start and stop of the engine.
std::mutex g_speechMutex;
speech::UtteranceSink g_retrievalSink;
bool g_atExitRegistered = false;

void StopAtExit() {
  std::lock_guard<std::mutex> lock(g_speechMutex);
  g_bSpeechReady = false;
  if (g_pVoice) g_pVoice->Stop();
}

// g_speechMutex held. The running engine, started when needed. espeak-ng is
// one instance per process: an old engine has ended before a new one starts.
std::shared_ptr<SpeechEngine> RunningEngine() {
  if (g_pVoice && g_pVoice->Running()) return g_pVoice;
  if (g_pVoice) g_pVoice->Stop();
  logging::Initialize();
  if (!g_atExitRegistered) {
    // Registered after the static objects exist, so it runs before they go.
    std::atexit(StopAtExit);
    g_atExitRegistered = true;
  }
  auto engine = std::make_shared<SpeechEngine>(g_retrievalSink);
  if (!engine->Start()) return nullptr;
  return engine;
}

std::optional<VoiceInfo> FindVoice(const std::vector<VoiceInfo>& voices, const std::wstring& name) {
  for (const VoiceInfo& v : voices)
    if (v.name == name) return v;
  return std::nullopt;
}

std::optional<std::vector<VoiceInfo>> ListVoices(SpeechEngine& engine) {
  auto result = engine.Call<std::optional<std::vector<VoiceInfo>>>([&engine] { return engine.ListVoices(); });
  if (!result) return std::nullopt;
  return *result;
}

}  // namespace

bool InitSpeech() {
  int volume = settings::SpeechVolume();
  std::wstring voice = settings::Read(settings::kVoice);

  std::lock_guard<std::mutex> lock(g_speechMutex);
  g_bSpeechReady = false;
  std::shared_ptr<SpeechEngine> engine = RunningEngine();
  if (!engine) {
    LOG4CPLUS_ERROR(Logger(), "Failed to create instance");
    g_pVoice.reset();
    return false;
  }
  g_pVoice = engine;

  std::optional<std::vector<VoiceInfo>> voices = ListVoices(*engine);
  if (!voices) {
    LOG4CPLUS_ERROR(Logger(), "Failed to enumerate voice tokens.");
    return false;
  }
  std::optional<VoiceInfo> chosen;
  if (!voice.empty()) {
    chosen = FindVoice(*voices, voice);
    if (!chosen) LOG4CPLUS_WARN(Logger(), "Failed to find voice" << TV_W(voice));
  }
  // A fresh start speaks with the default voice unless one is configured.
  const bool english = text::ToLowerAscii(g_Language.GetLanguageName()).find(L"english") != std::wstring::npos;
  engine->Call<bool>([&] {
    engine->SetVolume(volume);
    if (chosen && engine->SetVoice(*chosen)) return true;
    engine->SetDefaultVoice(english);
    return true;
  });
  g_bSpeechReady = true;
  return true;
}

bool SpeakText(std::wstring text) {
  if (!g_bSpeechReady) {
    LOG4CPLUS_ERROR(Logger(), "SpeakText Error Not Init");
    return false;
  }
  std::shared_ptr<SpeechEngine> engine;
  {
    std::lock_guard<std::mutex> lock(g_speechMutex);
    engine = g_pVoice;
  }
  if (engine && !engine->Queue(std::move(text))) {
    LOG4CPLUS_ERROR(Logger(), "the speech engine does not take texts any more");
    UninitSpeech();
    return false;
  }
  return true;
}

bool ChangeVoice() {
  if (!g_bSpeechReady) {
    LOG4CPLUS_ERROR(Logger(), "ChangeVoice Error Not Init");
    return false;
  }
  std::wstring voice = settings::Read(settings::kVoice);
  if (voice.empty()) return true;

  const wchar_t* problem = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_speechMutex);
    std::optional<std::vector<VoiceInfo>> voices;
    if (g_pVoice) voices = ListVoices(*g_pVoice);
    if (!voices) {
      problem = L"Failed to enumerate voice tokens.";
    } else if (std::optional<VoiceInfo> chosen = FindVoice(*voices, voice)) {
      auto engine = g_pVoice;
      auto set = engine->Call<bool>([&] { return engine->SetVoice(*chosen); });
      if (set && *set) return true;
      problem = L"Failed to find voice";
    } else {
      problem = L"Failed to find voice";
    }
  }
  // Outside the lock: the box waits for the user.
  AfxMessageBox(problem);
  return false;
}

void FillVoiceCombo(IVoiceCombo& combo) {
  std::wstring voice = settings::Read(settings::kVoice);
  std::optional<std::vector<VoiceInfo>> voices;
  {
    std::lock_guard<std::mutex> lock(g_speechMutex);
    if (g_pVoice) voices = ListVoices(*g_pVoice);
  }
  if (!voices) {
    AfxMessageBox(L"Failed to enumerate voice tokens.");
    return;
  }
  for (const VoiceInfo& v : *voices) {
    int index = combo.AddItem(v.name);
    if (!voice.empty() && v.name == voice) combo.SetSelection(index);
  }
}

bool SaveVoiceChoice(IVoiceCombo& combo) {
  {
    std::lock_guard<std::mutex> lock(g_speechMutex);
    if (!g_pVoice) return false;
  }
  int index = combo.GetSelection();
  if (index < 0 || index >= combo.GetCount()) return false;
  return settings::Write(settings::kVoice, combo.GetItemText(index));
}

bool UninitSpeech() {
  // Joined under the lock, so that no new engine starts while this one ends.
  std::lock_guard<std::mutex> lock(g_speechMutex);
  if (!g_bSpeechReady.exchange(false)) return false;
  if (g_pVoice) g_pVoice->Stop();
  return true;
}

namespace speech {

void SetRetrievalMode(UtteranceSink sink) {
  std::lock_guard<std::mutex> lock(g_speechMutex);
  g_retrievalSink = std::move(sink);
}

std::vector<std::wstring> VoiceNames() {
  std::lock_guard<std::mutex> lock(g_speechMutex);
  std::vector<std::wstring> names;
  if (!g_pVoice) return names;
  if (auto voices = ListVoices(*g_pVoice))
    for (const VoiceInfo& v : *voices) names.push_back(v.name);
  return names;
}

bool WaitUntilSpoken(std::chrono::milliseconds timeout) {
  std::shared_ptr<SpeechEngine> engine;
  {
    std::lock_guard<std::mutex> lock(g_speechMutex);
    engine = g_pVoice;
  }
  return !engine || engine->WaitIdle(timeout);
}

void StopEngineForTest() {
  std::lock_guard<std::mutex> lock(g_speechMutex);
  if (g_pVoice) g_pVoice->Stop();
}

void ResetForTest() {
  std::lock_guard<std::mutex> lock(g_speechMutex);
  g_bSpeechReady = false;
  if (g_pVoice) g_pVoice->Stop();
  g_pVoice.reset();
  g_retrievalSink = nullptr;
}

}  // namespace speech
