// Short sound files (WAV), played without waiting, through SDL2_mixer.
//
// Sounds play on named channels: a new sound on a channel stops the one that
// plays there, two channels play at the same time. The audio device is opened
// on the first sound. Without one (a machine with no sound card, CI) every
// sound is skipped and one log line says why; a missing or unreadable file is
// logged and skipped. Nothing here ever shows a message or blocks for long.
#pragma once

#include <filesystem>
#include <string>

namespace sound {

// Starts the file on the channel and returns at once; false when it cannot
// be played (no device, file missing or unreadable).
bool Play(const std::string& channel, const std::filesystem::path& file);

// Stops what plays on the channel.
void Stop(const std::string& channel);

// True while something plays on the channel.
bool IsPlaying(const std::string& channel);

// True when the audio device is open or can be opened.
bool Available();

// Stops every sound and closes the device. A later Play opens it again (and
// logs again when that fails).
void Shutdown();

}  // namespace sound
