// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/ReportListCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/UiDrawing.h"

namespace {

const wchar_t kCellFace[] = L"微软雅黑";
// Applies to drawing only: OnRowsPaint cuts its own copy of the text, so GetItemText and the sort
// still see the whole string. A text of 600 characters is drawn as its first 511.
constexpr size_t kMaxCellText = 511;

// One row as the sort moves it: every column's text, the owner's data and
// the selection.
struct RowCopy {
  // Indexed by column; SortByColumn pushes one entry per column, so the column number is a valid
  // index here.
  std::vector<wxString> texts;
  wxUIntPtr data = 0;
  // Holds just the selected and focused bits, the two that SortByColumn asks for and puts back.
  int state = 0;
};

// The colour depends on the distance from the top of r, not on the window's own y. Components move
// in one direction as y grows, so when row y already has the last row's colour, all the rows
// between share it and one rectangle finishes the job. With a start of 235, a step of 50 and a
// height of 10, rows 0 to 4 are drawn singly (235, 185, 135, 85, 35) and row 5 has reached 0, so
// it fills the remaining five at once.
void FillRows(wxDC& dc, const CHeaderCtrlEx& header, const wxRect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (int y = 0; y < r.height; ++y) {
    const wxColour c = header.BackgroundAt(y);
    // Plain headers (the usual case) are one rectangle.
    if (header.BackgroundAt(r.height - 1) == c) {
      dc.SetBrush(wxBrush(c));
      dc.DrawRectangle(r.x, r.y + y, r.width, r.height - y);
      return;
    }
    dc.SetBrush(wxBrush(c));
    dc.DrawRectangle(r.x, r.y + y, r.width, 1);
  }
}

}  // namespace

// ---------------------------------------------------------------- header

wchar_t CHeaderCtrlEx::HorizontalCode(int column) const {
  // A column without a code gives L'\0', which matches no case in the alignment switches and so
  // ends in their defaults.
  return column >= 0 && static_cast<size_t>(column) < m_horizontal.size() ? m_horizontal[column] : L'\0';
}

wchar_t CHeaderCtrlEx::VerticalCode(int column) const {
  return column >= 0 && static_cast<size_t>(column) < m_vertical.size() ? m_vertical[column] : L'\0';
}

// Each component is clamped on its own, so unequal ones reach 0 at different rows. A start of 235
// with step 10 gives 5 at y = 23 and 0 from y = 24 on.
wxColour CHeaderCtrlEx::BackgroundAt(int y) const {
  auto part = [&](int start) { return std::clamp(start - m_step * y, 0, 255); };
  return wxColour(part(m_red), part(m_green), part(m_blue));
}

// The codes count only when fixedCentre is off and useCodes is on; fixedCentre wins if both are
// set. The result carries no vertical flag, because OnHeaderPaint compares it with == before
// adding one.
int CHeaderCtrlEx::TitleAlignment(int column) const {
  if (m_fixedCentre || !m_useCodes) return wxALIGN_CENTER_HORIZONTAL;
  switch (HorizontalCode(column)) {
    case L'0': return wxALIGN_LEFT;
    case L'2': return wxALIGN_RIGHT;
    default: return wxALIGN_CENTER_HORIZONTAL;
  }
}

// ---------------------------------------------------------------- list

CListCtrlEx::CListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, (style & ~(wxLC_ICON | wxLC_SMALL_ICON | wxLC_LIST)) | wxLC_REPORT) {
  m_selBack = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  m_selText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  m_cellFont = MakeLogFont(m_cellFontHeight, 400, kCellFace);
  m_headerFont = MakeLogFont(m_header.GetFontHeight(), 400, kCellFace);
  // The rows take their height from the cell font.
  SetFont(m_cellFont);
  // Must come before the bindings below: both window pointers are null until this has matched
  // them.
  FindChildWindows();
  if (m_headerWindow) {
    m_headerWindow->SetFont(m_headerFont);
    // wxAutoBufferedPaintDC requires this background style on the window it paints. It also stops
    // the separate background erase, which would flicker.
    m_headerWindow->SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A handler added with Bind runs before the window's own one, and OnHeaderPaint does not call
    // Skip, so the built-in header painting never draws over this one.
    m_headerWindow->Bind(wxEVT_PAINT, &CListCtrlEx::OnHeaderPaint, this);
    m_headerWindow->Bind(wxEVT_LEFT_DCLICK, &CListCtrlEx::OnHeaderDoubleClick, this);
  }
  if (m_rowsWindow) {
    m_rowsWindow->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_rowsWindow->Bind(wxEVT_PAINT, &CListCtrlEx::OnRowsPaint, this);
  } else {
    LOG4CPLUS_WARN(g_Logger, "report list: the list's row window was not found; rows are drawn without colours");
  }
  Bind(wxEVT_LIST_COL_CLICK, &CListCtrlEx::OnColumnClick, this);
  // The header's height follows its font.
  SendSizeEvent();
}

// The child windows outlive this destructor, since the base class destroys them afterwards. Their
// bindings point at methods of this class, so they have to go while the object is still whole.
CListCtrlEx::~CListCtrlEx() {
  if (m_headerWindow) {
    m_headerWindow->Unbind(wxEVT_PAINT, &CListCtrlEx::OnHeaderPaint, this);
    m_headerWindow->Unbind(wxEVT_LEFT_DCLICK, &CListCtrlEx::OnHeaderDoubleClick, this);
  }
  if (m_rowsWindow) m_rowsWindow->Unbind(wxEVT_PAINT, &CListCtrlEx::OnRowsPaint, this);
}

// The addresses are compared as void pointers because a pointer to an incomplete class cannot be
// converted to wxWindow*. A window that finds no match leaves its pointer null, and the
// constructor then binds nothing to it.
void CListCtrlEx::FindChildWindows() {
  // The generic list keeps its rows and its header in two child windows
  // whose classes it does not publish; they are known by their addresses.
  const void* rows = m_mainWin;
  const void* header = m_headerWin;
  for (wxWindow* child : GetChildren()) {
    const void* address = child;
    if (address == rows) m_rowsWindow = child;
    if (address == header) m_headerWindow = child;
  }
}

void CListCtrlEx::SetNormalColours(const wxColour& text, const wxColour& background) {
  m_textColour = text;
  m_backColour = background;
  Refresh();
}

// Even and odd go by the zero-based position, so the top item of the list takes the even colour.
void CListCtrlEx::SetAlternateRows(bool on, const wxColour& even, const wxColour& odd) {
  m_alternate = on;
  m_evenColour = even;
  m_oddColour = odd;
  Refresh();
}

void CListCtrlEx::SetSelectionColours(const wxColour& background, const wxColour& text) {
  m_selBack = background;
  m_selText = text;
  Refresh();
}

void CListCtrlEx::SetUseSelectionState(bool on) {
  m_useSelectionState = on;
  Refresh();
}

void CListCtrlEx::SetRowMarkMode(bool on) {
  m_rowMarkMode = on;
  Refresh();
}

// Marks are keyed by position. LookOf reacts to the value 1 alone; other values are stored but do
// not change the drawing. Setting 0 keeps an entry in the map, so HasColourOverrides still answers
// true.
void CListCtrlEx::SetRowMark(long item, int mark) {
  m_marks[item] = mark;
  Refresh();
}

int CListCtrlEx::GetRowMark(long item) const {
  const auto it = m_marks.find(item);
  return it == m_marks.end() ? 0 : it->second;
}

void CListCtrlEx::SetColumnBackground(int column, const wxColour& colour) {
  m_columnBackground[column] = colour;
  Refresh();
}

void CListCtrlEx::SetCellBackground(long item, int column, const wxColour& colour) {
  m_cellBackground[{item, column}] = colour;
  Refresh();
}

void CListCtrlEx::SetColumnTextColour(int column, const wxColour& colour) {
  m_columnText[column] = colour;
  Refresh();
}

void CListCtrlEx::SetCellTextColour(long item, int column, const wxColour& colour) {
  m_cellText[{item, column}] = colour;
  Refresh();
}

// The normal, alternating and selection colours and the two mode switches stay as they are.
void CListCtrlEx::ClearColourOverrides() {
  m_columnBackground.clear();
  m_cellBackground.clear();
  m_columnText.clear();
  m_cellText.clear();
  m_marks.clear();
  Refresh();
}

bool CListCtrlEx::HasColourOverrides() const {
  return !m_columnBackground.empty() || !m_cellBackground.empty() || !m_columnText.empty() || !m_cellText.empty() ||
         !m_marks.empty();
}

// Later assignments win: normal or alternating row colour, then the column's background, then the
// cell's. Text goes from the normal colour to the column's to the cell's. A selected row returns
// early, so no override shows on it. When neither mode is on, background is left unset and
// selected stays false even for a selected item, so callers must check fill first.
CListCtrlEx::CellLook CListCtrlEx::LookOf(long item, int column) const {
  CellLook look;
  look.text = m_textColour;
  if (m_useSelectionState || m_rowMarkMode) {
    look.fill = true;
    // The list's own selection counts in row mark mode too, even if the selection state was not
    // switched on.
    look.selected = (GetItemState(item, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) != 0 ||
                    (m_rowMarkMode && GetRowMark(item) == 1);
    if (look.selected) {
      look.background = m_selBack;
      look.text = m_selText;
      return look;
    }
    look.background = m_backColour;
    // The row colour lies under each cell, so that one cell's override is
    // not painted over by the next cell's row fill.
    if (m_alternate) look.background = item % 2 == 0 ? m_evenColour : m_oddColour;
    if (const auto it = m_columnBackground.find(column); it != m_columnBackground.end()) look.background = it->second;
    if (const auto it = m_cellBackground.find({item, column}); it != m_cellBackground.end())
      look.background = it->second;
  }
  if (const auto it = m_columnText.find(column); it != m_columnText.end()) look.text = it->second;
  if (const auto it = m_cellText.find({item, column}); it != m_cellText.end()) look.text = it->second;
  return look;
}

// Only an explicit '1' turns wrapping off; a column without a code is centred as well, but wraps.
// With horizontal codes "01", column 0 is left and wrapped, column 1 centred and unwrapped, column
// 2 centred and wrapped. Without a vertical code the text sits at the top, as wxALIGN_TOP is zero.
int CListCtrlEx::CellAlignment(int column, bool* wrap) const {
  int align = wxALIGN_CENTER_HORIZONTAL;
  switch (m_header.HorizontalCode(column)) {
    case L'0': align = wxALIGN_LEFT; break;
    case L'1': align = wxALIGN_CENTER_HORIZONTAL; break;
    case L'2': align = wxALIGN_RIGHT; break;
    default: break;
  }
  if (wrap) *wrap = m_header.HorizontalCode(column) != L'1';
  switch (m_header.VerticalCode(column)) {
    case L'1': align |= wxALIGN_CENTER_VERTICAL; break;
    case L'2': align |= wxALIGN_BOTTOM; break;
    default: break;
  }
  return align;
}

void CListCtrlEx::OnRowsPaint(wxPaintEvent&) {
  wxWindow* win = m_rowsWindow;
  wxAutoBufferedPaintDC dc(win);
  dc.SetBackground(wxBrush(m_backColour));
  dc.Clear();
  const long count = GetItemCount();
  const int columns = GetColumnCount();
  if (count == 0 || columns == 0) return;
  // Item rectangles are given in the list's client area; the rows window
  // lies below the header.
  const wxPoint origin = win->GetPosition();
  const long top = std::max(0L, GetTopItem());
  // Inclusive, with room for a partly visible row at the bottom. With top 10 and 8 rows per page,
  // 50 items give 19 and 15 items give 14.
  const long last = std::min(count - 1, top + GetCountPerPage() + 1);
  dc.SetFont(m_cellFont);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (long item = top; item <= last; ++item) {
    wxRect row;
    if (!GetItemRect(item, row, wxLIST_RECT_BOUNDS)) continue;
    row.Offset(-origin);
    for (int column = 0; column < columns; ++column) {
      wxRect cell;
      if (!GetSubItemRect(item, column, cell, wxLIST_RECT_LABEL)) continue;
      cell.Offset(-origin);
      if (column == 0) {
        cell.x -= 2;
        cell.width += 2;
      }
      const CellLook look = LookOf(item, column);
      if (look.fill) {
        dc.SetBrush(wxBrush(look.background));
        dc.DrawRectangle(look.selected ? row : cell);
      }
      wxString text = GetItemText(item, column);
      if (text.length() > kMaxCellText) text.Truncate(kMaxCellText);
      bool wrap = true;
      const int align = CellAlignment(column, &wrap);
      dc.SetTextForeground(look.text);
      DrawTextBox(dc, text, cell, align, wrap);
    }
  }
}

void CListCtrlEx::OnHeaderPaint(wxPaintEvent&) {
  wxWindow* win = m_headerWindow;
  wxAutoBufferedPaintDC dc(win);
  const wxSize size = win->GetClientSize();
  FillRows(dc, m_header, wxRect(0, 0, size.x, size.y));
  // x becomes the left edge of column 0 in window pixels: 0 when unscrolled, -120 after scrolling
  // 120 pixels to the right. y is only there because the call needs it.
  int x = 0, y = 0;
  // The header scrolls sideways with the rows.
  CalcScrolledPosition(0, 0, &x, &y);
  dc.SetFont(m_headerFont);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int columns = GetColumnCount();
  for (int column = 0; column < columns; ++column) {
    const int width = GetColumnWidth(column);
    wxRect r(x, 0, width, size.y);
    // The line takes the column's first pixel, so fill and title move over by one. A column at x =
    // 50 with width 100 has its line at 50 and its fill from 51, 99 wide.
    if (column > 0 && m_header.m_separator) {
      dc.SetPen(wxPen(m_header.m_separatorColour));
      dc.DrawLine(r.x, 0, r.x, size.y);
      r.x += 1;
      r.width -= 1;
    }
    FillRows(dc, m_header, r);
    wxListItem info;
    info.SetMask(wxLIST_MASK_TEXT);
    GetColumn(column, info);
    const int align = m_header.TitleAlignment(column);
    wxRect textRect = r;
    // Compared with == because wxALIGN_LEFT is zero in wx and a bit test would never find it.
    if (align == wxALIGN_LEFT) textRect.x += 3;
    if (align == wxALIGN_RIGHT) textRect.width -= 3;
    dc.SetTextForeground(m_header.GetTextColour());
    DrawTextBox(dc, info.GetText(), textRect, align | wxALIGN_CENTER_VERTICAL, false);
    x += width;
  }
  // By now x is the right edge of the last column, so this closes that column on its last pixel.
  if (columns >= 2 && m_header.m_separator) {
    dc.SetPen(wxPen(m_header.m_separatorColour));
    dc.DrawLine(x - 1, 0, x - 1, size.y);
  }
}

// There is no Skip, so the event does not travel on to the parent window.
void CListCtrlEx::OnColumnClick(wxListEvent& e) { SortByColumn(e.GetColumn()); }

void CListCtrlEx::OnHeaderDoubleClick(wxMouseEvent& e) {
  // A quick second tap on a title is a second click, as on every button of
  // the program; on a divider the list sizes the column as usual.
  int x = 0, y = 0;
  CalcScrolledPosition(0, 0, &x, &y);
  const int px = e.GetX();
  for (int column = 0; column < GetColumnCount(); ++column) {
    const int right = x + GetColumnWidth(column);
    // Within 4 pixels of either edge counts as the divider and falls through to Skip. For a column
    // from 0 to 100, presses at 5 to 95 sort.
    if (std::abs(px - right) <= 4 || std::abs(px - x) <= 4) break;
    if (px > x && px < right) {
      SortByColumn(column);
      return;
    }
    x = right;
  }
  e.Skip();
}

// Items stay where they are and their contents move: everything is copied first, because the rows
// are overwritten in place. Text, item data, selection and focus travel with a row; the colours
// are dropped since they are keyed by position. A column out of range returns before anything is
// cleared.
void CListCtrlEx::SortByColumn(int column) {
  if (column < 0 || column >= GetColumnCount()) return;
  ClearColourOverrides();
  // Must precede the ascending() call below, which reads the direction this click has just set.
  m_sort.OnColumnClick(column);
  const long count = GetItemCount();
  const int columns = GetColumnCount();
  std::vector<RowCopy> rows(static_cast<size_t>(count));
  std::vector<std::wstring> keys(rows.size());
  for (long i = 0; i < count; ++i) {
    RowCopy& r = rows[static_cast<size_t>(i)];
    for (int c = 0; c < columns; ++c) r.texts.push_back(GetItemText(i, c));
    r.data = GetItemData(i);
    r.state = GetItemState(i, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    keys[static_cast<size_t>(i)] = r.texts[static_cast<size_t>(column)].ToStdWstring();
  }
  // Bounded by the row count whatever the comparison answers (its kind comes
  // from one text, so it need not be a consistent order).
  const std::vector<size_t> order = kitchen::ReportSortOrder(keys, m_sort.ascending());
  Freeze();
  for (long i = 0; i < count; ++i) {
    // order[i] is the old position of the row that now belongs at i. An order of {2, 0, 1} puts
    // old row 2 on top.
    const RowCopy& r = rows[order[static_cast<size_t>(i)]];
    for (int c = 0; c < columns; ++c) SetItem(i, c, r.texts[static_cast<size_t>(c)]);
    SetItemData(i, r.data);
    // The mask names both bits, so a position whose new row was not selected or focused loses the
    // state its old row had.
    SetItemState(i, r.state, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  Thaw();
  Refresh();
}
