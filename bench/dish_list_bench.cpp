// The unfinished-dish list: CDBManager::LoadItemList (records, platform
// recordset, UTF-8 to wide text, column maps) beside the same statement read
// by a bare unixODBC loop (SQLFetch + SQLGetData into a stack buffer). The
// ratio of the two is what the record layer costs.
//
// Runs against the private test server (tests/support), with 100,000 finished
// history lines present and N unfinished dishes in the current tables.
// BM_Refresh runs the statements of one refresh of the dish view (the list,
// the condiment look-ups of the identical-dish check, the six counters, the
// new-dish check), with the test schema's indexes (indexes:1) and with
// primary keys only (indexes:0), as on a POS database set up without them.
// Freeing the records is left out of the timing. BM_RecordLayerRatio runs the
// two alternately in one loop, so that a busy machine slows both alike; read
// its counters (ratio, and the client CPU of each) rather than the separate
// timings when the machine is not quiet.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/RefreshLogic.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"

namespace {

constexpr int kHistoryLines = 100000;

void Populate(int dishes) {
  static int current = -1;
  static bool history = false;
  if (!history) {
    testdb::ResetDatabase();
    testdb::Exec("ALTER TABLE order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL");
    testdb::Exec("ALTER TABLE history_order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL");
    testdb::Exec(
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class, icon) "
        "SELECT seq, CONCAT('菜品 dish ', seq), CONCAT('Dish ', seq), 0, 1 + seq % 4, CONCAT('icon', seq, '.png') "
        "FROM seq_1_to_40");
    // 2,000 history orders of 50 finished lines, half of them inside the
    // eight-hour window, so the history half is read and scanned.
    testdb::Exec(
        "INSERT INTO history_order_head (order_head_id, check_id, check_number, table_id, table_name, eat_type,"
        " order_start_time, is_make, ixo_time) "
        "SELECT 1000000 + seq, 1, CONCAT('H', seq), seq % 30, CONCAT('T', seq % 30), 1,"
        " NOW() - INTERVAL IF(seq % 2 = 0, 2, 20) HOUR, 1, NOW() FROM seq_1_to_2000");
    testdb::Exec(
        "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name,"
        " quantity, unit, description, order_time, eat_type, is_make, end_time, order_employee_name, pos_name) "
        "SELECT 1000000 + seq, 1000001 + (seq - 1) DIV 50, 1, 1 + seq % 40, CONCAT('菜品 dish ', 1 + seq % 40), 1,"
        " 'bowl', 'less salt', NOW() - INTERVAL 90 MINUTE, 1, 1, NOW() - INTERVAL 60 MINUTE, 'Anna', 'POS1' "
        "FROM seq_1_to_" + std::to_string(kHistoryLines));
    history = true;
  }
  if (current == dishes) return;
  testdb::Exec("DELETE FROM order_detail");
  testdb::Exec("DELETE FROM order_head");
  const int heads = (dishes + 4) / 5;
  testdb::Exec(
      "INSERT INTO order_head (order_head_id, check_id, check_number, check_name, table_id, table_name,"
      " customer_num, eat_type, order_start_time, remark, ixo_time) "
      "SELECT seq, 1, CONCAT('A', seq), CONCAT('Guest ', seq), seq % 30, CONCAT('T', seq % 30), 2, 1,"
      " NOW() - INTERVAL 1 HOUR, '少辣 less spicy', NOW() FROM seq_1_to_" + std::to_string(heads));
  testdb::Exec(
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, description, description2, order_time, eat_type, rush, order_employee_name, pos_name) "
      "SELECT seq, 1 + (seq - 1) DIV 5, 1, 1 + seq % 40, CONCAT('菜品 dish ', 1 + seq % 40), 1, 'bowl',"
      " IF(seq % 3 = 0, 'no onion', NULL), NULL, NOW() - INTERVAL (seq % 50) MINUTE, 1, seq % 7 = 0, 'Anna', 'POS1' "
      "FROM seq_1_to_" + std::to_string(dishes));
  testdb::Exec("ANALYZE TABLE order_detail, order_head, history_order_detail, history_order_head, menu_item");
  current = dishes;
}

// The secondary indexes of the test schema, on or off. Off leaves the
// primary keys only.
void SetIndexes(bool on) {
  static bool present = true;
  if (present == on) return;
  const char* const indexes[][3] = {
      {"order_head", "idx_order_head_start", "order_start_time"},
      {"history_order_head", "idx_order_head_start", "order_start_time"},
      {"order_detail", "idx_order_detail_head", "order_head_id, check_id"},
      {"order_detail", "idx_order_detail_time", "order_time"},
      {"order_detail", "idx_order_detail_belong", "condiment_belong_item"},
      {"history_order_detail", "idx_order_detail_head", "order_head_id, check_id"},
      {"history_order_detail", "idx_order_detail_time", "order_time"},
      {"history_order_detail", "idx_order_detail_belong", "condiment_belong_item"},
  };
  for (const auto& i : indexes) {
    if (on)
      testdb::Exec(std::string("CREATE INDEX ") + i[1] + " ON " + i[0] + " (" + i[2] + ")");
    else
      testdb::Exec(std::string("DROP INDEX ") + i[1] + " ON " + i[0]);
  }
  testdb::Exec("ANALYZE TABLE order_detail, order_head, history_order_detail, history_order_head, menu_item");
  present = on;
}

CDBManager& Manager() {
  static CDBManager* db = [] {
    auto* m = new CDBManager;
    m->Connect(false);
    m->LoadDayStart();
    return m;
  }();
  return *db;
}

void BM_LoadItemList(benchmark::State& state) {
  const int dishes = static_cast<int>(state.range(0));
  Populate(dishes);
  SetIndexes(true);
  CDBManager& db = Manager();
  for (auto _ : state) {
    std::vector<CDataOrderDetail*> lines;
    const int n = db.LoadItemList(0, 0, lines);
    if (n != dishes) {
      std::fprintf(stderr, "LoadItemList %d of %d\n", n, dishes);
      state.SkipWithError("LoadItemList returned the wrong number of dishes");
    }
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();  // freeing the records is the caller's business
    for (CDataOrderDetail* l : lines) delete l;
    std::vector<CDataOrderDetail*>().swap(lines);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * dishes);
}

// The same statement through the platform recordset, text read but no records:
// shows how the cost splits between the recordset and the column maps.
void BM_RecordsetOnly(benchmark::State& state) {
  const int dishes = static_cast<int>(state.range(0));
  Populate(dishes);
  SetIndexes(true);
  CDBManager& db = Manager();
  const std::wstring sql = db.ItemListStatement(0, 0);
  for (auto _ : state) {
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, sql);
    const short columns = rs.GetODBCFieldCount();
    std::wstring value;
    int rows = 0;
    while (!rs.IsEOF()) {
      for (short c = 0; c < columns; ++c) {
        rs.GetFieldValue(c, value);
        benchmark::DoNotOptimize(value.data());
      }
      ++rows;
      rs.MoveNext();
    }
    if (rows != dishes) state.SkipWithError("recordset returned the wrong number of dishes");
  }
  state.SetItemsProcessed(state.iterations() * dishes);
}

// A connection of its own for the bare loop.
class BareConnection {
 public:
  BareConnection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLCHAR connect[] = "DSN=nadro_pos;";
    ok_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, connect, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  }
  ~BareConnection() {
    if (ok_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  bool ok() const { return ok_; }

  // Runs the statement and reads every column of every row as text into a
  // stack buffer; returns the number of rows, -1 on failure.
  int FetchAll(const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS))) {
      SQLCHAR sqlState[6] = {0}, message[512] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, sqlState, &native, message, sizeof message, &length);
      std::fprintf(stderr, "bare fetch failed: %s %d %s\n", sqlState, static_cast<int>(native), message);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      return -1;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    int rows = 0;
    char buf[1024];
    SQLLEN ind = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        benchmark::DoNotOptimize(buf[0]);
      }
      ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool ok_ = false;
};

// The same statement through unixODBC with nothing on top.
void BM_BareOdbcFetch(benchmark::State& state) {
  const int dishes = static_cast<int>(state.range(0));
  Populate(dishes);
  SetIndexes(true);
  const std::string sql = text::ToUtf8(Manager().ItemListStatement(0, 0));
  BareConnection bare;
  if (!bare.ok()) {
    state.SkipWithError("SQLDriverConnect failed");
    return;
  }
  for (auto _ : state) {
    const int rows = bare.FetchAll(sql);
    if (rows != dishes) {
      std::fprintf(stderr, "bare fetch: %d rows of %d\n", rows, dishes);
      state.SkipWithError("bare fetch returned the wrong number of dishes");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * dishes);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The two side by side, alternating in every iteration so that the load of
// the machine hits both alike. Counters: wall milliseconds of each and the
// ratio records / bare.
void BM_RecordLayerRatio(benchmark::State& state) {
  const int dishes = static_cast<int>(state.range(0));
  Populate(dishes);
  SetIndexes(true);
  CDBManager& db = Manager();
  const std::string sql = text::ToUtf8(db.ItemListStatement(0, 0));
  BareConnection bare;
  if (!bare.ok()) {
    state.SkipWithError("SQLDriverConnect failed");
    return;
  }
  double bareSeconds = 0, recordSeconds = 0, bareCpu = 0, recordCpu = 0;
  bool bareFirst = true;
  for (auto _ : state) {
    int bareRows = 0;
    std::vector<CDataOrderDetail*> lines;
    int n = 0;
    auto runBare = [&] {
      const double c0 = ThreadCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      bareRows = bare.FetchAll(sql);
      bareSeconds += Seconds(std::chrono::steady_clock::now() - t0);
      bareCpu += ThreadCpuSeconds() - c0;
    };
    auto runRecords = [&] {
      const double c0 = ThreadCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      n = db.LoadItemList(0, 0, lines);
      recordSeconds += Seconds(std::chrono::steady_clock::now() - t0);
      recordCpu += ThreadCpuSeconds() - c0;
    };
    // Alternate the order, so that neither always meets a warm server.
    if (bareFirst) {
      runBare();
      runRecords();
    } else {
      runRecords();
      runBare();
    }
    bareFirst = !bareFirst;
    state.PauseTiming();
    for (CDataOrderDetail* l : lines) delete l;
    std::vector<CDataOrderDetail*>().swap(lines);
    state.ResumeTiming();
    if (bareRows != dishes || n != dishes) {
      std::fprintf(stderr, "bare fetch %d rows, LoadItemList %d, of %d\n", bareRows, n, dishes);
      state.SkipWithError("wrong number of dishes");
      break;
    }
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = 1000 * bareSeconds / it;
  state.counters["records_ms"] = 1000 * recordSeconds / it;
  state.counters["ratio"] = bareSeconds > 0 ? recordSeconds / bareSeconds : 0;
  // Client CPU only (this thread): what the layers above the driver cost.
  state.counters["bare_cpu_ms"] = 1000 * bareCpu / it;
  state.counters["records_cpu_ms"] = 1000 * recordCpu / it;
}

// The database side of one refresh of the kitchen screen's dish view, as
// the window runs it: the list, the condiments of every dish that the
// identical-dish check compares, the three dish and three order counters,
// and the new-dish check. Counters: milliseconds of each part, look-ups.
void BM_Refresh(benchmark::State& state) {
  const int dishes = static_cast<int>(state.range(0));
  Populate(dishes);
  SetIndexes(state.range(1) != 0);
  CDBManager& db = Manager();
  double listSeconds = 0, condimentSeconds = 0, countSeconds = 0;
  long long lookups = 0;
  int newest = 0;  // the window's newest dish id, kept from refresh to refresh
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<CDataOrderDetail*> lines;
    const int n = db.LoadItemList(0, 0, lines);
    auto t1 = std::chrono::steady_clock::now();
    std::vector<kitchen::DishIdentity> identities;
    for (const CDataOrderDetail* l : lines)
      identities.push_back({l->FieldOrEmpty(L"menu_item_id"), l->FieldOrEmpty(L"unit"), l->FieldOrEmpty(L"eat_type"),
                            l->FieldOrEmpty(L"description"), l->FieldOrEmpty(L"item_type"),
                            l->FieldOrEmpty(L"menu_item_name")});
    const std::vector<bool> marks = kitchen::MarkSameDishes(identities, [&](size_t i) {
      ++lookups;
      std::wstring names;
      db.GetCondimentNames(static_cast<long>(text::ToInt64(lines[i]->FieldOrEmpty(L"order_detail_id"))), names);
      return names;
    });
    benchmark::DoNotOptimize(marks.size());
    auto t2 = std::chrono::steady_clock::now();
    int counts = 0;
    for (int showType : {2, 1, 0}) counts += db.CountItemsInState(showType);
    for (int showType : {0, 2, 3}) counts += db.CountOrders(showType);
    benchmark::DoNotOptimize(counts);
    newest = db.GetNewestItemId(newest);
    auto t3 = std::chrono::steady_clock::now();
    listSeconds += Seconds(t1 - t0);
    condimentSeconds += Seconds(t2 - t1);
    countSeconds += Seconds(t3 - t2);
    state.PauseTiming();
    for (CDataOrderDetail* l : lines) delete l;
    state.ResumeTiming();
    if (n != dishes) {
      std::fprintf(stderr, "LoadItemList %d of %d\n", n, dishes);
      state.SkipWithError("LoadItemList returned the wrong number of dishes");
      break;
    }
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["list_ms"] = 1000 * listSeconds / it;
  state.counters["condiments_ms"] = 1000 * condimentSeconds / it;
  state.counters["counts_ms"] = 1000 * countSeconds / it;
  state.counters["lookups"] = static_cast<double>(lookups) / it;
}

BENCHMARK(BM_LoadItemList)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordsetOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOdbcFetch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordLayerRatio)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(5);
// Last: the one without the indexes drops them, and the others put them back.
BENCHMARK(BM_Refresh)->ArgNames({"dishes", "indexes"})->Args({200, 1})->Args({200, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testdb::Start();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testdb::Stop();
  return 0;
}
