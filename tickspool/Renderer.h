// Prints one task with one template: opens the task's printer, renders the
// template's elements with the task (or one record of a task list) as data,
// cuts and beeps when asked, and closes the printer. Succeeds only when every
// element printed; the print thread retries otherwise.
#pragma once

#include <string>

#include "json/JsonValue.h"
#include "tickspool/Printer.h"
#include "tickspool/PrintTemplate.h"

namespace tickspool {

// 1 when all elements printed, else 0. May add the second-currency twins
// ("chk_total2" ...) to the task.
int Print(const PrintTemplate& tpl, JsonValue& task);
// One element with one data record: 1 printed (or nothing to print), 0 failed.
int Render(Printer& printer, const JsonValue& element, const JsonValue& record);
// The value in g_strAmountFormat with thousands separators ("1,234.50").
std::wstring FormatAmount(double value);

// A template's "format" text with one value, without printf: exactly one
// conversion (%d %i %u %x %X %o %c %s %f %F %e %E %g %G, with flags, a width
// and a precision of at most 3 digits each; "*" is not taken) is filled with
// the value, converted to the conversion's kind; "%%" is a percent sign;
// every other character, and any further conversion, is printed as it stands.
struct FormatValue {
  enum Kind { Integer, Real, Text } kind = Text;
  long long i = 0;
  double d = 0;
  std::wstring s;
};
std::wstring FormatTemplateText(const std::wstring& format, const FormatValue& value);

// Replaces the printer factory (tests); an empty function restores OpenPrinter.
using PrinterFactory = std::unique_ptr<Printer> (*)(const JsonValue& task, int* code);
void SetPrinterFactoryForTest(PrinterFactory factory);

}  // namespace tickspool
