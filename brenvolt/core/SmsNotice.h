// SMS pick-up notices through the restaurant's member service.
//
// The kitchen never sends the text message itself: it asks the member
// service to notify the customer (POST /api/v1/member2/pos/send-notify, the
// body AES-128-CBC encrypted) after checking the restaurant's SMS credit at
// the message-count service (GET /api/get-org-msgcount). Both hosts and the
// restaurant's guid come from the POS database (GetWebSettings); the cipher
// key and vector are settings of the installation (ReadSmsCipher).
//
// The screen never waits for the network: Send notice builds the request,
// hands it to one worker thread that sends the notices one after another in
// the order they were queued, and marks the order as notified at once.
//
// Use from the main window (GUI thread), for each selected ticket:
//
//   QueueSmsNotice(dbManager, order->head, this);   // one call per order
//
// The head record needs order_head_id and tableType (1 current tables, 2
// history), as the order loaders set them. The call returns at once; every
// outcome is logged and whatever the staff must see is shown by this module,
// so the caller need not look at the result. Call StopSmsNotices() once when
// the program ends, before static objects are destroyed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "brenvolt/core/Aes.h"
#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/RefData.h"
#include "json/JsonValue.h"

class CDBManager;

// Remaining SMS credit as the message-count service last reported it,
// lowered by every notice sent; 0 at program start, so the first notice of
// a run asks for the credit first.
extern std::atomic<int> g_nSmsCount;

namespace sms {

// Language texts of the notices.
inline constexpr unsigned kTextLowCredit = 273;    // SMS balance low, please top up
inline constexpr unsigned kTextCannotSend = 274;   // cannot send SMS

// Credit thresholds: below 20 the credit is fetched first, below 5 nothing
// is sent, below 50 the staff are warned and the notice is sent anyway.
inline constexpr int kFetchCreditBelow = 20;
inline constexpr int kRefuseBelow = 5;
inline constexpr int kWarnBelow = 50;

// ---- cipher settings ----
//
// config.ini (current folder), section [SMS]:
//   SMS_KEY = 16 ASCII characters (default Qm7tWx2pLr9vZk4b)
//   SMS_IV  = 32 hexadecimal digits, the 16 bytes of the CBC vector (no default)
// A key missing from config.ini is looked for in the registry store
// (registry.ini), section [SOFTWARE\TARVOLIN\NadroPOS], values SmsKey and
// SmsIV of the same forms. Both must equal the member service's.
inline constexpr wchar_t kConfigSection[] = L"SMS";
inline constexpr wchar_t kConfigKey[] = L"SMS_KEY";
inline constexpr wchar_t kConfigIv[] = L"SMS_IV";
inline constexpr wchar_t kRegistryKeyPath[] = L"SOFTWARE\\TARVOLIN\\NadroPOS";
inline constexpr wchar_t kRegistryKey[] = L"SmsKey";
inline constexpr wchar_t kRegistryIv[] = L"SmsIV";
inline constexpr char kDefaultKey[] = "Qm7tWx2pLr9vZk4b";

struct SmsCipher {
  aes::Block key{};
  aes::Block iv{};
};

// Reads the key and the vector. false when the vector is missing or either
// value has the wrong form; problem then says what an installer must fix
// (the values themselves are never put in it or in a log line).
bool ReadSmsCipher(SmsCipher& cipher, std::string& problem);

// ---- helpers ----

// The phone for log lines: every character but the last four becomes '*'
// (a text of four characters or fewer is masked whole).
std::wstring MaskPhone(const std::wstring& phone);
// Percent-encoding of the UTF-8 bytes of a query value.
std::wstring UrlEncode(const std::wstring& value);
// A host name or address that can stand in a URL as it is: letters, digits,
// '.', '-' and '_', or an IPv6 address in brackets.
bool IsHostName(const std::wstring& host);

// ---- timing and ports ----
struct SmsOptions {
  // Ports of the two services (both 80 in an installation).
  int msgCountPort = 80;
  int vipPort = 80;
  // Pause after a failed attempt, and how long after the press a notice is
  // still retried before it is given up.
  std::chrono::milliseconds retryPause{10000};
  std::chrono::milliseconds retryBudget{std::chrono::minutes(30)};
  // Connect time-outs of the two requests, the pause before the one connect
  // retry, and the time-out of a whole request.
  std::chrono::milliseconds getConnectTimeout{20000};
  std::chrono::milliseconds postConnectTimeout{15000};
  std::chrono::milliseconds connectBackoff{1000};
  std::chrono::milliseconds requestTimeout{60000};
};

// ---- the client of the two services ----
//
// One object per notice attempt chain; requests are made on the calling
// thread and end early when the stop flag is set.
class DAV2022 {
 public:
  // Outcome of one send: Sent (the service took it), Rejected (it answered
  // with a non-zero errno: final), Failed (no usable answer: retry).
  enum class SendResult { Sent, Rejected, Failed };

  DAV2022(const SmsCipher& cipher, WebSettings web, const SmsOptions& options,
          const std::atomic<bool>* stop = nullptr);

  // Reads the credit into g_nSmsCount; true when it was read.
  bool DoGetMsgCount();
  // Adds the account members to the request and sends it.
  SendResult DoSendSmsNotify(JsonValue request);

  // GET of host:msgCountPort and the path with its query; true when a reply
  // of status 200 parsed. The reply may hold at most 1023 bytes; it is cut
  // behind its last '}'.
  bool HttpGetJson(const std::wstring& host, const std::wstring& path, JsonValue& reply);
  // POST of the encrypted body; true when a reply of status 200 parsed. A
  // "text/plain" reply (at most 40960 bytes) is decrypted, any other is read
  // as its first line (at most 40959 bytes).
  bool HttpPostJson(const std::wstring& host, int port, const std::wstring& path, const JsonValue& body,
                    JsonValue& reply);

  // One reply as received (internal to the client).
  struct Reply;

 private:
  // One request (a POST when postBody is given), with one connect retry
  // after the back-off; at most limit bytes of the reply are kept. Returns
  // the CURLcode.
  int Perform(const std::string& url, const std::string* postBody, std::size_t limit,
              std::chrono::milliseconds connectTimeout, Reply& reply);
  bool Stopping() const { return stop_ != nullptr && stop_->load(); }

  SmsCipher cipher_;
  WebSettings web_;
  SmsOptions options_;
  const std::atomic<bool>* stop_;
};

// What became of a press.
enum class QueueResult {
  Queued,         // on the worker's queue; the order is marked as notified
  NotConfigured,  // the cipher or web settings are missing (logged; a box the first time)
  NoRequest,      // the order id is no number or its data could not be read (logged)
  Stopped,        // the program is ending
};

// The worker queue. The program uses one (QueueSmsNotice); tests make their
// own with short pauses and their own ports.
class SmsNoticeService {
 public:
  explicit SmsNoticeService(SmsOptions options = {});
  ~SmsNoticeService();
  SmsNoticeService(const SmsNoticeService&) = delete;
  SmsNoticeService& operator=(const SmsNoticeService&) = delete;

  // Send notice for one order (GUI thread): builds the request with db,
  // queues it and marks the order as notified. owner is the window that
  // owns the low-credit warning.
  QueueResult Queue(CDBManager& db, long orderHeadId, int tableType, void* owner = nullptr);
  // The same for an order head record (order_head_id and tableType).
  QueueResult Queue(CDBManager& db, const CDataOrderInfo& head, void* owner = nullptr);

  // Ends the worker and the warning thread and joins them. A request under
  // way is abandoned within about a second; notices still queued are logged
  // as not sent, and so is a warning not yet shown. A warning box still open
  // holds the join until the notifier answers it: the program's end has its
  // notifier drop every waiting box first. Later presses answer Stopped.
  void Stop();

  // Notices queued or being sent.
  std::size_t Pending() const;
  // Waits until nothing is pending; false when the time ran out.
  bool WaitIdle(std::chrono::milliseconds timeout) const;

 private:
  // Everything a notice needs, taken at the press.
  struct Notice {
    long orderHeadId = 0;
    JsonValue request;
    SmsCipher cipher;
    WebSettings web;
    std::chrono::steady_clock::time_point queuedAt;
    void* owner = nullptr;
  };

  void StartLocked();
  void WorkerLoop();
  void BoxLoop();
  void Send(Notice& notice);
  // After a failed attempt: waits out the pause and answers true, or logs
  // why the notice is not sent (program ending, retry time spent) and
  // answers false.
  bool RetryAfter(const Notice& notice, const char* service, int attempts);
  void RequestWarning(void* owner);

  SmsOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Notice> queue_;
  std::size_t busy_ = 0;  // notices taken by the worker and not finished
  bool started_ = false;
  bool warnPending_ = false;
  bool boxOpen_ = false;
  void* warnOwner_ = nullptr;
  bool toldNotConfigured_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  std::thread box_;
};

}  // namespace sms

// Send notice for one selected ticket (GUI thread): one call per order
// head. The process-wide worker queue is started on the first call.
sms::QueueResult QueueSmsNotice(CDBManager& db, const CDataOrderInfo& head, void* owner = nullptr);
sms::QueueResult QueueSmsNotice(CDBManager& db, long orderHeadId, int tableType, void* owner = nullptr);
// Ends the process-wide queue (program end).
void StopSmsNotices();
