// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgLangSelect.h"
#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/SettingsPageLogic.h"

namespace {

// The place and size of the first button; the others follow below it.
const wxRect kPlace(20, 20, 220, 40);
// Space below each button, so slots lie 60 pixels apart: button tops at 20, 80, 140 and so on.
constexpr int kGap = 20;

}  // namespace

// Creates the buttons of every page at once and leaves it to ShowPage to show one page of them.
CDlgLangSelect::CDlgLangSelect(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString(L"语言选择"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | (parent ? 0 : wxDIALOG_NO_PARENT)) {
  using settings_page::kChooserPageSize;
  const int count = std::max(0, settings::Read(settings::kLanguageCount));
  m_chosen = settings::Read(settings::legacy_dialog::kLanguage);
  m_pages = settings_page::ChooserPageCount(count);

  for (int i = 0; i < count; ++i) {
    // Each page starts again at slot 0, so buttons of different pages lie on the same spot and
    // only one page may be visible.
    const int slot = i % kChooserPageSize;
    auto* b = new wxToggleButton();
    const wxPoint at(kPlace.x, kPlace.y + slot * (kPlace.height + kGap));
    // Only the first 900 buttons get a fixed id: the highest is 4899, which stays clear of
    // kPrevious and kNext.
    if (!b->Create(this, i < 900 ? kFirstButton + i : wxID_ANY,
                   wxString(settings::legacy_dialog::LanguageName(i + 1)), at, kPlace.GetSize())) {
      delete b;
      ShowMessageById(234, this);
      break;
    }
    b->Bind(wxEVT_TOGGLEBUTTON, [this, i](wxCommandEvent&) { OnChoose(static_cast<size_t>(i)); });
    m_buttons.push_back(b);
  }
  if (!m_buttons.empty()) m_buttons[0]->SetValue(true);

  const int rows = std::min(count, kChooserPageSize);
  // An empty list still leaves the height of one button; three rows give 20 + 3 * 60 = 200.
  int bottom = kPlace.y + std::max(1, rows) * (kPlace.height + kGap);
  if (m_pages > 1) {
    // With kPlace ending at x 239, the next button starts at 140 and ends flush with the language
    // buttons.
    m_previous = new wxButton(this, kPrevious, "<", wxPoint(kPlace.x, bottom), wxSize(100, 36));
    m_next = new wxButton(this, kNext, ">", wxPoint(kPlace.GetRight() - 99, bottom), wxSize(100, 36));
    m_previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(m_page - 1); });
    m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(m_page + 1); });
    bottom += 36 + kGap;
  }
  SetClientSize(kPlace.GetRight() + kPlace.x + 1, bottom);
  // Must follow the creation of both page buttons, because ShowPage also sets whether they are
  // enabled.
  ShowPage(0);
  SetTitle(g_Language.GetLanguageName() == L"English" ? wxString("Language") : wxString(L"语言选择"));
  CentreOnScreen();
}

void CDlgLangSelect::ShowPage(int page) {
  m_page = std::clamp(page, 0, m_pages - 1);
  const int first = m_page * settings_page::kChooserPageSize;
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const int n = static_cast<int>(i);
    m_buttons[i]->Show(n >= first && n < first + settings_page::kChooserPageSize);
  }
  if (m_previous) m_previous->Enable(m_page > 0);
  if (m_next) m_next->Enable(m_page < m_pages - 1);
}

// Sets every toggle itself, so a press on the button that is already down leaves it down instead
// of releasing it.
void CDlgLangSelect::OnChoose(size_t index) {
  for (size_t i = 0; i < m_buttons.size(); ++i) m_buttons[i]->SetValue(i == index);
  m_chosen = m_buttons[index]->GetLabel().ToStdWstring();
  EndModal(wxID_OK);
}
