/*
 * Runs a private cupsd for tests, with its configuration, spool, logs and unix socket in a scratch
 * folder, and manages its queues through the CUPS command line tools. The constructor calls Start,
 * which writes the files, launches the server through Spawn, waits until the socket answers and
 * then points this process at it. On failure the reason stays in error_ and Stop clears up, so a
 * test can skip. Queue methods go through Tool and RunProgram, leaving their text in lastOutput_.
 * Running servers are also listed in g_servers for an exit handler.
 */
#include "tests/support/CupsServer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testsupport {
namespace {

// Process groups of the servers still running, killed at exit whatever path
// the test program takes out.
std::mutex g_serversMutex;
// Each number is both a process id and a group id, because Spawn makes its child the leader of a
// new group; a negative pid in kill therefore reaches the whole group.
std::set<pid_t> g_servers;

void KillServersAtExit() {
  std::lock_guard<std::mutex> lock(g_serversMutex);
  for (pid_t pid : g_servers) {
    kill(-pid, SIGCONT);
    kill(-pid, SIGKILL);
  }
  g_servers.clear();
}

void Register(pid_t pid) {
  static std::once_flag once;
  // Registered at the first server, after g_servers has been constructed, so at exit the handler
  // runs before the set is destroyed.
  std::call_once(once, [] { std::atexit(KillServersAtExit); });
  std::lock_guard<std::mutex> lock(g_serversMutex);
  g_servers.insert(pid);
}

// Called once the process has been reaped. The system may then give the number to another process,
// which the exit handler must not kill.
void Unregister(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_serversMutex);
  g_servers.erase(pid);
}

// A name with a slash is checked as it stands; others are looked up in PATH and then in the system
// folders, since an ordinary user's PATH often lacks the sbin ones. Returns an empty string when
// nothing executable is found.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An unset PATH makes the list begin with a colon and so with an empty entry; skipping it also
    // avoids searching the root folder.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// fork and exec with only the given descriptors (0 from /dev/null, 1 and 2
// to `outFd`), in a process group of its own. With `dieWithParent` the
// kernel ends the child when the thread that started it ends. Everything
// the child needs is prepared before the fork.
pid_t Spawn(const std::string& program, const std::vector<std::string>& argv, int outFd, bool dieWithParent) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until execve; the child
  // has its own copy of that memory after the fork.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nullFd < 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Parent and child both set the group, as either may run first; by the time Spawn returns, a
    // kill of the group finds it.
    setpgid(0, 0);
    if (dieWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers a parent that ends from now on. If it ended between fork and
      // prctl, getppid already gives another process, and the child leaves by itself.
      if (getppid() != parent) _exit(127);
    }
    // Copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execve while
    // everything from 3 up is closed.
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    close_range(3, ~0U, 0);
    execve(program.c_str(), args.data(), environ);
    // Reached when execve fails. _exit skips the exit handlers, which matters because
    // KillServersAtExit, inherited through the fork, would otherwise kill the parent's servers.
    _exit(127);
  }
  close(nullFd);
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

bool WriteText(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                   fs::perms::owner_write |
                                                                                   fs::perms::group_read |
                                                                                   fs::perms::others_read) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing before the check brings buffered data to the file, so a full disk shows up here and
  // not after success was reported.
  f.close();
  if (!f) return false;
  std::error_code ec;
  fs::permissions(path, perms, ec);
  return !ec;
}

// The private cups-exec: takes the helper's arguments
//   [-g gid] [-n nice] [-u uid] profile program argv0 argument...
// and runs the program as the server's own user.
constexpr const char kCupsExec[] = R"(#!/bin/bash
while [ $# -gt 0 ]; do
  case "$1" in
    -g|-n|-u) shift 2 ;;
    *) break ;;
  esac
done
shift
program=$1
shift
exec -a "$1" "$program" "${@:2}"
)";

}  // namespace

// Returns the program's exit status, or -1 if it could not be started, ran out of time or was
// ended by a signal. Standard output and error arrive mixed in output, which holds the reason when
// starting fails.
int RunProgram(const std::vector<std::string>& argv, std::string& output, std::chrono::milliseconds timeout) {
  output.clear();
  if (argv.empty()) return -1;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    output = argv[0] + ": not installed";
    return -1;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    output = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  const pid_t pid = Spawn(program, argv, fds[1], false);
  // The parent's write end has to go, or read would never report the end of the output after the
  // child has closed its own.
  close(fds[1]);
  if (pid < 0) {
    output = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timedOut = false;
  for (;;) {
    // The limit covers the whole run, not each wait: with 1000 ms and output arriving after 600,
    // the next poll waits at most 400.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timedOut) {
    // Has to come before waitpid, which would otherwise block on a child that is still running.
    // The group kill takes the child's own helpers along.
    kill(-pid, SIGKILL);
    output += "\n(killed after " + std::to_string(timeout.count()) + " ms)";
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

CupsServer::CupsServer() {
  try {
    ok_ = Start();
  } catch (const std::exception& e) {
    // Filesystem calls in Start report errors by throwing; turning them into error_ makes them
    // look like its other failures.
    error_ = std::string("private CUPS not started: ") + e.what();
    ok_ = false;
  }
  if (!ok_) Stop();
}

CupsServer::~CupsServer() { Stop(); }

bool CupsServer::Start() {
  const std::string cupsd = FindProgram("cupsd");
  if (cupsd.empty() || FindProgram("lpadmin").empty()) {
    error_ = "cupsd or lpadmin not installed (Debian packages cups-daemon, cups-client): CUPS tests skipped";
    return false;
  }
  const fs::path serverBin = "/usr/lib/cups";
  if (!fs::is_directory(serverBin / "backend") || access("/bin/bash", X_OK) != 0) {
    error_ = "no CUPS backends in /usr/lib/cups/backend (or no /bin/bash): CUPS tests skipped";
    return false;
  }
  const fs::path root = dir_.path();
  socket_ = (root / "cups.sock").string();
  // sun_path must also hold the closing zero, hence >=; on Linux, with 108 bytes, a path of 107
  // characters is the longest that passes.
  if (socket_.size() >= sizeof(sockaddr_un{}.sun_path)) {
    error_ = "the scratch folder's path is too long for a unix socket: " + socket_;
    return false;
  }
  for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd", "bin", "bin/daemon"})
    fs::create_directories(root / sub);

  // ServerBin: the system's filters and backends, with our own cups-exec.
  for (const auto& entry : fs::directory_iterator(serverBin)) {
    const std::string name = entry.path().filename().string();
    // bin/daemon is a real folder of our own. Were it a link, writing cups-exec below would land
    // in the system's folder; the same goes for the cups-exec entry skipped in the next loop.
    if (name != "daemon") fs::create_directory_symlink(entry.path(), root / "bin" / name);
  }
  if (fs::is_directory(serverBin / "daemon")) {
    for (const auto& entry : fs::directory_iterator(serverBin / "daemon")) {
      const std::string name = entry.path().filename().string();
      if (name != "cups-exec") fs::create_symlink(entry.path(), root / "bin" / "daemon" / name);
    }
  }
  const fs::perms exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  const std::string r = root.string();
  // Listens on the unix socket alone, so no port can clash with a system server, and asks for no
  // login, so the tools run without a prompt. MaxLogSize 0 turns log rotation off, which keeps the
  // whole log in the one file LogTail reads.
  const std::string cupsdConf = "LogLevel debug\n"
                                "MaxLogSize 0\n"
                                "Listen " + socket_ + "\n"
                                "Browsing No\n"
                                "BrowseLocalProtocols none\n"
                                "WebInterface No\n"
                                "DefaultAuthType None\n"
                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  // Every path stays below the scratch folder. FileDevice Yes allows queues with file: device
  // addresses, which CUPS refuses by default.
  const std::string filesConf = "ServerRoot " + r + "\n"
                                "ServerBin " + r + "/bin\n"
                                "RequestRoot " + r + "/spool\n"
                                "TempDir " + r + "/spool/tmp\n"
                                "CacheDir " + r + "/cache\n"
                                "StateDir " + r + "/state\n"
                                "AccessLog " + r + "/log/access_log\n"
                                "ErrorLog " + r + "/log/error_log\n"
                                "PageLog " + r + "/log/page_log\n"
                                "Printcap " + r + "/printcap\n"
                                "ServerKeychain " + r + "/ssl\n"
                                "FileDevice Yes\n";
  if (!WriteText(root / "bin/daemon/cups-exec", kCupsExec, exec) || !WriteText(root / "cupsd.conf", cupsdConf) ||
      !WriteText(root / "cups-files.conf", filesConf)) {
    error_ = "cannot write the private CUPS configuration in " + r;
    return false;
  }

  const int out = open((root / "cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    error_ = std::string("cannot create cupsd.out: ") + std::strerror(errno);
    return false;
  }
  // -f keeps cupsd in the foreground, so pid_ is the server itself and not a launcher that exits
  // at once. As the kernel ties it to the starting thread, that thread must live as long as the
  // server is needed.
  pid_ = Spawn(cupsd, {cupsd, "-f", "-c", r + "/cupsd.conf", "-s", r + "/cups-files.conf"}, out, true);
  close(out);
  if (pid_ < 0) {
    error_ = std::string("cannot start cupsd: ") + std::strerror(errno);
    return false;
  }
  Register(pid_);

  // Ready when the socket takes a connection.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    int status = 0;
    // Nonzero only when the server has already exited, and this call reaps it. pid_ is therefore
    // reset, so that Stop does not signal or wait for it again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Unregister(pid_);
      pid_ = -1;
      error_ = "cupsd could not start on this machine (exit status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
               "): CUPS tests skipped.\n" + ReadFile(root / "cupsd.out") + LogTail(15);
      return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    const bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    if (up) break;
    // Checked after a failed attempt, so at least one connection is tried. The server may still be
    // running at this return; pid_ stays set and the constructor's Stop ends it.
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "cupsd did not listen on " + socket_ + " within 15 s: CUPS tests skipped.\n" + LogTail(15);
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  // The client of this process and of the tools it starts; threads started
  // later read it from the environment.
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  cupsSetServer(socket_.c_str());
  return true;
}

void CupsServer::Stop() {
  // Also makes a second call harmless, since pid_ is -1 after the first: the destructor calls Stop
  // again after a failed start.
  if (pid_ > 0) {
    // A server stopped by Freeze would leave SIGTERM pending and use up the whole 5 seconds, so it
    // is woken first.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    // Whatever the server left behind (backends) goes with its group.
    kill(-pid_, SIGKILL);
    // If the server ignored SIGTERM, the group kill has just ended it, so this blocking wait is
    // short and leaves no zombie.
    if (!ended) waitpid(pid_, &status, 0);
    Unregister(pid_);
    pid_ = -1;
  }
  if (!socket_.empty()) {
    const char* current = std::getenv("CUPS_SERVER");
    // Reset only if the variable still names this server; another CupsServer started later may
    // have set its own socket.
    if (current && socket_ == current) {
      unsetenv("CUPS_SERVER");
      cupsSetServer(nullptr);
    }
  }
}

bool CupsServer::Tool(const std::vector<std::string>& argv) {
  const int status = RunProgram(argv, lastOutput_);
  if (status == 0) return true;
  // RunProgram clears lastOutput_ at each call, so it describes the latest tool alone. After a
  // failure it also carries the end of the server's log, where the cause is often found.
  lastOutput_ += "\n(" + argv[0] + " exit status " + std::to_string(status) + ")\n" + LogTail(10);
  return false;
}

bool CupsServer::AddRawQueue(const std::string& name, const std::string& deviceUri) {
  // The position of -E matters: after -p it enables the queue and lets it accept jobs, before it
  // lpadmin would take it as a demand for encryption.
  return Tool({"lpadmin", "-h", socket_, "-p", name, "-E", "-v", deviceUri, "-m", "raw"});
}

bool CupsServer::AddPpdQueue(const std::string& name, const std::string& deviceUri, const std::string& ppdText) {
  const fs::path ppd = dir_.path() / (name + ".ppd");
  if (!WriteText(ppd, ppdText)) {
    lastOutput_ = "cannot write " + ppd.string();
    return false;
  }
  return Tool({"lpadmin", "-h", socket_, "-p", name, "-E", "-v", deviceUri, "-P", ppd.string()});
}

bool CupsServer::DeleteQueue(const std::string& name) { return Tool({"lpadmin", "-h", socket_, "-x", name}); }

bool CupsServer::StopQueue(const std::string& name, const std::string& reason) {
  // Without a reason the option is left out, and cupsdisable fills in its own default text.
  if (reason.empty()) return Tool({"cupsdisable", "-h", socket_, name});
  return Tool({"cupsdisable", "-h", socket_, "-r", reason, name});
}

bool CupsServer::StartQueue(const std::string& name) { return Tool({"cupsenable", "-h", socket_, name}); }
// Rejecting turns new jobs away while those already queued still print; StopQueue does the
// reverse, as jobs are accepted but wait.
bool CupsServer::RejectJobs(const std::string& name) { return Tool({"cupsreject", "-h", socket_, name}); }
bool CupsServer::AcceptJobs(const std::string& name) { return Tool({"cupsaccept", "-h", socket_, name}); }

void CupsServer::Freeze() {
  // SIGSTOP cannot be caught, and the kernel still completes connections on the listening socket,
  // so clients connect but get no answer. The guard matters: with pid_ at -1, kill would signal
  // every process it may reach.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void CupsServer::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

std::string CupsServer::LogTail(std::size_t lines) const {
  std::ifstream f(dir_.path() / "log/error_log");
  std::deque<std::string> last;
  std::string line;
  while (std::getline(f, line)) {
    last.push_back(line);
    if (last.size() > lines) last.pop_front();
  }
  std::string text;
  for (const std::string& l : last) text += l + "\n";
  return text;
}

std::string CupsServer::ReceiptPpd(double paperMm, double printableMm, int dpi) {
  auto pt = [](double mm) {
    char b[32];
    // PPD sizes are in points, 72 to an inch of 25.4 mm: 80 mm becomes 226.77.
    std::snprintf(b, sizeof b, "%.2f", mm * 72.0 / 25.4);
    return std::string(b);
  };
  // The printable strip is centred. For 80 mm paper with 72 mm printable the margin is 4 mm, so
  // area reads 11.34 0 215.43 841.89, from 4 mm to 76 mm across the full 297 mm length.
  const double margin = (paperMm - printableMm) / 2;
  // The name drops fractions, so 57.5 mm paper is called Roll57mm while dims keeps the exact
  // width.
  const std::string size = "Roll" + std::to_string(static_cast<int>(paperMm)) + "mm";
  const std::string dims = pt(paperMm) + " " + pt(297);
  const std::string area = pt(margin) + " 0 " + pt(paperMm - margin) + " " + pt(297);
  const std::string res = std::to_string(dpi) + "dpi";
  // The cupsFilter2 line takes PDF and names no filter program, so the backend receives the
  // document as PDF. Each Default entry must repeat the name of a choice defined beside it, which
  // is why size and res are built once and reused.
  return "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"RECEIPT.PPD\"\n"
         "*Manufacturer: \"Test\"\n"
         "*Product: \"(Receipt)\"\n"
         "*ModelName: \"Test Receipt Printer\"\n"
         "*ShortNickName: \"Test Receipt Printer\"\n"
         "*NickName: \"Test Receipt Printer\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*FileSystem: False\n"
         "*Throughput: \"1\"\n"
         "*LandscapeOrientation: Plus90\n"
         "*TTRasterizer: Type42\n"
         "*cupsVersion: 2.4\n"
         "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
         "*OpenUI *PageSize/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: " + size + "\n"
         "*PageSize " + size + ": \"<</PageSize[" + dims + "]>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n"
         "*OpenUI *PageRegion/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageRegion\n"
         "*DefaultPageRegion: " + size + "\n"
         "*PageRegion " + size + ": \"<</PageSize[" + dims + "]>>setpagedevice\"\n"
         "*CloseUI: *PageRegion\n"
         "*DefaultImageableArea: " + size + "\n"
         "*ImageableArea " + size + ": \"" + area + "\"\n"
         "*DefaultPaperDimension: " + size + "\n"
         "*PaperDimension " + size + ": \"" + dims + "\"\n"
         "*OpenUI *Resolution/Resolution: PickOne\n"
         "*OrderDependency: 10 AnySetup *Resolution\n"
         "*DefaultResolution: " + res + "\n"
         "*Resolution " + res + ": \"<</HWResolution[" + std::to_string(dpi) + " " + std::to_string(dpi) +
         "]>>setpagedevice\"\n"
         "*CloseUI: *Resolution\n";
}

}  // namespace testsupport
