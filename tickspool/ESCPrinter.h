// The ESC/POS receipt printer (printer types 0-3): texts, pictures and bar
// codes turned into ESC/POS commands and sent through a PrinterPort (serial,
// parallel, USB or TCP, see PrinterPort.h).
//
// Open(name, type, baud, dataBits, stopBits, parity):
//   type 0, 1  name "COMn" (serial, with the settings) or "LPTn" (parallel),
//              the device taken from [PORTS] of ./config.ini; any other name
//              is never opened: ERROR, code 1
//   type 2     the USB printer ([PORTS] USB, else the first /dev/usb/lp*);
//              none gives 6, a found one skips the status query
//   type 3     name = dotted IPv4 address, port 9100 (port `baud` when > 0);
//              connection failure 2
//   other      9
// then the status query DLE EOT 2: no answer (or 0) 6, bit 0x04 cover open 3,
// 0x20 paper end 4, 0x40 error 5 (the connection is closed again); then ESC S
// and the line spacing of the paper width (ESC 3 0 for 40 mm, 20 for 76 mm,
// 30 otherwise), sent again after every picture (its bands go at ESC 3 24).
// 0 = ready.
//
// Every byte goes out through Write. A write the printer did not take is
// logged and remembered: the Print... operation that made it returns 0 and
// Close returns 0, so the printout counts as failed and is printed again.
//
// Reusing it for another transport (the print queue printer, type 4): derive
// from ESCPrinter and replace only how bytes go out, in one of two ways:
//   1. Bring a PrinterPort: override Open to open your transport, wrap it in
//      a PrinterPort (Write / ReadByte / Close / Description) and call
//      AttachPort(std::move(port)), then Initialise(). Close(), Write(),
//      WriteString() and every Print... operation then use it unchanged;
//      QueryStatus() works when your port can read.
//   2. Or override Write(bytes, length) (returning the bytes taken; call
//      NoteWriteFailure() when they were not all taken) together with Open
//      and Close.
// Texts, modes, pictures, bar codes, the cut and MmToDots stay as they are.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tickspool/EscPosCommands.h"
#include "tickspool/Printer.h"
#include "tickspool/PrinterPort.h"

namespace tickspool {

class ESCPrinter : public Printer, public EscPosCommands {
 public:
  ESCPrinter();
  ~ESCPrinter() override;
  ESCPrinter(const ESCPrinter&) = delete;
  ESCPrinter& operator=(const ESCPrinter&) = delete;

  int Open(const std::wstring& name, int type, int baud, int dataBits, int stopBits, int parity) override;
  // 1 when the connection closed and every byte since Open reached the
  // printer (also when nothing was open and nothing was written); 0 when
  // bytes were lost.
  int Close() override;
  void Cut() override;  // GS V 66 1: feed and partial cut
  void WriteRaw(const void* bytes, std::size_t length) override;
  int MmToDots(int mm) override;  // mm x 180 / 25.4, truncated
  int PrintText(const std::wstring& text, const TextAttributes& attributes) override;
  int PrintBitmap(const std::wstring& path, const TextAttributes& attributes) override;
  int PrintBarcode(const std::string& digits, const TextAttributes& attributes) override;
  int PrintImage(const RgbImage& image, const TextAttributes& attributes) override;

  // Sends 8-bit text, repeating the write until every byte is taken: 1, or
  // 0 when a write failed.
  virtual int WriteString(const std::string& bytes);

  // To the attached port; 0 (logged) when none is open.
  std::size_t Write(const void* bytes, std::size_t length) override;

  bool IsOpen() const { return port_ != nullptr; }
  int PrinterType() const { return printerType_; }
  static constexpr int kDotsPerInch = 180;

 protected:
  // Takes an open port as the printer's connection (replacing one held).
  void AttachPort(std::unique_ptr<PrinterPort> port);
  PrinterPort* Port() const { return port_.get(); }
  // DLE EOT 2 and the answer: 0 ready, else 3, 4, 5 or 6 (logged). The
  // connection stays open; the caller closes it on a fault.
  int QueryStatus();
  // ESC S, then the paper width's line spacing; false when not written.
  // Pictures set their own spacing and then send this one again.
  bool Initialise();
  // Marks the printout as failed (bytes lost); Close then returns 0.
  void NoteWriteFailure() { writeFailed_ = true; }
  bool WriteFailed() const { return writeFailed_; }

  int printerType_ = -1;
  // Last modes sent; -1 until the first text of the printout.
  int currentAlign_ = -1;
  int currentSize_ = -1;
  int currentStyle_ = -1;
  // The line spacing of the set-up (ESC 3 n).
  int lineSpacing_ = LineSpacingForPaper(80);

 private:
  int OpenPort(const std::wstring& name, int type, int baud, int dataBits, int stopBits, int parity);
  // The printer's code page; an unknown one is logged once and GBK used.
  std::string ToPrinterBytes(const std::wstring& text);

  std::unique_ptr<PrinterPort> port_;
  bool writeFailed_ = false;
};

}  // namespace tickspool
