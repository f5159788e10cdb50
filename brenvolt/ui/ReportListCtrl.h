// The report list of the kitchen display: a wxListCtrl in report mode whose
// rows it draws itself, with colours per column and per cell, optional
// alternating row colours, a header of its own look, and a sort on a column
// click that tells numbers, clock times ("09:50") and text apart.
//
// The control keeps the items, the scrolling, the selection and the column
// widths of wxListCtrl; only the painting of the rows and of the header is
// its own. Use it like a wxListCtrl:
//
//   auto* list = new CListCtrlEx(parent, wxID_ANY, pos, size);
//   list->InsertColumn(0, "Qty");  list->InsertItem(0, "2");  list->SetItem(0, 1, "10:05");
//   list->SetCellTextColour(0, 1, *wxRED);
//
// Background colours (list, alternating rows, the per-column and per-cell
// overrides, the selection) are drawn only while the selection state or the
// row marks are in use (SetUseSelectionState, SetRowMarkMode); otherwise
// every row shows the list's background and only the text colours apply.
//
// A click on a column header sorts the rows by that column (ascending, and
// the other way on the next click of the same column; a quick second tap
// counts as a click) and removes every colour override and row mark:
// colours belong to positions, not to rows.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/listctrl.h>

#include <map>
#include <string>
#include <utility>

#include "brenvolt/core/ReportSort.h"

// The look of the report list's header: a background that starts at one
// colour and darkens by `step` per pixel row (0: plain), titles in one font
// and colour, and per-column alignment codes.
class CHeaderCtrlEx {
 public:
  // One character per column. Horizontal: '0' left, '1' centre, '2' right;
  // vertical: '0' top, '1' centre, '2' bottom. A column beyond the text has
  // no code.
  void SetAlignCodes(const std::wstring& horizontal, const std::wstring& vertical) {
    m_horizontal = horizontal;
    m_vertical = vertical;
  }
  wchar_t HorizontalCode(int column) const;
  wchar_t VerticalCode(int column) const;

  void SetBackground(int red, int green, int blue, int step) {
    m_red = red, m_green = green, m_blue = blue, m_step = step;
  }
  // The fill colour of pixel row y (each component stops at 0).
  wxColour BackgroundAt(int y) const;
  void SetTextColour(const wxColour& colour) { m_textColour = colour; }
  const wxColour& GetTextColour() const { return m_textColour; }
  void SetFontHeight(int height) { m_fontHeight = height; }
  int GetFontHeight() const { return m_fontHeight; }
  // Titles centred whatever the codes say (the default), or placed by the
  // horizontal codes when useCodes is set.
  void SetTitleAlignment(bool fixedCentre, bool useCodes) {
    m_fixedCentre = fixedCentre;
    m_useCodes = useCodes;
  }
  // A one-pixel line between the columns.
  void SetSeparator(bool on, const wxColour& colour) {
    m_separator = on;
    m_separatorColour = colour;
  }

  // The wx alignment of a title (horizontal part only).
  int TitleAlignment(int column) const;

 private:
  friend class CListCtrlEx;
  int m_red = 235, m_green = 235, m_blue = 235;
  int m_step = 0;
  int m_fontHeight = 24;
  wxColour m_textColour = *wxBLACK;
  std::wstring m_horizontal, m_vertical;
  bool m_fixedCentre = true;
  bool m_useCodes = false;
  bool m_separator = false;
  wxColour m_separatorColour = *wxBLACK;
};

class CListCtrlEx : public wxListCtrl {
 public:
  CListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxLC_SINGLE_SEL);
  ~CListCtrlEx() override;

  // ---- colours ----
  void SetNormalColours(const wxColour& text, const wxColour& background);
  void SetAlternateRows(bool on, const wxColour& even, const wxColour& odd);
  void SetSelectionColours(const wxColour& background, const wxColour& text);
  // Draw selected rows in the selection colours, and the backgrounds.
  void SetUseSelectionState(bool on);
  // Rows with mark 1 are drawn as selected (and backgrounds are drawn).
  void SetRowMarkMode(bool on);
  void SetRowMark(long item, int mark);
  int GetRowMark(long item) const;

  void SetColumnBackground(int column, const wxColour& colour);
  void SetCellBackground(long item, int column, const wxColour& colour);
  void SetColumnTextColour(int column, const wxColour& colour);
  void SetCellTextColour(long item, int column, const wxColour& colour);
  // Removes every colour override and row mark.
  void ClearColourOverrides();
  bool HasColourOverrides() const;

  // What one cell is drawn with: fill is false when no background is drawn
  // (the list's background shows).
  struct CellLook {
    bool fill = false;
    wxColour background;
    wxColour text;
    bool selected = false;
  };
  CellLook LookOf(long item, int column) const;
  // The wx alignment of a cell's text and whether it wraps.
  int CellAlignment(int column, bool* wrap) const;

  CHeaderCtrlEx& Header() { return m_header; }
  const CHeaderCtrlEx& Header() const { return m_header; }
  // The header's own window (after creation), for tests that click it.
  wxWindow* HeaderWindow() const { return m_headerWindow; }
  wxWindow* RowsWindow() const { return m_rowsWindow; }

  // ---- sorting ----
  // What a click on the header of `column` does.
  void SortByColumn(int column);
  int GetSortColumn() const { return m_sort.column(); }
  bool IsSortAscending() const { return m_sort.ascending(); }

 private:
  void OnColumnClick(wxListEvent& e);
  void OnRowsPaint(wxPaintEvent& e);
  void OnHeaderPaint(wxPaintEvent& e);
  void OnHeaderDoubleClick(wxMouseEvent& e);
  void FindChildWindows();

  CHeaderCtrlEx m_header;
  wxWindow* m_headerWindow = nullptr;
  wxWindow* m_rowsWindow = nullptr;

  std::map<int, wxColour> m_columnBackground;
  std::map<std::pair<long, int>, wxColour> m_cellBackground;
  std::map<int, wxColour> m_columnText;
  std::map<std::pair<long, int>, wxColour> m_cellText;
  bool m_rowMarkMode = false;
  std::map<long, int> m_marks;

  wxColour m_textColour = *wxBLACK;
  wxColour m_backColour = *wxWHITE;
  bool m_alternate = false;
  wxColour m_evenColour = *wxBLACK, m_oddColour = *wxBLACK;
  wxColour m_selBack, m_selText;
  bool m_useSelectionState = false;

  int m_cellFontHeight = 20;
  wxFont m_cellFont;
  wxFont m_headerFont;

  kitchen::ReportSortState m_sort;
};
