// Operator alerts: a small window at the bottom right of the screen when a
// task fails for good or is retried (where a display exists), a WARN line
// otherwise. Only one alert is pending at a time; a newer one replaces it.
#pragma once

#include <string>

class JsonValue;

namespace tickspool {

// The service's own texts (ids 131-153) in language 1033, 2052 or 3076.
std::wstring LoadString(int id, int langId);

// Builds a task alert (printer, template display name, table, serial,
// check) titled with string titleId.
void AlertTask(const JsonValue& task, int titleId);
// Makes `body` the pending alert (the pending title stays).
void AlertText(const std::wstring& body);
// "Invalid Format : <file name>".
void AlertFile(const std::wstring& fileName);

// Where alerts go once they pass the gate (ALERT_PRINT_ERROR set and the
// process older than 1 s). The default sink logs the title and body at WARN;
// the alert window installs its own. Post() is called on the thread that
// raised the alert and must only hand over (the sink takes the pending
// alert with TakePendingAlert on its own thread).
class IAlertSink {
 public:
  virtual ~IAlertSink() = default;
  virtual void Post() = 0;
};
void SetAlertSink(IAlertSink* sink);  // null restores the logging sink

// Takes the pending title and body and empties both; false when the body is empty.
bool TakePendingAlert(std::wstring& title, std::wstring& body);
// The title an alert shows: the pending title, or "Print Failed" (132) when
// it has none, in the language g_nLangId.
std::wstring AlertTitleOrDefault(const std::wstring& title);

// Resets the gate's start time to now (start-up; tests).
void ResetAlertClock();

}  // namespace tickspool
