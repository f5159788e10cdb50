// Printer type 4: the ESC/POS bytes of a receipt printer sent raw to a print
// queue of the system's printing system (CUPS), one job per printout.
#pragma once

#include <memory>

#include "tickspool/Printer.h"

namespace tickspool {

std::unique_ptr<Printer> MakeWinPrinter();

}  // namespace tickspool
