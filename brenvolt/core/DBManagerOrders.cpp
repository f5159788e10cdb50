// CDBManager: the statements of the order view and of printing, which work
// on whole orders: pages of order heads (by show type, or narrowed to a check
// number), their counts, the head of the order that holds a line, an order's
// lines with their condiment texts, and the fill of the order-details popup.
#include <algorithm>
#include <cstdint>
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
// quantity is rounded to three decimals and loses its trailing zeros, so that
// a ticket reads "x 1", "x 0.5", "x 0.667", not the "x 1.0000000" of a
// DECIMAL division. Only DECIMAL and TRIM: MySQL before 8.0.17 refuses a CAST
// to DOUBLE or FLOAT, and a POS may run MySQL 5.7.
const wchar_t kOrderDetails[] =
    L"select * from %s \t\tLEFT JOIN \t\t(SELECT t1.condiment_belong_item AS id,\t\tGROUP_CONCAT(CONCAT(t1.menu_item_name, "
    L"' x ', TRIM(TRAILING '.' FROM TRIM(TRAILING '0' FROM CAST(t1.quantity / t2.quantity AS DECIMAL(20,3))))) "
    L"ORDER BY t2.order_detail_id SEPARATOR ',') AS condiment_priced,\t\t"
    L"GROUP_CONCAT(CONCAT(CASE WHEN t1.item_name2 = '' THEN t1.menu_item_name ELSE t1.item_name2 END, ' x ', "
    L"TRIM(TRAILING '.' FROM TRIM(TRAILING '0' FROM CAST(t1.quantity / t2.quantity AS DECIMAL(20,3))))) "
    L"ORDER BY t2.order_detail_id SEPARATOR ',') AS condiment_priced2 \t\tFROM ( \t\t"
    L"SELECT condiment_belong_item, menu_item_id, menu_item_name, menu_item.item_name2, quantity \t\tFROM %s \t\t"
    L"LEFT JOIN menu_item ON menu_item.item_id = menu_item_id \t\tWHERE order_head_id=%lld AND check_id=%lld AND "
    L"menu_item_id>0 AND is_return_item=0 AND condiment_belong_item>0 AND %s \t\t) t1 \t\tINNER JOIN ( \t\t"
    L"SELECT menu_item_id, quantity,order_detail_id \t\tFROM %s \t\tLEFT JOIN menu_item ON menu_item.item_id = "
    L"menu_item_id \t\tWHERE order_head_id = %lld AND check_id = %lld AND menu_item_id > 0 AND is_return_item = 0 \t\t"
    L"LIMIT 300 ) t2 \t\tON t1.condiment_belong_item = t2.order_detail_id  GROUP BY t1.condiment_belong_item ) t "
    L"\t\tON order_detail_id=t.id\t\tINNER JOIN \t\t(select order_detail_id AS id from %s d\t\t\t\tleft join "
    L"menu_item on menu_item.item_id=d.menu_item_id\t\t\t\twhere order_head_id=%lld and check_id=%lld and "
    L"menu_item_id>0 and is_return_item=0 and %s limit 300) t3 \t\t\tON order_detail_id=t3.id \t\t\tORDER BY "
    L"order_detail_id ";

// Arguments: table type, state condition, start time, eat-type restriction
// (history only), the 8-hour test, start time, print classes, delay, shield.
// A search puts "<check test> and " in front of the state condition.
const wchar_t kPageHistory[] =
    L"SELECT %d as tableType, head.*,customer_order_notify.phone AS vip_name,0 AS is_approved,"
    L"customer_order_notify.is_notify AS ixo_notify\t\t   FROM history_order_head head\t\t   LEFT JOIN "
    L"customer_order_notify ON customer_order_notify.order_head_id=head.order_head_id\t\t   WHERE %s\t\t\t\tand "
    L"order_start_time>='%s'\t\t\t\t%s \t\t\t\tand head.order_head_id IN\t\t\t\t\t(SELECT DISTINCT order_head_id\t"
    L"\t\t\t\tFROM history_order_detail\t\t\t\t\tleft join menu_item on menu_item.item_id=history_order_detail.menu_item_id"
    L"\t\t\t\t\t\tWHERE is_return_item=0\t\t\t\t\t\tAND %s\t\t\t\t\t\tAND order_time>'%s'\t\t\t\t\t\tAND is_send=1\t\t"
    L"\t\t\t\tAND menu_item_id>0\t\t\t\t\t\tAND item_type!=5\t\t\t\t\t\tAND %s %s %s)";

// The live half takes one argument fewer than kPageHistory, since the eat-type restriction has no
// place here. Both select the same list in the same order, which union all needs to join them; a
// column added to one must be added to the other.
const wchar_t kPageCurrent[] =
    L"SELECT %d as tableType, head.*,customer_order_notify.phone AS vip_name,0 AS is_approved,"
    L"customer_order_notify.is_notify AS ixo_notify\t\t\tFROM order_head head\t\t\tLEFT JOIN customer_order_notify ON "
    L"customer_order_notify.order_head_id=head.order_head_id\t\t\tWHERE %s\t\t\t\tand order_start_time>='%s'\t\t\t\t"
    L"and head.order_head_id IN\t\t\t\t\t(SELECT DISTINCT order_head_id\t\t\t\t\tFROM order_detail\t\t\t\t\tleft join "
    L"menu_item on menu_item.item_id=order_detail.menu_item_id\t\t\t\t\t\tWHERE is_return_item=0\t\t\t\t\t\tAND %s\t"
    L"\t\t\t\t\tAND order_time>'%s'\t\t\t\t\t\tAND is_send=1\t\t\t\t\t\tAND menu_item_id>0\t\t\t\t\t\tAND item_type!=5\t"
    L"\t\t\t\t\tAND %s %s %s)";

// Arguments: state condition, start time, eat-type restriction (history
// only), the 8-hour test, start time, print classes, delay, shield.
const wchar_t kCountHistory[] =
    L"select count(*) as cnt\t\t\tFROM history_order_head\t\t\tWHERE %s\t\t\t\tand order_start_time>='%s'\t\t\t\t%s "
    L"\t\t\t\tand order_head_id IN\t\t\t\t\t(SELECT DISTINCT order_head_id\t\t\t\t\tFROM history_order_detail d\t\t\t"
    L"\t\tleft join menu_item on menu_item.item_id=d.menu_item_id\t\t\t\t\t\tWHERE is_return_item=0\t\t\t\t\t\tAND %s\t"
    L"\t\t\t\t\tAND order_time>'%s'\t\t\t\t\t\tAND is_send=1\t\t\t\t\t\tAND menu_item_id>0\t\t\t\t\t\tAND item_type!=5\t"
    L"\t\t\t\t\tAND %s %s %s)";

// The head table has no alias in the count statements, unlike the page statements, where it is
// called head. Conditions that name a head column must be built with an empty prefix for these two
// texts.
const wchar_t kCountCurrent[] =
    L"SELECT count(*) as cnt\t\t\tFROM order_head\t\t\tWHERE %s\t\t\t\tand order_start_time>='%s'\t\t\t\tand "
    L"order_head_id IN\t\t\t\t\t(SELECT DISTINCT order_head_id\t\t\t\t\tFROM order_detail d\t\t\t\t\tleft join "
    L"menu_item on menu_item.item_id=d.menu_item_id\t\t\t\t\t\tWHERE is_return_item=0\t\t\t\t\t\tAND %s\t\t\t\t\t\tAND "
    L"order_time>'%s'\t\t\t\t\t\tAND is_send=1\t\t\t\t\t\tAND menu_item_id>0\t\t\t\t\t\tAND item_type!=5\t\t\t\t\t\t"
    L"AND %s %s %s)";

// Arguments: line table, head id, check id. Every station's main lines of
// an order: what decides whether it is complete.
const wchar_t kStationLines[] =
    L"SELECT order_detail_id, is_make, is_send, is_return_item FROM %s WHERE order_head_id=%lld AND check_id=%lld "
    L"AND menu_item_id>0 AND condiment_belong_item=0 ORDER BY order_detail_id";

// Measured by the database clock and applied on top of the start time, so an order must pass both.
// At 20:00 an order begun at 11:30 is left out even if the start time is 06:00.
const wchar_t kEightHours[] = L"order_start_time >= (NOW() - INTERVAL 8 HOUR)";


const wchar_t kDialogHead[] = L"select * from %s where order_head_id=%ld and check_id=%ld";
// Filters neither returned nor unsent lines, so the popup can receive lines that the pages and
// LoadOrderDetails leave out.
const wchar_t kDialogItems[] = L"select * from %s where order_head_id=%ld and menu_item_id>0 and check_id=%ld";

// Loads the rows of an open page into heads[0], heads[1], ...; never past
// the end of heads. Returns the rows loaded.
int LoadHeads(CRecordset& rs, const std::vector<CDataOrderHead*>& heads, int& loaded) {
  // loaded belongs to the caller, so the count of rows already taken survives an exception thrown
  // halfway through the page.
  while (!rs.IsEOF()) {
    if (static_cast<size_t>(loaded) >= heads.size()) {
      LOG4CPLUS_WARN(g_Logger, "order page: more rows than the " << heads.size() << " heads given; the rest is left");
      break;
    }
    // A null entry uses up its row as well, so heads[i] stays matched to row i of the page.
    if (CDataOrderHead* head = heads[static_cast<size_t>(loaded)]) head->Load(rs);
    ++loaded;
    rs.MoveNext();
  }
  return loaded;
}

}  // namespace

// ---- pages of heads ---------------------------------------------------------

std::wstring CDBManager::OrderStateCondition(int showType, const wchar_t* headColumnPrefix) const {
  // Show type 3 is decided by membership in ixo_call alone, without a look at is_make. The prefix
  // is needed because the page statements join customer_order_notify, which has an order_head_id
  // too; without "head." the column would be ambiguous.
  if (showType == 3) {
    return text::Format(L"%sorder_head_id IN (select order_head_id from ixo_call)", headColumnPrefix);
  }
  const int code = GetMakeCode(showType);
  // NULL has to be tested by name: in SQL, NULL=0 is not true, and a head whose is_make was never
  // set would drop out of the list.
  if (code == 0) return L"(is_make is NULL or is_make=0)";
  std::wstring state;
  MakeStateCondition(code, true, state);
  return state;
}

// Builds the page without ORDER BY and LIMIT. The callers append them, so that they sort and cut
// the joined result and not just one half. The condition goes into every half: a '?' inside it
// occurs once without history and twice with it.
std::wstring CDBManager::OrderPageHalves(const std::wstring& where, bool withHistory) const {
  const std::wstring start = StartTimeSql();
  const std::wstring classes = PrintClassCondition();
  const std::wstring delay = GetDelayCondition(L"");
  const std::wstring shield = GetShieldCondition(L"");
  const std::wstring current = text::Format(kPageCurrent, 1, where.c_str(), start.c_str(), kEightHours, start.c_str(),
                                            classes.c_str(), delay.c_str(), shield.c_str());
  if (!withHistory) return current;
  // While m_nEndShow is 0, history orders need an eat_type above 0. The live half is never
  // restricted this way, and OrderCountStatement repeats the rule so that counts agree with pages.
  const wchar_t* eatType = m_nEndShow == 0 ? L"and head.eat_type>0" : L"";
  const std::wstring history = text::Format(kPageHistory, 2, where.c_str(), start.c_str(), eatType, kEightHours,
                                            start.c_str(), classes.c_str(), delay.c_str(), shield.c_str());
  // An order present in both tables yields two rows, told apart by tableType: 2 for history, 1 for
  // live. LoadOrderLines later uses that number to choose the line table.
  return history + L" union all " + current;
}

namespace {

// Type 2 puts the latest ixo_time_true first, and MySQL sorts rows without one to the end. The
// other types show the oldest order first. ixo_show settles ties in both.
const wchar_t* OrderClause(int showType) {
  return showType == 2 ? L"order by ixo_time_true DESC,ixo_show DESC" : L"order by order_start_time asc,ixo_show DESC";
}

}  // namespace

// Negative values are raised to 0 because MySQL rejects them in LIMIT: offset -5 with count 10
// becomes LIMIT 0,10, and count -1 becomes LIMIT 0,0, an empty page.
std::wstring CDBManager::OrderPageStatement(int showType, int offset, int count) {
  const std::wstring halves = OrderPageHalves(OrderStateCondition(showType, L"head."), UseHistory());
  return text::Format(L"%s %s LIMIT %d,%d", halves.c_str(), OrderClause(showType), std::max(offset, 0),
                      std::max(count, 0));
}

std::wstring CDBManager::OrderSearchStatement(bool exact, int showType, int offset, int count, int* placeholders) {
  // An exact search yields at most one head, whatever offset and count were passed. If several
  // orders carry the number, the sort by start time makes the oldest one win.
  if (exact) {
    offset = 0;
    count = 1;
  }
  // The cook's text is bound: its '%' and '_' keep their meaning in LIKE,
  // and nothing in it can change the statement.
  const std::wstring where = text::Format(L"%s and %s", exact ? L"check_number = ?" : L"check_number LIKE ?",
                                          OrderStateCondition(showType, L"head.").c_str());
  // Asked once and kept, so the number of placeholders reported always fits the halves that are
  // built.
  const bool history = UseHistory();
  if (placeholders) *placeholders = history ? 2 : 1;
  const std::wstring halves = OrderPageHalves(where, history);
  // Search results are sorted by start time for every show type, type 2 included.
  return text::Format(L"%s %s LIMIT %d,%d", halves.c_str(), OrderClause(0), std::max(offset, 0),
                      std::max(count, 0));
}

// Returns the number of rows taken, or -1 when ReportLostConnection recognises a lost connection.
// After another failure the rows loaded before it still count. sql is declared outside the try
// block so that the handlers can report the statement.
int CDBManager::LoadOrders(int showType, int offset, int count, const std::vector<CDataOrderHead*>& heads) {
  std::wstring sql;
  int loaded = 0;
  try {
    sql = OrderPageStatement(showType, offset, count);
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    LoadHeads(rs, heads, loaded);
    rs.Close();
  } catch (const CDBException& e) {
    if (ReportLostConnection(e, sql)) return -1;
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return loaded;
}

// Same return values as LoadOrders. No wildcards are added to textIn: in a search that is not
// exact, "12" finds only 12, while "12%" finds 120 as well.
int CDBManager::SearchOrders(std::wstring textIn, bool exact, int showType, int offset, int count,
                             const std::vector<CDataOrderHead*>& heads) {
  std::wstring sql;
  int loaded = 0;
  try {
    int placeholders = 0;
    sql = OrderSearchStatement(exact, showType, offset, count, &placeholders);
    // One copy of the text for each '?': two with history, one without. A different number would
    // not fit the statement.
    const SqlParams params(static_cast<size_t>(placeholders), SqlValue(textIn));
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql, params);
    LoadHeads(rs, heads, loaded);
    rs.Close();
  } catch (const CDBException& e) {
    if (ReportLostConnection(e, sql)) return -1;
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return loaded;
}

// Repeats the conditions of OrderPageHalves so that the count matches what paging can reach; a
// change to one belongs in the other. An order held in both tables counts twice, just as it fills
// two rows of a page.
std::wstring CDBManager::OrderCountStatement(int showType) {
  const std::wstring state = OrderStateCondition(showType, L"");
  const std::wstring start = StartTimeSql();
  const std::wstring classes = PrintClassCondition();
  const std::wstring delay = GetDelayCondition(L"");
  const std::wstring shield = GetShieldCondition(L"");
  const std::wstring current = text::Format(kCountCurrent, state.c_str(), start.c_str(), kEightHours, start.c_str(),
                                            classes.c_str(), delay.c_str(), shield.c_str());
  // Wrapped in the sum even with a single half, so CountOrders reads a column named cnt in either
  // case.
  if (!UseHistory()) return text::Format(L"select sum(cnt) as cnt from (%s) tmp ", current.c_str());
  const wchar_t* eatType = m_nEndShow == 0 ? L" and history_order_head.eat_type>0" : L"";
  const std::wstring history = text::Format(kCountHistory, state.c_str(), start.c_str(), eatType, kEightHours,
                                            start.c_str(), classes.c_str(), delay.c_str(), shield.c_str());
  return text::Format(L"select sum(cnt) as cnt from (%s union all %s) tmp", history.c_str(), current.c_str());
}

// Any failure gives 0, a lost connection included; there is no -1 here as there is in LoadOrders.
int CDBManager::CountOrders(int showType) {
  std::wstring sql;
  int count = 0;
  try {
    sql = OrderCountStatement(showType);
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    if (!rs.IsEOF()) {
      std::wstring value;
      rs.GetFieldValue(std::wstring(L"cnt"), value);
      count = text::ToInt(value);
    }
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
    // Close can still throw after the value was read, so the count is put back to 0.
    count = 0;
  }
  return count;
}

// ---- one order ----------------------------------------------------------------

int CDBManager::LoadOrderHeadByDetailId(CDataOrderInfo* head, int detailId) {
  // The return value is 0 on every path. The outcome shows only in head, which is not loaded when
  // no order holds the line.
  if (head == nullptr) return 0;
  // The line id is searched in both line tables, and the row found carries tableType 2 for history
  // or 1 for live.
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

bool CDBManager::IsLineFinished(const std::wstring& isMake, int mode) {
  const int code = text::ToInt(isMake);
  switch (mode) {
    case 0: return code == 1 || code == 2 || code == 4;
    case 1: return code == 2;
    default: return false;
  }
}

std::wstring CDBManager::StationLinesStatement(long long orderHeadId, const std::wstring& table, long long checkId) {
  return text::Format(kStationLines, table.c_str(), orderHeadId, checkId);
}

int CDBManager::LoadOrderDetails(long long orderHeadId, std::wstring table, CDataOrder* order, long long checkId) {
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
  std::wstring sql = text::Format(kOrderDetails, t, t, orderHeadId, checkId, combine, t, orderHeadId, checkId, t,
                                  orderHeadId, checkId, classes.c_str());
  try {
    Connect(false);
    bool allMade = false;
    const size_t before = order->details.size();
    // The recordset is closed before the stamp's own statements run.
    {
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, sql);
      order->LoadDetails(rs, &allMade);
      rs.Close();
    }
    CDataOrderHead& head = order->head;
    const bool stamped =
        text::ToInt(head.FieldOrEmpty(L"is_make")) != 0 && !head.FieldOrEmpty(L"ixo_time_true").empty();
    // Whether the order is complete counts every station's lines, and this
    // screen shows only its own. Once it has nothing left to make here, the
    // other stations' lines of an order not yet complete are read too (a
    // SELECT, nothing written), so that the order is completed at the first
    // load after the last station finished, and not again while nothing
    // changed.
    bool finishedHere = order->details.size() > before;
    for (size_t i = before; i < order->details.size() && finishedHere; ++i)
      finishedHere = IsLineFinished(order->details[i]->FieldOrEmpty(L"is_make"), m_kitchenMode);
    order->stationLines.clear();
    if ((finishedHere || allMade) && !stamped) {
      sql = StationLinesStatement(orderHeadId, table, checkId);
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, sql);
      std::wstring lines;
      while (!rs.IsEOF()) {
        for (short column = 0; column < 4; ++column) {
          std::wstring value;
          rs.GetFieldValue(column, value);
          lines += value;
          lines += column < 3 ? L':' : L';';
        }
        rs.MoveNext();
      }
      rs.Close();
      order->stationLines = std::move(lines);
    }
    // Completion stamp: an order whose lines are all made gets its head
    // marked complete the first time a screen loads it. A head that another
    // station still owes stays open after the stamp, so the stamp is written
    // once for each state of the head and of every station's lines.
    std::wstring state = table + L":" + head.FieldOrEmpty(L"is_make") + L":";
    for (size_t i = before; i < order->details.size(); ++i)
      state += order->details[i]->FieldOrEmpty(L"order_detail_id") + L"=" +
               order->details[i]->FieldOrEmpty(L"is_make") + L";";
    state += L"|" + order->stationLines;
    if (m_loadedOrderLines.size() >= kLoadedOrderLinesKept) m_loadedOrderLines.clear();
    std::wstring& last = m_loadedOrderLines[{orderHeadId, checkId}];
    const bool changed = last != state;
    last = std::move(state);
    if (allMade && !stamped) {
      if (changed) {
        const int failures = m_failures;
        SetOrderItemsState(static_cast<long>(orderHeadId), 1, false, static_cast<long>(checkId), 0);
        // A stamp that did not go in is written at the next load.
        if (m_failures != failures) m_loadedOrderLines.erase({orderHeadId, checkId});
      }
      // Every load gives the record what the stamp gave it.
      head.GetField(L"is_make") = L"1";
    }
  } catch (const CDBException& e) {
    if (ReportLostConnection(e, sql)) return -1;
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return 0;
}

CDBManager::OrderLines CDBManager::LoadOrderLines(CDataOrder* order) {
  if (order == nullptr) return OrderLines::UnknownTable;
  const CDataOrderHead& head = order->head;
  long long headId = 0, checkId = 0, tableType = 0;
  const bool ids = ParseId(head.FieldOrEmpty(L"order_head_id"), headId) &&
                   ParseId(head.FieldOrEmpty(L"check_id"), checkId) &&
                   ParseId(head.FieldOrEmpty(L"tableType"), tableType);
  if (!ids || headId <= 0 || checkId < 0 || (tableType != 1 && tableType != 2)) {
    LOG4CPLUS_WARN(g_Logger, "order lines not loaded: tableType '" << TV_W(head.FieldOrEmpty(L"tableType"))
                                                                   << "' order_head_id '"
                                                                   << TV_W(head.FieldOrEmpty(L"order_head_id"))
                                                                   << "' check_id '"
                                                                   << TV_W(head.FieldOrEmpty(L"check_id")) << "'");
    return OrderLines::UnknownTable;
  }
  const int result =
      LoadOrderDetails(headId, tableType == 1 ? L"order_detail" : L"history_order_detail", order, checkId);
  return result < 0 ? OrderLines::LostConnection : OrderLines::Loaded;
}

// ---- order-details popup ----------------------------------------------------

void CDBManager::FillOrderDialog(long orderHeadId, IOrderDialogFill* popup, long checkId) {
  // The live tables are tried first, and a result of 0 from FillHead sends the popup to history. A
  // failed live query also gives 0 and takes the same path. Head and lines always come from the
  // same pair of tables.
  if (FillOrderDialogHead(orderHeadId, L"order_head", popup, checkId) != 0) {
    FillOrderDialogItems(orderHeadId, L"order_detail", popup, checkId);
  } else {
    FillOrderDialogHead(orderHeadId, L"history_order_head", popup, checkId);
    FillOrderDialogItems(orderHeadId, L"history_order_detail", popup, checkId);
  }
}

int CDBManager::FillOrderDialogHead(long orderHeadId, std::wstring table, IOrderDialogFill* popup, long checkId) {
  if (popup == nullptr) return 0;
  // The name becomes part of the statement text, where it cannot be bound, so only these two exact
  // spellings pass.
  if (table != L"order_head" && table != L"history_order_head") {
    LOG4CPLUS_ERROR(g_Logger, "FillOrderDialogHead: \"" << TV_W(table) << "\" is not a head table; nothing read");
    return 0;
  }
  return FillOrderDialogPart(text::Format(kDialogHead, table.c_str(), orderHeadId, checkId), popup,
                             &IOrderDialogFill::FillHead);
}

int CDBManager::FillOrderDialogItems(long orderHeadId, std::wstring table, IOrderDialogFill* popup, long checkId) {
  if (popup == nullptr) return 0;
  if (table != L"order_detail" && table != L"history_order_detail") {
    LOG4CPLUS_ERROR(g_Logger, "FillOrderDialogItems: \"" << TV_W(table) << "\" is not a line table; nothing read");
    return 0;
  }
  return FillOrderDialogPart(text::Format(kDialogItems, table.c_str(), orderHeadId, checkId), popup,
                             &IOrderDialogFill::FillItems);
}

// Shared by head and lines; fill chooses the popup method. It is called even when the query found
// no row, so it must cope with an empty recordset, and it must finish reading before it returns,
// because the recordset is closed right after. Both callers have ruled out a null popup.
int CDBManager::FillOrderDialogPart(const std::wstring& sql, IOrderDialogFill* popup,
                                    int (IOrderDialogFill::*fill)(CRecordset&)) {
  int result = 0;
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    result = (popup->*fill)(rs);
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
    // Needed when Close throws after fill has succeeded: the part then counts as not filled, and
    // for the head this makes FillOrderDialog turn to history.
    result = 0;
  }
  return result;
}
