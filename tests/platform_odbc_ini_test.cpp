// Data source values read from odbc.ini the way the driver manager finds them.
// unixODBC remembers what it read for a while, so every case uses a data
// source name of its own.
#include "platform/OdbcIni.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace {

class OdbcIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(dir_.path() / "user.ini",
                           "[user_only]\nDriver=MariaDB\nSERVER = 192.168.1.20 \n"
                           "[in_both]\nSERVER=10.0.0.1\n"
                           "[other_case]\nServer=10.0.0.7\n"
                           "[blank_server]\nSERVER=\nPORT=3306\n");
    testsupport::WriteFile(dir_.path() / "sys" / "odbc.ini",
                           "[system_only]\nSERVER=172.16.0.9\n"
                           "[in_both]\nSERVER=10.0.0.2\n");
    testsupport::WriteFile(dir_.path() / "sys" / "odbcinst.ini", "");
    setenv("ODBCINI", (dir_.path() / "user.ini").c_str(), 1);
    setenv("ODBCSYSINI", (dir_.path() / "sys").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
  }
  testsupport::TempDir dir_{"odbcini"};
};

}  // namespace

TEST_F(OdbcIniTest, ReadsTheServerOfADataSource) {
  struct Case {
    const wchar_t* dsn;
    const wchar_t* key;
    bool found;
    const wchar_t* value;
  } cases[] = {
      {L"user_only", L"SERVER", true, L"192.168.1.20"},  // trimmed
      {L"system_only", L"SERVER", true, L"172.16.0.9"},
      {L"in_both", L"SERVER", true, L"10.0.0.1"},  // the user's file first
      {L"OTHER_CASE", L"SERVER", true, L"10.0.0.7"},  // names ignore case
      {L"blank_server", L"SERVER", false, L""},
      {L"blank_server", L"DATABASE", false, L""},
      {L"no_such_dsn", L"SERVER", false, L""},
      {L"", L"SERVER", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring value = L"stale";
    EXPECT_EQ(c.found, odbcini::ReadDsnValue(c.dsn, c.key, value)) << c.dsn;
    EXPECT_EQ(c.value, value) << c.dsn;
  }
}
