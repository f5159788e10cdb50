// The item function popup: one dish as a large card beside a column of
// buttons for what the cook can do with it in its state (done, combine,
// suspend, cannot make, close, reprint, restore). The chosen action goes to
// the main window as a direct call, then the popup closes.
//
// How the main window opens it, for a dish line of show state 0 (waiting),
// 1 (suspended) or 2 (done):
//
//   CDlgOrderFunction popup(this, host, record, showState);
//   popup.ShowModal();   // wxID_OK after an action or Close
//
// host is the main window's IDishDialogHost (DishDialogHost.h).
//
// Buttons by state (captions from the language table):
//   0: Done Enter -> OnItemDone; Combine F1 (only for a dish with has_same
//      "yes" or a combine group) -> the combine dialog; Suspend F2 ->
//      OnItemSuspend; Cannot make F3 -> OnItemRequeue; Close F4. A combine
//      group's lead has no Suspend and Cannot make; the pass screen has no
//      Combine and Cannot make.
//   1: Cancel suspension F2 -> OnItemRestore; Cannot make F3 -> OnItemRequeue;
//      Close F4.
//   2: Undo done Enter -> OnItemRestore; Close F4; Reprint F6 -> Reprint.
// Keys: Enter in state 0 is Done; F2 is Suspend in state 0 and Restore in
// states 1 and 2.
#pragma once

#include <wx/dialog.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/ui/DishDialogHost.h"
#include "brenvolt/ui/ImageButton.h"

class CDlgItemDetailNew2;
class IItemCardHost;

class CDlgOrderFunction : public wxDialog {
 public:
  enum : int {
    ID_DONE = 1109,
    ID_COMBINE = 1110,
    ID_CANNOT_MAKE = 1111,
    ID_CLOSE = 1112,
    ID_SUSPEND = 1113,
    ID_REPRINT = 1118,
  };
  // The popup's slot column.
  static constexpr int kSlotWidth = 150, kSlotHeight = 50, kSlotGap = 14;

  CDlgOrderFunction(wxWindow* parent, IDishDialogHost& host, const CDataOrderDetail& record, int showState);
  ~CDlgOrderFunction() override;

  // Shows the buttons of a show state (0, 1, 2) and lays the visible ones
  // out from the top of the column; any other state is reported in a
  // message box and changes nothing.
  void ResetShowState(int state);
  int GetShowState() const { return m_showState; }

  // What a button does (as its click does).
  void OnCommand(int id);
  // The key handling; true when the key was used.
  bool HandleKey(int keyCode);

  CRoundButton2* Button(int id) const;
  // The visible buttons from the top of the column.
  std::vector<int> VisibleButtons() const;
  CDlgItemDetailNew2* Preview() const { return m_preview; }
  // The texts of the head labels (hidden): eat type, check, table, guests,
  // tag, employee, terminal, order time, finish time.
  const std::vector<std::wstring>& HeadTexts() const { return m_head; }

 private:
  void PlaceButtons();
  void Finish();
  void OnCharHook(wxKeyEvent& e);
  void OnPaint(wxPaintEvent& e);

  IDishDialogHost& m_host;
  CDataOrderDetail m_record;
  int m_showState = 0;
  std::unique_ptr<IItemCardHost> m_cardHost;
  CDlgItemDetailNew2* m_preview = nullptr;
  wxSize m_previewSize;
  std::map<int, CRoundButton2*> m_buttons;
  std::vector<std::wstring> m_head;
  ButtonPicture m_normal, m_pressed;
};
