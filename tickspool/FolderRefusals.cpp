#include "tickspool/FolderRefusals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "tickspool/Alerts.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TaskRecord.h"

namespace tickspool {

namespace {

struct PlaceRefusal {
  clk::TimePoint since;
  clk::TimePoint lastLine;  // the ERROR or the last WARN
  std::string why;
  // By (kind, thread): each noticer's last count.
  std::map<std::pair<WaitingTasks::Kind, int>, std::size_t> waiting;
};

// A print folder with a place that refuses: its one alert is for all of them.
struct FolderRefusal {
  std::map<FolderPlace, PlaceRefusal> places;
  clk::TimePoint since;
  bool alerted = false;
};

std::mutex g_mutex;
std::map<std::string, FolderRefusal> g_folders;  // by the print folder's bytes

std::string PrintFolderBytes() {
  std::string dir = FileNameBytes(g_strPrintDir);
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string PlaceBytes(FolderPlace place) {
  switch (place) {
    case FolderPlace::Task: return PrintFolderBytes() + "task/";
    case FolderPlace::Success: return PrintFolderBytes() + "success/";
    case FolderPlace::PrintFolder: break;
  }
  return PrintFolderBytes();
}

// "45 s", "12 min", "3 h 20 min".
std::string Duration(clk::Clock::duration d) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

std::string Counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string WaitingText(const PlaceRefusal& r) {
  std::size_t files = 0, rows = 0, tickets = 0;
  bool anyFiles = false, anyRows = false, anyTickets = false;
  for (const auto& [who, count] : r.waiting) {
    switch (who.first) {
      case WaitingTasks::Kind::Files: files += count, anyFiles = true; break;
      case WaitingTasks::Kind::Rows: rows += count, anyRows = true; break;
      case WaitingTasks::Kind::Tickets: tickets += count, anyTickets = true; break;
    }
  }
  std::string parts;
  auto add = [&](bool any, std::string part) {
    if (!any) return;
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  add(anyFiles, Counted(files, "file in the print folder", "files in the print folder"));
  add(anyRows, Counted(rows, "row in print_task", "rows in print_task"));
  add(anyTickets, Counted(tickets, "ticket held in the print queues", "tickets held in the print queues"));
  return Counted(files + rows + tickets, "task waits", "tasks wait") + " for it (" + parts + ")";
}

}  // namespace

std::string PlaceForLog(FolderPlace place) { return FileNameForLog(FileNameFromBytes(PlaceBytes(place))); }

std::string WhyNotWritable(const std::string& folder) {
  // Something else under the folder's name is said as such, not as the
  // rights access() would find missing on it.
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  // access() tells a read-only file system or an immutable folder for root as well.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
  return std::strerror(errno);
}

bool NoteRefusal(FolderPlace place, const std::string& why, const std::string& effect, const WaitingTasks& waiting) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const clk::TimePoint now = clk::Now();
  FolderRefusal& folder = g_folders[PrintFolderBytes()];
  if (folder.places.empty()) {
    folder.since = now;
    folder.alerted = false;
  }
  auto [it, fresh] = folder.places.try_emplace(place);
  PlaceRefusal& r = it->second;
  r.why = why;
  r.waiting[{waiting.kind, waiting.thread}] = waiting.count;
  const std::string shown = PlaceForLog(place);
  if (fresh) {
    r.since = r.lastLine = now;
    LOG4CPLUS_ERROR(g_Logger, shown << " cannot be written (" << why << "): " << effect
                                    << ". Make it writable (a read-only or full disk, the folder's rights)");
  } else if (now - r.lastLine >= kRefusalReminder) {
    r.lastLine = now;
    LOG4CPLUS_WARN(g_Logger, shown << " still cannot be written (" << why << "), for " << Duration(now - r.since)
                                   << ": " << WaitingText(r));
  }
  if (!folder.alerted && now - folder.since >= kRefusalAlertAfter) {
    folder.alerted = true;
    AlertText(text::FromUtf8("Print folder cannot be written: " + shown + " (" + why + ")"));
  }
  return fresh;
}

void NoteWaiting(FolderPlace place, const WaitingTasks& waiting) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto folder = g_folders.find(PrintFolderBytes());
  if (folder == g_folders.end()) return;
  auto it = folder->second.places.find(place);
  if (it == folder->second.places.end()) return;
  auto counted = it->second.waiting.find({waiting.kind, waiting.thread});
  if (counted != it->second.waiting.end()) counted->second = waiting.count;
}

void NoteWritten(FolderPlace place) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto folder = g_folders.find(PrintFolderBytes());
  if (folder == g_folders.end()) return;
  auto it = folder->second.places.find(place);
  if (it == folder->second.places.end()) return;
  LOG4CPLUS_INFO(g_Logger, PlaceForLog(place) << " can be written again (it refused for "
                                              << Duration(clk::Now() - it->second.since) << "); printing goes on");
  folder->second.places.erase(it);
  if (folder->second.places.empty()) g_folders.erase(folder);
}

bool Refuses(FolderPlace place) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto folder = g_folders.find(PrintFolderBytes());
  return folder != g_folders.end() && folder->second.places.count(place) != 0;
}

void ResetRefusalsForTest() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_folders.clear();
}

}  // namespace tickspool
