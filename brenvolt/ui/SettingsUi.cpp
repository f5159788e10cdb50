// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/SettingsUi.h"

#include <wx/dcclient.h>
#include <wx/toplevel.h>

#include <algorithm>

#include <filesystem>
#include <memory>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace settings_ui {

namespace {

// Supplies the building blocks of the settings windows: fonts, labels, image buttons, body
// dragging, the launch of an external tool, and two row classes that tie controls to a stored
// setting. A row reads its setting when constructed, keeps the value in m_value, and on a press
// computes the next value, redraws and writes it, handing the result to the page's write reporter.
// Captions stay empty until ApplyTexts is called, which can be repeated after a language change.
// The controls belong to the parent window; rows hold plain pointers to them.
bool g_hostwandNoticeShown = false;

// Dragging state of one window: where the press was, relative to the
// top-level window's corner.
struct Drag {
  wxPoint offset;
  bool active = false;
};

}  // namespace

wxString ButtonFace() {
  if (!g_strButtonFont.empty()) return wxString(g_strButtonFont);
  return wxString(settings::Read(settings::kButtonFont));
}

wxPoint DialogUnitsToPixels(wxWindow* window, const wxPoint& units) {
  wxClientDC dc(window);
  dc.SetFont(window->GetFont());
  const wxSize letters = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The sample has 52 letters, so dividing by 26 gives twice the mean width, and adding 1 before
  // halving rounds it. A width of 390 gives 15, then 8, and 50 units become 50 * 8 / 4 = 100
  // pixels. The lower limit of 1 keeps units from collapsing to zero.
  const int baseX = std::max(1, (letters.x / 26 + 1) / 2);
  const int baseY = std::max(1, dc.GetCharHeight());
  return wxPoint(units.x * baseX / 4, units.y * baseY / 8);
}

wxRect DialogUnitsToPixels(wxWindow* window, const wxRect& units) {
  const wxPoint at = DialogUnitsToPixels(window, units.GetPosition());
  const wxPoint size = DialogUnitsToPixels(window, wxPoint(units.width, units.height));
  return wxRect(at.x, at.y, size.x, size.y);
}

wxFont FaceFont(int height, int weight) { return MakeLogFont(height, weight, ButtonFace()); }

wxString Text(unsigned id) { return wxString(g_Language.GetString(id)); }

wxStaticText* MakeLabel(wxWindow* parent, int id, const wxRect& rect, long align) {
  // The fixed size keeps a row's layout steady whatever the text; a text that is too long ends in
  // an ellipsis. The background is copied once, so the parent's colour must be set before its
  // labels are made.
  auto* label = new wxStaticText(parent, id, wxString(), rect.GetPosition(), rect.GetSize(),
                                 align | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  label->SetForegroundColour(*wxWHITE);
  label->SetBackgroundColour(parent->GetBackgroundColour());
  return label;
}

void SetLabelText(wxStaticText* label, const wxString& text) {
  if (!label) return;
  // The label ends up visible even if it was hidden before the call.
  label->Hide();
  label->SetLabel(text);
  label->Show();
}

CRoundButton2* MakeImageButton(wxWindow* parent, int id, const wxRect& rect, const std::wstring& picture,
                               const wxColour& back, const wxFont& font) {
  auto* b = new CRoundButton2(parent, id, wxString(), rect.GetPosition(), rect.GetSize());
  b->LoadImages(picture);
  b->SetTextColor(*wxWHITE);
  b->SetParentBackground(back);
  // The default wxNullFont is not valid, so the button then keeps the font it was created with.
  if (font.IsOk()) b->SetFont(font);
  return b;
}

CRoundButton2* MakeFacedButton(wxWindow* parent, int id, const wxRect& rect, ButtonPicture normal,
                               ButtonPicture pressed, const wxColour& back) {
  auto* b = new CRoundButton2(parent, id, wxString(), rect.GetPosition(), rect.GetSize());
  b->SetImages(std::move(normal), std::move(pressed));
  b->SetTextColor(*wxWHITE);
  b->SetParentBackground(back);
  return b;
}

void EnableBodyDrag(wxWindow* window) {
  // The handlers share this state through the pointer, which lives as long as they stay bound;
  // each call of EnableBodyDrag has its own.
  auto drag = std::make_shared<Drag>();
  window->Bind(wxEVT_LEFT_DOWN, [window, drag](wxMouseEvent& e) {
    wxWindow* top = wxGetTopLevelParent(window);
    if (!top) return;
    // Keeps the grabbed point under the pointer: a press at screen (500, 300) on a window at (400,
    // 250) stores (100, 50), and moving to (520, 310) puts the window at (420, 260).
    drag->offset = window->ClientToScreen(e.GetPosition()) - top->GetPosition();
    drag->active = true;
    // Capture keeps the motion and release events coming when the pointer leaves the window.
    if (!window->HasCapture()) window->CaptureMouse();
  });
  window->Bind(wxEVT_MOTION, [window, drag](wxMouseEvent& e) {
    if (!drag->active || !e.LeftIsDown()) return;
    if (wxWindow* top = wxGetTopLevelParent(window)) top->Move(window->ClientToScreen(e.GetPosition()) - drag->offset);
  });
  auto stop = [window, drag] {
    drag->active = false;
    if (window->HasCapture()) window->ReleaseMouse();
  };
  window->Bind(wxEVT_LEFT_UP, [stop](wxMouseEvent&) { stop(); });
  // The capture is already gone here, so only the flag is cleared; ReleaseMouse must not be called
  // without it.
  window->Bind(wxEVT_MOUSE_CAPTURE_LOST, [drag](wxMouseCaptureLostEvent&) { drag->active = false; });
}

std::wstring ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path().wstring();
  return std::filesystem::current_path(ec).wstring();
}

int StartHostwand() {
  const std::filesystem::path folder(ProgramFolder());
  const pid_t pid = proc::StartDetached(folder, "Hostwand");
  if (pid > 0) {
    LOG4CPLUS_INFO(g_Logger, "server-address tool started: " << (folder / "Hostwand").string());
    return pid;
  }
  // StartDetached has logged why; the cook is told once, not at every tap.
  if (!g_hostwandNoticeShown) {
    // Set before the message appears, so a tap handled while it is open cannot bring up a second
    // one.
    g_hostwandNoticeShown = true;
    const std::wstring path = (folder / "Hostwand").wstring();
    // Any language other than English gets the Chinese text.
    ShowMessage(g_Language.GetLanguageName() == L"English"
                    ? text::Format(L"The server-address tool %s cannot be started. Please tell the installer.",
                                   path.c_str())
                    : text::Format(L"无法启动服务器设置工具 %s，请通知安装人员。", path.c_str()),
                nullptr);
  }
  return -1;
}

void ResetHostwandNotice() { g_hostwandNoticeShown = false; }

// ---- number rows ----

NumberRow::NumberRow(wxWindow* page, const settings_page::NumberSetting& setting, int y, const Ids& ids,
                     unsigned captionText, unsigned suffix, settings_page::WriteReporter& writes)
    : m_setting(setting), m_writes(writes), m_captionText(captionText), m_suffix(suffix) {
  // The row keeps references to the setting and the reporter, and its button handlers capture
  // this, so both objects must outlive the row and the row must stay at its address while the
  // buttons exist.
  const wxColour back = page->GetBackgroundColour();
  m_caption = MakeLabel(page, ids.caption, wxRect(kCaptionX, y + 10, kCaptionW, 30));
  // From kControlX = 240 the controls span 240-288 (minus), 296-396 (value), 404-452 (plus) and
  // 466-586 (reset).
  m_minus = MakeImageButton(page, ids.minus, wxRect(kControlX, y, 48, 48), L"res/button/btn_decr.png", back);
  m_label = MakeLabel(page, ids.value, wxRect(kControlX + 56, y + 10, 100, 30), wxALIGN_CENTRE_HORIZONTAL);
  m_plus = MakeImageButton(page, ids.plus, wxRect(kControlX + 164, y, 48, 48), L"res/button/btn_incr.png", back);
  // Both conditions are needed: a setting with a reset still gets no button when the page passes
  // id 0, and m_reset then stays null.
  if (setting.reset && ids.reset != 0) {
    m_reset = MakeImageButton(page, ids.reset, wxRect(kControlX + 226, y + 6, 120, 36), L"res/button/btn_round.png",
                              back, FaceFont(20));
    m_reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Set(settings_page::Reset(m_setting, m_value)); });
  }
  m_minus->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Set(settings_page::Minus(m_setting, m_value)); });
  m_plus->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Set(settings_page::Plus(m_setting, m_value)); });
  // What the screen takes of the file's value; written only when changed.
  m_value = settings_page::Shown(setting, settings::Read(setting.key));
  ShowValue();
}

void NumberRow::ApplyTexts() {
  SetLabelText(m_caption, Text(m_captionText));
  if (m_reset) {
    m_reset->SetLabel(Text(269));
    m_reset->Refresh();
  }
  // The suffix comes from the language table too, so the value is drawn again.
  ShowValue();
}

// The display changes before the write, so a failed write leaves the new value on screen and as
// the base of the next press. There is no comparison with the old value: a press that leaves it
// unchanged still writes.
void NumberRow::Set(int value) {
  m_value = value;
  ShowValue();
  m_writes.Check(settings::Write(m_setting.key, m_value));
}

void NumberRow::ShowValue() {
  SetLabelText(m_label, wxString::Format("%d", m_value) + (m_suffix ? Text(m_suffix) : wxString()));
}

// ---- toggles ----

ToggleRow::ToggleRow(wxWindow* page, const settings::IntKey& key, settings_page::ToggleRule rule,
                     const wxRect& caption, const wxPoint& toggleAt, int captionId, int toggleId,
                     unsigned captionText, settings_page::WriteReporter& writes)
    : m_key(key), m_rule(rule), m_writes(writes), m_captionText(captionText) {
  m_on = CRoundButton2::LoadPicture(L"res/button/btn_onoff.png");
  m_off = CRoundButton2::LoadPicture(L"res/button/btn_onoff_.png");
  m_caption = MakeLabel(page, captionId, caption);
  m_toggle = MakeFacedButton(page, toggleId, wxRect(toggleAt, wxSize(96, 48)), m_on, m_off,
                             page->GetBackgroundColour());
  // The raw number is kept as read; whether it means on or off is decided by m_rule through IsOn.
  m_value = settings::Read(key);
  ShowFaces();
  m_toggle->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    m_value = settings_page::Toggle(m_rule, m_value);
    ShowFaces();
    m_writes.Check(settings::Write(m_key, m_value));
  });
}

// The resting face shows the present state and the pressed face the opposite one. The pictures are
// passed as copies, so m_on and m_off remain usable for the next swap.
void ToggleRow::ShowFaces() {
  if (IsOn())
    m_toggle->SetImages(m_on, m_off);
  else
    m_toggle->SetImages(m_off, m_on);
  m_toggle->Refresh();
}

void ToggleRow::ApplyTexts() { SetLabelText(m_caption, Text(m_captionText)); }

}  // namespace settings_ui
