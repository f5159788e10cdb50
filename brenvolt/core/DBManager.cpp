// CDBManager: connection, screen settings, state codes, the condition parts
// that the statements share, and the error forms of every statement.
#include "brenvolt/core/DBManager.h"

#include <log4cplus/loggingmacros.h>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace {

const wchar_t kConnectText[] = L"DSN=nadro_pos;";

// is_make code by mode (row) and state index (column). The TV call board
// (mode 2) has no states of its own; it counts with the kitchen's codes.
const int kMakeCodes[2][6] = {
    {0, 3, 1, 5, 0, 0},  // kitchen
    {1, 4, 2, 5, 0, 0},  // pass
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The eat-type clauses for the bits 2, 4, 8 and 16 of a bit set.
std::wstring EatTypeClauses(int bits, const std::wstring& table) {
  const std::wstring column = table.empty() ? std::wstring(L"eat_type") : table + L".eat_type";
  std::wstring out;
  for (int type = 0; type < 4; ++type) {
    if (bits & (2 << type)) out += text::Format(L" AND (%s != %d )", column.c_str(), type);
  }
  return out;
}

}  // namespace

CDBManager::CDBManager() = default;

CDBManager::~CDBManager() = default;

// ---- connection -------------------------------------------------------------

bool CDBManager::Connect(bool bReconnect) {
  if (bReconnect) Close();
  if (IsOpen()) return true;
  if (!OpenEx(kConnectText, CDatabase::noOdbcDialog)) return false;
  // Once per connection, not per order: an order's joined condiment texts
  // (300 lines of 128-character names, four bytes a character) must not be
  // cut off by the server's default of 1024 bytes without a word.
  ExecuteSQL(L"SET SESSION group_concat_max_len = 1048576");
  return true;
}

bool CDBManager::Reconnect() {
  try {
    const bool open = Connect(true);
    m_strLastReconnectError.clear();
    return open;
  } catch (const CException& e) {
    // The main window retries every 500 ms while the server is away: log a
    // cause once, not every try.
    if (e.GetErrorMessage() != m_strLastReconnectError) {
      m_strLastReconnectError = e.GetErrorMessage();
      NoteSilentFailure("Reconnect", e);
    }
  } catch (const std::exception& e) {
    LOG4CPLUS_WARN(g_Logger, "Reconnect failed: " << e.what());
  }
  return false;
}

// ---- settings ---------------------------------------------------------------

void CDBManager::LoadSettings() {
  LoadDayStart();
  LoadWebReportSetting();
  LoadVipSetting();
}

void CDBManager::LoadDayStart() {
  try {
    Connect(false);
    {
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, L"SELECT dayend_time FROM total_statistics");
      if (!rs.IsEOF()) {
        std::wstring dayEnd;
        rs.GetFieldValue(static_cast<short>(0), dayEnd);
        // Only a date-time may later stand between quotes in a statement.
        if (!dayEnd.empty() && !IsDateTimeText(dayEnd)) {
          LOG4CPLUS_WARN(g_Logger, "total_statistics.dayend_time is not a date-time: " << TV_W(dayEnd));
          dayEnd.clear();
        }
        m_strStartTime = dayEnd;
      }
      rs.Close();
    }
    {
      CRecordset rs(this);
      rs.Open(CRecordset::forwardOnly, L"SELECT date_sub(NOW(),interval 8 hour)");
      if (!rs.IsEOF()) {
        std::wstring eightHoursAgo;
        rs.GetFieldValue(static_cast<short>(0), eightHoursAgo);
        if (eightHoursAgo > m_strStartTime && IsDateTimeText(eightHoursAgo)) m_strStartTime = eightHoursAgo;
      }
      rs.Close();
    }
  } catch (const CException& e) {
    NoteSilentFailure("LoadDayStart", e);
  }
}

void CDBManager::SetKitchenMode(int mode) { m_kitchenMode = mode; }

void CDBManager::SetKitchenList(std::wstring list) {
  m_strKitchenList = NormalizeIdList(list);
  if (list.find_first_not_of(L"0123456789, \t") != std::wstring::npos) {
    LOG4CPLUS_WARN(g_Logger, "kitchen list \"" << TV_W(list) << "\" read as \"" << TV_W(m_strKitchenList) << "\"");
  }
}

void CDBManager::SetNameShow(const int* nameShow) {
  if (nameShow) m_nNameShow = *nameShow;
}

void CDBManager::SetFoodPriority(int value) { m_nFoodPriority = value; }

void CDBManager::SetEndShow(int value) { m_nEndShow = value; }

// ---- state codes and condition builders -------------------------------------

int CDBManager::GetMakeCode(int index) const {
  if (index < 0 || index > 5) return 0;
  const int row = m_kitchenMode == 1 ? 1 : 0;
  return kMakeCodes[row][index];
}

void CDBManager::MakeStateCondition(int code, bool bWhere, std::wstring& out) const {
  if (code == 0) {
    out = bWhere ? L"is_make is NULL" : L"is_make=NULL";
  } else if (code == 1 && bWhere && m_kitchenMode == 0) {
    // In the kitchen a dish is done once it is made, passed, suspended at the
    // pass or cannot be made.
    out = text::Format(L"is_make in(%d,%d,%d,%d)", 1, 2, 4, 5);
  } else {
    out = text::Format(L"is_make=%d", code);
  }
}

std::wstring CDBManager::GetShieldCondition(std::wstring table) const {
  return EatTypeClauses(m_nCheckShield, table);
}

std::wstring CDBManager::GetDelayCondition(std::wstring table) const {
  if (m_nDelayMinute <= 0) return std::wstring();
  const std::wstring interval = text::Format(L"%d minute", m_nDelayMinute);
  const std::wstring clauses = EatTypeClauses(m_nCheckOpenDelay, table);
  return text::Format(
      L" and ( order_time<=DATE_SUB(NOW(), INTERVAL %s) or (order_time > DATE_SUB(NOW(), INTERVAL %s) %s))",
      interval.c_str(), interval.c_str(), clauses.c_str());
}

bool CDBManager::UseHistory() {
  if (m_nEndShow != 0) return true;
  const std::wstring sql =
      L"SELECT COUNT(*) as num FROM history_order_head WHERE eat_type>0 AND order_start_time>= (NOW() - INTERVAL 8 "
      L"HOUR)";
  try {
    Connect(false);
    CRecordset rs(this);
    rs.Open(CRecordset::forwardOnly, sql);
    int num = 0;
    if (!rs.IsEOF()) {
      std::wstring value;
      rs.GetFieldValue(std::wstring(L"num"), value);
      num = text::ToInt(value);
    }
    rs.Close();
    return num != 0;
  } catch (const CDBException& e) {
    // A lost connection is reported once, by the statement that asked: the
    // probe only logs it, so the user sees one box for one loss.
    if (IsLostConnection(e)) {
      NoteSilentFailure("UseHistory", e);
    } else {
      ReportFailure(e, sql);
    }
  } catch (const CException& e) {
    ReportFailure(e, sql);
  }
  return true;
}

std::wstring CDBManager::PrintClassCondition() const {
  const std::wstring ids = NormalizeIdList(m_strKitchenList);
  if (ids.empty()) return L"menu_item.print_class is not NULL";
  return text::Format(L"menu_item.print_class in(%s)", ids.c_str());
}

std::wstring CDBManager::PrintClassFilter() const {
  const std::wstring ids = NormalizeIdList(m_strKitchenList);
  if (ids.empty()) return L" and menu_item.print_class is not NULL";
  return text::Format(L" and menu_item.print_class in (%s)", ids.c_str());
}

std::wstring CDBManager::StartTimeSql() const {
  if (IsDateTimeText(m_strStartTime)) return m_strStartTime;
  if (!m_strStartTime.empty()) {
    LOG4CPLUS_WARN(g_Logger, "start time is not a date-time, left out: " << TV_W(m_strStartTime));
  }
  return std::wstring();
}

// ---- text checks ------------------------------------------------------------

std::wstring CDBManager::NormalizeIdList(const std::wstring& list) {
  std::wstring out;
  size_t i = 0;
  while (i < list.size()) {
    if (!IsDigit(list[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < list.size() && IsDigit(list[end])) ++end;
    // Leading zeros are dropped; an id is at most 18 digits so it fits 64 bits.
    size_t first = i;
    while (first + 1 < end && list[first] == L'0') ++first;
    if (end - first <= 18) {
      if (!out.empty()) out += L',';
      out.append(list, first, end - first);
    }
    i = end;
  }
  return out;
}

bool CDBManager::ParseId(const std::wstring& textIn, long long& id) {
  const std::wstring t = text::Trim(textIn);
  size_t i = 0;
  if (i < t.size() && (t[i] == L'-' || t[i] == L'+')) ++i;
  if (i == t.size() || t.size() - i > 18) return false;
  for (size_t k = i; k < t.size(); ++k) {
    if (!IsDigit(t[k])) return false;
  }
  id = text::ToInt64(t);
  return true;
}

bool CDBManager::IsDateTimeText(const std::wstring& t) {
  // YYYY-MM-DD hh:mm:ss, optionally .f to .ffffff
  static const wchar_t pattern[] = L"dddd-dd-dd dd:dd:dd";
  const size_t n = sizeof(pattern) / sizeof(pattern[0]) - 1;
  if (t.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (pattern[i] == L'd' ? !IsDigit(t[i]) : t[i] != pattern[i]) return false;
  }
  if (t.size() == n) return true;
  if (t[n] != L'.' || t.size() == n + 1 || t.size() > n + 7) return false;
  for (size_t i = n + 1; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return false;
  }
  return true;
}

bool CDBManager::IsLostConnection(const CDBException& e) {
  if (e.IsConnectionLost()) return true;
  const std::wstring& msg = e.m_strError;
  return msg.find(L"10060") != std::wstring::npos || msg.find(L"10061") != std::wstring::npos ||
         msg.find(L"connect") != std::wstring::npos;
}

// ---- error forms ------------------------------------------------------------

void CDBManager::SetFailureSink(FailureSink sink) { m_failureSink = std::move(sink); }

namespace {
bool LostConnectionOf(const CException& e) {
  const auto* db = dynamic_cast<const CDBException*>(&e);
  return db != nullptr && CDBManager::IsLostConnection(*db);
}
}  // namespace

bool CDBManager::TakeLostConnection() {
  const bool lost = m_lostConnection;
  m_lostConnection = false;
  return lost;
}

void CDBManager::ReportFailure(const CException& e, const std::wstring& sql) const {
  ++m_failures;
  if (m_failureSink) {
    m_failureSink(e.GetErrorMessage(), sql, LostConnectionOf(e));
    return;
  }
  // A lost connection: no box for any statement (an unattended screen would
  // keep it until somebody answered); the window waits for the server.
  if (const auto* db = dynamic_cast<const CDBException*>(&e); db && NoteLostConnection(*db)) return;
  e.ReportError();
  AfxMessageBox(sql);
}

void CDBManager::ReportFailureAndLog(const CException& e, const std::wstring& sql) const {
  ReportFailure(e, sql);
  LOG4CPLUS_ERROR(g_Logger, TV_W(sql));
}

void CDBManager::ReportExceptionOnly(const CException& e) const {
  ++m_failures;
  if (m_failureSink) {
    m_failureSink(e.GetErrorMessage(), std::wstring(), LostConnectionOf(e));
    return;
  }
  if (const auto* db = dynamic_cast<const CDBException*>(&e); db && NoteLostConnection(*db)) return;
  e.ReportError();
}

bool CDBManager::NoteLostConnection(const CDBException& e) const {
  if (!IsLostConnection(e)) return false;
  m_lostConnection = true;
  // No box: the window waits for the server by itself, and a box would
  // hold it until somebody came to answer it.
  LOG4CPLUS_ERROR(g_Logger, "database connection lost: " << TV_W(e.m_strStateNativeOrigin) << " "
                                                        << TV_W(e.m_strError));
  return true;
}

bool CDBManager::ReportLostConnection(const CDBException& e, const std::wstring& sql) const {
  ++m_failures;
  if (NoteLostConnection(e)) return true;
  ShowMessage(e.m_strError, nullptr);
  AfxMessageBox(sql);
  return false;
}

void CDBManager::NoteSilentFailure(const char* where, const CException& e) const {
  LOG4CPLUS_WARN(g_Logger, where << " failed: " << TV_W(e.GetErrorMessage()));
}
