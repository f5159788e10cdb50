// The general page of the settings container: refresh time, columns,
// overdue time, hold-back delay and its eat types, hidden eat types, dish
// name display, six on/off settings, the printer, merged printing and the
// print classes this screen shows. Every change is written to config.ini at
// once ([basic], [kitchen], [ITEMDETAIL], [CALL]); VIP_SMS and MERGE_PRINT
// also go straight into g_nVipSms and g_nMergePrint.
//
// The print classes and print devices come from the database manager, which
// hands its record sets to CreatePrintClassChecks and FillPrinterCombo.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>

#include <memory>
#include <vector>

#include "brenvolt/core/GeneralSettingPage.h"
#include "brenvolt/core/SettingsPageLogic.h"
#include "brenvolt/ui/SettingsUi.h"

class CDBManager;

class CGeneralSettingDlg : public wxPanel, public IGeneralSettingPage {
 public:
  enum : int {
    kServerCaption = 1108, kServer = 1107,
    kTimerCaption = 1058, kTimerValue = 1099, kTimerMinus = 1096, kTimerPlus = 1098, kTimerReset = 1116,
    kColumnsCaption = 1059, kColumnsValue = 1115, kColumnsMinus = 1097, kColumnsPlus = 1109, kColumnsReset = 1117,
    kOverdueCaption = 1147, kOverdueValue = 1126, kOverdueMinus = 1122, kOverduePlus = 1125, kOverdueReset = 1127,
    kDelayCaption = 1105, kDelayValue = 1111, kDelayMinus = 1106, kDelayPlus = 1110,
    kFirstDelayBox = 1142,   // 1142..1145
    kShieldCaption = 1132,
    kFirstShieldBox = 1148,  // 1148..1151
    kNameCaption = 1100, kFirstNameRadio = 1102,  // 1102..1104
    kPrinterCaption = 1113, kPrinterCombo = 1114,
    kVipSms = 1131, kMergePrint = 1152,
    kClassCaption = 1055, kAllClasses = 1141, kFirstClassBox = 2000,
  };
  // The toggles, in the order the page shows them.
  enum Toggle { kOpenVoice, kFullScreen, kEndShow, kItemId, kFoodPriority, kCheckIdShow, kToggleCount };

  CGeneralSettingDlg(wxWindow* parent, const wxRect& rect, CDBManager* db, settings_page::WriteReporter& writes);

  // IGeneralSettingPage
  void FillPrinterCombo(CRecordset& devices) override;
  void CreatePrintClassChecks(CRecordset& classes) override;

  void ApplyTexts();

  settings_ui::NumberRow& Timer() { return *m_timer; }
  settings_ui::NumberRow& Columns() { return *m_columns; }
  settings_ui::NumberRow& Overdue() { return *m_overdue; }
  settings_ui::NumberRow& Delay() { return *m_delay; }
  settings_ui::ToggleRow& ToggleAt(Toggle t) { return *m_toggles[t]; }
  wxCheckBox* DelayBox(int i) const { return m_delayBoxes[i]; }
  wxCheckBox* ShieldBox(int i) const { return m_shieldBoxes[i]; }
  wxRadioButton* NameRadio(int i) const { return m_nameRadios[i]; }
  wxChoice* PrinterCombo() const { return m_printerCombo; }
  // The print device id of each combo entry (entry 0: 0, no printing).
  const std::vector<int>& PrinterIds() const { return m_printerIds; }
  wxCheckBox* AllBox() const { return m_all; }
  wxCheckBox* MergePrintBox() const { return m_mergePrint; }
  wxCheckBox* VipSmsBox() const { return m_vipSms; }
  // The class boxes in creation order, with their print_class_id.
  const std::vector<wxCheckBox*>& ClassBoxes() const { return m_classBoxes; }
  const std::vector<int>& ClassIds() const { return m_classIds; }
  wxString GetPageTitle() const { return GetLabel(); }

 private:
  void LoadSettings(CDBManager* db);
  void OnEatTypeBox(bool shield);
  void OnNameRadio(int radio);
  void OnPrinterChosen();
  void OnAllClicked();
  void OnClassClicked(size_t index);
  void SaveKitchenList();
  wxCheckBox* MakeCheck(int id, const wxRect& rect);

  settings_page::WriteReporter& m_writes;
  std::unique_ptr<settings_ui::NumberRow> m_timer, m_columns, m_overdue, m_delay;
  std::unique_ptr<settings_ui::ToggleRow> m_toggles[kToggleCount];
  wxStaticText* m_captions[5] = {};  // server, shield, name, printer, classes
  CRoundButton2* m_server = nullptr;
  wxCheckBox* m_delayBoxes[4] = {};
  wxCheckBox* m_shieldBoxes[4] = {};
  wxRadioButton* m_nameRadios[3] = {};
  wxRadioButton* m_noName = nullptr;
  wxChoice* m_printerCombo = nullptr;
  std::vector<int> m_printerIds;
  wxCheckBox* m_vipSms = nullptr;
  wxCheckBox* m_mergePrint = nullptr;
  wxCheckBox* m_all = nullptr;
  std::vector<wxCheckBox*> m_classBoxes;
  std::vector<int> m_classIds;
  std::wstring m_kitchen;  // [kitchen] kitchen as read
  int m_printer = 1;
  int m_nameShow = 3;
};
