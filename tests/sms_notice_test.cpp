// SMS pick-up notices against a loopback server that plays the message-count
// service and the member service (decrypting each body with the shared key
// and vector), with the POS database behind the request and the marks.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brenvolt/core/Aes.h"
#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/core/SmsNotice.h"
#include "json/JsonValue.h"
#include "platform/Text.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

// Follows an SMS notice from the cipher and its settings through the database request to the HTTP
// calls, the remaining credit and the marks in the order tables. Most tests script the replies of
// FakeServices, queue an order on an SmsNoticeService and wait for its worker with WaitIdle; then
// they compare the requests received, the database rows, the captured log and g_nSmsCount. The
// script has to be set before the order is queued, because a path without replies answers 404.
// Credit, web settings, environment and log level belong to the whole process, so the fixture sets
// them up again for each test.
TARVOLIN_USE_TEST_DATABASE();

namespace {

using namespace std::chrono_literals;
using testsupport::HttpServer;
using Reply = HttpServer::Reply;

// Also the key that ReadSmsCipher must return when only the vector is configured, so it has to
// stay equal to the program's default.
constexpr char kKey[] = "Qm7tWx2pLr9vZk4b";
// Kept as hexadecimal text because config.ini holds it in that form; TestIv() turns the 32 digits
// into 16 raw bytes.
constexpr char kIvHex[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
constexpr char kPhone[] = "13812345678";
// Has to match kPhone: the same length, with the last four digits left readable.
constexpr char kMaskedPhone[] = "*******5678";
constexpr char kCountPath[] = "/api/get-org-msgcount";
constexpr char kSendPath[] = "/api/v1/member2/pos/send-notify";

// Copies as many bytes as fit the block: a shorter text leaves zeros at the end, a longer one is
// cut without an error.
aes::Block Bytes(const std::string& s) {
  aes::Block b{};
  for (size_t i = 0; i < b.size() && i < s.size(); ++i) b[i] = static_cast<unsigned char>(s[i]);
  return b;
}

// Takes two digits at a time, so "f0e1" gives the bytes 0xF0 and 0xE1. A single digit left at the
// end is dropped, and std::stoi throws on a pair that does not start like a number.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Reading the bytes as unsigned keeps the index in range: 0x9E gives digits 9 and 14, while a
  // signed char would shift to a negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

aes::Block TestKey() { return Bytes(kKey); }
aes::Block TestIv() { return Bytes(FromHex(kIvHex)); }

std::string Encrypt(const std::string& text) {
  std::string out;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
  // functions.
  EXPECT_TRUE(aes::Encrypt128Cbc(TestKey(), TestIv(), aes::ZeroPad(text), out));
  return out;
}

Reply Json(const std::string& body) {
  Reply r;
  r.body = body;
  return r;
}
// The HTML body is not JSON, so a client that ignored the status would still have nothing to
// parse.
Reply Status(int status) {
  Reply r;
  r.status = status;
  r.body = "<html>busy</html>";
  r.contentType = "text/html";
  return r;
}
Reply Dropped() {
  Reply r;
  r.drop = true;
  return r;
}
// The content type decides how the client treats the body: text/plain is decrypted first, while
// application/json goes to the parser as it is.
Reply Encrypted(const std::string& json, const std::string& contentType = "text/plain") {
  Reply r;
  r.body = Encrypt(json);
  r.contentType = contentType;
  return r;
}

// The two services behind one loopback server. Each plays its script of
// replies in order (the last one repeats) and the member service decrypts
// every body it gets.
class FakeServices {
 public:
  FakeServices() : server_([this](const HttpServer::Request& r) { return Answer(r); }) {}

  // Replaces both scripts whole. An empty list means 404 for that path, which suits tests where
  // the service should not be asked.
  void Script(std::vector<Reply> count, std::vector<Reply> member) {
    std::lock_guard lock(mutex_);
    count_.assign(count.begin(), count.end());
    member_.assign(member.begin(), member.end());
  }
  HttpServer& server() { return server_; }
  // Compares the path without the query, so requests are found whatever GUID they carry; the query
  // itself is in target.
  std::vector<HttpServer::Request> Requests(const std::string& path) const {
    std::vector<HttpServer::Request> out;
    for (const auto& r : server_.Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // Plaintexts of the member service's bodies, as decrypted (zeros kept).
  std::vector<std::string> Plaintexts() const {
    std::lock_guard lock(mutex_);
    return plaintexts_;
  }
  // Forgets what was received but leaves the scripts alone. The server call comes before the lock,
  // so mutex_ is not held while calling into the server.
  void Clear() {
    server_.ClearRequests();
    std::lock_guard lock(mutex_);
    plaintexts_.clear();
  }

 private:
  // Runs for each request the server receives, while the test may be reading or changing the same
  // members; hence the lock over the whole body.
  Reply Answer(const HttpServer::Request& r) {
    std::lock_guard lock(mutex_);
    std::deque<Reply>* script = r.path == kCountPath ? &count_ : r.path == kSendPath ? &member_ : nullptr;
    if (script == nullptr || script->empty()) return Status(404);
    if (script == &member_) {
      std::string plain;
      // The length is tested first, and a body that cannot be decrypted still adds an entry. That
      // keeps one entry per scripted member request, and a comparison that fails shows the size.
      if (r.body.size() % 16 == 0 && aes::Decrypt128Cbc(TestKey(), TestIv(), r.body, plain))
        plaintexts_.push_back(plain);
      else
        plaintexts_.push_back("<not whole blocks: " + std::to_string(r.body.size()) + ">");
    }
    // Copied before the pop, which would destroy it. The last reply stays in place: a script of
    // 503 and then 100 answers 503 once and 100 from then on.
    Reply next = script->front();
    if (script->size() > 1) script->pop_front();
    return next;
  }

  mutable std::mutex mutex_;
  std::deque<Reply> count_, member_;
  std::vector<std::string> plaintexts_;
  // Declared last, so it is built after the members that Answer uses and destroyed before them;
  // moved further up, a late request could reach a dead mutex or script.
  HttpServer server_;
};

// A notifier whose box stays open until the test closes it.
class BlockingNotifier : public testsupport::RecordingNotifier {
 public:
  // Records the message first, so count() already includes a box once WaitOpen reports it. The
  // wait is bounded by 30 s, so a test that forgets Release gets slow but does not hang.
  int Show(const MessageRequest& request) override {
    RecordingNotifier::Show(request);
    std::unique_lock lock(mutex_);
    ++open_;
    // WaitOpen and Show wait on the same condition variable for different things, so both sides
    // use notify_all and a predicate.
    changed_.notify_all();
    changed_.wait_for(lock, 30s, [&] { return released_; });
    --open_;
    return IDOK;
  }
  // Returns false when no box opened within the timeout, and returns at once when one is open
  // already.
  bool WaitOpen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_ > 0; });
  }
  int open() {
    std::lock_guard lock(mutex_);
    return open_;
  }
  // Stays in force: a box shown after this call returns at once.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  ~BlockingNotifier() override { Release(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_ = 0;
  bool released_ = false;
};

// A loopback port where nobody listens.
int ClosedPort() {
  // Binding to port 0 lets the system choose a free port, getsockname tells which, and closing
  // gives it back. As the socket never listened, a connection to that port is refused at once
  // instead of timing out.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// TRACE is the lowest level, so this gathers the captured lines of all levels, both for searching
// and as the explanation of a failed check.
std::string AllLog(const testsupport::LogCapture& log) {
  std::string all;
  for (const auto& m : log.Messages(log4cplus::TRACE_LOG_LEVEL)) all += m + "\n";
  return all;
}

class SmsNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the developer's environment would otherwise receive the requests meant for the
    // loopback server.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // Points the registry store into the temporary folder, so SMS settings of the machine running
    // the test cannot leak in.
    setenv("TARVOLIN_REGISTRY", (dir.path() / "registry.ini").c_str(), 1);
    // Sets just the vector, so the tests that keep this file run with the default key.
    WriteConfig(std::string("[SMS]\nSMS_IV=") + kIvHex + "\n");
    oldLevel = g_Logger.getLogLevel();
    g_Logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);  // the DEBUG lines must be masked too

    testdb::ResetDatabase();
    ResetRefData();
    g_nSmsCount.store(0);
    // The values are chosen to show conversions: the GUID has a space and an ampersand that must
    // be encoded in the query, and order 43 has an empty check_name, so its take code has to come
    // from check_number.
    testdb::Exec(
        "INSERT INTO webreport_setting (tarvolin_res_id, register_server_url) VALUES ('GUID 1&x', '127.0.0.1');\n"
        "INSERT INTO vip_setting (ip_addr) VALUES ('127.0.0.1');\n"
        "INSERT INTO order_head (order_head_id, check_id, check_number, check_name, table_id, online_txid) VALUES "
        "(42, 1, '17', 'A17', 7, 'TX9'), (43, 1, '18', '', 8, 'TX10');\n"
        "INSERT INTO customer_order (order_head_id, ixo_notify) VALUES (42, 0), (43, 0);\n"
        "INSERT INTO customer_order_notify (order_head_id, phone, is_notify) VALUES (42, '13812345678', 0), "
        "(43, '13900001111', 0)");
    // Must follow the inserts, since the GUID and the member host that the tests expect come from
    // those rows.
    db.LoadSettings();
    ASSERT_TRUE(db.IsOpen());
    ASSERT_TRUE(fake.server().ok()) << fake.server().error();

    // Both services share one port; FakeServices tells them apart by path.
    options.msgCountPort = options.vipPort = fake.server().port();
    // Short pauses keep the retry rows quick, while the 10 s budget leaves ample room for a second
    // attempt.
    options.retryPause = 20ms;
    options.retryBudget = 10s;
    options.connectBackoff = 10ms;
    options.getConnectTimeout = options.postConnectTimeout = 2s;
    options.requestTimeout = 10s;
  }
  // Restores what outlives the test object: logger level, reference data, credit and the registry
  // variable.
  void TearDown() override {
    g_Logger.setLogLevel(oldLevel);
    ResetRefData();
    g_nSmsCount.store(0);
    unsetenv("TARVOLIN_REGISTRY");
  }

  void WriteConfig(const std::string& text) { testsupport::WriteFile(dir.path() / "config.ini", text); }

  // Builds the cipher directly, for tests that drive the HTTP client without reading config.ini.
  sms::SmsCipher Cipher() {
    sms::SmsCipher c;
    c.key = TestKey();
    c.iv = TestIv();
    return c;
  }

  // Order matters: cwd needs the path of dir and, as members are destroyed in reverse, is gone
  // before the folder. Services are locals of the tests, so they end before any of these members.
  testsupport::TempDir dir{"sms"};
  testsupport::ScopedCwd cwd{dir.path()};
  log4cplus::LogLevel oldLevel = log4cplus::INFO_LOG_LEVEL;
  CDBManager db;
  FakeServices fake;
  sms::SmsOptions options;
};

// ---- the cipher ---------------------------------------------------------------

TEST(SmsCipher, MatchesOpenSslCommandLine) {
  // Expected bytes from: printf '<text>' | (zero bytes appended to the length)
  //   openssl enc -aes-128-cbc -K <key hex> -iv <iv hex> -nopad | xxd -p
  struct Case {
    std::string iv;
    std::string text;
    std::string cipherHex;
  };
  // The texts have 11, 43 and 16 bytes and give 1, 3 and 2 blocks, so both a partly filled last
  // block and an exactly full one are covered.
  const std::vector<Case> cases = {
      {"000102030405060708090a0b0c0d0e0f", R"({"errno":0})", "9e71afc80daa5661b161cdbcae9849cc"},
      {"000102030405060708090a0b0c0d0e0f", "The quick brown fox jumps over the lazy dog",
       "256d67363c6b22443173f74c1ed75b1bd672565f52d833c2d31b38539541175af3cc467bf1c5f14f58fb364c3957ec9f"},
      // 16 bytes of UTF-8 (Chinese) take a second block of zeros.
      {kIvHex, "{\"msg\":\"\xE7\x9F\xAD\xE4\xBF\xA1\"}",
       "a25e015e059b9210e143ac272a00ff0da682e011851fce32e11d9bf19e493202"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string padded = aes::ZeroPad(c.text);
    std::string cipher, plain;
    ASSERT_TRUE(aes::Encrypt128Cbc(TestKey(), Bytes(FromHex(c.iv)), padded, cipher));
    EXPECT_EQ(ToHex(cipher), c.cipherHex);
    // Decryption does not strip the padding: the result equals the padded text, and the caller has
    // to cope with the zeros.
    ASSERT_TRUE(aes::Decrypt128Cbc(TestKey(), Bytes(FromHex(c.iv)), cipher, plain));
    EXPECT_EQ(plain, padded);
  }
}

TEST(SmsCipher, ZeroPaddingAndWholeBlocks) {
  // At least one zero is added, so a text that already fills its blocks grows by a whole one: 15
  // gives 16, but 16 gives 32.
  for (auto [in, out] : std::vector<std::pair<size_t, size_t>>{{0, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}}) {
    const std::string padded = aes::ZeroPad(std::string(in, 'a'));
    EXPECT_EQ(padded.size(), out) << in;
    // The first byte that is not 'a' stands right behind the text, and the next check finds
    // nothing but zeros from there on.
    EXPECT_EQ(padded.find_first_not_of('a'), in);
    EXPECT_EQ(padded.find_first_not_of(std::string(1, '\0'), in), std::string::npos);
  }
  testsupport::LogCapture log;
  // Starts with old content to show that a refused decryption empties the output rather than
  // leaving stale data.
  std::string out = "old";
  EXPECT_FALSE(aes::Decrypt128Cbc(TestKey(), TestIv(), std::string(17, 'x'), out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "not whole 16-byte blocks"));
}

// ---- settings and helpers -----------------------------------------------------

TEST_F(SmsNoticeTest, CipherSettingsFromConfigOrRegistry) {
  struct Case {
    const char* name;
    std::string config;
    std::string registry;
    bool ok;
    std::string key;        // expected key when ok
    const char* problem;    // part of the problem text when not ok
  };
  // Header line of the registry file; the rows append their values to it.
  const std::string reg = "[SOFTWARE\\TARVOLIN\\NadroPOS]\n";
  // A vector is required while the key may be left out. The malformed rows miss by little: a
  // vector of 31 digits, one ending in xx, and a key of 15 characters.
  const std::vector<Case> cases = {
      {"vector in config.ini, default key", std::string("[SMS]\nSMS_IV=") + kIvHex + "\n", "", true, kKey, ""},
      {"own key", std::string("[sms]\nsms_key=ABCDEFGHIJKLMNOP\nSMS_IV=") + kIvHex + "\n", "", true,
       "ABCDEFGHIJKLMNOP", ""},
      {"both from the registry store", "", reg + "SmsKey=abcdefghijklmnop\nSmsIV=" + kIvHex + "\n", true,
       "abcdefghijklmnop", ""},
      {"no vector anywhere", "[SMS]\nSMS_KEY=ABCDEFGHIJKLMNOP\n", reg + "PrintDir=/tmp\n", false, "",
       "no SMS cipher vector: set SMS_IV in [SMS] of config.ini or SmsIV"},
      {"empty vector", "[SMS]\nSMS_IV=\n", "", false, "", "no SMS cipher vector"},
      {"short vector", "[SMS]\nSMS_IV=f0e1d2c3b4a5968778695a4b3c2d1e0\n", "", false, "",
       "must be 32 hexadecimal digits"},
      {"vector not hex", "[SMS]\nSMS_IV=f0e1d2c3b4a5968778695a4b3c2d1exx\n", "", false, "",
       "must be 32 hexadecimal digits"},
      {"short key", std::string("[SMS]\nSMS_KEY=Qm7tWx2pLr9vZk4\nSMS_IV=") + kIvHex + "\n", "", false, "",
       "must be 16 ASCII characters, it has 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    // Rewritten for each row, even with nothing, so values of the row before cannot satisfy this
    // one.
    testsupport::WriteFile(dir.path() / "registry.ini", c.registry);
    sms::SmsCipher cipher;
    std::string problem;
    EXPECT_EQ(sms::ReadSmsCipher(cipher, problem), c.ok) << problem;
    if (c.ok) {
      EXPECT_EQ(std::string(cipher.key.begin(), cipher.key.end()), c.key);
      EXPECT_EQ(cipher.iv, TestIv());
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      // The problem text ends up in the log, so it may name the setting and its length but not
      // quote it. The faulty vectors and the short key start with these characters, so a quoted
      // value would be found.
      EXPECT_EQ(problem.find("f0e1d2c3"), std::string::npos) << "a secret in the text: " << problem;
      EXPECT_EQ(problem.find("Qm7t"), std::string::npos) << "a secret in the text: " << problem;
    }
  }
}

TEST(SmsHelpers, PhoneMaskUrlEncodingAndHostNames) {
  EXPECT_EQ(sms::MaskPhone(L"13812345678"), L"*******5678");
  // Spaces and the plus sign are masked too: 16 characters become 12 stars and the last four. A
  // text of just four characters is masked whole, because the rule would otherwise show all of it.
  EXPECT_EQ(sms::MaskPhone(L"+44 20 7946 0958"), L"************0958");
  EXPECT_EQ(sms::MaskPhone(L"5678"), L"****");
  EXPECT_EQ(sms::MaskPhone(L""), L"");
  EXPECT_EQ(sms::UrlEncode(L"GUID 1&x=2/?#"), L"GUID%201%26x%3D2%2F%3F%23");
  // One character becomes three escapes because its UTF-8 bytes are encoded, not its code point.
  EXPECT_EQ(sms::UrlEncode(L"店"), L"%E5%BA%97");
  // A bare name or address passes, including a bracketed IPv6 one. Scheme, user, port, path and
  // query are refused, since port and path are supplied separately.
  for (const wchar_t* good : {L"127.0.0.1", L"sms.example.test", L"vip-1_a", L"[::1]"})
    EXPECT_TRUE(sms::IsHostName(good)) << text::ToUtf8(good);
  for (const wchar_t* bad : {L"", L"http://x", L"a/b", L"a b", L"u@h", L"h:80", L"[::1", L"h?x"})
    EXPECT_FALSE(sms::IsHostName(bad)) << text::ToUtf8(bad);
}

// ---- the database steps -------------------------------------------------------

TEST_F(SmsNoticeTest, BuildSmsNotifyRequestNamesCustomerAndOrder) {
  // Order 51 exists only as check 2, so it must be treated like an order that was not found.
  testdb::Exec(
      "INSERT INTO history_order_head (order_head_id, check_id, check_number, check_name, table_id, online_txid) "
      "VALUES (50, 1, '77', NULL, 3, 'H1'), (51, 2, '78', 'B', 4, 'H2');\n"
      "INSERT INTO customer_order_notify (order_head_id, phone) VALUES (50, '13700000000')");
  struct Case {
    int id;
    // 1 looks in order_head and 2 in history_order_head; the same id with the wrong type finds no
    // order.
    int tableType;
    std::wstring text;
  };
  const std::vector<Case> cases = {
      {42, 1,
       LR"({"guid":"GUID 1&x","username":"13812345678","online_txid":"TX9",)"
       LR"("order_data":{"order_head_id":42,"table_id":7,"take_code":"A17"}})"},
      // History tables; no check name: the check number is the take code.
      {50, 2,
       LR"({"guid":"GUID 1&x","username":"13700000000","online_txid":"H1",)"
       LR"("order_data":{"order_head_id":50,"table_id":3,"take_code":"77"}})"},
      // The order lives in the other table set, or only under check 2: filled with empty texts.
      {42, 2,
       LR"({"guid":"GUID 1&x","username":"","online_txid":"",)"
       LR"("order_data":{"order_head_id":42,"table_id":0,"take_code":""}})"},
      {51, 2,
       LR"({"guid":"GUID 1&x","username":"","online_txid":"",)"
       LR"("order_data":{"order_head_id":51,"table_id":0,"take_code":""}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    JsonValue request;
    // An order that is not found still returns true with empty texts; false is kept for a failing
    // statement.
    ASSERT_TRUE(db.BuildSmsNotifyRequest(c.id, c.tableType, request));
    std::wstring out;
    // Comparing the written text also fixes the order of the members.
    EXPECT_EQ(request.Write(out), c.text);
  }
  // No customer_order_notify row: an empty username.
  testdb::Exec("DELETE FROM customer_order_notify WHERE order_head_id = 43");
  JsonValue request;
  ASSERT_TRUE(db.BuildSmsNotifyRequest(43, 1, request));
  EXPECT_EQ(request[L"username"].AsString(), L"");
  EXPECT_EQ(request[L"order_data"][L"take_code"].AsString(), L"18");

  // A failing statement leaves the request as it was.
  testdb::Exec("DROP TABLE customer_order_notify");
  testsupport::LogCapture log;
  JsonValue untouched;
  EXPECT_FALSE(db.BuildSmsNotifyRequest(42, 1, untouched));
  EXPECT_TRUE(untouched.IsNull());
  EXPECT_TRUE(log.Has(log4cplus::WARN_LOG_LEVEL, "BuildSmsNotifyRequest failed"));
}

TEST_F(SmsNoticeTest, MarkSmsNotifiedCountsEveryNoticeAndTakesOnlyIds) {
  ASSERT_TRUE(db.MarkSmsNotified(L"42"));
  // Blanks around the id are accepted. After two calls ixo_notify is still 1, a flag, while
  // is_notify has counted to 2.
  ASSERT_TRUE(db.MarkSmsNotified(L" 42 "));
  EXPECT_EQ(testdb::Scalar("SELECT ixo_notify FROM customer_order WHERE order_head_id = 42"), "1");
  EXPECT_EQ(testdb::Scalar("SELECT is_notify FROM customer_order_notify WHERE order_head_id = 42"), "2");
  EXPECT_EQ(testdb::Scalar("SELECT notify_time IS NOT NULL FROM customer_order_notify WHERE order_head_id = 42"), "1");

  testsupport::LogCapture log;
  // Each text is refused as a whole, even when it starts with a valid number, so none of it
  // reaches a statement: both marks of order 43 stay 0 and each call leaves one warning.
  for (const wchar_t* bad : {L"43 or 1=1", L"", L"43;", L"4x"}) EXPECT_FALSE(db.MarkSmsNotified(bad));
  EXPECT_EQ(testdb::Scalar("SELECT ixo_notify FROM customer_order WHERE order_head_id = 43"), "0");
  EXPECT_EQ(testdb::Scalar("SELECT is_notify FROM customer_order_notify WHERE order_head_id = 43"), "0");
  EXPECT_EQ(log.Count(log4cplus::WARN_LOG_LEVEL, "is not a row id"), 4);

  // The first update fails: the second is not run.
  testdb::Exec("DROP TABLE customer_order");
  EXPECT_FALSE(db.MarkSmsNotified(L"43"));
  EXPECT_EQ(testdb::Scalar("SELECT is_notify FROM customer_order_notify WHERE order_head_id = 43"), "0");
}

// ---- the client and the worker: the edge cases ----------------------------------

TEST_F(SmsNoticeTest, EdgeCases) {
  // The data.count of a reply is what the credit drops by: 100 becomes 99 here and 98 for a reply
  // with count 2.
  const std::string sent = R"({"errno":0,"data":{"count":1}})";
  // Spaces before JSON are valid, so this reply would parse; only its length of more than 40959
  // bytes can get it refused.
  const std::string longLine(41000, ' ');
  struct Case {
    const char* name;
    int startCredit;
    std::vector<Reply> count;
    std::vector<Reply> member;
    std::string postBody;  // set: HttpPostJson of this body alone; else a whole notice of order 42
    // What the services saw and what came of it.
    size_t countRequests;
    size_t memberRequests;
    int endCredit;          // notices only
    int warnings;           // low-credit warnings (notices only)
    size_t cipherBytes;     // of every member request; 0: not checked
    bool posted;            // HttpPostJson's result (post rows)
    const wchar_t* replyName;  // post rows: a reply member and its value
    const wchar_t* replyValue;
    const char* logged;     // a log line that must appear ("" none)
  };
  // In the notice rows a credit of 0 is fetched first. 100 sends and leaves 99, 30 sends with a
  // warning and leaves 29, and 3 sends nothing. A known 60 is neither fetched nor warned about.
  // Post rows bypass the credit, so they list no count request.
  const std::vector<Case> cases = {
      // Body sizes: the text, one zero byte, zeros up to whole blocks.
      {"15 body bytes", 100, {}, {Json(sent)}, R"({"a":"1234567"})", 0, 1, 0, 0, 16, true, L"errno", L"0", ""},
      {"16 body bytes", 100, {}, {Json(sent)}, R"({"a":"12345678"})", 0, 1, 0, 0, 32, true, L"errno", L"0", ""},
      {"31 body bytes", 100, {}, {Json(sent)}, R"({"a":"12345678901234567890123"})", 0, 1, 0, 0, 32, true, L"errno",
       L"0", ""},
      // The credit, fetched first while below 20.
      {"credit 100, trailing bytes behind the count", 0, {Json("{\"sms_count\":100}\r\nX-Filler: yes\r\n\r\n0")},
       {Json(sent)}, "", 1, 1, 99, 0, 0, true, nullptr, nullptr, "ThreadSendSms=100"},
      {"credit 30 warns and sends", 0, {Json(R"({"sms_count":30})")}, {Json(sent)}, "", 1, 1, 29, 1, 0, true,
       nullptr, nullptr, "is low, staff warned"},
      {"credit 3 sends nothing", 0, {Json(R"({"sms_count":3})")}, {Json(sent)}, "", 1, 0, 3, 0, 0, true, nullptr,
       nullptr, "ThreadSendSms not enough,g_nSmsCount:3"},
      {"credit 60 known: not fetched", 60, {Json(R"({"sms_count":1})")}, {Json(sent)}, "", 0, 1, 59, 0, 0, true,
       nullptr, nullptr, ""},
      {"count service fails once", 0, {Status(503), Json(R"({"sms_count":100})")}, {Json(sent)}, "", 2, 1, 99, 0, 0,
       true, nullptr, nullptr, "answered status 503"},
      {"count reply larger than 1023 bytes is refused", 0,
       {Json("{\"sms_count\":100,\"pad\":\"" + std::string(1100, 'x') + "\"}"), Json(R"({"sms_count":100})")},
       {Json(sent)}, "", 2, 1, 99, 0, 0, true, nullptr, nullptr, "larger than 1023 bytes: refused"},
      // Replies of the member service.
      {"a reply without errno is success", 100, {}, {Json(R"({"data":{"count":2}})")}, "", 0, 1, 98, 0, 0, true,
       nullptr, nullptr, "sent to *******5678"},
      {"a reply without count lowers nothing", 100, {}, {Json(R"({"errno":0})")}, "", 0, 1, 100, 0, 0, true,
       nullptr, nullptr, ""},
      {"network failure then success", 100, {}, {Dropped(), Json(sent)}, "", 0, 2, 99, 0, 0, true, nullptr, nullptr,
       "DoSendSmsNotify,NET ERROR"},
      {"status 500 then success", 100, {}, {Status(500), Json(sent)}, "", 0, 2, 99, 0, 0, true, nullptr, nullptr,
       "status code=500"},
      {"permanent rejection is not retried", 100, {}, {Json(R"({"errno":1001,"msg":"no member"})"), Json(sent)}, "",
       0, 1, 100, 0, 0, true, nullptr, nullptr, "DoSendSmsNotify,ERR=1001"},
      {"encrypted text/plain reply", 100, {}, {Encrypted(sent)}, "", 0, 1, 99, 0, 0, true, nullptr, nullptr, ""},
      {"the same reply as application/json is not decrypted", 100, {},
       {Encrypted(sent, "application/json"), Json(sent)}, "", 0, 2, 99, 0, 0, true, nullptr, nullptr,
       "JSON Parse error"},
      {"a reply line longer than 40959 bytes is refused", 100, {}, {Json(longLine + sent), Json(sent)}, "", 0, 2,
       99, 0, 0, true, nullptr, nullptr, "longer than 40959 bytes: refused"},
      {"a \\u escape arrives decoded", 100, {}, {Json(R"({"errno":0,"msg":"\u77ed\u4fe1"})")}, R"({"a":"1"})", 0, 1,
       0, 0, 16, true, L"msg", L"短信", ""},
      {"text/plain decrypts to JSON and zero bytes", 100, {}, {Encrypted(R"({"errno":0,"msg":"ok"})")},
       R"({"a":"1"})", 0, 1, 0, 0, 16, true, L"msg", L"ok", ""},
      {"as application/json it fails to parse", 100, {}, {Encrypted(R"({"errno":0})", "application/json")},
       R"({"a":"1"})", 0, 1, 0, 0, 16, false, nullptr, nullptr, "JSON Parse error"},
      {"a broken last block is left out", 100, {},
       {[&] {
         // Adds three bytes behind the whole blocks; the client has to decrypt the blocks and drop
         // the rest with a log line.
         Reply r = Encrypted(R"({"errno":0,"msg":"ok"})");
         r.body += "xyz";
         return r;
       }()},
       R"({"a":"1"})", 0, 1, 0, 0, 16, true, L"msg", L"ok", "3 bytes past the last block ignored"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one server, so old requests and plaintexts must go before the counts of this
    // row mean anything.
    fake.Clear();
    fake.Script(c.count, c.member);
    g_nSmsCount.store(c.startCredit);
    // Log and notifier are made anew for each row, so the lines and boxes of an earlier row are
    // not counted.
    testsupport::LogCapture log;
    testsupport::RecordingNotifier notes;

    if (!c.postBody.empty()) {
      JsonValue body, reply;
      ASSERT_TRUE(body.ParseBytes(c.postBody, 0));
      // Uses the HTTP client alone: no queue, no database request, no marks and no retry by the
      // worker, which is why a reply that fails to parse shows up directly as false.
      sms::DAV2022 client(Cipher(), GetWebSettings(), options);
      EXPECT_EQ(client.HttpPostJson(L"127.0.0.1", fake.server().port(), L"/api/v1/member2/pos/send-notify?guid=G",
                                    body, reply),
                c.posted)
          << AllLog(log);
      if (c.replyName != nullptr) {
        // The cast selects the const lookup, so asking for a member cannot alter the reply.
        // Numbers are turned into text so that one column of the table serves both kinds.
        const JsonValue& m = static_cast<const JsonValue&>(reply)[c.replyName];
        EXPECT_EQ(m.IsString() ? m.AsString() : std::to_wstring(m.AsInt()), c.replyValue);
      }
      const auto plain = fake.Plaintexts();
      ASSERT_EQ(plain.size(), 1u);
      EXPECT_EQ(plain[0].size(), c.cipherBytes);
      // First the JSON text unchanged, then nothing but zeros up to the block size; cipherBytes
      // fixes the total.
      EXPECT_EQ(plain[0].substr(0, c.postBody.size()), c.postBody);
      EXPECT_EQ(plain[0].find_first_not_of(std::string(1, '\0'), c.postBody.size()), std::string::npos);
    } else {
      sms::SmsNoticeService service(options);
      ASSERT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Queued) << AllLog(log);
      // Queue returns before the notice is sent, so the results may be read only after the worker
      // has gone idle.
      ASSERT_TRUE(service.WaitIdle(20s)) << AllLog(log);
      if (c.warnings > 0) {
        // The warning box is shown apart from the worker, so WaitIdle can return before it
        // appears. The loop gives it up to 1000 times 10 ms, about 10 s.
        for (int i = 0; i < 1000 && notes.count() < static_cast<size_t>(c.warnings); ++i)
          std::this_thread::sleep_for(10ms);
        ASSERT_EQ(notes.count(), static_cast<size_t>(c.warnings));
        EXPECT_EQ(notes.messages()[0].text, L"短信余量不足，请及时充值");
        EXPECT_TRUE(notes.messages()[0].style & MB_SYSTEMMODAL);
      }
      // Stopping first means no late log line or second box can arrive while the warnings are
      // counted.
      service.Stop();
      EXPECT_EQ(log.Count(log4cplus::INFO_LOG_LEVEL, "is low, staff warned"), c.warnings) << AllLog(log);
      EXPECT_EQ(notes.count(), static_cast<size_t>(c.warnings));
      EXPECT_EQ(g_nSmsCount.load(), c.endCredit);
    }
    // Repeats count as well: a 503 followed by a good count gives 2 here, while a rejection with
    // an errno must leave 1 member request.
    EXPECT_EQ(fake.Requests(kCountPath).size(), c.countRequests) << AllLog(log);
    EXPECT_EQ(fake.Requests(kSendPath).size(), c.memberRequests) << AllLog(log);
    if (*c.logged) {
      EXPECT_NE(AllLog(log).find(c.logged), std::string::npos) << AllLog(log);
    }
  }
}

// ---- the request on the wire ------------------------------------------------------

TEST_F(SmsNoticeTest, RequestBodyMembersOrderAndQueries) {
  fake.Script({Json(R"({"sms_count":100})")}, {Json(R"({"errno":0,"data":{"count":1}})")});
  testsupport::LogCapture log;
  sms::SmsNoticeService service(options);
  CDataOrderHead head;
  // This overload takes the id and the table type from the text fields of the order row, as the
  // main window holds them.
  head.GetField(L"order_head_id") = L"42";
  head.GetField(L"tableType") = L"1";
  ASSERT_EQ(service.Queue(db, head), sms::QueueResult::Queued);
  ASSERT_TRUE(service.WaitIdle(20s)) << AllLog(log);

  const auto counts = fake.Requests(kCountPath);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].method, "GET");
  // The space and the ampersand of the GUID are escaped; a bare ampersand would end the parameter
  // early.
  EXPECT_EQ(counts[0].target, "/api/get-org-msgcount?guid=GUID%201%26x");

  const auto sends = fake.Requests(kSendPath);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].method, "POST");
  EXPECT_EQ(sends[0].target, "/api/v1/member2/pos/send-notify?guid=GUID%201%26x");
  EXPECT_EQ(sends[0].Header("Content-Type"), "application/x-www-form-urlencoded;");
  EXPECT_EQ(sends[0].body.size() % 16, 0u);
  // The GUID stays unescaped inside the JSON. The three members after order_data are not part of
  // what BuildSmsNotifyRequest returns; they are added on the way to the service.
  const std::string expected =
      R"({"guid":"GUID 1&x","username":"13812345678","online_txid":"TX9",)"
      R"("order_data":{"order_head_id":42,"table_id":7,"take_code":"A17"},)"
      R"("pos_account_id":999,"pos_account":"Ixo","action":206})";
  const auto plain = fake.Plaintexts();
  ASSERT_EQ(plain.size(), 1u);
  // Exact equality covers the member order, the absence of extra members and the zero padding in
  // one go.
  EXPECT_EQ(plain[0], aes::ZeroPad(expected));

  // Marked at once, as pressed.
  EXPECT_EQ(testdb::Scalar("SELECT ixo_notify FROM customer_order WHERE order_head_id = 42"), "1");
  EXPECT_EQ(testdb::Scalar("SELECT is_notify FROM customer_order_notify WHERE order_head_id = 42"), "1");
}

TEST_F(SmsNoticeTest, PhoneIsMaskedInEveryLogLine) {
  // A reply that echoes the phone, and one failure, so that every path logs.
  fake.Script({Json(R"({"sms_count":100})")},
              {Status(500), Json(R"({"errno":0,"data":{"count":1},"to":"13812345678"})")});
  testsupport::LogCapture log;
  sms::SmsNoticeService service(options);
  ASSERT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Queued);
  ASSERT_TRUE(service.WaitIdle(20s));
  // Ends the worker before the log is read, so its last lines are searched too.
  service.Stop();
  const std::string all = AllLog(log);
  EXPECT_EQ(all.find(kPhone), std::string::npos) << all;
  // The stars must be present as well, once in the logged request and once in the logged reply; a
  // log that merely left the phone out would not pass.
  EXPECT_NE(all.find(std::string(R"("username":")") + kMaskedPhone + "\""), std::string::npos) << all;
  EXPECT_NE(all.find(std::string(R"("to":")") + kMaskedPhone + "\""), std::string::npos) << all;
  EXPECT_GE(log.Count(log4cplus::DEBUG_LOG_LEVEL, kMaskedPhone), 2) << all;
  // Two requests show that both the failure path and the success path ran and had their chance to
  // log.
  EXPECT_EQ(fake.Requests(kSendPath).size(), 2u);
}

// ---- Send notice ----------------------------------------------------------------

TEST_F(SmsNoticeTest, SendNoticeWithoutVectorSendsNothingAndSaysSoOnce) {
  // A key without a vector: the key has a default but the vector has none, so this counts as not
  // configured.
  WriteConfig("[SMS]\nSMS_KEY=Qm7tWx2pLr9vZk4b\n");
  testsupport::LogCapture log;
  testsupport::RecordingNotifier notes;
  sms::SmsNoticeService service(options);
  CDataOrderHead head;
  head.GetField(L"order_head_id") = L"42";
  head.GetField(L"tableType") = L"1";
  EXPECT_EQ(service.Queue(db, head), sms::QueueResult::NotConfigured);
  EXPECT_EQ(service.Queue(db, 43, 1), sms::QueueResult::NotConfigured);
  ASSERT_EQ(notes.count(), 1u) << "shown once, not for every press";
  EXPECT_EQ(notes.messages()[0].text, L"不能发送短信");
  // The box is shown once per service, but each refused press leaves its own error line, so both
  // orders can be traced in the log.
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "SMS notices are not configured: no SMS cipher vector: set SMS_IV"),
            2)
      << AllLog(log);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "order_head_id=43 not sent"));

  // The program's own queue, through the call the main window makes (its
  // box is once per run, so only the outcome is looked at here).
  EXPECT_EQ(QueueSmsNotice(db, head), sms::QueueResult::NotConfigured);
  EXPECT_EQ(QueueSmsNotice(db, 43, 1), sms::QueueResult::NotConfigured);

  EXPECT_TRUE(fake.server().Requests().empty());
  // The settings are checked before the order is marked, so a refused press leaves the row ready
  // for a later one.
  EXPECT_EQ(testdb::Scalar("SELECT SUM(ixo_notify) FROM customer_order"), "0") << "nothing sent, nothing marked";
  EXPECT_EQ(testdb::Scalar("SELECT SUM(is_notify) FROM customer_order_notify"), "0");
}

TEST_F(SmsNoticeTest, SendNoticeRefusesMissingWebSettingsAndBadIds) {
  testsupport::LogCapture log;
  testsupport::RecordingNotifier notes;
  sms::SmsNoticeService service(options);
  CDataOrderHead head;
  // Text that is not a plain number is refused as an id instead of being read as 42.
  head.GetField(L"order_head_id") = L"42 or 1=1";
  EXPECT_EQ(service.Queue(db, head), sms::QueueResult::NoRequest);
  EXPECT_EQ(service.Queue(db, 0, 1), sms::QueueResult::NoRequest);

  {
    // The web settings are shared globals guarded by this mutex. The inner block gives the lock
    // back before Queue, which needs the same settings.
    std::lock_guard lock(WebSettingsMutex());
    g_strVipHost = L"http://10.0.0.5/";
  }
  EXPECT_EQ(service.Queue(db, 42, 1), sms::QueueResult::NotConfigured);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "vip_setting.ip_addr 'http://10.0.0.5/' is no host name"));
  {
    std::lock_guard lock(WebSettingsMutex());
    // The bad host is still in place, yet the log must now name the missing GUID, so that problem
    // is not hidden behind the other.
    g_strGuid.clear();
  }
  EXPECT_EQ(service.Queue(db, 42, 1), sms::QueueResult::NotConfigured);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "webreport_setting has no tarvolin_res_id"));
  // Two presses were refused for their settings and two for their ids, yet there is one box in
  // all.
  EXPECT_EQ(notes.count(), 1u);
  EXPECT_TRUE(fake.server().Requests().empty());
  EXPECT_EQ(testdb::Scalar("SELECT SUM(ixo_notify) FROM customer_order"), "0");
}

TEST_F(SmsNoticeTest, OrderWithoutPhoneIsFinal) {
  testdb::Exec("UPDATE customer_order_notify SET phone = NULL WHERE order_head_id = 43");
  // Both services would answer normally, so a notice sent by mistake would show up as a request.
  fake.Script({Json(R"({"sms_count":100})")}, {Json(R"({"errno":0})")});
  testsupport::LogCapture log;
  sms::SmsNoticeService service(options);
  ASSERT_EQ(service.Queue(db, 43, 1), sms::QueueResult::Queued);
  ASSERT_TRUE(service.WaitIdle(20s));
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "order_head_id=43 has no customer phone: no notice sent"));
  // Not even the credit is fetched, although it is 0 here: the missing phone is noticed before any
  // network call, and it is not retried.
  EXPECT_TRUE(fake.server().Requests().empty());
  EXPECT_EQ(testdb::Scalar("SELECT ixo_notify FROM customer_order WHERE order_head_id = 43"), "1")
      << "marked at press";
}

// ---- the worker ------------------------------------------------------------------

TEST_F(SmsNoticeTest, OpenWarningBoxDoesNotHoldOtherNotices) {
  fake.Script({Json(R"({"sms_count":30})")}, {Json(R"({"errno":0,"data":{"count":1}})")});
  testsupport::LogCapture log;
  BlockingNotifier box;
  sms::SmsNoticeService service(options);
  ASSERT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Queued);
  // The second order may be queued only once the box is open, or it would not meet the situation
  // under test.
  ASSERT_TRUE(box.WaitOpen(10s));
  ASSERT_EQ(service.Queue(db, 43, 1), sms::QueueResult::Queued);
  // Both notices go out while the first box is still open; no second box.
  ASSERT_TRUE(service.WaitIdle(20s)) << AllLog(log);
  EXPECT_EQ(fake.Requests(kSendPath).size(), 2u);
  EXPECT_EQ(box.open(), 1);
  EXPECT_EQ(box.count(), 1u);
  // 30 less one for each notice. The second does not fetch again, because 29 is still above the
  // fetch limit of 20.
  EXPECT_EQ(g_nSmsCount.load(), 28);
  EXPECT_TRUE(log.Has(log4cplus::INFO_LOG_LEVEL, "is low, the warning is open"));
  // Has to come before Stop, which waits for the thread behind the box; otherwise the box would
  // stay until its own 30 s limit. The last check shows that Show has returned.
  box.Release();
  service.Stop();
  EXPECT_EQ(box.open(), 0);
}

TEST_F(SmsNoticeTest, NetworkFailuresAreRetriedUntilTheBoundThenGivenUp) {
  options.vipPort = ClosedPort();  // refused: the connect is retried once, then the attempt fails
  // With pauses of 20 ms this allows several attempts per notice and still ends quickly.
  options.retryBudget = 300ms;
  // Enough credit to skip the count service, so the failures logged come from the member service
  // alone.
  g_nSmsCount.store(100);
  testsupport::LogCapture log;
  {
    sms::SmsNoticeService service(options);
    ASSERT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Queued);
    ASSERT_EQ(service.Queue(db, 43, 1), sms::QueueResult::Queued);
    ASSERT_TRUE(service.WaitIdle(30s)) << AllLog(log);
  }
  // The number of attempts depends on timing, so only a lower bound is checked; giving up happens
  // exactly once per notice.
  EXPECT_GE(log.Count(log4cplus::ERROR_LOG_LEVEL, "DoSendSmsNotify,NET ERROR"), 3) << AllLog(log);
  EXPECT_EQ(log.Count(log4cplus::ERROR_LOG_LEVEL, "ThreadSendSms gave up: the member service did not answer"), 2);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "notice of order_head_id=42 not sent"));
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "notice of order_head_id=43 not sent"));
  // Both were marked at the press.
  EXPECT_EQ(testdb::Scalar("SELECT SUM(ixo_notify) FROM customer_order"), "2");

  // The service back: the next notice goes out.
  options.vipPort = fake.server().port();
  // No count replies are needed: failed notices cost no credit, so it is still 100 and this one
  // success makes it 99.
  fake.Script({}, {Json(R"({"errno":0,"data":{"count":1}})")});
  sms::SmsNoticeService service(options);
  ASSERT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Queued);
  ASSERT_TRUE(service.WaitIdle(20s));
  EXPECT_EQ(g_nSmsCount.load(), 99);
}

TEST_F(SmsNoticeTest, StopAbandonsARequestUnderWayAndLogsWhatIsLeft) {
  Reply hang = Json(R"({"errno":0})");
  // Keeps the request of order 42 open while order 43 waits behind it, so Stop meets one notice
  // under way and one still queued.
  hang.delay = 30s;
  fake.Script({}, {hang});
  g_nSmsCount.store(100);
  testsupport::LogCapture log;
  sms::SmsNoticeService service(options);
  ASSERT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Queued);
  ASSERT_EQ(service.Queue(db, 43, 1), sms::QueueResult::Queued);
  // Without this wait Stop could come before order 42 has left the queue, and the log would hold
  // the other of the two messages checked below.
  ASSERT_TRUE(fake.server().WaitForRequests(1, 10s));
  const auto start = std::chrono::steady_clock::now();
  service.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "Stop waited out the hanging request";
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "the program is ending, notice of order_head_id=42 not sent"))
      << AllLog(log);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "SMS notice of order_head_id=43 not sent: the program is ending"));
  // A stopped service does not start again; a later press gets its own result instead of being
  // queued for a worker that has ended.
  EXPECT_EQ(service.Queue(db, 42, 1), sms::QueueResult::Stopped);
}

}  // namespace
