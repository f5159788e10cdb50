// The report list's sort as tables: the kind of comparison the first text
// picks (numbers, clock times, text), the order of a column after one and two
// clicks, and a sort that stays whole on columns that mix kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brenvolt/core/ReportSort.h"
#include "platform/Text.h"

namespace {

using kitchen::ReportSortKind;

// ReportSortOrder returns row indexes, not texts, so this maps them back to make the expectations
// readable. For 9, 10, 2 ascending the order is 2, 0, 1, which gives 2, 9, 10.
std::vector<std::wstring> Sorted(const std::vector<std::wstring>& texts, bool ascending) {
  std::vector<std::wstring> out;
  for (size_t i : kitchen::ReportSortOrder(texts, ascending)) out.push_back(texts[i]);
  return out;
}

TEST(ReportSortTest, TheFirstTextPicksTheKind) {
  // An empty text or plain digits count as a number; a sign or a decimal point already makes it
  // text. A time needs two digits, a colon and two digits, so 9:50 and 09:50:00 are both text.
  struct Case {
    const wchar_t* text;
    ReportSortKind kind;
  } cases[] = {{L"10", ReportSortKind::Number},    {L"", ReportSortKind::Number},
               {L"007", ReportSortKind::Number},   {L"-3", ReportSortKind::Text},
               {L"1.5", ReportSortKind::Text},     {L"09:50", ReportSortKind::Time},
               {L"9:50", ReportSortKind::Text},    {L"09:50:00", ReportSortKind::Text},
               {L"ab:cd", ReportSortKind::Text},   {L"apple", ReportSortKind::Text}};
  for (const Case& c : cases) EXPECT_EQ(c.kind, kitchen::ReportSortKindOf(c.text)) << text::ToUtf8(c.text);
}

TEST(ReportSortTest, PairsCompareByTheKindOfTheFirst) {
  // The first text alone decides how both are read, so swapping a pair can change the rule as well
  // as the sign. With 5 first, abc reads as 0 and 5 is greater; with abc first, the two would be
  // compared as text.
  struct Case {
    const wchar_t *a, *b;
    int sign;
  } cases[] = {
      {L"9", L"10", -1},
      {L"10", L"9", 1},
      {L"007", L"7", 0},
      {L"", L"0", 0},                          // empty reads as 0
      {L"", L"5", -1},
      {L"12345678901234567890", L"12345678901234567891", -1},  // beyond 64 bits
      {L"5", L"12abc", -1},                    // the second reads as its leading number
      {L"5", L"abc", 1},                       // or 0
      {L"09:50", L"10:00", -1},
      {L"10:05", L"10:00", 1},
      {L"10:00", L"10:00", 0},
      {L"apple", L"banana", -1},
      {L"banana", L"Cherry", -1},              // not by character code, where capitals come first
      {L"apple", L"Apple", -1},                // case counts: the small letter first
      {L"Apple", L"Apple", 0},
  };
  for (const Case& c : cases) {
    const int r = kitchen::CompareReportTexts(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as just its sign matters to a sort.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << text::ToUtf8(c.a) << " vs " << text::ToUtf8(c.b);
    // Descending flips the sign and leaves equal pairs at 0, which keeps equal rows in their old
    // order in both directions.
    const int d = kitchen::CompareReportTexts(c.a, c.b, false);
    EXPECT_EQ(-c.sign, (d > 0) - (d < 0)) << "descending " << text::ToUtf8(c.a);
  }
}

TEST(ReportSortTest, ColumnsSortUpThenDown) {
  // Descending is checked against its own list rather than by reversing the ascending one, since a
  // stable sort does not reverse equal rows.
  struct Case {
    std::vector<std::wstring> column, ascending, descending;
  } cases[] = {
      {{L"9", L"10", L"2"}, {L"2", L"9", L"10"}, {L"10", L"9", L"2"}},
      {{L"09:50", L"10:05", L"10:00"}, {L"09:50", L"10:00", L"10:05"}, {L"10:05", L"10:00", L"09:50"}},
      {{L"banana", L"apple", L"Cherry"}, {L"apple", L"banana", L"Cherry"}, {L"Cherry", L"banana", L"apple"}},
      {{L"", L"3", L""}, {L"", L"", L"3"}, {L"3", L"", L""}},  // stable: equal texts keep their order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ascending, Sorted(c.column, true));
    EXPECT_EQ(c.descending, Sorted(c.column, false));
  }
}

TEST(ReportSortTest, AColumnOfMixedKindsStillSortsEveryRowOnce) {
  std::vector<std::wstring> column;
  // Cycles through numbers, times, empty or item texts, and Zz texts. Such a mix has no consistent
  // order under a rule picked by the first text, and std::sort with an inconsistent comparison is
  // undefined behaviour. Hence the test asks for no particular order, just that no row is lost or
  // doubled.
  for (int i = 0; i < 200; ++i) {
    switch (i % 4) {
      case 0: column.push_back(std::to_wstring(i * 7 % 31)); break;
      case 1: column.push_back(text::Format(L"%02d:%02d", i % 24, i % 60)); break;
      case 2: column.push_back(i % 8 == 2 ? L"" : L"item" + std::to_wstring(i)); break;
      default: column.push_back(L"Zz" + std::to_wstring(i % 5)); break;
    }
  }
  for (bool ascending : {true, false}) {
    std::vector<size_t> order = kitchen::ReportSortOrder(column, ascending);
    ASSERT_EQ(column.size(), order.size());
    // Once sorted, the indexes must read 0, 1, 2 and so on; a missing or repeated row breaks the
    // run at its place.
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(i, order[i]);
  }
  EXPECT_TRUE(kitchen::ReportSortOrder({}, true).empty());
  EXPECT_EQ((std::vector<size_t>{0}), kitchen::ReportSortOrder({L"x"}, true));
}

TEST(ReportSortTest, ClicksPickTheColumnAndFlipTheOrder) {
  kitchen::ReportSortState state;
  // A new column starts ascending and a repeated click flips it. The very first click on column 0
  // must give ascending too, so a fresh state may not count as already sorted by it. The last step
  // returns to column 0 and starts ascending again instead of flipping its earlier order.
  struct Step {
    int column;
    bool ascending;
  } steps[] = {{0, true}, {0, false}, {0, true}, {2, true}, {2, false}, {1, true}, {0, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(s.ascending, state.OnColumnClick(s.column)) << s.column;
    EXPECT_EQ(s.column, state.column());
    EXPECT_EQ(s.ascending, state.ascending());
  }
}

}  // namespace
