// What the source files of the main window share and nobody else needs:
// the language texts, the names they use unqualified, the action scope that
// holds refreshes back while an action runs, and Select all over a page.
#pragma once

#include <wx/panel.h>

#include <string>
#include <vector>

#include "brenvolt/core/KitchenActions.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlg.h"

namespace mainwin {

inline std::wstring Text(unsigned id) { return g_Language.GetString(id); }

}  // namespace mainwin

// The names every source file of the main window uses unqualified.
namespace ids = kitchen::ids;
using kitchen::SHOW_CALLED;
using kitchen::SHOW_DONE;
using kitchen::SHOW_SUSPENDED;
using kitchen::SHOW_UNFINISHED;
using kitchen::VIEW_ITEM;
using kitchen::VIEW_ORDER;
using mainwin::Text;

// While an action works through its records, a refresh (the timer, or one
// asked for from inside a message box) waits; it runs once the action is over.
class CBrenvoltDlg::ActionScope {
 public:
  explicit ActionScope(CBrenvoltDlg& w) : w_(w), outer_(!w.m_inAction) { w_.m_inAction = true; }
  ~ActionScope() {
    if (!outer_) return;
    w_.m_inAction = false;
    if (!w_.m_inRefresh) w_.RunPendingLater();
  }
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;

 private:
  CBrenvoltDlg& w_;
  bool outer_;
};

template <class Widget>
void CBrenvoltDlg::SelectAllOf(const std::vector<Widget*>& widgets, int covered) {
  std::vector<bool> selected;
  for (int i = 0; i < covered; ++i) selected.push_back(widgets[i]->IsSelected());
  const kitchen::SelectAllResult r = kitchen::ComputeSelectAll(m_showType, selected);
  if (!r.applies) return;
  for (int i = 0; i < covered; ++i) widgets[i]->SetSelected(r.newState);
  SetButtonLabel(ids::kSelectAll, wxString(kitchen::CountCaption(Text(282), r.count)));
  SetButtonLabel(ids::kSelectSame, wxString(Text(281)));
  m_selectSame = kitchen::SelectSameState();
  m_repaint = true;
  m_panel->Refresh(false);
}
