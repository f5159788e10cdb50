// Geometry of the kitchen display's main window and of its dish cards.
//
// Pure arithmetic, no widgets: the window and the cards ask these functions
// where things go and apply the answers. Every division here is guarded, so
// that a zero-sized screen, window or setting can never stop the program.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kitchen {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool operator==(const Rect&) const = default;
};

// Control ids of the main window (the numbers the rest of the program knows
// them by).
namespace ids {
inline constexpr int kUnfinishedItems = 1009;
inline constexpr int kSuspendedItems = 1000;
inline constexpr int kDoneItems = 1001;
inline constexpr int kUnfinishedOrders = 1017;
inline constexpr int kDoneOrders = 1018;
inline constexpr int kCalledOrders = 1019;
inline constexpr int kPrevPage = 1003;
inline constexpr int kNextPage = 1004;
inline constexpr int kFirstPage = 1002;
inline constexpr int kLastPage = 1005;
inline constexpr int kPageLabel = 1042;
inline constexpr int kModeLabel = 1135;
inline constexpr int kTablePrev = 1008;
inline constexpr int kTableNext = 1011;
inline constexpr int kSwitch = 1124;
inline constexpr int kMinimise = 1125;
inline constexpr int kClose = 1126;
inline constexpr int kSelectAll = 1007;
inline constexpr int kSelectSame = 1012;
inline constexpr int kSuspend = 1013;
inline constexpr int kDontMake = 1014;
inline constexpr int kPrint = 1016;
inline constexpr int kDone = 1015;
inline constexpr int kCall = 1144;
inline constexpr int kStopCall = 1145;
inline constexpr int kSendNotice = 1146;
inline constexpr int kSearch = 1147;
inline constexpr int kAverageTime = 1041;
inline constexpr int kFirstTableButton = 4000;
inline constexpr int kTableButtonCount = 10;
}  // namespace ids

// The design size of a dish card.
inline constexpr int kCardDesignWidth = 330;
inline constexpr int kCardDesignHeight = 250;

// [basic] columns is kept within these bounds when it is read: fewer than one
// column divides by zero, and thousands of columns would make thousands of
// windows too small to read.
inline constexpr int kMinColumns = 1;
inline constexpr int kMaxColumns = 20;
int ClampColumns(int configured);

// [basic] IXO_TIMER in seconds: at least 10; at most five minutes, so that a
// typo cannot leave a kitchen screen showing old dishes (or an empty page
// after a step back) for an hour.
inline constexpr int kMinRefreshSeconds = 10;
inline constexpr int kMaxRefreshSeconds = 300;
int ClampRefreshSeconds(int configured);

// Scales the layout's design values from the screen to the part of it that
// the window uses (the screen less 40 pixels at the bottom when the window is
// not full screen).
class WorkScale {
 public:
  WorkScale(int screenWidth, int screenHeight, int workWidth, int workHeight);
  // v x work width / screen width, truncated; v itself on a screen of width 0.
  int X(int v) const;
  int Y(int v) const;
  // The screen is exactly 1366 pixels wide: the layout's smaller sizes apply.
  bool Is1366() const { return screenWidth_ == 1366; }
  // The design value, or its smaller twin on a 1366-wide screen.
  int Pick(int normal, int small1366) const { return Is1366() ? small1366 : normal; }
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }

 private:
  int screenWidth_, screenHeight_, workWidth_, workHeight_;
};

// Height of the bottom bar of buttons.
int BottomBarHeight(const WorkScale& scale);

// The grid of dish cards (item view) or the row of order tickets (order view).
struct WidgetGrid {
  Rect area;          // the widget area of the window
  int gap = 0;        // horizontal gap between widgets and at the edges
  int vgap = 0;       // vertical gap
  int columns = 1;
  int rows = 1;
  int width = 0;      // widget size
  int height = 0;
  int Count() const { return rows * columns; }
  // Position of widget i (row i / columns, column i mod columns).
  Rect Cell(int i) const;
};

WidgetGrid ComputeWidgetArea(int clientWidth, int clientHeight, const WorkScale& scale, int columns);
WidgetGrid ComputeItemGrid(int clientWidth, int clientHeight, const WorkScale& scale, int columns);
WidgetGrid ComputeOrderRow(int clientWidth, int clientHeight, const WorkScale& scale, int columns);

// The fixed controls around the widget area, by control id.
std::map<int, Rect> LayoutFixedButtons(int clientWidth, int clientHeight, const WorkScale& scale);

// The table bar along the top: its table buttons and its two page buttons.
// As many table buttons as fit left of the page buttons (at most ten, at
// least one), so that the page buttons are never covered: nine on a screen
// 1366 pixels wide. The bar pages by the number of its buttons.
struct TableBarLayout {
  std::vector<Rect> buttons;
  Rect prev, next;
  int PerPage() const { return static_cast<int>(buttons.size()); }
};
TableBarLayout LayoutTableBar(int clientWidth, const WorkScale& scale);

// ---- the dish card's own layout ----

// The card's design values scaled to its size: X(v) = v x W / 330,
// Y(v) = v x H / 250, truncated.
struct CardScale {
  int W, H;
  int X(int v) const { return v * W / kCardDesignWidth; }
  int Y(int v) const { return v * H / kCardDesignHeight; }
};

struct CardLayout {
  Rect eatIcon, title, pcIcon, guests;          // row 1
  Rect clockIcon, clock, deliveryIcon, delivery; // row 2
  Rect name1, name2;
  bool name1Visible = true, name2Visible = false;
  Rect condiments;
  Rect quantity;  // the quantity plate and the quantity over it
  Rect unit;
  Rect picture;
};

// nameShow: 1 first name, 2 second name, 3 both. itemTextHeight and
// condimentTextHeight are the pixel heights of the two fonts; the name and
// condiment rows end at the quantity row at the latest, so that on a small
// card their text is cut at its own row instead of running into the
// quantity and unit.
CardLayout ComputeCardLayout(int W, int H, int nameShow, int itemTextHeight, int condimentTextHeight);

// ---- the order ticket's own layout ----

inline constexpr int kTicketDesignWidth = 420;
inline constexpr int kTicketDesignHeight = 793;

// X(v) = v x W / 420, Y(v) = v x H / 793, truncated.
struct TicketScale {
  int W, H;
  int X(int v) const { return v * W / kTicketDesignWidth; }
  int Y(int v) const { return v * H / kTicketDesignHeight; }
};

struct TicketLayout {
  Rect eatIcon, eatType, tableIcon, table, pcIcon, guests;  // row 1
  Rect clockIcon, clock, orderIcon, check;                   // row 2
  Rect quantity;  // the quantity plate and the total quantity over it
  Rect member;    // the member's name, beside the plate
  Rect list;      // the line list
  int quantityColumn = 0, nameColumn = 0;  // the list's columns
};
// quantityColumnWidth: the list's quantity column (ScaleX(60)); it never
// takes more than the list's width.
TicketLayout ComputeTicketLayout(int W, int H, int quantityColumnWidth);

// ---- the ticket's line list ----

// A line of the list as its text says: the type before the first '|'
// (-1 for a dish line, whose type field is empty; -2 for a type that is no
// number) and the content after it; a dish line's content is split into its
// quantity, name and third field.
struct TicketRowText {
  int type = -1;
  std::wstring content;
  std::wstring quantity, name, third;
};
TicketRowText SplitTicketRow(const std::wstring& text);

// The name field of a dish line: the part before its first line break
// (drawn in the dish font) and the rest (drawn below it in the condiment
// font); rest is empty without a line break.
struct TicketNameParts {
  std::wstring first, rest;
};
TicketNameParts SplitTicketName(const std::wstring& name);

// A row's height from the height of its text: at most 10 x item_textsize,
// then at least minHeight (ScaleY(40)).
int TicketRowHeight(int textHeight, int itemTextSize, int minHeight);

}  // namespace kitchen
