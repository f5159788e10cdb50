// The item detail panel: one dish line with its order's facts (quantity,
// unit, condiments, remark, eat type, employee, terminal, order time, check,
// tag, table, guests) and four buttons: Suspend, Order (the order details
// dialog), Done, and Restore in Done's place for a dish that is not waiting.
//
// A child panel, created inside a window of the main window's choosing:
//
//   auto* panel = new CDlgItemDetail(parentWindow, host, record, showState, pos);
//
// host is the main window's IDishDialogHost (DishDialogHost.h). A button's
// report is posted: it reaches the host after the click has been handled,
// with the panel's copy of the record, and is dropped when the panel is gone
// by then.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <map>
#include <string>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/ui/DishDialogHost.h"
#include "brenvolt/ui/ImageButton.h"

class wxStaticText;

class CDlgItemDetail : public wxPanel {
 public:
  enum : int {
    ID_NAME = 1011,
    ID_SUSPEND = 1015,
    ID_ORDER = 1016,
    ID_DONE = 1017,
    ID_RESTORE = 1078,
  };
  // The panel's size in dialog units.
  static constexpr int kWidthDu = 120, kHeightDu = 270;

  // showState: 0 a waiting dish (Done shown), 1 suspended or 2 done
  // (Restore shown in Done's place).
  CDlgItemDetail(wxWindow* parent, IDishDialogHost& host, const CDataOrderDetail& record, int showState,
                 const wxPoint& pos = wxDefaultPosition);
  ~CDlgItemDetail() override;

  // The text of a label or button by its control id ("" when none).
  wxString ControlText(int id) const;
  CRoundButton2* Button(int id) const;
  const CDataOrderDetail& Record() const { return m_record; }

  // What a button's click does.
  void OnCommand(int id);

 private:
  void PlaceControls();
  void OnPaint(wxPaintEvent& e);

  IDishDialogHost& m_host;
  CDataOrderDetail m_record;
  int m_showState = 0;
  std::map<int, wxStaticText*> m_labels;
  std::map<int, CRoundButton2*> m_buttons;
  wxBitmap m_scaled;
};
