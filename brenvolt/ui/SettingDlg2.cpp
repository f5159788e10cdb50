// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/SettingDlg2.h"

#include <wx/panel.h>

#include "brenvolt/ui/GeneralSettingDlg.h"
#include "brenvolt/ui/SettingsUi.h"
#include "brenvolt/ui/VoiceSettingDlg.h"

// Creates all tabs and pages once as children of the dialog, so changing tabs only shows and hides
// windows and rebuilds nothing. The two built pages share this dialog's write reporter by
// reference. SelectTab touches all the pages and tab buttons, so the constructor calls it only
// after the last of them exists. Back and the key hook both leave through EndModal, so the dialog
// is meant to run under ShowModal.
CSettingDlg2::CSettingDlg2(wxWindow* parent, CDBManager* db)
    : wxDialog(parent, wxID_ANY, "Brenvolt", wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxWANTS_CHARS | (parent ? 0 : wxDIALOG_NO_PARENT)) {
  SetFont(wxFont(wxFontInfo(14).FaceName(L"微软雅黑")));
  SetBackgroundColour(settings_ui::kContainerBack);
  SetSize(0, 0, kWidth, kHeight);
  CentreOnScreen();

  m_selected = CRoundButton2::LoadPicture(L"res/button/btn_rect.png");
  m_other = CRoundButton2::LoadPicture(L"res/button/btn_rect_.png");
  // The loop index doubles as the Tab value, so both arrays must keep the order of that enum; the
  // window ids do not follow it.
  const int tabIds[3] = {kGeneralTab, kCallTab, kHotKeysTab};
  const unsigned tabTexts[3] = {253, 302, 254};
  const wxFont font = settings_ui::FaceFont(20);
  for (int i = 0; i < 3; ++i) {
    m_tabs[i] = settings_ui::MakeFacedButton(this, tabIds[i], wxRect(0, 48 * (i + 1), 240, 48), m_other, m_selected,
                                             settings_ui::kContainerBack);
    m_tabs[i]->SetFont(font);
    m_tabs[i]->SetLabel(settings_ui::Text(tabTexts[i]));
    const Tab tab = static_cast<Tab>(i);
    m_tabs[i]->Bind(wxEVT_BUTTON, [this, tab](wxCommandEvent&) { SelectTab(tab); });
  }
  // Nothing shows the Hot keys tab or its page.
  m_tabs[kHotKeys]->Hide();

  // The page takes what the 240-pixel tab column leaves: 1152 - 240 = 912 wide and the full 648
  // high.
  const wxRect page(240, 0, kWidth - 240, kHeight);
  m_hotKeys = new wxPanel(this, 1130, page.GetPosition(), page.GetSize());
  m_hotKeys->SetBackgroundColour(settings_ui::kWizardBack);
  m_hotKeys->Hide();
  m_call = new CVoiceSettingDlg(this, page, m_writes);
  m_call->Hide();
  m_general = new CGeneralSettingDlg(this, page, db, m_writes);

  m_back = settings_ui::MakeImageButton(this, kBack, wxRect(30, 576, 180, 36), L"res/button/btn_round.png",
                                        settings_ui::kContainerBack, font);
  m_back->SetLabel(settings_ui::Text(255));
  m_back->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });

  SelectTab(kGeneral);
  settings_ui::EnableBodyDrag(this);
  Bind(wxEVT_CHAR_HOOK, &CSettingDlg2::OnCharHook, this);
}

void CSettingDlg2::SelectTab(Tab tab) {
  m_tab = tab;
  m_general->Show(tab == kGeneral);
  m_call->Show(tab == kCall);
  m_hotKeys->Show(tab == kHotKeys);
  for (int i = 0; i < 3; ++i) {
    // The chosen tab rests on the selected picture and the others on the plain one; the pressed
    // face is the opposite picture in both cases.
    if (i == tab)
      m_tabs[i]->SetImages(m_selected, m_other);
    else
      m_tabs[i]->SetImages(m_other, m_selected);
    m_tabs[i]->Refresh();
  }
}

void CSettingDlg2::OnCharHook(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: EndModal(wxID_OK); return;
    case WXK_ESCAPE: EndModal(wxID_CANCEL); return;
    // The hook sees keys before the focused control does; without Skip they would never get there.
    default: e.Skip();
  }
}
