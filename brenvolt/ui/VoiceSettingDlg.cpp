// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/VoiceSettingDlg.h"

#include "brenvolt/core/Settings.h"

using settings_ui::kCaptionW;
using settings_ui::kCaptionX;
using settings_ui::kControlX;

CVoiceSettingDlg::CVoiceSettingDlg(wxWindow* parent, const wxRect& rect, settings_page::WriteReporter& writes)
    : wxPanel(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE) {
  // The font is set before the rows are built, so that child windows created afterwards can
  // inherit it.
  SetFont(wxFont(wxFontInfo(14).FaceName(L"微软雅黑")));
  SetBackgroundColour(settings_ui::kWizardBack);
  m_interval = std::make_unique<settings_ui::NumberRow>(
      this, settings_page::kVoiceInterval, 40,
      settings_ui::NumberRow::Ids{kIntervalCaption, kIntervalMinus, kIntervalValue, kIntervalPlus, kIntervalReset},
      298, 209, writes);
  m_times = std::make_unique<settings_ui::NumberRow>(
      this, settings_page::kVoiceTimes, 110,
      settings_ui::NumberRow::Ids{kTimesCaption, kTimesMinus, kTimesValue, kTimesPlus, kTimesReset}, 299, 0, writes);
  // The caption starts 10 pixels lower than the control, at 190 against 180.
  m_repeat = std::make_unique<settings_ui::ToggleRow>(this, settings::kRepeatVoice,
                                                      settings_page::ToggleRule::NonZeroIsOn,
                                                      wxRect(kCaptionX, 190, kCaptionW, 30), wxPoint(kControlX, 180),
                                                      kRepeatCaption, kRepeat, 300, writes);
  // Comes last because it calls through all three row pointers.
  ApplyTexts();
}

// Also the way to relabel the page after a language change: each row renews its own texts, then
// the whole page is repainted. The rows must exist, as none of the pointers is checked for null.
void CVoiceSettingDlg::ApplyTexts() {
  m_interval->ApplyTexts();
  m_times->ApplyTexts();
  m_repeat->ApplyTexts();
  Refresh();
}
