// The instance lock as two processes see it: the holder, and another process
// that asks whether it is held or tries to take it.
#include "platform/InstanceLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kName[] = L"Global\\TARVOLIN_TICKSPOOL";

// Runs `body` in a child process and returns its exit code (the body's
// result), or -1 when the child did not end normally.
int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A pipe that lets a child say "ready" and wait for "go on".
struct Handshake {
  int up[2], down[2];
  Handshake() {
    EXPECT_EQ(0, pipe(up));
    EXPECT_EQ(0, pipe(down));
  }
  ~Handshake() {
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
  }
  void SignalParent() {
    char c = 'r';
    EXPECT_EQ(1, write(up[1], &c, 1));
  }
  bool WaitChild() {
    char c;
    return read(up[0], &c, 1) == 1;
  }
  void SignalChild() {
    char c = 'g';
    EXPECT_EQ(1, write(down[1], &c, 1));
  }
  void WaitParent() {
    char c;
    if (read(down[0], &c, 1) != 1) _exit(99);
  }
};

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TARVOLIN_LOCK_DIR", dir_.str().c_str(), 1); }
  void TearDown() override { unsetenv("TARVOLIN_LOCK_DIR"); }
  testsupport::TempDir dir_{"lock"};
};

}  // namespace

TEST_F(InstanceLockTest, LockFileIsNamedAfterTheMutex) {
  EXPECT_EQ(dir_.path() / "TARVOLIN_TICKSPOOL.lock", InstanceLock::LockPath(kName));
  EXPECT_EQ(dir_.path() / "TARVOLIN_WATCHDOG.lock", InstanceLock::LockPath(L"Global\\TARVOLIN_WATCHDOG"));
  EXPECT_EQ(dir_.path() / "Plain.lock", InstanceLock::LockPath(L"Plain"));
  // Whatever the name holds, the file stays inside the lock folder.
  EXPECT_EQ(dir_.path(), InstanceLock::LockPath(L"Global\\../../etc/passwd").parent_path());
  EXPECT_EQ(dir_.path(), InstanceLock::LockPath(L"Global\\..").parent_path());
}

TEST(InstanceLockFolder, RunLockOrTmpWithoutTheEnvironment) {
  unsetenv("TARVOLIN_LOCK_DIR");
  const fs::path expected = access("/run/lock", W_OK) == 0 ? "/run/lock" : "/tmp";
  EXPECT_EQ(expected, InstanceLock::LockFolder());
  setenv("TARVOLIN_LOCK_DIR", "", 1);
  EXPECT_EQ(expected, InstanceLock::LockFolder());
  unsetenv("TARVOLIN_LOCK_DIR");
}

TEST_F(InstanceLockTest, NobodyHoldsALockThatWasNeverTaken) {
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  // Asking creates nothing.
  EXPECT_FALSE(fs::exists(InstanceLock::LockPath(kName)));
}

TEST_F(InstanceLockTest, AnotherProcessSeesTheHolderAndCannotTakeIt) {
  InstanceLock lock(kName);
  ASSERT_TRUE(lock.Acquire());
  EXPECT_TRUE(lock.Holds());
  EXPECT_TRUE(lock.Acquire());  // already ours

  EXPECT_EQ(1, InChild([] { return InstanceLock::IsHeld(kName) ? 1 : 0; }));
  EXPECT_EQ(0, InChild([] {
              InstanceLock second(kName);
              return second.Acquire() ? 1 : 0;
            }));
  // Asking did not take it from us.
  EXPECT_TRUE(InstanceLock::IsHeld(kName));

  lock.Release();
  EXPECT_FALSE(lock.Holds());
  EXPECT_EQ(0, InChild([] { return InstanceLock::IsHeld(kName) ? 1 : 0; }));
  EXPECT_EQ(1, InChild([] {
              InstanceLock second(kName);
              return second.Acquire() ? 1 : 0;
            }));
}

TEST_F(InstanceLockTest, AHolderThatDiesLeavesNoStaleLock) {
  Handshake h;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    InstanceLock lock(kName);
    if (!lock.Acquire()) _exit(2);
    h.SignalParent();
    h.WaitParent();
    _exit(0);  // no Release: the kernel must drop it
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(h.WaitChild());
  EXPECT_TRUE(InstanceLock::IsHeld(kName));
  InstanceLock mine(kName);
  EXPECT_FALSE(mine.Acquire());
  h.SignalChild();
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_TRUE(mine.Acquire());
}

TEST_F(InstanceLockTest, DifferentNamesDoNotMeet) {
  InstanceLock service(kName);
  ASSERT_TRUE(service.Acquire());
  EXPECT_EQ(1, InChild([] {
              InstanceLock watchdog(L"Global\\TARVOLIN_WATCHDOG");
              return watchdog.Acquire() ? 1 : 0;
            }));
}

TEST_F(InstanceLockTest, UnusableLockFolderIsAFailureNotACrash) {
  setenv("TARVOLIN_LOCK_DIR", (dir_.str() + "/missing").c_str(), 1);
  InstanceLock lock(kName);
  EXPECT_FALSE(lock.Acquire());
  EXPECT_FALSE(lock.Holds());
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
}
