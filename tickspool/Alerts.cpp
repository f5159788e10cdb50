/*
 * Builds operator messages in the service's language and hands them to a sink through a single
 * pending slot. A raiser first passes the gate, writes the title or body under the alert lock,
 * frees that lock and then tells the sink, which fetches the text with TakePendingAlert. The sink
 * lock comes first and the alert lock second, because the logging sink takes the pending alert
 * inside its Post. An alert raised before the fetch overwrites the one waiting, so a sink may be
 * told twice and find text only once.
 */
#include "tickspool/Alerts.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "json/JsonValue.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "tickspool/ServiceState.h"

namespace tickspool {

namespace {

struct StringEntry {
  int id;
  const wchar_t* english;      // 1033
  const wchar_t* simplified;   // 2052
  const wchar_t* traditional;  // 3076
};

constexpr StringEntry kStrings[] = {
    {131, L"Invalid Format", L"文件格式错误", L"文件格式錯誤"},
    {132, L"Print Failed", L"打印失败", L"打印失敗"},
    {133, L"Printer", L"打印机", L"打印機"},
    {134, L"Serial", L"流水号", L"流水號"},
    {135, L"Check", L"单号", L"單號"},
    {136, L"Table", L"桌名", L"桌名"},
    {148, L"Too Much Tasks", L"任务太多", L"任務太多"},
    {149, L"Print Timeout", L"任务超时", L"任務超時"},
    {150, L"Cannot Find Template", L"找不到打印模板", L"找不到打印模板"},
    {151, L"Template", L"模板", L"模板"},
    {152, L"Print Failed. Will Try Later", L"打印失败，稍后重试", L"打印失敗，稍後重試"},
    {153, L"OK", L"确定", L"確定"},
};

constexpr std::chrono::milliseconds kQuietStart{1000};

// The pending alert (the alert lock).
std::mutex g_csAlert;
std::wstring g_pendingTitle;
std::wstring g_pendingBody;

// Start of the gate's quiet second, in steady-clock ticks.
std::atomic<clk::Clock::rep> g_startTicks{clk::Clock::now().time_since_epoch().count()};

// Where alerts go. The sink lock is held while a sink is told, so a sink is
// never told after SetAlertSink has replaced it.
std::mutex g_sinkMutex;
IAlertSink* g_sink = nullptr;

// Without a display: the alert goes to the log.
class LogAlertSink : public IAlertSink {
 public:
  void Post() override {
    std::wstring title, body;
    if (!TakePendingAlert(title, body)) return;
    std::wstring oneLine = body;
    // Moving on by 3 skips the separator just put in: "a\nb" becomes "a | b" and the search
    // resumes at b.
    for (std::size_t pos = 0; (pos = oneLine.find(L'\n', pos)) != std::wstring::npos;) {
      oneLine.replace(pos, 1, L" | ");
      pos += 3;
    }
    LOG4CPLUS_WARN(g_Logger, "Alert: " << TV_W(AlertTitleOrDefault(title)) << " - " << TV_W(oneLine));
  }
};
LogAlertSink g_logSink;

// Alerts pass only with the setting non-zero and 1000 ms gone since the start ticks: shut at 999
// ms, open at 1000 ms.
bool GateOpen() {
  if (g_nAlertPrintError == 0) return false;
  const clk::TimePoint start{clk::Clock::duration(g_startTicks.load())};
  return clk::Now() - start >= kQuietStart;
}

// The sink lock is not recursive, so a Post that calls SetAlertSink or raises an alert on this
// same thread would block on itself.
void PostAlert() {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  (g_sink ? g_sink : static_cast<IAlertSink*>(&g_logSink))->Post();
}

}  // namespace

// An unknown id gives an empty string; a language other than 1033 or 3076 gets the simplified
// text.
std::wstring LoadString(int id, int langId) {
  for (const StringEntry& e : kStrings) {
    if (e.id != id) continue;
    switch (langId) {
      case 1033: return e.english;
      case 3076: return e.traditional;
      default: return e.simplified;
    }
  }
  return {};
}

void AlertTask(const JsonValue& task, int titleId) {
  if (!GateOpen()) return;
  const std::wstring& templateName = task[L"template"].AsString();
  std::wstring displayName;
  // A template without an entry leaves the display name empty, and find adds nothing to the map.
  if (auto it = g_TemplateNames.find(templateName); it != g_TemplateNames.end()) displayName = it->second;
  const std::wstring body =
      text::Format(L"%s : %s\n%s : %s\n%s : %s\n%s : %d    %s : %d", LoadString(133, g_nLangId).c_str(),
                   task[L"printer"].AsString().c_str(), LoadString(151, g_nLangId).c_str(), displayName.c_str(),
                   LoadString(136, g_nLangId).c_str(), task[L"tbl_name"].AsString().c_str(),
                   LoadString(134, g_nLangId).c_str(), task[L"serial"].AsInt(), LoadString(135, g_nLangId).c_str(),
                   task[L"chk_num"].AsInt());
  {
    // The inner block frees the alert lock before PostAlert, since the logging sink locks it again
    // on this thread.
    std::lock_guard<std::mutex> lock(g_csAlert);
    g_pendingTitle = LoadString(titleId, g_nLangId);
    g_pendingBody = body;
  }
  PostAlert();
}

void AlertText(const std::wstring& body) {
  if (!GateOpen()) return;
  {
    std::lock_guard<std::mutex> lock(g_csAlert);
    g_pendingBody = body;
  }
  PostAlert();
}

void AlertFile(const std::wstring& fileName) {
  // AlertText checks the gate again; this check spares the formatting while alerts are off.
  if (!GateOpen()) return;
  AlertText(text::Format(L"%s : %s", LoadString(131, g_nLangId).c_str(), fileName.c_str()));
}

void SetAlertSink(IAlertSink* sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = sink;
}

bool TakePendingAlert(std::wstring& title, std::wstring& body) {
  std::lock_guard<std::mutex> lock(g_csAlert);
  title = std::move(g_pendingTitle);
  body = std::move(g_pendingBody);
  // A moved-from string has no guaranteed content, so both are cleared to leave an empty slot for
  // the next caller.
  g_pendingTitle.clear();
  g_pendingBody.clear();
  return !body.empty();
}

std::wstring AlertTitleOrDefault(const std::wstring& title) {
  return title.empty() ? LoadString(132, g_nLangId) : title;
}

void ResetAlertClock() { g_startTicks = clk::Now().time_since_epoch().count(); }

}  // namespace tickspool
