// The main window's layout: the fixed buttons, the grid of widgets, the
// table bar, the captions and counters, and which buttons show when.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/panel.h>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/UiDrawing.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace {

// The fixed buttons that the window shows, with their caption text ids (0: an
// image-only or counted caption set elsewhere).
struct FixedButton {
  int id;
  unsigned textId;
};
// This table drives both creation and captions: a button missing here is never made by
// CreateFixedButtons. A new one also needs a rectangle from LayoutFixedButtons, or it keeps its
// starting size of 10 by 10.
constexpr FixedButton kFixedButtons[] = {
    {ids::kUnfinishedItems, 192}, {ids::kSuspendedItems, 138}, {ids::kDoneItems, 137},
    {ids::kUnfinishedOrders, 290}, {ids::kDoneOrders, 293},    {ids::kCalledOrders, 294},
    {ids::kPrevPage, 0},          {ids::kNextPage, 0},         {ids::kTablePrev, 0},
    {ids::kTableNext, 0},         {ids::kSwitch, 280},         {ids::kMinimise, 241},
    {ids::kClose, 143},           {ids::kSelectAll, 282},      {ids::kSelectSame, 281},
    {ids::kSuspend, 283},         {ids::kDontMake, 284},       {ids::kPrint, 285},
    {ids::kDone, 286},            {ids::kCall, 244},           {ids::kStopCall, 261},
    {ids::kSendNotice, 271},      {ids::kSearch, 297},
};

// These two lists choose pictures, not positions. The page arrows are in neither, because they get
// pictures of their own.
constexpr int kFilterButtons[] = {ids::kUnfinishedItems, ids::kSuspendedItems, ids::kDoneItems,
                                  ids::kUnfinishedOrders, ids::kDoneOrders,    ids::kCalledOrders};
constexpr int kBottomButtons[] = {ids::kSwitch,   ids::kMinimise, ids::kClose,    ids::kSelectAll,
                                  ids::kSelectSame, ids::kSuspend, ids::kDontMake, ids::kPrint,
                                  ids::kDone,     ids::kCall,     ids::kStopCall, ids::kSendNotice,
                                  ids::kSearch};

// A count of 0 leaves the bare caption. With the format " (%d)" and a count of 5, " (5)" is added
// after the text.
wxString WithCount(unsigned textId, const wchar_t* format, int count) {
  std::wstring s = Text(textId);
  if (count != 0) s += text::Format(format, count);
  return wxString(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Widgets and layout

CRoundButton2* CBrenvoltDlg::Button(int id) const {
  // An unknown id gives null, also before the buttons are created, so callers test the result.
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

// The index is the position on the bar, counted from 0, not a table id.
CRoundButton2* CBrenvoltDlg::TableButton(int index) const {
  return index >= 0 && index < static_cast<int>(m_tableButtons.size()) ? m_tableButtons[index] : nullptr;
}

void CBrenvoltDlg::SetButtonLabel(int id, const wxString& label) {
  if (CRoundButton2* b = Button(id)) {
    // Counters are set again and again with mostly the same text; comparing first avoids a
    // needless repaint.
    if (b->GetLabel() != label) {
      b->SetLabel(label);
      b->Refresh();
    }
  }
}

void CBrenvoltDlg::ShowButton(int id, bool show) {
  if (CRoundButton2* b = Button(id)) b->Show(show);
}

// A second call does nothing. The panel is the parent and owns the buttons, so the map holds plain
// pointers; the size is a placeholder until LayoutButtons places them.
void CBrenvoltDlg::CreateFixedButtons() {
  if (!m_buttons.empty()) return;
  for (const FixedButton& f : kFixedButtons) {
    auto* b = new CRoundButton2(m_panel, f.id, wxString(), wxDefaultPosition, wxSize(10, 10));
    b->SetParentBackground(m_background);
    m_buttons[f.id] = b;
  }
  // The page row starts hidden; the first refresh shows it.
  ShowButton(ids::kPrevPage, false);
  ShowButton(ids::kNextPage, false);
  ShowButton(ids::kTablePrev, false);
  ShowButton(ids::kTableNext, false);
}

// Rebuilds the cards or tickets for the current mode, view and column count. Pointers to the old
// widgets are invalid afterwards, so the focus and the page's widget count start again at 0.
void CBrenvoltDlg::CreateItemPages() {
  for (CDlgItemDetailNew2* c : m_cards) c->Destroy();
  m_cards.clear();
  for (CDlgItemOrder* t : m_tickets) t->Destroy();
  m_tickets.clear();
  m_pageWidgets = 0;
  m_focus = 0;

  // The call board is painted on the panel and needs no widgets. Close and Minimise are hidden as
  // well, until ShowCornerButtons brings them up.
  if (m_mode == kitchen::MODE_TV) {
    for (auto& [id, b] : m_buttons) b->Hide();
    m_modeLabel.clear();
    return;
  }
  UpdateActionButtons();

  // The scale needs both the full screen size and the work area; LayoutButtons and CreateTableBar
  // build it the same way, so that grid, buttons and bar agree.
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const wxSize client = m_layoutSize;
  if (m_view == VIEW_ITEM) {
    m_grid = kitchen::ComputeItemGrid(client.x, client.y, scale, m_columns);
  } else if (m_view == VIEW_ORDER) {
    m_grid = kitchen::ComputeOrderRow(client.x, client.y, scale, m_columns);
  } else {
    AfxMessageBox(L"Error creating Dialog Item.");
    EndDialog(IDCANCEL);
    return;
  }
  m_rows = m_grid.rows;

  if (m_view == VIEW_ITEM) {
    // The cell size is given to the class as a whole before the first card is made, since the
    // constructor receives only a position. Tickets follow the same order below.
    CDlgItemDetailNew2::LayoutControls(m_grid.width, m_grid.height);
    for (int i = 0; i < m_grid.Count(); ++i) {
      const kitchen::Rect r = m_grid.Cell(i);
      auto* card = new CDlgItemDetailNew2(m_panel, this, wxPoint(r.x, r.y));
      card->Hide();
      m_cards.push_back(card);
    }
  } else {
    CDlgItemOrder::LayoutControls(m_grid.width, m_grid.height);
    for (int i = 0; i < m_grid.Count(); ++i) {
      const kitchen::Rect r = m_grid.Cell(i);
      auto* ticket = new CDlgItemOrder(m_panel, this, wxPoint(r.x, r.y));
      ticket->Hide();
      m_tickets.push_back(ticket);
    }
  }
}

// The number of table buttons follows from the layout width. Their ids run on from
// kFirstTableButton, so the third has offset 2; its caption "3" stands until UpdateTableBar puts
// in a table name.
void CBrenvoltDlg::CreateTableBar() {
  for (CRoundButton2* b : m_tableButtons) b->Destroy();
  m_tableButtons.clear();
  m_tableEntries.clear();
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const kitchen::TableBarLayout bar = kitchen::LayoutTableBar(m_layoutSize.x, scale);
  const wxFont font = MakeLogFont(ScaleY(g_nButtonTextSize), 0, wxString(g_strButtonFont));
  for (int i = 0; i < bar.PerPage(); ++i) {
    const kitchen::Rect& r = bar.buttons[i];
    auto* b = new CRoundButton2(m_panel, ids::kFirstTableButton + i, wxString::Format("%d", i + 1),
                                wxPoint(r.x, r.y), wxSize(r.w, r.h));
    b->SetFont(font);
    b->SetImages(m_imgTable, m_imgRed);
    b->SetTextColor(*wxWHITE);
    b->SetParentBackground(m_background);
    m_tableButtons.push_back(b);
  }
  // The two page buttons belong to the fixed buttons, so they are moved and not made anew.
  // CreateFixedButtons must have run, or they are passed over here.
  if (CRoundButton2* b = Button(ids::kTableNext)) {
    b->SetSize(bar.next.x, bar.next.y, bar.next.w, bar.next.h);
    b->SetLabel(wxString());
    b->SetImages(m_imgNext, m_imgNext);
    b->Refresh();
  }
  if (CRoundButton2* b = Button(ids::kTablePrev)) {
    b->SetSize(bar.prev.x, bar.prev.y, bar.prev.w, bar.prev.h);
    b->SetLabel(wxString());
    b->SetImages(m_imgPre, m_imgPre);
    b->Refresh();
  }
}

void CBrenvoltDlg::LayoutButtons() {
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const auto rects = kitchen::LayoutFixedButtons(m_layoutSize.x, m_layoutSize.y, scale);
  for (auto& [id, b] : m_buttons) {
    auto it = rects.find(id);
    // A button without a rectangle keeps its place and size.
    if (it == rects.end()) continue;
    const kitchen::Rect& r = it->second;
    b->SetSize(r.x, r.y, r.w, r.h);
  }
  // This removes the mark from the chosen filter as well; MarkFilterButton has to run afterwards
  // to show it again.
  for (int id : kFilterButtons)
    if (CRoundButton2* b = Button(id)) b->SetImages(m_imgMenu, m_imgRed);
  for (int id : kBottomButtons) {
    if (CRoundButton2* b = Button(id)) {
      // On the call board Close and Minimise are red from the start, while elsewhere the bottom
      // buttons begin with the table picture.
      const bool tvCorner = m_mode == kitchen::MODE_TV && (id == ids::kMinimise || id == ids::kClose);
      b->SetImages(tvCorner ? m_imgRed : m_imgTable, m_imgRed);
    }
  }
  if (CRoundButton2* b = Button(ids::kPrevPage)) {
    b->SetImages(m_imgPre, m_imgPre);
    b->SetLabel(wxString());
  }
  if (CRoundButton2* b = Button(ids::kNextPage)) {
    b->SetImages(m_imgNext, m_imgNext);
    b->SetLabel(wxString());
  }
  m_pageLabel.clear();
  m_pageLabelShown = false;
  for (auto& [id, b] : m_buttons) b->Refresh();
}

void CBrenvoltDlg::ApplyButtonStyle() {
  const wxFont font = MakeLogFont(ScaleY(g_nButtonTextSize), 0, wxString(g_strButtonFont));
  for (auto& [id, b] : m_buttons) {
    // The table page buttons carry pictures without a caption, so font and text colour do not
    // matter to them.
    if (id == ids::kTablePrev || id == ids::kTableNext) continue;
    b->SetFont(font);
    b->SetTextColor(ToWxColour(g_nButtonTextColor));
    b->Refresh();
  }
  m_labelFont = font;
}

// Puts back the plain captions, for instance after a change of language. Counts in the filter and
// select-same captions are lost by this, and so is the view's own caption on the done button,
// until their update methods run again.
void CBrenvoltDlg::ApplyCaptions() {
  for (const FixedButton& f : kFixedButtons)
    if (f.textId != 0) SetButtonLabel(f.id, wxString(Text(f.textId)));
}

void CBrenvoltDlg::MarkFilterButton(int showType) {
  const int marked = kitchen::FilterButtonFor(m_view, showType);
  // After the message the loop still runs; no id equals 0, so no filter is left marked.
  if (marked == 0) AfxMessageBox(L"UNknown show type in ResetShowType");
  for (int id : kFilterButtons) {
    CRoundButton2* b = Button(id);
    if (!b) continue;
    if (id == marked) {
      b->SetImages(m_imgRed, m_imgMenu);
    } else {
      b->SetImages(m_imgMenu, m_imgRed);
    }
    b->Refresh();
  }
}

void CBrenvoltDlg::UpdateActionButtons() {
  const kitchen::ActionButtons state = kitchen::ComputeActionButtons(g_bSingleSelect, m_view, m_showType);
  // Only the buttons named in the result are shown or hidden; others keep their visibility.
  for (auto [id, visible] : state.visible) ShowButton(id, visible);
  SetButtonLabel(ids::kDone, wxString(Text(state.doneCaptionId)));
  m_modeLabel = wxString(Text(state.modeLabelId));
  for (auto& [id, b] : m_buttons)
    if (b->IsShown()) b->Refresh();
  m_panel->Refresh(false);
}

void CBrenvoltDlg::UpdateItemCounters() {
  // The counts are asked of the database and not taken from m_itemList, which need not hold the
  // dishes of the other filters.
  SetButtonLabel(ids::kDoneItems, WithCount(137, L" (%d)", m_db.CountItemsInState(SHOW_DONE)));
  SetButtonLabel(ids::kSuspendedItems, WithCount(138, L" (%d)", m_db.CountItemsInState(SHOW_SUSPENDED)));
  SetButtonLabel(ids::kUnfinishedItems, WithCount(192, L"(%d)", m_db.CountItemsInState(SHOW_UNFINISHED)));
}

void CBrenvoltDlg::UpdateOrderCounters() {
  SetButtonLabel(ids::kUnfinishedOrders, WithCount(290, L" (%d)", m_db.CountOrders(SHOW_UNFINISHED)));
  SetButtonLabel(ids::kDoneOrders, WithCount(293, L" (%d)", m_db.CountOrders(SHOW_DONE)));
  SetButtonLabel(ids::kCalledOrders, WithCount(294, L" (%d)", m_db.CountOrders(SHOW_CALLED)));
}

void CBrenvoltDlg::UpdateTableBar() {
  if (m_quickService == -1) {
    int quick = -1;
    m_db.GetQuickService(&quick);
    m_quickService = quick;
  }
  // The bar pages by the buttons that fit beside its page buttons.
  const int perPage = std::max(1, static_cast<int>(m_tableButtons.size()));
  const std::wstring allTables = Text(288);
  kitchen::TableBar bar;
  if (m_quickService > 0 || m_view == VIEW_ORDER) {
    m_tableEntries = {kitchen::TableEntry{0, allTables, static_cast<int>(m_itemList.size())}};
    m_tableIndex = 0;
    bar = kitchen::ComputeSingleTableBar(allTables, perPage);
  } else {
    if (m_tableIndex == 0) {
      std::vector<kitchen::TableOfRecord> tables;
      tables.reserve(m_itemList.size());
      for (const auto& r : m_itemList)
        tables.push_back({text::ToInt(r->FieldOrEmpty(L"table_id")), r->FieldOrEmpty(L"table_name")});
      m_tableEntries = kitchen::BuildTableEntries(tables, allTables);
    }
    bar = kitchen::ComputeTableBar(m_tableEntries, m_tablePage, m_tableId, perPage);
  }
  for (int i = 0; i < static_cast<int>(m_tableButtons.size()) && i < static_cast<int>(bar.buttons.size()); ++i) {
    CRoundButton2* b = m_tableButtons[i];
    const kitchen::TableButtonState& s = bar.buttons[i];
    if (!s.visible) {
      b->Hide();
      continue;
    }
    const ButtonPicture& wanted = s.chosen ? m_imgRed : m_imgTable;
    // A table name from the POS may hold a line feed: the caption stays one row.
    const wxString caption = OneLineText(wxString(s.caption));
    if (b->GetLabel() != caption || b->GetNormalImage() != wanted) {
      b->SetLabel(caption);
      b->SetImages(wanted, m_imgRed);
      b->Refresh();
    }
    b->Show();
  }
  if (bar.prevVisible) ShowButton(ids::kTablePrev, *bar.prevVisible);
  if (bar.nextVisible) ShowButton(ids::kTableNext, *bar.nextVisible);
  m_tablePage = bar.tablePage;
  m_tableLastPage = bar.lastPage;
}
