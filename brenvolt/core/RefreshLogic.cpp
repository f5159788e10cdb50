/*
 * Works out what the display should show from plain values and returns it as structs or numbers
 * for the caller to apply. Only the tap gates remember anything between calls. The delay filter
 * runs from the order time's text through ParseDbDateTime and AgeInMinutes to IsHeldBack, and
 * PageCount serves both the dish pages and the table bar. Pages, focus and table buttons count
 * from 0, and a page left without records is answered with a step back of one page.
 */
#include "brenvolt/core/RefreshLogic.h"

#include <algorithm>
#include <cwctype>

#include "brenvolt/core/KitchenLayout.h"
#include "platform/Text.h"

namespace kitchen {

// ---- delay filter ----

int EatTypeBit(int eatType) {
  switch (eatType) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 8;
    default: return 16;
  }
}

namespace {

// Reads exactly `digits` decimal digits at pos.
bool ReadDigits(const std::wstring& s, size_t& pos, int digits, int& value) {
  // On failure pos and value are left part-way, so callers must give up at once, as
  // ParseDbDateTime does.
  value = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= s.size() || s[pos] < L'0' || s[pos] > L'9') return false;
    value = value * 10 + (s[pos] - L'0');
  }
  return true;
}

bool Expect(const std::wstring& s, size_t& pos, wchar_t c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// out is written only on success; a caller's earlier value survives a text that cannot be read.
bool ParseDbDateTime(const std::wstring& raw, std::time_t& out) {
  const std::wstring s = text::Trim(raw);
  size_t pos = 0;
  int year, month, day, hour, minute, second = 0;
  if (!ReadDigits(s, pos, 4, year) || !Expect(s, pos, L'-') || !ReadDigits(s, pos, 2, month) ||
      !Expect(s, pos, L'-') || !ReadDigits(s, pos, 2, day))
    return false;
  if (pos >= s.size() || (s[pos] != L' ' && s[pos] != L'T')) return false;
  ++pos;
  if (!ReadDigits(s, pos, 2, hour) || !Expect(s, pos, L':') || !ReadDigits(s, pos, 2, minute)) return false;
  if (pos < s.size() && s[pos] == L':') {
    ++pos;
    if (!ReadDigits(s, pos, 2, second)) return false;
  }
  // A fraction of a second may follow; nothing else.
  if (pos < s.size() && s[pos] == L'.') {
    ++pos;
    while (pos < s.size() && std::iswdigit(s[pos])) ++pos;
  }
  // Anything left over fails the whole text, so "2024-05-01 12:30Z" is refused and not read as
  // 12:30.
  if (pos != s.size()) return false;
  // Second 60 is let through for a leap second; mktime carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime find out whether daylight saving applied at that moment. The 0 from tm{} would
  // claim standard time and shift summer orders by an hour.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  out = t;
  return true;
}

std::optional<long long> AgeInMinutes(const std::wstring& orderTime, std::time_t now) {
  std::time_t t;
  if (!ParseDbDateTime(orderTime, t)) return std::nullopt;
  // The difference is taken in seconds first: 119 s gives 1, and an order time 90 s ahead of now
  // gives -1.
  return static_cast<long long>(now - t) / 60;  // truncated toward zero
}

bool IsHeldBack(const std::wstring& eatType, const std::wstring& orderTime, int checkOpenDelay, int delayMinute,
                std::time_t now) {
  if (delayMinute <= 0) return false;
  // The setting is a sum of bits. With 6 (2 + 4), eat types 0 and 1 can be held back, while eat
  // type 2 has bit 8 and is shown at once.
  if ((checkOpenDelay & EatTypeBit(text::ToInt(eatType))) == 0) return false;
  const auto age = AgeInMinutes(orderTime, now);
  if (!age) return false;
  // With a delay of 5, age 4 is held and age 5 is shown. A negative age, from an order time ahead
  // of now, is held too.
  return *age < delayMinute;
}

// ---- identical dishes ----

std::vector<bool> MarkSameDishes(const std::vector<DishIdentity>& dishes,
                                 const std::function<std::wstring(size_t)>& condimentsOf) {
  const size_t n = dishes.size();
  std::vector<bool> marks(n, false);
  // An unset optional means "not asked yet", which an empty text could not tell apart from a dish
  // without condiments.
  std::vector<std::optional<std::wstring>> condiments(n);
  // Returns a reference into condiments. The vector has its full size from the start, so the first
  // reference stays valid while the second dish's text is fetched.
  auto condimentText = [&](size_t i) -> const std::wstring& {
    if (!condiments[i]) condiments[i] = condimentsOf ? condimentsOf(i) : std::wstring();
    return *condiments[i];
  };
  for (size_t i = 0; i < n; ++i) {
    const DishIdentity& a = dishes[i];
    // Only later dishes are compared. For the list A, B, A, A the marks are true, false, true,
    // false.
    for (size_t j = i + 1; j < n; ++j) {
      const DishIdentity& b = dishes[j];
      if (a.menuItemId != b.menuItemId || a.unit != b.unit || a.eatType != b.eatType ||
          a.description != b.description)
        continue;
      if (a.itemType == L"4" && a.menuItemName != b.menuItemName) continue;
      if (condimentText(i) != condimentText(j)) continue;
      marks[i] = true;
      break;
    }
  }
  return marks;
}

// ---- paging ----

int PageCount(int count, int perPage) {
  if (perPage <= 0 || count <= 0) return 0;
  // Rounds up: 11 records at 5 per page give 15 / 5 = 3 pages.
  return (count + perPage - 1) / perPage;
}

// An empty list has 0 pages, and max turns the resulting -1 into page 0.
int LastPageIndex(int count, int perPage) { return std::max(0, PageCount(count, perPage) - 1); }

ItemPage ComputeItemPage(int n, int page, int perPage) {
  ItemPage r;
  const int first = page * std::max(0, perPage);
  // A page at or beyond the end of the records (they vanished while it was
  // shown) steps back; page 0 always stays, even when empty.
  if (page > 0 && first >= n) {
    // With 10 records at 5 per page, page 2 starts at record 10 and lands here. shown stays 0, so
    // no card is filled until the caller has gone back.
    r.stepBack = true;
    r.lastPage = true;
    r.pages = PageCount(n, perPage);
    return r;
  }
  // With 12 records at 5 per page, page 2 starts at 10 and shows 2 cards.
  r.shown = std::clamp(n - first, 0, std::max(0, perPage));
  r.pages = PageCount(n, perPage);
  // Also true for an empty list, where pages is 0.
  r.lastPage = !(page + 1 < r.pages);
  return r;
}

// ---- keyboard focus ----

int ClampFocus(int focus, int pageWidgets) {
  if (focus >= pageWidgets) focus = pageWidgets - 1;
  // Must come after the upper limit: with no cards that limit gives -1, which is lifted to 0 here.
  return std::max(0, focus);
}

int MoveFocus(int focus, FocusKey key, int columns, int pageWidgets) {
  const int cols = std::max(1, columns);
  int next = focus;
  switch (key) {
    case FocusKey::Left: next = focus - 1; break;
    case FocusKey::Up: next = focus - cols; break;
    case FocusKey::Right: next = focus + 1; break;
    case FocusKey::Down: next = focus + cols; break;
  }
  // The index is a running one, so Right at the end of a row goes to the next row. With 4 columns
  // and 10 cards, Down from 7 would reach 11 and stays at 7.
  if (next < 0 || next >= pageWidgets) return focus;
  return next;
}

int FocusDigit(int focus, int digit, int pageWidgets) {
  if (digit < 1 || digit > 9) return focus;
  // Digit 1 means index 0; with 3 cards, digit 3 gives 2 and digit 4 changes nothing.
  return digit - 1 < pageWidgets ? digit - 1 : focus;
}

// ---- buttons ----

int FilterButtonFor(int view, int showType) {
  switch (showType) {
    case SHOW_UNFINISHED: return view == VIEW_ORDER ? ids::kUnfinishedOrders : ids::kUnfinishedItems;
    case SHOW_SUSPENDED: return ids::kSuspendedItems;
    case SHOW_DONE: return view == VIEW_ORDER ? ids::kDoneOrders : ids::kDoneItems;
    case SHOW_CALLED: return ids::kCalledOrders;
    default: return 0;
  }
}

FilterTransition ComputeFilterTransition(int buttonId, int currentView) {
  FilterTransition t;
  t.valid = true;
  switch (buttonId) {
    case ids::kUnfinishedItems: t.view = VIEW_ITEM; t.showType = SHOW_UNFINISHED; break;
    case ids::kSuspendedItems: t.view = VIEW_ITEM; t.showType = SHOW_SUSPENDED; break;
    case ids::kDoneItems: t.view = VIEW_ITEM; t.showType = SHOW_DONE; break;
    // Only asks for the flip; the selection mode itself is kept by the caller.
    case ids::kSwitch: t.view = VIEW_ITEM; t.showType = SHOW_UNFINISHED; t.toggleSingleSelect = true; break;
    case ids::kUnfinishedOrders: t.view = VIEW_ORDER; t.showType = SHOW_UNFINISHED; break;
    case ids::kDoneOrders: t.view = VIEW_ORDER; t.showType = SHOW_DONE; break;
    case ids::kCalledOrders: t.view = VIEW_ORDER; t.showType = SHOW_CALLED; break;
    // valid is already true in t, so a fresh object is returned to report an unknown button.
    default: return FilterTransition{};
  }
  // From the order view, kDoneItems rebuilds the widgets and clears the search; from the item view
  // it does neither.
  t.rebuildWidgets = t.view != currentView;
  // Leaving for the item view drops the order search; the order buttons
  // always start without one.
  t.clearSearch = t.view == VIEW_ORDER || t.rebuildWidgets;
  return t;
}

ActionButtons ComputeActionButtons(bool singleSelect, int view, int showType) {
  using namespace ids;
  ActionButtons r;
  // Later calls overwrite earlier ones, so their order matters. Every path ends with an entry for
  // the same ids, so a button left over from another state is hidden explicitly.
  auto set = [&](std::initializer_list<int> list, bool on) {
    for (int id : list) r.visible[id] = on;
  };
  const auto orderButtons = {kCall, kStopCall, kSendNotice, kSearch};
  set({kUnfinishedItems, kClose, kSwitch, kMinimise, kPrint, kDone}, true);
  r.doneCaptionId = showType == SHOW_UNFINISHED ? 286 : 132;
  if (singleSelect) {
    set({kSuspendedItems, kDoneItems, kUnfinishedOrders, kDoneOrders, kCalledOrders, kSelectAll, kSelectSame,
         kSuspend, kDontMake, kPrint, kDone},
        false);
    set(orderButtons, false);
    r.modeLabelId = 278;
    // Single-select ignores view and show type for visibility; only the unfinished-items, close,
    // switch and minimise buttons remain.
    return r;
  }
  set({kSuspendedItems, kDoneItems, kUnfinishedOrders, kDoneOrders, kCalledOrders}, true);
  if (showType == SHOW_UNFINISHED) {
    if (view == VIEW_ITEM) {
      set({kSelectAll, kSelectSame, kSuspend, kDontMake}, true);
      set(orderButtons, false);
    } else {
      set({kSelectAll, kSelectSame, kSuspend, kDontMake, kPrint}, false);
      set(orderButtons, true);
    }
  } else {
    set({kSelectAll, kSelectSame, kSuspend, kDontMake}, false);
    // Select-all was switched off just above, and the called list switches it on again.
    if (showType == SHOW_DONE) {
      set({kPrint}, view == VIEW_ITEM);
      set(orderButtons, view != VIEW_ITEM);
    } else if (showType == SHOW_CALLED) {
      set({kSelectAll, kStopCall}, true);
      set({kCall, kPrint, kDone, kSendNotice, kSearch}, false);
    } else {
      // Suspended dishes exist only in the item view: the order buttons of a
      // view shown before must not stay on screen here.
      set(orderButtons, false);
    }
  }
  r.modeLabelId = 279;
  return r;
}

// ---- table bar ----

std::vector<TableEntry> BuildTableEntries(const std::vector<TableOfRecord>& records,
                                          const std::wstring& allTablesText) {
  std::vector<TableEntry> entries;
  // Counts all records, including those without a table. Table ids 5, 0, 5, 3 give all (4), table
  // 5 (2) and table 3 (1).
  entries.push_back(TableEntry{0, allTablesText, static_cast<int>(records.size())});
  // Maps a table id to its position in entries, not to a pointer, because push_back may move the
  // elements.
  std::map<int, size_t> index;
  for (const auto& r : records) {
    if (r.tableId < 1) continue;
    auto it = index.find(r.tableId);
    if (it == index.end()) {
      // Must be read before the push_back: the current size is the position the new entry will
      // get.
      index[r.tableId] = entries.size();
      entries.push_back(TableEntry{r.tableId, r.tableName, 1});
    } else {
      ++entries[it->second].count;
    }
  }
  return entries;
}

TableBar ComputeTableBar(const std::vector<TableEntry>& entries, int tablePage, int chosenTableId, int perPage) {
  TableBar bar;
  // The lower limit keeps at least one button and a usable page size.
  perPage = std::clamp(perPage, 1, ids::kTableButtonCount);
  bar.buttons.resize(perPage);
  bar.tablePage = std::max(0, tablePage);
  const int count = static_cast<int>(entries.size());
  const int pages = PageCount(count, perPage);
  const int first = bar.tablePage * perPage;
  if (bar.tablePage > 0 && first >= count) {
    // The tables of this page are gone: everything stays hidden this time and
    // the next refresh shows the page before.
    bar.lastPage = true;
    // The arrows stay unset on this path, so they keep the state they had on screen.
    bar.tablePage -= 1;
    return bar;
  }
  for (int i = 0; i < perPage && first + i < count; ++i) {
    const TableEntry& e = entries[first + i];
    bar.buttons[i].visible = true;
    bar.buttons[i].chosen = e.id == chosenTableId;
    // Joined, never formatted: a zero in the table's name would end it there.
    bar.buttons[i].caption = e.name + L" (" + std::to_wstring(e.count) + L")";
  }
  // With 12 entries at 5 per page, page 2 fills two buttons and is the last: 2 + 1 >= 3.
  bar.lastPage = bar.tablePage + 1 >= pages;
  if (pages >= 1) {
    bar.prevVisible = bar.tablePage > 0;
    bar.nextVisible = !bar.lastPage;
  }
  return bar;
}

TableBar ComputeSingleTableBar(const std::wstring& allTablesText, int perPage) {
  TableBar bar;
  // At least one button is needed, because buttons[0] is written next.
  bar.buttons.resize(std::clamp(perPage, 1, ids::kTableButtonCount));
  bar.buttons[0].visible = true;
  bar.buttons[0].chosen = true;
  bar.buttons[0].caption = allTablesText;
  // Set to false and not left unset, which would keep arrows from a longer table bar on screen.
  bar.prevVisible = false;
  bar.nextVisible = false;
  bar.tablePage = 0;
  bar.lastPage = true;
  return bar;
}

// ---- new dishes ----

bool ShouldCheckNewItems(int mode, int delayMinute) { return mode == MODE_KITCHEN && delayMinute <= 0; }

std::wstring NewItemSoundFile(const std::wstring& languageName) {
  // The name must match exactly, case included; every other language shares the second file.
  return languageName == L"English" ? L"NewItenEn.wav" : L"NewItem.wav";
}

// ---- taps ----

bool TapGate::TakeSingleSelect(clk::TimePoint now, bool busy) {
  using namespace std::chrono_literals;
  // A tap refused for a running refresh does not restart the wait.
  if (busy) return false;
  // Refused taps leave the time alone. After a tap taken at 0 ms, one at 600 ms is refused and one
  // at 1100 ms is taken, so impatient tapping cannot lock the cards.
  if (lastSingle_ && now - *lastSingle_ < 1000ms) return false;
  lastSingle_ = now;
  return true;
}

bool TapGate::TakeMultiSelect(clk::TimePoint now) {
  using namespace std::chrono_literals;
  // Each gate has its own time, so a tap taken in one mode does not delay the other.
  if (lastMulti_ && now - *lastMulti_ < 200ms) return false;
  lastMulti_ = now;
  return true;
}

bool TapGate::TakeTicketLine(clk::TimePoint now) {
  using namespace std::chrono_literals;
  if (lastLine_ && now - *lastLine_ < 500ms) return false;
  lastLine_ = now;
  return true;
}

// With no time stored, the next tap passes each gate's interval check at once.
void TapGate::Reset() {
  lastSingle_.reset();
  lastMulti_.reset();
  lastLine_.reset();
}

}  // namespace kitchen
