// The order details dialog: one order's head (serial, check number, tag,
// employee, order and finish time, terminal, eat type, guests, remark) and
// its lines (quantity, unit, dish, condiments, progress) in a list whose
// column widths are kept in config.ini ([list_width] col<n>_width).
//
// How the main window opens it, for the record of a dish line or an order
// (its order_head_id and check_id name the order), on WM_SHOW_ORDER:
//
//   CDlgOrder::Open(this, record, [this](long headId, IOrderDialogFill* dlg, long checkId) {
//     Database().FillOrderDialog(headId, dlg, checkId);
//   });
//
// Open runs the dialog modally and returns 1. The fill function is the
// database manager's FillOrderDialog: it hands the head row and the line
// rows to FillHead and FillItems below.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <map>
#include <string>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/DataOrder.h"
#include "brenvolt/ui/ImageButton.h"

class wxListCtrl;
class wxListEvent;
class wxStaticText;

class CDlgOrder : public wxDialog, public IOrderDialogFill {
 public:
  using FillFunction = std::function<void(long orderHeadId, IOrderDialogFill* dialog, long checkId)>;

  // Label ids of the values.
  enum : int {
    ID_EAT_TYPE = 1027,
    ID_EMPLOYEE = 1029,
    ID_TERMINAL = 1035,
    ID_GUESTS = 1039,
    ID_LINES = 1044,
    ID_SERIAL = 1046,
    ID_NUMBER = 1048,
    ID_ORDER_TIME = 1050,
    ID_FINISH_TIME = 1052,
    ID_REMARK = 1054,
    ID_CHECK_NAME = 1086,
  };

  // Builds the dialog for the order that record names and fills it through
  // fill (which may be empty: the dialog stays empty).
  CDlgOrder(wxWindow* parent, const CDataOrderInfo& record, FillFunction fill);
  ~CDlgOrder() override;

  // Construct, show modally, return 1.
  static int Open(wxWindow* parent, const CDataOrderInfo& record, FillFunction fill);

  // IOrderDialogFill: the head row at the recordset's position (0 at its
  // end), and every line row from there on (the number added).
  int FillHead(CRecordset& rs) override;
  int FillItems(CRecordset& rs) override;

  long GetOrderHeadId() const { return m_orderHeadId; }
  long GetCheckId() const { return m_checkId; }
  // The text a label shows, by control id (values and captions).
  wxString LabelText(int id) const;
  wxListCtrl* Lines() const { return m_list; }
  CRoundButton2* CloseButton() const { return m_close; }

  // The progress column of a line: "returned" for a returned line, else the
  // text of its is_make (empty counts as 0); "" for a code outside 0-5.
  static std::wstring ProgressText(const CDataOrderInfo& line);
  // The eat type's text, "" outside 0-3.
  static std::wstring EatTypeText(int eatType);
  // "%05s/%ld": the head id padded with zeros to five characters.
  static std::wstring SerialText(const std::wstring& orderHeadId, long checkId);
  // The last 14 characters of a date-time ("06-16 12:00:00"), or all of a
  // shorter text.
  static std::wstring ShortTime(const std::wstring& dateTime);

  // Writes every column's present width to config.ini (after a divider drag).
  void SaveColumnWidths();

 private:
  void CreateControls();
  void TransferToControls();
  void OnPaint(wxPaintEvent& e);
  void OnColumnDragEnd(wxListEvent& e);

  long m_orderHeadId = 0;
  long m_checkId = 0;
  FillFunction m_fill;

  std::wstring m_serial, m_number, m_employee, m_orderTime, m_finishTime, m_terminal, m_eatType, m_remark,
      m_checkName;
  int m_guests = 0;
  bool m_headLoaded = false;

  std::map<int, wxStaticText*> m_labels;
  wxListCtrl* m_list = nullptr;
  CRoundButton2* m_close = nullptr;
  ButtonPicture m_closeNormal, m_closePressed;
};
