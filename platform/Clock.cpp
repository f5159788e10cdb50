/*
 * Serves steady time through a replaceable function. One mutex covers both the swap and the call,
 * so a replacement must not itself call Now, TickCount or SetNowForTest.
 */
#include "platform/Clock.h"

#include <mutex>

namespace clk {
namespace {
std::mutex g_mutex;
std::function<TimePoint()> g_now;
const TimePoint g_start = Clock::now();
}  // namespace

TimePoint Now() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_now) return g_now();
  }
  return Clock::now();
}

std::uint64_t TickCount() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Now() - g_start).count());
}

void SetNowForTest(std::function<TimePoint()> now) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_now = std::move(now);
}

}  // namespace clk
