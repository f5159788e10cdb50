// The main window's search box: made once at start, hidden; the search
// button or a letter or digit typed in the order view's unfinished orders
// opens it. Every typing pause and every OK narrows the order tickets to the
// check numbers that hold the text (exactly that number when a scanner typed
// it); view, filter and table buttons clear the search.
//
// The text reaches the database only as a bound value (SearchOrders).
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/textctrl.h>

#include <exception>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/StringInputDlg.h"
#include "platform/Text.h"

void CBrenvoltDlg::CreateSearchBox() {
  if (m_searchBox) return;
  auto* box = new StringInputDlg();
  box->m_caption = Text(296);
  box->m_searchMode = 1;
  box->SetSearchHandler([this](bool confirmation, bool quick) { OnSearchText(confirmation, quick); });
  if (!box->Create(this)) {
    // Logged by Create; the order view works on without a search.
    delete box;
    return;
  }
  box->Hide();
  m_searchBox = box;
}

void CBrenvoltDlg::CloseSearchBox() {
  if (!m_searchBox) return;
  StringInputDlg* box = m_searchBox;
  m_searchBox = nullptr;
  box->SetSearchHandler(nullptr);
  box->Destroy();
}

void CBrenvoltDlg::ShowSearchBox() {
  if (m_searchBox) m_searchBox->ShowBox();
}

void CBrenvoltDlg::HideSearchBox() {
  if (m_searchBox) m_searchBox->HideBox(true);
}

void CBrenvoltDlg::OnHideSearch() {
  if (!m_searchBox) return;
  m_searchBox->OnCommand(3011);  // clear
  m_searchBox->HideBox(true);
}

bool CBrenvoltDlg::OpenSearchWithKey(int key) {
  if (!m_searchBox) return false;
  std::wstring first;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    first = std::wstring(1, static_cast<wchar_t>(key));
  else if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9)
    first = text::Format(L"%d", key - WXK_NUMPAD0);
  else
    return false;
  m_searchBox->ShowWithText(first);
  return true;
}

bool CBrenvoltDlg::ForwardKeyToSearchBox(const wxKeyEvent& e) {
  if (!m_searchBox || !m_searchBox->IsOpen()) return false;
  const int key = e.GetKeyCode();
  switch (key) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: m_searchBox->OnOK(); return true;
    case WXK_ESCAPE: m_searchBox->OnCancel(); return true;  // never the end of the program
    case WXK_BACK: m_searchBox->TypeFromOutside(L'\b'); return true;
    default: break;
  }
  if (e.ControlDown() || e.AltDown()) return false;
  // Every character a check number may hold ("A-12", "7/2"): a scan that
  // lost one would search for another order.
  wchar_t c = 0;
  if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9) {
    c = static_cast<wchar_t>(L'0' + (key - WXK_NUMPAD0));
  } else {
    switch (key) {
      case WXK_NUMPAD_SUBTRACT: c = L'-'; break;
      case WXK_NUMPAD_DIVIDE: c = L'/'; break;
      case WXK_NUMPAD_DECIMAL: c = L'.'; break;
      case WXK_NUMPAD_MULTIPLY: c = L'*'; break;
      case WXK_NUMPAD_ADD: c = L'+'; break;
      default: {
        const wxChar u = e.GetUnicodeKey();
        // Printable only: Delete (0x7F) is no character of a number.
        if (u != WXK_NONE && u >= L' ' && u != 0x7F) c = static_cast<wchar_t>(u);
        break;
      }
    }
  }
  if (c == 0) return false;
  m_searchBox->TypeFromOutside(c);
  return true;
}

void CBrenvoltDlg::OnSearchText(bool confirmation, bool quick) {
  if (!m_searchBox || m_ended) return;
  m_exactSearch = quick;
  m_searchText = m_searchBox->GetText();
  LOG4CPLUS_INFO(g_Logger, "search " << (confirmation ? "confirmed" : "pause") << (quick ? " (scanned)" : "") << ": "
                                     << TV_W(m_searchText));
  if (m_searchText.empty()) return;
  m_page = 0;
  DeselectWidgets();
  m_focus = 0;
  try {
    RefreshPage();
  } catch (const std::exception& e) {
    // The window stays as it was.
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception " << e.what());
  }
}
