// Printer type 4: the ESC/POS bytes of a receipt printer sent raw to a print
// queue of the system's printing system (CUPS), one job per printout, so that
// a receipt printer installed as a queue can be used by its name.
//
// Open(name, 4, ...) checks the queue (it exists, is not stopped, accepts
// jobs), creates the job with one raw document and sends ESC S and the line
// spacing as the ESC/POS printer does; no status query is made. Every
// failure is code 1 with an ERROR line naming the queue and CUPS's message;
// a type other than 4 is code 9. Bytes stream to CUPS as they come. Close
// ends the document and returns 1 only when CUPS accepted the job; a job
// whose bytes did not all reach CUPS is cancelled and Close returns 0.
#pragma once

#include <memory>

#include "tickspool/ESCPrinter.h"

namespace tickspool {

class WinPrinter : public ESCPrinter {
 public:
  int Open(const std::wstring& name, int type, int baud, int dataBits, int stopBits, int parity) override;
};

std::unique_ptr<Printer> MakeWinPrinter();

}  // namespace tickspool
