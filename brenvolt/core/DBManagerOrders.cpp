// CDBManager: the statements of the order view and of printing, which work
// on whole orders: the head of the order that holds a line, and an order's
// lines with their condiment texts.
#include <string>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/RefData.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// Statement texts. The tabs inside them are part of the texts.

const wchar_t kHeadByDetailId[] =
    L"SELECT %d as tableType, history_order_head.*\t\t   FROM history_order_head\t\t   WHERE order_head_id IN\t"
    L"\t\t   (SELECT DISTINCT order_head_id\t\t\t   FROM history_order_detail\t\t\t   WHERE order_detail_id=%d)\t"
    L"\t   union all\t\t   SELECT %d as tableType, order_head.*\t\t   FROM order_head\t\t   WHERE order_head_id "
    L"IN\t\t\t   (SELECT DISTINCT order_head_id\t\t\t   FROM order_detail\t\t\t   WHERE order_detail_id=%d)\t"
    L"\t   order by order_start_time ,ixo_show DESC";

// Arguments: table, table, head id, check id, combine flag, table, head id,
// check id, table, head id, check id, print-class condition. The per-unit
// quantity goes through DOUBLE so that a ticket reads "x 1", not the
// "x 1.0000000" of a DECIMAL division.
const wchar_t kOrderDetails[] =
    L"select * from %s \t\tLEFT JOIN \t\t(SELECT t1.condiment_belong_item AS id,\t\tGROUP_CONCAT(CONCAT(t1.menu_item_name, "
    L"' x ', CAST(t1.quantity / t2.quantity AS DOUBLE)) ORDER BY t2.order_detail_id SEPARATOR ',') AS condiment_priced,\t\t"
    L"GROUP_CONCAT(CONCAT(CASE WHEN t1.item_name2 = '' THEN t1.menu_item_name ELSE t1.item_name2 END, ' x ', "
    L"CAST(t1.quantity / t2.quantity AS DOUBLE)) ORDER BY t2.order_detail_id SEPARATOR ',') AS condiment_priced2 \t\tFROM ( \t\t"
    L"SELECT condiment_belong_item, menu_item_id, menu_item_name, menu_item.item_name2, quantity \t\tFROM %s \t\t"
    L"LEFT JOIN menu_item ON menu_item.item_id = menu_item_id \t\tWHERE order_head_id=%d AND check_id=%d AND "
    L"menu_item_id>0 AND is_return_item=0 AND condiment_belong_item>0 AND %s \t\t) t1 \t\tINNER JOIN ( \t\t"
    L"SELECT menu_item_id, quantity,order_detail_id \t\tFROM %s \t\tLEFT JOIN menu_item ON menu_item.item_id = "
    L"menu_item_id \t\tWHERE order_head_id = %d AND check_id = %d AND menu_item_id > 0 AND is_return_item = 0 \t\t"
    L"LIMIT 300 ) t2 \t\tON t1.condiment_belong_item = t2.order_detail_id  GROUP BY t1.condiment_belong_item ) t "
    L"\t\tON order_detail_id=t.id\t\tINNER JOIN \t\t(select order_detail_id AS id from %s d\t\t\t\tleft join "
    L"menu_item on menu_item.item_id=d.menu_item_id\t\t\t\twhere order_head_id=%d and check_id=%d and "
    L"menu_item_id>0 and is_return_item=0 and %s limit 300) t3 \t\t\tON order_detail_id=t3.id \t\t\tORDER BY "
    L"order_detail_id ";

}  // namespace

int CDBManager::LoadOrderHeadByDetailId(CDataOrderInfo* head, int detailId) {
  if (head == nullptr) return 0;
  const std::wstring sql = text::Format(kHeadByDetailId, 2, detailId, 1, detailId);
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    // When both tables hold the order, the row that sorts first wins.
    if (!rs.IsEOF()) head->Load(rs);
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return 0;
}

int CDBManager::LoadOrderDetails(int orderHeadId, std::wstring table, CDataOrder* order, int checkId) {
  if (order == nullptr) return 0;
  // The table name stands in the statement text: only the two line tables.
  if (table != L"order_detail" && table != L"history_order_detail") {
    LOG4CPLUS_ERROR(g_Logger, "LoadOrderDetails: \"" << TV_W(table) << "\" is not a line table; nothing loaded");
    return 0;
  }
  const std::wstring classes = PrintClassCondition();
  // Every screen of a station shows condiment texts; a screen of all
  // stations only when the POS asks for it.
  const wchar_t* combine = (m_strKitchenList.empty() && MacroValue(L"COMBINE_CONDIMENT") != 1) ? L"0" : L"1";
  const wchar_t* t = table.c_str();
  const std::wstring sql = text::Format(kOrderDetails, t, t, orderHeadId, checkId, combine, t, orderHeadId, checkId,
                                        t, orderHeadId, checkId, classes.c_str());
  try {
    Connect(false);
    bool allMade = false;
    {
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, sql);
      order->LoadDetails(rs, &allMade);
      rs.Close();
    }
    // Completion stamp: an order whose lines are all made gets its head
    // marked complete the first time a screen loads it.
    CDataOrderHead& head = order->head;
    if (allMade && (text::ToInt(head.FieldOrEmpty(L"is_make")) == 0 || head.FieldOrEmpty(L"ixo_time_true").empty())) {
      SetOrderItemsState(orderHeadId, 1, false, checkId, 0);
      head.GetField(L"is_make") = L"1";
    }
  } catch (const CDBException& e) {
    if (ReportLostConnection(e, sql)) return -1;
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return 0;
}
