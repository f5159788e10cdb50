// Speech output through the real espeak-ng, synthesising into memory (there is
// no audio device here), with config.ini in a fresh current folder.
#include "brenvolt/core/Speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::LogCapture;
using testsupport::WriteFile;

namespace {

// Keeps items and selection in public members, so a test can set up a choice and inspect the
// result without a window.
class FakeCombo : public IVoiceCombo {
 public:
  int AddItem(const std::wstring& text) override {
    items.push_back(text);
    // The index of the new item is the count after adding less one, so the first item gets 0.
    return static_cast<int>(items.size()) - 1;
  }
  void SetSelection(int index) override { selection = index; }
  int GetSelection() const override { return selection; }
  int GetCount() const override { return static_cast<int>(items.size()); }
  std::wstring GetItemText(int index) const override { return items.at(index); }
  std::vector<std::wstring> items;
  // -1 stands for no selection, and the tests rely on FillVoiceCombo leaving it alone when no
  // voice is configured.
  int selection = -1;
};

const wchar_t kAmerican[] = L"English (America)";
const wchar_t kMandarin[] = L"Chinese (Mandarin, latin as English)";
const wchar_t kCall[] = L"Customer number 123, please collect your order";

// Widening to int matters at the lower end: a sample of -32768 gives 32768, which a short cannot
// hold. An utterance without samples has peak 0, the same as silence.
int Peak(const speech::Utterance& u) {
  int peak = 0;
  for (short s : u.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Speech is synthesised on another thread, which hands each utterance to the callback set in
// SetUp; mutex_ guards open_ and spoken_ between that thread and the test. The callback captures
// this, so it must not run once the members are gone; TearDown resets the speech layer before they
// are destroyed.
class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    speech::ResetForTest();
    speech::SetRetrievalMode([this](speech::Utterance&& u) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting releases mutex_, so Hold and Spoken can still lock it while the speech thread is
      // blocked here. The utterance is stored after the gate, so a held one does not show up in
      // Spoken.
      gate_.wait(lock, [this] { return open_; });
      spoken_.push_back(std::move(u));
    });
  }
  void TearDown() override { speech::ResetForTest(); }

  // Takes whole KEY=value lines, each with its newline, and puts them under the section header. An
  // empty string leaves the header alone, which is how a missing key is tested.
  void Config(const std::string& pos) { WriteFile(dir_.path() / "config.ini", "[POS]\n" + pos); }

  // Speaks one text and returns what was synthesised.
  speech::Utterance SpeakOne(const std::wstring& text) {
    // Counted before speaking, so that an utterance left from an earlier call is not mistaken for
    // the new one.
    size_t before = Spoken().size();
    EXPECT_TRUE(SpeakText(text));
    EXPECT_TRUE(speech::WaitUntilSpoken(30s));
    auto all = Spoken();
    // Besides catching lost or doubled utterances, this keeps back() from being called on an empty
    // vector. ADD_FAILURE is used because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    if (all.size() != before + 1) {
      ADD_FAILURE() << "expected one utterance more";
      return {};
    }
    return all.back();
  }
  // Returns a copy taken under the lock, so the caller can read it while the speech thread goes on
  // appending.
  std::vector<speech::Utterance> Spoken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return spoken_;
  }
  void Hold(bool hold) {
    {
      // The flag changes under the mutex the callback waits with; otherwise the wake-up could fall
      // between its check of open_ and its going to sleep, and be lost.
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = !hold;
    }
    gate_.notify_all();
  }

  testsupport::TempDir dir_{"speech"};
  // Declared after dir_ because it is built from that path; members are destroyed in reverse
  // order, so this one also goes before the folder object.
  testsupport::ScopedCwd cwd_{dir_.path()};
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = true;
  std::vector<speech::Utterance> spoken_;
};

TEST_F(Speech, ChosenVoiceAndVolumeProduceSamples) {
  Config("VOICE=English (America)\nVOLUME=100\n");
  ASSERT_TRUE(InitSpeech());
  EXPECT_TRUE(g_bSpeechReady);
  speech::Utterance loud = SpeakOne(kCall);
  EXPECT_EQ(loud.voice, kAmerican);
  EXPECT_EQ(loud.volume, 100);
  EXPECT_EQ(loud.text, kCall);
  EXPECT_GT(loud.sampleRate, 8000);
  EXPECT_GT(loud.samples.size(), static_cast<size_t>(loud.sampleRate)) << "more than a second of speech";

  Config("VOICE=English (America)\nVOLUME=20\n");
  ASSERT_TRUE(InitSpeech());  // reads the settings again
  speech::Utterance quiet = SpeakOne(kCall);
  EXPECT_EQ(quiet.volume, 20);
  EXPECT_GT(Peak(quiet), 0);
  // The settings differ by a factor of five, 100 against 20, but the test asks just for more than
  // double, so it does not depend on an exact volume curve.
  EXPECT_GT(Peak(loud), 2 * Peak(quiet)) << Peak(loud) << " vs " << Peak(quiet);
}

TEST_F(Speech, VolumeIsClamped) {
  struct Case {
    const char* config;
    // Values outside 0 to 100 go to the nearer end. A missing key means 100 while a written 0
    // stays 0, so the two must not be treated alike.
    int volume;
  } cases[] = {{"VOLUME=150\n", 100}, {"VOLUME=-5\n", 0}, {"", 100}, {"VOLUME=0\n", 0}};
  for (const Case& c : cases) {
    Config(c.config);
    ASSERT_TRUE(InitSpeech());
    speech::Utterance u = SpeakOne(L"one two");
    EXPECT_EQ(u.volume, c.volume) << c.config;
    if (c.volume == 0) {
      EXPECT_EQ(Peak(u), 0) << "volume 0 is silence";
    }
  }
}

TEST_F(Speech, VoiceChoice) {
  Config("VOICE=\n");
  LogCapture log;
  ASSERT_TRUE(InitSpeech());
  EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "voice"), 0) << "no voice configured, nothing to say";
  speech::Utterance byDefault = SpeakOne(L"请123号顾客取餐");
  // The screens speak Chinese by default, so does the default voice; only
  // the pinyin Mandarin voice reads the number of a call text as Chinese.
  EXPECT_EQ(byDefault.voice, L"Chinese (Mandarin, latin as Pinyin)");

  // Created after the first InitSpeech, so it records what the ChangeVoice calls report; the two
  // that fail account for the two messages expected at the end.
  testsupport::RecordingNotifier notifier;
  EXPECT_TRUE(ChangeVoice()) << "empty VOICE leaves the voice alone";
  EXPECT_EQ(SpeakOne(L"请123号顾客取餐").voice, byDefault.voice);

  Config(std::string("VOICE=") + "Chinese (Mandarin, latin as English)" + "\n");
  EXPECT_TRUE(ChangeVoice());
  speech::Utterance mandarin = SpeakOne(L"请123号顾客取餐");
  EXPECT_EQ(mandarin.voice, kMandarin);
  EXPECT_NE(mandarin.samples, byDefault.samples) << "another voice speaks differently";

  // The current voice is no longer the default one here, so the next check can tell keeping the
  // previous voice from falling back to the default.
  Config("VOICE=No Such Voice\n");
  EXPECT_FALSE(ChangeVoice());
  EXPECT_EQ(SpeakOne(L"请123号顾客取餐").voice, kMandarin) << "the previous voice stays";
  Config("VOICE=english (america)\n");
  EXPECT_FALSE(ChangeVoice()) << "names compare with case";
  auto m = notifier.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, L"Failed to find voice");
  EXPECT_EQ(m[1].text, L"Failed to find voice");
}

TEST_F(Speech, MissingVoiceAtStartIsLoggedAndDefaultSpeaks) {
  Config("VOICE=english (america)\nVOLUME=70\n");
  LogCapture log;
  // The same wrong name that makes ChangeVoice return false does not make InitSpeech fail; it
  // costs a warning and speech goes on with another voice.
  ASSERT_TRUE(InitSpeech());
  EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "Failed to find voiceenglish (america)"), 1);
  speech::Utterance u = SpeakOne(kCall);
  EXPECT_NE(u.voice, kAmerican);
  EXPECT_EQ(u.volume, 70) << "the volume is set anyway";
  EXPECT_FALSE(u.samples.empty());
}

TEST_F(Speech, SpeakTextQueuesAndReturns) {
  ASSERT_TRUE(InitSpeech());
  Hold(true);  // the first text stays in synthesis until released
  EXPECT_TRUE(SpeakText(L"one"));
  EXPECT_TRUE(SpeakText(L"two"));
  EXPECT_TRUE(SpeakText(L"three"));
  // The callback is blocked at the gate, so this wait has to run into its 50 ms limit and return
  // false.
  EXPECT_FALSE(speech::WaitUntilSpoken(50ms)) << "nothing can be finished while held";
  EXPECT_TRUE(Spoken().empty());
  Hold(false);
  ASSERT_TRUE(speech::WaitUntilSpoken(60s));
  auto all = Spoken();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].text, L"one");
  EXPECT_EQ(all[1].text, L"two");
  EXPECT_EQ(all[2].text, L"three");
}

TEST_F(Speech, NotReadyStates) {
  LogCapture log;
  EXPECT_FALSE(SpeakText(L"too early"));
  EXPECT_FALSE(ChangeVoice());
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "SpeakText Error Not Init"), 1);
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "ChangeVoice Error Not Init"), 1);
  EXPECT_FALSE(UninitSpeech());

  ASSERT_TRUE(InitSpeech());
  speech::StopEngineForTest();  // the engine dies under the layer
  EXPECT_FALSE(SpeakText(L"lost"));
  EXPECT_FALSE(g_bSpeechReady);
  EXPECT_FALSE(SpeakText(L"still lost"));
  EXPECT_FALSE(ChangeVoice());
  // Three SpeakText calls have failed by now, but just two may log this message; the count
  // includes the one from before the first InitSpeech, as log lives through the whole test.
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "SpeakText Error Not Init"), 2);
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "ChangeVoice Error Not Init"), 2);

  // Only another InitSpeech brings it back, with a fresh engine.
  ASSERT_TRUE(InitSpeech());
  EXPECT_FALSE(SpeakOne(L"back again").samples.empty());
  EXPECT_TRUE(UninitSpeech());
  EXPECT_FALSE(UninitSpeech()) << "the second call does nothing";
  // A non-null g_pVoice is therefore no sign that speech works; the call after this one still
  // fails.
  EXPECT_TRUE(g_pVoice) << "the voice object stays";
  EXPECT_FALSE(SpeakText(L"after the end"));
}

TEST_F(Speech, InitFromTwoThreads) {
  Config("VOICE=English (America)\n");
  std::atomic<int> ok{0};
  auto init = [&] {
    for (int i = 0; i < 5; ++i) ok += InitSpeech() ? 1 : 0;
  };
  std::thread gui(init), tv(init);
  gui.join();
  tv.join();
  EXPECT_EQ(ok, 10);
  // Holding a reference keeps the first engine alive, so a replacement could not get the same
  // address and pass the comparison by chance.
  std::shared_ptr<SpeechEngine> engine = g_pVoice;
  ASSERT_TRUE(InitSpeech());
  EXPECT_EQ(g_pVoice, engine) << "one engine for the process";
  EXPECT_EQ(SpeakOne(kCall).voice, kAmerican);
}

TEST_F(Speech, VoiceCombo) {
  {
    testsupport::RecordingNotifier notifier;
    FakeCombo combo;
    FillVoiceCombo(combo);  // no engine yet
    EXPECT_TRUE(combo.items.empty());
    ASSERT_EQ(notifier.count(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, L"Failed to enumerate voice tokens.");
    // With a valid item and selection in place, the refusal below must come from the missing voice
    // object and not from a bad index.
    combo.AddItem(L"x");
    combo.SetSelection(0);
    EXPECT_FALSE(SaveVoiceChoice(combo)) << "no voice object";
  }

  Config("VOICE=Chinese (Mandarin, latin as English)\n");
  ASSERT_TRUE(InitSpeech());
  FakeCombo combo;
  FillVoiceCombo(combo);
  EXPECT_EQ(combo.items, speech::VoiceNames());
  // Must stop the test on failure, since -1 as an index on the next line would read outside the
  // vector.
  ASSERT_GE(combo.selection, 0);
  EXPECT_EQ(combo.items[combo.selection], kMandarin);

  auto american = std::find(combo.items.begin(), combo.items.end(), kAmerican);
  ASSERT_NE(american, combo.items.end());
  combo.SetSelection(static_cast<int>(american - combo.items.begin()));
  EXPECT_TRUE(SaveVoiceChoice(combo));
  EXPECT_NE(testsupport::ReadFile(dir_.path() / "config.ini").find("VOICE=English (America)"), std::string::npos);
  EXPECT_EQ(SpeakOne(kCall).voice, kMandarin) << "saving does not change the voice";
  EXPECT_TRUE(ChangeVoice());
  EXPECT_EQ(SpeakOne(kCall).voice, kAmerican);

  combo.SetSelection(-1);
  EXPECT_FALSE(SaveVoiceChoice(combo));
  // The count is one past the last valid index, so together with -1 both edges of the range are
  // tried.
  combo.SetSelection(combo.GetCount());
  EXPECT_FALSE(SaveVoiceChoice(combo));

  FakeCombo unselected;
  Config("VOICE=\n");
  FillVoiceCombo(unselected);
  EXPECT_EQ(unselected.selection, -1);
  EXPECT_EQ(unselected.items.size(), combo.items.size());
}

TEST_F(Speech, PlaybackWithoutAudioDeviceRunsOn) {
  // Without a callback nothing reaches spoken_, so this test judges by WaitUntilSpoken, the ready
  // flag and the log.
  speech::SetRetrievalMode(nullptr);
  LogCapture log;
  ASSERT_TRUE(InitSpeech());
  EXPECT_TRUE(SpeakText(L"one"));
  EXPECT_TRUE(SpeakText(L"two"));
  ASSERT_TRUE(speech::WaitUntilSpoken(60s));
  EXPECT_TRUE(g_bSpeechReady) << "a missing device is no failure of speech";
  EXPECT_TRUE(SpeakText(L"three"));
  ASSERT_TRUE(speech::WaitUntilSpoken(60s));
  // An upper bound rather than an exact count, because a machine that has an audio device logs no
  // such warning.
  EXPECT_LE(log.Count(log4cplus::WARN_LOG_LEVEL, "no audio device"), 1) << "logged once at most";
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "cannot speak"), 0);
}

TEST_F(Speech, ExitWhileSpeakingEndsCleanly) {
  // The threadsafe style runs the test program anew for the child instead of continuing from a
  // bare fork, which would copy locks held by other threads but not the threads themselves.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 7 differs from the usual failure code 1, and a crash or abort would end the child by a
  // signal, so a match shows that std::exit ran to its end.
  EXPECT_EXIT(
      {
        speech::SetRetrievalMode(nullptr);
        InitSpeech();
        for (int i = 0; i < 5; ++i) SpeakText(kCall);
        std::exit(7);  // the speech thread is stopped and joined before static objects go
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
