/*
 * Shows an operator alert as a borderless window that places itself, slides up and later deletes
 * itself. The constructor builds the labels and button, computes the resting place and starts two
 * timers, one for the slide and one for the lifetime. The OK button, the lifetime timer and a
 * close request all end in the same closing routine, which runs once. The mouse handlers move the
 * window by an offset taken at the press, and a press ends the slide so that the two do not
 * compete for the position.
 */
#include "tickspool/ui/AlertWindow.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>

#include <algorithm>
#include <atomic>

#include "tickspool/Alerts.h"
#include "tickspool/ServiceState.h"

namespace tickspool::ui {

namespace {

constexpr int kSlideTimerId = 1001;
constexpr int kLifeTimerId = 1000;
constexpr int kSlideStepMs = 15;

std::atomic<int> g_openCount{0};
// Zero or less means that kLifetime applies; the constructor reads this once, so windows already
// open keep their time.
std::atomic<long long> g_lifetimeForTest{0};

const wxColour kBackground(0xF4, 0xF6, 0xF9);
const wxColour kBorder(0x9A, 0xA5, 0xB1);

}  // namespace

CAlertWindow::CAlertWindow(const wxString& title, const wxString& body)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxBORDER_NONE),
      titleText_(title),
      bodyText_(body),
      slideTimer_(this, kSlideTimerId),
      lifeTimer_(this, kLifeTimerId) {
  ++g_openCount;
  // wxAutoBufferedPaintDC needs this style, because OnPaint draws the whole background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(kBackground);

  // The layout is given in dialog units of a 12 point dialog font.
  SetFont(wxFontInfo(12));
  // Dialog units are converted with the window's current font, so SetFont has to come before these
  // conversions.
  const wxSize size = ConvertDialogToPixels(wxSize(161, 104));
  SetClientSize(size);

  const wxPoint titlePos = ConvertDialogToPixels(wxPoint(7, 15));
  const wxSize titleSize = ConvertDialogToPixels(wxSize(147, 15));
  const wxPoint bodyPos = ConvertDialogToPixels(wxPoint(7, 36));
  const wxSize bodySize = ConvertDialogToPixels(wxSize(147, 40));
  const wxPoint okPos = ConvertDialogToPixels(wxPoint(55, 83));
  const wxSize okSize = ConvertDialogToPixels(wxSize(50, 14));

  title_ = new wxStaticText(this, wxID_ANY, title, titlePos, titleSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  title_->SetFont(wxFontInfo(15).FaceName("Microsoft YaHei"));
  title_->SetForegroundColour(*wxBLACK);
  body_ = new wxStaticText(this, wxID_ANY, body, bodyPos, bodySize, wxST_NO_AUTORESIZE);
  body_->SetFont(wxFontInfo(13).FaceName("Microsoft YaHei"));
  body_->SetForegroundColour(*wxBLACK);
  body_->Wrap(bodySize.x);
  ok_ = new wxButton(this, wxID_OK, LoadString(153, g_nLangId), okPos, okSize);

  Bind(wxEVT_PAINT, &CAlertWindow::OnPaint, this);
  Bind(wxEVT_TIMER, &CAlertWindow::OnSlide, this, kSlideTimerId);
  Bind(wxEVT_TIMER, &CAlertWindow::OnLifetime, this, kLifeTimerId);
  ok_->Bind(wxEVT_BUTTON, &CAlertWindow::OnOk, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseAlert(); });
  // wx does not pass mouse events from a child to its parent, so the labels are bound as well as
  // the frame. The button is left out and keeps its normal clicks.
  BindDrag(this);
  BindDrag(title_);
  BindDrag(body_);

  // The bottom right of the work area of the screen the alert opens on.
  const int displayIndex = wxDisplay::GetFromPoint(wxGetMousePosition());
  const wxRect area = wxDisplay(displayIndex == wxNOT_FOUND ? 0u : static_cast<unsigned>(displayIndex)).GetClientArea();
  const wxSize outer = GetSize();
  // GetRight and GetBottom give the last pixel inside the area, hence the + 1. With an area 1920
  // wide starting at 0 and a window 300 wide, x is 1919 + 1 - 20 - 300 = 1600.
  final_ = wxPoint(area.GetRight() + 1 - 20 - outer.x, area.GetBottom() + 1 - outer.y);
  startY_ = final_.y + outer.y;  // just below the work area

  Move(final_.x, startY_);
  ShowWithoutActivating();
  Raise();
  slideStart_ = std::chrono::steady_clock::now();
  slideTimer_.Start(kSlideStepMs);

  const long long forTest = g_lifetimeForTest.load();
  lifeTimer_.StartOnce(static_cast<int>(forTest > 0 ? forTest : kLifetime.count()));
  LOG4CPLUS_INFO(g_Logger, "Alert shown: " << TV_W(title.ToStdWstring()));
}

// The count drops on deletion, not on hiding, so an alert that is closed but not yet deleted still
// counts. The capture must be released before the window goes.
CAlertWindow::~CAlertWindow() {
  slideTimer_.Stop();
  lifeTimer_.Stop();
  if (HasCapture()) ReleaseMouse();
  --g_openCount;
}

int CAlertWindow::OpenCount() { return g_openCount.load(); }

void CAlertWindow::SetLifetimeForTest(std::chrono::milliseconds lifetime) { g_lifetimeForTest = lifetime.count(); }

void CAlertWindow::OnPaint(wxPaintEvent&) {
  // No background picture: a plain light face with a thin border.
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(wxPen(kBorder));
  dc.SetBrush(wxBrush(kBackground));
  dc.DrawRectangle(0, 0, size.x, size.y);
}

// The position follows the clock, not the number of ticks, so late ticks do not lengthen the
// slide. From startY_ 1080 to final_.y 880, 200 ms of the 800 give done = 0.25 and y = 1080 - 50 =
// 1030.
void CAlertWindow::OnSlide(wxTimerEvent&) {
  const auto elapsed = std::chrono::steady_clock::now() - slideStart_;
  const double done =
      std::min(1.0, std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(kSlideTime));
  const int y = startY_ + static_cast<int>((final_.y - startY_) * done);
  Move(final_.x, y);
  if (done >= 1.0) slideTimer_.Stop();
}

void CAlertWindow::OnLifetime(wxTimerEvent&) { CloseAlert(); }

void CAlertWindow::OnOk(wxCommandEvent&) { CloseAlert(); }

void CAlertWindow::CloseAlert() {
  // Destroy is deferred for a frame, so a second close event can still arrive before the deletion.
  if (closing_) return;
  closing_ = true;
  slideTimer_.Stop();
  lifeTimer_.Stop();
  Hide();
  Destroy();  // deleted by wx once its pending events are done
}

void CAlertWindow::BindDrag(wxWindow* w) {
  w->Bind(wxEVT_LEFT_DOWN, &CAlertWindow::OnMouseDown, this);
  w->Bind(wxEVT_MOTION, &CAlertWindow::OnMouseMove, this);
  w->Bind(wxEVT_LEFT_UP, &CAlertWindow::OnMouseUp, this);
  w->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CAlertWindow::OnCaptureLost, this);
}

void CAlertWindow::OnMouseDown(wxMouseEvent& event) {
  auto* from = static_cast<wxWindow*>(event.GetEventObject());
  // Event positions are relative to the window that was hit, label or frame, so they are converted
  // to screen coordinates first. A press at (1700, 900) on a window at (1600, 880) gives the
  // offset (100, 20).
  const wxPoint screen = from ? from->ClientToScreen(event.GetPosition()) : wxGetMousePosition();
  slideTimer_.Stop();  // a window being dragged stays where the hand puts it
  dragging_ = true;
  dragOffset_ = screen - GetPosition();
  // The frame takes the capture even when a label was pressed, so the drag goes on when the
  // pointer leaves the window.
  if (!HasCapture()) CaptureMouse();
}

void CAlertWindow::OnMouseMove(wxMouseEvent& event) {
  if (!dragging_ || !event.LeftIsDown()) return;
  auto* from = static_cast<wxWindow*>(event.GetEventObject());
  const wxPoint screen = from ? from->ClientToScreen(event.GetPosition()) : wxGetMousePosition();
  Move(screen - dragOffset_);
}

void CAlertWindow::OnMouseUp(wxMouseEvent&) {
  dragging_ = false;
  if (HasCapture()) ReleaseMouse();
}

// wx expects a window that captures the mouse to handle this event. The capture is already gone
// here, so only the flag is cleared.
void CAlertWindow::OnCaptureLost(wxMouseCaptureLostEvent&) { dragging_ = false; }

}  // namespace tickspool::ui
