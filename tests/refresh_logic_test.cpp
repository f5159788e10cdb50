// The rules behind the refresh and the buttons of the kitchen display.
#include "brenvolt/core/RefreshLogic.h"

#include <gtest/gtest.h>

#include <set>

#include "brenvolt/core/KitchenLayout.h"

using namespace kitchen;
namespace ids = kitchen::ids;

namespace {

// Formats the moment in the local time zone, the same zone the parser has to assume, so the tests
// hold wherever they run. The text has 19 characters and fits the buffer with room to spare.
std::wstring LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  wchar_t buf[32];
  std::wcsftime(buf, 32, L"%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---- delay filter ----

TEST(DelayFilter, HoldsBackOnlyTheChosenEatTypesForTheDelay) {
  // The current time is passed in as a fixed number, so the results don't depend on the clock.
  const std::time_t now = 1750000000;
  // DelayMinute 5, CheckOpenDelay 4 (eat type 1).
  struct Case {
    const wchar_t* eatType;
    int ageSeconds;
    bool heldBack;
  } cases[] = {
      {L"1", 3 * 60, true},       // pick-up, 3 minutes old: not yet
      {L"1", 4 * 60 + 59, true},  // 4 whole minutes
      {L"1", 5 * 60, false},      // 5 minutes: shows
      {L"1", 60 * 60, false},
      {L"0", 0, false},           // dine-in is not delayed
      {L"2", 60, false},
      {L"", 60, false},           // empty reads as 0
  };
  for (const auto& c : cases) {
    // The age is cut to whole minutes before it is compared with the delay: 4 minutes 59 seconds
    // count as 4, which is below 5, so the order is held. At exactly 5 minutes it shows.
    EXPECT_EQ(IsHeldBack(c.eatType, LocalTime(now - c.ageSeconds), 4, 5, now), c.heldBack)
        << "eat type " << testing::PrintToString(std::wstring(c.eatType)) << " age " << c.ageSeconds;
  }
}

TEST(DelayFilter, BitsAndSwitches) {
  // Eat types 0, 1 and 2 have the bits 2, 4 and 8. Any other number, negative ones included,
  // shares bit 16.
  EXPECT_EQ(EatTypeBit(0), 2);
  EXPECT_EQ(EatTypeBit(1), 4);
  EXPECT_EQ(EatTypeBit(2), 8);
  EXPECT_EQ(EatTypeBit(3), 16);
  EXPECT_EQ(EatTypeBit(-1), 16);
  const std::time_t now = 1750000000;
  // Ten seconds old, so its age is 0 minutes and even a delay of 1 holds it back, provided the bit
  // of its eat type is set.
  const std::wstring justNow = LocalTime(now - 10);
  // No delay (0 or the main window's default -1): nothing held back.
  EXPECT_FALSE(IsHeldBack(L"0", justNow, 2, 0, now));
  EXPECT_FALSE(IsHeldBack(L"0", justNow, 2, -1, now));
  EXPECT_TRUE(IsHeldBack(L"0", justNow, 2, 1, now));
  EXPECT_TRUE(IsHeldBack(L"7", justNow, 16, 1, now));  // any other eat type: bit 16
  // The mask has every bit except the 2 of eat type 0, so the order is not delayed.
  EXPECT_FALSE(IsHeldBack(L"0", justNow, 4 | 8 | 16, 1, now));
}

TEST(DelayFilter, UnreadableOrderTimeIsShown) {
  // Bit and delay would both hold a fresh order back here. A time that can't be read must never
  // hide an order, so each of these texts lets it through.
  const std::time_t now = 1750000000;
  for (const wchar_t* t : {L"", L"garbage", L"2025-13-01 10:00:00", L"2025-06-15", L"2025-06-15 10:00:00x"})
    EXPECT_FALSE(IsHeldBack(L"0", t, 2, 30, now)) << testing::PrintToString(std::wstring(t));
}

TEST(DelayFilter, ParsesTheDatabaseForm) {
  // The parsed value is turned back into text, which checks it without depending on the time zone.
  // A fraction of a second is dropped and missing seconds read as 0.
  std::time_t t;
  ASSERT_TRUE(ParseDbDateTime(L"2025-06-15 10:20:30", t));
  EXPECT_EQ(LocalTime(t), L"2025-06-15 10:20:30");
  ASSERT_TRUE(ParseDbDateTime(L"2025-06-15 10:20:30.000", t));
  EXPECT_EQ(LocalTime(t), L"2025-06-15 10:20:30");
  ASSERT_TRUE(ParseDbDateTime(L"2025-06-15 10:20", t));
  EXPECT_EQ(LocalTime(t), L"2025-06-15 10:20:00");
  // Parsed again because t still holds 10:20:00 from the case before. After that, 179 seconds give
  // 2 whole minutes, and 30 seconds in the future give 0, not -1.
  ASSERT_TRUE(ParseDbDateTime(L"2025-06-15 10:20:30", t));
  EXPECT_EQ(AgeInMinutes(L"2025-06-15 10:20:30", t + 179), 2);
  EXPECT_EQ(AgeInMinutes(L"2025-06-15 10:20:30", t - 30), 0);  // a clock behind: truncated toward zero
  EXPECT_EQ(AgeInMinutes(L"bad", t), std::nullopt);
}

// ---- identical dishes ----

DishIdentity Dish(const wchar_t* id, const wchar_t* name = L"Noodles", const wchar_t* type = L"0") {
  // By default a plain dish of type 0; the set meal test passes type 4 instead.
  return DishIdentity{id, L"bowl", L"0", L"", type, name};
}

// Dish 7 stands at 0, 2 and 3, so 0 and 2 are marked and 3, the last of the set, is not. Dish 8
// has no twin and stays unmarked.
TEST(SameDishes, AllButTheLastOfASetAreMarked) {
  const std::vector<DishIdentity> dishes = {Dish(L"7"), Dish(L"8"), Dish(L"7"), Dish(L"7")};
  const auto marks = MarkSameDishes(dishes, [](size_t) { return std::wstring(); });
  EXPECT_EQ(marks, (std::vector<bool>{true, false, true, false}));
}

TEST(SameDishes, EveryFieldAndTheCondimentsCount) {
  auto base = Dish(L"7");
  // The order of these variants matters: the check below expects a match for index 4 only, the one
  // where nothing but the name differs.
  std::vector<DishIdentity> variants;
  auto v = base; v.unit = L"plate"; variants.push_back(v);
  v = base; v.eatType = L"1"; variants.push_back(v);
  v = base; v.description = L"no onion"; variants.push_back(v);
  v = base; v.menuItemId = L"07"; variants.push_back(v);  // compared as text
  v = base; v.menuItemName = L"Other name"; variants.push_back(v);  // names count only for set meals
  for (size_t k = 0; k < variants.size(); ++k) {
    // marks[0] tells whether the base dish found a twin in the variant after it.
    const auto marks = MarkSameDishes({base, variants[k]}, [](size_t) { return std::wstring(); });
    EXPECT_EQ(marks[0], k == 4) << k;
  }
  // Condiments differ: not identical.
  const auto marks = MarkSameDishes({base, base}, [](size_t i) { return i == 0 ? L"(1)egg" : L"(1)ham"; });
  EXPECT_FALSE(marks[0]);
}

TEST(SameDishes, SetMealsNeedTheSameName) {
  const auto a = Dish(L"40", L"Set A", L"4");
  const auto b = Dish(L"40", L"Set B", L"4");
  // All three have the same id and type. The first and the last also share the name, so only the
  // first is marked; the one between them matches neither.
  const auto marks = MarkSameDishes({a, b, a}, [](size_t) { return std::wstring(); });
  EXPECT_EQ(marks, (std::vector<bool>{true, false, false}));
}

TEST(SameDishes, CondimentsAreAskedOnlyWhenNeededAndOnce) {
  std::vector<DishIdentity> dishes;
  // Gives ten dishes each of the ids 1, 2 and 3, so there are plenty of comparisons in which
  // condiments could be fetched again and again.
  for (int i = 0; i < 30; ++i) dishes.push_back(Dish(i % 3 == 0 ? L"1" : (i % 3 == 1 ? L"2" : L"3")));
  dishes.push_back(Dish(L"99"));  // unique: its condiments are never needed
  // Counts the calls per index. The limit of one matters when fetching condiments is slow, and the
  // dish without a twin has to be settled without any call.
  std::multiset<size_t> asked;
  MarkSameDishes(dishes, [&](size_t i) {
    asked.insert(i);
    return std::wstring();
  });
  for (size_t i = 0; i < dishes.size(); ++i) EXPECT_LE(asked.count(i), 1u) << i;
  EXPECT_EQ(asked.count(dishes.size() - 1), 0u);
}

// ---- paging ----

TEST(Paging, PagesLastPageAndStepBack) {
  // page counts from 0. The expected values are the cards shown, the number of pages, whether this
  // is the last page, and whether the caller should go back one page.
  struct Case {
    int n, page, perPage;
    ItemPage expected;
  } cases[] = {
      {0, 0, 10, {0, 0, true, false}},    // empty: page 1 of 0, Next does nothing
      {15, 0, 10, {10, 2, false, false}},
      {15, 1, 10, {5, 2, true, false}},
      {9, 1, 10, {0, 1, true, true}},     // shrank from 15 to 9 on page 2: step back
      {10, 1, 10, {0, 1, true, true}},    // exactly one full page left: page 2 would be empty
      {14, 1, 10, {4, 2, true, false}},
      {30, 1, 10, {10, 3, false, false}},
      {5, 0, 0, {0, 0, true, false}},     // no cards at all
  };
  for (const auto& c : cases) {
    // Page 1 of 15 records shows 15 - 10 = 5 cards. With 9 records the same sum is negative; shown
    // is then held at 0 and stepBack is set.
    const ItemPage p = ComputeItemPage(c.n, c.page, c.perPage);
    EXPECT_EQ(p.shown, c.expected.shown) << c.n << "/" << c.page;
    EXPECT_EQ(p.pages, c.expected.pages) << c.n << "/" << c.page;
    EXPECT_EQ(p.lastPage, c.expected.lastPage) << c.n << "/" << c.page;
    EXPECT_EQ(p.stepBack, c.expected.stepBack) << c.n << "/" << c.page;
  }
}

TEST(Paging, CountsGuardTheDivision) {
  // The count is rounded up, so 21 records at 10 per page need 3 pages. A page size of 0 or less
  // gives no pages instead of a division by zero.
  EXPECT_EQ(PageCount(0, 10), 0);
  EXPECT_EQ(PageCount(21, 10), 3);
  EXPECT_EQ(PageCount(21, 0), 0);
  EXPECT_EQ(PageCount(21, -1), 0);
  // An index counted from 0, so 20 records end on page 1. Without records or cards it is 0 and not
  // -1, which keeps it usable as a page number.
  EXPECT_EQ(LastPageIndex(0, 10), 0);
  EXPECT_EQ(LastPageIndex(20, 10), 1);
  EXPECT_EQ(LastPageIndex(21, 10), 2);
  EXPECT_EQ(LastPageIndex(21, 0), 0);
}

// ---- focus ----

TEST(Focus, ClampedToTheCardsThatHoldARecord) {
  // The argument is a count and the result an index: 4 cards allow 0 to 3. Without any cards the
  // focus rests at 0.
  EXPECT_EQ(ClampFocus(7, 4), 3);
  EXPECT_EQ(ClampFocus(2, 4), 2);
  EXPECT_EQ(ClampFocus(3, 0), 0);
  EXPECT_EQ(ClampFocus(-2, 5), 0);
}

TEST(Focus, ArrowsAndDigitsStayOnRecords) {
  // Page 2 with 14 records, 10 cards per page, 5 columns: 4 cards hold a record.
  const int pageWidgets = 4, cols = 5;
  // Left at the first card and Right at the last stay put; the focus does not wrap round.
  EXPECT_EQ(MoveFocus(0, FocusKey::Left, cols, pageWidgets), 0);
  EXPECT_EQ(MoveFocus(0, FocusKey::Right, cols, pageWidgets), 1);
  EXPECT_EQ(MoveFocus(3, FocusKey::Right, cols, pageWidgets), 3);
  EXPECT_EQ(MoveFocus(1, FocusKey::Down, cols, pageWidgets), 1);  // no record below
  EXPECT_EQ(MoveFocus(2, FocusKey::Up, cols, pageWidgets), 2);
  // Up and Down move by one row, which is 5 cards: 7 goes to 2 and back. A move that would land on
  // no record leaves the focus alone.
  EXPECT_EQ(MoveFocus(7, FocusKey::Up, cols, 10), 2);
  EXPECT_EQ(MoveFocus(2, FocusKey::Down, cols, 10), 7);
  EXPECT_EQ(MoveFocus(2, FocusKey::Down, 0, 10), 3);  // columns 0 reads as 1
  // Digits count from 1 and cards from 0, so digit 1 picks card 0.
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(FocusDigit(0, d, pageWidgets), d - 1);
  EXPECT_EQ(FocusDigit(2, 5, pageWidgets), 2);  // a digit beyond the cards leaves it
  EXPECT_EQ(FocusDigit(2, 0, pageWidgets), 2);
}

// ---- buttons ----

TEST(Buttons, FilterMarks) {
  EXPECT_EQ(FilterButtonFor(VIEW_ITEM, 0), ids::kUnfinishedItems);
  EXPECT_EQ(FilterButtonFor(VIEW_ORDER, 0), ids::kUnfinishedOrders);
  EXPECT_EQ(FilterButtonFor(VIEW_ITEM, 1), ids::kSuspendedItems);
  EXPECT_EQ(FilterButtonFor(VIEW_ITEM, 2), ids::kDoneItems);
  EXPECT_EQ(FilterButtonFor(VIEW_ORDER, 2), ids::kDoneOrders);
  EXPECT_EQ(FilterButtonFor(VIEW_ORDER, 3), ids::kCalledOrders);
  // A show type without a filter button gives 0, so no button is marked.
  EXPECT_EQ(FilterButtonFor(VIEW_ITEM, 9), 0);
}

// The widgets are rebuilt only when the view changes. The search is cleared whenever the order
// view is left, entered or filtered anew, but not when moving within the item view. The switch
// button leads to the unfinished items from either view and alone toggles single select.
TEST(Buttons, FilterTransitions) {
  struct Case {
    int button, fromView;
    FilterTransition expected;
  } cases[] = {
      {ids::kSuspendedItems, VIEW_ITEM, {true, VIEW_ITEM, SHOW_SUSPENDED, false, false, false}},
      {ids::kDoneItems, VIEW_ORDER, {true, VIEW_ITEM, SHOW_DONE, true, true, false}},
      {ids::kUnfinishedItems, VIEW_ITEM, {true, VIEW_ITEM, SHOW_UNFINISHED, false, false, false}},
      {ids::kSwitch, VIEW_ITEM, {true, VIEW_ITEM, SHOW_UNFINISHED, false, false, true}},
      {ids::kSwitch, VIEW_ORDER, {true, VIEW_ITEM, SHOW_UNFINISHED, true, true, true}},
      {ids::kUnfinishedOrders, VIEW_ITEM, {true, VIEW_ORDER, SHOW_UNFINISHED, true, true, false}},
      {ids::kDoneOrders, VIEW_ORDER, {true, VIEW_ORDER, SHOW_DONE, false, true, false}},
      {ids::kCalledOrders, VIEW_ORDER, {true, VIEW_ORDER, SHOW_CALLED, false, true, false}},
  };
  for (const auto& c : cases) {
    const FilterTransition t = ComputeFilterTransition(c.button, c.fromView);
    EXPECT_TRUE(t.valid) << c.button;
    EXPECT_EQ(t.view, c.expected.view) << c.button;
    EXPECT_EQ(t.showType, c.expected.showType) << c.button;
    EXPECT_EQ(t.rebuildWidgets, c.expected.rebuildWidgets) << c.button << " from " << c.fromView;
    EXPECT_EQ(t.clearSearch, c.expected.clearSearch) << c.button << " from " << c.fromView;
    EXPECT_EQ(t.toggleSingleSelect, c.expected.toggleSingleSelect) << c.button;
  }
  // The done button is an action and not a filter, so valid is false and the other fields mean
  // nothing.
  EXPECT_FALSE(ComputeFilterTransition(ids::kDone, VIEW_ITEM).valid);
}

// Keeps just the ids that are switched on. A button that is hidden and one that was never
// mentioned look alike here, so the test checks separately that each has an entry.
std::set<int> Shown(const ActionButtons& b) {
  std::set<int> s;
  for (auto [id, on] : b.visible)
    if (on) s.insert(id);
  return s;
}

TEST(Buttons, VisibilityBySelectModeViewAndShowType) {
  using namespace ids;
  // Outside single select every filter button stays visible, whatever the view and the show type.
  const std::set<int> filters = {kUnfinishedItems, kSuspendedItems, kDoneItems, kUnfinishedOrders, kDoneOrders,
                                 kCalledOrders};
  // Takes the set by value, so the fixed buttons are added to a copy and each row needs to name
  // only its own action buttons.
  auto with = [&](std::set<int> extra) {
    extra.insert(filters.begin(), filters.end());
    extra.insert({kSwitch, kMinimise, kClose});
    return extra;
  };
  // In single select the same four buttons show for any view. Otherwise the done button has
  // caption 286 for unfinished records and 132 for the other show types.
  struct Case {
    const char* name;
    bool single;
    int view, showType;
    std::set<int> shown;
    int doneCaption, modeLabel;
  } cases[] = {
      {"single item", true, VIEW_ITEM, 0, {kUnfinishedItems, kSwitch, kMinimise, kClose}, 286, 278},
      {"single order", true, VIEW_ORDER, 2, {kUnfinishedItems, kSwitch, kMinimise, kClose}, 132, 278},
      {"item unfinished", false, VIEW_ITEM, 0, with({kPrint, kDone, kSelectAll, kSelectSame, kSuspend, kDontMake}), 286, 279},
      {"order unfinished", false, VIEW_ORDER, 0, with({kDone, kCall, kStopCall, kSendNotice, kSearch}), 286, 279},
      {"item suspended", false, VIEW_ITEM, 1, with({kPrint, kDone}), 132, 279},
      {"item done", false, VIEW_ITEM, 2, with({kPrint, kDone}), 132, 279},
      {"order done", false, VIEW_ORDER, 2, with({kDone, kCall, kStopCall, kSendNotice, kSearch}), 132, 279},
      {"order called", false, VIEW_ORDER, 3, with({kSelectAll, kStopCall}), 132, 279},
  };
  for (const auto& c : cases) {
    const ActionButtons b = ComputeActionButtons(c.single, c.view, c.showType);
    EXPECT_EQ(Shown(b), c.shown) << c.name;
    EXPECT_EQ(b.modeLabelId, c.modeLabel) << c.name;
    // Single select hides the done button, so its caption is not compared there.
    if (!c.single) {
      EXPECT_EQ(b.doneCaptionId, c.doneCaption) << c.name;
    }
    // Every action button gets a definite state: nothing left over from the
    // view shown before.
    for (int id : {kSelectAll, kSelectSame, kSuspend, kDontMake, kPrint, kDone, kCall, kStopCall, kSendNotice, kSearch})
      EXPECT_EQ(b.visible.count(id), 1u) << c.name << " " << id;
  }
}

// ---- table bar ----

TEST(TableBar, EntriesCountDishesPerTableInFirstSeenOrder) {
  // The leading entry counts all six records. Those with table id 0 or below count there but get
  // no entry of their own. Table 3 is seen before table 1 and so comes first.
  const std::vector<TableOfRecord> recs = {{3, L"T3"}, {0, L""}, {1, L"T1"}, {3, L"T3"}, {-1, L"x"}, {3, L"T3"}};
  const auto e = BuildTableEntries(recs, L"All");
  EXPECT_EQ(e, (std::vector<TableEntry>{{0, L"All", 6}, {3, L"T3", 3}, {1, L"T1", 1}}));
}

TEST(TableBar, TwelveTablesMakeTwoPages) {
  std::vector<TableOfRecord> recs;
  for (int t = 1; t <= 12; ++t) recs.push_back({t, L"T" + std::to_wstring(t)});
  const auto entries = BuildTableEntries(recs, L"All");
  // The twelve tables and the entry for all tables. Ten buttons to a page put ten entries on the
  // first page and three on the second.
  ASSERT_EQ(entries.size(), 13u);

  // The arguments are the page, counted from 0, and the id of the chosen table. Id 0 stands for
  // the entry for all tables.
  auto bar = ComputeTableBar(entries, 0, 0);
  EXPECT_EQ(bar.buttons[0].caption, L"All (12)");
  EXPECT_TRUE(bar.buttons[0].chosen);
  EXPECT_EQ(bar.buttons[9].caption, L"T9 (1)");
  EXPECT_FALSE(bar.buttons[9].chosen);
  for (const auto& b : bar.buttons) EXPECT_TRUE(b.visible);
  EXPECT_FALSE(bar.lastPage);
  // prevVisible is an optional, so comparing it with false also shows that it holds a value.
  EXPECT_EQ(bar.prevVisible, false);
  EXPECT_EQ(bar.nextVisible, true);

  // The second page starts with entry 10, which is table 10, so table 11 is on button 1. Buttons 3
  // to 9 have no entry left and are hidden.
  bar = ComputeTableBar(entries, 1, 11);
  EXPECT_EQ(bar.buttons[0].caption, L"T10 (1)");
  EXPECT_TRUE(bar.buttons[1].chosen);  // table 11
  EXPECT_TRUE(bar.buttons[2].visible);
  EXPECT_FALSE(bar.buttons[3].visible);
  EXPECT_TRUE(bar.lastPage);
  EXPECT_EQ(bar.prevVisible, true);
  EXPECT_EQ(bar.nextVisible, false);
}

TEST(TableBar, AVanishedPageStepsBack) {
  const std::vector<TableEntry> entries = {{0, L"All", 2}, {5, L"T5", 2}};
  // Two entries fill only page 0, so page 1 no longer exists. The result names page 0 but hides
  // every button and leaves the page buttons without a value; the buttons come from computing the
  // bar again for that page.
  const auto bar = ComputeTableBar(entries, 1, 0);
  EXPECT_EQ(bar.tablePage, 0);
  EXPECT_TRUE(bar.lastPage);
  for (const auto& b : bar.buttons) EXPECT_FALSE(b.visible);
  EXPECT_EQ(bar.prevVisible, std::nullopt);
  // One page: no page buttons.
  const auto one = ComputeTableBar(entries, 0, 0);
  EXPECT_EQ(one.prevVisible, false);
  EXPECT_EQ(one.nextVisible, false);
}

TEST(TableBar, QuickServiceShowsOnlyAllTables) {
  const auto bar = ComputeSingleTableBar(L"All");
  EXPECT_TRUE(bar.buttons[0].visible);
  EXPECT_TRUE(bar.buttons[0].chosen);
  // The caption has no count behind it, unlike the first entry of the full bar.
  EXPECT_EQ(bar.buttons[0].caption, L"All");
  for (int i = 1; i < 10; ++i) EXPECT_FALSE(bar.buttons[i].visible);
  EXPECT_EQ(bar.nextVisible, false);
}

TEST(TableBar, ANarrowBarPagesByItsOwnButtons) {
  // Nine buttons fit beside the page buttons of a 1366-wide screen: the
  // all-tables entry and 8 tables, then the other 4 tables.
  std::vector<TableOfRecord> recs;
  for (int t = 1; t <= 12; ++t) recs.push_back({t, L"T" + std::to_wstring(t)});
  const auto entries = BuildTableEntries(recs, L"All");
  auto bar = ComputeTableBar(entries, 0, 0, 9);
  ASSERT_EQ(bar.buttons.size(), 9u);
  for (const auto& b : bar.buttons) EXPECT_TRUE(b.visible);
  EXPECT_EQ(bar.buttons[8].caption, L"T8 (1)");
  EXPECT_EQ(bar.nextVisible, true);
  // With nine buttons the second page starts at entry 9, table 9, so table 12 is on button 3 and
  // button 4 is the first one without an entry.
  bar = ComputeTableBar(entries, 1, 12, 9);
  EXPECT_EQ(bar.buttons[0].caption, L"T9 (1)");
  EXPECT_TRUE(bar.buttons[3].chosen);
  EXPECT_FALSE(bar.buttons[4].visible);
  EXPECT_TRUE(bar.lastPage);
  // A count outside 1..10 is held to it.
  EXPECT_EQ(ComputeTableBar(entries, 0, 0, 0).buttons.size(), 1u);
  EXPECT_EQ(ComputeTableBar(entries, 0, 0, 40).buttons.size(), 10u);
  EXPECT_EQ(ComputeSingleTableBar(L"All", 9).buttons.size(), 9u);
}

// ---- new dishes and taps ----

TEST(NewItems, ToneOnlyInKitchenModeWithoutDelay) {
  // Both -1 and 0 mean that no delay is set. With a delay the tone stays off even in kitchen mode.
  EXPECT_TRUE(ShouldCheckNewItems(MODE_KITCHEN, -1));
  EXPECT_TRUE(ShouldCheckNewItems(MODE_KITCHEN, 0));
  EXPECT_FALSE(ShouldCheckNewItems(MODE_KITCHEN, 5));
  EXPECT_FALSE(ShouldCheckNewItems(MODE_PASS, 0));
  EXPECT_FALSE(ShouldCheckNewItems(MODE_TV, 0));
  EXPECT_EQ(NewItemSoundFile(L"English"), L"NewItenEn.wav");
  EXPECT_EQ(NewItemSoundFile(L"简体中文"), L"NewItem.wav");
  // The language is compared with case, so a small first letter falls through to the file used for
  // every other language.
  EXPECT_EQ(NewItemSoundFile(L"english"), L"NewItem.wav");
}

TEST(TapGate, SingleSelectWaitsASecondAndSkipsBusyRefreshes) {
  using namespace std::chrono_literals;
  // The gate is given the time with each call, so the waits can be tested without sleeping.
  TapGate g;
  const clk::TimePoint t0{};
  EXPECT_TRUE(g.TakeSingleSelect(t0 + 5s, false));
  // One millisecond short of a second. This refused tap does not start the wait again: a tap 1 ms
  // later, a full second after the accepted one, is taken.
  EXPECT_FALSE(g.TakeSingleSelect(t0 + 5s + 999ms, false));
  // A tap during a refresh is ignored and does not delay the next one.
  EXPECT_FALSE(g.TakeSingleSelect(t0 + 6s, true));
  EXPECT_TRUE(g.TakeSingleSelect(t0 + 6s, false));
  // The modes keep separate times.
  EXPECT_TRUE(g.TakeMultiSelect(t0 + 6s + 10ms));
}

TEST(TapGate, MultiSelectTwoTapsWithin200msTakeOnlyTheFirst) {
  using namespace std::chrono_literals;
  TapGate g;
  const clk::TimePoint t0{};
  EXPECT_TRUE(g.TakeMultiSelect(t0 + 1s));
  EXPECT_FALSE(g.TakeMultiSelect(t0 + 1s + 150ms));
  // The 200 ms run from the accepted tap at 1 s, not from the refused one at 150 ms, and a tap at
  // exactly 200 ms already counts.
  EXPECT_TRUE(g.TakeMultiSelect(t0 + 1s + 200ms));
  // Busy plays no part in multi-select.
  EXPECT_TRUE(g.TakeMultiSelect(t0 + 2s));
}

TEST(TapGate, TicketLinesWait500msAcrossAllTickets) {
  using namespace std::chrono_literals;
  TapGate g;
  const clk::TimePoint t0{};
  EXPECT_TRUE(g.TakeTicketLine(t0 + 1s));
  // Two taps 300 ms apart: only the first is taken, on any ticket.
  EXPECT_FALSE(g.TakeTicketLine(t0 + 1s + 300ms));
  // Exactly 500 ms after the accepted tap; the refused one in between did not prolong the wait.
  EXPECT_TRUE(g.TakeTicketLine(t0 + 1s + 500ms));
  // The dish cards' gates are apart from it.
  EXPECT_TRUE(g.TakeMultiSelect(t0 + 1s + 510ms));
  EXPECT_TRUE(g.TakeSingleSelect(t0 + 1s + 520ms, false));
  // The next ticket line tap follows the last accepted one by only 30 ms, so it can be taken only
  // because Reset forgets the earlier times.
  g.Reset();
  EXPECT_TRUE(g.TakeTicketLine(t0 + 1s + 530ms));
}

}  // namespace
