// Geometry of the main window and the dish card on the screens the kitchen
// display runs on.
#include "brenvolt/core/KitchenLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using kitchen::Rect;
using kitchen::WorkScale;
namespace ids = kitchen::ids;

namespace {

// Work area: the whole screen full screen, else 40 pixels less high.
WorkScale Scale(int w, int h, bool fullScreen) { return WorkScale(w, h, w, fullScreen ? h : h - 40); }

struct GridCase {
  const char* name;
  int screenW, screenH;
  bool fullScreen;
  int columns;
  Rect area;
  int cardW, cardH, rows, vgap;
};

class ItemGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(ItemGridTest, CardsFillTheWidgetArea) {
  const GridCase& c = GetParam();
  const WorkScale s = Scale(c.screenW, c.screenH, c.fullScreen);
  const int clientH = c.fullScreen ? c.screenH : c.screenH - 40;
  const auto g = kitchen::ComputeItemGrid(c.screenW, clientH, s, c.columns);
  EXPECT_EQ(g.area, c.area);
  EXPECT_EQ(g.width, c.cardW);
  EXPECT_EQ(g.height, c.cardH);
  EXPECT_EQ(g.rows, c.rows);
  EXPECT_EQ(g.vgap, c.vgap);
  EXPECT_EQ(g.Count(), c.rows * g.columns);
  // Every card lies inside the area and none overlaps its right neighbour.
  for (int i = 0; i < g.Count(); ++i) {
    const Rect r = g.Cell(i);
    EXPECT_GE(r.x, g.area.x) << i;
    EXPECT_LE(r.right(), g.area.right()) << i;
    EXPECT_GE(r.y, g.area.y) << i;
    EXPECT_LE(r.bottom(), g.area.bottom()) << i;
    if ((i + 1) % g.columns != 0) {
      EXPECT_LT(r.right(), g.Cell(i + 1).x) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ItemGridTest,
    ::testing::Values(
        // 1740 wide; (1740 - 60) / 5 = 336; 336 x 250 / 330 = 254; 855 high: 3 rows.
        GridCase{"hd_full", 1920, 1080, true, 5, Rect{170, 70, 1740, 855}, 336, 254, 3, 23},
        GridCase{"hd_window", 1920, 1080, false, 5, Rect{170, 67, 1740, 824}, 336, 254, 3, 15},
        GridCase{"hd_full_4cols", 1920, 1080, true, 4, Rect{170, 70, 1740, 855}, 422, 319, 2, 72},
        GridCase{"wxga_full", 1366, 768, true, 5, Rect{125, 43, 1231, 608}, 234, 177, 3, 19},
        GridCase{"wxga_window", 1366, 768, false, 5, Rect{125, 40, 1231, 578}, 234, 177, 3, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemGrid, ColumnsAreClampedWhenRead) {
  const WorkScale s = Scale(1920, 1080, true);
  // No columns would divide by zero: one column.
  auto g = kitchen::ComputeItemGrid(1920, 1080, s, 0);
  EXPECT_EQ(g.columns, 1);
  EXPECT_EQ(g.width, 1720);
  EXPECT_GE(g.rows, 1);
  g = kitchen::ComputeItemGrid(1920, 1080, s, -3);
  EXPECT_EQ(g.columns, 1);
  // A typo of 1000 columns does not create a million windows.
  g = kitchen::ComputeItemGrid(1920, 1080, s, 1000);
  EXPECT_EQ(g.columns, kitchen::kMaxColumns);
  EXPECT_GT(g.width, 50);
  EXPECT_LE(g.Count(), 400);
}

TEST(ItemGrid, DegenerateWindowsStillGiveOneRow) {
  // A window smaller than its margins, and a screen that reports no size.
  for (auto [w, h, sw, sh] : {std::tuple{100, 100, 1920, 1080}, std::tuple{0, 0, 0, 0}, std::tuple{800, 600, 0, 0}}) {
    const WorkScale s(sw, sh, sw, sh);
    const auto g = kitchen::ComputeItemGrid(w, h, s, 5);
    EXPECT_GE(g.rows, 1);
    EXPECT_GE(g.width, 1);
    EXPECT_GE(g.height, 1);
    EXPECT_GE(g.vgap, 0);
    EXPECT_GE(g.area.w, 0);
    EXPECT_GE(g.area.h, 0);
  }
}

TEST(OrderRow, TicketsTakeTheCardWidthAndTheAreaHeight) {
  const WorkScale s = Scale(1920, 1080, true);
  const auto g = kitchen::ComputeOrderRow(1920, 1080, s, 5);
  EXPECT_EQ(g.rows, 1);
  EXPECT_EQ(g.width, 336);
  EXPECT_EQ(g.height, 855 - 60);
  EXPECT_EQ(g.vgap, 30);
  EXPECT_EQ(g.Cell(4), (Rect{170 + 10 + 4 * 346, 100, 336, 795}));
}

TEST(WorkScale, ShrinksHeightsOnlyOutsideFullScreen) {
  const WorkScale full = Scale(1920, 1080, true);
  const WorkScale window = Scale(1920, 1080, false);
  EXPECT_EQ(full.Y(80), 80);
  EXPECT_EQ(window.Y(80), 77);
  EXPECT_EQ(window.X(170), 170);
  EXPECT_FALSE(full.Is1366());
  EXPECT_TRUE(Scale(1366, 768, true).Is1366());
  // A screen that reports no size leaves the values alone.
  const WorkScale none(0, 0, 0, 0);
  EXPECT_EQ(none.X(170), 170);
  EXPECT_EQ(none.Y(70), 70);
}

TEST(FixedButtons, HdFullScreen) {
  const auto b = kitchen::LayoutFixedButtons(1920, 1080, Scale(1920, 1080, true));
  EXPECT_EQ(b.at(ids::kUnfinishedItems), (Rect{0, 0, 170, 80}));
  EXPECT_EQ(b.at(ids::kSuspendedItems), (Rect{0, 80, 170, 80}));
  EXPECT_EQ(b.at(ids::kCalledOrders), (Rect{0, 400, 170, 80}));
  EXPECT_EQ(b.at(ids::kSwitch), (Rect{10, 1005, 140, 70}));
  EXPECT_EQ(b.at(ids::kMinimise), (Rect{160, 1005, 140, 70}));
  EXPECT_EQ(b.at(ids::kClose), (Rect{310, 1005, 140, 70}));
  EXPECT_EQ(b.at(ids::kDone), (Rect{1770, 1005, 140, 70}));
  // Pairs share one place.
  EXPECT_EQ(b.at(ids::kPrint), b.at(ids::kCall));
  EXPECT_EQ(b.at(ids::kDontMake), b.at(ids::kStopCall));
  EXPECT_EQ(b.at(ids::kSuspend), b.at(ids::kSendNotice));
  EXPECT_EQ(b.at(ids::kSelectAll), b.at(ids::kSearch));
  EXPECT_EQ(b.at(ids::kSelectSame), (Rect{1020, 1005, 140, 70}));
  // Page row centred right of the filter column, 10 above the bottom row.
  EXPECT_EQ(b.at(ids::kPrevPage), (Rect{940, 944, 50, 51}));
  EXPECT_EQ(b.at(ids::kPageLabel), (Rect{990, 944, 100, 51}));
  EXPECT_EQ(b.at(ids::kNextPage), (Rect{1090, 944, 50, 51}));
  EXPECT_EQ(b.at(ids::kModeLabel), (Rect{10, 944, 150, 51}));
}

TEST(FixedButtons, SmallerSizesOn1366AndOutsideFullScreen) {
  auto b = kitchen::LayoutFixedButtons(1366, 768, Scale(1366, 768, true));
  EXPECT_EQ(b.at(ids::kUnfinishedItems), (Rect{0, 0, 124, 57}));
  EXPECT_EQ(b.at(ids::kSwitch), (Rect{10, 716, 114, 57}));
  EXPECT_EQ(b.at(ids::kDone), (Rect{1366 - 10 - 114, 716, 114, 57}));
  EXPECT_EQ(b.at(ids::kPrevPage), (Rect{670, 671, 35, 35}));

  b = kitchen::LayoutFixedButtons(1920, 1040, Scale(1920, 1080, false));
  EXPECT_EQ(b.at(ids::kUnfinishedItems), (Rect{0, 0, 170, 77}));
  EXPECT_EQ(b.at(ids::kSwitch), (Rect{10, 964, 140, 67}));
  // The bottom row stays inside the client area.
  EXPECT_LE(b.at(ids::kDone).bottom(), 1040);
}

TEST(TableBar, TenButtonsAndThePageButtonsTopRight) {
  const auto t = kitchen::LayoutTableBar(1920, Scale(1920, 1080, true));
  ASSERT_EQ(t.buttons.size(), 10u);
  EXPECT_EQ(t.buttons[0], (Rect{180, 0, 140, 65}));
  EXPECT_EQ(t.buttons[9], (Rect{180 + 9 * 150, 0, 140, 65}));
  EXPECT_EQ(t.next, (Rect{1840, 0, 50, 51}));
  EXPECT_EQ(t.prev, (Rect{1780, 0, 50, 51}));
  EXPECT_LT(t.buttons[9].right(), t.prev.x);

  const auto small = kitchen::LayoutTableBar(1366, Scale(1366, 768, true));
  EXPECT_EQ(small.buttons[0], (Rect{125, 0, 114, 43}));
  EXPECT_EQ(small.next, (Rect{1366 - 30 - 35, 0, 35, 35}));
}

TEST(TableBar, ThePageButtonsStayFreeOnEveryScreen) {
  struct Case {
    int w, h;
    bool fullScreen;
    size_t buttons;
  } cases[] = {{1920, 1080, true, 10}, {1920, 1080, false, 10}, {1366, 768, true, 9}, {1366, 768, false, 9},
               {1280, 1024, true, 6}, {1024, 768, true, 4}, {200, 100, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.fullScreen ? " full" : ""));
    const auto t = kitchen::LayoutTableBar(c.w, Scale(c.w, c.h, c.fullScreen));
    EXPECT_EQ(t.buttons.size(), c.buttons);
    EXPECT_EQ(t.PerPage(), static_cast<int>(c.buttons));
    EXPECT_LT(t.prev.right(), t.next.x);
    // Every table button but a lone one on a tiny screen ends left of the
    // previous-page button, so neither page button is ever covered.
    if (c.buttons > 1) {
      for (const Rect& b : t.buttons) EXPECT_LT(b.right(), t.prev.x) << b.x;
    }
  }
}

TEST(CardLayout, TextRowsEndAboveTheQuantityRowOnSmallCards) {
  // 1366 x 768, five columns: cards of 234 x 177, where the name and four
  // condiment lines of 20 pixels are higher than the room above the plate.
  for (int nameShow : {1, 2, 3}) {
    SCOPED_TRACE(nameShow);
    const auto c = kitchen::ComputeCardLayout(234, 177, nameShow, 20, 20);
    EXPECT_EQ(c.quantity.y, 177 - 42);
    EXPECT_LE(c.condiments.bottom(), c.quantity.y);
    EXPECT_LE(c.name1.bottom(), c.quantity.y);
    EXPECT_LE(c.name2.bottom(), c.quantity.y);
    EXPECT_GE(c.condiments.h, 0);
    EXPECT_GE(c.condiments.y, c.name1Visible ? c.name1.y : c.name2.y);
  }
  // Large fonts on a small card: the names alone fill it, the condiment
  // row is empty but never negative or below the plate.
  const auto big = kitchen::ComputeCardLayout(234, 177, 1, 40, 30);
  EXPECT_EQ(big.name1.bottom(), big.quantity.y);
  EXPECT_EQ(big.condiments, (Rect{big.condiments.x, big.quantity.y, big.condiments.w, 0}));
}

TEST(TicketLayout, DesignRowsScaledToTheTicket) {
  // The design size gives the design values.
  auto l = kitchen::ComputeTicketLayout(420, 793, 60);
  EXPECT_EQ(l.eatIcon, (Rect{8, 14, 28, 24}));
  EXPECT_EQ(l.eatType, (Rect{36, 14, 132, 24}));  // (420 - 16 - 140) / 2
  EXPECT_EQ(l.tableIcon, (Rect{168, 14, 28, 24}));
  EXPECT_EQ(l.table, (Rect{196, 14, 132, 24}));
  EXPECT_EQ(l.pcIcon, (Rect{328, 14, 28, 24}));
  EXPECT_EQ(l.guests, (Rect{356, 14, 56, 24}));
  EXPECT_EQ(l.clockIcon, (Rect{8, 52, 28, 24}));
  EXPECT_EQ(l.clock, (Rect{36, 52, 132, 24}));
  EXPECT_EQ(l.orderIcon, (Rect{168, 52, 28, 24}));
  EXPECT_EQ(l.check, (Rect{196, 52, 132, 24}));
  EXPECT_EQ(l.quantity, (Rect{313, 733, 99, 48}));
  EXPECT_EQ(l.member, (Rect{8, 733, 297, 48}));
  EXPECT_EQ(l.list, (Rect{8, 109, 404, 773 - 76 - 109}));
  EXPECT_EQ(l.quantityColumn, 60);
  EXPECT_EQ(l.nameColumn, 344);

  // 1920 x 1080 full screen, five columns: tickets of 336 x 795.
  l = kitchen::ComputeTicketLayout(336, 795, 60);
  EXPECT_EQ(l.quantity, (Rect{336 - 79 - 6, 795 - 60, 79, 48}));
  EXPECT_LE(l.list.bottom(), l.quantity.y);
  EXPECT_LE(l.guests.right(), 336 - 6);
  // The list never overlaps the header or the plate, and its columns fill it.
  for (auto [w, h] : {std::pair{336, 795}, {234, 548}, {60, 80}, {1, 1}}) {
    l = kitchen::ComputeTicketLayout(w, h, 60);
    EXPECT_GE(l.list.y, l.clock.bottom()) << w;
    EXPECT_LE(l.list.bottom(), std::max(l.list.y, l.quantity.y)) << w;
    EXPECT_EQ(l.quantityColumn + l.nameColumn, l.list.w) << w;
    EXPECT_GE(l.nameColumn, 0) << w;
    EXPECT_GE(l.guests.w, 0) << w;
  }
}

TEST(TicketRows, TheLineTextsSplitIntoTheirFields) {
  struct Case {
    const wchar_t* text;
    int type;
    const wchar_t* content;
    const wchar_t* quantity;
    const wchar_t* name;
    const wchar_t* third;
  } cases[] = {
      {L"0|备注:快", 0, L"备注:快", L"", L"", L""},
      {L"1|-------- 未完成 --------", 1, L"-------- 未完成 --------", L"", L"", L""},
      {L"3|", 3, L"", L"", L"", L""},
      {L"|2份|宫保鸡丁\n>少辣|", -1, L"2份|宫保鸡丁\n>少辣|", L"2份", L"宫保鸡丁\n>少辣", L""},
      // A '|' inside a dish's description stays part of its name.
      {L"|1碗|面\n>A|B|", -1, L"1碗|面\n>A|B|", L"1碗", L"面\n>A|B", L""},
      {L"|1碗|面", -1, L"1碗|面", L"1碗", L"面", L""},
      {L"|1碗", -1, L"1碗", L"1碗", L"", L""},
      {L"12x|text", -2, L"text", L"", L"", L""},
      {L"no bar", -2, L"no bar", L"", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    const kitchen::TicketRowText r = kitchen::SplitTicketRow(c.text);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.content, c.content);
    EXPECT_EQ(r.quantity, c.quantity);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.third, c.third);
  }
  auto parts = kitchen::SplitTicketName(L"宫保鸡丁\nKung pao\n>少辣");
  EXPECT_EQ(parts.first, L"宫保鸡丁");
  EXPECT_EQ(parts.rest, L"Kung pao\n>少辣");
  parts = kitchen::SplitTicketName(L"牛肉面");
  EXPECT_EQ(parts.first, L"牛肉面");
  EXPECT_EQ(parts.rest, L"");
}

TEST(TicketRows, HeightsAreCappedThenHeldToTheMinimum) {
  EXPECT_EQ(kitchen::TicketRowHeight(24, 20, 40), 40);    // a short header is still 40 high
  EXPECT_EQ(kitchen::TicketRowHeight(96, 20, 40), 96);
  EXPECT_EQ(kitchen::TicketRowHeight(900, 20, 40), 200);  // a long description: 10 x item_textsize
  EXPECT_EQ(kitchen::TicketRowHeight(900, 2, 40), 40);    // the minimum wins over the cap
  EXPECT_EQ(kitchen::TicketRowHeight(900, 0, 40), 900);   // no cap from a size of 0
}

TEST(CardLayout, DesignRowsScaledToTheCard) {
  const auto c = kitchen::ComputeCardLayout(336, 254, 1, 20, 20);
  EXPECT_EQ(c.eatIcon, (Rect{8, 10, 28, 24}));
  EXPECT_EQ(c.title, (Rect{36, 10, 127, 24}));
  EXPECT_EQ(c.pcIcon, (Rect{163, 10, 28, 24}));
  EXPECT_EQ(c.guests, (Rect{191, 10, 56, 24}));
  EXPECT_EQ(c.clockIcon, (Rect{8, 44, 28, 24}));
  EXPECT_EQ(c.clock, (Rect{36, 44, 127, 24}));
  EXPECT_EQ(c.delivery, (Rect{191, 44, 56, 24}));
  EXPECT_TRUE(c.name1Visible);
  EXPECT_FALSE(c.name2Visible);
  EXPECT_EQ(c.name1, (Rect{8, 88, 320, 42}));
  // Four condiment lines would reach into the quantity row: the row ends there.
  EXPECT_EQ(c.condiments, (Rect{8, 130, 220, 64}));
  EXPECT_EQ(c.quantity, (Rect{228, 194, 100, 48}));
  EXPECT_EQ(c.unit, (Rect{8, 194, 212, 48}));
  EXPECT_EQ(c.picture, (Rect{247, 5, 81, 71}));
}

TEST(CardLayout, NameLinesFollowTheNameDisplay) {
  auto c = kitchen::ComputeCardLayout(336, 254, 3, 20, 16);
  EXPECT_TRUE(c.name1Visible && c.name2Visible);
  EXPECT_EQ(c.name1, (Rect{8, 88, 320, 21}));
  EXPECT_EQ(c.name2, (Rect{8, 109, 320, 21}));
  EXPECT_EQ(c.condiments, (Rect{8, 130, 220, 64}));
  c = kitchen::ComputeCardLayout(336, 254, 2, 20, 20);
  EXPECT_FALSE(c.name1Visible);
  EXPECT_TRUE(c.name2Visible);
  EXPECT_EQ(c.name2, (Rect{8, 88, 320, 42}));
  // A tiny card never gets negative widths.
  c = kitchen::ComputeCardLayout(10, 8, 1, 20, 20);
  EXPECT_GE(c.title.w + c.guests.w + c.condiments.w + c.unit.w, 0);
  EXPECT_GE(c.guests.w, 0);
  EXPECT_GE(c.condiments.w, 0);
}

TEST(Settings, RefreshSecondsAndColumnsStayInBounds) {
  EXPECT_EQ(kitchen::ClampRefreshSeconds(3), 10);
  EXPECT_EQ(kitchen::ClampRefreshSeconds(25), 25);
  EXPECT_EQ(kitchen::ClampRefreshSeconds(-5), 10);
  EXPECT_EQ(kitchen::ClampRefreshSeconds(2147483647), kitchen::kMaxRefreshSeconds);
  EXPECT_LE(static_cast<long long>(kitchen::kMaxRefreshSeconds) * 1000, 2147483647LL);
  EXPECT_EQ(kitchen::ClampColumns(5), 5);
  EXPECT_EQ(kitchen::ClampColumns(0), 1);
}

}  // namespace
