/*
 * Works out, in whole pixels, where the kitchen screen's parts go. The window functions take a
 * WorkScale, pick the design value for the screen's width and scale most of them to the work area.
 * ComputeItemGrid and ComputeOrderRow both start from ComputeWidgetArea and add the cell sizes
 * that WidgetGrid::Cell turns into positions. The card and ticket functions scale by their own
 * width and height instead, and the last ones split a ticket line's text and bound its row height.
 * No state is kept between calls.
 */
#include "brenvolt/core/KitchenLayout.h"

#include <algorithm>

namespace kitchen {

// ComputeWidgetArea calls this too, so the grids divide by at least 1 whatever their caller
// passes: 0 becomes 1 and 50 becomes 20.
int ClampColumns(int configured) { return std::clamp(configured, kMinColumns, kMaxColumns); }

int ClampRefreshSeconds(int configured) { return std::clamp(configured, kMinRefreshSeconds, kMaxRefreshSeconds); }

WorkScale::WorkScale(int screenWidth, int screenHeight, int workWidth, int workHeight)
    : screenWidth_(screenWidth), screenHeight_(screenHeight), workWidth_(workWidth), workHeight_(workHeight) {}

int WorkScale::X(int v) const {
  if (screenWidth_ <= 0) return v;
  // The product is made in long long because v times the width could pass the range of int.
  return static_cast<int>(static_cast<long long>(v) * workWidth_ / screenWidth_);
}

int WorkScale::Y(int v) const {
  if (screenHeight_ <= 0) return v;
  return static_cast<int>(static_cast<long long>(v) * workHeight_ / screenHeight_);
}

int BottomBarHeight(const WorkScale& scale) { return scale.Pick(80, 57); }

// Cells count from 0, row by row: with 4 columns, cell 5 is row 1, column 1. A gap comes before
// each cell, so even cell 0 sits one gap inside the area.
Rect WidgetGrid::Cell(int i) const {
  const int cols = std::max(1, columns);
  const int row = i / cols;
  const int col = i % cols;
  return Rect{area.x + gap + col * (width + gap), area.y + vgap + row * (height + vgap), width, height};
}

WidgetGrid ComputeWidgetArea(int clientWidth, int clientHeight, const WorkScale& scale, int columns) {
  WidgetGrid g;
  const int left = scale.X(scale.Pick(170, 125));
  const int top = scale.Y(scale.Pick(70, 43));
  const int right = clientWidth - scale.X(10);
  const int bottom = clientHeight - scale.Y(scale.Pick(155, 117));
  // A full 1920 x 1080 window gives 170, 70, 1740 x 855. One smaller than the margins gives size
  // 0, not a negative size.
  g.area = Rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
  g.gap = scale.X(10);
  g.columns = ClampColumns(columns);
  return g;
}

WidgetGrid ComputeItemGrid(int clientWidth, int clientHeight, const WorkScale& scale, int columns) {
  WidgetGrid g = ComputeWidgetArea(clientWidth, clientHeight, scale, columns);
  // The columns need one gap more than their number, for both edges: 1740 wide with 4 columns and
  // gap 10 leaves 1690 / 4 = 422 per card.
  g.width = std::max(1, (g.area.w - (g.columns + 1) * g.gap) / g.columns);
  g.height = std::max(1, g.width * kCardDesignHeight / kCardDesignWidth);
  g.rows = std::max(1, g.area.h / g.height);
  g.vgap = (g.area.h - g.rows * g.height) / (g.rows + 1);
  // Rows were counted by card height alone, so the rest may be too thin to part them. In an area
  // 640 high with cards of 319, two rows leave 2 pixels for 3 gaps; one row gets gaps of 160.
  if (g.vgap < 1 && g.rows > 1) {
    --g.rows;
    g.vgap = (g.area.h - g.rows * g.height) / (g.rows + 1);
  }
  g.vgap = std::max(0, g.vgap);
  return g;
}

WidgetGrid ComputeOrderRow(int clientWidth, int clientHeight, const WorkScale& scale, int columns) {
  WidgetGrid g = ComputeWidgetArea(clientWidth, clientHeight, scale, columns);
  g.rows = 1;
  g.width = std::max(1, (g.area.w - (g.columns + 1) * g.gap) / g.columns);
  g.vgap = 30;
  // The 60 is the 30 of vgap above the row and again below it, so the two numbers must change
  // together.
  g.height = std::max(1, g.area.h - 60);
  return g;
}

std::map<int, Rect> LayoutFixedButtons(int clientWidth, int clientHeight, const WorkScale& scale) {
  std::map<int, Rect> out;

  // Filter column, stacked from the top-left corner.
  const int filterW = scale.X(scale.Pick(160, 114) + 10);
  const int filterH = scale.Y(scale.Pick(80, 57));
  const int filters[] = {ids::kUnfinishedItems, ids::kSuspendedItems, ids::kDoneItems,
                         ids::kUnfinishedOrders, ids::kDoneOrders, ids::kCalledOrders};
  int y = 0;
  for (int id : filters) {
    out[id] = Rect{0, y, filterW, filterH};
    y += filterH;
  }

  // Bottom row.
  const int bw = scale.X(scale.Pick(140, 114));
  const int bh = scale.Y(scale.Pick(70, 57));
  const int bottomTop = clientHeight - BottomBarHeight(scale) + scale.Y(5);
  int x = 10;
  for (int id : {ids::kSwitch, ids::kMinimise, ids::kClose}) {
    out[id] = Rect{x, bottomTop, bw, bh};
    x += bw + 10;
  }
  // From the right edge leftwards; the pairs share one place (only one of a
  // pair is ever shown).
  const std::vector<std::vector<int>> right = {{ids::kDone},
                                               {ids::kPrint, ids::kCall},
                                               {ids::kDontMake, ids::kStopCall},
                                               {ids::kSuspend, ids::kSendNotice},
                                               {ids::kSelectAll, ids::kSearch},
                                               {ids::kSelectSame}};
  // Starts at the rightmost place and steps left by a button and 10 pixels: 1770, 1620, 1470 and
  // so on for a full 1920-pixel window.
  x = clientWidth - 10 - bw;
  for (const auto& place : right) {
    for (int id : place) out[id] = Rect{x, bottomTop, bw, bh};
    x -= bw + 10;
  }

  // Page row: previous, the label (twice as wide), next; sizes unscaled.
  const int pw = scale.Pick(50, 35);
  const int ph = scale.Pick(51, 35);
  const int leftEdge = scale.X(scale.Pick(160, 114));
  // The row is 4 pw wide, two of them for the label, and is centred between the filter column and
  // the right edge: 160 + (1920 - 160 - 200) / 2 = 940.
  const int pageLeft = leftEdge + (clientWidth - leftEdge - 4 * pw) / 2;
  const int pageTop = bottomTop - scale.Y(10) - ph;
  out[ids::kPrevPage] = Rect{pageLeft, pageTop, pw, ph};
  out[ids::kPageLabel] = Rect{pageLeft + pw, pageTop, 2 * pw, ph};
  out[ids::kNextPage] = Rect{pageLeft + 3 * pw, pageTop, pw, ph};
  out[ids::kModeLabel] = Rect{10, pageTop, scale.Pick(160, 114) - 10, ph};
  return out;
}

TableBarLayout LayoutTableBar(int clientWidth, const WorkScale& scale) {
  TableBarLayout t;
  const int pw = scale.X(scale.Pick(50, 35));
  const int ph = scale.Y(scale.Pick(51, 35));
  const int gap = scale.X(10);
  t.next = Rect{clientWidth - 3 * gap - pw, 0, pw, ph};
  t.prev = Rect{t.next.x - gap - pw, 0, pw, ph};
  int x = scale.Is1366() ? 125 : scale.X(170) + gap;
  const int w = scale.X(scale.Pick(140, 114));
  const int h = scale.Y(scale.Pick(65, 43));
  // Only the buttons that end a gap short of the previous-page button: a
  // table button over the page buttons would hide them and take their taps.
  for (int i = 0; i < ids::kTableButtonCount; ++i) {
    // The test on i keeps the first button however narrow the bar is, so PerPage is never 0. At
    // 1366 pixels prev starts at 1256: the ninth button ends at 1231, within 1246, and a tenth
    // would end at 1355.
    if (i > 0 && x + w > t.prev.x - gap) break;
    t.buttons.push_back(Rect{x, 0, w, h});
    x += w + gap;
  }
  return t;
}

CardLayout ComputeCardLayout(int W, int H, int nameShow, int itemTextHeight, int condimentTextHeight) {
  const int itemTextSize = itemTextHeight, condimentTextSize = condimentTextHeight;
  const CardScale s{W, H};
  CardLayout c;
  const int m = s.X(8), t = s.Y(10), iw = s.X(28), ih = s.Y(24), rw = s.X(80);
  // Four icon widths go off although a row has two icons; the other two are the room of the second
  // text. On a card 330 wide, 330 - 80 - 16 - 112 = 122.
  const int tw = W - rw - 2 * m - 4 * iw;

  auto row = [&](int top, Rect& icon, Rect& text, Rect& icon2, Rect& text2) {
    icon = Rect{m, top, iw, ih};
    text = Rect{m + iw, top, tw, ih};
    icon2 = Rect{m + iw + tw, top, iw, ih};
    const int x2 = m + 2 * iw + tw;
    text2 = Rect{x2, top, std::max(0, W - rw - m - x2), ih};
  };
  row(t, c.eatIcon, c.title, c.pcIcon, c.guests);
  row(2 * t + ih, c.clockIcon, c.clock, c.deliveryIcon, c.delivery);

  const int namesTop = 2 * t + 2 * ih + s.Y(20);
  const int namesW = std::max(0, W - 2 * m);
  int namesBottom = namesTop;
  switch (nameShow) {
    case 2:
      c.name1Visible = false;
      c.name2Visible = true;
      c.name2 = Rect{m, namesTop, namesW, 2 * itemTextSize + 2};
      namesBottom = c.name2.bottom();
      break;
    case 3:
      c.name1Visible = c.name2Visible = true;
      // Two rows of one line take the same height as the single row of two lines, so the
      // condiments start at the same place in every mode.
      c.name1 = Rect{m, namesTop, namesW, itemTextSize + 1};
      c.name2 = Rect{m, c.name1.bottom(), namesW, itemTextSize + 1};
      namesBottom = c.name2.bottom();
      break;
    default:  // 1 and anything unknown: the first name only
      c.name1Visible = true;
      c.name2Visible = false;
      c.name1 = Rect{m, namesTop, namesW, 2 * itemTextSize + 2};
      namesBottom = c.name1.bottom();
      break;
  }
  c.quantity = Rect{W - s.X(99) - m, H - s.Y(60), s.X(99), s.Y(48)};
  // Rows that would reach into the quantity row end at its top.
  const int limit = std::max(namesTop, c.quantity.y);
  auto clip = [limit](Rect& r) {
    // A row that starts below the limit is moved up to it, and the next line then gives it height
    // 0.
    if (r.y > limit) r.y = limit;
    if (r.bottom() > limit) r.h = limit - r.y;
  };
  clip(c.name1);
  clip(c.name2);
  namesBottom = std::min(namesBottom, limit);
  // Room for four lines before clipping. On a 330 x 250 card with text heights 24 and 16 it starts
  // at 138 and asks for 67, but is cut at 190 and keeps 52.
  c.condiments = Rect{m, namesBottom, std::max(0, W - s.X(99) - 2 * m), 4 * condimentTextSize + 3};
  clip(c.condiments);
  c.unit = Rect{m, H - s.Y(60), std::max(0, W - s.X(99) - 3 * m), s.Y(48)};
  c.picture = Rect{W - rw - m, s.Y(5), rw, s.Y(80) - s.Y(10)};
  return c;
}

TicketLayout ComputeTicketLayout(int W, int H, int quantityColumnWidth) {
  const TicketScale s{W, H};
  TicketLayout l;
  const int m = s.X(8), t = s.Y(14), iw = s.X(28), ih = s.Y(24);
  const int tw = std::max(0, (W - 2 * m - 5 * iw) / 2);

  int x = m;
  // Places a cell at x and moves x past it, so the calls must stay in left-to-right order and x
  // must return to m before the second row.
  auto next = [&x](int top, int w, int h) {
    const Rect r{x, top, std::max(0, w), h};
    x += r.w;
    return r;
  };
  l.eatIcon = next(t, iw, ih);
  l.eatType = next(t, tw, ih);
  l.tableIcon = next(t, iw, ih);
  l.table = next(t, tw, ih);
  l.pcIcon = next(t, iw, ih);
  l.guests = next(t, W - m - x, ih);
  x = m;
  const int row2 = 2 * t + ih;
  l.clockIcon = next(row2, iw, ih);
  l.clock = next(row2, tw, ih);
  l.orderIcon = next(row2, iw, ih);
  l.check = next(row2, tw, ih);

  l.quantity = Rect{W - s.X(99) - m, H - s.Y(60), s.X(99), s.Y(48)};
  l.member = Rect{m, H - s.Y(60), std::max(0, W - s.X(99) - 3 * m), s.Y(48)};
  const int listTop = 2 * t + 2 * ih + s.Y(20) + s.Y(13);
  const int listBottom = H - s.Y(20) - s.X(76);
  l.list = Rect{m, listTop, std::max(0, W - 2 * m), std::max(0, listBottom - listTop)};
  // std::clamp needs a high bound not below the low one, which holds because list.w was kept at 0
  // or more above.
  l.quantityColumn = std::clamp(quantityColumnWidth, 0, l.list.w);
  l.nameColumn = l.list.w - l.quantityColumn;
  return l;
}

TicketRowText SplitTicketRow(const std::wstring& text) {
  TicketRowText r;
  const size_t bar = text.find(L'|');
  if (bar == std::wstring::npos) {
    // No type field at all: the whole text is shown as a label.
    r.type = -2;
    r.content = text;
    return r;
  }
  const std::wstring type = text.substr(0, bar);
  r.content = text.substr(bar + 1);
  if (type.empty()) {
    // "<quantity>|<name>|<third>": the name runs to the last '|', so that a
    // '|' inside a dish's name or description stays part of it.
    r.type = -1;
    const size_t a = r.content.find(L'|');
    r.quantity = r.content.substr(0, a);
    if (a != std::wstring::npos) {
      // For "|2|A|B|C" the content is "2|A|B|C", which gives quantity "2", name "A|B" and third
      // "C". With a single '|' there is no third field.
      const size_t last = r.content.rfind(L'|');
      if (last == a) {
        r.name = r.content.substr(a + 1);
      } else {
        r.name = r.content.substr(a + 1, last - a - 1);
        r.third = r.content.substr(last + 1);
      }
    }
    return r;
  }
  r.type = -2;
  // Six digits at most, so that stoi cannot overflow: "1234567|x" stays at -2, just as "4a|x"
  // does.
  bool digits = type.size() <= 6;
  for (wchar_t c : type) digits = digits && c >= L'0' && c <= L'9';
  if (digits) r.type = std::stoi(type);
  return r;
}

TicketNameParts SplitTicketName(const std::wstring& name) {
  TicketNameParts p;
  const size_t nl = name.find(L'\n');
  p.first = name.substr(0, nl);
  // Only the first line break is dropped; later ones stay in rest.
  if (nl != std::wstring::npos) p.rest = name.substr(nl + 1);
  return p;
}

int TicketRowHeight(int textHeight, int itemTextSize, int minHeight) {
  int h = textHeight;
  // The cap comes before the minimum, so minHeight wins when they conflict: size 3 caps a row at
  // 30, and a minimum of 40 makes it 40. Without the test, size 0 would press every row down to
  // the minimum.
  if (itemTextSize > 0) h = std::min(h, 10 * itemTextSize);
  return std::max(h, minHeight);
}

}  // namespace kitchen
