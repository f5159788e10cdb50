// The main window as the TV call board (mode 2): two panels over the whole
// window, the orders being prepared on the left and the called ones on the
// right, a footer line; Close and Minimise in the corner for eleven seconds
// after a tap or a key; and the voice-call thread, started once, one second
// after the set-up.
//
// The lists are the GUI thread's (filled by the refresh); the voice-call
// thread has its own database connection and shares nothing with the window.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/dc.h>
#include <wx/panel.h>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/CallBoard.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/UiDrawing.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Log.h"

namespace {

const wxColour kLeftPanel(0x3B, 0x3B, 0x3B);
const wxColour kRightPanel(0x27, 0x27, 0x27);
constexpr int kFooterHeight = 90;
constexpr int kBoardFontWeight = 500;
constexpr int kCornerTickMs = 1000;
// The buttons go after the eleventh tick without a tap.
constexpr int kCornerTicks = 10;
constexpr int kVoiceStartMs = 1000;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void CBrenvoltDlg::SetUpBoard() {
  // Fonts and the panel's taps are made once; timer 3 is armed once, so a
  // second set-up can never start a second voice-call thread.
  m_boardTextHeight = m_workHeight - kFooterHeight;
  const wxString face(g_strButtonFont);
  m_boardFont = MakeLogFont((m_workHeight * 14 / 15) / 11 - 10, kBoardFontWeight, face);
  m_boardSmallFont = MakeLogFont(GetPrimaryScreenSize().GetWidth() == 1366 ? 27 : 39, kBoardFontWeight, face);
  if (m_boardSetUp) return;
  m_boardSetUp = true;
  m_panel->Bind(wxEVT_LEFT_DOWN, &CBrenvoltDlg::OnBoardMouse, this);
  m_cornerTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnCornerTick(); });
  m_voiceStartTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnVoiceStartTick(); });
  m_voiceStartTimer.StartOnce(kVoiceStartMs);
}

void CBrenvoltDlg::OnVoiceStartTick() {
  m_voiceStartTimer.Stop();
  if (m_ended || m_mode != kitchen::MODE_TV || m_voiceThread) return;
  m_voiceThread = std::make_unique<calls::VoiceCallThread>(VoiceCallHooks());
  if (!m_voiceThread->Start()) LOG4CPLUS_ERROR(g_Logger, "the voice-call thread did not start");
}

void CBrenvoltDlg::StopVoiceCalls() {
  m_voiceStartTimer.Stop();
  m_cornerTimer.Stop();
  if (m_voiceThread) m_voiceThread->Stop();
}

// ---------------------------------------------------------------------------
// The lists and their texts

bool CBrenvoltDlg::RefreshBoardLists() {
  // Read aside: a lost connection leaves the board as it was while it waits
  // for the server (the call list is not even asked then).
  std::vector<std::unique_ptr<CDataOrderDetail>> preparing;
  std::set<std::wstring> called;
  bool lost = m_db.LoadPreparingOrders(preparing) < 0;
  if (!lost) m_db.GetCallList(called, m_checkIdShow != 0, &lost);
  if (lost) return false;
  m_itemList = std::move(preparing);
  m_callSet = std::move(called);
  return true;
}

std::wstring CBrenvoltDlg::BoardPreparingText() const {
  return board::BuildPreparingText(m_itemList, m_callSet, m_checkIdShow != 0);
}

std::wstring CBrenvoltDlg::BoardCalledText() const { return board::BuildCalledText(m_callSet); }

// ---------------------------------------------------------------------------
// Painting

void CBrenvoltDlg::DrawCallBoard(wxDC& dc) {
  const wxSize client = m_panel->GetClientSize();
  const int right = client.x;
  const int half = right / 2;
  const int w = m_workWidth, h = m_workHeight;
  const int hb = m_boardTextHeight > 0 ? m_boardTextHeight : h - kFooterHeight;

  // The window's own colour first, so that nothing of a window larger than
  // the work area is left unpainted.
  dc.SetBackground(wxBrush(kRightPanel));
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(kLeftPanel));
  dc.DrawRectangle(0, 0, half, h);
  dc.SetBrush(wxBrush(kRightPanel));
  dc.DrawRectangle(half, 0, w - half, h);

  dc.SetTextForeground(*wxWHITE);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

  // Headings, centred at the top of the header band, with a line under each.
  const int t = hb / 11;
  const wxFont large = m_boardFont.IsOk() ? m_boardFont : m_panel->GetFont();
  dc.SetFont(large);
  DrawTextBox(dc, wxString(Text(222)), wxRect(0, 0, half, t), wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP, false);
  DrawTextBox(dc, wxString(Text(223)), wxRect(w / 2, 0, right - w / 2, t), wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP,
              false);
  {
    wxDCPenChanger pen(dc, wxPen(*wxWHITE, 4, wxPENSTYLE_SOLID));
    dc.DrawLine(50, t, half - 50, t);
    dc.DrawLine(w / 2 + 50, t, right - 50, t);
  }

  dc.SetFont(m_boardSmallFont.IsOk() ? m_boardSmallFont : m_panel->GetFont());
  DrawTextBox(dc, wxString(Text(221)), wxRect(0, hb, right, h - hb), wxALIGN_LEFT | wxALIGN_TOP, false);

  // The two panels, broken only at their line feeds; what does not fit is
  // clipped.
  dc.SetFont(large);
  const int top = t + 20;
  DrawTextBox(dc, wxString(BoardPreparingText()), wxRect(50, top, half - 50, hb - top), wxALIGN_LEFT | wxALIGN_TOP,
              false);
  DrawTextBox(dc, wxString(BoardCalledText()), wxRect(half + 50, top, right - half - 50, hb - top),
              wxALIGN_LEFT | wxALIGN_TOP, false);
}

// ---------------------------------------------------------------------------
// Corner buttons

void CBrenvoltDlg::OnBoardMouse(wxMouseEvent& e) {
  e.Skip();
  if (m_mode == kitchen::MODE_TV) ShowCornerButtons();
}

void CBrenvoltDlg::ShowCornerButtons() {
  if (!m_started || m_ended || m_mode != kitchen::MODE_TV) return;
  // While the board waits for the database its panel is disabled, and so
  // would the buttons be: the waiting window's Exit is the way out then.
  if (m_reconnecting) return;
  const int w = m_workWidth, h = m_workHeight;
  const struct {
    int id;
    int x;
  } corner[] = {{ids::kClose, w - 166}, {ids::kMinimise, w - 332}};
  for (const auto& c : corner) {
    CRoundButton2* b = Button(c.id);
    if (!b) continue;
    b->SetSize(c.x, h - 90, 150, 60);
    b->SetParentBackground(kRightPanel);
    b->Show();
    b->Raise();
    b->Refresh();
  }
  m_cornerTicks = 0;
  m_cornerTimer.Start(kCornerTickMs);
}

bool CBrenvoltDlg::AreCornerButtonsShown() const {
  const CRoundButton2* close = Button(ids::kClose);
  const CRoundButton2* minimise = Button(ids::kMinimise);
  return close && minimise && close->IsShown() && minimise->IsShown();
}

void CBrenvoltDlg::OnCornerTick() {
  if (m_ended || m_mode != kitchen::MODE_TV) {
    m_cornerTimer.Stop();
    return;
  }
  if (++m_cornerTicks <= kCornerTicks) return;
  ShowButton(ids::kMinimise, false);
  ShowButton(ids::kClose, false);
  m_cornerTimer.Stop();
}
