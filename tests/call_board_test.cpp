// The texts of the TV call board: which orders the two panels show and how
// they are laid out, two a line.
#include "brenvolt/core/CallBoard.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A preparing-list record; nullptr texts are columns the row does not have.
struct Order {
  const wchar_t* number;
  // The two ways of having no state differ: nullptr leaves the column out of the record, while L""
  // stores an empty text.
  const wchar_t* isMake;
  const wchar_t* name = nullptr;
  // Shows up in the expected text only where a case sets withCheckId and the order has no name.
  const wchar_t* checkId = L"1";
};

// Builds the list in the order given, which the panel tests rely on since the preparing panel
// keeps list order. The number and check id are written without a null test, so a case must supply
// both.
std::vector<std::unique_ptr<CDataOrderDetail>> Records(const std::vector<Order>& orders) {
  std::vector<std::unique_ptr<CDataOrderDetail>> out;
  for (const Order& o : orders) {
    auto r = std::make_unique<CDataOrderDetail>();
    r->GetField(L"check_number") = o.number;
    if (o.isMake) r->GetField(L"is_make") = o.isMake;
    if (o.name) r->GetField(L"check_name") = o.name;
    r->GetField(L"check_id") = o.checkId;
    out.push_back(std::move(r));
  }
  return out;
}

TEST(CallBoardText, DisplayTextIsTheNameElseTheNumberWithTheCheckIdWhenAsked) {
  struct Case {
    const wchar_t *name, *number, *checkId;
    bool withCheckId;
    const wchar_t* text;
  } cases[] = {
      {L"", L"17", L"2", false, L"17"},
      {L"", L"17", L"2", true, L"17 / 2"},
      {L"O'Brien", L"17", L"2", true, L"O'Brien"},  // a name wins, with or without the check id
      {L"王", L"17", L"2", false, L"王"},
      {L"", L"", L"", true, L" / "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, board::DisplayText(c.name, c.number, c.checkId, c.withCheckId))
        << c.number << " " << c.withCheckId;
    // The overload that takes a record must agree with the one that takes loose texts. The record
    // is new for each case, so no field carries over from the one before.
    CDataOrderDetail r;
    r.GetField(L"check_name") = c.name;
    r.GetField(L"check_number") = c.number;
    r.GetField(L"check_id") = c.checkId;
    EXPECT_EQ(c.text, board::DisplayText(r, c.withCheckId));
  }
}

// The first order of a line is followed by six blanks and the second by a line feed, so an odd
// count ends in blanks: 5, 3, 9, 1, 2 gives "5      3\n9      1\n2      ". Orders are matched with
// the calls by display text, not by number: with the calls "Anna" and "5", order 5 named Anna goes
// because of "Anna", and "5" matches nothing.
TEST(CallBoardText, PreparingPanelShowsNewAndMadeOrdersNotYetCalledTwoALine) {
  struct Case {
    const char* what;
    std::vector<Order> preparing;
    std::set<std::wstring> calls;
    bool withCheckId;
    std::wstring left;
  } cases[] = {
      {"nothing", {}, {}, false, L""},
      {"one order: its text and the six blanks", {{L"5", L"0"}}, {}, false, L"5      "},
      {"two a line, in list order",
       {{L"5", L"0"}, {L"3", L"3"}, {L"9", L"0"}, {L"1", L"3"}, {L"2", L"0"}},
       {},
       false,
       L"5      3\n9      1\n2      "},
      {"an empty or missing is_make reads as 0", {{L"5", L""}, {L"6", nullptr}}, {}, false, L"5      6\n"},
      {"only is_make 0 and 3: waiting (1), passed (2), suspended (4) and others are not shown",
       {{L"1", L"1"}, {L"2", L"2"}, {L"3", L"4"}, {L"4", L"5"}, {L"5", L"3"}, {L"6", L"-1"}, {L"7", L"0"}},
       {},
       false,
       L"5      7\n"},
      {"a called order leaves the left panel; the pairing closes up",
       {{L"5", L"0"}, {L"6", L"0"}, {L"7", L"0"}},
       {L"6"},
       false,
       L"5      7\n"},
      {"the name is the display text, also in the comparison with the calls",
       {{L"5", L"0", L"Anna"}, {L"6", L"0", L"Bo"}, {L"7", L"0"}},
       {L"Anna", L"5"},
       false,
       L"Bo      7\n"},
      {"with the check id on both sides of the comparison",
       {{L"5", L"0", nullptr, L"1"}, {L"5", L"0", nullptr, L"2"}, {L"6", L"0", nullptr, L"1"}},
       {L"5 / 2"},
       true,
       L"5 / 1      6 / 1\n"},
      {"a call without the check id does not match an order shown with it",
       {{L"5", L"0", nullptr, L"2"}},
       {L"5"},
       true,
       L"5 / 2      "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.left, board::BuildPreparingText(Records(c.preparing), c.calls, c.withCheckId)) << c.what;
}

// The set supplies the order by comparing character codes, so digits come before letters and "17 /
// 2" before "3". The layout is that of the preparing panel. In the last case the line feed and the
// tab turn into blanks, which keeps a name from breaking its line, and the \x01 disappears.
TEST(CallBoardText, CalledPanelShowsEveryCallInTextOrderTwoALine) {
  struct Case {
    std::set<std::wstring> calls;
    std::wstring right;
  } cases[] = {
      {{}, L""},
      {{L"9"}, L"9      "},
      {{L"9", L"10"}, L"10      9\n"},  // texts: "10" before "9"
      {{L"9", L"12", L"100"}, L"100      12\n9      "},
      {{L"17 / 2", L"17 / 1", L"Anna", L"3"}, L"17 / 1      17 / 2\n3      Anna\n"},
      // A name the POS stored with a line feed, a tab and a control character.
      {{L"Ann\na", L"B\tob\x01"}, L"Ann a      B ob\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.right, board::BuildCalledText(c.calls));
}

}  // namespace

namespace {

// The number replaces the first "%d" and nothing else: with 7, "%s %d %d 100%" keeps its "%s", its
// second "%d" and the percent sign at the end. A translated text with odd percent signs therefore
// cannot make the function look for arguments that were not passed.
TEST(CallBoardText, TheCallTextTakesTheNumberAtItsFirstPercentD) {
  EXPECT_EQ(L"请57号顾客取餐", board::FormatCallText(L"请%d号顾客取餐", 57));
  // Zero is a number like any other here and is written out, not treated as missing.
  EXPECT_EQ(L"Customer number 0, please collect your order",
            board::FormatCallText(L"Customer number %d, please collect your order", 0));
  // A translation is no format: other conversions stay text, never read.
  EXPECT_EQ(L"%s 7 %d 100%", board::FormatCallText(L"%s %d %d 100%", 7));
  // Without a "%d" the text comes back unchanged and the number is not added anywhere.
  EXPECT_EQ(L"Next, please", board::FormatCallText(L"Next, please", 7));
}

}  // namespace
