// SMS pick-up notices: the cipher settings, the client of the message-count
// and member services (libcurl), and the worker queue that sends notices
// one after another without the screen waiting.
#include "brenvolt/core/SmsNotice.h"

#include <curl/curl.h>

#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/Settings.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Text.h"

// The SMS credit as last known, shared across threads. DoGetMsgCount overwrites it with the
// service's figure, DoSendSmsNotify lowers it by what a notice cost, and Send reads it to decide
// whether to fetch, refuse or warn.
std::atomic<int> g_nSmsCount{0};

namespace sms {

namespace {

// Parse flags of both replies: unquoted names, single quotes.
constexpr int kReplyParseFlags = 0xC1;
// Byte limits that Perform hands to WriteBody; a longer reply sets overflow. A plain POST reply is
// read up to its first line feed, so the line limit is one byte below the whole limit: 40959 bytes
// of text plus the line feed make 40960.
constexpr std::size_t kGetReplyLimit = 1023;
constexpr std::size_t kPostReplyLimit = 40960;
constexpr std::size_t kPostLineLimit = 40959;

// Called before each use of curl here, by UrlEncode and the DAV2022 constructor. call_once holds
// other threads back until the first initialisation has returned; a failed one is logged and not
// tried again, because the lambda returns normally either way.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) LOG4CPLUS_ERROR(g_Logger, "curl_global_init failed: " << curl_easy_strerror(rc));
  });
}

// A value of config.ini [SMS], else of the registry store; nullopt when
// neither has it. where names the place it came from, for log lines.
std::optional<std::wstring> ReadSetting(const wchar_t* configKey, const wchar_t* registryValue, std::wstring& where) {
  // A key that is present but empty counts as missing, so an empty line in config.ini does not
  // hide a value in the registry store.
  std::optional<std::wstring> value = ReadPrivateProfileValue(kConfigSection, configKey, settings::ConfigFile());
  if (value && !value->empty()) {
    where = L"[" + std::wstring(kConfigSection) + L"] " + configKey + L" of " + settings::ConfigFile();
    return value;
  }
  std::wstring stored;
  if (registry::ReadString(kRegistryKeyPath, registryValue, stored) && !stored.empty()) {
    where = std::wstring(registryValue) + L" in [" + kRegistryKeyPath + L"] of " + registry::StorePath();
    return stored;
  }
  // where is left untouched here, so it means something only together with a returned value.
  return std::nullopt;
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for anything else. ReadSmsCipher
// and IsHostName both use the negative result as their test for a wrong character.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The request as it may be logged: the phone masked.
std::wstring LoggableText(const JsonValue& body) {
  std::wstring out;
  const JsonValue* user = body.IsObject() ? body.FindMember(L"username") : nullptr;
  if (user == nullptr || !user->IsString() || user->AsString().empty()) return body.Write(out);
  // The mask goes into a copy, because the caller still has to send the body with the full number.
  JsonValue copy(body);
  (*copy.FindMember(L"username")) = MaskPhone(user->AsString());
  return copy.Write(out);
}

// A reply as it may be logged: wherever the phone shows, it is masked.
std::wstring MaskIn(std::wstring textIn, const std::wstring& phone) {
  if (phone.empty()) return textIn;
  const std::wstring masked = MaskPhone(phone);
  // The search resumes behind the inserted mask, not at its start, so replaced text is not
  // examined again and the loop ends for any phone text.
  for (size_t at = textIn.find(phone); at != std::wstring::npos; at = textIn.find(phone, at + masked.size()))
    textIn.replace(at, phone.size(), masked);
  return textIn;
}

// Joins the parts without checking or escaping them. Callers must have passed host through
// IsHostName and escaped any value inside path, as the two request methods and their callers do.
std::string Url(const std::wstring& host, int port, const std::wstring& path) {
  return "http://" + text::ToUtf8(host) + ":" + std::to_string(port) + text::ToUtf8(path);
}

}  // namespace

// ---- settings and helpers ---------------------------------------------------

bool ReadSmsCipher(SmsCipher& cipher, std::string& problem) {
  // On false, problem holds a text that can be shown in the log; on true it stays empty. Queue
  // relies on this, as it goes by problem.empty() alone. On false the cipher may be partly filled
  // and must not be used.
  problem.clear();
  std::wstring keyWhere, ivWhere;
  const std::optional<std::wstring> key = ReadSetting(kConfigKey, kRegistryKey, keyWhere);
  const std::wstring keyText = key ? *key : text::FromUtf8(kDefaultKey);
  // The length must match because the copy below reads exactly kBlockSize characters, and the
  // range 0x20 to 0x7E makes each of them fit one byte. The default key goes through the same
  // test.
  bool keyOk = keyText.size() == aes::kBlockSize;
  for (wchar_t c : keyText) keyOk = keyOk && c >= 0x20 && c <= 0x7E;
  if (!keyOk) {
    problem = "the SMS cipher key (" + TV_W(keyWhere) + ") must be 16 ASCII characters, it has " +
              std::to_string(keyText.size()) + " characters";
    return false;
  }
  for (size_t i = 0; i < aes::kBlockSize; ++i) cipher.key[i] = static_cast<unsigned char>(keyText[i]);

  const std::optional<std::wstring> iv = ReadSetting(kConfigIv, kRegistryIv, ivWhere);
  // Unlike the key, the vector has no default: without a configured one no notice can be
  // encrypted.
  if (!iv) {
    problem = "no SMS cipher vector: set " + TV_W(std::wstring(kConfigIv)) + " in [" +
              TV_W(std::wstring(kConfigSection)) + "] of " + TV_W(settings::ConfigFile()) + " or " +
              TV_W(std::wstring(kRegistryIv)) + " in [" + TV_W(std::wstring(kRegistryKeyPath)) + "] of " +
              TV_W(registry::StorePath()) + " (32 hexadecimal digits, the member service's vector)";
    return false;
  }
  // Two digits make one byte, high digit first: "1f" gives 1 * 16 + 15 = 31. The length is tested
  // first, so the loop does not index past the text, and it stops at the first wrong digit.
  bool ivOk = iv->size() == 2 * aes::kBlockSize;
  for (size_t i = 0; ivOk && i < aes::kBlockSize; ++i) {
    const int hi = HexDigit((*iv)[2 * i]), lo = HexDigit((*iv)[2 * i + 1]);
    ivOk = hi >= 0 && lo >= 0;
    if (ivOk) cipher.iv[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  if (!ivOk) {
    problem = "the SMS cipher vector (" + TV_W(ivWhere) + ") must be 32 hexadecimal digits";
    return false;
  }
  return true;
}

// Keeps the length and shows the last four characters: "5550101234" becomes "******1234". A text
// of four characters or fewer is starred completely, since its last four would be the whole
// number.
std::wstring MaskPhone(const std::wstring& phone) {
  const size_t keep = phone.size() > 4 ? 4 : 0;
  return std::wstring(phone.size() - keep, L'*') + phone.substr(phone.size() - keep);
}

// Escapes the UTF-8 bytes, so "a b" becomes "a%20b" and one non-ASCII letter becomes several "%"
// groups. When curl cannot supply a handle or the memory, the result is empty, the same as for an
// empty value.
std::wstring UrlEncode(const std::wstring& value) {
  InitCurl();
  const std::string utf8 = text::ToUtf8(value);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return L"";
  char* escaped = curl_easy_escape(curl, utf8.data(), static_cast<int>(utf8.size()));
  std::wstring out = escaped ? text::FromUtf8(escaped) : L"";
  // The escaped text belongs to curl and has to go back through curl_free; null is allowed here,
  // so the failure case needs no branch.
  curl_free(escaped);
  curl_easy_cleanup(curl);
  return out;
}

// Tests only the form of the name, not whether it resolves. Characters such as "/", "@", "?" and,
// outside brackets, ":" are refused because Url would otherwise build an address with another
// host, port or path.
bool IsHostName(const std::wstring& host) {
  if (host.empty() || host.size() > 253) return false;
  // A literal IPv6 address in brackets, where colons are part of the address. The shortest one
  // accepted has four characters, such as "[::]".
  if (host.front() == L'[') {
    if (host.size() < 4 || host.back() != L']') return false;
    for (size_t i = 1; i + 1 < host.size(); ++i) {
      const wchar_t c = host[i];
      if (HexDigit(c) < 0 && c != L':' && c != L'.') return false;
    }
    return true;
  }
  for (wchar_t c : host) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
                    c == L'-' || c == L'_';
    if (!ok) return false;
  }
  return true;
}

// ---- the client -------------------------------------------------------------

struct DAV2022::Reply {
  // Perform fills the status, type, body and error; limit and stop are inputs that it sets before
  // the transfer, for the two callbacks to read. Every attempt starts with a fresh Reply.
  long status = 0;
  std::string contentType;
  std::string body;
  std::size_t limit = 0;
  bool overflow = false;  // more bytes came than the limit: the body is incomplete
  std::string error;      // curl's text of a failure
  const std::atomic<bool>* stop = nullptr;
};

namespace {

// Called by curl for each piece that arrives. With a limit of 1023 and 1000 bytes held, 23 more
// still fit; of a piece of 100 bytes only 23 are kept and overflow is set.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& reply = *static_cast<DAV2022::Reply*>(user);
  const size_t n = size * count;
  if (reply.body.size() + n > reply.limit) {
    // Larger than the reply may be: keep what fits and end the transfer;
    // the caller refuses the reply rather than cut it.
    reply.body.append(data, reply.limit - reply.body.size());
    reply.overflow = true;
    // A return value other than n makes curl end the transfer with CURLE_WRITE_ERROR, which
    // Perform turns back into success when overflow is set.
    return 0;
  }
  reply.body.append(data, n);
  return n;
}

// A nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK. This is how setting
// the stop flag interrupts a running request, so Stop need not wait for the full request time-out.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& reply = *static_cast<DAV2022::Reply*>(user);
  return reply.stop != nullptr && reply.stop->load() ? 1 : 0;
}

// A failed connect (refused, or no connection within the time-out) gets the
// one retry; a failure after the connection stood does not.
bool ConnectFailed(CURLcode rc, CURL* curl) {
  if (rc == CURLE_COULDNT_CONNECT) return true;
  if (rc != CURLE_OPERATION_TIMEDOUT) return false;
  // A time-out alone does not tell whether the connection stood. curl reports a connect time of 0
  // when it was not established, and only then does the time-out count as a failed connect.
  curl_off_t connected = 0;
  return curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0;
}

}  // namespace

// The client keeps the pointer to the stop flag, so the flag must outlive it. Send passes the
// service's own flag, which does.
DAV2022::DAV2022(const SmsCipher& cipher, WebSettings web, const SmsOptions& options, const std::atomic<bool>* stop)
    : cipher_(cipher), web_(std::move(web)), options_(options), stop_(stop) {
  InitCurl();
}

// Runs one request, a POST when postBody is given and a GET otherwise, with at most two attempts.
// It returns a curl code that speaks for the transfer alone: CURLE_OK can come with any HTTP
// status and with overflow set, so callers must check both.
int DAV2022::Perform(const std::string& url, const std::string* postBody, std::size_t limit,
                     std::chrono::milliseconds connectTimeout, Reply& reply) {
  CURLcode rc = CURLE_FAILED_INIT;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Without the reset, the second attempt would append to the body and keep the status of the
    // first.
    reply = Reply{};
    reply.limit = limit;
    reply.stop = stop_;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
      reply.error = "curl_easy_init failed";
      return CURLE_FAILED_INIT;
    }
    // curl writes its message here during the transfer, so the buffer has to live until
    // curl_easy_cleanup; both lie within one pass of the loop.
    char error[CURL_ERROR_SIZE] = "";
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps curl from using signals for its time-outs, which do not suit a program with several
    // threads; the requests run on the worker.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brenvolt");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &reply);
    // curl calls the progress function only when NOPROGRESS is off; without this line the stop
    // flag would not reach a running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (postBody != nullptr) {
      // The body is raw ciphertext whatever the header says; the member
      // service expects exactly this header.
      headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded;");
      // A header name with nothing behind the colon removes that header. curl then does not
      // announce a larger body with "Expect: 100-continue" and wait for the server's go-ahead.
      headers = curl_slist_append(headers, "Expect:");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // curl does not copy the body: it must stay unchanged until the transfer ends. The size is
      // given explicitly because ciphertext can contain zero bytes, at which a length taken from
      // the text would stop.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }
    rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    // The type text belongs to the handle and is gone after curl_easy_cleanup, so it is copied
    // now. ConnectFailed also needs the handle and has to run before the cleanup.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) reply.contentType = type;
    reply.error = error[0] ? error : curl_easy_strerror(rc);
    const bool retry = attempt == 0 && ConnectFailed(rc, curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!retry) break;
    // The connect back-off, cut short when the program ends.
    const auto until = clk::Now() + options_.connectBackoff;
    while (!Stopping() && clk::Now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Stopping()) break;
  }
  // A reply cut off at the limit is reported as a finished transfer, so that the caller can log
  // the size as the reason and not a write error.
  if (rc == CURLE_WRITE_ERROR && reply.overflow) return CURLE_OK;  // the caller refuses it
  return rc;
}

// GET with a JSON object as the answer. It returns true only for status 200, a body within the
// limit and text that parses; every other outcome is logged and gives false, so the caller just
// decides whether to retry.
bool DAV2022::HttpGetJson(const std::wstring& host, const std::wstring& path, JsonValue& reply) {
  const int port = options_.msgCountPort;
  if (!IsHostName(host)) {
    LOG4CPLUS_ERROR(g_Logger, "HttpGetJson: '" << TV_W(host) << "' is no host name");
    return false;
  }
  Reply r;
  const int rc = Perform(Url(host, port, path), nullptr, kGetReplyLimit, options_.getConnectTimeout, r);
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    LOG4CPLUS_INFO(g_Logger, "HttpGetJson: request to " << TV_W(host) << ":" << port << " abandoned, program ending");
    return false;
  }
  if (rc != CURLE_OK) {
    // The number behind "GetLastError=" is curl's result code.
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << rc << " " << r.error << " (" << TV_W(host) << ":"
                                                              << port << ")");
    return false;
  }
  if (r.status != 200) {
    LOG4CPLUS_WARN(g_Logger, "HttpGetJson: " << TV_W(host) << ":" << port << " answered status " << r.status);
    return false;
  }
  if (r.overflow) {
    LOG4CPLUS_ERROR(g_Logger, "HttpGetJson: reply of " << TV_W(host) << ":" << port << " is larger than "
                                                       << kGetReplyLimit << " bytes: refused");
    return false;
  }
  // The service may send bytes behind its object.
  const size_t brace = r.body.rfind('}');
  // Cuts behind the last closing brace: of {"sms_count":5} followed by two stray bytes, only the
  // object reaches the parser. A body without a brace becomes an empty text.
  const std::string_view json =
      brace == std::string::npos ? std::string_view() : std::string_view(r.body).substr(0, brace + 1);
  JsonParseError error;
  if (!reply.ParseBytes(json, kReplyParseFlags, &error)) {
    LOG4CPLUS_WARN(g_Logger, "HttpGetJson: reply of " << TV_W(host) << ":" << port
                                                      << " is not JSON: " << TV_W(error.message));
    return false;
  }
  return true;
}

// Encrypts the body, posts it and decodes the reply, which may come encrypted or as one plain
// line. True means only that the reply was parsed; whether the service accepted the request is for
// the caller to read from it.
bool DAV2022::HttpPostJson(const std::wstring& host, int port, const std::wstring& path, const JsonValue& body,
                           JsonValue& reply) {
  const JsonValue* user = body.IsObject() ? body.FindMember(L"username") : nullptr;
  // Kept for the log only: a reply can repeat the phone, and MaskIn needs the full number to find
  // it.
  const std::wstring phone = user != nullptr && user->IsString() ? user->AsString() : L"";
  if (!IsHostName(host)) {
    LOG4CPLUS_ERROR(g_Logger, "HttpPostJson: '" << TV_W(host) << "' is no host name");
    return false;
  }
  std::wstring textOut;
  body.Write(textOut);
  LOG4CPLUS_DEBUG(g_Logger, TV_W(LoggableText(body)));

  std::string cipherText;
  // CBC works on whole blocks, so the UTF-8 text is filled up with zero bytes first. The reply
  // branch below undoes the same padding by cutting at the first zero byte.
  if (!aes::Encrypt128Cbc(cipher_.key, cipher_.iv, aes::ZeroPad(text::ToUtf8(textOut)), cipherText)) return false;

  Reply r;
  const int rc = Perform(Url(host, port, path), &cipherText, kPostReplyLimit, options_.postConnectTimeout, r);
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    LOG4CPLUS_INFO(g_Logger, "HttpPostJson: request to " << TV_W(host) << ":" << port << " abandoned, program ending");
    return false;
  }
  if (rc != CURLE_OK) {
    LOG4CPLUS_ERROR(g_Logger, r.error);
    LOG4CPLUS_ERROR(g_Logger, rc << "  " << r.error << " (Connect " << TV_W(host) << ":" << port << " "
                                 << TV_W(path) << ")");
    return false;
  }
  if (r.status != 200) {
    LOG4CPLUS_ERROR(g_Logger, "Connect " << TV_W(host) << ":" << port << " status code=" << r.status);
    return false;
  }

  std::string bytes;
  // The content type decides the decoding: exactly text/plain, in any case of letters, is
  // ciphertext, and every other type is read as plain text.
  if (text::EqualsNoCase(text::FromUtf8(r.contentType), L"text/plain")) {
    if (r.overflow) {
      LOG4CPLUS_ERROR(g_Logger, "HttpPostJson: encrypted reply of " << TV_W(host) << ":" << port
                                                                    << " is larger than " << kPostReplyLimit
                                                                    << " bytes: refused");
      return false;
    }
    // Integer division rounds down to whole blocks of 16: a body of 50 bytes gives 48 to decrypt
    // and 2 that are only mentioned in the log.
    const size_t whole = r.body.size() / aes::kBlockSize * aes::kBlockSize;
    if (whole != r.body.size()) {
      LOG4CPLUS_WARN(g_Logger, "HttpPostJson: encrypted reply of " << r.body.size() << " bytes is not whole blocks: "
                                                                   << r.body.size() - whole
                                                                   << " bytes past the last block ignored");
    }
    std::string plain;
    if (!aes::Decrypt128Cbc(cipher_.key, cipher_.iv, std::string_view(r.body).substr(0, whole), plain)) return false;
    // Removes the zero padding. Without a zero byte find gives npos, and substr then keeps the
    // whole text.
    bytes = plain.substr(0, plain.find('\0'));
  } else {
    const size_t lf = r.body.find('\n');
    // When a line feed was received, bytes cut off behind it do not matter, as only the first line
    // is used. Without one, overflow means that the line itself is incomplete.
    if (lf == std::string::npos ? (r.overflow || r.body.size() > kPostLineLimit) : lf > kPostLineLimit) {
      LOG4CPLUS_ERROR(g_Logger, "HttpPostJson: reply line of " << TV_W(host) << ":" << port << " is longer than "
                                                               << kPostLineLimit << " bytes: refused");
      return false;
    }
    for (char c : std::string_view(r.body).substr(0, lf == std::string::npos ? r.body.size() : lf))
      if (c != '\r') bytes += c;
  }
  const std::wstring replyText = DecodeUnicodeEscapes(text::FromUtf8(bytes));
  LOG4CPLUS_DEBUG(g_Logger, TV_W(MaskIn(replyText, phone)));
  if (!reply.Parse(replyText, kReplyParseFlags)) {
    LOG4CPLUS_ERROR(g_Logger, "JSON Parse error");
    return false;
  }
  return true;
}

// Replaces the shared credit count with the service's figure. On false the old count stays, and
// Send tries again after a pause.
bool DAV2022::DoGetMsgCount() {
  LOG4CPLUS_INFO(g_Logger, "DAV2022::DoGetMsgCount" << "DoGetMsgCount ");
  const std::wstring path = L"/api/get-org-msgcount?guid=" + UrlEncode(web_.guid);
  JsonValue reply;
  if (!HttpGetJson(web_.msgCountHost, path, reply)) return false;
  const JsonValue& r = reply;
  g_nSmsCount.store(r[L"sms_count"].AsInt());
  return true;
}

// request is taken by value: the fields added here stay out of the caller's notice, so each retry
// starts from the same request. Failed means that no usable reply came and Send may retry;
// Rejected means that the service answered with an error number, which Send treats as final.
DAV2022::SendResult DAV2022::DoSendSmsNotify(JsonValue request) {
  LOG4CPLUS_INFO(g_Logger, "DAV2022::DoSendSmsNotify");
  request[L"pos_account_id"] = 999;
  request[L"pos_account"] = L"Ixo";
  request[L"action"] = 206;
  LOG4CPLUS_INFO(g_Logger, TV_W(LoggableText(request)));
  LOG4CPLUS_INFO(g_Logger, TV_W(web_.vipHost));
  const std::wstring path = L"/api/v1/member2/pos/send-notify?guid=" + UrlEncode(web_.guid);
  JsonValue reply;
  if (!HttpPostJson(web_.vipHost, options_.vipPort, path, request, reply)) {
    LOG4CPLUS_ERROR(g_Logger, "DoSendSmsNotify,NET ERROR");
    return SendResult::Failed;
  }
  const JsonValue& r = reply;
  const int err = r[L"errno"].AsInt();
  if (err != 0) {
    LOG4CPLUS_ERROR(g_Logger, "DoSendSmsNotify,ERR=" << err);
    return SendResult::Rejected;
  }
  if (const JsonValue* data = r.IsObject() ? r.FindMember(L"data") : nullptr) {
    // Keeps the count current without another fetch: with 120 known and a count of 2 in the reply,
    // 118 remain. The next DoGetMsgCount overwrites this running figure.
    g_nSmsCount.fetch_sub((*data)[L"count"].AsInt());
  }
  return SendResult::Sent;
}

// ---- the worker queue -------------------------------------------------------

SmsNoticeService::SmsNoticeService(SmsOptions options) : options_(options) {}

// Threads that are still joinable at destruction would end the program through std::terminate, so
// Stop has to join them. After an earlier Stop this call finds nothing left to join.
SmsNoticeService::~SmsNoticeService() { Stop(); }

QueueResult SmsNoticeService::Queue(CDBManager& db, const CDataOrderInfo& head, void* owner) {
  const std::wstring& idText = head.FieldOrEmpty(L"order_head_id");
  long long id = 0;
  // The upper bound comes before the casts, because the order id is later handed to the database
  // as an int.
  if (!CDBManager::ParseId(idText, id) || id <= 0 || id > INT_MAX) {
    LOG4CPLUS_ERROR(g_Logger, "Send notice: order_head_id '" << TV_W(idText) << "' is not an order: no notice sent");
    return QueueResult::NoRequest;
  }
  return Queue(db, static_cast<long>(id), text::ToInt(head.FieldOrEmpty(L"tableType")), owner);
}

// Runs on the caller's thread up to the queueing: it checks the settings, reads the customer from
// the database and stores everything in the Notice, so the worker needs no database. Queued means
// only that the worker will take it, not that the message went out.
QueueResult SmsNoticeService::Queue(CDBManager& db, long orderHeadId, int tableType, void* owner) {
  LOG4CPLUS_INFO(g_Logger, "Send notice: order_head_id=" << orderHeadId << ", tableType=" << tableType);
  // An early way out that saves the settings and database work. It does not replace the second
  // test under the lock, since Stop can run in between.
  if (stop_.load()) {
    LOG4CPLUS_ERROR(g_Logger, "Send notice: the program is ending, order_head_id=" << orderHeadId << " not sent");
    return QueueResult::Stopped;
  }
  if (orderHeadId <= 0 || orderHeadId > INT_MAX) {
    LOG4CPLUS_ERROR(g_Logger, "Send notice: " << orderHeadId << " is not an order id: no notice sent");
    return QueueResult::NoRequest;
  }

  Notice notice;
  notice.orderHeadId = orderHeadId;
  notice.owner = owner;
  notice.web = GetWebSettings();
  std::string problem;
  // The cipher comes first, and its problem text wins; the guid and the hosts are looked at only
  // when it is good. Only the first problem found is reported.
  if (ReadSmsCipher(notice.cipher, problem)) {
    if (notice.web.guid.empty())
      problem = "webreport_setting has no tarvolin_res_id (the restaurant's guid)";
    else if (!IsHostName(notice.web.msgCountHost))
      problem = "webreport_setting.register_server_url '" + TV_W(notice.web.msgCountHost) +
                "' is no host name of the message-count service";
    else if (!IsHostName(notice.web.vipHost))
      problem = "vip_setting.ip_addr '" + TV_W(notice.web.vipHost) + "' is no host name of the member service";
  }
  if (!problem.empty()) {
    LOG4CPLUS_ERROR(g_Logger, "SMS notices are not configured: " << problem << "; order_head_id=" << orderHeadId
                                                                 << " not sent");
    bool tell = false;
    {
      // The flag is read and set under one lock, so of several threads just one shows the message,
      // once in the life of this service. The message itself comes after the lock is released, so
      // the queue is not held up while it is open.
      std::lock_guard lock(mutex_);
      tell = !toldNotConfigured_;
      toldNotConfigured_ = true;
    }
    if (tell) ShowMessageById(kTextCannotSend, owner);
    return QueueResult::NotConfigured;
  }

  notice.request = JsonValue(JsonKind::Object);
  if (!db.BuildSmsNotifyRequest(static_cast<int>(orderHeadId), tableType, notice.request)) {
    LOG4CPLUS_ERROR(g_Logger, "Send notice: the customer of order_head_id=" << orderHeadId
                                                                            << " could not be read: no notice sent");
    return QueueResult::NoRequest;
  }
  // The retry budget counts from here, so time spent waiting behind other notices uses it up too.
  notice.queuedAt = clk::Now();
  {
    std::lock_guard lock(mutex_);
    // Stop sets the flag under this same mutex. A notice is therefore either queued before Stop,
    // and the worker sends or logs it, or refused here; no thread can be started after Stop has
    // gone on to join.
    if (stop_.load()) return QueueResult::Stopped;
    StartLocked();
    queue_.push_back(std::move(notice));
  }
  // One condition variable serves the worker, the box thread, the retry pause and WaitIdle.
  // notify_one could wake a waiter that has no use for the change and leave the worker asleep.
  changed_.notify_all();
  // Marked at once: the outcome comes later, on the worker, and is logged.
  if (!db.MarkSmsNotified(std::to_wstring(orderHeadId)))
    LOG4CPLUS_WARN(g_Logger, "Send notice: order_head_id=" << orderHeadId << " could not be marked as notified");
  return QueueResult::Queued;
}

// The caller must hold mutex_, which guards started_. The threads come with the first accepted
// notice, so a program that sends none has none.
void SmsNoticeService::StartLocked() {
  if (started_) return;
  started_ = true;
  worker_ = std::thread(&SmsNoticeService::WorkerLoop, this);
  box_ = std::thread(&SmsNoticeService::BoxLoop, this);
}

// Ends the service for good: nothing here clears stop_ again, so later Queue calls return Stopped.
// A message box that is still open delays the return until ShowMessageById comes back.
void SmsNoticeService::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true);
    if (warnPending_)
      LOG4CPLUS_WARN(g_Logger, "ThreadSendSms: the low-credit warning is not shown: the program is ending");
    warnPending_ = false;
  }
  // Notified and joined without the lock, because both threads need the mutex to wake up and leave
  // their loops.
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (box_.joinable()) box_.join();
}

// Counts the notice being sent as well: two waiting and one in hand give 3.
std::size_t SmsNoticeService::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + busy_;
}

// False when the time ran out first. It also returns true when Stop has emptied the queue, so idle
// does not mean that every notice was sent.
bool SmsNoticeService::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && busy_ == 0; });
}

// Takes notices in the order they were queued, one at a time. The mutex is held except during
// Send, so Queue and Pending do not wait for the network.
void SmsNoticeService::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_.load() || !queue_.empty(); });
    if (stop_.load()) break;
    Notice notice = std::move(queue_.front());
    queue_.pop_front();
    // Raised before the lock is released. Otherwise WaitIdle could see an empty queue and busy_ at
    // 0 while the last notice is still being sent.
    ++busy_;
    lock.unlock();
    Send(notice);
    lock.lock();
    --busy_;
    changed_.notify_all();
  }
  // Stop is tested before the queue, so waiting notices are dropped at the end of the program.
  // Each gets its own log record, as its order may already be marked as notified.
  for (const Notice& left : queue_)
    LOG4CPLUS_ERROR(g_Logger, "SMS notice of order_head_id=" << left.orderHeadId << " not sent: the program is ending");
  queue_.clear();
  changed_.notify_all();
}

// Shows the low-credit warning on a thread of its own, so the worker goes on sending while the box
// is open. boxOpen_ is set in the same locked step that clears warnPending_, which leaves
// RequestWarning no gap for a second box.
void SmsNoticeService::BoxLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_.load() || warnPending_; });
    if (stop_.load()) break;
    warnPending_ = false;
    boxOpen_ = true;
    void* owner = warnOwner_;
    lock.unlock();
    ShowMessageById(kTextLowCredit, owner);
    lock.lock();
    boxOpen_ = false;
  }
}

// Called by the worker from Send, without the lock. It only leaves the request for BoxLoop and
// returns at once; the owner is that of the notice which triggered the warning.
void SmsNoticeService::RequestWarning(void* owner) {
  {
    std::lock_guard lock(mutex_);
    // One box at a time: while one is open, further low-credit notices go
    // out without another.
    if (warnPending_ || boxOpen_) {
      LOG4CPLUS_INFO(g_Logger, "ThreadSendSms: SMS credit " << g_nSmsCount.load() << " is low, the warning is open");
      return;
    }
    warnPending_ = true;
    warnOwner_ = owner;
  }
  LOG4CPLUS_INFO(g_Logger, "ThreadSendSms: SMS credit " << g_nSmsCount.load() << " is low, staff warned");
  changed_.notify_all();
}

// Waits before the next attempt and returns true when it may go ahead; on false the reason is
// already logged and Send just returns. It must be called without the mutex, which it takes for
// the wait.
bool SmsNoticeService::RetryAfter(const Notice& notice, const char* service, int attempts) {
  // Gives up when the next attempt would start after the budget, not when the budget is already
  // spent. With a pause of 1 minute and a budget of 10, a failure 9.5 minutes after the press is
  // the last, since 10.5 is too late. Stop is tested first so that an ending program is logged as
  // such.
  if (!stop_.load() && clk::Now() + options_.retryPause > notice.queuedAt + options_.retryBudget) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(options_.retryBudget).count();
    LOG4CPLUS_ERROR(g_Logger, "ThreadSendSms gave up: the " << service << " did not answer in " << attempts
                                                            << (attempts == 1 ? " attempt" : " attempts")
                                                            << " within " << minutes
                                                            << " minutes of the press, notice of order_head_id="
                                                            << notice.orderHeadId << " not sent");
    return false;
  }
  {
    std::unique_lock lock(mutex_);
    // Other changes notify this variable too; the predicate makes the wait go on through them, and
    // only stop_ cuts the pause short.
    changed_.wait_for(lock, options_.retryPause, [&] { return stop_.load(); });
  }
  if (stop_.load()) {
    LOG4CPLUS_ERROR(g_Logger, "ThreadSendSms: the program is ending, notice of order_head_id=" << notice.orderHeadId
                                                                                               << " not sent");
    return false;
  }
  return true;
}

// Carries one notice to its end on the worker: phone, credit, then the request with retries. It
// returns nothing, so the outcome shows only in the log, and while it retries, the notices behind
// it wait.
void SmsNoticeService::Send(Notice& notice) {
  DAV2022 client(notice.cipher, notice.web, options_, &stop_);
  LOG4CPLUS_INFO(g_Logger, "ThreadSendSms=" << g_nSmsCount.load());
  const JsonValue* user = notice.request.FindMember(L"username");
  const std::wstring phone = user != nullptr ? user->AsString() : L"";
  if (phone.empty()) {
    LOG4CPLUS_ERROR(g_Logger, "ThreadSendSms: order_head_id=" << notice.orderHeadId
                                                              << " has no customer phone: no notice sent");
    return;
  }

  // The service is asked only while the known count is below kFetchCreditBelow; above it the
  // running figure is enough. Both retry loops share the budget of this notice, so time lost here
  // is missing for the send below.
  if (g_nSmsCount.load() < kFetchCreditBelow) {
    for (int attempts = 1; !client.DoGetMsgCount(); ++attempts) {
      if (!RetryAfter(notice, "message-count service", attempts)) return;
    }
  }
  // One snapshot for both tests and the log, as the shared count could change between separate
  // reads.
  const int count = g_nSmsCount.load();
  if (count < kRefuseBelow) {
    LOG4CPLUS_WARN(g_Logger, "ThreadSendSms not enough,g_nSmsCount:" << count << " (notice of order_head_id="
                                                                     << notice.orderHeadId << " not sent)");
    return;
  }
  // A low credit only warns; this notice is still sent.
  if (count < kWarnBelow) RequestWarning(notice.owner);
  LOG4CPLUS_INFO(g_Logger, "ThreadSendSms=" << count);

  for (int attempts = 1;; ++attempts) {
    switch (client.DoSendSmsNotify(notice.request)) {
      case DAV2022::SendResult::Sent:
        LOG4CPLUS_INFO(g_Logger, "ThreadSendSms: notice of order_head_id=" << notice.orderHeadId << " sent to "
                                                                           << TV_W(MaskPhone(phone)));
        return;
      case DAV2022::SendResult::Rejected:
        LOG4CPLUS_ERROR(g_Logger, "ThreadSendSms: the member service refused the notice of order_head_id="
                                      << notice.orderHeadId << " to " << TV_W(MaskPhone(phone))
                                      << ": not sent, not retried");
        return;
      case DAV2022::SendResult::Failed:
        // The only outcome that goes round the loop again; the request is unchanged, and the
        // attempt number is used just for the log.
        if (!RetryAfter(notice, "member service", attempts)) return;
        break;
    }
  }
}

}  // namespace sms

// ---- the program's queue ----------------------------------------------------

namespace {
// Created by the first call from any thread and destroyed at program exit, where the destructor
// stops the threads. All three functions below must go through it to reach the same queue.
sms::SmsNoticeService& ProcessNotices() {
  static sms::SmsNoticeService service;
  return service;
}
}  // namespace

sms::QueueResult QueueSmsNotice(CDBManager& db, const CDataOrderInfo& head, void* owner) {
  return ProcessNotices().Queue(db, head, owner);
}

sms::QueueResult QueueSmsNotice(CDBManager& db, long orderHeadId, int tableType, void* owner) {
  return ProcessNotices().Queue(db, orderHeadId, tableType, owner);
}

// Without any queued notice no threads exist, and this only sets the stop flag, which still makes
// later QueueSmsNotice calls return Stopped.
void StopSmsNotices() { ProcessNotices().Stop(); }
