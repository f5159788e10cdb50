// Sound playback through SDL2_mixer, on SDL's dummy audio driver (a real
// mixer with a device that discards the samples) and with no device at all.
#include "platform/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "support/TestSupport.h"

namespace {

// A mono 16-bit PCM WAV file of the given length.
void WriteWav(const std::filesystem::path& p, int milliseconds) {
  const uint32_t rate = 22050;
  const uint32_t samples = rate * milliseconds / 1000;
  const uint32_t dataBytes = samples * 2;
  std::string b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) b.push_back(char((v >> (8 * i)) & 0xFF)); };
  b += "RIFF"; u32(36 + dataBytes); b += "WAVE";
  b += "fmt "; u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  b += "data"; u32(dataBytes);
  for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i % 50) < 25 ? 8000 : -8000));
  testsupport::WriteFile(p, b);
}

class SoundTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sound::Shutdown();
    unsetenv("SDL_AUDIODRIVER");
  }
  testsupport::TempDir dir_{"sound"};
};

TEST_F(SoundTest, PlaysOnNamedChannelsAndANewSoundReplacesTheOld) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto longWav = dir_.path() / "long.wav";
  const auto shortWav = dir_.path() / "short.wav";
  WriteWav(longWav, 3000);
  WriteWav(shortWav, 50);
  ASSERT_TRUE(sound::Available());
  ASSERT_TRUE(sound::Play("notify", longWav));
  ASSERT_TRUE(sound::Play("voice", longWav));
  EXPECT_TRUE(sound::IsPlaying("notify"));
  EXPECT_TRUE(sound::IsPlaying("voice"));
  // The same channel again: the long sound is cut for the short one, which ends.
  ASSERT_TRUE(sound::Play("notify", shortWav));
  for (int i = 0; i < 100 && sound::IsPlaying("notify"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(sound::IsPlaying("notify"));
  EXPECT_TRUE(sound::IsPlaying("voice"));
  sound::Stop("voice");
  EXPECT_FALSE(sound::IsPlaying("voice"));
}

TEST_F(SoundTest, MissingOrBrokenFilesAreSkipped) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_FALSE(sound::Play("voice", dir_.path() / "absent.wav"));
  const auto broken = dir_.path() / "broken.wav";
  testsupport::WriteFile(broken, "RIFF not really a wave file");
  EXPECT_FALSE(sound::Play("voice", broken));
  EXPECT_FALSE(sound::IsPlaying("voice"));
  // The channel still works afterwards.
  const auto ok = dir_.path() / "ok.wav";
  WriteWav(ok, 500);
  EXPECT_TRUE(sound::Play("voice", ok));
}

TEST_F(SoundTest, WithoutADeviceEverySoundIsSkipped) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const auto wav = dir_.path() / "a.wav";
  WriteWav(wav, 100);
  EXPECT_FALSE(sound::Available());
  EXPECT_FALSE(sound::Play("notify", wav));
  EXPECT_FALSE(sound::Play("notify", wav));
  EXPECT_FALSE(sound::IsPlaying("notify"));
  sound::Stop("notify");  // harmless
  // After a shutdown the device is tried again.
  sound::Shutdown();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(sound::Play("notify", wav));
}

}  // namespace
