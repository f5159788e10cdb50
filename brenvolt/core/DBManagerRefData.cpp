// Reference data and the program's own tables: ixo_call and ixo_time_true,
// macros, menu names in both languages, the print device of this screen,
// the lists of the settings page and the web-service settings.
#include <cwctype>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// The longest menu name a condiment piece may carry to be translated.
constexpr size_t kMaxCondimentName = 100;

const wchar_t kCreateIxoCall[] =
    L"CREATE TABLE IF NOT EXISTS `ixo_call` (\t\t\t`order_head_id` int(11) DEFAULT NULL,"
    L"\t\t\t`check_id` int(11) DEFAULT NULL,\t\t\t`notify` tinyint(4) DEFAULT NULL,"
    L"\t\t\t`check_number` int(11) DEFAULT NULL,\t\t\t`table_id` int(11) DEFAULT NULL,"
    L"\t\t\t`table_name` varchar(30) DEFAULT NULL,\t\t\t`check_name` varchar(30) DEFAULT NULL,"
    L"\t\t\t`src` int(11) DEFAULT NULL,\t\t\t`create_time` datetime DEFAULT NULL)";

// Only the catalogue of the POS database itself counts: an ixo_call of
// another database on the same server must not hide a missing column here.
const wchar_t kCountNotifyColumn[] =
    L"SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS \t\t\t\tWHERE TABLE_NAME = 'ixo_call' AND "
    L"COLUMN_NAME = 'notify' AND TABLE_SCHEMA = DATABASE()";

// The whole-number columns of ixo_call: a call's ids must fit them, and an
// installer may have widened them.
const wchar_t kCallColumnTypes[] =
    L"SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
    L"AND TABLE_NAME = 'ixo_call'";

const wchar_t kAddNotifyColumn[] = L"ALTER TABLE `ixo_call` ADD COLUMN `notify` TINYINT(4) DEFAULT 0 NULL AFTER `check_id`;";

// First column of the first row as an integer, 0 when there is no row.
int ScalarInt(CDatabase& db, const std::wstring& sql) {
  CRecordset rs(&db);
  rs.Open(CRecordset::forwardOnly, sql);
  int value = 0;
  if (!rs.IsEOF()) {
    std::wstring s;
    rs.GetFieldValue(static_cast<short>(0), s);
    value = text::ToInt(s);
  }
  rs.Close();
  return value;
}

// Adds ixo_time_true to one head table of this database when it lacks it.
// Each table is looked at on its own, so that one that has the column does
// not keep the other from getting it. Failures are only logged: the program
// runs without the column, as it always has.
void AddIxoTimeTrue(CDatabase& db, const wchar_t* table) {
  std::wstring sql = text::Format(
      L"SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s' "
      L"AND COLUMN_NAME = 'ixo_time_true'",
      table);
  try {
    if (ScalarInt(db, sql) != 0) return;
    sql = text::Format(L"ALTER TABLE `%s` ADD COLUMN `ixo_time_true` datetime NULL", table);
    db.ExecuteSQL(sql);
  } catch (const CException& e) {
    LOG4CPLUS_WARN(g_Logger, "PrepareTables: " << TV_W(sql) << ": " << TV_W(e.GetErrorMessage()));
  }
}

// A number as sscanf's %d reads it: blanks skipped, an optional sign, at
// least one digit. pos moves past it. A number outside int does not match.
bool ReadInt(std::wstring_view s, size_t& pos, int& value) {
  size_t i = pos;
  while (i < s.size() && std::iswspace(static_cast<wint_t>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
  size_t digits = i;
  long long v = 0;
  while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
    v = v * 10 + (s[i] - L'0');
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
    ++i;
  }
  if (i == digits) return false;
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  value = static_cast<int>(v);
  pos = i;
  return true;
}

// "<n>x <name>" (as "%dx %[^\n]").
bool ParseCountFirst(std::wstring_view piece, int& count, std::wstring& name) {
  size_t pos = 0;
  if (!ReadInt(piece, pos, count)) return false;
  if (pos >= piece.size() || piece[pos] != L'x') return false;
  ++pos;
  while (pos < piece.size() && std::iswspace(static_cast<wint_t>(piece[pos]))) ++pos;
  size_t end = piece.find(L'\n', pos);
  if (end == std::wstring_view::npos) end = piece.size();
  if (end == pos || end - pos > kMaxCondimentName) return false;
  name.assign(piece.substr(pos, end - pos));
  return true;
}

// "<name without x> x<n>" (as "%[^x] x%d"); the name loses its trailing blanks.
bool ParseCountLast(std::wstring_view piece, std::wstring& name, int& count) {
  size_t x = piece.find(L'x');
  if (x == std::wstring_view::npos || x == 0) return false;
  size_t pos = x + 1;
  if (!ReadInt(piece, pos, count)) return false;
  name = text::Trim(piece.substr(0, x));
  return !name.empty() && name.size() <= kMaxCondimentName;
}

// The piece in the second menu language, or the piece unchanged.
std::wstring TranslatePiece(const std::wstring& piece) {
  if (piece.empty()) return piece;
  auto direct = g_SecNames.find(piece);
  if (direct != g_SecNames.end()) return direct->second;
  LOG4CPLUS_DEBUG(g_Logger, "TranslateCondiments: no second name for " << TV_W(piece));

  int count = 0;
  std::wstring name;
  if (ParseCountFirst(piece, count, name)) {
    LOG4CPLUS_DEBUG(g_Logger, "TranslateCondiments: name " << TV_W(name));
    auto it = g_SecNames.find(name);
    // Joined, never formatted: a zero in the second name would end it there.
    return it == g_SecNames.end() ? piece : std::to_wstring(count) + L"x " + it->second;
  }
  if (ParseCountLast(piece, name, count)) {
    LOG4CPLUS_DEBUG(g_Logger, "TranslateCondiments: name " << TV_W(name));
    auto it = g_SecNames.find(name);
    return it == g_SecNames.end() ? piece : it->second + L" x" + std::to_wstring(count);
  }
  return piece;
}

// The POS keeps the print_devices numbers in 16 bits.
int Short(const CDBVariant& v) {
  switch (v.m_dwType) {
    case CDBVariant::DBVT_LONG:
      return static_cast<short>(v.m_lVal);
    case CDBVariant::DBVT_DOUBLE:
      return static_cast<short>(static_cast<long long>(v.m_dblVal));
    case CDBVariant::DBVT_STRING:
      return static_cast<short>(text::ToInt64(v.m_strVal));
    default:
      return 0;
  }
}

int ShortField(const CRecordset& rs, const wchar_t* column) {
  CDBVariant v;
  rs.GetFieldValue(std::wstring(column), v);
  return Short(v);
}

}  // namespace

bool CDBManager::ColumnRangeOf(const std::wstring& dataType, const std::wstring& columnType, ColumnRange& out) {
  std::wstring type;
  for (wchar_t c : dataType) type += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  std::wstring full;
  for (wchar_t c : columnType) full += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  const bool isUnsigned = full.find(L"unsigned") != std::wstring::npos;
  int bits = 0;
  if (type == L"tinyint") bits = 8;
  else if (type == L"smallint") bits = 16;
  else if (type == L"mediumint") bits = 24;
  else if (type == L"int" || type == L"integer") bits = 32;
  else if (type == L"bigint") bits = 64;
  else return false;
  if (bits == 64) {
    // Ids are held as long long here: an unsigned BIGINT holds more than
    // any of them.
    out = ColumnRange{isUnsigned ? 0 : std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()};
  } else if (isUnsigned) {
    out = ColumnRange{0, (1LL << bits) - 1};
  } else {
    out = ColumnRange{-(1LL << (bits - 1)), (1LL << (bits - 1)) - 1};
  }
  return true;
}

bool CDBManager::PrepareTables() {
  std::wstring sql;
  try {
    Connect(false);
    sql = kCreateIxoCall;
    ExecuteSQL(sql);
    sql = kCountNotifyColumn;
    if (ScalarInt(*this, sql) == 0) {
      sql = kAddNotifyColumn;
      ExecuteSQL(sql);
    }
    sql = kCallColumnTypes;
    {
      std::map<std::wstring, ColumnRange> columns;
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, sql);
      while (!rs.IsEOF()) {
        std::wstring name, dataType, columnType;
        rs.GetFieldValue(static_cast<short>(0), name);
        rs.GetFieldValue(static_cast<short>(1), dataType);
        rs.GetFieldValue(static_cast<short>(2), columnType);
        ColumnRange range;
        if (ColumnRangeOf(dataType, columnType, range)) columns[name] = range;
        rs.MoveNext();
      }
      rs.Close();
      m_callColumns = std::move(columns);
      for (const wchar_t* column : {L"order_head_id", L"check_id"}) {
        const ColumnRange r = CallColumnRange(column);
        LOG4CPLUS_DEBUG(g_Logger, "ixo_call." << TV_W(column) << " holds " << r.min << " to " << r.max);
      }
    }
    sql = text::Format(L"DELETE FROM `ixo_call` where create_time<'%s'", StartTimeSql().c_str());
    ExecuteSQL(sql);
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
  AddIxoTimeTrue(*this, L"order_head");
  AddIxoTimeTrue(*this, L"history_order_head");
  return true;
}

bool CDBManager::LoadMacros() {
  const std::wstring sql = L"SELECT * FROM macros;";
  // The print kick thread reads the macros at any time: the rows go into a
  // copy, which replaces the map under its lock, also after a failure (what
  // was read before it stays, as it always has). Only this thread writes the
  // map, so the copy itself needs no lock.
  std::map<std::wstring, int> macros = g_Macros;
  const auto publish = [&macros] {
    std::lock_guard lock(MacrosMutex());
    g_Macros.swap(macros);
  };
  try {
    Connect(false);
    CRecordset rs(this);
    if (!rs.Open(CRecordset::forwardOnly, sql)) {
      LOG4CPLUS_INFO(g_Logger, "Open Table macros Failed");
      return false;
    }
    while (!rs.IsEOF()) {
      std::wstring name, value;
      rs.GetFieldValue(std::wstring(L"macros_name"), name);
      rs.GetFieldValue(std::wstring(L"macros_value"), value);
      if (name == PRINT_ITEM_TAG) {
        // Entries up to the first part the value lacks; that one is emptied,
        // the ones after it keep what they held.
        std::vector<std::wstring> parts;
        size_t start = 0;
        for (;;) {
          size_t comma = value.find(L',', start);
          parts.push_back(value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
          if (comma == std::wstring::npos) break;
          start = comma + 1;
        }
        for (size_t i = 0; i < g_PrintItemTag.size(); ++i) {
          if (i >= parts.size()) {
            g_PrintItemTag[i].clear();
            break;
          }
          g_PrintItemTag[i] = parts[i];
        }
      } else {
        macros[name] = text::ToInt(value);
      }
      rs.MoveNext();
    }
    rs.Close();
    publish();
    return true;
  } catch (const CException& e) {
    publish();
    ReportFailure(e, sql);
    return false;
  }
}

bool CDBManager::LoadMenuItemNames() {
  const std::wstring sql = L"SELECT item_id,item_name1,item_name2 FROM `menu_item` WHERE item_type<>4";
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    while (!rs.IsEOF()) {
      std::wstring id, name1, name2;
      rs.GetFieldValue(std::wstring(L"item_id"), id);
      rs.GetFieldValue(std::wstring(L"item_name1"), name1);
      rs.GetFieldValue(std::wstring(L"item_name2"), name2);
      g_MenuItemNames[text::ToInt(id)] = {name1, name2};
      rs.MoveNext();
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

bool CDBManager::LoadSecName() {
  LOG4CPLUS_DEBUG(g_Logger, "CDBManager::LoadSecName");
  const std::wstring sql =
      L"SELECT TRIM(item_name1) as item_name1, item_name2 FROM menu_item WHERE item_name2 IS NOT NULL AND "
      L"item_name2<>'';";
  try {
    Connect(false);
    CRecordset rs(this);
    if (!rs.Open(CRecordset::forwardOnly, sql)) {
      LOG4CPLUS_INFO(g_Logger, "Open Table LoadSecName Failed");
      return false;
    }
    while (!rs.IsEOF()) {
      std::wstring name1, name2;
      rs.GetFieldValue(std::wstring(L"item_name1"), name1);
      rs.GetFieldValue(std::wstring(L"item_name2"), name2);
      g_SecNames[name1] = name2;
      rs.MoveNext();
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

void CDBManager::TranslateCondiments(std::wstring list, std::wstring& out) {
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(L',', start);
    std::wstring piece =
        text::Trim(std::wstring_view(list).substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    out += TranslatePiece(piece);
    out += L',';
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  while (!out.empty() && out.back() == L',') out.pop_back();
}

bool CDBManager::LoadPrintDevice(PRINTERINFO* info, int deviceId) {
  if (info == nullptr) return false;
  const std::wstring sql = text::Format(L"SELECT * FROM print_devices WHERE print_device_id=%d", deviceId);
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    while (!rs.IsEOF()) {
      info->printer_type = ShortField(rs, L"check_info_print");
      info->paper_width = ShortField(rs, L"paper_width");
      std::wstring port;
      if (info->printer_type == 0) {
        port = text::Format(L"COM%d", ShortField(rs, L"com_port"));
        info->baud_rate = ShortField(rs, L"baud_rate");
        info->parity_type = ShortField(rs, L"parity_type");
        info->num_data_bit = ShortField(rs, L"num_data_bit");
        info->num_stop_bits = ShortField(rs, L"num_stop_bits");
        info->flow_control = ShortField(rs, L"flow_control");
      } else if (info->printer_type == 1) {
        port = text::Format(L"LPT%d", ShortField(rs, L"com_port"));
      } else {
        rs.GetFieldValue(std::wstring(L"printer_name"), port);
      }
      info->printer = port;
      info->cut_paper = ShortField(rs, L"print_table_number");
      rs.MoveNext();
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

// Hands the open result of sql to the settings page; errors in the
// reporting form.
static void FillSettingsPage(CDBManager* db, const std::wstring& sql, const std::function<void(CRecordset&)>& fill,
                             const std::function<void(const CException&, const std::wstring&)>& report) {
  try {
    db->Connect(false);
    CRecordset rs(db);
    rs.Open(CRecordset::forwardOnly, sql);
    fill(rs);
    rs.Close();
  } catch (const CException& e) {
    report(e, sql);
  }
}

void CDBManager::LoadPrintDevices(IGeneralSettingPage* page) {
  if (page == nullptr) return;
  FillSettingsPage(
      this, L"select * from print_devices", [page](CRecordset& rs) { page->FillPrinterCombo(rs); },
      [this](const CException& e, const std::wstring& sql) { ReportFailure(e, sql); });
}

void CDBManager::LoadPrintClasses(IGeneralSettingPage* page) {
  if (page == nullptr) return;
  FillSettingsPage(
      this, L"select print_class_id,print_class_name from print_class order by print_class_id",
      [page](CRecordset& rs) { page->CreatePrintClassChecks(rs); },
      [this](const CException& e, const std::wstring& sql) { ReportFailure(e, sql); });
}

bool CDBManager::GetQuickService(int* out) {
  const std::wstring sql = L"SELECT is_quickservice  FROM user_workstations ;";
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    if (!rs.IsEOF() && out != nullptr) {
      std::wstring value;
      rs.GetFieldValue(std::wstring(L"is_quickservice"), value);
      *out = text::ToInt(value);
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    ReportFailure(e, sql);
    return false;
  }
}

// The two web-setting loaders run right after LoadDayStart, on its
// connection, and stay silent: SMS notices simply stay off without them.
// The voice-call thread runs them too, and the SMS worker reads the values:
// they are tested and written under their lock, never held across a query.
bool CDBManager::LoadWebReportSetting() {
  {
    std::lock_guard lock(WebSettingsMutex());
    if (!g_strGuid.empty()) return true;
  }
  try {
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, L"select tarvolin_res_id,register_server_url from webreport_setting");
    if (!rs.IsEOF()) {
      std::wstring guid, host;
      rs.GetFieldValue(static_cast<short>(0), guid);
      rs.GetFieldValue(static_cast<short>(1), host);
      std::lock_guard lock(WebSettingsMutex());
      if (g_strGuid.empty()) {
        g_strGuid = guid;
        g_strMsgCountHost = host;
      }
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    NoteSilentFailure("LoadWebReportSetting", e);
    return false;
  }
}

bool CDBManager::LoadVipSetting() {
  {
    std::lock_guard lock(WebSettingsMutex());
    if (!g_strVipHost.empty()) return true;
  }
  try {
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, L"select ip_addr from vip_setting");
    if (!rs.IsEOF()) {
      std::wstring host;
      rs.GetFieldValue(static_cast<short>(0), host);
      std::lock_guard lock(WebSettingsMutex());
      if (g_strVipHost.empty()) g_strVipHost = host;
    }
    rs.Close();
    return true;
  } catch (const CException& e) {
    NoteSilentFailure("LoadVipSetting", e);
    return false;
  }
}
