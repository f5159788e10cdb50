// PLACEHOLDER: replaced by the operator alerts.
#include "tickspool/Alerts.h"
namespace tickspool {
std::wstring LoadString(int, int) { return {}; }
void AlertTask(const JsonValue&, int) {}
void AlertText(const std::wstring&) {}
void AlertFile(const std::wstring&) {}
void SetAlertSink(IAlertSink*) {}
bool TakePendingAlert(std::wstring&, std::wstring&) { return false; }
void ResetAlertClock() {}
}  // namespace tickspool
