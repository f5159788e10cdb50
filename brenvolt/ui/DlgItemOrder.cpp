// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgItemOrder.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <optional>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/ListBoxEx.h"
#include "brenvolt/ui/UiDrawing.h"

namespace {

// The ticket size all tickets share.
int g_ticketWidth = kitchen::kTicketDesignWidth;
int g_ticketHeight = kitchen::kTicketDesignHeight;

// The ticket style of [order] (title_ and button_ keys), read once per
// process by the first ticket.
struct TicketStyle {
  settings::TextStyle title, button;
  wxFont titleFont, buttonFont;
};

const TicketStyle& Style() {
  static std::optional<TicketStyle> style;
  if (!style) {
    TicketStyle s;
    s.title = settings::TicketTitleStyle();
    s.button = settings::TicketButtonStyle();
    s.titleFont = MakeLogFont(ScaleY(s.title.textSize), 0, wxString(s.title.font));
    s.buttonFont = MakeLogFont(ScaleY(s.button.textSize), 0, wxString(s.button.font));
    style = std::move(s);
  }
  return *style;
}

std::wstring Pic(const wchar_t* name) { return std::wstring(L"res/button/") + name + L".png"; }

wxRect R(const kitchen::Rect& r) { return wxRect(r.x, r.y, r.w, r.h); }

void DrawPicture(wxDC& dc, const std::wstring& file, const kitchen::Rect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  const wxBitmap bmp = imagecache::Get(file, r.w, r.h);
  if (bmp.IsOk()) dc.DrawBitmap(bmp, r.x, r.y, true);
}

}  // namespace

kitchen::TapGate& CDlgItemOrder::Gate() {
  static kitchen::TapGate gate;
  return gate;
}

void CDlgItemOrder::LayoutControls(int width, int height) {
  g_ticketWidth = std::max(1, width);
  g_ticketHeight = std::max(1, height);
}

wxSize CDlgItemOrder::TicketSize() { return wxSize(g_ticketWidth, g_ticketHeight); }

CDlgItemOrder::CDlgItemOrder(wxWindow* parent, IOrderTicketHost* host, const wxPoint& pos)
    : wxWindow(parent, wxID_ANY, pos, TicketSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_host(host) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_settings.overdueMinutes = settings::Read(settings::kOverdueMinutes);
  Style();
  m_list = new CListBoxEx(this, wxDefaultPosition, wxDefaultSize);
  m_list->SetOwnerTicket(this);
  PlaceList();
  Bind(wxEVT_PAINT, &CDlgItemOrder::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CDlgItemOrder::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CDlgItemOrder::OnLeftDown, this);  // a quick second touch is a second tap
  Bind(wxEVT_SIZE, &CDlgItemOrder::OnSize, this);
}

CDlgItemOrder::~CDlgItemOrder() = default;

kitchen::TicketLayout CDlgItemOrder::Layout() const {
  return kitchen::ComputeTicketLayout(g_ticketWidth, g_ticketHeight, ScaleX(60));
}

void CDlgItemOrder::PlaceList() {
  const kitchen::TicketLayout l = Layout();
  m_list->SetSize(R(l.list));
  m_list->SetColumns(l.quantityColumn, l.nameColumn, 0);
}

void CDlgItemOrder::OnSize(wxSizeEvent& e) {
  PlaceList();
  Refresh(false);
  e.Skip();
}

void CDlgItemOrder::SetOrderPtr(std::unique_ptr<CDataOrder> order) {
  // The list holds copies of its lines; a new order's lines replace them at
  // its fill (the refresh keeps the list locked till then), so that lines
  // shown unchanged stay tappable.
  if (!order) m_list->ClearLines();
  m_order = std::move(order);
  // Nothing of the previous order may stay on the ticket until it is filled.
  m_view = kitchen::TicketView();
  m_waitingSeconds = 0;
  m_overdue = false;
  Refresh(false);
}

void CDlgItemOrder::SetState(int showType) {
  m_showType = showType;
  m_list->SetSelectMode(showType == kitchen::SHOW_UNFINISHED);
}

void CDlgItemOrder::SetOrder() {
  if (!m_order) {
    m_view = kitchen::TicketView();
    m_list->ClearLines();
    Refresh(false);
    return;
  }
  m_view = kitchen::BuildTicketView(*m_order, m_showType, *m_host, m_settings, std::time(nullptr));
  m_waitingSeconds = m_view.waitingSeconds;
  m_overdue = m_view.overdue;
  m_clock.Start(m_view.waitingSeconds, clk::Now());
  m_list->SetLines(m_view.lines);
  Refresh(false);
  if (m_showType != kitchen::SHOW_UNFINISHED || m_view.orderHeadId == 0) return;
  // An order that another station still owes stays open after it is
  // completed here and comes back at every fill: it is reported again only
  // when its lines have changed.
  const bool changed = m_host->CompletionGuard().Note(m_view.orderHeadId, m_view.checkId, m_view.linesState);
  if (m_view.nothingLeft && changed) {
    // Found while a refresh fills the tickets: the main window completes
    // the order once that refresh is over.
    const CDataOrderHead head = m_order->head;
    CallAfter([this, head] { m_host->OnOrderDone(head); });
  }
}

void CDlgItemOrder::SetSelected(bool selected) {
  m_selected = selected;
  Refresh(false);
}

void CDlgItemOrder::LockList(bool lock) { m_list->SetLocked(lock); }

void CDlgItemOrder::Tap() {
  if (m_view.orderHeadId == 0) return;
  SetSelected(!m_selected);
  m_host->OnHideSearch();
}

void CDlgItemOrder::OnLineTapped(const kitchen::TicketLine& tapped) {
  LOG4CPLUS_DEBUG(g_Logger, "CDlgItemOrder::OnLbnSelchangeList1");
  if (!tapped.IsDish() || tapped.orderDetailId == 0) return;
  // A copy: the report refills the list that holds the tapped line.
  const kitchen::TicketLine line = tapped;
  if (m_view.unfinishedIds.count(line.orderDetailId) != 0) {
    m_host->OnOrderLineDone(line);
  } else {
    m_host->OnOrderLineRestore(line);
  }
  // The action may have refilled this ticket: nothing of it is touched here.
}

void CDlgItemOrder::OnLeftDown(wxMouseEvent&) { Tap(); }

bool CDlgItemOrder::ClockShown() const { return m_showType == kitchen::SHOW_UNFINISHED; }

wxString CDlgItemOrder::ClockText() const { return wxString(kitchen::FormatWaitClock(m_waitingSeconds)); }

void CDlgItemOrder::TickClock(clk::TimePoint now) {
  if (m_view.orderHeadId == 0 || !m_view.clockRuns || m_showType == kitchen::SHOW_DONE) return;
  const long long s = m_clock.SecondsAt(now);
  if (s == m_waitingSeconds) return;
  m_waitingSeconds = s;
  const bool overdue = kitchen::IsOverdue(s, m_settings.overdueMinutes);
  const kitchen::TicketLayout l = Layout();
  if (overdue != m_overdue) {
    m_overdue = overdue;
    RefreshRect(R(l.clockIcon), false);
  }
  if (ClockShown()) RefreshRect(R(l.clock), false);
}

std::vector<std::wstring> CDlgItemOrder::HeaderTexts() const {
  return {m_view.eatTypeText,
          m_view.tableShown ? m_view.tableName : std::wstring(),
          m_view.guests,
          ClockShown() && m_view.orderHeadId != 0 ? ClockText().ToStdWstring() : std::wstring(),
          m_view.checkText,
          m_view.member ? m_view.memberName : std::wstring(),
          m_view.orderHeadId != 0 ? m_view.quantityText : std::wstring()};
}

void CDlgItemOrder::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxBLACK));
  dc.Clear();
  if (m_view.orderHeadId == 0) return;
  const TicketStyle& st = Style();
  const kitchen::TicketLayout l = Layout();
  const kitchen::TicketScale s{g_ticketWidth, g_ticketHeight};

  // Face; without its picture a plain card, so that the order stays readable.
  const wxBitmap face = imagecache::Get(m_selected ? L"res/bkg/order_bg_.png" : L"res/bkg/order_bg.png", size.x, size.y);
  if (face.IsOk()) {
    dc.DrawBitmap(face, 0, 0, true);
  } else {
    dc.SetPen(wxPen(m_selected ? wxColour(255, 160, 40) : wxColour(200, 200, 200), m_selected ? 6 : 2));
    dc.SetBrush(wxBrush(wxColour(250, 250, 250)));
    dc.DrawRoundedRectangle(1, 1, size.x - 2, size.y - 2, 8);
  }
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

  // Quantity plate and the total quantity over it.
  const wchar_t* plate = m_showType == kitchen::SHOW_DONE ? L"btn_finish"
                         : m_view.eatType == 0            ? L"btn_eat"
                         : m_view.eatType == 1            ? L"btn_pick"
                                                          : L"btn_delivery";
  DrawPicture(dc, Pic(plate), l.quantity);
  dc.SetFont(st.buttonFont);
  dc.SetTextForeground(ToWxColour(st.button.colour));
  DrawTextBox(dc, wxString(m_view.quantityText), R(l.quantity), wxALIGN_CENTER, false);

  // Icons of the header.
  const wchar_t* eatIcon = m_view.eatType == 0 ? L"icon_tangshi" : m_view.eatType == 1 ? L"icon_pick" : L"icon_bike";
  DrawPicture(dc, Pic(eatIcon), l.eatIcon);
  if (m_view.tableShown) DrawPicture(dc, Pic(L"icon_table"), l.tableIcon);
  DrawPicture(dc, Pic(L"icon_order"), kitchen::Rect{l.orderIcon.x, l.orderIcon.y, s.X(24), s.Y(24)});
  DrawPicture(dc, Pic(L"icon_pc"), kitchen::Rect{l.pcIcon.x, l.pcIcon.y, s.X(24), s.Y(24)});

  // Header texts.
  dc.SetFont(st.titleFont);
  dc.SetTextForeground(ToWxColour(st.title.colour));
  const int mid = wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL;
  DrawTextLine(dc, wxString(m_view.eatTypeText), R(l.eatType), mid);
  if (m_view.tableShown) DrawTextLine(dc, wxString(m_view.tableName), R(l.table), mid);
  DrawTextLine(dc, wxString(m_view.guests), R(l.guests), mid);
  DrawTextLine(dc, wxString(m_view.checkText), R(l.check), mid);
  if (m_view.member) DrawTextLine(dc, wxString(m_view.memberName), R(l.member), mid);

  // The waiting clock, in the unfinished view only.
  if (ClockShown()) {
    DrawPicture(dc, Pic(m_overdue ? L"icon_clock_outtime" : L"icon_clock"),
                kitchen::Rect{l.clockIcon.x, l.clockIcon.y, s.X(24), s.Y(24)});
    DrawTextBox(dc, ClockText(), R(l.clock), mid, false);
  }
}
