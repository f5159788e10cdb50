// State changes of dishes and orders: is_make of the lines, their
// condiments and the order head, the lines' end_time and the head's
// ixo_time_true and ixo_show. Every change is a pair of statements, one on
// the current table and one on its history twin.
#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace {

// Runs the pair as the table selector says: 0 both, 1 current, 2 history.
void RunPair(CDatabase& db, const std::wstring& current, const std::wstring& history, int selector) {
  if (selector != 2) db.ExecuteSQL(current);
  if (selector != 1) db.ExecuteSQL(history);
}

// Ids of records read from the database arrive as text; only whole numbers
// may reach a statement. Anything else is a row that cannot exist.
bool IdFromText(const wchar_t* what, const std::wstring& text, long& id) {
  long long value = 0;
  if (!CDBManager::ParseId(text, value)) {
    LOG4CPLUS_WARN(g_Logger, "state change skipped: " << TV_W(std::wstring(what)) << " '" << TV_W(text)
                                                      << "' is not a row id");
    return false;
  }
  id = static_cast<long>(value);
  return true;
}

}  // namespace

void CDBManager::UpdateDetailState(long detailId, int code, int tableSelector) {
  std::wstring assignment;
  MakeStateCondition(code, false, assignment);
  if (m_kitchenMode == 0) {
    if (code == 1)
      assignment += L",end_time=now()";
    else if (code == 0)
      assignment += L",end_time=null";
  }
  const std::wstring current =
      text::Format(L"update order_detail set %s where order_detail_id=%ld", assignment.c_str(), detailId);
  const std::wstring history =
      text::Format(L"update history_order_detail set %s where order_detail_id=%ld", assignment.c_str(), detailId);
  try {
    Connect(false);
    RunPair(*this, current, history, tableSelector);
  } catch (const CException& e) {
    ReportFailure(e, current);
  }
}

void CDBManager::SetItemState(long detailId, int index, long headId, long checkId, int tableSelector) {
  UpdateDetailState(detailId, GetMakeCode(index), tableSelector);
  if (index != STATE_WAITING) return;

  // A dish back in the queue puts its order back to waiting too.
  const wchar_t* assignment = L"is_make = 0";
  const std::wstring current = text::Format(L"update order_head set %s where order_head_id=%ld and check_id=%ld",
                                            assignment, headId, checkId);
  const std::wstring history = text::Format(
      L"update history_order_head set %s where order_head_id=%ld and check_id=%ld", assignment, headId, checkId);
  try {
    Connect(false);
    RunPair(*this, current, history, tableSelector);
  } catch (const CException& e) {
    ReportFailure(e, current);
  }
}

bool CDBManager::SetItemState(const std::wstring& detailId, int index, const std::wstring& headId,
                              const std::wstring& checkId, int tableSelector) {
  long detail = 0, head = 0, check = 0;
  if (!IdFromText(L"order_detail_id", detailId, detail) || !IdFromText(L"order_head_id", headId, head) ||
      !IdFromText(L"check_id", checkId, check))
    return false;
  SetItemState(detail, index, head, check, tableSelector);
  return true;
}

void CDBManager::SetCondimentsState(int index, long itemId, int tableSelector) {
  // Condiments are written 0, not NULL, and keep their end_time.
  const std::wstring assignment = text::Format(L"is_make=%d", GetMakeCode(index));
  const std::wstring current =
      text::Format(L"update order_detail set %s where condiment_belong_item=%ld", assignment.c_str(), itemId);
  const std::wstring history =
      text::Format(L"update history_order_detail set %s where condiment_belong_item=%ld", assignment.c_str(), itemId);
  try {
    Connect(false);
    RunPair(*this, current, history, tableSelector);
  } catch (const CException& e) {
    ReportFailure(e, current);
  }
}

bool CDBManager::SetCondimentsState(int index, const std::wstring& itemId, int tableSelector) {
  long item = 0;
  if (!IdFromText(L"order_detail_id", itemId, item)) return false;
  SetCondimentsState(index, item, tableSelector);
  return true;
}

void CDBManager::SetOrderItemsState(long headId, int code, bool updateLines, long checkId, int tableSelector) {
  try {
    Connect(false);

    if (updateLines && (m_kitchenMode == 0 || m_kitchenMode == 1)) {
      std::wstring assignment;
      MakeStateCondition(code, false, assignment);
      // A line that was finished on its own keeps its end_time.
      if (m_kitchenMode == 0 && code == 1) assignment += L",end_time=IF(end_time IS NULL, NOW(), end_time)";
      const std::wstring classes = PrintClassCondition();
      const std::wstring current = text::Format(
          L"update order_detail left join menu_item on order_detail.menu_item_id=menu_item.item_id"
          L"\t\t\t\t\tset %s \t\t\t\t\twhere order_head_id=%ld and check_id=%ld and %s",
          assignment.c_str(), headId, checkId, classes.c_str());
      const std::wstring history = text::Format(
          L"update history_order_detail left join menu_item on history_order_detail.menu_item_id=menu_item.item_id"
          L"\t\t\t\t\tset %s \t\t\t\t\twhere order_head_id=%ld and check_id=%ld and %s",
          assignment.c_str(), headId, checkId, classes.c_str());
      RunPair(*this, current, history, tableSelector);
    }

    std::wstring assignment;
    if (code == 1) {
      if (IsOrderComplete(headId, checkId, tableSelector)) assignment = L"is_make=1";
    } else {
      MakeStateCondition(code, false, assignment);
    }
    if ((code == 1 && m_kitchenMode == 0) || code == 2) assignment += L",ixo_time_true=now(),ixo_show=0";
    size_t first = assignment.find_first_not_of(L',');
    if (first == std::wstring::npos) return;
    assignment = assignment.substr(first, assignment.find_last_not_of(L',') - first + 1);

    const std::wstring current = text::Format(L"update order_head set %s where order_head_id=%ld and check_id=%ld",
                                              assignment.c_str(), headId, checkId);
    const std::wstring history = text::Format(
        L"update history_order_head set %s where order_head_id=%ld and check_id=%ld", assignment.c_str(), headId,
        checkId);
    RunPair(*this, current, history, tableSelector);
  } catch (const CException& e) {
    ReportExceptionOnly(e);
  }
}

void CDBManager::SetOrderState(long headId, long checkId, int index) {
  SetOrderItemsState(headId, GetMakeCode(index), true, checkId, 0);
}

bool CDBManager::SetOrderState(const std::wstring& headId, const std::wstring& checkId, int index) {
  long head = 0, check = 0;
  if (!IdFromText(L"order_head_id", headId, head) || !IdFromText(L"check_id", checkId, check)) return false;
  SetOrderState(head, check, index);
  return true;
}

bool CDBManager::IsOrderComplete(long headId, long checkId, int tableSelector) {
  // CountItems reads an id of 0 as "every order"; no such order is complete.
  if (headId <= 0) return false;
  std::wstring done;
  if (m_kitchenMode == 0) {
    MakeStateCondition(1, true, done);
  } else if (m_kitchenMode == 1) {
    MakeStateCondition(2, true, done);
  } else {
    AfxMessageBox(L"Unkown m_kitchenMode in IsOrderComplete.");
    return false;
  }
  done += L" and menu_item.print_class>0 and condiment_belong_item=0 ";
  const std::wstring touched = L"is_make is not null and condiment_belong_item=0 ";
  // A count that could not be read proves nothing: two failed counts of 0
  // must not mark an order complete while the kitchen still owes dishes.
  bool failed = false;
  const int doneCount = CountItems(done, headId, true, checkId, tableSelector, &failed);
  const int touchedCount = CountItems(touched, headId, true, checkId, tableSelector, &failed);
  return !failed && doneCount == touchedCount;
}
