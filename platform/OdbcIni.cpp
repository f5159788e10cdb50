/*
 * Looks up one key of a data source in odbc.ini, among user and system entries alike. An empty
 * argument, a missing key and an empty value all give false.
 */
#include "platform/OdbcIni.h"

#include <odbcinst.h>

#include <mutex>

#include "platform/Text.h"

namespace odbcini {

bool ReadDsnValue(const std::wstring& dsn, const std::wstring& key, std::wstring& value) {
  value.clear();
  if (dsn.empty() || key.empty()) return false;
  const std::string section = text::ToUtf8(dsn);
  const std::string entry = text::ToUtf8(key);
  char buffer[256] = {};
  int n;
  {
    // The config mode is process-wide state of odbcinst.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    SQLSetConfigMode(ODBC_BOTH_DSN);
    n = SQLGetPrivateProfileString(section.c_str(), entry.c_str(), "", buffer, sizeof buffer, "odbc.ini");
  }
  if (n <= 0) return false;
  // The length is capped at 255, so a reported count of 256 or more does not read past the buffer.
  value = text::FromUtf8(std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1));
  return !value.empty();
}

}  // namespace odbcini
