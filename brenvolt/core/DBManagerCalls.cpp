// Customer calls: the rows of ixo_call that a kitchen or pass screen makes
// when an order is ready, the lists the TV board shows and the pending calls
// its voice-call thread speaks. Ids and check numbers reach the statements
// as bound values or as integers the program parsed itself.
#include <algorithm>
#include <string>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/DBManager.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace {

// Orders not yet passed: new, made in the kitchen and waiting at the pass,
// suspended in the kitchen or at the pass.
const wchar_t kNotPassed[] = L"(is_make is NULL or is_make in(0,1,3,4))";

using ColumnRange = CDBManager::ColumnRange;

bool Fits(const ColumnRange& range, long long value) { return value >= range.min && value <= range.max; }

// A column of the head that goes into a whole-number column of ixo_call: a
// whole number as such, an empty text as NULL. Anything else ("A7", "12b")
// is stored as its leading number (0 without one) and logged, and a number
// beyond the column as 0: a strict server refuses the text itself, and a
// refused insert would be a lost call.
SqlValue IntColumnValue(const wchar_t* column, const ColumnRange& range, const std::wstring& value) {
  long long number = 0;
  if (CDBManager::ParseId(value, number) && Fits(range, number)) return SqlValue(number);
  if (value.empty()) return SqlValue();
  if (!CDBManager::ParseId(value, number)) {
    number = text::ToInt64(value);
    if (Fits(range, number)) {
      LOG4CPLUS_WARN(g_Logger, "CallCustomer: " << TV_W(column) << " '" << TV_W(value)
                                                << "' is not a whole number, stored as " << number);
      return SqlValue(number);
    }
  }
  LOG4CPLUS_WARN(g_Logger, "CallCustomer: " << TV_W(column) << " '" << TV_W(value)
                                            << "' is beyond the call table's whole numbers (" << range.min << " to "
                                            << range.max << "), stored as 0");
  return SqlValue(0LL);
}

// check_number is what the voice call speaks and marks: never NULL, since
// the mark after speaking finds a call by its number and would never find a
// NULL one (the call would be spoken every pass for ever). An order without
// a number is called as 0, as the voice call reads any number it cannot.
SqlValue CheckNumberValue(const ColumnRange& range, const std::wstring& value) {
  if (value.empty()) {
    LOG4CPLUS_INFO(g_Logger, "CallCustomer: the order has no check number, called as 0");
    return SqlValue(0LL);
  }
  return IntColumnValue(L"check_number", range, value);
}

// table_name and check_name are 30 characters in ixo_call, twice as long in
// the POS: a longer name is cut to the column (a strict server refuses the
// whole row otherwise, and the call would be lost).
constexpr std::size_t kCallNameLength = 30;

SqlValue TextColumnValue(const wchar_t* column, const std::wstring& value) {
  if (value.empty()) return SqlValue();
  if (value.size() <= kCallNameLength) return SqlValue(value);
  LOG4CPLUS_INFO(g_Logger, "CallCustomer: " << TV_W(column) << " '" << TV_W(value) << "' cut to " << kCallNameLength
                                            << " characters");
  return SqlValue(value.substr(0, kCallNameLength));
}

}  // namespace

CDBManager::ColumnRange CDBManager::CallColumnRange(const std::wstring& column) const {
  const auto it = m_callColumns.find(column);
  return it == m_callColumns.end() ? ColumnRange{} : it->second;
}

bool CDBManager::CallCustomer(const CDataOrder* order) {
  if (order == nullptr) return false;
  const CDataOrderHead& head = order->head;
  const std::wstring& headText = head.FieldOrEmpty(L"order_head_id");
  const std::wstring& checkText = head.FieldOrEmpty(L"check_id");
  long long headId = 0, checkId = 0;
  if (!ParseId(headText, headId) || !ParseId(checkText, checkId)) {
    LOG4CPLUS_WARN(g_Logger, "CallCustomer: order_head_id '" << TV_W(headText) << "' / check_id '"
                                                            << TV_W(checkText) << "' is not a row id, no call");
    return false;
  }
  const ColumnRange headRange = CallColumnRange(L"order_head_id");
  const ColumnRange checkRange = CallColumnRange(L"check_id");
  if (!Fits(headRange, headId) || !Fits(checkRange, checkId)) {
    // The call table cannot hold the order's ids: say so in words, once,
    // rather than let the server refuse the statements.
    const bool headFits = Fits(headRange, headId);
    const ColumnRange& range = headFits ? checkRange : headRange;
    const std::wstring problem = text::Format(
        L"The order %s (check %s) cannot be called: the column %s of the call table holds whole numbers from %lld "
        L"to %lld only. Widen the columns order_head_id and check_id of the table ixo_call to BIGINT.",
        headText.c_str(), checkText.c_str(), headFits ? L"check_id" : L"order_head_id", range.min, range.max);
    LOG4CPLUS_ERROR(g_Logger, "CallCustomer: " << TV_W(problem));
    AfxMessageBox(problem);
    return false;
  }
  const long long src = m_kitchenMode != 0 ? 1 : 0;
  const SqlParams key{SqlValue(headId), SqlValue(checkId), SqlValue(src)};

  std::wstring sql = L"SELECT notify FROM `ixo_call` WHERE `order_head_id`=? AND `check_id`=? AND `src`=?";
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql, key);
    if (!rs.IsEOF()) {
      std::wstring notify;
      rs.GetFieldValue(static_cast<short>(0), notify);
      rs.Close();
      // Spoken and waiting to be called again: pending once more. A call
      // still pending, or spoken for good (2), is left as it is.
      if (notify == L"0") {
        sql = L"update `ixo_call` set notify = 1 WHERE `order_head_id`=? AND `check_id`=? AND `src`=?";
        ExecuteSQL(sql, key);
      }
      return false;
    }
    rs.Close();

    sql = L"INSERT INTO `ixo_call` (`order_head_id`,`check_id`,`check_number`,`table_id`,`table_name`,"
          L"`check_name`,`src`,`notify`,`create_time`) VALUES (?,?,?,?,?,?,?,1,NOW())";
    // A check number that is no whole number, or none the table holds,
    // lives on as the call's name (when the order has none), so the board
    // shows and compares what the POS shows rather than the number stored.
    const std::wstring& checkNumber = head.FieldOrEmpty(L"check_number");
    std::wstring checkName = head.FieldOrEmpty(L"check_name");
    long long wholeNumber = 0;
    const ColumnRange numberRange = CallColumnRange(L"check_number");
    if (checkName.empty() && !checkNumber.empty() && !(ParseId(checkNumber, wholeNumber) && Fits(numberRange, wholeNumber)))
      checkName = checkNumber;
    ExecuteSQL(sql, SqlParams{SqlValue(headId), SqlValue(checkId), CheckNumberValue(numberRange, checkNumber),
                              IntColumnValue(L"table_id", CallColumnRange(L"table_id"), head.FieldOrEmpty(L"table_id")),
                              TextColumnValue(L"table_name", head.FieldOrEmpty(L"table_name")),
                              TextColumnValue(L"check_name", checkName),
                              SqlValue(src)});
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

// The ids stay whole: cut to an int, an id beyond the call table's columns
// would name another order's call.
bool CDBManager::CancelCall(long long orderHeadId, long long checkId) {
  const std::wstring sql = text::Format(
      L"DELETE FROM `ixo_call` WHERE `order_head_id`=%lld AND `check_id`=%lld AND `src`=%d", orderHeadId, checkId,
      m_kitchenMode != 0 ? 1 : 0);
  try {
    Connect(false);
    ExecuteSQL(sql);
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

bool CDBManager::GetCallList(std::set<std::wstring>& out, bool withCheckId, bool* lost) {
  if (lost) *lost = false;
  const std::wstring sql = text::Format(L"SELECT * FROM `ixo_call` where create_time>'%s' order by create_time desc",
                                        StartTimeSql().c_str());
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    while (!rs.IsEOF()) {
      std::wstring checkName, checkNumber, checkId;
      rs.GetFieldValue(std::wstring(L"check_name"), checkName);
      rs.GetFieldValue(std::wstring(L"check_number"), checkNumber);
      rs.GetFieldValue(std::wstring(L"check_id"), checkId);
      out.insert(board::DisplayText(checkName, checkNumber, checkId, withCheckId));
      rs.MoveNext();
    }
    rs.Close();
    return true;
  } catch (const CDBException& e) {
    if (NoteLostConnection(e)) {
      if (lost) *lost = true;
    } else {
      ReportFailure(e, sql);
    }
    return false;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

bool CDBManager::GetPendingCalls(std::map<int, std::pair<int, int>>& out, int times) {
  const std::wstring sql = text::Format(
      L"SELECT check_number,notify FROM `ixo_call` where notify = 1 and create_time>'%s' order by create_time desc",
      StartTimeSql().c_str());
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    while (!rs.IsEOF()) {
      std::wstring number;
      rs.GetFieldValue(static_cast<short>(0), number);
      long long value = 0;
      // A call without a usable number is still spoken, as number 0.
      if (!ParseId(number, value)) {
        LOG4CPLUS_WARN(g_Logger, "GetPendingCalls: check_number '" << TV_W(number) << "' is not a number, called as 0");
        value = 0;
      }
      out[static_cast<int>(value)] = std::make_pair(times, 0);
      rs.MoveNext();
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

bool CDBManager::SetCallNotify(const std::vector<int>& checkNumbers, int notify) {
  if (checkNumbers.empty()) return true;
  std::wstring list;
  for (int number : checkNumbers) {
    if (!list.empty()) list += L',';
    list += text::Format(L"%d", number);
  }
  std::wstring sql = text::Format(L"update `ixo_call` set notify = %d WHERE `check_number` in(%s)", notify,
                                  list.c_str());
  // Calls written without a number were spoken as 0: they are marked with it.
  if (std::find(checkNumbers.begin(), checkNumbers.end(), 0) != checkNumbers.end()) sql += L" or `check_number` is NULL";
  try {
    Connect(false);
    ExecuteSQL(sql);
    return true;
  } catch (const CException& e) {
    ReportFailureAndLog(e, sql);
    return false;
  }
}

int CDBManager::LoadPreparingOrders(std::vector<std::unique_ptr<CDataOrderDetail>>& out) {
  const std::wstring start = StartTimeSql();
  const std::wstring sql = text::Format(
      L"SELECT %d as tableType, history_order_head.*\t\t   FROM history_order_head\t\t   WHERE %s"
      L"\t\t   and order_start_time>='%s'\t\t   and order_head_id IN\t\t   (SELECT DISTINCT order_head_id"
      L"\t\t   FROM history_order_detail\t\t   WHERE is_return_item=0\t\t   AND %s\t\t   AND order_time>'%s'"
      L"\t\t   AND is_send=1\t\t   AND menu_item_id>0)\t\t   union all"
      L"\t\t   SELECT %d as tableType, order_head.*\t\t   FROM order_head\t\t   WHERE %s"
      L"\t\t   and order_start_time>='%s'\t\t   and order_head_id IN\t\t   (SELECT DISTINCT order_head_id"
      L"\t\t   FROM order_detail\t\t   WHERE is_return_item=0\t\t   AND %s\t\t   and order_time>'%s'"
      L"\t\t   AND is_send=1\t\t   and menu_item_id>0)\t\t   order by order_start_time ,ixo_show DESC",
      2, kNotPassed, start.c_str(), kNotPassed, start.c_str(), 1, kNotPassed, start.c_str(), kNotPassed,
      start.c_str());
  int count = 0;
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    while (!rs.IsEOF()) {
      auto record = std::make_unique<CDataOrderDetail>();
      record->Load(rs);
      out.push_back(std::move(record));
      ++count;
      rs.MoveNext();
    }
    rs.Close();
  } catch (const CDBException& e) {
    if (NoteLostConnection(e)) return -1;
    ReportFailure(e, sql);
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return count;
}
