// CDBManager: the start-up check of the POS tables' indexes. The statements
// pick lines and heads by order time, start time, order and condiment
// parent; without an index for each, every refresh reads whole tables (with
// a busy history that is seconds per refresh). The check changes nothing: it
// tells the installer which index to add, and how.
#include <exception>
#include <map>
#include <set>
#include <string>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

struct IndexNeed {
  const wchar_t* table;
  const wchar_t* columns;  // of the index to add; the first one is what a look-up needs
  const wchar_t* name;     // of the index to add
  const char* use;         // what it serves, for the log line
};

const IndexNeed kNeeds[] = {
    {L"order_head", L"order_head_id, check_id", L"idx_order_head_id", "heads joined to their lines"},
    {L"order_head", L"order_start_time", L"idx_order_head_start", "order pages and counts by start time"},
    {L"history_order_head", L"order_head_id, check_id", L"idx_history_order_head_id", "heads joined to their lines"},
    {L"history_order_head", L"order_start_time", L"idx_history_order_head_start",
     "order pages and counts by start time"},
    {L"order_detail", L"order_detail_id", L"idx_order_detail_id", "lines by id"},
    {L"order_detail", L"order_head_id, check_id", L"idx_order_detail_head", "the lines of an order"},
    {L"order_detail", L"order_time", L"idx_order_detail_time", "the dish list and counts by order time"},
    {L"order_detail", L"condiment_belong_item", L"idx_order_detail_belong", "the condiments of a dish"},
    {L"history_order_detail", L"order_detail_id", L"idx_history_order_detail_id", "lines by id"},
    {L"history_order_detail", L"order_head_id, check_id", L"idx_history_order_detail_head", "the lines of an order"},
    {L"history_order_detail", L"order_time", L"idx_history_order_detail_time",
     "the dish list and counts by order time"},
    {L"history_order_detail", L"condiment_belong_item", L"idx_history_order_detail_belong",
     "the condiments of a dish"},
    {L"menu_item", L"item_id", L"idx_menu_item_id", "lines joined to their menu items"},
};

const wchar_t kTableList[] =
    L"'order_head','history_order_head','order_detail','history_order_detail','menu_item'";

std::wstring FirstColumn(const wchar_t* columns) {
  const std::wstring all = columns;
  return all.substr(0, all.find(L','));
}

}  // namespace

int CDBManager::CheckIndexes() {
  // Only the catalogue of the POS database itself counts.
  std::wstring sql = text::Format(
      L"SELECT LOWER(TABLE_NAME) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      L"TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME IN (%s)",
      kTableList);
  std::set<std::wstring> tables;
  std::map<std::wstring, std::set<std::wstring>> leading;  // table -> first columns of its indexes
  std::map<std::wstring, std::set<std::wstring>> names;    // table -> its index names
  try {
    Connect(false);
    {
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, sql);
      for (; !rs.IsEOF(); rs.MoveNext()) {
        std::wstring table;
        rs.GetFieldValue(static_cast<short>(0), table);
        tables.insert(table);
      }
      rs.Close();
    }
    sql = text::Format(
        L"SELECT LOWER(TABLE_NAME), LOWER(INDEX_NAME), LOWER(COLUMN_NAME), SEQ_IN_INDEX FROM "
        L"INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (%s)",
        kTableList);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::wstring table, index, column, seq;
      rs.GetFieldValue(static_cast<short>(0), table);
      rs.GetFieldValue(static_cast<short>(1), index);
      rs.GetFieldValue(static_cast<short>(2), column);
      rs.GetFieldValue(static_cast<short>(3), seq);
      names[table].insert(index);
      if (text::ToInt(seq) == 1) leading[table].insert(column);
    }
    rs.Close();
  } catch (const CException& e) {
    LOG4CPLUS_WARN(g_Logger, "index check failed, the POS tables' indexes are not known: "
                                 << TV_W(e.GetErrorMessage()) << " (" << TV_W(sql) << ")");
    return -1;
  } catch (const std::exception& e) {
    LOG4CPLUS_WARN(g_Logger, "index check failed, the POS tables' indexes are not known: " << e.what());
    return -1;
  }

  int missing = 0;
  for (const IndexNeed& need : kNeeds) {
    // A missing table is reported by the statements that read it.
    if (tables.count(need.table) == 0) continue;
    const std::wstring first = FirstColumn(need.columns);
    if (leading[need.table].count(first) != 0) continue;
    // A name the table does not use yet, so that the statement runs as given.
    std::wstring name = need.name;
    for (int n = 2; names[need.table].count(name) != 0; ++n) name = text::Format(L"%s_%d", need.name, n);
    const std::wstring create = text::Format(L"CREATE INDEX %s ON %s (%s)", name.c_str(), need.table, need.columns);
    LOG4CPLUS_WARN(g_Logger, "database index missing: " << TV_W(need.table) << " has no index that begins with "
                                                        << TV_W(first) << " (" << need.use
                                                        << "); every refresh reads the whole table without it. "
                                                           "Add it with: "
                                                        << TV_W(create));
    ++missing;
  }
  if (missing == 0) LOG4CPLUS_INFO(g_Logger, "database indexes: the POS tables have every index the statements need");
  return missing;
}
