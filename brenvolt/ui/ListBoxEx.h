// The line list inside an order ticket: variable-height rows drawn by the
// list itself. Typed lines (remark, the two section headers, payment) are
// coloured word-wrapped text across the row; dish lines have a quantity
// column and a name column, the name's first line in the dish font and the
// rest below it in the condiment font.
//
// In select mode (the unfinished view) a tap on a dish line goes to the
// ticket as a tap on that line, also on the line already selected; taps on
// the lists of all tickets are taken at most every 500 ms. Outside select
// mode a tap on the list is a tap on the ticket.
//
// The list holds copies of the ticket's lines. A tap counts only on lines
// the cook has seen: while the list is locked (a refresh fills the tickets)
// or before the lines set last have been painted, it is dropped.
#pragma once

#include <wx/vlbox.h>

#include <vector>

#include "brenvolt/core/Common.h"
#include "brenvolt/core/TicketModel.h"

class CDlgItemOrder;

class CListBoxEx : public wxVListBox {
 public:
  CListBoxEx(wxWindow* parent, const wxPoint& pos, const wxSize& size);
  ~CListBoxEx() override;

  void SetOwnerTicket(CDlgItemOrder* ticket) { m_owner = ticket; }
  // Column widths, set by the ticket's layout.
  void SetColumns(int quantity, int name, int third);
  void SetSelectMode(bool on) { m_selectMode = on; }
  bool IsSelectMode() const { return m_selectMode; }
  void SetLocked(bool locked) { m_locked = locked; }
  bool IsLocked() const { return m_locked; }

  // Replaces the lines; nothing is selected afterwards.
  void SetLines(std::vector<kitchen::TicketLine> lines);
  void ClearLines() { SetLines({}); }
  const std::vector<kitchen::TicketLine>& Lines() const { return m_lines; }
  // The lines set last have been painted.
  bool IsPainted() const { return m_painted; }
  // Height of a row (as measured at the last fill or size change).
  int RowHeight(size_t row) const;
  // The rectangle of a row in the list's client coordinates; empty when the
  // row is scrolled out of sight.
  wxRect RowRect(size_t row) const;

  // A tap at a point of the list (client coordinates): what a left-button
  // press does.
  void TapAt(const wxPoint& point);

  // The list style of [order] (item_, condiment_ and label_ keys), read once
  // per process by the first list.
  struct Style {
    int itemTextSize = 20, condimentTextSize = 20, labelTextSize = 20;
    COLORREF itemColour = 0, condimentColour = 0, labelColour = 0;
    wxFont itemFont, condimentFont, labelFont, remarkFont;
  };
  static const Style& GetStyle();

 private:
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  bool AcceptsFocus() const override { return false; }

  void Measure();
  int MeasureRow(wxDC& dc, const kitchen::TicketLine& line) const;
  void OnLeftDown(wxMouseEvent& e);
  void OnPaintSeen(wxPaintEvent& e);
  void OnSize(wxSizeEvent& e);

  CDlgItemOrder* m_owner = nullptr;
  std::vector<kitchen::TicketLine> m_lines;
  std::vector<int> m_heights;
  int m_quantityColumn = 60, m_nameColumn = 0, m_thirdColumn = 0;
  bool m_selectMode = true;
  bool m_locked = false;
  bool m_painted = false;
};
