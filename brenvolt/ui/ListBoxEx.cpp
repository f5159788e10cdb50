// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/ListBoxEx.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <optional>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/UiDrawing.h"
#include "platform/Clock.h"

namespace {

const wxColour kBackground(255, 255, 255);

// A text colour that is the row's own colour would hide the text (the
// default item and condiment colours are white, on a white list): such
// text is drawn black.
wxColour Readable(COLORREF c, const wxColour& background) {
  const wxColour colour = ToWxColour(c);
  return colour == background ? *wxBLACK : colour;
}

// The colour of a typed line.
wxColour LabelColour(int type, COLORREF labelColour, const wxColour& background) {
  switch (type) {
    case 0: return *wxBLACK;                // remark
    case 1: return wxColour(195, 35, 35);   // unfinished header
    case 2: return wxColour(153, 153, 153); // finished header
    case 3: return *wxBLACK;                // payment
    default: return Readable(labelColour, background);
  }
}

int TextHeight(wxDC& dc, const wxString& text, int width) {
  if (text.empty()) return 0;
  return dc.GetCharHeight() * static_cast<int>(WrapLines(dc, text, std::max(1, width), true).size());
}

}  // namespace

const CListBoxEx::Style& CListBoxEx::GetStyle() {
  static std::optional<Style> style;
  if (!style) {
    Style s;
    const settings::TextStyle item = settings::TicketItemStyle();
    const settings::TextStyle condiment = settings::TicketCondimentStyle();
    const settings::TextStyle label = settings::TicketLabelStyle();
    s.itemTextSize = item.textSize;
    s.condimentTextSize = condiment.textSize;
    s.labelTextSize = label.textSize;
    s.itemColour = item.colour;
    s.condimentColour = condiment.colour;
    s.labelColour = label.colour;
    s.itemFont = MakeLogFont(ScaleY(item.textSize), 700, wxString(item.font));
    s.condimentFont = MakeLogFont(ScaleY(condiment.textSize), 400, wxString(condiment.font));
    s.labelFont = MakeLogFont(ScaleY(label.textSize), 700, wxString(label.font));
    s.remarkFont = MakeLogFont(ScaleY(label.textSize), 400, wxString(label.font));
    style = std::move(s);
  }
  return *style;
}

CListBoxEx::CListBoxEx(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxVListBox(parent, wxID_ANY, pos, size, wxBORDER_NONE) {
  GetStyle();
  SetBackgroundColour(kBackground);
  Bind(wxEVT_LEFT_DOWN, &CListBoxEx::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CListBoxEx::OnLeftDown, this);  // a quick second touch is a second tap
  Bind(wxEVT_PAINT, &CListBoxEx::OnPaintSeen, this);
  Bind(wxEVT_SIZE, &CListBoxEx::OnSize, this);
}

CListBoxEx::~CListBoxEx() = default;

void CListBoxEx::SetColumns(int quantity, int name, int third) {
  m_quantityColumn = std::max(0, quantity);
  m_nameColumn = std::max(0, name);
  m_thirdColumn = std::max(0, third);
  Measure();
}

void CListBoxEx::SetLines(std::vector<kitchen::TicketLine> lines) {
  // The same lines again (the usual refresh): the screen still shows them.
  const bool same = std::equal(m_lines.begin(), m_lines.end(), lines.begin(), lines.end(),
                               [](const kitchen::TicketLine& a, const kitchen::TicketLine& b) {
                                 return a.text == b.text && a.orderDetailId == b.orderDetailId &&
                                        a.orderHeadId == b.orderHeadId && a.checkId == b.checkId &&
                                        a.finished == b.finished;
                               });
  m_lines = std::move(lines);
  if (!same) m_painted = false;
  SetSelection(wxNOT_FOUND);
  Measure();
  SetItemCount(m_lines.size());
  RefreshAll();
}

void CListBoxEx::Measure() {
  m_heights.assign(m_lines.size(), ScaleY(40));
  if (m_lines.empty()) return;
  // Measured off screen: the list may not be shown yet.
  wxBitmap probe(1, 1);
  wxMemoryDC dc(probe);
  for (size_t i = 0; i < m_lines.size(); ++i) m_heights[i] = MeasureRow(dc, m_lines[i]);
}

int CListBoxEx::MeasureRow(wxDC& dc, const kitchen::TicketLine& line) const {
  const Style& st = GetStyle();
  const kitchen::TicketRowText row = kitchen::SplitTicketRow(line.text);
  const int width = m_quantityColumn + m_nameColumn + m_thirdColumn;
  int h = 0;
  if (row.type != -1) {
    dc.SetFont(row.type == 0 ? st.remarkFont : st.labelFont);
    h = TextHeight(dc, wxString(row.content), width);
  } else {
    const kitchen::TicketNameParts name = kitchen::SplitTicketName(row.name);
    const int nameWidth = m_nameColumn + (row.third.empty() ? m_thirdColumn : 0);
    dc.SetFont(st.itemFont);
    const int quantity = TextHeight(dc, wxString(row.quantity), m_quantityColumn);
    int text = TextHeight(dc, wxString(name.first), nameWidth);
    if (!name.rest.empty()) {
      dc.SetFont(st.condimentFont);
      text += TextHeight(dc, wxString(name.rest), nameWidth);
    }
    h = std::max(quantity, text);
  }
  return kitchen::TicketRowHeight(h, st.itemTextSize, ScaleY(40));
}

wxCoord CListBoxEx::OnMeasureItem(size_t n) const {
  return n < m_heights.size() ? m_heights[n] : ScaleY(40);
}

int CListBoxEx::RowHeight(size_t row) const { return static_cast<int>(OnMeasureItem(row)); }

wxRect CListBoxEx::RowRect(size_t row) const {
  if (row >= m_lines.size() || !IsRowVisible(row)) return wxRect();
  return GetItemRect(row);
}

void CListBoxEx::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  const bool selected = IsSelected(n);
  const wxColour colour = selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : kBackground;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(rect);
}

void CListBoxEx::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  if (n >= m_lines.size()) return;
  const Style& st = GetStyle();
  const bool selected = IsSelected(n);
  const wxColour background = selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : kBackground;
  const kitchen::TicketRowText row = kitchen::SplitTicketRow(m_lines[n].text);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  if (row.type != -1) {
    dc.SetFont(row.type == 0 ? st.remarkFont : st.labelFont);
    dc.SetTextForeground(LabelColour(row.type, st.labelColour, background));
    DrawTextBox(dc, wxString(row.content), rect, wxALIGN_LEFT, true);
    return;
  }
  const wxColour itemColour = selected ? wxColour(250, 250, 250) : Readable(st.itemColour, background);
  const wxRect quantity(rect.x, rect.y, m_quantityColumn, rect.height);
  const int nameWidth = m_nameColumn + (row.third.empty() ? m_thirdColumn : 0);
  const wxRect name(rect.x + m_quantityColumn, rect.y, nameWidth, rect.height);
  dc.SetFont(st.itemFont);
  dc.SetTextForeground(itemColour);
  DrawTextBox(dc, wxString(row.quantity), quantity, wxALIGN_LEFT, true);
  const kitchen::TicketNameParts parts = kitchen::SplitTicketName(row.name);
  const int firstHeight = TextHeight(dc, wxString(parts.first), nameWidth);
  DrawTextBox(dc, wxString(parts.first), name, wxALIGN_LEFT, true);
  if (!parts.rest.empty()) {
    dc.SetFont(st.condimentFont);
    dc.SetTextForeground(selected ? wxColour(250, 250, 250) : Readable(st.condimentColour, background));
    wxRect below = name;
    below.y += firstHeight;
    below.height -= firstHeight;
    DrawTextBox(dc, wxString(parts.rest), below, wxALIGN_LEFT, true);
  }
  if (!row.third.empty() && m_thirdColumn > 0) {
    dc.SetFont(st.itemFont);
    dc.SetTextForeground(itemColour);
    const wxRect third(name.GetRight() + 1, rect.y, m_thirdColumn, rect.height);
    DrawTextBox(dc, wxString(row.third), third, wxALIGN_RIGHT, false);
  }
}

void CListBoxEx::OnPaintSeen(wxPaintEvent& e) {
  // The list's own painting follows; from now on the cook sees these lines.
  m_painted = true;
  e.Skip();
}

void CListBoxEx::OnSize(wxSizeEvent& e) {
  e.Skip();
  Measure();
  RefreshAll();
}

void CListBoxEx::OnLeftDown(wxMouseEvent& e) {
  // Handled here in full: the list box's own click handling would move the
  // selection (and never report a tap on the row already selected).
  TapAt(e.GetPosition());
}

void CListBoxEx::TapAt(const wxPoint& point) {
  if (!m_owner) return;
  if (!m_selectMode) {
    m_owner->Tap();
    return;
  }
  if (m_locked) {
    LOG4CPLUS_DEBUG(g_Logger, "ticket line tap dropped: the tickets are being refilled");
    return;
  }
  if (!CDlgItemOrder::Gate().TakeTicketLine(clk::Now())) return;
  if (!m_painted) {
    // The lines changed since the screen last showed them: what the cook
    // tapped is not what the list now holds.
    LOG4CPLUS_INFO(g_Logger, "ticket line tap dropped: the list was refilled before it was shown");
    return;
  }
  const int row = VirtualHitTest(point.y);
  if (row == wxNOT_FOUND || static_cast<size_t>(row) >= m_lines.size()) return;
  SetSelection(row);
  // The ticket reports the line to the main window, whose action refills
  // this list: nothing of the list is touched after this call.
  m_owner->OnLineTapped(m_lines[static_cast<size_t>(row)]);
}
