// The main window's order view: the page of orders that a refresh loads
// into the tickets, the tickets' reports (a line done or back, an order with
// nothing left, a tap on a ticket) and the actions on whole orders (Done,
// Restore, Select all over the called orders, Send notice, Call customer
// and Stop call).
//
// Every report and every action works on copies of ids and records: the
// orders the tickets hold are replaced by the next refresh.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/panel.h>

#include <set>
#include <utility>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/SmsNotice.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/DlgOrderDetails.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

using OrderKey = std::pair<long long, long long>;  // order_head_id, check_id

OrderKey KeyOf(const CDataOrderInfo& head) {
  long long headId = 0, checkId = 0;
  CDBManager::ParseId(head.FieldOrEmpty(L"order_head_id"), headId);
  CDBManager::ParseId(head.FieldOrEmpty(L"check_id"), checkId);
  return {headId, checkId};
}

// An order whose lines cannot be looked up (a box here would come back with
// every refresh): the log says which one, its ids as the POS wrote them.
void LogUnknownOrder(const CDataOrderHead& head) {
  LOG4CPLUS_ERROR(g_Logger, TV_W(text::Format(L"Cannot find record tableType=%d  order_head_id=%lld  check_id=%lld",
                                              text::ToInt(head.FieldOrEmpty(L"tableType")),
                                              text::ToInt64(head.FieldOrEmpty(L"order_head_id")),
                                              text::ToInt64(head.FieldOrEmpty(L"check_id")))));
}

}  // namespace

// ---------------------------------------------------------------------------
// The page of orders

int CBrenvoltDlg::LoadOrderPage(int first, int count, std::vector<std::unique_ptr<CDataOrder>>& orders) {
  std::vector<CDataOrderHead*> heads;
  heads.reserve(orders.size());
  for (auto& order : orders) heads.push_back(&order->head);
  const int n = m_searchText.empty() ? m_db.LoadOrders(m_showType, first, count, heads)
                                     : m_db.SearchOrders(m_searchText, m_exactSearch, m_showType, first, count, heads);
  if (n < 0) return n;
  for (int i = 0; i < n && i < static_cast<int>(orders.size()); ++i) {
    CDataOrder& order = *orders[i];
    switch (m_db.LoadOrderLines(&order)) {
      case CDBManager::OrderLines::Loaded: break;
      case CDBManager::OrderLines::LostConnection: return -1;
      case CDBManager::OrderLines::UnknownTable:
        // The ticket shows the order without lines.
        LogUnknownOrder(order.head);
        break;
    }
  }
  return n;
}

bool CBrenvoltDlg::RefreshOrderPage(int first, int perPage, int& n) {
  std::vector<std::unique_ptr<CDataOrder>> orders;
  orders.reserve(perPage);
  for (int i = 0; i < perPage; ++i) orders.push_back(std::make_unique<CDataOrder>());
  n = LoadOrderPage(first, perPage, orders);
  if (n < 0) {
    LostConnection("RefreshPage");
    return false;
  }
  n = std::min(n, perPage);

  // A selection belongs to the order, not to the place: a ticket stays
  // selected only while it shows the same order.
  std::set<OrderKey> selected;
  for (CDlgItemOrder* t : m_tickets)
    if (t->IsSelected() && t->GetOrder()) selected.insert(KeyOf(t->GetOrder()->head));

  for (CDlgItemOrder* t : m_tickets) t->LockList(true);
  for (int i = 0; i < perPage; ++i) {
    CDlgItemOrder* ticket = m_tickets[i];
    ticket->SetOrderPtr(i < n ? std::move(orders[i]) : nullptr);
    if (i < n) {
      ticket->SetState(m_showType);
      ticket->SetOrder();
    }
    const bool keep = i < n && selected.count(KeyOf(ticket->GetOrder()->head)) != 0;
    if (ticket->IsSelected() != keep) ticket->SetSelected(keep);
    ticket->Refresh(false);
  }
  for (CDlgItemOrder* t : m_tickets) t->LockList(false);
  if (m_showType == SHOW_UNFINISHED) {
    // An order that left the page is completed again when it comes back.
    std::set<OrderKey> shown;
    for (int i = 0; i < n; ++i) shown.insert(KeyOf(m_tickets[i]->GetOrder()->head));
    m_completionGuard.KeepOnly(shown);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reports of the tickets

void CBrenvoltDlg::OnOrderLineDone(const kitchen::TicketLine& line) {
  ClickOneInOrder(line, CDBManager::STATE_DONE);
}

void CBrenvoltDlg::OnOrderLineRestore(const kitchen::TicketLine& line) {
  ClickOneInOrder(line, CDBManager::STATE_WAITING);
}

void CBrenvoltDlg::ClickOneInOrder(const kitchen::TicketLine& line, int state) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::ClickOneInOrder");
  if (!m_started || m_ended || RefuseWhileLoadsOwed("a ticket line")) return;
  if (m_view != VIEW_ORDER) {
    LOG4CPLUS_WARN(g_Logger, "a ticket line report outside the order view ignored");
    return;
  }
  if (line.orderDetailId <= 0 || line.orderHeadId <= 0) {
    LOG4CPLUS_WARN(g_Logger, "a ticket line without its ids ignored: order_detail_id "
                                 << line.orderDetailId << ", order_head_id " << line.orderHeadId);
    return;
  }
  {
    ActionScope scope(*this);
    if (state == CDBManager::STATE_DONE) PrintItem(static_cast<int>(line.orderDetailId));
    // The line's own ids, in the table its order lives in: whatever the
    // tickets show by now, the change falls on the line that was tapped.
    const int table = line.tableType == 1 || line.tableType == 2 ? line.tableType : 0;
    m_db.SetItemState(static_cast<long>(line.orderDetailId), state, static_cast<long>(line.orderHeadId),
                      static_cast<long>(line.checkId), table);
  }
  RefreshPage();
}

void CBrenvoltDlg::OnOrderDone(const CDataOrderHead& head) {
  if (!m_started || m_ended) return;
  // Tickets report after the refresh that filled them: the view may have
  // changed since.
  const auto key = KeyOf(head);
  if (m_reconnecting || RefuseWhileLoadsOwed("WM_ITEM_DONE of an order")) {
    // Completed (and printed) once the server is back, the start-up data is
    // in and the ticket is filled again.
    m_completionGuard.Forget(key.first, key.second);
    return;
  }
  if (m_view != VIEW_ORDER) {
    LOG4CPLUS_WARN(g_Logger, "WM_ITEM_DONE of an order outside the order view ignored");
    m_completionGuard.Forget(key.first, key.second);
    return;
  }
  {
    ActionScope scope(*this);
    CDataOrder order;
    if (!LoadOrderOf(head, order)) {
      // Not completed: the next fill reports it again.
      m_completionGuard.Forget(key.first, key.second);
      return;
    }
    if (m_printer != 0) {
      const auto [headId, checkId] = KeyOf(head);
      // A ticket reports a finished order at every fill until the order
      // leaves the view: its ticket prints the first time only.
      if (!m_printedOrders.Contains(headId, checkId)) {
        PrintOrder(&m_printerInfo, &order, 0, PrintContext());
        // Noted once handed over: a crash before this prints it once more.
        m_printedOrders.Note(headId, checkId);
      } else {
        LOG4CPLUS_INFO(g_Logger, "order " << headId << "/" << checkId << " was printed before; not printed again");
      }
    }
    const int failures = m_db.FailureCount();
    ApplyState(head, CDBManager::STATE_DONE, 0);
    // Not completed: the next fill reports it again.
    if (m_db.FailureCount() != failures) m_completionGuard.Forget(key.first, key.second);
  }
  RefreshPage();
}

void CBrenvoltDlg::OnShowOrder(const CDataOrderDetail& record) {
  if (!m_started || m_ended) return;
  // The dialog reads the order on this window's connection; no refresh
  // refills the page under it while it is open.
  ActionScope scope(*this);
  CDlgOrder::Open(this, record, [this](long orderHeadId, IOrderDialogFill* dialog, long checkId) {
    m_db.FillOrderDialog(orderHeadId, dialog, checkId);
  });
}

int CBrenvoltDlg::FindSameItems(std::vector<CDataOrderDetail*>& items, int firstId, int maxRows,
                                CDataOrderDetail line) {
  return m_db.FindSameItems(items, firstId, maxRows, std::move(line));
}

// ---------------------------------------------------------------------------
// Actions on whole orders

bool CBrenvoltDlg::LoadOrderOf(const CDataOrderHead& head, CDataOrder& order) {
  order.Clear();
  order.head = head;
  switch (m_db.LoadOrderLines(&order)) {
    case CDBManager::OrderLines::Loaded: return true;
    case CDBManager::OrderLines::LostConnection:
      // The refresh that ends the action finds the lost connection too.
      LOG4CPLUS_ERROR(g_Logger, "order " << TV_W(head.FieldOrEmpty(L"order_head_id"))
                                         << ": its lines could not be read, the connection is lost");
      return false;
    case CDBManager::OrderLines::UnknownTable: break;
  }
  LogUnknownOrder(head);
  return false;
}

void CBrenvoltDlg::CompleteOrder(const CDataOrderHead& head, CDataOrder& order) {
  if (m_printer != 0) {
    PrintOrder(&m_printerInfo, &order, 0, PrintContext());
    const auto [headId, checkId] = KeyOf(head);
    m_printedOrders.Note(headId, checkId);
  }
  ApplyState(head, CDBManager::STATE_DONE, 0);
}

std::vector<CDataOrderHead> CBrenvoltDlg::SelectedOrderHeads() const {
  std::vector<CDataOrderHead> out;
  if (m_view != VIEW_ORDER) return out;
  const int covered = kitchen::CoveredCount(0, m_itemCount, static_cast<int>(m_tickets.size()));
  for (int i = 0; i < covered; ++i) {
    const CDlgItemOrder* t = m_tickets[i];
    if (t->IsSelected() && t->GetOrder()) out.push_back(t->GetOrder()->head);
  }
  return out;
}

void CBrenvoltDlg::RunOrderAction(int id) {
  // Copies, taken before anything runs.
  const std::vector<CDataOrderHead> heads = SelectedOrderHeads();
  switch (id) {
    case ids::kDone: {
      {
        ActionScope scope(*this);
        for (const CDataOrderHead& head : heads) {
          if (m_showType == SHOW_UNFINISHED) {
            // The order's lines as they are now, for its printout.
            CDataOrder order;
            if (!LoadOrderOf(head, order)) continue;
            CompleteOrder(head, order);
          } else if (m_showType == SHOW_SUSPENDED || m_showType == SHOW_DONE) {
            ApplyState(head, CDBManager::STATE_WAITING, 0);
          }
          // Called orders: Done is not theirs (the button is hidden there).
        }
      }
      ResetSelectButtons();
      m_repaint = true;
      m_panel->Refresh(false);
      ResetShowType(m_showType);
      return;
    }
    case ids::kSendNotice:
      // One pick-up notice per selected order, sent by the notices' own
      // worker; the tickets stay selected.
      for (const CDataOrderHead& head : heads) {
        const sms::QueueResult r = QueueSmsNotice(m_db, head);
        if (r != sms::QueueResult::Queued)
          LOG4CPLUS_WARN(g_Logger, "Send notice: order " << TV_W(head.FieldOrEmpty(L"order_head_id"))
                                                         << " has no notice queued (" << static_cast<int>(r) << ")");
      }
      RefreshPage();
      return;
    case ids::kCall:
    case ids::kStopCall: {
      {
        ActionScope scope(*this);
        for (const CDataOrderHead& head : heads) {
          if (id == ids::kCall) {
            CallOrder(head);
          } else {
            StopCallOf(head);
          }
        }
        // The tickets handled are deselected.
        for (CDlgItemOrder* t : m_tickets)
          if (t->IsSelected()) t->SetSelected(false);
      }
      RefreshPage();
      return;
    }
    default:
      // Suspend, Don't make and Print are dish actions; the order view
      // hides their buttons.
      LOG4CPLUS_DEBUG(g_Logger, "action button " << id << " has nothing to do in the order view");
      return;
  }
}

void CBrenvoltDlg::CallOrder(const CDataOrderHead& head) {
  // The call is made of the head's columns.
  CDataOrder order;
  order.head = head;
  m_db.CallCustomer(&order);
  if (m_openVoice == 0) return;
  const std::wstring& number = head.FieldOrEmpty(L"check_number");
  long long parsed = 0;
  if (!CDBManager::ParseId(number, parsed))
    LOG4CPLUS_WARN(g_Logger, "Call: check_number \"" << TV_W(number) << "\" is not a number; it is spoken as "
                                                     << text::ToInt(number));
  SpeakText(board::FormatCallText(Text(295), text::ToInt(number)));
}

void CBrenvoltDlg::StopCallOf(const CDataOrderHead& head) {
  const auto [headId, checkId] = KeyOf(head);
  if (headId <= 0) {
    LOG4CPLUS_WARN(g_Logger, "Stop call: an order without its ids ignored");
    return;
  }
  m_db.CancelCall(headId, checkId);
}

void CBrenvoltDlg::SelectAllTickets() {
  if (m_showType != SHOW_CALLED) return;
  const int covered = kitchen::CoveredCount(0, m_itemCount, static_cast<int>(m_tickets.size()));
  SelectAllOf(m_tickets, covered);
}
