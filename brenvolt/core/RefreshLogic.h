// The rules of the kitchen display's refresh and of its buttons, kept apart
// from the widgets so that they can be tested without a display: the delay
// filter, the marking of identical dishes, paging, the keyboard focus, the
// table bar, which buttons show in which state, the new-dish tone and the
// tap gates of the dish cards.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace kitchen {

// Show types (what the list holds) and views (what widgets show it).
inline constexpr int SHOW_UNFINISHED = 0;
inline constexpr int SHOW_SUSPENDED = 1;
inline constexpr int SHOW_DONE = 2;
inline constexpr int SHOW_CALLED = 3;
inline constexpr int VIEW_ITEM = 0;
inline constexpr int VIEW_ORDER = 1;
// Modes of the window.
inline constexpr int MODE_KITCHEN = 0;
inline constexpr int MODE_PASS = 1;
inline constexpr int MODE_TV = 2;

// ---- delay filter ----

// The bit of [CALL] CheckOpenDelay / CheckShield for an eat type: 2 for 0,
// 4 for 1, 8 for 2, 16 for any other value.
int EatTypeBit(int eatType);

// Parses the database's "YYYY-MM-DD HH:MM:SS" (seconds optional) as local
// time. False for anything else.
bool ParseDbDateTime(const std::wstring& text, std::time_t& out);

// Whole minutes from the order time to now, truncated toward zero; nullopt
// when the order time cannot be read.
std::optional<long long> AgeInMinutes(const std::wstring& orderTime, std::time_t now);

// True when a dish of this eat type and order time is kept off the screen for
// now. A dish whose order time cannot be read is shown: holding it back would
// hide it for ever.
bool IsHeldBack(const std::wstring& eatType, const std::wstring& orderTime, int checkOpenDelay,
                int delayMinute, std::time_t now);

// ---- identical dishes ----

struct DishIdentity {
  std::wstring menuItemId, unit, eatType, description, itemType, menuItemName;
};

// Marks each dish that has an identical dish later in the list (the last of
// each set stays unmarked). Two dishes are identical when menu item, unit,
// eat type, description and condiments are equal, and, for a set meal
// (item type "4"), the names too. condimentsOf(i) is asked only for dishes
// whose other fields match, and at most once per dish.
std::vector<bool> MarkSameDishes(const std::vector<DishIdentity>& dishes,
                                 const std::function<std::wstring(size_t)>& condimentsOf);

// ---- paging ----

struct ItemPage {
  int shown = 0;         // cards of the page that hold a record
  int pages = 0;         // page count
  bool lastPage = true;  // the page is the last one
  bool stepBack = false; // the page lies beyond the records: go back one page
};
// n records, the current page and the cards per page.
ItemPage ComputeItemPage(int n, int page, int perPage);

// ceil(count / perPage), 0 when there is no widget.
int PageCount(int count, int perPage);

// The page index of the last page for the last-page command.
int LastPageIndex(int count, int perPage);

// ---- keyboard focus ----

// Keeps the focus on a card that holds a record (0 when none does).
int ClampFocus(int focus, int pageWidgets);

enum class FocusKey { Left, Up, Right, Down };
// The focus after an arrow key; unchanged when the move leaves the records.
int MoveFocus(int focus, FocusKey key, int columns, int pageWidgets);
// The focus after digit 1..9; unchanged when that card holds no record.
int FocusDigit(int focus, int digit, int pageWidgets);

// ---- buttons ----

// The filter button that marks the show type in the view; 0 for an unknown
// show type.
int FilterButtonFor(int view, int showType);

// What a view or filter button (or the Switch button) does from the current
// view: the view and show type it leads to, whether the widgets are made
// anew (the view changes), whether the search text is cleared and whether
// the selection mode flips. valid is false for any other control id.
struct FilterTransition {
  bool valid = false;
  int view = VIEW_ITEM;
  int showType = SHOW_UNFINISHED;
  bool rebuildWidgets = false;
  bool clearSearch = false;
  bool toggleSingleSelect = false;
};
FilterTransition ComputeFilterTransition(int buttonId, int currentView);

struct ActionButtons {
  std::map<int, bool> visible;  // control id -> shown
  int doneCaptionId = 286;      // text of the Done button: 286 Done, 132 Restore
  int modeLabelId = 279;        // 278 single-select, 279 multi-select
};
// Visibility of the action buttons by selection mode, view and show type.
ActionButtons ComputeActionButtons(bool singleSelect, int view, int showType);

// ---- table bar ----

struct TableEntry {
  int id = 0;  // table_id; 0 is "all tables"
  std::wstring name;
  int count = 0;
  bool operator==(const TableEntry&) const = default;
};
struct TableOfRecord {
  int tableId = 0;
  std::wstring tableName;
};
// Entry 0 (all tables, with the number of records), then one entry per table
// in the order its first dish appears.
std::vector<TableEntry> BuildTableEntries(const std::vector<TableOfRecord>& records, const std::wstring& allTablesText);

struct TableButtonState {
  bool visible = false;
  bool chosen = false;
  std::wstring caption;
};
struct TableBar {
  std::vector<TableButtonState> buttons;  // one per table button of the bar
  std::optional<bool> prevVisible, nextVisible;  // nullopt: left as they are
  int tablePage = 0;
  bool lastPage = true;
};
// perPage: the bar's table buttons (fewer than ten on narrow screens).
TableBar ComputeTableBar(const std::vector<TableEntry>& entries, int tablePage, int chosenTableId,
                         int perPage = 10);
// Quick-service stations and the order view: only the all-tables entry.
TableBar ComputeSingleTableBar(const std::wstring& allTablesText, int perPage = 10);

// ---- new dishes ----

// The new-dish check runs in kitchen mode when no hold-back delay is set.
bool ShouldCheckNewItems(int mode, int delayMinute);
// The sound of a new dish for the language of the screen.
std::wstring NewItemSoundFile(const std::wstring& languageName);

// ---- taps on dish cards and ticket lines ----

// The process-wide tap gates: 1000 ms between taps taken in single-select
// mode (none while a refresh fills the cards), 200 ms in multi-select mode,
// 500 ms between taps taken on the lines of any order ticket. Measured on
// the steady clock, so that a clock change cannot lock the widgets.
class TapGate {
 public:
  bool TakeSingleSelect(clk::TimePoint now, bool busy);
  bool TakeMultiSelect(clk::TimePoint now);
  bool TakeTicketLine(clk::TimePoint now);
  void Reset();

 private:
  std::optional<clk::TimePoint> lastSingle_, lastMulti_, lastLine_;
};

}  // namespace kitchen
