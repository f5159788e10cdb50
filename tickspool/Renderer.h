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

// 1 when all elements printed, else 0 (also when the final line feed or the
// printer's Close failed: the printer may not have the whole ticket, and a
// ticket printed twice is better than one lost). May add the second-currency
// twins ("chk_total2" ...) to the task.
int Print(const PrintTemplate& tpl, JsonValue& task);
// One element with one data record: 1 printed (or nothing to print), 0 failed.
// Texts of the record lose their control characters (line feeds stay, tabs
// become blanks) before they reach the printer; a "qrcode_text" is made in
// memory and printed with PrintImage; a bar code gets digits only.
int Render(Printer& printer, const JsonValue& element, const JsonValue& record);
// The value in g_strAmountFormat with thousands separators ("1,234.50").
std::wstring FormatAmount(double value);

// A template's "format" text with one value, without printf: exactly one
// conversion (%d %i %u %x %X %o %c %s %f %F %e %E %g %G, with the flags
// "-+ #0", a width and a precision of at most 3 digits each, and length
// modifiers such as "l" that change nothing) is filled with the value,
// converted to the conversion's kind:
//   integer  -> %d %u %x %o as itself, %f %e %g as a real, %s its digits,
//               %c the character of that code (nothing for a control code);
//   real     -> %d %u %x %o truncated toward zero, %s the shortest text that
//               reads back as the same number ("12.5");
//   text     -> %s as itself (precision cuts it), %c its first character,
//               %d %u %x %o its leading number and %f %e %g its leading
//               real (0 when it starts with none).
// "%%" is a percent sign; every other character, any conversion that is not
// taken ("*", "%n", a width of four digits) and any further conversion are
// printed as they stand.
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
