// The cook's actions on the main window: the action buttons, the reports of
// the dish cards and order tickets, and the printouts they hand over.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/panel.h>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

// ---------------------------------------------------------------------------
// Card reports and action buttons: the kitchen actions

PrintJobContext CBrenvoltDlg::PrintContext() {
  PrintJobContext context;
  // The lambda captures this and reads through m_db, so the context must not outlive the window;
  // the callers here build a new one for each print call.
  context.condimentNames = [this](long id, std::wstring& names) { return m_db.GetCondimentNames(id, names); };
  // The print_task row goes in on a connection of its own: the screen's
  // connection may have dropped quietly since the last refresh.
  return context;
}

// The current view, not the type of the record, decides what changes: the same record moves one
// dish line in the item view and its whole order in the order view. tableType counts only for the
// dish line; the order branch does not use it.
void CBrenvoltDlg::ApplyState(const CDataOrderInfo& record, int state, int tableType) {
  const std::wstring& detailId = record.FieldOrEmpty(L"order_detail_id");
  const std::wstring& headId = record.FieldOrEmpty(L"order_head_id");
  const std::wstring& checkId = record.FieldOrEmpty(L"check_id");
  // Both stay 0 unless ParseId fills them. The numeric pair is for CancelCall and Forget; the
  // state changes themselves take the id texts.
  long long head = 0, check = 0;
  CDBManager::ParseId(headId, head);
  CDBManager::ParseId(checkId, check);
  if (m_view == VIEW_ITEM) {
    if (state == CDBManager::STATE_DONE) m_db.SetCondimentsState(state, detailId, tableType);
    // A change that fails returns here, so the code below does not forget the order's printed mark
    // for a dish that never went back to waiting.
    if (!m_db.SetItemState(detailId, state, headId, checkId, tableType)) return;
  } else if (m_view == VIEW_ORDER) {
    if (!m_db.SetOrderState(headId, checkId, state)) return;  // ids that name no order (logged)
    // A completed order is no longer called: this screen's call goes.
    if (state == CDBManager::STATE_DONE) m_db.CancelCall(head, check);
  } else {
    return;
  }
  // An order this screen sent back to unfinished (a dish of it, or all of
  // it) prints again when it is next completed.
  if (state == CDBManager::STATE_WAITING) m_printedOrders.Forget(head, check);
}

// Works in two steps: the head is found by the line's id, then the head's own ids and tableType
// say from which table the lines are read. With tableType 2, for example, they come from
// history_order_detail. Callers must check the result before printing, since on false the order
// has no lines.
bool CBrenvoltDlg::GetOrderHeadByDetailId(int orderDetailId, CDataOrder& order) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::GetOrderHeadByDetailId");
  m_db.LoadOrderHeadByDetailId(&order.head, orderDetailId);
  LOG4CPLUS_DEBUG(g_Logger, " AFTER GET HEAD");
  long long headId = 0, checkId = 0;
  CDBManager::ParseId(order.head.FieldOrEmpty(L"order_head_id"), headId);
  CDBManager::ParseId(order.head.FieldOrEmpty(L"check_id"), checkId);
  const int tableType = text::ToInt(order.head.FieldOrEmpty(L"tableType"));
  LOG4CPLUS_DEBUG(g_Logger, ",tableType:" << tableType);
  bool found = true;
  if (tableType == 1) {
    m_db.LoadOrderDetails(headId, L"order_detail", &order, checkId);
  } else if (tableType == 2) {
    m_db.LoadOrderDetails(headId, L"history_order_detail", &order, checkId);
  } else {
    // The order is gone from both tables (the POS removed it): there is
    // nothing to print, and a box per dish would only stop the cook.
    found = false;
    LOG4CPLUS_ERROR(g_Logger, TV_W(text::Format(L"Cannot find record tableType=%d  order_head_id=%lld  check_id=%lld  "
                                                L"detailId=%d; nothing printed",
                                                tableType, headId, checkId, orderDetailId)));
  }
  LOG4CPLUS_DEBUG(g_Logger, ",end");
  return found;
}

// Prints one line's ticket from freshly loaded data, so a caller needs nothing but the row id. It
// changes no state, and it returns nothing: a caller that goes on to set a state does so whether
// or not a ticket came out.
void CBrenvoltDlg::PrintItem(int orderDetailId) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItem");
  if (m_printer == 0) return;
  CDataOrder order;
  const bool found = GetOrderHeadByDetailId(orderDetailId, order);
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItem AFTER GetOrderHeadByDetailId");
  if (found) PrintOrder(&m_printerInfo, &order, orderDetailId, PrintContext());
  order.Clear();
}

void CBrenvoltDlg::PrintItems(int orderHeadId, const std::set<int>& ids) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItems");
  if (m_printer == 0 || ids.empty()) return;
  CDataOrder order;
  // One id is enough to find the order, here the lowest, as a std::set is sorted. All ids must
  // therefore belong to the same order; orderHeadId is used for the log record only and does not
  // pick the order.
  const bool found = GetOrderHeadByDetailId(*ids.begin(), order);
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItems AFTER GetOrderHeadByDetailId");
  if (found) {
    PrintOrderItems(&m_printerInfo, &order, ids, PrintContext());
  } else {
    LOG4CPLUS_ERROR(g_Logger, "CBrenvoltDlg::PrintItems: the ticket of order " << orderHeadId << " is not printed");
  }
  order.Clear();
}

// Needs the item view: ApplyState would otherwise move the member's whole order, or nothing. The
// members are handled one after the other, so one that is skipped does not stop the rest.
void CBrenvoltDlg::CompleteCombineMembers(const std::wstring& combineItem) {
  for (long id : kitchen::SplitCombineItem(combineItem)) {
    PrintItem(static_cast<int>(id));
    // The combine text gives only line ids, while ApplyState also needs the order and check ids,
    // so each member's own record is loaded. This matters because the members of a group may come
    // from different orders.
    CDataOrderDetail member;
    if (m_db.LoadUnmadeDetail(text::Format(L"%ld", id), &member) == 0) {
      LOG4CPLUS_WARN(g_Logger, "combine member " << id << " is no longer waiting; its state is left alone");
      continue;
    }
    ApplyState(member, CDBManager::STATE_DONE, 0);
  }
}

// Used by the Done button, where several dishes can be finished at once. A single dish leaves its
// ticket to the plan's PrintMerged steps when MERGE_PRINT is on. A combined dish prints one ticket
// for each member whatever that setting is: a group of 101, 102 and 103 gives up to three.
void CBrenvoltDlg::CompleteItem(kitchen::ItemDoneInfo info) {
  if (info.combineItem.empty()) {
    if (g_nMergePrint == 0) PrintItem(static_cast<int>(info.orderDetailId));
    m_db.SetCondimentsState(CDBManager::STATE_DONE, info.orderDetailId, info.tTable);
    m_db.SetItemState(info.orderDetailId, CDBManager::STATE_DONE, info.orderHeadId, info.checkId, info.tTable);
    return;
  }
  CompleteCombineMembers(info.combineItem);
  // The group goes only after its members were worked through. Left in place, it would still list
  // finished dishes in GetCombineIds.
  kitchen::RemoveCombineGroupLedBy(m_combineGroups, static_cast<int>(info.orderDetailId));
}

void CBrenvoltDlg::OnItemDone(const CDataOrderDetail& record) {
  // The refusal is tested last because it writes a WARN: a window that has not started or has
  // already ended drops the report without one.
  if (!m_started || m_ended || RefuseWhileLoadsOwed("WM_ITEM_DONE")) return;
  if (m_view != VIEW_ITEM) {
    LOG4CPLUS_WARN(g_Logger, "WM_ITEM_DONE of a dish outside the item view ignored");
    return;
  }
  kitchen::ItemDoneInfo info;
  if (!kitchen::MakeItemDoneInfo(record, info)) {
    LOG4CPLUS_WARN(g_Logger, "WM_ITEM_DONE skipped: order_detail_id '" << TV_W(record.FieldOrEmpty(L"order_detail_id"))
                                                                      << "' is not a row id");
    return;
  }
  {
    // The inner block ends the scope before RefreshPage is called, since refreshes wait for as
    // long as an action runs.
    ActionScope scope(*this);
    if (info.combineItem.empty()) {
      // A tap is one dish: one ticket, whatever MERGE_PRINT says.
      PrintItem(static_cast<int>(info.orderDetailId));
      ApplyState(record, CDBManager::STATE_DONE, 0);
    } else {
      CompleteCombineMembers(info.combineItem);
      kitchen::RemoveCombineGroupLedBy(m_combineGroups, static_cast<int>(info.orderDetailId));
    }
  }
  RefreshPage();
}

// Shared by the restore, suspend and requeue reports, which differ only in the state. For waiting,
// ApplyState also forgets that the order was printed, so a restored dish lets its ticket print
// again on the next completion.
void CBrenvoltDlg::ApplyCardState(const CDataOrderDetail& record, int state) {
  if (!m_started || m_ended || RefuseWhileLoadsOwed("a dish card's state")) return;
  {
    ActionScope scope(*this);
    ApplyState(record, state, 0);
  }
  RefreshPage();
}

void CBrenvoltDlg::OnItemRestore(const CDataOrderDetail& record) { ApplyCardState(record, CDBManager::STATE_WAITING); }

void CBrenvoltDlg::OnItemSuspend(const CDataOrderDetail& record) {
  ApplyCardState(record, CDBManager::STATE_SUSPENDED);
}

void CBrenvoltDlg::OnItemRequeue(const CDataOrderDetail& record) { ApplyCardState(record, CDBManager::STATE_REQUEUE); }

// Changes no state, so no refresh follows. With printer 0 it returns before the check for owed
// loads and logs nothing.
void CBrenvoltDlg::Reprint(const CDataOrderInfo& record) {
  if (!m_started || m_ended || m_printer == 0 || RefuseWhileLoadsOwed("a reprint")) return;
  ActionScope scope(*this);
  if (m_view == VIEW_ITEM) {
    long long id = 0;
    if (!CDBManager::ParseId(record.FieldOrEmpty(L"order_detail_id"), id)) return;
    PrintItem(static_cast<int>(id));
  } else if (m_view == VIEW_ORDER) {
    CDataOrderHead head;
    // Copies just the base part, the fields, into a head, because LoadOrderOf takes a
    // CDataOrderHead and the report carries the more general record.
    static_cast<CDataOrderInfo&>(head) = record;
    CDataOrder order;
    // The 0 stands where PrintItem passes a line id: no single line is picked and the ticket is
    // that of the order.
    if (LoadOrderOf(head, order)) PrintOrder(&m_printerInfo, &order, 0, PrintContext());
  }
}

// Only the groups in memory change; nothing is printed or written to the database here, and the
// refresh brings the new group to the cards.
void CBrenvoltDlg::CombineItems(const kitchen::CombineGroup& group) {
  if (!m_started || m_ended) return;
  kitchen::MergeCombineGroup(m_combineGroups, group);
  RefreshPage();
}

std::wstring CBrenvoltDlg::GetCombineIds() const { return kitchen::CombineGroupIds(m_combineGroups); }

void CBrenvoltDlg::OnItemSelected(const CDataOrderDetail& record) {
  LOG4CPLUS_DEBUG(g_Logger, "WM_ITEM_SELECTED order_detail_id=" << TV_W(record.FieldOrEmpty(L"order_detail_id")));
  // The caption is rewritten only when the helper reports a change for this card's menu_item_id;
  // OnItemDeselected mirrors this with -1, so the two must stay a pair.
  if (kitchen::AdjustSelectSameCount(m_selectSame, text::ToInt(record.FieldOrEmpty(L"menu_item_id")), +1))
    SetButtonLabel(ids::kSelectSame, wxString(kitchen::CountCaption(Text(281), m_selectSame.count)));
}

void CBrenvoltDlg::OnItemDeselected(const CDataOrderDetail& record) {
  LOG4CPLUS_DEBUG(g_Logger, "WM_ITEM_DESELECTED order_detail_id=" << TV_W(record.FieldOrEmpty(L"order_detail_id")));
  if (kitchen::AdjustSelectSameCount(m_selectSame, text::ToInt(record.FieldOrEmpty(L"menu_item_id")), -1))
    SetButtonLabel(ids::kSelectSame, wxString(kitchen::CountCaption(Text(281), m_selectSame.count)));
}

std::vector<CDataOrderDetail> CBrenvoltDlg::SelectedItemRecords() const {
  std::vector<CDataOrderDetail> out;
  if (m_view != VIEW_ITEM) return out;
  const int perPage = static_cast<int>(m_cards.size());
  // m_itemList holds the dishes of all pages and m_cards one page, so card i shows entry first +
  // i. With 12 cards, page 2 (counted from 0) starts at 24; of 30 dishes, only cards 0 to 5 have
  // an entry, and covered keeps the loop within them.
  const int first = m_page * perPage;
  const int covered = kitchen::CoveredCount(first, static_cast<int>(m_itemList.size()), perPage);
  for (int i = 0; i < covered; ++i)
    if (m_cards[i]->IsSelected()) out.push_back(*m_itemList[first + i]);
  return out;
}

void CBrenvoltDlg::RunItemAction(int id) {
  if (m_view != VIEW_ITEM) {
    RunOrderAction(id);
    return;
  }
  // Copies, taken before anything runs: the action never reads a card or
  // the item list again, whatever happens to them meanwhile.
  std::vector<CDataOrderDetail> records = SelectedItemRecords();
  std::vector<kitchen::ItemDoneInfo> infos;
  // records, infos and items run in parallel, and a step's record number indexes them. A dish with
  // a bad id is therefore erased from records as well: if the second of three is dropped, number 1
  // means the former third in every list.
  std::vector<kitchen::SelectedItem> items;
  for (auto it = records.begin(); it != records.end();) {
    kitchen::ItemDoneInfo info;
    if (!kitchen::MakeItemDoneInfo(*it, info)) {
      LOG4CPLUS_WARN(g_Logger, "action button " << id << ": order_detail_id '"
                                                 << TV_W(it->FieldOrEmpty(L"order_detail_id"))
                                                 << "' is not a row id; the dish is skipped");
      it = records.erase(it);
      continue;
    }
    // Must come before the move below, which may leave info's texts empty; the combined flag is
    // read from one of them.
    items.push_back({info.orderDetailId, info.orderHeadId, !info.combineItem.empty()});
    infos.push_back(std::move(info));
    ++it;
  }
  const kitchen::ActionPlan plan = kitchen::PlanItemAction(id, m_showType, g_nMergePrint != 0, items);
  {
    ActionScope scope(*this);
    for (const kitchen::ActionStep& step : plan.steps) {
      switch (step.kind) {
        case kitchen::StepKind::Complete: CompleteItem(infos[step.record]); break;
        case kitchen::StepKind::Restore: ApplyState(records[step.record], CDBManager::STATE_WAITING, 0); break;
        case kitchen::StepKind::MarkDone: ApplyState(records[step.record], CDBManager::STATE_DONE, 0); break;
        case kitchen::StepKind::Suspend: ApplyState(records[step.record], CDBManager::STATE_SUSPENDED, 0); break;
        case kitchen::StepKind::PrintOne: PrintItem(static_cast<int>(infos[step.record].orderDetailId)); break;
        case kitchen::StepKind::PrintMerged: PrintItems(static_cast<int>(step.orderHeadId), step.ids); break;
      }
    }
  }
  // A plan that does not ask for a reset ends here, leaving the cards' selection as it is.
  if (!plan.resetAndRefresh) return;
  ResetSelectButtons();
  m_repaint = true;
  m_panel->Refresh(false);
  ResetShowType(m_showType);
}

void CBrenvoltDlg::SelectAll() {
  if (m_view == VIEW_ORDER) {
    SelectAllTickets();
    return;
  }
  const int perPage = static_cast<int>(m_cards.size());
  const int first = m_page * perPage;
  // Outside the list of unfinished dishes the count is 0, so no card gets selected.
  const int covered = m_view == VIEW_ITEM && m_showType == SHOW_UNFINISHED
                          ? kitchen::CoveredCount(first, static_cast<int>(m_itemList.size()), perPage)
                          : 0;
  SelectAllOf(m_cards, covered);
}

void CBrenvoltDlg::SelectSame() {
  if (m_showType != SHOW_UNFINISHED || m_view != VIEW_ITEM) return;
  const int perPage = static_cast<int>(m_cards.size());
  const int first = m_page * perPage;
  const int covered = kitchen::CoveredCount(first, static_cast<int>(m_itemList.size()), perPage);
  std::vector<int> dishes;
  std::vector<bool> selected;
  for (int i = 0; i < covered; ++i) {
    dishes.push_back(text::ToInt(m_itemList[first + i]->FieldOrEmpty(L"menu_item_id")));
    // Both vectors are indexed by card, so the positions in r.select can be used on m_cards
    // directly.
    selected.push_back(m_cards[i]->IsSelected());
  }
  const kitchen::SelectSameResult r = kitchen::ComputeSelectSame(m_selectSame, dishes, selected);
  switch (r.outcome) {
    case kitchen::SelectSameOutcome::Cleared:
      SetButtonLabel(ids::kSelectSame, wxString(Text(281)));
      m_selectSame = r.state;
      return;
    // The message is all that happens: cards, caption and m_selectSame stay as they were.
    case kitchen::SelectSameOutcome::Mismatch: ShowMessageById(291, nullptr); return;
    case kitchen::SelectSameOutcome::NoneSelected: return;
    case kitchen::SelectSameOutcome::Selected: break;
  }
  for (std::size_t i : r.select) m_cards[i]->SetSelected(true);
  // Set after the loop, so the computed state stands even if selecting a card has adjusted the
  // count in between.
  m_selectSame = r.state;
  SetButtonLabel(ids::kSelectSame, wxString(kitchen::CountCaption(Text(281), m_selectSame.count)));
  m_repaint = true;
  m_panel->Refresh(false);
}

void CBrenvoltDlg::OnActionButton(int id) {
  // One check here covers every button, so the methods below do not repeat it. RunItemAction
  // itself hands over to RunOrderAction outside the item view; the call and notice buttons go
  // there directly.
  if (!m_started || m_ended || RefuseWhileLoadsOwed("an action button")) return;
  switch (id) {
    case ids::kDone:
    case ids::kDontMake:
    case ids::kSuspend:
    case ids::kPrint: RunItemAction(id); break;
    case ids::kSelectAll: SelectAll(); break;
    case ids::kSelectSame: SelectSame(); break;
    case ids::kCall:
    case ids::kStopCall:
    case ids::kSendNotice: RunOrderAction(id); break;
    default: LOG4CPLUS_WARN(g_Logger, "action button " << id << " is unknown"); break;
  }
}
