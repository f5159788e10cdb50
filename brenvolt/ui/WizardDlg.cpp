// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/WizardDlg.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/LanguageDlg2.h"
#include "brenvolt/ui/SettingDlg2.h"
#include "brenvolt/ui/SettingsUi.h"
#include "brenvolt/ui/UiDrawing.h"

namespace {

const char* ModeName(int mode) {
  switch (mode) {
    case 0: return "kitchen display";
    case 1: return "pass display";
    case 2: return "TV call board";
    default: return "none";
  }
}

}  // namespace

// The wizard constructed last, or null once that one is destroyed.
CWizardDlg* CWizardDlg::s_current = nullptr;

// Blocks until the wizard closes. Both the OK result and a mode from 0 to 2 are required; anything
// else returns kWizardExit. The mode is read while the wizard still exists, as it is destroyed on
// return.
int RunStartupWizard(wxWindow* parent, CDBManager* db) {
  CWizardDlg wizard(parent, db);
  const int result = wizard.ShowModal();
  const int mode = wizard.GetMode();
  if (result != wxID_OK || mode < 0 || mode > 2) {
    LOG4CPLUS_INFO(g_Logger, "start-up wizard closed: the program ends");
    return kWizardExit;
  }
  LOG4CPLUS_INFO(g_Logger, "start-up wizard: " << ModeName(mode) << " chosen");
  return mode;
}

// ---------------------------------------------------------------------------
// Mode tile

CChooseModeDlg::CChooseModeDlg(CWizardDlg* wizard, int mode)
    : wxWindow(wizard, wxID_ANY, wxDefaultPosition, wxSize(270, 320), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_wizard(wizard), m_nMode(mode) {
  // wxAutoBufferedPaintDC in OnPaint requires this style; OnPaint must therefore fill the whole
  // tile itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(settings_ui::kWizardBack);
  const char* file = mode == 0 ? "res/bkg/ixo.png" : mode == 2 ? "res/bkg/tv.png" : nullptr;
  wxImage picture;
  // The file is checked first because LoadFile reports a missing one through wx's log. Without a
  // picture the tile is drawn on the plain background colour.
  if (file && wxFileExists(file) && picture.LoadFile(file, wxBITMAP_TYPE_PNG)) m_picture = picture;
  m_titleFont = settings_ui::FaceFont(28, 400);
  m_descriptionFont = settings_ui::FaceFont(20, 400);
  ApplyTexts();
  Bind(wxEVT_PAINT, &CChooseModeDlg::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CChooseModeDlg::OnLeftDown, this);
  // The second of two quick presses arrives as a double click, not as another button-down, and
  // would otherwise be lost.
  Bind(wxEVT_LEFT_DCLICK, &CChooseModeDlg::OnLeftDown, this);
}

void CChooseModeDlg::ApplyTexts() {
  // A tile of any other mode keeps the texts it has.
  if (m_nMode == 0) {
    m_title = settings_ui::Text(245);
    m_description = settings_ui::Text(246);
  } else if (m_nMode == 2) {
    m_title = settings_ui::Text(247);
    m_description = settings_ui::Text(248);
  }
  Refresh();
}

void CChooseModeDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (m_picture.IsOk() && size.x > 0 && size.y > 0) {
    // The scaled copy is remade only when the tile's size changes, and from the original picture,
    // so repeated resizing does not add up losses.
    if (!m_scaled.IsOk() || m_scaled.GetSize() != size)
      m_scaled = wxBitmap(m_picture.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    dc.DrawBitmap(m_scaled, 0, 0);
  } else {
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
  }
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(*wxWHITE);
  // Below the pictogram: the title centred, the description under it.
  const int margin = size.x / 12;
  dc.SetFont(m_titleFont);
  // At 270 x 320 the margin is 22 and the title starts at 192. The description starts at 240 and
  // is 80 high, which ends exactly at the lower edge.
  DrawTextBox(dc, m_title, wxRect(margin, size.y * 60 / 100, size.x - 2 * margin, 40), wxALIGN_CENTER, false);
  dc.SetFont(m_descriptionFont);
  DrawTextBox(dc, m_description, wxRect(margin, size.y * 60 / 100 + 48, size.x - 2 * margin, size.y * 25 / 100),
              wxALIGN_LEFT | wxALIGN_TOP, true);
}

void CChooseModeDlg::OnLeftDown(wxMouseEvent&) { m_wizard->PostChooseMode(m_nMode); }

// ---------------------------------------------------------------------------
// Wizard

CWizardDlg::CWizardDlg(wxWindow* parent, CDBManager* db)
    : wxDialog(parent, wxID_ANY, "Brenvolt", wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxWANTS_CHARS | (parent ? 0 : wxDIALOG_NO_PARENT)),
      m_db(db) {
  s_current = this;
  // Must precede InitControls, which converts dialog units by this font. ApplyTexts in turn needs
  // the buttons, labels and tiles that InitControls makes.
  SetFont(wxFont(wxFontInfo(14).FaceName(L"微软雅黑")));
  SetBackgroundColour(settings_ui::kWizardBack);
  SetSize(0, 0, kWidth, kHeight);
  CentreOnScreen();
  InitControls();
  ApplyTexts();
  settings_ui::EnableBodyDrag(this);
  // The hook sees a key before the focused child does, so Enter cannot press a focused button.
  Bind(wxEVT_CHAR_HOOK, &CWizardDlg::OnCharHook, this);
}

CWizardDlg::~CWizardDlg() {
  // Leaves the pointer alone if a later wizard has already taken it.
  if (s_current == this) s_current = nullptr;
}

void CWizardDlg::InitControls() {
  m_labelFont = settings_ui::FaceFont(20);
  m_titleFont = settings_ui::FaceFont(34);
  const struct {
    int id;
    int x;
  } buttons[] = {{kLanguage, 320}, {kServer, 536}, {kSettings, 644}, {kClose, 752}};
  for (const auto& b : buttons) {
    CRoundButton2* button = settings_ui::MakeImageButton(this, b.id, wxRect(b.x, 596, 90, 36),
                                                         L"res/button/btn_round.png", settings_ui::kWizardBack,
                                                         m_labelFont);
    m_buttons[b.id] = button;
  }
  m_buttons[kLanguage]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLanguage(); });
  m_buttons[kSettings]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSettings(); });
  m_buttons[kServer]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnServer(); });
  // RunStartupWizard turns this result into kWizardExit.
  m_buttons[kClose]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });

  // The three plain mode buttons exist hidden; nothing shows them.
  const int modeIds[3] = {kModeKitchen, kModePass, kModeTv};
  const wchar_t* captions[3] = {L"Ixo", L"Eqo", L"TV"};
  for (int m = 0; m < 3; ++m) {
    m_modeButtons[m] = new wxButton(this, modeIds[m], wxString(captions[m]));
    m_modeButtons[m]->Hide();
    // The loop variable m is captured by value, since it is gone by the time a handler runs.
    m_modeButtons[m]->Bind(wxEVT_BUTTON, [this, m](wxCommandEvent&) { ChooseMode(m); });
  }

  const int modes[2] = {0, 2};
  const int xs[2] = {225, 657};
  for (int i = 0; i < 2; ++i) {
    m_tiles[i] = new CChooseModeDlg(this, modes[i]);
    m_tiles[i]->SetSize(xs[i], 170, 270, 320);
    m_tiles[i]->Show();
  }

  // Labels at the template's places, in dialog units of the wizard's font.
  const wxRect title = settings_ui::DialogUnitsToPixels(this, wxRect(152, 28, 113, 19));
  m_title = settings_ui::MakeLabel(this, kTitle, title, wxALIGN_CENTRE_HORIZONTAL);
  m_title->SetFont(m_titleFont);
  wxRect version = settings_ui::DialogUnitsToPixels(this, wxRect(342, 7, 69, 8));
  // A face wider than the template's keeps the label inside the window.
  version.height = std::max(version.height, m_labelFont.GetPixelSize().y + 6);
  // Moves the label left where needed, to end 12 pixels before the window's right edge: one 100
  // wide gets x = kWidth - 112.
  if (version.GetRight() > kWidth - 12) version.x = kWidth - 12 - version.width;
  m_version = settings_ui::MakeLabel(this, kVersion, version, wxALIGN_RIGHT);
  m_version->SetFont(m_labelFont);
  m_version->SetLabel("Z2407.25.3.1");
}

// Runs at construction and again after a language change, so every caption that follows the
// language belongs here. The version label is not renewed.
void CWizardDlg::ApplyTexts() {
  settings_ui::SetLabelText(m_title, settings_ui::Text(250));
  const struct {
    int id;
    unsigned text;
  } captions[] = {{kLanguage, 251}, {kSettings, 145}, {kClose, 143}, {kServer, 216}};
  for (const auto& c : captions) {
    // The ids must be among those made in InitControls, as the button is used without a null
    // check.
    m_buttons[c.id]->SetLabel(settings_ui::Text(c.text));
    m_buttons[c.id]->Refresh();
  }
  for (CChooseModeDlg* tile : m_tiles) tile->ApplyTexts();
}

CRoundButton2* CWizardDlg::Button(int id) const {
  // Looks up with find, because operator[] would add an empty entry for an unknown id.
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

void CWizardDlg::PostChooseMode(int mode) {
  // As a posted message: the tile's press handler returns first.
  CallAfter([this, mode] { ChooseMode(mode); });
}

void CWizardDlg::ChooseMode(int mode) {
  // Two quick taps post two calls. The first sets m_chosen and ends the dialog; the second returns
  // here, so the first choice stands and EndModal is not called twice. IsModal also drops a choice
  // that arrives after the wizard was cancelled.
  if (m_chosen || !IsModal()) return;
  m_chosen = true;
  m_nMode = mode;
  EndModal(wxID_OK);
}

void CWizardDlg::OnLanguage() {
  CLanguageDlg2 dlg(this);
  // Any result but OK leaves the captions as they are and skips ChangeVoice.
  if (dlg.ShowModal() != wxID_OK) return;
  ApplyTexts();
  ChangeVoice();
}

void CWizardDlg::OnSettings() {
  // The dialog's result is not used; the wizard simply continues when it closes.
  CSettingDlg2 dlg(this, m_db);
  dlg.ShowModal();
}

void CWizardDlg::OnServer() { settings_ui::StartHostwand(); }

void CWizardDlg::OnCharHook(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    // Only a tile chooses a mode: Enter must not end the wizard without one.
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return;
    // Returning without Skip() consumes the key. Escape ends the wizard just as the close button
    // does, while keys not listed here go on to the focused control.
    case WXK_ESCAPE: EndModal(wxID_CANCEL); return;
    default: e.Skip();
  }
}
