/*
 * Turns a task's JSON into an opened printer that the caller owns, or null with a result code. The
 * class follows from the type number, the paper width is set, and Open then decides whether the
 * object is handed out or destroyed.
 */
#include "tickspool/Printer.h"

#include <cerrno>
#include <exception>

#include "json/JsonValue.h"
#include "tickspool/DrawPrinter.h"
#include "tickspool/ESCPrinter.h"
#include "tickspool/ServiceState.h"
#include "tickspool/WinPrinter.h"

namespace tickspool {

std::unique_ptr<Printer> OpenPrinter(const JsonValue& task, int* code) {
  int result = kOpenBadType;
  try {
    const int type = task[L"printer_type"].AsInt();
    const JsonValue& printer = task[L"printer"];
    // A "printer" that is not a string gives an empty name, and Open is still called with it.
    const std::wstring name = printer.IsString() ? printer.AsString() : std::wstring();

    std::unique_ptr<Printer> p;
    if (type == 5) {
      p = MakeDrawPrinter();
    } else if (type == 4) {
      p = MakeWinPrinter();
    } else {
      p = std::make_unique<ESCPrinter>();
    }
    // Before opening: the opening sends the line spacing of the width.
    p->paperWidth = task[L"paper_width"].AsInt();
    if (type == 0) {
      result = p->Open(name, 0, task[L"baud_rate"].AsInt(), task[L"num_data_bit"].AsInt(),
                       task[L"num_stop_bits"].AsInt(), task[L"parity_type"].AsInt());
    } else {
      result = p->Open(name, type, 0, 0, 0, 0);
    }
    if (code) *code = result;
    if (result == kOpenOk) return p;
    return nullptr;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ") in OpenPrinter");
  } catch (...) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " in OpenPrinter");
  }
  // Reached only after an exception, which may have come before the code was stored above.
  if (code) *code = kOpenBadType;
  return nullptr;
}

}  // namespace tickspool
