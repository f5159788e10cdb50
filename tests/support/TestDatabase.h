// A private MariaDB server for the tests of one test program.
//
// The server is started once per process (own data folder under the build
// tree, a free loopback port, its own user and password, utf8mb4), the POS
// schema of tests/fixtures/pos_schema.sql is loaded into the database
// "nadro_pos", and an odbc.ini with the DSN nadro_pos is written and named by
// ODBCINI/ODBCSYSINI, so that the program's own "DSN=nadro_pos;" reaches it
// through the real ODBC layer. The server stops when the program ends.
//
// Use in a test file:
//   TARVOLIN_USE_TEST_DATABASE();
//   TEST(X, Y) { testdb::ResetDatabase(); testdb::Exec("INSERT ..."); ... }
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testdb {

using Row = std::vector<std::optional<std::string>>;  // UTF-8, nullopt is NULL

class Environment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Starts the server if it does not run yet (the Environment does this too).
void Start();
void Stop();

// Drops and recreates the POS database from the schema file: a clean slate.
void ResetDatabase();

// Runs statements (several, separated by ';' at line ends, are allowed) as the
// server's administrator, in the POS database. Fails the test on error.
void Exec(const std::string& sql);
std::vector<Row> Query(const std::string& sql);
// First column of the first row; "" for none, "NULL" for a NULL.
std::string Scalar(const std::string& sql);

// The DSN file and connection facts, for tests that rewrite them.
std::string OdbcIniPath();
int Port();
std::string User();
std::string Password();
std::string DatabaseName();
// Rewrites odbc.ini: with present=false the DSN nadro_pos is missing.
void WriteDsn(bool present = true);

// Freezes the server process (SIGSTOP): it keeps its connections and port but
// answers nothing, like a server that hangs. Resume (SIGCONT) lets it go on;
// Stop resumes it first. Use PausedServer so that it resumes on every path.
void Pause();
void Resume();
class PausedServer {
 public:
  PausedServer() { Pause(); }
  ~PausedServer() { Resume(); }
  PausedServer(const PausedServer&) = delete;
  PausedServer& operator=(const PausedServer&) = delete;
};

// Kills the server process (SIGKILL), as a crash or a restart would, and
// starts it again with the same port and data folder. Use KilledServer so
// that it runs again on every path.
void KillServer();
void RestartServer();
class KilledServer {
 public:
  KilledServer() { KillServer(); }
  ~KilledServer() { RestartServer(); }
  void Restart() { RestartServer(); }
  KilledServer(const KilledServer&) = delete;
  KilledServer& operator=(const KilledServer&) = delete;
};

}  // namespace testdb

#define TARVOLIN_USE_TEST_DATABASE() \
  static ::testing::Environment* const tarvolin_test_db_env_ = ::testing::AddGlobalTestEnvironment(new ::testdb::Environment)
