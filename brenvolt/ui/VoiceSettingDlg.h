// The call settings page of the settings container: how far apart each
// number is called ([CALL] VoiceInterval), how often ([CALL] VoiceTimes) and
// whether a called order may be called again ([CALL] RepeatVoice). Each
// press is written at once.
#pragma once

#include <wx/panel.h>

#include <memory>

#include "brenvolt/core/SettingsPageLogic.h"
#include "brenvolt/ui/SettingsUi.h"

class CVoiceSettingDlg : public wxPanel {
 public:
  enum : int {
    kIntervalMinus = 1153, kIntervalPlus = 1154, kIntervalReset = 1152, kIntervalValue = 1099,
    kTimesMinus = 1156, kTimesPlus = 1100, kTimesReset = 1117, kTimesValue = 1101,
    kRepeat = 1157, kIntervalCaption = 1151, kTimesCaption = 1155, kRepeatCaption = 1158,
  };

  CVoiceSettingDlg(wxWindow* parent, const wxRect& rect, settings_page::WriteReporter& writes);
  void ApplyTexts();

  settings_ui::NumberRow& Interval() { return *m_interval; }
  settings_ui::NumberRow& Times() { return *m_times; }
  settings_ui::ToggleRow& Repeat() { return *m_repeat; }

 private:
  std::unique_ptr<settings_ui::NumberRow> m_interval, m_times;
  std::unique_ptr<settings_ui::ToggleRow> m_repeat;
};
