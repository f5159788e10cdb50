// Speech output: the customer calls ("请%d号顾客取餐") of the TV board, the
// Call button and the language dialog's test button.
//
// One espeak-ng engine, owned by one speech thread: every espeak-ng call runs
// on that thread, SpeakText only queues a text and returns, and the queued
// texts are spoken one after another. Voices are espeak-ng's voices, named as
// espeak-ng names them ("English (America)", "Chinese (Mandarin, latin as
// English)"), compared exactly. The volume of [POS] VOLUME (0..100) is
// espeak-ng's volume as it stands: 100 is its full, undistorted level.
//
// Without an audio device the program goes on: texts are still taken from the
// queue and synthesised, nothing is played, and this is logged once.
//
// InitSpeech may run on two threads (start-up and the TV board's voice
// thread); the layer's own lock makes that safe. The speech thread stops and
// is joined by UninitSpeech, and at the latest before static objects go.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the voice choice needs of its combo box; the user interface
// implements it over its widget.
class IVoiceCombo {
 public:
  virtual ~IVoiceCombo() = default;
  // Appends an item at the end and returns its index.
  virtual int AddItem(const std::wstring& text) = 0;
  virtual void SetSelection(int index) = 0;
  // The selected index, -1 when none.
  virtual int GetSelection() const = 0;
  virtual int GetCount() const = 0;
  virtual std::wstring GetItemText(int index) const = 0;
};

// The espeak-ng engine with its thread.
class SpeechEngine;

// The program's voice; empty until InitSpeech has started it. It stays after
// UninitSpeech (stopped) until the process ends or the next InitSpeech.
extern std::shared_ptr<SpeechEngine> g_pVoice;
// True while speech is usable.
extern std::atomic<bool> g_bSpeechReady;

// Starts the engine if it is not running, chooses [POS] VOICE (default voice
// when empty or not installed; a missing voice is logged at WARN), sets
// [POS] VOLUME, and makes speech ready. false when espeak-ng cannot start or
// lists no voices.
bool InitSpeech();
// Queues the text and returns at once; false (logged) when speech is not
// ready, and when the engine does not take the text (speech then stops).
bool SpeakText(std::wstring text);
// Chooses [POS] VOICE again; true when it is empty (nothing changes) or set.
// A voice that is not installed is reported in a message box.
bool ChangeVoice();
// Appends every voice name in espeak-ng's order and selects [POS] VOICE.
void FillVoiceCombo(IVoiceCombo& combo);
// Writes the selected voice to [POS] VOICE (the voice itself changes with the
// next ChangeVoice). false when nothing is selected, there is no engine, or
// the write failed.
bool SaveVoiceChoice(IVoiceCombo& combo);
// Stops speech: the thread ends after the text it is speaking; queued texts
// are dropped. true when speech was ready.
bool UninitSpeech();

namespace speech {

// One synthesised text, as the retrieval mode hands it over.
struct Utterance {
  std::wstring text;
  std::wstring voice;  // espeak-ng name of the voice that spoke it
  int volume = 0;
  int sampleRate = 0;
  std::vector<short> samples;  // mono, 16 bit
};
using UtteranceSink = std::function<void(Utterance&&)>;

// From the next engine start on, texts are synthesised into memory and
// handed to the sink on the speech thread instead of being played. An empty
// sink restores playback. For tests and tools.
void SetRetrievalMode(UtteranceSink sink);

// The installed voices, in espeak-ng's order; empty when speech has not started.
std::vector<std::wstring> VoiceNames();

// Waits until every queued text has been spoken; false on time-out.
bool WaitUntilSpoken(std::chrono::milliseconds timeout);

// Stops the engine without telling the layer, as a dying engine would (tests).
void StopEngineForTest();
// Stops and forgets the engine, clears the ready flag and the retrieval mode.
void ResetForTest();

}  // namespace speech
