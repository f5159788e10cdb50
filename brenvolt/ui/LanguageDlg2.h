// The language dialog of the start-up wizard: one button per configured
// language ([LANGUAGES] COUNT and Lang1..), the installed speech voices and
// a test button that speaks a sample call.
//
// A language button loads that language (strings and control texts) and
// writes [POS] LANGUAGE, then ends the dialog with OK; the button of the
// language in use ends it with Cancel and changes nothing. A new voice in
// the combo is written to [POS] VOICE at once and taken into use by the next
// ChangeVoice (the test button, or the wizard after OK).
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <vector>

#include "brenvolt/core/SettingsPageLogic.h"
#include "brenvolt/ui/ImageButton.h"

class CLanguageDlg2 : public wxDialog {
 public:
  enum : int { kTitle = 1125, kVoiceCombo = 1149, kTest = 3001, kFirstLanguage = 4001 };

  explicit CLanguageDlg2(wxWindow* parent);
  // Runs the dialog modally: wxID_OK when another language was loaded,
  // wxID_CANCEL otherwise. With fewer than two languages configured it ends
  // at once with wxID_CANCEL and is never shown.
  int ShowModal() override;

  bool HasTooFewLanguages() const { return m_tooFew; }
  const std::vector<CRoundButton2*>& LanguageButtons() const { return m_languageButtons; }
  wxChoice* VoiceCombo() const { return m_voice; }
  CRoundButton2* TestButton() const { return m_test; }
  wxString GetTitleText() const;

  // What a language button does, given its caption.
  void OnLanguageButton(const wxString& name);
  void OnVoiceChanged();
  void OnTestVoice();

 private:
  void OnPaint(wxPaintEvent&);
  void OnCharHook(wxKeyEvent& e);

  bool m_tooFew = false;
  wxImage m_background;
  wxChoice* m_voice = nullptr;
  CRoundButton2* m_test = nullptr;
  wxStaticText* m_title = nullptr;
  std::vector<CRoundButton2*> m_languageButtons;
  settings_page::WriteReporter m_writes;
};
