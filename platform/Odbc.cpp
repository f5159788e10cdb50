/*
 * Runs SQL through the unixODBC C interface and turns failed calls into CDBException.
 * CDatabase::OpenEx connects on the process-wide environment, and ExecuteSQL and CRecordset::Open
 * then each take a fresh statement from that connection, bind the parameters and execute. Open
 * goes on to describe the columns and fetch the first row, after which MoveNext replaces the one
 * buffered row that GetFieldValue reads. Columns deferred by the caller stay with the driver until
 * ReadLongField pulls them, so they must be read before the next MoveNext. A CRecordset borrows
 * the connection of its CDatabase and must be closed before it.
 */
#include "platform/Odbc.h"

#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <mutex>

#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace {

// One ODBC environment for the process, made on first use.
SQLHENV Environment() {
  // The lambda runs a single time even when the allocation fails. The null handle then stays for
  // the life of the process, and OpenEx reports it as an exception.
  static SQLHENV env = SQL_NULL_HENV;
  static std::once_flag once;
  std::call_once(once, [] {
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
      // The version has to be declared before a connection handle is allocated on this
      // environment; the driver manager refuses the allocation otherwise.
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    } else {
      env = SQL_NULL_HENV;
    }
  });
  return env;
}

// Collects the driver's diagnostics of a failed call into an exception.
CDBException MakeException(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN ret, const char* what) {
  std::wstring state, message;
  long native = 0;
  std::wstring origin;
  if (handle != SQL_NULL_HANDLE) {
    // Diagnostic records are numbered from 1, and the loop ends at the first number that has none.
    // SQLSTATE and native code come from record 1, while the texts of all records are joined, one
    // per line.
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR st[8] = {0};
      SQLINTEGER nat = 0;
      SQLCHAR msg[1024] = {0};
      SQLSMALLINT len = 0;
      SQLRETURN r = SQLGetDiagRecA(handleType, handle, i, st, &nat, msg, sizeof msg, &len);
      if (!SQL_SUCCEEDED(r)) break;
      if (i == 1) {
        state = text::FromUtf8(reinterpret_cast<char*>(st));
        native = nat;
      }
      if (!message.empty()) message += L"\n";
      message += text::FromUtf8(reinterpret_cast<char*>(msg));
    }
  }
  // Without any driver text the caller's description stands in. HY000, the general error, is
  // filled in only when no record gave a state.
  if (message.empty()) {
    message = text::FromUtf8(what);
    if (state.empty()) state = L"HY000";
  }
  return CDBException(ret, state, native, message);
}

// SQL_SUCCESS_WITH_INFO passes. SQL_NO_DATA counts as a failure, so callers for which it is a
// normal outcome test for it first. The handle must be the one that holds the diagnostics: for a
// failed allocation that is the parent, as the new handle does not exist.
void Check(SQLRETURN ret, SQLSMALLINT type, SQLHANDLE h, const char* what) {
  if (!SQL_SUCCEEDED(ret)) throw MakeException(type, h, ret, what);
}

// Keeps the bound values alive until the statement has run.
struct Bindings {
  // Each vector has one slot per parameter, whatever its type, so index i means the same parameter
  // in all four.
  std::vector<std::string> texts;
  std::vector<long long> ints;
  std::vector<double> reals;
  std::vector<SQLLEN> lengths;
};

void BindParams(SQLHSTMT stmt, const SqlParams& params, Bindings& b) {
  // All sizing happens before the first bind. The driver keeps the addresses of these elements,
  // and a later resize could move them.
  b.texts.resize(params.size());
  b.ints.resize(params.size());
  b.reals.resize(params.size());
  b.lengths.resize(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const SqlValue& v = params[i];
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN r;
    if (std::holds_alternative<long long>(v)) {
      b.ints[i] = std::get<long long>(v);
      // A number has a fixed size, so its length is not used; the slot only must not hold
      // SQL_NULL_DATA, which would send NULL.
      b.lengths[i] = 0;
      r = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.ints[i], 0, &b.lengths[i]);
    } else if (std::holds_alternative<double>(v)) {
      b.reals[i] = std::get<double>(v);
      b.lengths[i] = 0;
      r = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.reals[i], 0, &b.lengths[i]);
    } else if (std::holds_alternative<std::wstring>(v)) {
      b.texts[i] = text::ToUtf8(std::get<std::wstring>(v));
      // The length is counted in UTF-8 bytes: L"é" gives 2. An empty text has length 0 and stays
      // an empty text, not NULL; its declared column size is raised to 1 because a size of 0 can
      // be refused.
      b.lengths[i] = static_cast<SQLLEN>(b.texts[i].size());
      SQLULEN size = std::max<SQLULEN>(1, b.texts[i].size());
      r = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0, b.texts[i].data(),
                           static_cast<SQLLEN>(b.texts[i].size()), &b.lengths[i]);
    } else {
      // NULL is carried by the indicator alone, so no value buffer is needed.
      b.lengths[i] = SQL_NULL_DATA;
      r = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &b.lengths[i]);
    }
    Check(r, SQL_HANDLE_STMT, stmt, "Binding a statement parameter failed");
  }
}

SQLHSTMT NewStatement(SQLHDBC dbc) {
  // State 08003 belongs to class 08, so IsConnectionLost() is also true for a connection that was
  // never opened or has been closed.
  if (dbc == SQL_NULL_HDBC)
    throw CDBException(SQL_ERROR, L"08003", 0, L"The database connection is not open.");
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "Allocating a statement failed");
  return stmt;
}

}  // namespace

// A folder only this user can write, for the scratch file below; empty when
// none can be had (the cache is then left alone).
static std::string PrivateScratchFolder() {
  std::string dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    dir = runtime;
  } else {
    dir = (std::filesystem::temp_directory_path() / ("tarvolin-" + std::to_string(getuid()))).string();
    // The result is not looked at, because the folder may exist from an earlier run. The lstat
    // check below decides whether it can be used.
    mkdir(dir.c_str(), 0700);
  }
  // lstat describes a link itself and not its target, so a link fails the folder test. The mask
  // 022 picks the write bits of group and others: mode 0755 passes, 0775 leaves 020 and is
  // refused.
  struct stat st {};
  // Refuse a link or a folder someone else owns: the write goes through it.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022) != 0)
    return "";
  return dir;
}

void OdbcForgetCachedIni() {
  // The driver manager forgets its cached ini files whenever one is written;
  // write (an empty section removal) to a private scratch file of ours.
  static const std::string folder = PrivateScratchFolder();
  // The folder is judged on the first call and the answer kept, so an empty one makes each later
  // call do nothing.
  if (folder.empty()) return;
  static const std::string scratch = folder + "/odbc-cache-reset.ini";
  SQLWritePrivateProfileString("tarvolin", nullptr, nullptr, scratch.c_str());
}

// ---------------------------------------------------------------- exceptions

const char* CException::what() const noexcept {
  // The text is kept in the exception because the caller gets a bare pointer. That pointer is good
  // until what() is called again or the exception is destroyed.
  what_ = text::ToUtf8(GetErrorMessage());
  return what_.c_str();
}

// Goes through Show and not Post, so with a notifier that waits for the user the calling thread
// waits too. The button pressed is ignored.
void CException::ReportError() const {
  MessageRequest r;
  r.text = GetErrorMessage();
  r.style = MB_OK | MB_ICONWARNING;
  ShowMessageBox(r);
}

CDBException::CDBException(SQLRETURN ret, std::wstring sqlState, long nativeError, std::wstring error)
    : m_nRetCode(ret), m_strSqlState(std::move(sqlState)), m_nNativeError(nativeError), m_strError(std::move(error)) {
  // Built from the members, since the parameters have been moved from by now.
  m_strStateNativeOrigin = text::Format(L"State:%s,Native:%ld,Origin:[unixODBC]", m_strSqlState.c_str(), m_nNativeError);
}

// Three tests, from the most formal to the loosest: the state class, the native code, then the
// driver's wording. State HY000 with native code 2013 fails the first and is caught by the second.
bool CDBException::IsConnectionLost() const {
  if (m_strSqlState.size() >= 2 && m_strSqlState.compare(0, 2, L"08") == 0) return true;
  switch (m_nNativeError) {
    case 2002:  // can't connect through the socket
    case 2003:  // can't connect to the server
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2055:  // lost connection, with the system error
    case 5013:  // network read error (the server closed the socket)
    case 5014:  // network write error ("Broken pipe")
      return true;
    default:
      break;
  }
  return m_strError.find(L"server has gone away") != std::wstring::npos ||
         m_strError.find(L"Lost connection") != std::wstring::npos;
}

// ---------------------------------------------------------------- connection

CDatabase::CDatabase() = default;

CDatabase::~CDatabase() { Close(); }

void CDatabase::SetTimeouts(int connectSeconds, int readSeconds, int writeSeconds) {
  connectTimeout_ = connectSeconds;
  readTimeout_ = readSeconds;
  writeTimeout_ = writeSeconds;
}

// Returns true or throws, never false. An open connection is closed first, so after a failure the
// object is closed even if it was open before.
bool CDatabase::OpenEx(const std::wstring& connect, unsigned /*options*/) {
  Close();
  OdbcForgetCachedIni();
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV)
    throw CDBException(SQL_ERROR, L"HY000", 0, L"The ODBC driver manager could not be initialised.");
  // The handle stays local until the connect has succeeded, so IsOpen() never reports a half-made
  // connection.
  SQLHDBC dbc = SQL_NULL_HDBC;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "Allocating a connection failed");

  // The program never prompts; time-outs keep a dead server from freezing
  // the screen; utf8mb4 so that every text arrives as UTF-8.
  std::wstring cs = connect;
  // With the default time-outs "DSN=nadro_pos" becomes
  // "DSN=nadro_pos;CONN_TIMEOUT=5;READ_TIMEOUT=15;WRITE_TIMEOUT=15;CHARSET=utf8mb4;".
  if (!cs.empty() && cs.back() != L';') cs += L';';
  if (connectTimeout_ > 0) cs += text::Format(L"CONN_TIMEOUT=%d;", connectTimeout_);
  if (readTimeout_ > 0) cs += text::Format(L"READ_TIMEOUT=%d;", readTimeout_);
  if (writeTimeout_ > 0) cs += text::Format(L"WRITE_TIMEOUT=%d;", writeTimeout_);
  // The search runs on a lower-case copy, so a charset the caller gave in any letter case is kept
  // and none is added.
  if (text::ToLowerAscii(cs).find(L"charset=") == std::wstring::npos) cs += L"CHARSET=utf8mb4;";
  if (connectTimeout_ > 0)
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectTimeout_)), 0);

  std::string narrow = text::ToUtf8(cs);
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  SQLRETURN r = SQLDriverConnectA(dbc, nullptr, reinterpret_cast<SQLCHAR*>(narrow.data()), SQL_NTS, out, sizeof out,
                                  &outLen, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) {
    // The exception is built before the handle is freed, because the diagnostics go with the
    // handle.
    CDBException e = MakeException(SQL_HANDLE_DBC, dbc, r, "Connecting to the data source failed");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw e;
  }
  dbc_ = dbc;
  return true;
}

void CDatabase::Close() {
  if (dbc_ == SQL_NULL_HDBC) return;
  // Disconnecting also frees the statements allocated on this connection, while a CRecordset still
  // keeps its handle and frees it in its own Close(). Close result sets first.
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
}

void CDatabase::ExecuteSQL(const std::wstring& sql) { ExecuteSQL(sql, {}); }

void CDatabase::ExecuteSQL(const std::wstring& sql, const SqlParams& params) {
  // Reset before anything can throw, so a failed statement does not leave the count of the one
  // before it.
  rowsAffected_ = -1;
  SQLHSTMT stmt = NewStatement(dbc_);
  try {
    Bindings b;
    BindParams(stmt, params, b);
    std::string narrow = text::ToUtf8(sql);
    SQLRETURN r = SQLExecDirectA(stmt, reinterpret_cast<SQLCHAR*>(narrow.data()), static_cast<SQLINTEGER>(narrow.size()));
    // An UPDATE or DELETE that matches no row may return SQL_NO_DATA, which is not an error here.
    if (r != SQL_NO_DATA) Check(r, SQL_HANDLE_STMT, stmt, "The statement failed");
    // The count belongs to the current result, so it is read before SQLMoreResults moves on.
    SQLLEN n = -1;
    if (SQL_SUCCEEDED(SQLRowCount(stmt, &n))) rowsAffected_ = n;
    // Drain further results so that the connection is free for the next one.
    while (SQL_SUCCEEDED(SQLMoreResults(stmt))) {
    }
  } catch (...) {
    // The exception already holds a copy of the diagnostics, so the statement can go before the
    // rethrow.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// ---------------------------------------------------------------- result sets

CRecordset::CRecordset(CDatabase* db) : db_(db) {}

CRecordset::~CRecordset() { Close(); }

bool CRecordset::Open(unsigned openType, const std::wstring& sql, unsigned options) {
  return Open(openType, sql, {}, options);
}

// The open type and options have no effect. Returns true or throws; an empty result is no error
// and shows as IsEOF(). A failure after the statement was allocated leaves the set closed.
bool CRecordset::Open(unsigned /*openType*/, const std::wstring& sql, const SqlParams& params, unsigned /*options*/) {
  Close();
  stmt_ = NewStatement(db_ ? db_->GetHandle() : SQL_NULL_HDBC);
  try {
    // The driver reads the bound values during the execute call, so they can go at the end of this
    // block while rows are still being fetched.
    Bindings b;
    BindParams(stmt_, params, b);
    std::string narrow = text::ToUtf8(sql);
    SQLRETURN r = SQLExecDirectA(stmt_, reinterpret_cast<SQLCHAR*>(narrow.data()), static_cast<SQLINTEGER>(narrow.size()));
    if (r != SQL_NO_DATA) Check(r, SQL_HANDLE_STMT, stmt_, "The query failed");
    SQLSMALLINT cols = 0;
    if (r != SQL_NO_DATA) Check(SQLNumResultCols(stmt_, &cols), SQL_HANDLE_STMT, stmt_, "Reading the result columns failed");
    fields_.assign(cols, {});
    for (SQLSMALLINT c = 0; c < cols; ++c) {
      SQLCHAR name[256] = {0};
      SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeColA(stmt_, c + 1, name, sizeof name, &nameLen, &type, &size, &scale, &nullable), SQL_HANDLE_STMT,
            stmt_, "Reading a result column failed");
      CODBCFieldInfo& f = fields_[c];
      f.m_strName = text::FromUtf8(reinterpret_cast<char*>(name));
      SQLCHAR label[256] = {0};
      SQLSMALLINT labelLen = 0;
      // The label replaces the described name only when the driver gives a non-empty one.
      if (SQL_SUCCEEDED(SQLColAttributeA(stmt_, c + 1, SQL_DESC_LABEL, label, sizeof label, &labelLen, nullptr)) && label[0])
        f.m_strName = text::FromUtf8(reinterpret_cast<char*>(label));
      f.m_nSQLType = type;
      f.m_nPrecision = size;
      f.m_nScale = scale;
      f.m_nNullability = nullable;
    }
    // FetchRow counts this up for each row it gets. It stays 0 on an empty result, which is how
    // IsBOF() tells that from having passed the last row.
    rowIndex_ = 0;
    eof_ = false;
    // A statement without result columns has no cursor, and fetching from it would be an error.
    if (cols == 0) {
      eof_ = true;
    } else {
      FetchRow();
    }
  } catch (...) {
    Close();
    throw;
  }
  return true;
}

void CRecordset::Close() {
  if (stmt_ != SQL_NULL_HSTMT) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = SQL_NULL_HSTMT;
  }
  eof_ = true;
  fields_.clear();
  row_.clear();
}

// Buffers the non-deferred columns of the next row as text. At the end the row is emptied but
// fields_ stays, so column information can still be asked for.
void CRecordset::FetchRow() {
  SQLRETURN r = SQLFetch(stmt_);
  if (r == SQL_NO_DATA) {
    eof_ = true;
    row_.clear();
    return;
  }
  Check(r, SQL_HANDLE_STMT, stmt_, "Fetching a row failed");
  row_.assign(fields_.size(), std::nullopt);
  deferredRead_ = -1;
  // With 5 columns, deferring from 3 reads columns 0 to 2, and deferring from 9 reads all 5.
  // Columns are read in ascending order, as drivers may refuse to go back; this is why only
  // trailing columns can be deferred.
  const size_t read = deferFrom_ >= 0 ? std::min(fields_.size(), static_cast<size_t>(deferFrom_)) : fields_.size();
  char buf[512];
  for (size_t c = 0; c < read; ++c) {
    SQLLEN ind = 0;
    r = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buf, sizeof buf, &ind);
    Check(r, SQL_HANDLE_STMT, stmt_, "Reading a column failed");
    if (ind == SQL_NULL_DATA) {
      row_[c].reset();
      continue;
    }
    // An empty string is created here, so an empty text stays distinct from NULL, which has no
    // value at all.
    std::string& v = row_[c].emplace();
    // A value is complete when it fits with its terminator: 511 bytes do, 512 do not. The length
    // is checked as well because SQL_SUCCESS_WITH_INFO can carry a warning other than truncation.
    if (r == SQL_SUCCESS || (ind != SQL_NO_TOTAL && ind < static_cast<SQLLEN>(sizeof buf))) {
      v.assign(buf, ind == SQL_NO_TOTAL ? std::strlen(buf) : static_cast<size_t>(ind));
      continue;
    }
    // Longer than the buffer: take the rest in pieces.
    v.assign(buf, sizeof buf - 1);
    // For 700 bytes the first read gave 511 and reported 700. The next returns SQL_SUCCESS with
    // the remaining 189, and the loop ends.
    for (;;) {
      r = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buf, sizeof buf, &ind);
      if (r == SQL_NO_DATA) break;
      Check(r, SQL_HANDLE_STMT, stmt_, "Reading a column failed");
      if (r == SQL_SUCCESS) {
        v.append(buf, ind == SQL_NO_TOTAL ? std::strlen(buf) : static_cast<size_t>(ind));
        break;
      }
      v.append(buf, sizeof buf - 1);
    }
  }
  ++rowIndex_;
}

void CRecordset::MoveNext() {
  if (eof_ || stmt_ == SQL_NULL_HSTMT) return;
  FetchRow();
}

void CRecordset::GetODBCFieldInfo(short index, CODBCFieldInfo& info) const {
  if (index < 0 || static_cast<size_t>(index) >= fields_.size())
    throw CDBException(SQL_ERROR, L"07009", 0, L"Invalid column index.");
  info = fields_[index];
}

// An exact match anywhere wins over one that differs in case: with columns "id" and "ID", asking
// for "ID" gives the second. Among equal names the first column is taken.
short CRecordset::IndexOf(const std::wstring& name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].m_strName == name) return static_cast<short>(i);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (text::EqualsNoCase(fields_[i].m_strName, name)) return static_cast<short>(i);
  throw CDBException(SQL_ERROR, L"42S22", 0, L"Column not found: " + name);
}

bool CRecordset::IsDeferred(short index) const { return deferFrom_ >= 0 && index >= deferFrom_; }

bool CRecordset::IsFieldNull(short index) const {
  // row_ is empty past the last row, so asking there throws as well. The deferred test below keeps
  // an unread column from passing as NULL.
  if (index < 0 || static_cast<size_t>(index) >= row_.size())
    throw CDBException(SQL_ERROR, L"07009", 0, L"Invalid column index.");
  if (IsDeferred(index)) throw CDBException(SQL_ERROR, L"07009", 0, L"The column is read with ReadLongField.");
  return !row_[index].has_value();
}

bool CRecordset::ReadLongField(short index, const std::function<void(std::string_view)>& piece, std::size_t pieceBytes) {
  if (eof_ || stmt_ == SQL_NULL_HSTMT || index < 0 || static_cast<size_t>(index) >= fields_.size())
    throw CDBException(SQL_ERROR, L"07009", 0, eof_ ? L"No current row." : L"Invalid column index.");
  if (!IsDeferred(index)) throw CDBException(SQL_ERROR, L"07009", 0, L"The column was read with the row.");
  // Skipping forward is allowed, going back is not: after column 4, column 3 of the same row can
  // no longer be read.
  if (index <= deferredRead_)
    throw CDBException(SQL_ERROR, L"HY109", 0, L"A deferred column is read once, in column order.");
  // Marked before the reading starts, so a read broken off by an exception cannot be restarted in
  // the middle of the value.
  deferredRead_ = index;
  // One byte more for the terminator the driver always writes.
  std::string buf(std::max<std::size_t>(pieceBytes, 16) + 1, '\0');
  const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(index + 1);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN r = SQLGetData(stmt_, column, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
    // The value ended exactly with the previous piece.
    if (r == SQL_NO_DATA) return true;
    Check(r, SQL_HANDLE_STMT, stmt_, "Reading a column failed");
    if (ind == SQL_NULL_DATA) return false;
    size_t n;
    // With the default size, 100000 bytes arrive as 65536 and then 34464: the first call reports
    // 100000, more than the buffer holds, and the second reports what was left.
    if (r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(buf.size()))) {
      n = buf.size() - 1;  // a full piece; more follows
    } else {
      n = ind == SQL_NO_TOTAL ? std::strlen(buf.data()) : static_cast<size_t>(ind);
    }
    // The view points into buf, which the next read overwrites, so the callback must copy what it
    // wants to keep. An empty value makes no call but still returns true, unlike NULL.
    if (n > 0) piece(std::string_view(buf.data(), n));
    if (r == SQL_SUCCESS) return true;
  }
}

void CRecordset::GetFieldValue(short index, std::wstring& value) const {
  if (eof_ || index < 0 || static_cast<size_t>(index) >= row_.size())
    throw CDBException(SQL_ERROR, L"07009", 0, eof_ ? L"No current row." : L"Invalid column index.");
  if (IsDeferred(index)) throw CDBException(SQL_ERROR, L"07009", 0, L"The column is read with ReadLongField.");
  value = row_[index] ? text::FromUtf8(*row_[index]) : std::wstring();
}

void CRecordset::GetFieldValue(const std::wstring& name, std::wstring& value) const {
  GetFieldValue(IndexOf(name), value);
}

void CRecordset::GetFieldValue(short index, CDBVariant& value) const {
  // Cleared first, so the value is DBVT_NULL for a NULL column and also when the index check
  // throws.
  value.Clear();
  if (IsFieldNull(index)) return;
  const std::string& raw = *row_[index];
  // The column's SQL type picks the member that is filled. DECIMAL goes through double, so "12.50"
  // becomes 12.5; the text overload keeps the digits as sent. Types not listed, such as dates,
  // stay text.
  switch (fields_[index].m_nSQLType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_BIT:
      value.m_dwType = CDBVariant::DBVT_LONG;
      value.m_lVal = text::ToInt64(text::FromUtf8(raw));
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      value.m_dwType = CDBVariant::DBVT_DOUBLE;
      value.m_dblVal = text::ToDouble(text::FromUtf8(raw));
      break;
    default:
      value.m_dwType = CDBVariant::DBVT_STRING;
      value.m_strVal = text::FromUtf8(raw);
      break;
  }
}

void CRecordset::GetFieldValue(const std::wstring& name, CDBVariant& value) const {
  GetFieldValue(IndexOf(name), value);
}
