/*
 * Reports file changes in one folder by running an inotify loop on a thread of its own. Watch
 * opens the inotify descriptor and a stop pipe, stores folder, filter and handler, and then starts
 * the thread. Loop sleeps in poll on both descriptors, folds the events of one read into a batch,
 * filters them by name and calls the handler for what is left. The members have no lock: they are
 * written before the thread starts or after it is joined, and Stop keeps that order.
 */
#include "platform/DirWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/CrashDump.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

log4cplus::Logger& Log() {
  static log4cplus::Logger logger = (logging::Initialize(), log4cplus::Logger::getInstance("pos"));
  return logger;
}

// The -1 marks a closed descriptor, so a second call does nothing and cannot close a number the
// system has since given to another file.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// "*" any run of characters, "?" any one; case-sensitive.
bool GlobMatch(std::wstring_view pattern, std::wstring_view name) {
  // A mismatch goes back only to the last "*", which then swallows one more character. With "*.pf"
  // and "a.pf.pf", the pattern is used up at the second dot, so matching resumes after the "*"
  // from later characters until the final ".pf" fits.
  std::size_t p = 0, n = 0;
  std::size_t starP = std::wstring_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::wstring_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// IN_ONLYDIR makes adding the watch fail when the path is not a folder. IN_Q_OVERFLOW and
// IN_IGNORED, which Loop also handles, arrive without being asked for.
constexpr std::uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

DirWatcher::~DirWatcher() { Stop(); }

// An empty filter accepts any name, hidden ones included. "*.pf;*.tpl" is cut at 0 to 4 and 5 to
// 10; start then becomes 11, past the size of 10, which ends the loop. Empty pieces, as after a
// trailing ";", match nothing.
bool DirWatcher::Matches(const std::wstring& filter, const std::wstring& name) {
  if (filter.empty()) return true;
  const bool hidden = !name.empty() && name[0] == L'.';
  std::size_t start = 0;
  while (start <= filter.size()) {
    std::size_t end = filter.find(L';', start);
    if (end == std::wstring::npos) end = filter.size();
    std::wstring_view pattern(filter.data() + start, end - start);
    // A writer's hidden temporary name must never pass for the finished file.
    if (!pattern.empty() && !(hidden && pattern[0] != L'.') && GlobMatch(pattern, name)) return true;
    start = end + 1;
  }
  return false;
}

bool DirWatcher::Watch(const fs::path& folder, const std::wstring& includeFilter, Handler handler) {
  Stop();
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) {
    LOG4CPLUS_ERROR(Log(), "DirWatcher: cannot watch " << folder.string() << ": inotify_init1: " << std::strerror(errno));
    return false;
  }
  if (::inotify_add_watch(inotifyFd_, folder.c_str(), kWatchMask) < 0) {
    LOG4CPLUS_ERROR(Log(), "DirWatcher: cannot watch " << folder.string() << ": " << std::strerror(errno));
    CloseFd(inotifyFd_);
    return false;
  }
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    LOG4CPLUS_ERROR(Log(), "DirWatcher: cannot watch " << folder.string() << ": pipe: " << std::strerror(errno));
    CloseFd(inotifyFd_);
    return false;
  }
  // These must be set before the thread starts, because Loop reads them without a lock.
  folder_ = folder;
  filter_ = includeFilter;
  handler_ = std::move(handler);
  try {
    thread_ = std::thread(&DirWatcher::Loop, this);
  } catch (const std::system_error& e) {
    LOG4CPLUS_ERROR(Log(), "DirWatcher: cannot watch " << folder.string() << ": no thread: " << e.what());
    CloseFd(inotifyFd_);
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
    return false;
  }
  LOG4CPLUS_INFO(Log(), "DirWatcher: watching " << folder.string());
  return true;
}

// The byte in the pipe wakes poll, and the descriptors are closed only after the join, so Loop
// never polls a closed or reused number. Because it joins, it must not be called from inside the
// handler. Calling it twice, or before Watch, is harmless.
void DirWatcher::Stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    while (::write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  CloseFd(inotifyFd_);
  CloseFd(stopPipe_[0]);
  CloseFd(stopPipe_[1]);
  handler_ = nullptr;
}

void DirWatcher::Loop() {
  crashdump::ThreadStack stack;
  // Large enough for many events at once; aligned for inotify_event.
  alignas(inotify_event) char buffer[64 * 1024];
  // Turns false once the folder is gone. From then on poll gets only the stop pipe, and the thread
  // idles until Stop.
  bool watching = true;
  for (;;) {
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    const int ready = ::poll(fds, watching ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      LOG4CPLUS_ERROR(Log(), "DirWatcher: poll on " << folder_.string() << ": " << std::strerror(errno));
      return;
    }
    // Stop goes first: events still waiting in inotify are dropped, while a batch already being
    // handed out is finished.
    if (fds[0].revents != 0) return;
    if (!watching || fds[1].revents == 0) continue;

    const ssize_t len = ::read(inotifyFd_, buffer, sizeof buffer);
    if (len < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      LOG4CPLUS_ERROR(Log(), "DirWatcher: read on " << folder_.string() << ": " << std::strerror(errno));
      return;
    }
    // Writing in place gives an IN_MODIFY per write: report each file once
    // per kind and batch of events.
    std::vector<std::pair<Change, std::string>> batch;
    bool overflow = false;
    for (ssize_t off = 0; off < len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
      // Advances before any continue below, or a skipped event would be parsed forever. The length
      // covers the name and its zero padding.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        overflow = true;
        continue;
      }
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // One removal can bring several of these events; the flag keeps the log to one line.
        if (watching) {
          LOG4CPLUS_ERROR(Log(), "DirWatcher: " << folder_.string()
                                                << " was removed or moved; new files there are no longer noticed "
                                                   "until the service starts again");
        }
        watching = false;
        continue;
      }
      // An event without a name concerns the watched folder itself.
      if (ev->len == 0 || (ev->mask & IN_ISDIR)) continue;
      Change change;
      if (ev->mask & IN_MOVED_TO) {
        change = Change::MovedIn;
      } else if (ev->mask & IN_CREATE) {
        change = Change::Added;
      } else if (ev->mask & IN_CLOSE_WRITE) {
        change = Change::Closed;
      } else if (ev->mask & IN_MODIFY) {
        change = Change::Modified;
      } else {
        continue;
      }
      std::string name(ev->name);
      if (!Matches(filter_, text::FromUtf8(name))) continue;
      // Once per file and kind, at the place of its last event: a write
      // after a close must come after that close.
      for (auto b = batch.begin(); b != batch.end(); ++b) {
        if (b->first == change && b->second == name) {
          batch.erase(b);
          break;
        }
      }
      batch.emplace_back(change, std::move(name));
    }
    if (overflow) {
      // Events were lost: report every matching file, so none is missed.
      LOG4CPLUS_WARN(Log(), "DirWatcher: too many changes at once in " << folder_.string() << "; looking at every file");
      std::error_code ec;
      for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && Matches(filter_, text::FromUtf8(name))) {
          batch.emplace_back(Change::Modified, std::move(name));
        }
      }
    }
    // No events are read while the handler runs; they queue in the kernel. Catching here lets the
    // rest of the batch still be delivered.
    for (const auto& [change, name] : batch) {
      try {
        handler_(change, folder_ / name);
      } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "DirWatcher: handler failed for " << name << ": " << e.what());
      }
    }
  }
}
