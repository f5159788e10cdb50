// PLACEHOLDER: replaced by the printer factory.
#include "tickspool/Printer.h"
namespace tickspool {
std::unique_ptr<Printer> OpenPrinter(const JsonValue&, int* code) {
  if (code) *code = kOpenBadType;
  return nullptr;
}
}  // namespace tickspool
