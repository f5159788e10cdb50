// Time the program measures intervals with. Steady (never jumps with the wall
// clock); tests may replace it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace clk {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

TimePoint Now();
// Milliseconds since an arbitrary start, like GetTickCount.
std::uint64_t TickCount();

// Replaces Now() for tests; an empty function restores the real clock.
void SetNowForTest(std::function<TimePoint()> now);

}  // namespace clk
