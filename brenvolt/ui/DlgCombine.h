// The combine dialog: the waiting lines that could be cooked together with
// one dish, as dish cards, for the cook to pick a group; OK hands the group
// (order_detail_id -> quantity, the dish itself always included) to the main
// window as a manual combine group.
//
// Opened by the item function popup (CDlgOrderFunction) on its Combine
// button, modally:
//
//   CDlgCombine dlg(parent, host, record);   // record: the dish line
//   if (dlg.ShowModal() == wxID_OK) ...      // OK and Cancel both end with wxID_OK
//
// Keys: arrows move the focus over the cards, 1-9 focus a card, Enter is
// OK, F4 is Cancel, Escape does nothing. A tap on a card selects or
// deselects it, in either select mode; it never acts on the dish.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/KitchenActions.h"
#include "brenvolt/ui/DishDialogHost.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/ItemCardHost.h"

class CDlgItemDetailNew2;

class CDlgCombine : public wxDialog {
 public:
  enum : int { ID_OK = 1135, ID_CANCEL = 1066 };

  CDlgCombine(wxWindow* parent, IDishDialogHost& host, const CDataOrderDetail& baseLine);
  ~CDlgCombine() override;

  // The lines of candidates that stay after the filter: the first is the
  // base line; a later line is dropped when its condiment names differ from
  // the base line's, when the line before it (in the query's order) is a set
  // item (item_type 4) of another name, or when the base line is in no
  // combine group and this line is in one. combineIds: ",101,102".
  static std::vector<size_t> FilterCandidates(const std::vector<const CDataOrderDetail*>& lines,
                                              const std::vector<std::wstring>& condimentNames,
                                              const std::wstring& combineIds);

  // The group OK sends: the base line and every selected card in use.
  kitchen::CombineGroup BuildGroup() const;

  // ---- for the main window's tests and for tests ----
  const std::vector<CDlgItemDetailNew2*>& Cards() const { return m_cards; }
  int CardsInUse() const { return m_inUse; }
  int GetColumns() const { return m_columns; }
  int GetRows() const { return m_rows; }
  int GetFocusIndex() const { return m_focus; }
  void SetFocusIndex(int index);
  CRoundButton2* OkButton() const { return m_ok; }
  CRoundButton2* CancelButton() const { return m_cancel; }
  // Whether OK has sent a group.
  bool HasSentGroup() const { return m_sent; }
  // The key handling of the dialog (arrows, digits, Enter, F4, Escape);
  // true when the key was used.
  bool HandleKey(int keyCode);

 private:
  // A card in this dialog: taps toggle its selection and reach nobody else.
  class CardHost;

  void PlaceControls();
  void LoadCandidates();
  void OnOk();
  void OnCancel();
  void OnCharHook(wxKeyEvent& e);
  void OnPaint(wxPaintEvent& e);
  void ToggleCard(const CDataOrderDetail& record);

  IDishDialogHost& m_host;
  CDataOrderDetail m_base;
  std::unique_ptr<CardHost> m_cardHost;
  std::vector<CDlgItemDetailNew2*> m_cards;  // children of the dialog
  std::vector<std::unique_ptr<CDataOrderDetail>> m_lines;
  CRoundButton2* m_ok = nullptr;
  CRoundButton2* m_cancel = nullptr;
  ButtonPicture m_btnNormal, m_btnPressed;
  int m_columns = 0, m_rows = 0;
  int m_inUse = 0;
  int m_focus = 0;
  int m_width = 0, m_height = 0;
  bool m_sent = false;
};
