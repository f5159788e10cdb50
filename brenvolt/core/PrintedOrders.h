// The orders (order_head_id, check_id) whose whole ticket this screen
// printed, so that an order the screen completes on its own is printed once,
// however many refreshes report it again and however often the program is
// started again while the order is shown.
//
// The POS database cannot hold this: it knows no screen, and the head's
// completion stamp is written by every station. So the list lives in a small
// file beside config.ini, replaced whole after every change (a new file,
// synced, renamed over the old one). It is written after the ticket was
// handed over: a crash in between prints the order once more, never once
// less.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace kitchen {

class PrintedOrders {
 public:
  using Key = std::pair<long long, long long>;  // order_head_id, check_id

  // The file beside config.ini.
  static constexpr const char* kFileName = "printed_orders.txt";
  // Orders older than this are forgotten: the kitchen screens show the last
  // eight hours.
  static constexpr std::time_t kKeepSeconds = 8 * 3600;

  explicit PrintedOrders(std::size_t capacity = 2000) : capacity_(capacity) {}

  // Reads the list from `file` and keeps it there from now on. A missing file
  // is an empty list; lines that are no entry are skipped and logged, and so
  // are entries older than kKeepSeconds at `now`.
  void Load(const std::filesystem::path& file, std::time_t now = std::time(nullptr));

  // Notes the order printed at `at`; true when it was not noted before. The
  // file is written when it changed.
  bool Note(long long orderHeadId, long long checkId, std::time_t at = std::time(nullptr));
  bool Contains(long long orderHeadId, long long checkId) const;
  // The order is open again (sent back to unfinished): its next completion
  // prints. The file is written when the order was noted.
  void Forget(long long orderHeadId, long long checkId);
  std::size_t size() const { return at_.size(); }

 private:
  // Drops the entries older than kKeepSeconds at `now` and the oldest beyond
  // the capacity.
  void Trim(std::time_t now);
  // Replaces the file with the list; a failure is logged (the list in memory
  // still holds).
  void Save() const;

  std::size_t capacity_;
  std::filesystem::path file_;           // empty: kept in memory only
  std::map<Key, std::time_t> at_;        // when each order was printed
  std::deque<Key> order_;                // oldest first
};

}  // namespace kitchen
