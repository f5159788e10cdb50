// PLACEHOLDER: replaced by the drawing printer.
#include "tickspool/DrawPrinter.h"
namespace tickspool {
std::unique_ptr<Printer> MakeDrawPrinter() { return std::make_unique<Printer>(); }
}  // namespace tickspool
