// PLACEHOLDER: replaced by the template renderer.
#include "tickspool/Renderer.h"
namespace tickspool {
int Print(const PrintTemplate&, JsonValue&) { return 0; }
int Render(Printer&, const JsonValue&, const JsonValue&) { return 0; }
std::wstring FormatAmount(double) { return {}; }
std::wstring FormatTemplateText(const std::wstring& format, const FormatValue&) { return format; }
void SetPrinterFactoryForTest(PrinterFactory) {}
}  // namespace tickspool
