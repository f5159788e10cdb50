// CDBManager: the statements of the dish view, which work on single lines.
#include "brenvolt/core/DBManager.h"

#include <algorithm>
#include <memory>

#include "platform/Text.h"

namespace {

// Statement texts. The tabs inside them are part of the texts.

const wchar_t kItemListCurrent[] =
    L"select 1 as t_table,order_detail_id,order_detail.order_head_id,order_detail.check_id,menu_item_id,"
    L"menu_item_name,menu_item.icon,\t\t\t\t\tquantity,unit,description,description2,order_detail.order_employee_name,"
    L"order_detail.pos_name,order_detail.order_time,\t\t\t\t\torder_head.remark,order_detail.eat_type,"
    L"order_head.check_number,order_head.customer_num,order_head.table_name,\t\t\t\t\torder_head.check_name,"
    L"menu_item.item_name2,TIMESTAMPDIFF(SECOND,order_time,NOW()) AS time_diff,rush,\t\t\t\t\torder_detail.condiment_belong_item,"
    L"\t\t\t\t\torder_detail.is_discount,\t\t\t\t\tmenu_item.item_type,\t\t\t\t\torder_head.ixo_time_true,\t\t\t\t\t"
    L"DATE_FORMAT(order_head.ixo_time, '%%H:%%i') AS ixo_time,\t\t\t\t\torder_detail.is_make,\t\t\t\t\torder_head.table_id,"
    L"\t\t\t\t\tend_time\t\t\tfrom order_detail,order_head,menu_item\t\t\twhere order_detail.order_head_id "
    L"= order_head.order_head_id\t\t\t\tand order_detail.check_id = order_head.check_id\t\t\t\tand order_detail.menu_item_id "
    L"= menu_item.item_id\t\t\t\tand order_detail.%s\t\t\t\tand order_time>'%s'\t\t\t\tand %s\t\t\t\tand is_return_item=0\t"
    L"\t\t\tand is_send=1\t\t\t\tand menu_item.item_type!=5 \t\t\t\t%s %s %s";

// The second half of the item list, appended to kItemListCurrent by union. Columns are matched by
// position, so both halves must list the same columns in the same order; t_table is 1 or 2 and
// tells the caller which table a line came from. It also keeps a line found in both tables as two
// rows, which union would otherwise merge. The doubled percent signs in DATE_FORMAT become single
// ones when text::Format has run. The tests on head and menu item in the where clause drop rows
// whose left join found no partner.
const wchar_t kItemListHistory[] =
    L" union\t\t\tselect 2 as t_table,order_detail_id,\t\t\t\t\thistory_order_detail.order_head_id,\t\t\t\t\t"
    L"history_order_detail.check_id,\t\t\t\t\tmenu_item_id,\t\t\t\t\tmenu_item_name,menu_item.icon,\t\t\t\t\tquantity,"
    L"\t\t\t\t\tunit,\t\t\t\t\tdescription,description2,\t\t\t\t\thistory_order_detail.order_employee_name,\t\t\t\t"
    L"\thistory_order_detail.pos_name,\t\t\t\t\thistory_order_detail.order_time,\t\t\t\t\thistory_order_head.remark,"
    L"\t\t\t\t\thistory_order_detail.eat_type,\t\t\t\t\thistory_order_head.check_number,\t\t\t\t\thistory_order_head.customer_num,"
    L"\t\t\t\t\thistory_order_head.table_name,\t\t\t\t\thistory_order_head.check_name,\t\t\t\t\tmenu_item.item_name2,"
    L"\t\t\t\t\tTIMESTAMPDIFF(SECOND,order_time,NOW()) AS time_diff,\t\t\t\t\trush,\t\t\t\t\thistory_order_detail.condiment_belong_item,"
    L"\t\t\t\t\thistory_order_detail.is_discount,\t\t\t\t\tmenu_item.item_type,\t\t\t\t\thistory_order_head.ixo_time_true,"
    L"\t\t\t\t\tDATE_FORMAT(history_order_head.ixo_time, '%%H:%%i') AS ixo_time,\t\t\t\t\thistory_order_detail.is_make,"
    L"\t\t\t\t\thistory_order_head.table_id,\t\t\t\t\tend_time\t\t\tfrom history_order_detail \t\t\tleft join history_order_head "
    L"on history_order_detail.order_head_id = history_order_head.order_head_id \t\t\tleft join menu_item "
    L"on history_order_detail.menu_item_id = menu_item.item_id \t\t\twhere history_order_detail.check_id "
    L"= history_order_head.check_id and order_start_time >= (NOW() - INTERVAL 8 HOUR)\t\t\t\tand history_order_detail.%s\t"
    L"\t\t\tand order_time>'%s'\t\t\t\tand %s\t\t\t\tand menu_item.item_type!=5 \t\t\t\tand is_return_item=0\t\t\t"
    L"\tand is_send=1 \t\t\t\t%s %s %s %s %s";

// The condition, the head filter and the check filter are each placed straight behind a table
// prefix, so each must begin with a bare column name. The prefix qualifies only that first column;
// further terms in a condition need a prefix of their own if their name is ambiguous.
const wchar_t kCountCurrent[] =
    L"select count(*) as cnt\t\t   from order_detail left join menu_item on order_detail.menu_item_id "
    L"= menu_item.item_id\t\t   where menu_item_id>0\t\t   and order_detail.%s\t\t   and order_time>'%s'\t"
    L"\t   and is_return_item=0\t\t   and is_send=1\t\t   and order_detail.%s and order_detail.%s %s "
    L"%s %s";

// Counts in history_order_detail under the same conditions as kCountCurrent, with one more limit:
// the order must have started within the last 8 hours, however early the start time is. The head
// is joined for this test and for the eat_type test that CountItems may put into the last slot.
const wchar_t kCountHistory[] =
    L"select count(*) as cnt\t\t   from history_order_detail left join menu_item on history_order_detail.menu_item_id "
    L"= menu_item.item_id\t\t   left join history_order_head on history_order_head.order_head_id = "
    L"history_order_detail.order_head_id\t\t   where menu_item_id>0\t\t   and history_order_detail.%s\t"
    L"\t   and order_start_time >= (NOW() - INTERVAL 8 HOUR)\t\t   and order_time>'%s'\t\t   and is_return_item=0 "
    L"\t\t   and is_send=1 \t\t   and history_order_detail.%s and history_order_detail.%s %s %s %s %s "
    L"%s";

// Both halves end in order_head.* or history_order_head.*, so the union works only while the two
// head tables have the same number of columns in the same order. The eight slots are the same four
// values twice: state, start time, print classes, line id.
const wchar_t kUnmadeDetail[] =
    L"select order_detail_id,\t\t\t\t\torder_detail.order_head_id,\t\t\t\t\torder_detail.check_id,\t\t\t\t\tmenu_item_name,"
    L"\t\t\t\t\tquantity,\t\t\t\t\tunit,\t\t\t\t\tdescription,description2,\t\t\t\t\torder_detail.order_employee_name,"
    L"\t\t\t\t\torder_detail.pos_name,\t\t\t\t\torder_detail.order_time,\t\t\t\t\torder_detail.eat_type,\t\t\t\t\tmenu_item.item_name2,"
    L"\t\t\t\t\tTIMESTAMPDIFF(SECOND,order_time,NOW()) AS time_diff,\t\t\t\t\trush,\t\t\t\t\torder_detail.condiment_belong_item,"
    L"\t\t\t\t\torder_detail.is_discount,\t\t\t\t\torder_head.*\t\t\tfrom order_detail,order_head,menu_item\t\t"
    L"\twhere order_detail.order_head_id = order_head.order_head_id\t\t\t\tand order_detail.check_id "
    L"= order_head.check_id\t\t\t\tand order_detail.menu_item_id = menu_item.item_id\t\t\t\tand order_detail.%s\t"
    L"\t\t\tand order_time>'%s'\t\t\t\tand %s\t\t\t\tand is_return_item=0\t\t\t\tand is_send=1\t\t\t\tand order_detail_id='%s'\t"
    L"\t\tunion\t\t\tselect order_detail_id,\t\t\t\t\thistory_order_detail.order_head_id,\t\t\t\t\thistory_order_detail.check_id,"
    L"\t\t\t\t\tmenu_item_name,\t\t\t\t\tquantity,\t\t\t\t\tunit,\t\t\t\t\tdescription,description2,\t\t\t\t\thistory_order_detail.order_employee_name,"
    L"\t\t\t\t\thistory_order_detail.pos_name,\t\t\t\t\thistory_order_detail.order_time,\t\t\t\t\thistory_order_detail.eat_type,"
    L"\t\t\t\t\tmenu_item.item_name2,\t\t\t\t\tTIMESTAMPDIFF(SECOND,order_time,NOW()) AS time_diff,\t\t\t\t\trush,"
    L"\t\t\t\t\thistory_order_detail.condiment_belong_item,\t\t\t\t\thistory_order_detail.is_discount,\t\t\t\t"
    L"\thistory_order_head.*\t\t\tfrom history_order_detail,history_order_head,menu_item\t\t\twhere history_order_detail.order_head_id "
    L"= history_order_head.order_head_id\t\t\t\tand history_order_detail.check_id = history_order_head.check_id\t"
    L"\t\t\tand history_order_detail.menu_item_id = menu_item.item_id\t\t\t\tand history_order_detail.%s\t"
    L"\t\t\tand order_time>'%s'\t\t\t\tand %s\t\t\t\tand is_return_item=0\t\t\t\tand is_send=1\t\t\t\tand order_detail_id='%s'\t"
    L"\t\torder by order_detail_id";

// Used as a subquery inside kNewestHistory, never run alone, so it must go on selecting exactly
// one column.
const wchar_t kNewestHistoryHeads[] =
    L"select order_head_id from history_order_head where eat_type>0 and order_start_time>'%s'";

// The final slot follows the id test without an "and", so the text put there must bring its own;
// PrintClassFilter() is used here, whereas PrintClassCondition() goes into slots that already have
// an "and" in front.
const wchar_t kNewestCurrent[] =
    L"SELECT order_detail_id FROM order_detail,menu_item\t\t   WHERE menu_item_id=item_id\t\t   and "
    L"is_return_item=0\t\t   AND is_make is NULL\t\t   and order_time>'%s'\t\t   AND is_send=1\t\t   and "
    L"menu_item_id>0\t\t   and order_detail_id>%d %s";

const wchar_t kNewestHistory[] =
    L"SELECT order_detail_id FROM history_order_detail,menu_item\t\t   WHERE menu_item_id=item_id\t"
    L"\t   and is_return_item=0\t\t   AND is_make is NULL\t\t   and order_time>'%s'\t\t   AND is_send=1\t"
    L"\t   and menu_item_id>0\t\t   and order_detail_id>%d %s%s";

// Names a condiment twice, by its first and its second name. Quantity 2 of "Egg" with item_name2
// "Ei" gives "(2)Egg (2)Ei"; with an empty item_name2 the first name is repeated, "(2)Egg (2)Egg".
// The history half leaves out the blank in the middle. The three condiment texts take the same
// slots (id, start time, id, start time), so GetCondimentNames can swap one for another.
const wchar_t kCondimentsBoth[] =
    L"select CONCAT('(',quantity,')',menu_item_name,' (',quantity,')',case when item_name2='' then "
    L"menu_item_name else item_name2 end) AS name\t\t\t   from order_detail\t\t\t   LEFT JOIN menu_item "
    L"ON menu_item.item_id = menu_item_id\t\t\t   where condiment_belong_item=%ld\t\t\t\t\tand order_time>'%s'\t"
    L"\t\t   union all\t\t\t   select CONCAT('(',quantity,')',menu_item_name,'(',quantity,')',case when "
    L"item_name2='' then menu_item_name else item_name2 end) AS name\t\t\t   from history_order_detail\t"
    L"\t\t   LEFT JOIN menu_item ON menu_item.item_id = menu_item_id\t\t\t   where condiment_belong_item=%ld\t"
    L"\t\t\t\tand order_time>'%s'";

const wchar_t kCondimentsName1[] =
    L"select CONCAT('(',quantity,')',menu_item_name) AS name\t\t\t   from order_detail\t\t\t   where condiment_belong_item=%ld\t"
    L"\t\t\t\tand order_time>'%s'\t\t\t   union all\t\t\t   select CONCAT('(',quantity,')',menu_item_name) "
    L"AS name\t\t\t   from history_order_detail\t\t\t   where condiment_belong_item=%ld\t\t\t\t\tand order_time>'%s'";

// The second name alone, falling back to menu_item_name when item_name2 is empty. This needs the
// join with menu_item, which kCondimentsName1 does without.
const wchar_t kCondimentsName2[] =
    L"select CONCAT(' (',quantity,')',case when item_name2='' then menu_item_name else item_name2 "
    L"end) AS name\t\t\t   from order_detail\t\t\t   LEFT JOIN menu_item ON menu_item.item_id = menu_item_id\t"
    L"\t\t   where condiment_belong_item=%ld\t\t\t\t\tand order_time>'%s'\t\t\t   union all\t\t\t   select CONCAT('(',"
    L"quantity,')',case when item_name2='' then menu_item_name else item_name2 end) AS name\t\t\t  "
    L" from history_order_detail\t\t\t   LEFT JOIN menu_item ON menu_item.item_id = menu_item_id\t\t\t"
    L"   where condiment_belong_item=%ld\t\t\t\t\tand order_time>'%s'";

const wchar_t kParentCurrent[] =
    L"select menu_item_name,unit from order_detail \t\t\t\t\t where order_detail_id in (select -condiment_belong_item "
    L"from order_detail \t\t\t\t\t where order_detail_id=%s)";

const wchar_t kParentHistory[] =
    L"select menu_item_name,unit from history_order_detail \t\t\t\t\t where order_detail_id in (select "
    L"-condiment_belong_item from history_order_detail \t\t\t\t\t where order_detail_id=%s)";

// The halves are joined by union all because equal times must all count: 60, 60 and 180 seconds
// average 100, while a plain union would drop one 60 and give 120. Lines without an end_time are
// not finished and stay out.
const wchar_t kAverageMakeTime[] =
    L"select avg(timespan)as avgTime\t\t   from (SELECT TIMESTAMPDIFF(second, order_time, end_time) "
    L"as timespan\t\t\t\tfrom order_detail,menu_item\t\t\t\twhere order_detail.menu_item_id = menu_item.item_id\t"
    L"\t\t\t\tand end_time is not null\t\t\t\t\tand order_time>'%s'\t\t\t\t\tand %s\t\t\t\tunion all\t\t\t\tselect TIMESTAMPDIFF(second,"
    L" order_time, end_time) as timespan\t\t\t\tfrom history_order_detail,menu_item\t\t\t\twhere history_order_detail.menu_item_id "
    L"= menu_item.item_id\t\t\t\t\tand end_time is not null\t\t\t\t\tand order_time>'%s'\t\t\t\t\tand %s)\t\t\t\tas "
    L"tmpTbl";

// The lines that could be combined with one line: the values taken from the
// line are bound (the '?'), the two halves carry the same parameters.
const wchar_t kSameItemsCurrent[] =
    L"select order_detail_id,order_detail.order_head_id,order_detail.check_id,menu_item_name,quantity,unit,"
    L"description,description2,order_detail.order_employee_name,order_detail.pos_name,order_detail.order_time,"
    L"order_head.remark,order_detail.eat_type,order_head.check_number,order_head.customer_num,order_head.table_name,"
    L"order_head.table_id,order_head.check_name,menu_item.item_name2,"
    L"TIMESTAMPDIFF(SECOND,order_time,NOW()) AS time_diff,rush,order_detail.condiment_belong_item,"
    L"order_detail.is_discount,menu_item.item_type"
    L" from order_detail,order_head,menu_item"
    L" where order_detail.order_head_id = order_head.order_head_id"
    L" and order_detail.check_id = order_head.check_id"
    L" and order_detail.menu_item_id = menu_item.item_id"
    L" and order_detail.is_make is NULL and order_time>'%s' and %s and is_return_item=0 and is_send=1"
    L" and order_detail_id>=%d and order_detail.menu_item_id=? and %s and %s and %s";
// The order by and the LIMIT at the end apply to the whole union, not to this half, so the limit
// covers the lines of both tables together and keeps those with the lowest ids. No t_table column
// is selected here, so rows equal in all columns appear once.
const wchar_t kSameItemsHistory[] =
    L" union select order_detail_id,history_order_detail.order_head_id,history_order_detail.check_id,menu_item_name,"
    L"quantity,unit,description,description2,history_order_detail.order_employee_name,history_order_detail.pos_name,"
    L"history_order_detail.order_time,history_order_head.remark,history_order_detail.eat_type,"
    L"history_order_head.check_number,history_order_head.customer_num,history_order_head.table_name,"
    L"history_order_head.table_id,history_order_head.check_name,menu_item.item_name2,"
    L"TIMESTAMPDIFF(SECOND,order_time,NOW()) AS time_diff,rush,history_order_detail.condiment_belong_item,"
    L"history_order_detail.is_discount,menu_item.item_type"
    L" from history_order_detail,history_order_head,menu_item"
    L" where history_order_detail.order_head_id = history_order_head.order_head_id"
    L" and history_order_detail.check_id = history_order_head.check_id"
    L" and history_order_detail.menu_item_id = menu_item.item_id"
    L" and history_order_detail.is_make is NULL and order_time>'%s' and %s and is_return_item=0 and is_send=1"
    L" and order_detail_id>=%d and history_order_detail.menu_item_id=? and %s and %s and %s"
    L" order by order_detail_id LIMIT 0,%d";

// The first column of the first row, or "" when there is none.
std::wstring FirstValue(CDatabase* db, const std::wstring& sql, const wchar_t* column) {
  CRecordset rs(db);
  rs.Open(CRecordset::forwardOnly, sql);
  std::wstring value;
  if (!rs.IsEOF()) {
    // A null column reads by position instead of by name.
    if (column) {
      rs.GetFieldValue(std::wstring(column), value);
    } else {
      rs.GetFieldValue(static_cast<short>(0), value);
    }
  }
  rs.Close();
  return value;
}

// Runs a query and appends one new line per row to items; returns how many.
// Lines appended before a failure stay in items.
int AppendLines(CDatabase* db, const std::wstring& sql, const SqlParams* params,
                std::vector<CDataOrderDetail*>& items) {
  CRecordset rs(db);
  if (params) {
    rs.Open(CRecordset::forwardOnly, sql, *params);
  } else {
    rs.Open(CRecordset::forwardOnly, sql);
  }
  int count = 0;
  while (!rs.IsEOF()) {
    auto line = std::make_unique<CDataOrderDetail>();
    line->Load(rs);
    // The pointer is stored before the unique_ptr lets go of it: if push_back throws, the line is
    // still owned here and is freed. Releasing first would leak it.
    items.push_back(line.get());
    line.release();  // the caller owns it now
    ++count;
    rs.MoveNext();
  }
  rs.Close();
  return count;
}

}  // namespace

// Builds the text only and runs nothing; LoadItemList executes it. A tableId of 0 or less means
// all tables. The state condition follows a table prefix in both halves, so it has to start with
// the column name.
std::wstring CDBManager::ItemListStatement(int showType, int tableId) {
  std::wstring state;
  MakeStateCondition(GetMakeCode(showType), true, state);
  // Finished lines are sorted newest first and ignore the food priority setting; for the other
  // states, rushed lines come first only when m_nFoodPriority is 1.
  const std::wstring order = showType == STATE_DONE      ? L"end_time desc,order_detail_id desc"
                             : m_nFoodPriority == 1 ? L"rush DESC,order_detail_id ASC"
                                                    : L"order_detail_id";
  const std::wstring classes = PrintClassCondition();
  const std::wstring table = tableId > 0 ? text::Format(L"and table_id = %d", tableId) : std::wstring();
  // Read once and used in both halves, so they share the same lower time limit.
  const std::wstring start = StartTimeSql();

  std::wstring sql =
      text::Format(kItemListCurrent, state.c_str(), start.c_str(), classes.c_str(), table.c_str(),
                   GetDelayCondition(L"order_detail").c_str(), GetShieldCondition(L"order_detail").c_str());
  if (UseHistory()) {
    const std::wstring eatType = m_nEndShow == 0 ? L"and history_order_head.eat_type>0" : L"";
    // The arguments fill the slots by position, and text::Format gets them unchecked against the
    // text. The empty string stands for a slot that has nothing to add here; removing it would
    // shift the table, eat_type, delay and shield conditions by one.
    sql += text::Format(kItemListHistory, state.c_str(), start.c_str(), classes.c_str(), L"", table.c_str(),
                        eatType.c_str(), GetDelayCondition(L"history_order_detail").c_str(),
                        GetShieldCondition(L"history_order_detail").c_str());
  }
  // Added last, since it sorts the whole union. Only names of result columns can be used there,
  // without a table prefix, which is why end_time, rush and order_detail_id must stay in the
  // select lists.
  sql += text::Format(L" order by %s", order.c_str());
  return sql;
}

// Appends to items and returns how many lines were added, not the size of the vector. The caller
// owns the new lines. -1 means the connection was lost; lines read before that are still in items
// and still belong to the caller.
int CDBManager::LoadItemList(int showType, int tableId, std::vector<CDataOrderDetail*>& items) {
  const size_t before = items.size();
  std::wstring sql;
  try {
    sql = ItemListStatement(showType, tableId);
    Connect(false);
    AppendLines(this, sql, nullptr, items);
  } catch (const CDBException& e) {
    // The database handler stands before the general one, or it would never be reached. A database
    // error that is not a lost connection falls through to the count of the lines read so far.
    if (ReportLostConnection(e, sql)) return -1;
  } catch (const CException& e) {
    ReportExceptionOnly(e);
  }
  return static_cast<int>(items.size() - before);
}

// Adds up one count per table. With orderHeadId above 0 only that order and checkId are counted;
// otherwise checkId is ignored. On a failure the total so far is returned, so a caller that must
// tell 0 from an error has to pass failed. It is only ever set to true here, so the caller must
// clear it first.
int CDBManager::CountItems(const std::wstring& condition, long long orderHeadId, bool allClasses, long long checkId,
                           int tableSelector, bool* failed) {
  int total = 0;
  std::wstring sql;
  try {
    std::wstring headFilter = L"order_head_id>0";
    std::wstring checkFilter = L"check_id>0";
    if (orderHeadId > 0) {
      headFilter = text::Format(L"order_head_id=%lld", orderHeadId);
      checkFilter = text::Format(L"check_id=%lld", checkId);
    }
    // Without a class filter a line still needs a print class: lines whose menu item has none, or
    // that have no menu item, are not counted.
    const std::wstring classes =
        (!allClasses && !m_strKitchenList.empty()) ? PrintClassFilter() : L" and menu_item.print_class is not NULL";
    const std::wstring start = StartTimeSql();

    // The delay condition applies only to counts over all orders (orderHeadId 0), not to the count
    // of a single order. The c_str() pointers of the temporary strings live until the end of this
    // statement; keeping one in a variable for later would leave it dangling.
    sql = text::Format(kCountCurrent, condition.c_str(), start.c_str(), headFilter.c_str(), checkFilter.c_str(),
                       classes.c_str(), orderHeadId == 0 ? GetDelayCondition(L"order_detail").c_str() : L"",
                       GetShieldCondition(L"order_detail").c_str());
    Connect(false);
    total = text::ToInt(FirstValue(this, sql, L"cnt"));

    // A tableSelector of 2 leaves the history table out; with any other value UseHistory()
    // decides.
    if (tableSelector != 2 && UseHistory()) {
      const std::wstring eatType = m_nEndShow == 0 ? L"and history_order_head.eat_type>0" : L"";
      const std::wstring history = text::Format(
          kCountHistory, condition.c_str(), start.c_str(), headFilter.c_str(), checkFilter.c_str(), classes.c_str(), L"",
          orderHeadId == 0 ? GetDelayCondition(L"history_order_detail").c_str() : L"",
          GetShieldCondition(L"history_order_detail").c_str(), eatType.c_str());
      total += text::ToInt(FirstValue(this, history, L"cnt"));
    }
  } catch (const CException& e) {
    ReportFailure(e, sql);
    if (failed) *failed = true;
  }
  return total;
}

// Uses the same state condition as ItemListStatement, so the number goes with the list of that
// state. No failure flag is passed on: a failed count looks like a small one or 0.
int CDBManager::CountItemsInState(int showType) {
  std::wstring condition;
  MakeStateCondition(GetMakeCode(showType), true, condition);
  // The item list has this test built into its texts, the count texts do not. It names its table
  // itself because the prefix in the count texts covers only the start of the condition.
  condition += L" and menu_item.item_type!=5";
  return CountItems(condition, 0, false, 0, 0);
}

// Fills record from an unmade line, searched in both tables whatever UseHistory() says. Returns
// the number of rows read; 0 stands for a null record, an id that is no whole number, a line
// already made and a failed query alike.
int CDBManager::LoadUnmadeDetail(std::wstring detailId, CDataOrderInfo* record) {
  // The id comes from a record or the screen: only a whole number reaches
  // the statement; anything else is simply not found.
  long long id = 0;
  if (!record || !ParseId(detailId, id)) return 0;
  const std::wstring idText = text::Format(L"%lld", id);
  const std::wstring start = StartTimeSql();
  const std::wstring classes = PrintClassCondition();
  const std::wstring sql = text::Format(kUnmadeDetail, L"is_make is NULL", start.c_str(), classes.c_str(),
                                        idText.c_str(), L"is_make is NULL", start.c_str(), classes.c_str(),
                                        idText.c_str());
  int rows = 0;
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    while (!rs.IsEOF()) {
      // Each row is loaded into the same record, so with more than one row the record has been
      // loaded several times.
      record->Load(rs);
      ++rows;
      rs.MoveNext();
    }
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return rows;
}

// Looks for unmade lines with an id above lastId and returns the highest one. When there is none,
// or the query fails, lastId comes back unchanged, so a caller polling with the last result simply
// asks again from the same point.
int CDBManager::GetNewestItemId(int lastId) {
  int result = lastId;
  std::wstring sql;
  try {
    const std::wstring classes = PrintClassFilter();
    const std::wstring start = StartTimeSql();
    std::wstring heads;
    // Limits the history half to orders with an eat_type above 0, the same rule that the list and
    // the counts apply when m_nEndShow is 0. The trailing blank separates this text from the class
    // filter, which follows it directly in kNewestHistory.
    if (m_nEndShow == 0) {
      const std::wstring sub = text::Format(kNewestHistoryHeads, start.c_str());
      heads = text::Format(L"and order_head_id in (%s) ", sub.c_str());
    }
    const std::wstring current = text::Format(kNewestCurrent, start.c_str(), lastId, classes.c_str());
    if (UseHistory()) {
      const std::wstring history =
          text::Format(kNewestHistory, start.c_str(), lastId, heads.c_str(), classes.c_str());
      // The sort covers both halves, so the first row holds the highest id of the two tables and
      // no other row has to be read.
      sql = text::Format(L"%s union all %s order by order_detail_id DESC", current.c_str(), history.c_str());
    } else {
      sql = text::Format(L"%s  order by order_detail_id DESC", current.c_str());
    }
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    if (!rs.IsEOF()) {
      std::wstring value;
      rs.GetFieldValue(static_cast<short>(0), value);
      result = text::ToInt(value);
    }
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return result;
}

// Finds unmade lines with the same menu item, eat_type, unit and description as line, from id
// firstId upwards, in both tables. The line itself is not excluded: it is among the results if it
// is unmade and its id is not below firstId. Returns the number of lines appended, which the
// caller then owns.
int CDBManager::FindSameItems(std::vector<CDataOrderDetail*>& items, int firstId, int maxRows,
                              CDataOrderDetail line) {
  // The line's values reach the database only as bound values.
  long long menuItemId = 0;
  if (!ParseId(line.GetField(L"menu_item_id"), menuItemId)) return 0;
  // The values must be added in the order of the question marks in the text: menu item, eat_type,
  // unit, description. A test that is written as "is NULL" has no question mark and must add no
  // value.
  SqlParams half{SqlValue(menuItemId)};

  std::wstring eatType = L"eat_type is NULL";
  const std::wstring& eatText = line.GetField(L"eat_type");
  // A blank eat_type matches only NULL. One that has text but is no whole number ends the search
  // with 0, as no query could compare it properly.
  if (!text::Trim(eatText).empty()) {
    long long value = 0;
    if (!ParseId(eatText, value)) return 0;
    eatType = L"eat_type=?";
    half.emplace_back(value);
  }
  std::wstring unit = L"(unit is NULL or unit='')";
  if (!line.GetField(L"unit").empty()) {
    unit = L"unit=?";
    half.emplace_back(line.GetField(L"unit"));
  }
  std::wstring description = L"(description is NULL or description='')";
  if (!line.GetField(L"description").empty()) {
    description = L"description=?";
    half.emplace_back(line.GetField(L"description"));
  }
  // Each half of the union has its own question marks, so the values are given twice. With menu
  // item 57, eat_type 1, unit "pc" and no description, half is {57, 1, "pc"} and params is {57, 1,
  // "pc", 57, 1, "pc"}.
  SqlParams params = half;
  params.insert(params.end(), half.begin(), half.end());

  const std::wstring start = StartTimeSql();
  const std::wstring classes = PrintClassCondition();
  // The eat_type column exists in the line and in the head, so it gets the table name of its half
  // here; without it the server would refuse the name as ambiguous. A negative maxRows becomes 0
  // further down, which returns no rows, since LIMIT takes no negative number.
  std::wstring sql = text::Format(kSameItemsCurrent, start.c_str(), classes.c_str(), firstId,
                                  (L"order_detail." + eatType).c_str(), unit.c_str(), description.c_str());
  sql += text::Format(kSameItemsHistory, start.c_str(), classes.c_str(), firstId,
                      (L"history_order_detail." + eatType).c_str(), unit.c_str(), description.c_str(),
                      std::max(maxRows, 0));
  const size_t before = items.size();
  try {
    Connect(false);
    AppendLines(this, sql, &params, items);
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return static_cast<int>(items.size() - before);
}

// Appends to names, separated by blanks, without clearing it first, and returns the number of
// condiments. detailId is compared with condiment_belong_item as it is, sign included. After a
// failure the names read so far stay in the text.
int CDBManager::GetCondimentNames(long detailId, std::wstring& names) {
  // 3 shows both names and 1 the first name; every other value shows the second.
  const wchar_t* form = m_nNameShow == 3 ? kCondimentsBoth : m_nNameShow == 1 ? kCondimentsName1 : kCondimentsName2;
  const std::wstring start = StartTimeSql();
  const std::wstring sql = text::Format(form, detailId, start.c_str(), detailId, start.c_str());
  int rows = 0;
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    std::wstring name;
    while (!rs.IsEOF()) {
      rs.GetFieldValue(std::wstring(L"name"), name);
      if (!names.empty()) names += L' ';
      names += name;
      ++rows;
      rs.MoveNext();
    }
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return rows;
}

// Returns the name of the line that a condiment belongs to, with its unit in brackets: "Noodles"
// with unit "bowl" gives "Noodles(bowl)". An empty result means that the id is no whole number,
// that no parent was found or that the query failed.
std::wstring CDBManager::GetCondimentParentName(std::wstring detailId) {
  long long id = 0;
  if (!ParseId(detailId, id)) return std::wstring();
  const std::wstring idText = text::Format(L"%lld", id);
  std::wstring sql;
  std::wstring result;
  try {
    sql = text::Format(kParentCurrent, idText.c_str());
    if (UseHistory()) {
      const std::wstring history = text::Format(kParentHistory, idText.c_str());
      sql += text::Format(L" union %s", history.c_str());
    }
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    // Only the first row is used; there is no sort, so a second, different row from the other
    // table would be ignored.
    if (!rs.IsEOF()) {
      std::wstring name, unit;
      rs.GetFieldValue(static_cast<short>(0), name);
      rs.GetFieldValue(static_cast<short>(1), unit);
      // Joined, never formatted: a zero in the name would end it there.
      result = unit.empty() ? name : name + L"(" + unit + L")";
    }
    rs.Close();
  } catch (const CException& e) {
    ReportFailure(e, sql);
    result.clear();
  }
  return result;
}

// Average seconds from order to finish since the start time, over both tables and the print
// classes of this screen. 0 stands for no finished line as well as for a failed query.
int CDBManager::GetAverageMakeTime() {
  const std::wstring start = StartTimeSql();
  const std::wstring classes = PrintClassCondition();
  const std::wstring sql =
      text::Format(kAverageMakeTime, start.c_str(), classes.c_str(), start.c_str(), classes.c_str());
  int seconds = 0;
  try {
    Connect(false);
    const std::wstring average = FirstValue(this, sql, L"avgTime");
    // AVG over no rows still gives one row, holding NULL, so an existing row does not prove that
    // there is a number to read.
    if (!average.empty()) seconds = text::ToInt(average);
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return seconds;
}
