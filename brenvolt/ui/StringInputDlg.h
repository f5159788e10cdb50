// The small text-entry window of the kitchen display: one edit line and a
// page of on-screen keys built from a key page file (brenvolt/core/KeyPage.h).
//
// The main window keeps one, hidden, as its search box (search mode 1):
//
//   auto* box = new StringInputDlg();
//   box->m_caption = Text(296);
//   box->m_searchMode = 1;
//   box->SetSearchHandler([this](bool confirmation, bool quick) { OnSearchText(confirmation, quick); });
//   box->Create(this);            // built hidden
//   box->ShowWithText(L"1");      // opened by a key: "1", caret after it
//
// In search mode every typing pause (200 ms without a change) and every
// confirmation (the OK key, Enter) is a direct call of the search handler,
// which reads GetText() during the call. A confirmation within 50 ms of the
// last change is "quick": a bar-code scanner typed it. After a confirmation
// the edit line is emptied; Enter also hides the box. Cancel (the key,
// Escape, the close box) hides it and keeps the text.
//
// In modal mode (0) RunModal() shows it as an ordinary dialog that OK (with
// the maximum length respected) and Cancel close.
//
// The keys edit the text of the edit line directly; backslash, apostrophe and
// double quote typed on a keyboard are swallowed. The box is a pop-up over
// the main window that never covers the whole kiosk screen: it stands at
// (350, 300), moved in where the screen would cut it.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "brenvolt/core/KeyPage.h"
#include "brenvolt/core/LanguageTable.h"

class CRoundButton2;
class wxTextCtrl;

// The keys of one key page, owned: the buttons are destroyed with it.
class PageButtons {
 public:
  PageButtons() = default;
  PageButtons(const PageButtons&) = delete;
  PageButtons& operator=(const PageButtons&) = delete;
  ~PageButtons();

  // Builds the keys of the page file in the parent; returns the page's
  // extent (0, 0, largest right, largest bottom), all 0 without keys.
  PageRect Load(const std::wstring& pageFile, wxWindow* parent);
  // One key; it is shown at once.
  CRoundButton2* CreateButton(const PageButtonDef& def, wxWindow* parent);

  const std::vector<CRoundButton2*>& Buttons() const { return m_buttons; }
  CRoundButton2* Find(int command) const;

 private:
  std::vector<CRoundButton2*> m_buttons;
};

class StringInputDlg : public wxDialog, private IDialogControls {
 public:
  enum : int { IDD = 290, IDC_EDIT = 1150, kPauseTimer = 1001 };
  // Where the box stands on the screen, and the margins around its keys.
  static constexpr int kLeft = 350, kTop = 300, kMarginRight = 10, kMarginBottom = 10;

  // confirmation: false for a typing pause, true for OK; quick: a scanner.
  using SearchHandler = std::function<void(bool confirmation, bool quick)>;

  StringInputDlg();
  ~StringInputDlg() override;

  // Builds the hidden window (title, keys, language texts, background, edit
  // line with the text member selected). False when the window cannot be made.
  bool Create(wxWindow* parent);

  void SetSearchHandler(SearchHandler handler) { m_onSearch = std::move(handler); }

  // Search mode: shows the box with the edit line focused, the text as it is.
  void ShowBox();
  // Search mode: the edit line takes text, the caret after it, and shows.
  void ShowWithText(const std::wstring& text);
  // A character (L'\b': Backspace) that reached the main window while the
  // box is shown (a scanner types faster than the focus moves): edited in
  // as if typed here, at the caret, through the same character filter.
  void TypeFromOutside(wchar_t c);
  // Hides the box. stopPause: a pause still awaited is not reported (the main
  // window has moved on to another list); the text stays in any case.
  void HideBox(bool stopPause);

  // Modal mode: shows the box until OK or Cancel; wxID_OK or wxID_CANCEL.
  int RunModal();

  // What the key with this command id does; also the route of Enter, Escape
  // and the main window's clear (3011).
  void OnCommand(int id);
  void OnOK();
  void OnCancel();

  // The text last taken from the edit line.
  const std::wstring& GetText() const { return m_text; }
  wxTextCtrl* Edit() const { return m_edit; }
  const PageButtons& Keys() const { return m_keys; }
  CRoundButton2* Key(int command) const { return m_keys.Find(command); }
  bool HasBackground() const { return m_background.IsOk(); }
  // The box is open (shown, or about to be): what the main window asks.
  bool IsOpen() const { return m_open; }
  bool IsPauseTimerRunning() const { return m_pauseTimer.IsRunning(); }

  // Filled by the creator before Create.
  std::wstring m_caption;
  std::wstring m_text;
  std::wstring m_pageFile;  // empty: "Page/IDD_STRING.ini"
  int m_searchMode = 0;     // 1 search box, 0 modal text entry
  int m_maxLength = 0;      // modal mode: the longest text OK takes; 0 no limit

 private:
  bool SetControlText(int controlId, const std::wstring& text) override;
  keypage::EditState CurrentEdit() const;
  void PutEdit(const keypage::EditState& state);
  void Confirm(bool hide);
  void StartHandwriting();
  void FocusEdit();
  void HideToParent();
  void PlaceOnScreen();

  void OnTextChanged(wxCommandEvent& e);
  void OnChar(wxKeyEvent& e);
  void OnKeyDown(wxKeyEvent& e);
  void OnCharHook(wxKeyEvent& e);
  void OnPauseTimer(wxTimerEvent& e);
  void OnKey(wxCommandEvent& e);
  void OnPaint(wxPaintEvent& e);
  void OnCloseBox(wxCloseEvent& e);
  void OnShowEvent(wxShowEvent& e);

  PageButtons m_keys;
  int m_backgroundWidth = 1024, m_backgroundHeight = 768;
  keypage::TypingPause m_pause;
  wxBitmap m_background;  // res/string.png scaled to the client area
  wxTextCtrl* m_edit = nullptr;
  wxTimer m_pauseTimer;
  SearchHandler m_onSearch;
  bool m_modal = false;
  bool m_open = false;
};
