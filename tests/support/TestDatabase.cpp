/*
 * Runs a private MariaDB server for one test program and gives the tests SQL access to it. Start
 * copies a shared installed template into a folder named after the process id, spawns the server
 * on a free port, polls by connecting until it answers, then writes the ODBC files and loads the
 * schema. One State object carries the process id, port, folder and admin connection between all
 * functions. Pause, KillServer and RestartServer play outages on that same data, and Exec and
 * Query start the server on first use and reconnect once when the connection is lost. Stop ends
 * the server and clears its folder.
 */
#include "tests/support/TestDatabase.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <functional>
#include <thread>

#include "platform/Odbc.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace testdb {
namespace {

// These go unescaped into SQL, the connection string and odbc.ini, so they must stay free of
// quotes, semicolons and line breaks.
const char* const kUser = "pos";
const char* const kPassword = "pos-test-password";
// ResetDatabase and the section head in WriteDsn spell this name out as literals; a new name has
// to be changed there too.
const char* const kDatabase = "nadro_pos";

// started with pid > 0 is a server that runs or is paused; started with pid -1 is one ended by
// KillServer, whose folder and port still stand for RestartServer. Stop leaves both cleared.
struct State {
  bool started = false;
  pid_t pid = -1;
  int port = 0;
  fs::path runDir;   // this process's server: data, logs, odbc.ini
  fs::path socket;
  std::unique_ptr<CDatabase> admin;
  std::vector<std::string> argv;  // the server's command line, for a restart
};

// Built on first use. Start calls this before it registers its atexit handler, so at exit Stop
// runs while the State still exists.
State& S() {
  static State s;
  return s;
}

// The first path that exists wins. The bare name at the end leaves the search to the library
// loader.
std::string DriverPath() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so",
                        "/usr/lib64/libmaodbc.so", "/usr/lib/libmaodbc.so"}) {
    if (fs::exists(p)) return p;
  }
  return "libmaodbc.so";
}

// Tries every folder for `a` before it looks for `b`, so `a` in /usr/local/bin beats `b` in
// /usr/sbin. "" when neither is executable.
std::string Program(const char* a, const char* b) {
  for (const char* p : {a, b}) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/bin/"}) {
      std::string full = std::string(dir) + p;
      if (access(full.c_str(), X_OK) == 0) return full;
    }
  }
  return "";
}

// Binding to port 0 makes the kernel choose a port, which getsockname reads back. It is released
// again on return, so another process can take it before the server binds; Start retries for that
// case.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Blocks until the program ends. Returns its exit code, 127 when it could not be executed, or -1
// when a signal ended it; the output is appended to `log`.
int Run(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A freshly installed data folder is made once per build tree and copied
// for every test program: installing takes seconds, copying a moment.
fs::path TemplateDir(const fs::path& base) {
  fs::path tmpl = base / "template";
  fs::create_directories(base);
  int lock = open((base / "template.lock").c_str(), O_RDWR | O_CREAT, 0644);
  // Test programs started side by side wait here, so one installs and the others find the result.
  flock(lock, LOCK_EX);
  // The marker is written last, after a successful install. A folder without it is left over from
  // an interrupted or failed one and is wiped before installing again.
  if (!fs::exists(tmpl / ".ready")) {
    fs::remove_all(tmpl);
    fs::create_directories(tmpl);
    std::string install = Program("mariadb-install-db", "mysql_install_db");
    if (install.empty()) {
      flock(lock, LOCK_UN);
      close(lock);
      throw std::runtime_error("mariadb-install-db is missing: run scripts/setup");
    }
    std::vector<std::string> argv = {install, "--no-defaults", "--datadir=" + tmpl.string(),
                                     "--auth-root-authentication-method=normal", "--skip-test-db"};
    // MariaDB refuses to run as root unless the user is named explicitly; Start does the same for
    // the server.
    if (geteuid() == 0) argv.push_back("--user=root");
    int rc = Run(argv, base / "template-install.log");
    if (rc != 0) {
      flock(lock, LOCK_UN);
      close(lock);
      throw std::runtime_error("installing the test database failed; see " + (base / "template-install.log").string());
    }
    std::ofstream(tmpl / ".ready") << "ok\n";
  }
  flock(lock, LOCK_UN);
  close(lock);
  return tmpl;
}

// Names driver, host and port itself instead of a DSN, so the admin connection keeps working after
// WriteDsn(false) has emptied odbc.ini.
std::wstring DirectConnect(bool withDatabase) {
  std::ostringstream cs;
  cs << "DRIVER=" << DriverPath() << ";SERVER=127.0.0.1;PORT=" << S().port << ";UID=" << kUser << ";PWD=" << kPassword
     << ";CHARSET=utf8mb4;";
  if (withDatabase) cs << "DATABASE=" << kDatabase << ";";
  return text::FromUtf8(cs.str());
}

// Throws CDBException when the server does not answer, and then the old admin connection stays in
// place, since it is replaced only after the new one is open.
void OpenAdmin(bool withDatabase) {
  auto db = std::make_unique<CDatabase>();
  db->OpenEx(DirectConnect(withDatabase), CDatabase::noOdbcDialog);
  S().admin = std::move(db);
}

// Splits a script at the semicolons that stand outside quotes and comments.
std::vector<std::string> SplitStatements(const std::string& sql) {
  std::vector<std::string> out;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      current.push_back(c);
      // A backslash takes the next character with it, so the quote in 'it\'s; ok' does not end the
      // string. A doubled quote needs no case of its own: it closes the string and opens it again
      // at once.
      if (c == '\\' && i + 1 < sql.size()) {
        current.push_back(sql[++i]);
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      // The comment is dropped but its line break stays, so the words before and after it do not
      // run together. "a; -- x;y" followed by a line "b" gives two statements, not three.
      current.push_back('\n');
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    if (c == ';') {
      // Skips blank pieces, as ";;" or a trailing line break would produce, because an empty
      // statement is an error to the server.
      if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
  return out;
}

// A file that cannot be opened reads as "", so Start can search the error log even if the server
// ended before creating it.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

// Starting here is not required: Exec, Query and ResetDatabase call Start themselves when no
// server is up.
void Environment::SetUp() { Start(); }
void Environment::TearDown() { Stop(); }

// Starts the server of s.argv; its output goes to the run folder's stdout.log.
static pid_t SpawnServer(const State& s) {
  // Taken before the fork for the check in the child: if the parent dies before prctl takes
  // effect, no death signal would ever come, and the changed parent id is the only sign. Linux
  // ties that signal to the thread that forked, so the server must be spawned from a thread that
  // outlives it.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The server goes with the test program, even when that one crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    int fd = open((s.runDir / "stdout.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> args;
    for (auto& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Does nothing when already started. Throws when a program is missing, the install fails, or the
// server ends early or stays silent for 90 seconds.
void Start() {
  State& s = S();
  if (s.started) return;
  fs::path base = fs::path(TARVOLIN_BINARY_DIR) / "test-db";
  fs::path tmpl = TemplateDir(base);

  s.runDir = base / ("run-" + std::to_string(getpid()));
  fs::remove_all(s.runDir);
  fs::create_directories(s.runDir);
  fs::copy(tmpl, s.runDir / "data", fs::copy_options::recursive);
  // Unix socket paths are short; keep it out of the (possibly deep) build tree.
  s.socket = fs::temp_directory_path() / ("tarvolin-test-db-" + std::to_string(getpid()) + ".sock");
  for (int attempt = 0;; ++attempt) {
    bool retry = false;
    // Chosen anew on each attempt, and the command line below is built from it. The data folder is
    // reused, not copied again.
    s.port = FreePort();

    // The server runs this script at every start, RestartServer's included, hence IF NOT EXISTS: a
    // second run on the same data must change nothing.
    std::ofstream(s.runDir / "init.sql")
        << "CREATE USER IF NOT EXISTS '" << kUser << "'@'%' IDENTIFIED BY '" << kPassword << "';\n"
        << "GRANT ALL PRIVILEGES ON *.* TO '" << kUser << "'@'%' WITH GRANT OPTION;\n"
        << "CREATE DATABASE IF NOT EXISTS " << kDatabase << " CHARACTER SET utf8mb4;\n";

    std::string server = Program("mariadbd", "mysqld");
    if (server.empty()) throw std::runtime_error("mariadbd is missing: run scripts/setup");
    std::vector<std::string> argv = {server,
                                     "--no-defaults",
                                     "--datadir=" + (s.runDir / "data").string(),
                                     "--port=" + std::to_string(s.port),
                                     "--bind-address=127.0.0.1",
                                     "--socket=" + s.socket.string(),
                                     "--pid-file=" + (s.runDir / "mariadbd.pid").string(),
                                     "--log-error=" + (s.runDir / "error.log").string(),
                                     // Its own temporary tables, away from the shared /tmp and its clean-ups.
                                     "--tmpdir=" + s.runDir.string(),
                                     "--init-file=" + (s.runDir / "init.sql").string(),
                                     "--skip-name-resolve",
                                     "--character-set-server=utf8mb4",
                                     "--collation-server=utf8mb4_general_ci",
                                     "--innodb-buffer-pool-size=64M",
                                     "--innodb-flush-log-at-trx-commit=0",
                                     "--innodb-doublewrite=0",
                                     "--skip-log-bin",
                                     "--max-connections=200"};
    if (geteuid() == 0) argv.push_back("--user=root");
    // Kept so that RestartServer can bring back the same server on the same port, with odbc.ini
    // still valid.
    s.argv = argv;

    s.pid = SpawnServer(s);
    s.started = true;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::string lastError;
    for (;;) {
      int status = 0;
      // Looked at before each connection try, so a server that died is noticed at once and not
      // after the full 90 seconds. waitpid also reaps it.
      if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
        s.started = false;
        s.pid = -1;
        // Another server took the port between our look-up and its start
      // (test programs start side by side): take another port.
      std::string log = ReadAll(s.runDir / "error.log");
      // Attempts count from 0, so a taken port is tried five times in all before the error goes to
      // the caller.
      if (attempt < 4 && (log.find("already in use") != std::string::npos ||
                          log.find("another server running") != std::string::npos)) {
        retry = true;
        break;
      }
      throw std::runtime_error("the test database server ended at start; see " + (s.runDir / "error.log").string() +
                               ":\n" + log);
      }
      try {
        // This is the readiness test. It logs in as the user and into the database that init.sql
        // creates, so success shows that the script has done its work too.
        OpenAdmin(true);
        break;
      } catch (const CDBException& e) {
        lastError = text::ToUtf8(e.m_strError);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        throw std::runtime_error("the test database server did not answer: " + lastError);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!retry) break;
  }

  WriteDsn(true);
  // Needs started to be true by now; otherwise ResetDatabase would call Start again.
  ResetDatabase();
  // Covers programs that never call TearDown. After an earlier Stop it finds nothing left to do.
  std::atexit([] { Stop(); });
}

// Freezes the server without closing anything: the kernel still completes connections to its port,
// so clients hang instead of being refused. Resume or Stop lets it go on.
void Pause() {
  State& s = S();
  if (!s.started) Start();
  if (s.pid > 0 && kill(s.pid, SIGSTOP) != 0) ADD_FAILURE() << "pausing the test database server failed";
}

void Resume() {
  State& s = S();
  // The guard matters: kill with a process id of -1 would signal every process this user may
  // signal.
  if (s.pid > 0) kill(s.pid, SIGCONT);
}

// Plays a crash: no orderly shutdown, and the data folder stays. started remains true, which is
// what lets RestartServer bring it back.
void KillServer() {
  State& s = S();
  if (!s.started) Start();
  s.admin.reset();
  if (s.pid <= 0) return;
  kill(s.pid, SIGCONT);
  kill(s.pid, SIGKILL);
  int status = 0;
  // Waits for the real end, so on return the process no longer holds its port or data files.
  waitpid(s.pid, &status, 0);
  s.pid = -1;
}

// Acts only after KillServer. Tables and rows are kept as they were, since ResetDatabase is not
// called.
void RestartServer() {
  State& s = S();
  if (!s.started || s.pid > 0) return;
  // The same command line: same port, data folder and socket.
  for (int attempt = 0; attempt < 50 && s.pid <= 0; ++attempt) {
    // Held in a local until the server answers; s.pid stays -1 meanwhile, and that keeps the outer
    // loop trying.
    const pid_t pid = SpawnServer(s);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) break;  // the port is not free yet: again
      try {
        OpenAdmin(true);
        s.pid = pid;
        break;
      } catch (const CDBException&) {
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the restarted test database server did not answer; see " << (s.runDir / "error.log");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (s.pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (s.pid <= 0) ADD_FAILURE() << "the test database server could not be started again; see " << (s.runDir / "error.log");
}

// Can be called repeatedly and in any state, including after KillServer, when only the files are
// left to remove.
void Stop() {
  State& s = S();
  // A paused server would never see the SIGTERM.
  Resume();
  s.admin.reset();
  if (s.pid > 0) {
    kill(s.pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    // 0 means the server still runs. It gets 30 seconds to shut down before SIGKILL.
    while (waitpid(s.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    s.pid = -1;
  }
  if (s.started) {
    std::error_code ec;
    // The socket lies outside the run folder and needs its own removal. The error_code forms keep
    // a failed clean-up from throwing, which would end the program when called at exit.
    fs::remove(s.socket, ec);
    if (!std::getenv("TARVOLIN_KEEP_TEST_DB")) fs::remove_all(s.runDir, ec);
  }
  s.started = false;
}

// With `present` false the file is left empty, so the data source is unknown to programs that look
// it up, while the server itself runs on.
void WriteDsn(bool present) {
  State& s = S();
  fs::path ini = s.runDir / "odbc.ini";
  // Written aside and renamed into place: a connection attempt running on
  // another thread never reads a half-written file.
  fs::path next = s.runDir / "odbc.ini.new";
  std::ofstream f(next, std::ios::trunc);
  if (present) {
    f << "[nadro_pos]\n"
      << "Description = POS database of the tests\n"
      << "Driver = " << DriverPath() << "\n"
      << "SERVER = 127.0.0.1\n"
      << "PORT = " << s.port << "\n"
      << "DATABASE = " << kDatabase << "\n"
      << "USER = " << kUser << "\n"
      << "PASSWORD = " << kPassword << "\n"
      << "CHARSET = utf8mb4\n";
  }
  // Closed before the rename, so the buffered text is in the file when it appears under its final
  // name.
  f.close();
  fs::rename(next, ini);
  // Append mode creates the file when absent and leaves existing content alone. ODBCSYSINI points
  // the driver manager to this folder, so the machine's own driver list plays no part.
  std::ofstream(s.runDir / "odbcinst.ini", std::ios::app).close();
  setenv("ODBCINI", ini.c_str(), 1);
  setenv("ODBCSYSINI", s.runDir.c_str(), 1);
}

// Everything earlier tests left in the database is gone afterwards, and the admin connection is a
// new one.
void ResetDatabase() {
  State& s = S();
  if (!s.started) Start();
  std::string schema = ReadAll(fs::path(TARVOLIN_SOURCE_DIR) / "tests/fixtures/pos_schema.sql");
  // A fresh admin connection: a test may have killed the last one.
  OpenAdmin(false);
  s.admin->ExecuteSQL(L"DROP DATABASE IF EXISTS nadro_pos");
  s.admin->ExecuteSQL(L"CREATE DATABASE nadro_pos CHARACTER SET utf8mb4");
  // Connects again with the database selected, because the schema's statements run against the
  // connection's current database.
  OpenAdmin(true);
  for (const std::string& st : SplitStatements(schema)) s.admin->ExecuteSQL(text::FromUtf8(st));
}

// Gives a connection that is open as far as the client knows. One the server has dropped shows up
// only when used, which WithReconnect handles.
static CDatabase& Admin() {
  State& s = S();
  if (!s.started) Start();
  if (!s.admin || !s.admin->IsOpen()) OpenAdmin(true);
  return *s.admin;
}

// Runs `fn` a second time after a lost connection, so `fn` must fetch Admin() inside itself and
// start from scratch. Session variables and temporary tables of the old connection are gone. Other
// errors, and a second loss, pass through.
static void WithReconnect(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CDBException& e) {
    if (!e.IsConnectionLost()) throw;
    OpenAdmin(true);
    fn();
  }
}

void Exec(const std::string& sql) {
  for (const std::string& st : SplitStatements(sql)) {
    try {
      // Wrapped per statement: when the connection drops at the third of five, the first two are
      // not repeated.
      WithReconnect([&] { Admin().ExecuteSQL(text::FromUtf8(st)); });
    } catch (const CDBException& e) {
      ADD_FAILURE() << "test SQL failed: " << text::ToUtf8(e.m_strError) << "\n" << st;
      throw;
    }
  }
}

std::vector<Row> Query(const std::string& sql) {
  std::vector<Row> rows;
  try {
    WithReconnect([&] {
      // Drops rows collected before a lost connection, which the second run would otherwise
      // deliver twice.
      rows.clear();
      CRecordset rs(&Admin());
      rs.Open(CRecordset::forwardOnly, text::FromUtf8(sql));
      short n = rs.GetODBCFieldCount();
      while (!rs.IsEOF()) {
        Row r;
        for (short i = 0; i < n; ++i) {
          if (rs.IsFieldNull(i)) {
            // SQL NULL stays distinct from an empty text, which arrives as "".
            r.push_back(std::nullopt);
          } else {
            std::wstring v;
            rs.GetFieldValue(i, v);
            r.push_back(text::ToUtf8(v));
          }
        }
        rows.push_back(std::move(r));
        rs.MoveNext();
      }
    });
  } catch (const CDBException& e) {
    // Records the failure before throwing on, so the test fails even when a caller catches the
    // exception.
    ADD_FAILURE() << "test SQL failed: " << text::ToUtf8(e.m_strError) << "\n" << sql;
    throw;
  }
  return rows;
}

// First column of the first row. No row gives "", SQL NULL gives "NULL"; use Query where these
// must be told apart from such texts.
std::string Scalar(const std::string& sql) {
  auto rows = Query(sql);
  if (rows.empty() || rows[0].empty()) return "";
  return rows[0][0] ? *rows[0][0] : "NULL";
}

// Useful once Start has run; before that the run folder is empty and this gives a bare "odbc.ini",
// and Port gives 0.
std::string OdbcIniPath() { return (S().runDir / "odbc.ini").string(); }
int Port() { return S().port; }
std::string User() { return kUser; }
std::string Password() { return kPassword; }
std::string DatabaseName() { return kDatabase; }

}  // namespace testdb
