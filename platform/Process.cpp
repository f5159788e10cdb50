#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "platform/Log.h"

extern char** environ;

namespace proc {

namespace {

log4cplus::Logger& Log() {
  static log4cplus::Logger logger = (logging::Initialize(), log4cplus::Logger::getInstance("pos"));
  return logger;
}

std::mutex g_childrenMutex;
std::vector<pid_t> g_children;

// Undoes what a start could leak from us into the child: blocked signals and
// ignored dispositions survive exec.
void ResetSignals(posix_spawnattr_t& attr) {
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  // Neither setting works by itself: posix_spawn looks at them only because StartDetached also
  // sets the SETSIGMASK and SETSIGDEF flags.
  posix_spawnattr_setsigdefault(&attr, &defaults);
}

// Variables systemd gives a unit's own process. In a child they are false:
// it is not the process systemd started (a program taking it for the unit's
// would end itself for a restart that never comes), its output goes to
// /dev/null and not the journal, and the descriptors named are closed.
constexpr std::string_view kUnitOnlyVariables[] = {
    "INVOCATION_ID", "SYSTEMD_EXEC_PID", "JOURNAL_STREAM", "NOTIFY_SOCKET", "WATCHDOG_PID",
    "WATCHDOG_USEC", "LISTEN_PID",       "LISTEN_FDS",     "LISTEN_FDNAMES",
};

// Our environment without the variables above; the pointers stay ours.
std::vector<char*> ChildEnvironment() {
  std::vector<char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(std::begin(kUnitOnlyVariables), std::end(kUnitOnlyVariables), name) ==
        std::end(kUnitOnlyVariables)) {
      env.push_back(*entry);
    }
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

void ReapFinished() {
  std::lock_guard<std::mutex> lock(g_childrenMutex);
  g_children.erase(std::remove_if(g_children.begin(), g_children.end(),
                                  [](pid_t pid) {
                                    int status = 0;
                                    // WNOHANG returns 0 for a child that still runs, which keeps
                                    // it in the list and the lock short. Asking for each id by
                                    // itself leaves other children of the process to whoever waits
                                    // for them.
                                    pid_t r = ::waitpid(pid, &status, WNOHANG);
                                    // Gone (or collected by someone else): forget it.
                                    return r == pid || (r < 0 && errno == ECHILD);
                                  }),
                   g_children.end());
}

pid_t StartDetached(const std::filesystem::path& folder, const std::string& program,
                    const std::vector<std::string>& args, const std::filesystem::path& workDir) {
  ReapFinished();
  // The name is fixed by the caller; a path in it would escape the folder.
  if (program.empty() || program.find('/') != std::string::npos || program == "." || program == "..") {
    LOG4CPLUS_ERROR(Log(), "StartDetached: refused program name \"" << program << "\"");
    return -1;
  }
  const std::filesystem::path path = folder / program;
  const std::string pathText = path.string();
  if (::access(pathText.c_str(), X_OK) != 0) {
    LOG4CPLUS_WARN(Log(), "StartDetached: cannot start " << pathText << ": " << std::strerror(errno));
    return -1;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string workText = workDir.string();
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workText.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  ResetSignals(attr);
  // Its own session: a terminal hang-up or Ctrl+C of ours does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  std::vector<char*> env = ChildEnvironment();
  int rc = ::posix_spawn(&pid, pathText.c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    LOG4CPLUS_ERROR(Log(), "StartDetached: cannot start " << pathText << ": " << std::strerror(rc));
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    g_children.push_back(pid);
  }
  LOG4CPLUS_INFO(Log(), "StartDetached: started " << pathText << " (pid " << pid << ")");
  return pid;
}

}  // namespace proc
