// Values of an ODBC data source as unixODBC keeps them in odbc.ini (the
// user's file named by ODBCINI or ~/.odbc.ini, then the system file in
// ODBCSYSINI or /etc), read through unixODBC's own profile reader, so that
// the program sees the data source exactly as the driver manager does.
#pragma once

#include <string>

namespace odbcini {

// The value of `key` in the section of data source `dsn` ("nadro_pos",
// "SERVER"); at most 255 characters. False, and an empty value, when the data
// source or the key is missing or empty.
bool ReadDsnValue(const std::wstring& dsn, const std::wstring& key, std::wstring& value);

}  // namespace odbcini
