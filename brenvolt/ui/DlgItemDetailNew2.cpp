// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgItemDetailNew2.h"

#include <wx/dcbuffer.h>

#include <optional>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/UiDrawing.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Log.h"

namespace {

// The card size all cards share.
int g_cardWidth = kitchen::kCardDesignWidth;
// The two start at the design size, so a card built before the first LayoutControls call still has
// a usable size. Nothing but LayoutControls changes them afterwards.
int g_cardHeight = kitchen::kCardDesignHeight;

// The card style of [item], read once per process by the first card.
struct CardStyle {
  // The settings stay beside the fonts built from them because painting still needs their colours
  // and Layout needs their text sizes.
  settings::TextStyle item, condiment, qty, unit, time, title, wait;
  int lineSize = 20;
  wxFont itemFont, condimentFont, qtyFont, unitFont, timeFont, titleFont;
};

// Filled on the first call, not during static initialisation, because wxFont objects need a
// running wx. The fill is not locked, so keep calls on the UI thread.
const CardStyle& Style() {
  static std::optional<CardStyle> style;
  if (!style) {
    CardStyle s;
    s.item = settings::CardItemStyle();
    s.condiment = settings::CardCondimentStyle();
    s.qty = settings::CardQtyStyle();
    s.unit = settings::CardUnitStyle();
    s.time = settings::CardTimeStyle();
    s.title = settings::CardTitleStyle();
    s.wait = settings::CardWaitStyle();
    s.lineSize = settings::CardCondimentLineSize();
    // The size goes through ScaleY here and again in Layout, which derives the row heights from
    // it. Change both together, or the text no longer matches its rows.
    s.itemFont = MakeLogFont(ScaleY(s.item.textSize), 0, wxString(s.item.font));
    s.condimentFont = MakeLogFont(ScaleY(s.condiment.textSize), 0, wxString(s.condiment.font));
    s.qtyFont = MakeLogFont(ScaleY(s.qty.textSize), 0, wxString(s.qty.font));
    s.unitFont = MakeLogFont(ScaleY(s.unit.textSize), 0, wxString(s.unit.font));
    s.timeFont = MakeLogFont(ScaleY(s.time.textSize), 0, wxString(s.time.font));
    s.titleFont = MakeLogFont(ScaleY(s.title.textSize), 0, wxString(s.title.font));
    // Stored only when complete: if a read above throws, style stays empty and the next call
    // starts over.
    style = std::move(s);
  }
  return *style;
}

// Pictures of the card, relative to the current folder; "_" before the
// extension is the picture of a selected card.
std::wstring Pic(const wchar_t* name, bool selected) {
  // Pic(L"icon_pc", true) gives res/button/icon_pc_.png, and with false res/button/icon_pc.png.
  std::wstring p = std::wstring(L"res/button/") + name;
  if (selected) p += L"_";
  return p + L".png";
}

}  // namespace

// One gate object serves all cards, so whatever it remembers of a tap on one card also counts when
// the next tap lands on another.
kitchen::TapGate& CDlgItemDetailNew2::Gate() {
  static kitchen::TapGate gate;
  return gate;
}

// Sizes below 1 are raised to 1, so (0, -5) gives a 1 by 1 card. Cards that already exist are not
// resized here, yet they lay out their contents by the new size at the next paint, so the caller
// has to resize them too.
void CDlgItemDetailNew2::LayoutControls(int width, int height) {
  g_cardWidth = std::max(1, width);
  g_cardHeight = std::max(1, height);
}

wxSize CDlgItemDetailNew2::CardSize() { return wxSize(g_cardWidth, g_cardHeight); }

// The card keeps the host pointer and uses it unchecked when it fills, lays out and handles taps,
// so host must not be null and must stay alive while the card is in use. A new card has no dish
// until its record is set and UpdateView is called.
CDlgItemDetailNew2::CDlgItemDetailNew2(wxWindow* parent, IItemCardHost* host, const wxPoint& pos)
    : wxWindow(parent, wxID_ANY, pos, CardSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_host(host) {
  // wxAutoBufferedPaintDC in OnPaint requires this style. It also stops the separate background
  // erase, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_settings.overdueMinutes = settings::Read(settings::kOverdueMinutes);
  m_settings.condimentLineSize = Style().lineSize;
  Bind(wxEVT_PAINT, &CDlgItemDetailNew2::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CDlgItemDetailNew2::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CDlgItemDetailNew2::OnLeftDown, this);  // a quick second touch is a second tap
  Bind(wxEVT_KEY_DOWN, &CDlgItemDetailNew2::OnKeyDown, this);
  Bind(wxEVT_SIZE, &CDlgItemDetailNew2::OnSize, this);
}

// Must not call m_host: in the function popup the host is a member of the dialog and is already
// gone when the base class deletes its child windows.
CDlgItemDetailNew2::~CDlgItemDetailNew2() = default;

// Record and view have to be emptied together, because Tap looks at the record while OnPaint and
// TickClock look at the view. Selection, focus mark and card type are kept, and no repaint is
// requested, so the caller calls Redraw.
void CDlgItemDetailNew2::Clear() {
  m_record.Clear();
  m_view = kitchen::DishCardView();
  m_waitingSeconds = 0;
}

// Set the record and the card type first, since both go into the view. The wait is worked out from
// wall time once here; after that m_clock carries it on, so a tick needs no new view. The caller
// asks for the repaint.
void CDlgItemDetailNew2::UpdateView() {
  m_view = kitchen::BuildDishCardView(m_record, m_cardType, *m_host, m_settings, std::time(nullptr));
  m_waitingSeconds = m_view.waitingSeconds;
  m_clock.Start(m_view.waitingSeconds, clk::Now());
}

wxString CDlgItemDetailNew2::ClockText() const { return wxString(kitchen::FormatWaitClock(m_waitingSeconds)); }

// Moves only the displayed seconds. The view, with its overdue flag, stays as it was at the last
// UpdateView, so the clock icon changes with the next fill and not with a tick.
void CDlgItemDetailNew2::TickClock(clk::TimePoint now) {
  if (m_view.dishId == 0 || !m_view.clockRuns || m_cardType == kitchen::SHOW_DONE) return;
  const long long s = m_clock.SecondsAt(now);
  // Within the same second nothing is repainted, so extra ticks cost almost nothing.
  if (s == m_waitingSeconds) return;
  m_waitingSeconds = s;
  RefreshRect(R(Layout(m_host->GetNameShow()).clock), false);
}

void CDlgItemDetailNew2::SetFocusMark(bool on) {
  if (on == m_focusMark) return;
  m_focusMark = on;
  Refresh(false);
}

wxRect CDlgItemDetailNew2::TitleRect() const { return R(Layout(m_host->GetNameShow()).title); }

wxRect CDlgItemDetailNew2::CondimentRect() const { return R(Layout(m_host->GetNameShow()).condiments); }

// Does not tell the host; only Tap does. Code that sets the selection therefore gets no report
// back.
void CDlgItemDetailNew2::SetSelected(bool selected) {
  m_selected = selected;
  Refresh(false);
}

void CDlgItemDetailNew2::ToggleExpanded() {
  if (!m_expandable) return;
  m_expanded = !m_expanded;
  Refresh(false);
}

void CDlgItemDetailNew2::Tap() {
  // An empty card has no dish to act on.
  if (m_record.Fields().empty()) return;
  const clk::TimePoint now = clk::Now();
  if (g_bSingleSelect) {
    // A tap the gate refuses is dropped, not kept for later.
    if (!Gate().TakeSingleSelect(now, m_host->IsRefreshBusy())) return;
    // The host may refill this card during the call by assigning to GetRecord(). The copy keeps
    // the dish it was handed unchanged until it returns.
    const CDataOrderDetail copy = m_record;
    switch (m_cardType) {
      case kitchen::SHOW_UNFINISHED: m_host->OnItemDone(copy); break;
      case kitchen::SHOW_SUSPENDED: m_host->OnItemRestore(copy); break;
      case kitchen::SHOW_DONE: ToggleExpanded(); break;
      default: break;
    }
    // The action may have refilled or even replaced this card: nothing of
    // it is touched from here on.
    return;
  }
  if (!Gate().TakeMultiSelect(now)) return;
  // The selection changes before the host is called, so a host that asks IsSelected() sees the new
  // state.
  SetSelected(!m_selected);
  const CDataOrderDetail copy = m_record;
  if (m_selected) {
    m_host->OnItemSelected(copy);
  } else {
    m_host->OnItemDeselected(copy);
  }
}

// The event is not skipped, so the default handling, such as giving the clicked window the focus,
// does not run.
void CDlgItemDetailNew2::OnLeftDown(wxMouseEvent&) { Tap(); }

void CDlgItemDetailNew2::OnKeyDown(wxKeyEvent& e) {
  if (e.GetKeyCode() == WXK_F1) {
    ToggleExpanded();
    return;  // consumed
  }
  e.Skip();
}

void CDlgItemDetailNew2::OnSize(wxSizeEvent& e) {
  Refresh(false);
  e.Skip();
}

// A picture that cannot be loaded is left out and the rest of the card is still painted.
void CDlgItemDetailNew2::DrawPicture(wxDC& dc, const std::wstring& file, const kitchen::Rect& r) {
  const wxBitmap bmp = imagecache::Get(file, r.w, r.h);
  if (bmp.IsOk()) dc.DrawBitmap(bmp, r.x, r.y, true);
}

// Paints from back to front: face, plate and icons, texts, and the focus frame last so that
// nothing covers it. It reads the prepared view and never the record, so a changed record shows
// only after UpdateView.
void CDlgItemDetailNew2::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // The contents are laid out by the shared card size, while the face and the focus frame follow
  // the window's real client size.
  const int W = g_cardWidth, H = g_cardHeight;
  if (m_view.dishId == 0) {
    // An empty card shows the window behind it.
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxBLACK));
    dc.Clear();
    return;
  }
  const CardStyle& st = Style();
  const auto L = Layout(m_host->GetNameShow());
  const kitchen::CardScale s{W, H};
  const bool sel = m_selected;

  // Face; without its picture a plain rounded card, so that the dish stays readable.
  const wxBitmap face = imagecache::Get(sel ? L"res/bkg/btn_caipin1_.png" : L"res/bkg/btn_caipin1.png", size.x, size.y);
  if (face.IsOk()) {
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxBLACK));
    dc.Clear();
    dc.DrawBitmap(face, 0, 0, true);
  } else {
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxBLACK));
    dc.Clear();
    dc.SetPen(wxPen(sel ? wxColour(255, 160, 40) : wxColour(200, 200, 200), 2));
    dc.SetBrush(wxBrush(sel ? wxColour(255, 236, 200) : wxColour(250, 250, 250)));
    dc.DrawRoundedRectangle(1, 1, size.x - 2, size.y - 2, 8);
  }
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

  // Quantity plate and the quantity over it.
  const wchar_t* plate = m_cardType == kitchen::SHOW_DONE ? L"btn_finish"
                         : m_view.eatType == 0            ? L"btn_eat"
                         : m_view.eatType == 1            ? L"btn_pick"
                                                          : L"btn_delivery";
  // A finished dish gets btn_finish whatever its eat type. Otherwise 0 and 1 have plates of their
  // own and any other value falls to btn_delivery. The plate does not change with the selection.
  DrawPicture(dc, Pic(plate, false), L.quantity);
  dc.SetFont(st.qtyFont);
  dc.SetTextForeground(ToWxColour(st.qty.colour));
  DrawTextLine(dc, wxString(m_view.quantity), R(L.quantity), wxALIGN_CENTER);

  // Eat-type icon and the station icon.
  const wchar_t* eatIcon = m_view.eatType == 0 ? L"icon_tangshi" : m_view.eatType == 1 ? L"icon_pick" : L"icon_bike";
  if (m_view.eatType == 0 && m_view.rush) {
    DrawPicture(dc, L"res/button/icon_tangshi_rush_.png", L.eatIcon);
  } else {
    DrawPicture(dc, Pic(eatIcon, sel), L.eatIcon);
  }
  DrawPicture(dc, Pic(L"icon_pc", sel), L.pcIcon);

  // The configured title colour is used on a selected card only; unselected heads are black.
  const wxColour headColour = sel ? ToWxColour(st.title.colour) : *wxBLACK;
  dc.SetFont(st.titleFont);
  dc.SetTextForeground(headColour);
  DrawTextLine(dc, wxString(m_view.title), R(L.title), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  DrawTextLine(dc, wxString(m_view.guests), R(L.guests), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);

  // Waiting clock.
  if (m_cardType != kitchen::SHOW_DONE && m_view.clockRuns) {
    const wchar_t* clock = m_view.overdue ? L"icon_clock_outtime" : L"icon_clock";
    DrawPicture(dc, Pic(clock, sel), L.clockIcon);
    dc.SetFont(st.timeFont);
    dc.SetTextForeground(headColour);
    DrawTextBox(dc, ClockText(), R(L.clock), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL, false);
  }

  // Delivery time.
  if (m_view.eatType == 2) {
    DrawPicture(dc, Pic(L"icon_bike", sel), L.deliveryIcon);
    dc.SetFont(st.titleFont);
    dc.SetTextForeground(headColour);
    DrawTextLine(dc, wxString(m_view.deliveryTime), R(L.delivery), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  }

  // Dish picture; the default one when the dish has none or it cannot be read.
  const kitchen::Rect pic{L.picture.x, L.picture.y, s.X(80), s.Y(80) - s.Y(8)};
  DrawPicture(dc, imagecache::ExistsOptional(m_view.iconPath) ? m_view.iconPath : std::wstring(kitchen::kDefaultDishIcon), pic);

  // Names, condiments, unit.
  // Rows end on whole lines, so that a text cut at its row shows no half line.
  auto wholeLines = [&dc](const kitchen::Rect& r) {
    // The line height is that of the font now set in dc, so call SetFont first. A 50 pixel row
    // with 18 pixel lines becomes 50 / 18 * 18 = 36 pixels, two full lines; a row lower than one
    // line becomes 0.
    wxRect out = R(r);
    const int lineH = dc.GetCharHeight();
    if (lineH > 0) out.height = out.height / lineH * lineH;
    return out;
  };
  dc.SetFont(st.itemFont);
  dc.SetTextForeground(ToWxColour(st.item.colour));
  if (L.name1Visible) DrawTextBox(dc, wxString(m_view.name1), wholeLines(L.name1), wxALIGN_LEFT, true);
  if (L.name2Visible) DrawTextBox(dc, wxString(m_view.name2), wholeLines(L.name2), wxALIGN_LEFT, true);
  dc.SetFont(st.condimentFont);
  dc.SetTextForeground(ToWxColour(st.condiment.colour));
  wxString condiments(m_view.condiments);
  // Blank space or line breaks at the start would otherwise use up part of the few lines in the
  // row.
  condiments.Trim(true).Trim(false);
  DrawTextBox(dc, condiments, wholeLines(L.condiments), wxALIGN_LEFT, true);
  dc.SetFont(st.unitFont);
  dc.SetTextForeground(ToWxColour(st.unit.colour));
  DrawTextLine(dc, wxString(m_view.unit), R(L.unit), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);

  // The keyboard focus: an amber frame inside the card's edge, apart from
  // the blue edge and tint of a selected card.
  if (m_focusMark) {
    // The stroke is centred on the rectangle's outline, so the rectangle is moved in by half the
    // pen and made smaller by a whole one. With a pen of 5 on a 200 pixel wide card it starts at 2
    // and is 195 wide, which keeps the frame inside the window.
    const int pen = std::max(3, s.X(5));
    dc.SetPen(wxPen(wxColour(245, 158, 11), pen));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRoundedRectangle(pen / 2, pen / 2, size.x - pen, size.y - pen, 8);
  }
}

// Painting, TickClock and the test rectangles all take their places from here, so the area a tick
// repaints is the one the clock is drawn in.
kitchen::CardLayout CDlgItemDetailNew2::Layout(int nameShow) const {
  // The row heights come from the fonts' pixel heights.
  return kitchen::ComputeCardLayout(g_cardWidth, g_cardHeight, nameShow, ScaleY(Style().item.textSize),
                                    ScaleY(Style().condiment.textSize));
}
