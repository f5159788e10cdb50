/*
 * Plays sounds on named channels over one SDL2_mixer device, with device state and channel map
 * shared behind one mutex. Play and Available go through EnsureOpen, which opens the device on
 * demand; Stop and IsPlaying leave a closed device alone. A channel owns its chunk until the next
 * Play, Stop or Shutdown frees it through Release. Entries are added after a successful open and
 * Shutdown clears them, so no chunk outlives the device.
 */
#include "platform/Sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <map>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Log.h"

namespace sound {
namespace {

log4cplus::Logger& Log() {
  // The comma operator runs Initialize before the first getInstance; the static does both once,
  // even with several threads.
  static log4cplus::Logger logger = (logging::Initialize(), log4cplus::Logger::getInstance("pos"));
  return logger;
}

struct Channel {
  int index = -1;
  Mix_Chunk* chunk = nullptr;
};

enum class DeviceState { Closed, Open, Failed };

std::mutex g_mutex;
DeviceState g_state = DeviceState::Closed;
std::map<std::string, Channel> g_channels;
int g_nextIndex = 0;
constexpr int kChannels = 16;
// A kiosk may start before its sound server, or a speaker may be plugged in
// later: a failed device is tried again after this long, not never.
constexpr auto kRetryAfter = std::chrono::seconds(30);
clk::TimePoint g_failedAt{};
bool g_warned = false;

// Caller holds g_mutex.
bool EnsureOpen() {
  if (g_state == DeviceState::Open) return true;
  // Within the wait a failed device is not touched, so a burst of Play calls costs one open
  // attempt, not one each.
  if (g_state == DeviceState::Failed && clk::Now() - g_failedAt < kRetryAfter) return false;
  const char* error = nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
  } else if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    error = Mix_GetError();
    // SDL counts subsystem starts, so the one that succeeded is undone here; otherwise each retry
    // would add another.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (error) {
    // Once per outage, not once per new dish.
    if (!g_warned) LOG4CPLUS_WARN(Log(), "sound: no audio device, sounds are skipped: " << error);
    g_warned = true;
    g_state = DeviceState::Failed;
    g_failedAt = clk::Now();
    return false;
  }
  if (g_warned) LOG4CPLUS_INFO(Log(), "sound: audio device available again");
  g_warned = false;
  Mix_AllocateChannels(kChannels);
  g_state = DeviceState::Open;
  return true;
}

// Caller holds g_mutex and the device is open.
void Release(Channel& ch) {
  if (ch.index >= 0) Mix_HaltChannel(ch.index);  // the mixer lets go of the chunk before we free it
  if (ch.chunk) Mix_FreeChunk(ch.chunk);
  ch.chunk = nullptr;
}

}  // namespace

bool Play(const std::string& channel, const std::filesystem::path& file) {
  std::lock_guard lock(g_mutex);
  if (!EnsureOpen()) return false;
  Channel& ch = g_channels[channel];
  // A name keeps its index for later sounds. The first 16 names get 0 to 15; the 17th gets 0 again
  // and shares that mixer channel.
  if (ch.index < 0) ch.index = g_nextIndex++ % kChannels;
  // Runs before the load, so the old sound stops even when the new file cannot be read.
  Release(ch);
  ch.chunk = Mix_LoadWAV(file.string().c_str());
  if (!ch.chunk) {
    LOG4CPLUS_WARN(Log(), "sound: cannot play " << file.string() << ": " << Mix_GetError());
    return false;
  }
  if (Mix_PlayChannel(ch.index, ch.chunk, 0) < 0) {
    LOG4CPLUS_WARN(Log(), "sound: cannot play " << file.string() << ": " << Mix_GetError());
    Release(ch);
    return false;
  }
  return true;
}

void Stop(const std::string& channel) {
  std::lock_guard lock(g_mutex);
  if (g_state != DeviceState::Open) return;
  auto it = g_channels.find(channel);
  if (it != g_channels.end()) Release(it->second);
}

bool IsPlaying(const std::string& channel) {
  std::lock_guard lock(g_mutex);
  if (g_state != DeviceState::Open) return false;
  auto it = g_channels.find(channel);
  // A finished sound keeps its chunk until the next Release, so the mixer has to be asked as well.
  return it != g_channels.end() && it->second.chunk && Mix_Playing(it->second.index) != 0;
}

bool Available() {
  std::lock_guard lock(g_mutex);
  return EnsureOpen();
}

void Shutdown() {
  std::lock_guard lock(g_mutex);
  if (g_state == DeviceState::Open) {
    for (auto& [name, ch] : g_channels) Release(ch);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  g_channels.clear();
  g_nextIndex = 0;
  g_state = DeviceState::Closed;
}

}  // namespace sound
