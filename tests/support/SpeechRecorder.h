// What the speech layer speaks, recorded through its retrieval mode: the
// texts in the order they were synthesised. The mode takes effect with the
// next start of the engine, so a recorder is made before InitSpeech.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "brenvolt/core/Speech.h"
#include "tests/support/WxTestApp.h"

namespace testsupport {

class SpeechRecorder {
 public:
  SpeechRecorder() {
    speech::ResetForTest();
    speech::SetRetrievalMode([this](speech::Utterance&& u) {
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back(std::move(u.text));
    });
  }
  ~SpeechRecorder() { speech::ResetForTest(); }
  SpeechRecorder(const SpeechRecorder&) = delete;
  SpeechRecorder& operator=(const SpeechRecorder&) = delete;

  std::vector<std::wstring> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  // Pumps the GUI's events until `count` texts have been spoken.
  bool WaitFor(size_t count, int timeoutMs) {
    return PumpUntil([&] { return Texts().size() >= count; }, timeoutMs);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> texts_;
};

}  // namespace testsupport
