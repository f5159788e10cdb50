#include "tests/support/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/Text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace testsupport {

namespace {

// Waits for a child without blocking longer than `timeout`; true when it ended.
bool WaitChild(pid_t pid, int& status, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    // ECHILD means that the status was already collected elsewhere, so the child has ended.
    if (r < 0 && errno == ECHILD) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Runs a program found on PATH with its output in `output`; its exit status.
int RunAndWait(const std::vector<std::string>& args, std::string& output) {
  // A temporary file takes the output instead of a pipe, so the child can write any amount while
  // the parent only waits. It is unlinked while open and vanishes with its last descriptor.
  char name[] = "/tmp/tarvolin-run-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) {
    output = std::string("mkstemp: ") + std::strerror(errno);
    return -1;
  }
  ::unlink(name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ::close(fd);
    output = args[0] + ": " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // The raw waitpid value, not the exit code: a program that exits with 1 gives 256 here.
  return status;
}

bool IsZombieOrGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter stands two characters after the last ')'. The search runs from the end
  // because the program name may contain ')' itself: in "42 (a) b) S 1" the letter is S.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

}  // namespace

bool InstallPrintService(const fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string output;
  const int status = RunAndWait({"cmake", "--install", TARVOLIN_BINARY_DIR, "--prefix", folder.string()}, output);
  if (status != 0) {
    error = "cmake --install into " + folder.string() + " failed (status " + std::to_string(status) + "):\n" + output;
    return false;
  }
  if (::access((folder / "Tickspool").c_str(), X_OK) != 0) {
    error = "cmake --install laid out no " + (folder / "Tickspool").string() + " (is Tickspool built?):\n" + output;
    return false;
  }
  return true;
}

void PointAtPrintFolder(const fs::path& root, const fs::path& printDir) {
  fs::create_directories(root / "lock");
  {
    std::ofstream f(root / "registry.ini", std::ios::trunc);
    f << "[SOFTWARE\\TARVOLIN\\NadroPOS]\nPrintDir=" << printDir.string() << "/\n";
  }
  setenv("TARVOLIN_REGISTRY", (root / "registry.ini").c_str(), 1);
  setenv("TARVOLIN_LOCK_DIR", (root / "lock").c_str(), 1);
}

void ForgetPrintFolder() {
  unsetenv("TARVOLIN_REGISTRY");
  unsetenv("TARVOLIN_LOCK_DIR");
}

std::string ServiceLog(const fs::path& folder) {
  std::ifstream f(folder / "log" / "Tickspool.log", std::ios::binary);
  std::ostringstream out;
  out << f.rdbuf();
  return out.str();
}

void WriteServiceLogConfig(const fs::path& folder, const std::string& level) {
  // The log path is relative and lands in this folder because Start's child changes into it.
  // Additivity is off so that lines of "pos" are not also passed to the root logger, which writes
  // to the same file.
  std::ofstream f(folder / "tickspool.properties", std::ios::trunc);
  f << "log4cplus.rootLogger=WARN, FILE\n"
       "log4cplus.logger.pos="
    << level
    << ", FILE\n"
       "log4cplus.additivity.pos=false\n"
       "log4cplus.appender.FILE=log4cplus::FileAppender\n"
       "log4cplus.appender.FILE.File=log/Tickspool.log\n"
       "log4cplus.appender.FILE.CreateDirs=true\n"
       "log4cplus.appender.FILE.Append=true\n"
       "log4cplus.appender.FILE.ImmediateFlush=true\n"
       "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
       "log4cplus.appender.FILE.layout.ConversionPattern=%d{%Y-%m-%d %H:%M:%S.%Q} [%t] %-5p %b:%L - %m%n\n";
}

ServiceProcess::ServiceProcess(fs::path folder) : folder_(std::move(folder)) {}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) Kill();
}

bool ServiceProcess::Start(std::string& error) {
  if (pid_ > 0) Stop();
  const std::string program = Program().string();
  if (::access(program.c_str(), X_OK) != 0) {
    error = program + ": " + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder_ / "log", ec);
  // The number comes from successful starts, so a restart through the same object keeps the
  // earlier console output; a new object begins at 1 again and overwrites.
  const std::string console = (folder_ / "log" / ("console-" + std::to_string(starts_ + 1) + ".txt")).string();
  const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    error = console + ": " + std::strerror(errno);
    return false;
  }
  const std::string dir = folder_.string();
  char* const argv[] = {const_cast<char*>("Tickspool"), nullptr};
  // Taken before the fork for the check in the child. The parent-death signal follows the thread
  // that forks, not the whole process, so Start belongs on a thread that outlives the service.
  const pid_t parent = ::getpid();

  // fork rather than posix_spawn for the parent-death signal: a test program
  // that crashes must not leave a print service running. Only calls that are
  // safe after fork in a threaded program happen in the child.
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    ::close(out);
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect triggers no signal any more; the changed parent
    // id reveals that case.
    if (::getppid() != parent) ::_exit(127);
    // Blocked and ignored signals stay so across exec, so both are reset; otherwise a SIGTERM
    // blocked in the test would not end the service.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) ::sigaction(sig, &dfl, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    // Start does not wait for these steps: 126 for a failed chdir and 127 for a failed exec show
    // up only in the wait status.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv, environ);
    ::_exit(127);
  }
  ::close(out);
  ::setpgid(pid, pid);  // also from here, so that a kill of the group right after works
  pid_ = pid;
  status_ = -1;
  cleanStop_ = false;
  ++starts_;
  return true;
}

void ServiceProcess::Reap(bool wait) {
  if (pid_ <= 0) return;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    status_ = r == pid_ ? status : -1;
    ::kill(-pid_, SIGKILL);  // whatever it started in its group goes too
    pid_ = -1;
  }
}

int ServiceProcess::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return status_;
  cleanStop_ = false;
  ::kill(pid_, SIGTERM);
  int status = 0;
  if (WaitChild(pid_, status, grace)) {
    status_ = status;
    // Clean means that it exited by itself, with whatever code; death by a signal, SIGTERM
    // included, is not clean.
    cleanStop_ = WIFEXITED(status);
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    return status_;
  }
  Kill();
  return status_;
}

// The second kill reaches the child even if its group was never set up.
void ServiceProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  Reap(true);
}

// Not a plain query: it may collect the child, which sets LastStatus() and kills the rest of its
// group.
bool ServiceProcess::Running() {
  Reap(false);
  return pid_ > 0;
}

std::vector<pid_t> ProgramCopies(const fs::path& program) {
  std::error_code ec;
  // The /proc links hold resolved paths, so a program given through a symbolic link is resolved
  // before comparing.
  const fs::path wanted = fs::weakly_canonical(program, ec);
  std::vector<pid_t> out;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::error_code linkEc;
    const fs::path exe = fs::read_symlink(it->path() / "exe", linkEc);
    if (linkEc) continue;
    std::string text = exe.string();
    // Linux adds this suffix once the program file was removed or replaced, for example by a new
    // install; without the cut, an old copy that still runs would be missed.
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
      text.resize(text.size() - deleted.size());
    if (fs::path(text) == wanted && !IsZombieOrGone(pid)) out.push_back(pid);
  }
  return out;
}

int StopProgramCopies(const fs::path& program, std::chrono::milliseconds grace) {
  const std::vector<pid_t> pids = ProgramCopies(program);
  // All are signalled first and share one deadline, so several copies take about one grace
  // together, not one each.
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (pid_t pid : pids) {
    for (;;) {
      int status = 0;
      ::waitpid(pid, &status, WNOHANG);  // ours (started by the kitchen display): no zombie left
      if (IsZombieOrGone(pid)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  proc::ReapFinished();
  return static_cast<int>(pids.size());
}

bool WaitForWakeListener(std::uint16_t port, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        net::TcpClient client;
        if (client.Connect("127.0.0.1", port, 200ms) != net::SocketResult::Ok) return false;
        // Seven bytes: six letters and the terminating zero. A taken connection is enough; the
        // result of the send does not count.
        client.SendAll("status", 7, 200ms);
        return true;
      },
      timeout);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the clock, so `done` runs at least once even with a zero timeout. A slow `done`
    // is not interrupted and can overrun the timeout.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string FileText(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<fs::path> TaskFilesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".pf") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string TaskFileJson(const fs::path& file) {
  std::string bytes = FileText(file);
  std::size_t start = 0;
  // The mark is optional: without FF FE, decoding starts at byte 0.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    start = 2;
  std::wstring text = text::FromUtf16Le(std::string_view(bytes).substr(start));
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out += text[i];
  }
  return text::ToUtf8(out);
}

}  // namespace testsupport
