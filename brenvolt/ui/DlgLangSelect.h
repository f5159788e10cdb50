// The legacy language chooser of the legacy settings dialog: one push
// button per configured language; a press chooses it. A long list is shown
// in pages with Previous and Next, so every button shown also reacts.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/tglbtn.h>

#include <string>
#include <vector>

class CDlgLangSelect : public wxDialog {
 public:
  enum : int { kPlaceholder = 1150, kFirstButton = 4000, kPrevious = 4998, kNext = 4999 };

  explicit CDlgLangSelect(wxWindow* parent);

  // The chosen language: [POS] LANGUAGE until a button is pressed (also
  // after Esc).
  std::wstring GetChosen() const { return m_chosen; }
  const std::vector<wxToggleButton*>& Buttons() const { return m_buttons; }
  int GetPage() const { return m_page; }
  int GetPageCount() const { return m_pages; }
  void ShowPage(int page);
  wxButton* PreviousButton() const { return m_previous; }
  wxButton* NextButton() const { return m_next; }

 private:
  void OnChoose(size_t index);

  std::wstring m_chosen;
  std::vector<wxToggleButton*> m_buttons;
  wxButton* m_previous = nullptr;
  wxButton* m_next = nullptr;
  int m_page = 0, m_pages = 1;
};
