// The legacy settings dialog of the main window: department (screen mode),
// display style, refresh seconds, the printer groups of this screen, dish
// name display, rush priority, check-number display, printer and language
// with a live switch. It writes nothing itself: the main window's Settings
// command (RunLegacySettingsCommand) compares what it returns with what is
// in force and writes the changes.
//
// Nothing in the system shows the main window's Settings button (control
// 1006); the dialog works whenever it is opened.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>
#include <string>
#include <vector>

#include "brenvolt/core/GeneralSettingPage.h"
#include "brenvolt/core/SettingsPageLogic.h"
#include "brenvolt/ui/ImageButton.h"

class CDBManager;

// What the dialog starts from: the main window's values.
struct LegacySettingsInput {
  int mode = 0;  // department: 0 kitchen, 1 pass, 2 call board
  int view = 0;  // display style: 0 items, 1 orders
  std::wstring kitchenList;
  int refreshSeconds = 10;
  int printer = 1;
};

class CDlgSetting : public wxDialog, public IGeneralSettingPage {
 public:
  enum : int {
    kLang1 = 1093, kLang2 = 1094, kLang3 = 1095, kLang4 = 1097,
    kStyleItems = 1075, kStyleOrders = 1076,
    kDeptKitchen = 1062, kDeptPass = 1063, kDeptCall = 1109,
    kServer = 1107, kSeconds = 1059, kMinus = 1096, kPlus = 1098, kAll = 1141,
    kName1 = 1102, kName2 = 1103, kName3 = 1104, kRushOn = 1105, kRushOff = 1106,
    kCheckIdYes = 1110, kCheckIdNo = 1111, kPrinter = 1114, kSave = 1065, kCancel = 1066,
    kVersionCaption = 1091, kVersion = 1092, kFirstGroupBox = 2000,
  };

  CDlgSetting(wxWindow* parent, CDBManager* db, const LegacySettingsInput& input);

  // IGeneralSettingPage: the printer list and the printer-group boxes.
  void FillPrinterCombo(CRecordset& devices) override;
  void CreatePrintClassChecks(CRecordset& classes) override;

  // The values after OK.
  settings_page::LegacyChoice GetChoice() const { return m_choice; }
  std::wstring GetLanguage() const { return m_language; }

  // The actions of the dialog's controls.
  void OnLanguageButton(int index);  // 0..3
  void OnSave();
  void OnCancel();
  void ApplyTexts();

  wxWindow* Control(int id) const;
  const std::vector<wxCheckBox*>& GroupBoxes() const { return m_groupBoxes; }
  const std::vector<int>& GroupIds() const { return m_groupIds; }
  wxChoice* PrinterList() const { return m_printerList; }
  wxTextCtrl* SecondsEdit() const { return m_seconds; }

 private:
  void UpdateEnables();
  int Department() const;
  bool TakeValues();  // controls -> m_choice; false (message shown) when seconds are out of range
  void OnPaint(wxPaintEvent&);
  void OnCharHook(wxKeyEvent& e);
  wxStaticText* Label(int id, int x, int y, int w = 170);
  wxRadioButton* Radio(int id, int x, int y, long style, int w = 120);

  LegacySettingsInput m_input;
  settings_page::LegacyChoice m_choice;
  std::wstring m_language, m_languageAtOpen;
  std::vector<std::wstring> m_languageNames;
  settings_page::LegacyLanguageButtons m_langButtons;
  wxImage m_background;
  ButtonPicture m_save, m_close, m_pushdown;
  std::map<int, wxWindow*> m_controls;
  std::map<int, unsigned> m_texts;  // control id -> language text id
  wxButton* m_lang[4] = {};
  wxRadioButton* m_names[3] = {};
  wxTextCtrl* m_seconds = nullptr;
  wxCheckBox* m_all = nullptr;
  std::vector<wxCheckBox*> m_groupBoxes;
  std::vector<int> m_groupIds;
  wxChoice* m_printerList = nullptr;
  std::vector<int> m_printerIds;
  int m_printer = 1;
  int m_nameShow = 1;
};

// The main window's Settings command (control 1006) after it has stopped its
// refresh timer: runs the dialog with the window's values. After OK every
// changed value is written (settings_page::ApplyLegacyChoice; a failed write
// is shown once), a changed language also takes its voice (ChangeVoice), and
// when a change needs a restart text 220 is shown.
//
// The window then, by the result: ok false (Cancel): refresh, focus and
// restart its timers. ok true: take each changed value from `choice` as
// `applied` tells (mode -> SetKitchenMode, kitchen list -> SetKitchenList,
// seconds -> StartTimers, language -> ApplyCaptions and the widgets' texts,
// nameShow -> g_nNameShow and SetNameShow, foodPriority -> SetFoodPriority,
// checkIdShow, printer); then applied.restart: end with IDOK, else refresh.
struct LegacyCommandResult {
  bool ok = false;
  settings_page::LegacyChoice choice;
  settings_page::LegacyApplied applied;
};
LegacyCommandResult RunLegacySettingsCommand(wxWindow* parent, CDBManager* db, const LegacySettingsInput& input);
