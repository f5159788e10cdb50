// What the source files of the main window share and nobody else needs:
// the language texts and the action scope that holds refreshes back while
// an action runs.
#pragma once

#include <string>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlg.h"

namespace mainwin {

inline std::wstring Text(unsigned id) { return g_Language.GetString(id); }

}  // namespace mainwin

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
