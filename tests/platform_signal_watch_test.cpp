// Termination signals reach the callback on the watcher's own thread, from
// whichever thread the kernel delivers them to; after Stop they have their
// default handling again.
#include "platform/SignalWatch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SignalWatch, SignalsBecomeCallsOnTheWatchersThread) {
  std::mutex m;
  std::vector<int> got;
  std::thread::id callbackThread;
  sigwatch::SignalWatcher w;
  ASSERT_TRUE(w.Start({SIGTERM, SIGINT}, [&](int sig) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(sig);
    callbackThread = std::this_thread::get_id();
  }));
  // Also when another thread gets the signal.
  std::thread([] { ::raise(SIGTERM); }).join();
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return got.size() == 2;
  }));
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(std::count(got.begin(), got.end(), SIGTERM), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), SIGINT), 1);
  }
  w.Stop();
  EXPECT_FALSE(w.Running());
  // A second watcher can start after the first stopped.
  sigwatch::SignalWatcher again;
  EXPECT_TRUE(again.Start({SIGTERM}, [](int) {}));
}

// In a fresh process of this program (started again for Child.AfterStop),
// where no other thread runs.
TEST(SignalWatch, AfterStopASignalHasItsDefaultEffect) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TARVOLIN_SIGNAL_CHILD", "1", 1);
    if (!freopen("/dev/null", "w", stdout)) _exit(125);
    execl("/proc/self/exe", "platform_signal_watch_test", "--gtest_filter=Child.AfterStop",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(Child, AfterStop) {
  if (!std::getenv("TARVOLIN_SIGNAL_CHILD")) GTEST_SKIP() << "runs only as the child of the test above";
  sigwatch::SignalWatcher w;
  if (!w.Start({SIGTERM}, [](int) {})) _exit(3);
  w.Stop();
  ::raise(SIGTERM);
  _exit(0);  // not reached when SIGTERM has its default effect
}

TEST(SignalWatch, OnlyOneWatcherAtATime) {
  sigwatch::SignalWatcher a, b;
  ASSERT_TRUE(a.Start({SIGTERM}, [](int) {}));
  EXPECT_FALSE(b.Start({SIGTERM}, [](int) {}));
}

}  // namespace
