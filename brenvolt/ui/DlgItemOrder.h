// The order ticket of the order view: one custom-painted window showing one
// whole order (eat type, table, guests, the waiting clock, the check, the
// member, the total quantity) with its lines in a list of their own below
// the header (remark, unfinished and finished sections, payment).
//
// The main window keeps one ticket per column for the life of the page and
// hands each a freshly loaded order at every refresh; the ticket owns it.
// A tap on the ticket selects or deselects the whole order; in the
// unfinished view a tap on a dish line reports that line, done or back to
// waiting. Every report goes to the main window through IOrderTicketHost
// with copies of ids and records.
#pragma once

#include <wx/window.h>

#include <memory>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/RefreshLogic.h"
#include "brenvolt/core/TicketModel.h"
#include "brenvolt/ui/OrderTicketHost.h"

class CListBoxEx;

class CDlgItemOrder : public wxWindow {
 public:
  CDlgItemOrder(wxWindow* parent, IOrderTicketHost* host, const wxPoint& pos);
  ~CDlgItemOrder() override;

  // The size that every ticket takes (the main window's column).
  static void LayoutControls(int width, int height);
  static wxSize TicketSize();

  // Takes the order to show (or none: the list is emptied); the order held
  // so far is deleted. The list takes the new order's lines at SetOrder.
  void SetOrderPtr(std::unique_ptr<CDataOrder> order);
  const CDataOrder* GetOrder() const { return m_order.get(); }
  // The main window's show type for the next fill: 0 unfinished, 2 done,
  // 3 called. The list picks lines only in the unfinished view.
  void SetState(int showType);
  int GetState() const { return m_showType; }
  // Fills the ticket from its order.
  void SetOrder();
  void SetSelected(bool selected);
  bool IsSelected() const { return m_selected; }
  // A refresh is refilling the tickets: taps on the list are dropped.
  void LockList(bool lock);

  // A tap on the ticket (outside the list's select mode): the selection
  // toggles and the search box is hidden.
  void Tap();
  // A tap on a line of the list (a copy of it).
  void OnLineTapped(const kitchen::TicketLine& line);
  // The 1-second tick of the main window: moves the waiting clock on.
  void TickClock(clk::TimePoint now);

  // What the ticket shows now (read by tests and by the main window).
  const kitchen::TicketView& View() const { return m_view; }
  CListBoxEx* List() const { return m_list; }
  wxString ClockText() const;
  long long WaitingSeconds() const { return m_waitingSeconds; }
  bool IsOverdue() const { return m_overdue; }
  // The header texts as painted, in the order of the header: eat type,
  // table, guests, clock (empty when hidden), check, member, quantity.
  std::vector<std::wstring> HeaderTexts() const;

  // The process-wide gate of taps on the tickets' lines.
  static kitchen::TapGate& Gate();

 private:
  void OnPaint(wxPaintEvent& e);
  void OnLeftDown(wxMouseEvent& e);
  void OnSize(wxSizeEvent& e);
  void PlaceList();
  kitchen::TicketLayout Layout() const;
  bool ClockShown() const;

  IOrderTicketHost* m_host;
  CListBoxEx* m_list = nullptr;
  std::unique_ptr<CDataOrder> m_order;
  kitchen::TicketView m_view;
  kitchen::TicketSettings m_settings;
  kitchen::WaitingClock m_clock;
  long long m_waitingSeconds = 0;
  bool m_overdue = false;
  int m_showType = 0;
  bool m_selected = false;
};
