// The two database steps of an SMS pick-up notice: the request that names
// the customer and the order, and the marks that the order was notified.
// Order ids reach the statements as bound values only.
#include <string>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/RefData.h"
#include "json/JsonValue.h"
#include "platform/Log.h"
#include "platform/Text.h"

// True means the query ran, not that an order was found: with no matching row the texts stay empty
// and the request is filled all the same. On a CException the function returns before the first
// assignment, so request is left as it came.
bool CDBManager::BuildSmsNotifyRequest(int headId, int tableType, JsonValue& request) {
  // Just the table name is formatted in; any tableType other than 1 reads the history table. The
  // left join keeps an order that has no customer_order_notify row, whose username is then NULL.
  const std::wstring sql = text::Format(
      L"select c.phone AS username,o.table_id,o.online_txid,o.check_name,o.check_number from %s o"
      L"\t\t\tLEFT JOIN  customer_order_notify c ON c.order_head_id=o.order_head_id"
      L"\t\t\twhere o.check_id=1 and o.order_head_id=?",
      tableType == 1 ? L"order_head" : L"history_order_head");
  std::wstring username, tableId, onlineTxid, checkName, checkNumber;
  try {
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql, SqlParams{SqlValue(static_cast<long long>(headId))});
    if (!rs.IsEOF()) {
      rs.GetFieldValue(static_cast<short>(0), username);
      rs.GetFieldValue(static_cast<short>(1), tableId);
      rs.GetFieldValue(static_cast<short>(2), onlineTxid);
      rs.GetFieldValue(static_cast<short>(3), checkName);
      rs.GetFieldValue(static_cast<short>(4), checkNumber);
    }
    rs.Close();
  } catch (const CException& e) {
    NoteSilentFailure("BuildSmsNotifyRequest", e);
    return false;
  }

  request[L"guid"] = GetWebSettings().guid;
  request[L"username"] = username;
  request[L"online_txid"] = onlineTxid;
  JsonValue orderData(JsonKind::Object);
  orderData[L"order_head_id"] = headId;
  orderData[L"table_id"] = text::ToInt(tableId);
  // check_name goes first; with it empty and check_number 57, take_code is 57.
  orderData[L"take_code"] = checkName.empty() ? checkNumber : checkName;
  request[L"order_data"] = std::move(orderData);
  return true;
}

bool CDBManager::MarkSmsNotified(std::wstring headId) {
  long long id = 0;
  // Text that is not a row id ends here, before either update runs.
  if (!ParseId(headId, id)) {
    LOG4CPLUS_WARN(g_Logger, "MarkSmsNotified: order_head_id '" << TV_W(headId) << "' is not a row id");
    return false;
  }
  const SqlParams params{SqlValue(id)};
  try {
    ExecuteSQL(L"update customer_order set ixo_notify=1 where order_head_id=?", params);
    // Adds one per call, so 2 becomes 3, whereas ixo_notify stays 1 however often the order is
    // marked.
    ExecuteSQL(L"update customer_order_notify set is_notify=is_notify+1,notify_time=now() where order_head_id=?",
               params);
    return true;
  } catch (const CException& e) {
    NoteSilentFailure("MarkSmsNotified", e);
    return false;
  }
}
