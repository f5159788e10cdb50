// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/StringInputDlg.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/SettingsUi.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

constexpr const wchar_t* kDefaultPageFile = L"Page/IDD_STRING.ini";
constexpr const wchar_t* kBackgroundFile = L"res/string.png";
constexpr const char* kHandwritingTool = "Scribalo";
// The edit line above the keys; a box without keys still shows it whole.
constexpr int kEditLeft = 10, kEditTop = 10, kEditHeight = 40, kMinClientWidth = 300;

wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Texts accepted by OK in modal mode: the modal entry's completion offers them.
wxArrayString& ModalHistory() {
  static wxArrayString history;
  return history;
}

}  // namespace

// ---------------------------------------------------------------------------
// PageButtons

PageButtons::~PageButtons() {
  for (CRoundButton2* b : m_buttons) b->Destroy();
  m_buttons.clear();
}

PageRect PageButtons::Load(const std::wstring& pageFile, wxWindow* parent) {
  const keypage::KeyPage page = keypage::ReadKeyPage(pageFile);
  if (page.keys.empty()) LOG4CPLUS_WARN(g_Logger, "key page " << TV_W(pageFile) << " has no keys");
  for (const PageButtonDef& def : page.keys) CreateButton(def, parent);
  return page.bounds;
}

CRoundButton2* PageButtons::CreateButton(const PageButtonDef& def, wxWindow* parent) {
  const wxFont font = MakeLogFont(ScaleY(def.FontHeightDesign()), def.Weight(), wxString(def.Face()));
  auto* b = new CRoundButton2(parent, def.command, wxString(def.caption), wxPoint(def.rect.left, def.rect.top),
                              wxSize(def.rect.Width(), def.rect.Height()));
  b->Hide();
  m_buttons.push_back(b);
  if (!def.image.empty()) {
    ButtonPicture normal = CRoundButton2::LoadPicture(def.image);
    if (normal) b->SetImages(normal, CRoundButton2::LoadPicture(def.PressedImage()));
  }
  if (def.command == -1) b->Disable();
  b->SetFont(font);
  b->SetTextColor(ToColour(def.textColor));
  b->SetCaptionMode(def.captionPlacement);
  b->Show();
  b->Refresh();
  return b;
}

CRoundButton2* PageButtons::Find(int command) const {
  for (CRoundButton2* b : m_buttons)
    if (b->GetId() == command) return b;
  return nullptr;
}

// ---------------------------------------------------------------------------
// StringInputDlg

StringInputDlg::StringInputDlg() : m_pauseTimer(this, kPauseTimer) {}

StringInputDlg::~StringInputDlg() { m_pauseTimer.Stop(); }

bool StringInputDlg::Create(wxWindow* parent) {
  // 1. The window, hidden, with its title.
  if (!wxDialog::Create(parent, IDD, wxString(m_caption), wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
    LOG4CPLUS_ERROR(g_Logger, "the text-entry window cannot be created");
    return false;
  }
  m_modal = m_searchMode == 0;

  // 2-4. The keys, and the box as large as they need.
  if (m_pageFile.empty()) m_pageFile = kDefaultPageFile;
  const PageRect extent = m_keys.Load(m_pageFile, this);
  const wxSize client(std::max(extent.right + kMarginRight, kMinClientWidth),
                      std::max(extent.bottom + kMarginBottom, kEditTop + kEditHeight + kMarginBottom));
  SetClientSize(client);
  PlaceOnScreen();

  // 5. The language's captions of the keys.
  g_Language.ApplyDialogTexts(this, L"IDD_STRING", true);

  // 6. The background, drawn stretched over the client area.
  {
    wxLogNull quiet;
    wxImage image;
    if (std::filesystem::exists(std::filesystem::path(kBackgroundFile)) && image.LoadFile(wxString(kBackgroundFile)) &&
        image.IsOk()) {
      m_backgroundWidth = image.GetWidth();
      m_backgroundHeight = image.GetHeight();
      m_background = wxBitmap(image.Scale(client.x, client.y, wxIMAGE_QUALITY_HIGH));
    }
  }
  for (CRoundButton2* b : m_keys.Buttons()) {
    if (m_background.IsOk())
      b->SetParentBackground(m_background);
    else
      b->SetParentBackground(GetBackgroundColour());
    b->Refresh();
  }

  // 7. The edit line: no suggestions in search mode, the texts taken before
  // in modal mode.
  m_edit = new wxTextCtrl(this, IDC_EDIT, wxString(), wxPoint(kEditLeft, kEditTop),
                          wxSize(client.x - 2 * kEditLeft, kEditHeight), wxBORDER_SIMPLE);
  m_edit->SetFont(MakeLogFont(ScaleY(28), 400, wxS("Arial")));
  m_edit->AutoComplete(m_modal ? ModalHistory() : wxArrayString());

  // 8. The text member, selected whole, with the focus.
  m_edit->ChangeValue(wxString(m_text));
  m_edit->SetSelection(-1, -1);
  m_edit->SetFocus();

  m_edit->Bind(wxEVT_TEXT, &StringInputDlg::OnTextChanged, this);
  m_edit->Bind(wxEVT_CHAR, &StringInputDlg::OnChar, this);
  m_edit->Bind(wxEVT_KEY_DOWN, &StringInputDlg::OnKeyDown, this);
  Bind(wxEVT_CHAR_HOOK, &StringInputDlg::OnCharHook, this);
  Bind(wxEVT_TIMER, &StringInputDlg::OnPauseTimer, this, kPauseTimer);
  Bind(wxEVT_BUTTON, &StringInputDlg::OnKey, this);
  Bind(wxEVT_PAINT, &StringInputDlg::OnPaint, this);
  Bind(wxEVT_CLOSE_WINDOW, &StringInputDlg::OnCloseBox, this);
  Bind(wxEVT_SHOW, &StringInputDlg::OnShowEvent, this);
  return true;
}

void StringInputDlg::PlaceOnScreen() {
  int display = GetParent() ? wxDisplay::GetFromWindow(GetParent()) : wxNOT_FOUND;
  if (display == wxNOT_FOUND) display = 0;
  wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  if (area.IsEmpty()) area = wxRect(0, 0, 1024, 768);
  const wxSize size = GetSize();
  const int x = std::max(area.x, std::min(kLeft, area.GetRight() + 1 - size.x));
  const int y = std::max(area.y, std::min(kTop, area.GetBottom() + 1 - size.y));
  Move(x, y);
}

bool StringInputDlg::SetControlText(int controlId, const std::wstring& text) {
  CRoundButton2* b = m_keys.Find(controlId);
  if (!b) return false;
  b->SetLabel(wxString(text));
  b->Refresh();
  return true;
}

void StringInputDlg::ShowBox() {
  m_open = true;
  Show();
  Raise();
  FocusEdit();
}

void StringInputDlg::ShowWithText(const std::wstring& text) {
  // A change like a typed one: a single key pressed and left is searched too.
  m_edit->SetValue(wxString(text));
  m_edit->SetInsertionPointEnd();
  ShowBox();
}

void StringInputDlg::TypeFromOutside(wchar_t c) {
  if (c == L'\b') {
    OnCommand(3108);  // the Backspace key
    return;
  }
  if (keypage::IsSwallowedChar(c)) return;
  const keypage::EditState before = CurrentEdit();
  FocusEdit();
  PutEdit(keypage::TypeChar(before, c));
}

void StringInputDlg::HideBox(bool stopPause) {
  if (stopPause) {
    m_pauseTimer.Stop();
    m_pause.Cancel();
  }
  HideToParent();
}

void StringInputDlg::HideToParent() {
  if (!m_open) return;
  m_open = false;
  Hide();
  // The keyboard (a scanner) types to the main window again, so that the next
  // scan opens the box there.
  if (wxWindow* parent = GetParent()) parent->Raise();
}

int StringInputDlg::RunModal() {
  m_edit->SetFocus();
  return ShowModal();
}

void StringInputDlg::FocusEdit() {
  if (!m_edit) return;
  // The toolkit selects the whole line when the edit takes the focus; the
  // cook's caret or selection is kept instead.
  const keypage::EditState s = CurrentEdit();
  m_edit->SetFocus();
  PutEdit(s);
}

keypage::EditState StringInputDlg::CurrentEdit() const {
  keypage::EditState s;
  s.text = m_edit->GetValue().ToStdWstring();
  m_edit->GetSelection(&s.from, &s.to);
  if (s.from == s.to) s.from = s.to = m_edit->GetInsertionPoint();
  return s;
}

void StringInputDlg::PutEdit(const keypage::EditState& state) {
  if (m_edit->GetValue().ToStdWstring() != state.text) m_edit->SetValue(wxString(state.text));  // a change
  if (state.from == state.to)
    m_edit->SetInsertionPoint(state.from);
  else
    m_edit->SetSelection(state.from, state.to);
}

void StringInputDlg::OnCommand(int id) {
  std::wstring caption;
  if (id >= 3263 && id <= 3265)
    if (CRoundButton2* b = m_keys.Find(id)) caption = b->GetLabel().ToStdWstring();
  const keypage::EditState before = CurrentEdit();
  FocusEdit();
  const keypage::KeyResult r = keypage::ApplyKeyCommand(id, before, caption);
  switch (r.action) {
    case keypage::KeyAction::Edit: PutEdit(r.state); return;
    case keypage::KeyAction::Confirm:
      if (m_modal) {
        OnOK();
        return;
      }
      Confirm(false);
      return;
    case keypage::KeyAction::ConfirmHide: OnOK(); return;
    case keypage::KeyAction::Cancel: OnCancel(); return;
    case keypage::KeyAction::Handwriting: StartHandwriting(); break;
    case keypage::KeyAction::SwitchLayout:
      LOG4CPLUS_INFO(g_Logger, "keyboard layout key: the layout is switched by the desktop's own keys here");
      break;
    case keypage::KeyAction::None: break;
  }
  PutEdit(before);
}

void StringInputDlg::Confirm(bool hide) {
  const bool quick = m_pause.IsQuick();
  m_text = m_edit->GetValue().ToStdWstring();
  if (!m_text.empty()) {
    m_pauseTimer.Stop();
    m_pause.Cancel();
    if (m_onSearch) m_onSearch(true, quick);
    m_edit->SetValue(wxString());  // a change: the pause that follows finds it empty
  }
  if (hide) HideToParent();
}

void StringInputDlg::OnOK() {
  if (!m_modal) {
    Confirm(true);
    return;
  }
  m_text = m_edit->GetValue().ToStdWstring();
  if (m_maxLength > 0 && static_cast<int>(m_text.size()) > m_maxLength) return;
  if (!m_text.empty() && ModalHistory().Index(wxString(m_text)) == wxNOT_FOUND) ModalHistory().Add(wxString(m_text));
  if (IsModal()) EndModal(wxID_OK);
}

void StringInputDlg::OnCancel() {
  if (!m_modal) {
    // The text stays; a pause still awaited is reported as usual.
    HideToParent();
    return;
  }
  if (IsModal()) EndModal(wxID_CANCEL);
}

void StringInputDlg::StartHandwriting() {
  const std::filesystem::path folder(settings_ui::ProgramFolder());
  if (proc::StartDetached(folder, kHandwritingTool) > 0)
    LOG4CPLUS_INFO(g_Logger, "hand-writing input started: " << (folder / kHandwritingTool).string());
  // A missing tool has been logged by StartDetached; the box goes on.
}

void StringInputDlg::OnTextChanged(wxCommandEvent&) {
  if (m_modal) return;
  m_pause.Changed();
  m_pauseTimer.StartOnce(static_cast<int>(keypage::TypingPause::kPause.count()));
}

void StringInputDlg::OnChar(wxKeyEvent& e) {
  const wxChar c = e.GetUnicodeKey();
  if (c != WXK_NONE && keypage::IsSwallowedChar(static_cast<wchar_t>(c))) return;
  e.Skip();
}

void StringInputDlg::OnKeyDown(wxKeyEvent& e) {
  // Stopped at the key press already: GTK would otherwise remove the
  // selection that the swallowed character was to replace. The raw code is
  // the key's symbol with Shift applied, which for these characters is
  // their own code.
  const unsigned raw = e.GetRawKeyCode();
  if (raw < 0x80 && keypage::IsSwallowedChar(static_cast<wchar_t>(raw))) return;
  e.Skip();
}

void StringInputDlg::OnShowEvent(wxShowEvent& e) {
  e.Skip();
  // A box opened and closed again before the display had shown it reports
  // the late showing; it stays hidden.
  if (e.IsShown() && !m_open && !m_modal)
    CallAfter([this] {
      if (!m_open && IsShown()) Hide();
    });
}

void StringInputDlg::OnCharHook(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: OnOK(); return;
    case WXK_ESCAPE: OnCancel(); return;
    default: e.Skip(); return;
  }
}

void StringInputDlg::OnPauseTimer(wxTimerEvent&) {
  if (m_modal) return;
  if (!m_pause.TakePause()) {
    // Early tick: wait for the rest of the pause.
    if (m_pause.IsPending())
      m_pauseTimer.StartOnce(std::max(1, static_cast<int>(m_pause.Remaining().count())));
    return;
  }
  m_text = m_edit->GetValue().ToStdWstring();
  if (!m_text.empty() && m_onSearch) m_onSearch(false, false);
}

void StringInputDlg::OnKey(wxCommandEvent& e) {
  if (m_keys.Find(e.GetId()) == nullptr) {
    e.Skip();
    return;
  }
  OnCommand(e.GetId());
}

void StringInputDlg::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (m_background.IsOk()) dc.DrawBitmap(m_background, 0, 0, false);
}

void StringInputDlg::OnCloseBox(wxCloseEvent& e) {
  if (!m_modal) {
    // The main window owns the search box: its close box only hides it.
    OnCancel();
    return;
  }
  if (IsModal()) {
    EndModal(wxID_CANCEL);
    return;
  }
  e.Skip();
}
