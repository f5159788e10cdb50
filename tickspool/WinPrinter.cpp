// PLACEHOLDER: replaced by the CUPS raw printer.
#include "tickspool/WinPrinter.h"
namespace tickspool {
std::unique_ptr<Printer> MakeWinPrinter() { return std::make_unique<Printer>(); }
}  // namespace tickspool
