/*
 * Remembers across restarts which orders were printed here, in a text file with one order per
 * line. at_ maps the pair of head id and check id to its print time, and order_ queues the same
 * keys for Trim to drop from the front, so a change must touch both. Load sets the path that Save
 * writes to; without it the list lives in memory only. Note and Forget rewrite the whole file
 * after a change.
 */
#include "brenvolt/core/PrintedOrders.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "brenvolt/core/AppGlobals.h"
#include "platform/FileOps.h"
#include "platform/Log.h"

namespace kitchen {

namespace {

// A list of a few thousand short lines; anything larger is no list of ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Load skips this line by its leading "#".
constexpr std::string_view kHeader =
    "# Orders this screen printed when it completed them on its own: order_head_id check_id unix-time\n";

// Takes one number off the front of rest, so repeated calls walk a line's fields: "12 7" gives 12
// and leaves " 7". A number too large for long long fails as well.
bool ReadNumber(std::string_view& rest, long long& out) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (ec != std::errc() || end == rest.data()) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return true;
}

}  // namespace

void PrintedOrders::Load(const std::filesystem::path& file, std::time_t now) {
  // Kept even when reading fails, so that a later Save has its target.
  file_ = file;
  at_.clear();
  order_.clear();
  const fileops::ReadResult r = fileops::ReadRegularFile(file, kMaxFileBytes);
  if (!r.ok) {
    if (!r.missing)
      LOG4CPLUS_ERROR(g_Logger, "the list of orders printed here cannot be read (" << r.errorText
                                    << "); an order completed on its own may print once more");
    return;
  }
  struct Entry {
    Key key;
    std::time_t at;
  };
  std::vector<Entry> entries;
  int skipped = 0;
  std::string_view rest(r.bytes);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed ends the loop here; npos + 1 would be 0 and remove nothing,
    // for ever.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    long long head = 0, check = 0, at = 0;
    std::string_view fields = line;
    if (!ReadNumber(fields, head) || !ReadNumber(fields, check) || !ReadNumber(fields, at) ||
        fields.find_first_not_of(' ') != std::string_view::npos) {
      ++skipped;
      continue;
    }
    entries.push_back({{head, check}, static_cast<std::time_t>(at)});
  }
  if (skipped > 0)
    LOG4CPLUS_WARN(g_Logger, file.string() << ": " << skipped << " lines that are no printed order were skipped");
  // Trim stops at the first entry it may keep, so the oldest must come first. The stable sort lets
  // the later line win between equal times.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
  for (const Entry& e : entries) {
    if (at_.count(e.key) != 0) std::erase(order_, e.key);  // the later print counts
    at_[e.key] = e.at;
    order_.push_back(e.key);
  }
  Trim(now);
  LOG4CPLUS_DEBUG(g_Logger, file.string() << ": " << at_.size() << " orders printed here before");
}

bool PrintedOrders::Note(long long orderHeadId, long long checkId, std::time_t at) {
  const Key key{orderHeadId, checkId};
  // emplace leaves a known order untouched: its first time stays, and nothing is written.
  if (!at_.emplace(key, at).second) return false;
  order_.push_back(key);
  Trim(at);
  Save();
  return true;
}

bool PrintedOrders::Contains(long long orderHeadId, long long checkId) const {
  return at_.count({orderHeadId, checkId}) != 0;
}

void PrintedOrders::Forget(long long orderHeadId, long long checkId) {
  const Key key{orderHeadId, checkId};
  if (at_.erase(key) == 0) return;
  // The key was in at_, so it is in order_ exactly once and find cannot return end().
  order_.erase(std::find(order_.begin(), order_.end(), key));
  Save();
}

void PrintedOrders::Trim(std::time_t now) {
  while (!order_.empty()) {
    const auto it = at_.find(order_.front());
    // An entry exactly kKeepSeconds old stays. With a capacity of 3 and five recent entries, the
    // two at the front go.
    const bool old = it == at_.end() || it->second < now - kKeepSeconds;
    if (!old && order_.size() <= capacity_) break;
    if (it != at_.end()) at_.erase(it);
    order_.pop_front();
  }
}

void PrintedOrders::Save() const {
  if (file_.empty()) return;
  std::string bytes(kHeader);
  for (const Key& key : order_) {
    const auto it = at_.find(key);
    if (it == at_.end()) continue;
    bytes += std::to_string(key.first) + ' ' + std::to_string(key.second) + ' ' +
             std::to_string(static_cast<long long>(it->second)) + '\n';
  }
  std::string error;
  if (!fileops::ReplaceFile(file_, bytes, error))
    LOG4CPLUS_ERROR(g_Logger, "the list of orders printed here cannot be written (" << error
                                  << "); after a restart such an order may print once more");
}

}  // namespace kitchen
