// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/LanguageDlg2.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/SettingsUi.h"

namespace {

// The voice choice over a wxChoice.
class ChoiceCombo : public IVoiceCombo {
 public:
  // The wxChoice is borrowed, not owned. An adapter holds nothing but this pointer, so a new one
  // made on the stack for each use sees the same items and selection.
  explicit ChoiceCombo(wxChoice* c) : c_(c) {}
  int AddItem(const std::wstring& text) override { return c_->Append(wxString(text)); }
  void SetSelection(int index) override { c_->SetSelection(index); }
  int GetSelection() const override { return c_->GetSelection(); }
  int GetCount() const override { return static_cast<int>(c_->GetCount()); }
  std::wstring GetItemText(int index) const override { return c_->GetString(index).ToStdWstring(); }

 private:
  wxChoice* c_;
};

}  // namespace

// Builds the voice row first, then the language buttons and the title, and sizes the dialog last,
// since its size comes from the button grid. With a null parent, wxDIALOG_NO_PARENT keeps wx from
// picking another window as the parent.
CLanguageDlg2::CLanguageDlg2(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | (parent ? 0 : wxDIALOG_NO_PARENT)) {
  SetFont(wxFont(wxFontInfo(16).FaceName(L"微软雅黑")));
  // wxAutoBufferedPaintDC in OnPaint requires this style; wx then erases nothing itself, so
  // OnPaint has to supply the background.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wxColour(0x2A, 0x31, 0x40));
  wxImage bg;
  // A missing file is skipped before LoadFile can report an error; m_background then stays invalid
  // and OnPaint fills with the background colour.
  if (wxFileExists("res/bkg/bg_language.png") && bg.LoadFile("res/bkg/bg_language.png", wxBITMAP_TYPE_PNG))
    m_background = bg;
  const ButtonPicture lang = CRoundButton2::LoadPicture(L"res/button/btn_lang.png");
  const ButtonPicture menu = CRoundButton2::LoadPicture(L"res/button/btn_menu.png");

  // The template's places of the combo and the test button, in dialog units.
  m_voice = new wxChoice(this, kVoiceCombo, settings_ui::DialogUnitsToPixels(this, wxPoint(7, 19)),
                         wxSize(settings_ui::DialogUnitsToPixels(this, wxPoint(45, 0)).x, -1));
  ChoiceCombo combo(m_voice);
  FillVoiceCombo(combo);
  m_voice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnVoiceChanged(); });

  const wxPoint testAt = settings_ui::DialogUnitsToPixels(this, wxPoint(56, 19));
  m_test = settings_ui::MakeFacedButton(this, kTest, wxRect(testAt, wxSize(100, 40)), menu, menu,
                                        GetBackgroundColour());
  m_test->SetLabel(settings_ui::Text(304));
  m_test->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTestVoice(); });

  const int count = settings::Read(settings::kLanguageCount);
  // Leaving here means no title, no language buttons, no final size and no paint or key handlers.
  // ShowModal must therefore test m_tooFew, and m_title stays null.
  if (count < 2) {
    m_tooFew = true;
    return;
  }

  const int w = lang ? lang->GetWidth() : 200;
  const int h = lang ? lang->GetHeight() : 64;
  const settings_page::LanguageGrid grid = settings_page::LanguageButtonGrid(count, w, h, ScaleX(30));
  // Languages count from 1, buttons and ids from 0: language 1 takes grid.buttons[0] and id 4001,
  // language 2 takes grid.buttons[1] and id 4002.
  for (int i = 1; i <= count; ++i) {
    const settings_page::Rect& r = grid.buttons[i - 1];
    auto* b = settings_ui::MakeFacedButton(this, kFirstLanguage + i - 1, wxRect(r.x, r.y, r.w, r.h), lang, lang,
                                           GetBackgroundColour());
    b->SetLabel(wxString(settings::call_page::LanguageName(i)));
    // Every button reacts, however many there are: each is bound by itself.
    b->Bind(wxEVT_BUTTON, [this, b](wxCommandEvent&) { OnLanguageButton(b->GetLabel()); });
    m_languageButtons.push_back(b);
  }

  m_title = new wxStaticText(this, kTitle, settings_ui::Text(262));
  m_title->SetFont(wxFont(wxFontInfo(24).FaceName("Microsoft YaHei")));
  m_title->SetForegroundColour(*wxWHITE);
  m_title->SetBackgroundColour(GetBackgroundColour());
  wxSize t;
  {
    wxClientDC dc(this);
    dc.SetFont(m_title->GetFont());
    t = dc.GetTextExtent(m_title->GetLabel());
    t.IncBy(4, 4);
  }
  // Centred in the top band; where a narrow dialog (few languages) would put
  // it under the voice row, centred in the room right of the test button.
  int titleX = (grid.width - t.x) / 2;
  const int testRight = m_test->GetRect().GetRight() + 10;
  // With a grid 800 wide, a title 200 wide and testRight 320, the centred 300 would overlap, so
  // the title moves to 320 + (800 - 320 - 200) / 2 = 460. At a width of 500 that sum gives 310,
  // and max holds it at 320.
  if (titleX < testRight) titleX = std::max(testRight, testRight + (grid.width - testRight - t.x) / 2);
  m_title->SetSize(titleX, (settings_page::kLanguageTopBand - t.y) / 2, t.x, t.y);

  // The size must be set before centring, which works from the current size.
  SetSize(0, 0, grid.width, grid.height);
  CentreOnScreen();

  Bind(wxEVT_PAINT, &CLanguageDlg2::OnPaint, this);
  // The char hook sees keys before the focused child does, so Escape and Enter work wherever the
  // focus is.
  Bind(wxEVT_CHAR_HOOK, &CLanguageDlg2::OnCharHook, this);
}

int CLanguageDlg2::ShowModal() {
  if (m_tooFew) return wxID_CANCEL;
  return wxDialog::ShowModal();
}

wxString CLanguageDlg2::GetTitleText() const { return m_title ? m_title->GetLabel() : wxString(); }

void CLanguageDlg2::OnLanguageButton(const wxString& name) {
  const std::wstring language = name.ToStdWstring();
  if (language == g_Language.GetLanguageName()) {
    EndModal(wxID_CANCEL);
    return;
  }
  // The new texts are loaded before EndModal, so they are in place when the caller sees wxID_OK. A
  // failed settings write goes to m_writes but does not undo the switch.
  LOG4CPLUS_INFO(g_Logger, "language switched to " << TV_W(language));
  g_Language.LoadLanguageFile(language);
  g_Language.LoadFunctionConfig(language);
  m_writes.Check(settings::Write(settings::call_page::kLanguage, language));
  EndModal(wxID_OK);
}

void CLanguageDlg2::OnVoiceChanged() {
  ChoiceCombo combo(m_voice);
  // A failed save is reported only when a speech engine exists and an entry is selected; otherwise
  // there was no choice to save.
  if (!SaveVoiceChoice(combo) && g_pVoice && combo.GetSelection() >= 0) m_writes.Check(false);
}

void CLanguageDlg2::OnTestVoice() {
  ChangeVoice();
  SpeakText(settings_page::CallText(g_Language.GetString(295), 123));
}

void CLanguageDlg2::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // Scale needs a positive width and height. It starts from the unscaled original at each paint,
  // so repeated scaling never degrades the picture.
  if (m_background.IsOk() && size.x > 0 && size.y > 0) {
    dc.DrawBitmap(wxBitmap(m_background.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH)), 0, 0);
  } else {
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
  }
}

void CLanguageDlg2::OnCharHook(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    case WXK_ESCAPE: EndModal(wxID_CANCEL); return;
    // Enter ends with OK without loading: the wizard renews its texts and
    // takes the configured voice.
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: EndModal(wxID_OK); return;
    // Without Skip, other keys would stop here and never reach the voice list or the buttons.
    default: e.Skip();
  }
}
