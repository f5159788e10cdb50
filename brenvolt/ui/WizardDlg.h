// The start-up wizard: shown at every start, after the database has been
// opened and before the main window reads its settings. Two mode tiles (the
// kitchen display and the TV call board) and a row of buttons: Language,
// the server-address tool, Settings and Close. Everything the settings and
// language windows change during the wizard is in config.ini when it ends,
// so the main window reads it right after.
//
// Entry point for the main window:
//
//   const int mode = RunStartupWizard(nullptr, &m_db);
//   if (mode == kWizardExit) { /* end the program */ }
//
// Enter does nothing in the wizard (only a tile chooses a mode); Esc, Close
// and the window's close end it with kWizardExit.
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <map>

#include "brenvolt/ui/ImageButton.h"

class CDBManager;
class CWizardDlg;

// What RunStartupWizard returns when the program is to end.
inline constexpr int kWizardExit = -1;

// Runs the wizard modally and returns the chosen mode (0 kitchen display,
// 1 pass display, 2 TV call board) or kWizardExit. parent may be null (the
// wizard then has no parent); db is the main window's database manager,
// which the settings pages ask for the print classes and devices (null: the
// pages show none).
int RunStartupWizard(wxWindow* parent, CDBManager* db);

// One mode tile: its picture stretched over it, a title and a description.
// A press (or a touch) on it chooses its mode.
class CChooseModeDlg : public wxWindow {
 public:
  CChooseModeDlg(CWizardDlg* wizard, int mode);
  int GetMode() const { return m_nMode; }
  void ApplyTexts();
  wxString GetTitleText() const { return m_title; }
  wxString GetDescriptionText() const { return m_description; }
  bool HasPicture() const { return m_picture.IsOk(); }

 private:
  void OnPaint(wxPaintEvent&);
  void OnLeftDown(wxMouseEvent&);

  CWizardDlg* m_wizard;
  int m_nMode;
  wxImage m_picture;
  wxBitmap m_scaled;
  wxFont m_titleFont, m_descriptionFont;
  wxString m_title, m_description;
};

class CWizardDlg : public wxDialog {
 public:
  enum : int {
    kLanguage = 1118, kSettings = 1117, kClose = 1122, kServer = 1123,
    kModeKitchen = 1119, kModePass = 1120, kModeTv = 1121,
    kTitle = 1125, kVersion = 1092,
  };
  static constexpr int kWidth = 1152, kHeight = 648;

  CWizardDlg(wxWindow* parent, CDBManager* db);
  ~CWizardDlg() override;

  // The chosen mode; -1 until a tile or a mode button chose one.
  int GetMode() const { return m_nMode; }
  // Every caption from the language table (at set-up and after a language
  // switch).
  void ApplyTexts();
  // What a tile reports: the mode, then the wizard ends with OK. Reports
  // after the first are dropped.
  void PostChooseMode(int mode);

  CRoundButton2* Button(int id) const;
  CChooseModeDlg* Tile(int index) const { return m_tiles[index]; }
  wxString GetTitleText() const { return m_title->GetLabel(); }
  wxString GetVersionText() const { return m_version->GetLabel(); }

  // The open wizard, if any (for tests and the shutdown on a signal).
  static CWizardDlg* Current() { return s_current; }

 protected:
  virtual void OnLanguage();
  virtual void OnSettings();
  virtual void OnServer();

 private:
  void InitControls();
  void OnCharHook(wxKeyEvent& e);
  void ChooseMode(int mode);

  CDBManager* m_db;
  int m_nMode = -1;
  bool m_chosen = false;
  std::map<int, CRoundButton2*> m_buttons;
  wxButton* m_modeButtons[3] = {};
  CChooseModeDlg* m_tiles[2] = {};
  wxStaticText* m_title = nullptr;
  wxStaticText* m_version = nullptr;
  wxFont m_labelFont, m_titleFont;

  static CWizardDlg* s_current;
};
