// Printer type 5: the printout drawn (fonts, word wrapping, pictures, bar
// codes) and sent as one PDF job to a print queue of the system's printing
// system (CUPS), for printers that do not speak ESC/POS.
#pragma once

#include <memory>

#include "tickspool/Printer.h"

namespace tickspool {

std::unique_ptr<Printer> MakeDrawPrinter();

}  // namespace tickspool
