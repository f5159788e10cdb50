// The settings container of the start-up wizard: tab buttons down the left
// side (General, Call settings; the Hot keys tab exists hidden, as nothing
// shows it) and one page at a time on the right. Every change a page makes
// is written to config.ini at once; Back, Enter and Esc close the container
// and keep every change. A failed write is shown once per opening.
#pragma once

#include <wx/dialog.h>

#include "brenvolt/core/SettingsPageLogic.h"
#include "brenvolt/ui/ImageButton.h"

class CDBManager;
class CGeneralSettingDlg;
class CVoiceSettingDlg;

class CSettingDlg2 : public wxDialog {
 public:
  enum : int { kGeneralTab = 1127, kCallTab = 1131, kHotKeysTab = 1128, kBack = 1129 };
  enum Tab { kGeneral = 0, kCall = 1, kHotKeys = 2 };
  static constexpr int kWidth = 1152, kHeight = 648;

  // db: the main window's database manager for the general page's print
  // classes and devices (null: the page lists none).
  CSettingDlg2(wxWindow* parent, CDBManager* db);

  void SelectTab(Tab tab);
  Tab SelectedTab() const { return m_tab; }
  CRoundButton2* TabButton(Tab tab) const { return m_tabs[tab]; }
  CRoundButton2* BackButton() const { return m_back; }
  CGeneralSettingDlg* GeneralPage() const { return m_general; }
  CVoiceSettingDlg* CallPage() const { return m_call; }
  settings_page::WriteReporter& Writes() { return m_writes; }

 private:
  void OnCharHook(wxKeyEvent& e);

  settings_page::WriteReporter m_writes;
  CRoundButton2* m_tabs[3] = {};
  CRoundButton2* m_back = nullptr;
  wxWindow* m_hotKeys = nullptr;
  CGeneralSettingDlg* m_general = nullptr;
  CVoiceSettingDlg* m_call = nullptr;
  ButtonPicture m_selected, m_other;
  Tab m_tab = kGeneral;
};
