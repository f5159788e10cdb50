// Database access over unixODBC, shaped like the classic ODBC wrapper classes
// the kitchen programs were written against: a connection (CDatabase), a
// forward-only result set (CRecordset) and an exception (CDBException).
//
// Text crosses the driver as UTF-8 (the data source uses charset utf8mb4) and
// is std::wstring on our side. Every value that comes from outside the program
// is passed as a bound parameter (SqlParams), never pasted into the text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// unixODBC keeps what it read of odbc.ini in memory; this drops that copy so
// the next connect or look-up sees the file as it is now (an installer may
// have changed the server address while the program waited for it).
void OdbcForgetCachedIni();

// Base of the exceptions the data layer reports to users.
class CException : public std::exception {
 public:
  virtual ~CException() = default;
  virtual std::wstring GetErrorMessage() const = 0;
  // Shows the exception's own message box through the notifier.
  void ReportError() const;
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

class CDBException : public CException {
 public:
  CDBException(SQLRETURN ret, std::wstring sqlState, long nativeError, std::wstring error);

  // True when the connection to the server is gone: SQLSTATE class 08, the
  // MariaDB client errors 2002, 2003, 2006, 2013 and 2055, the connector's
  // network read/write errors 5013/5014 (a killed connection can surface as
  // "Write error: Broken pipe"), or a driver text that speaks of it.
  bool IsConnectionLost() const;
  std::wstring GetErrorMessage() const override { return m_strError; }

  SQLRETURN m_nRetCode;
  std::wstring m_strSqlState;           // "08S01"
  long m_nNativeError;                  // 2013
  std::wstring m_strError;              // the driver's text
  std::wstring m_strStateNativeOrigin;  // "State:08S01,Native:2013,Origin:..."
};

// A value bound to a '?' in a statement.
using SqlValue = std::variant<std::monostate /* NULL */, long long, double, std::wstring>;
using SqlParams = std::vector<SqlValue>;

class CDatabase {
 public:
  enum : unsigned { openReadOnly = 0x0004, useCursorLib = 0x0008, noOdbcDialog = 0x0010 };

  CDatabase();
  virtual ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  // Opens the data source named in the connect text ("DSN=nadro_pos;"). Never
  // prompts. Throws CDBException when the driver refuses.
  bool OpenEx(const std::wstring& connect, unsigned options = 0);
  bool IsOpen() const { return dbc_ != SQL_NULL_HDBC; }
  void Close();

  // Runs a statement that returns no rows. Throws CDBException.
  void ExecuteSQL(const std::wstring& sql);
  void ExecuteSQL(const std::wstring& sql, const SqlParams& params);
  // Rows changed by the last ExecuteSQL (-1 when the driver does not say).
  long long GetRowsAffected() const { return rowsAffected_; }

  // Seconds a connect, a read or a write may take before the driver gives up.
  // They apply to the next OpenEx; 0 keeps the driver's default.
  void SetTimeouts(int connectSeconds, int readSeconds, int writeSeconds);

  // The connection handle, for the result sets of this connection.
  SQLHDBC GetHandle() const { return dbc_; }

 private:
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  long long rowsAffected_ = -1;
  // Short enough that a server gone silent frees the kitchen screen in
  // seconds; long enough for the largest dish list over a slow network.
  int connectTimeout_ = 5, readTimeout_ = 15, writeTimeout_ = 15;
};

struct CODBCFieldInfo {
  std::wstring m_strName;  // the column's label (the "AS" name when given)
  SQLSMALLINT m_nSQLType = 0;
  SQLULEN m_nPrecision = 0;
  SQLSMALLINT m_nScale = 0;
  SQLSMALLINT m_nNullability = 0;
};

class CDBVariant {
 public:
  enum Type { DBVT_NULL = 0, DBVT_LONG = 4, DBVT_DOUBLE = 7, DBVT_STRING = 11 };
  CDBVariant() = default;
  void Clear() { m_dwType = DBVT_NULL; m_lVal = 0; m_dblVal = 0; m_strVal.clear(); }
  Type m_dwType = DBVT_NULL;
  long long m_lVal = 0;
  double m_dblVal = 0;
  std::wstring m_strVal;
};

class CRecordset {
 public:
  enum OpenType { dynaset = 0, snapshot = 1, dynamic = 2, forwardOnly = 3 };
  enum : unsigned { none = 0, readOnly = 0x0004 };

  explicit CRecordset(CDatabase* db);
  virtual ~CRecordset();
  CRecordset(const CRecordset&) = delete;
  CRecordset& operator=(const CRecordset&) = delete;

  // Runs the query and stands on its first row (IsEOF() when there is none).
  // Throws CDBException.
  bool Open(unsigned openType, const std::wstring& sql, unsigned options = none);
  bool Open(unsigned openType, const std::wstring& sql, const SqlParams& params, unsigned options = none);
  bool IsOpen() const { return stmt_ != SQL_NULL_HSTMT; }
  void Close();

  bool IsEOF() const { return eof_; }
  bool IsBOF() const { return rowIndex_ == 0 && eof_; }
  void MoveNext();

  short GetODBCFieldCount() const { return static_cast<short>(fields_.size()); }
  void GetODBCFieldInfo(short index, CODBCFieldInfo& info) const;

  // A NULL reads as an empty text. Throws CDBException for an unknown column.
  void GetFieldValue(short index, std::wstring& value) const;
  void GetFieldValue(const std::wstring& name, std::wstring& value) const;
  void GetFieldValue(short index, CDBVariant& value) const;
  void GetFieldValue(const std::wstring& name, CDBVariant& value) const;
  bool IsFieldNull(short index) const;

  // Columns from `first` on are not read with each row: a long text is then
  // read once, in pieces, by ReadLongField, and never held whole. Takes
  // effect at the next Open; -1 (the default) reads every column.
  void DeferColumnsFrom(short first) { deferFrom_ = first; }
  // Reads a deferred column of the current row in pieces of at most
  // pieceBytes bytes (UTF-8 as the driver gives it; a character may be split
  // between two pieces), each handed to `piece` in order. Deferred columns
  // are read in column order, each once. False for NULL. Throws CDBException.
  bool ReadLongField(short index, const std::function<void(std::string_view)>& piece,
                     std::size_t pieceBytes = 64 * 1024);

 private:
  void FetchRow();
  short IndexOf(const std::wstring& name) const;
  bool IsDeferred(short index) const;

  CDatabase* db_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool eof_ = true;
  long long rowIndex_ = 0;
  std::vector<CODBCFieldInfo> fields_;
  std::vector<std::optional<std::string>> row_;  // UTF-8 as the driver gave it
  short deferFrom_ = -1;
  short deferredRead_ = -1;  // the last deferred column read on this row
};
