// How bytes reach a receipt printer: a serial port, a parallel port, a USB
// printer-class device or a TCP connection to port 9100. The ESC/POS printer
// talks to one PrinterPort and never knows which; another transport (a print
// queue of the printing system) plugs in as one more PrinterPort.
//
// Every wait is bounded, so a silent or jammed printer holds only its own
// print thread, for seconds, never for ever:
//   serial/parallel/USB writes  2,000 ms + 50 ms per byte of the write
//   serial/parallel/USB reads   2,000 ms (the status answer)
//   TCP connect 3 s, each write 10 s per 4 KB without progress, status read 3 s,
//   close: up to 5 s without progress for the peer to take the last bytes.
// Every failing system call is logged at ERROR with the device (or address)
// and strerror.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tickspool {

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // Writes every byte, waiting at most the port's write time-out. Returns the
  // number of bytes the port accepted: less than `length` means the write
  // failed (already logged).
  virtual std::size_t Write(const void* bytes, std::size_t length) = 0;

  // One byte from the printer (the status answer); nullopt when none came
  // within the time-out or the read failed (logged at ERROR when it failed).
  virtual std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout) = 0;

  // Time a status answer may take on this port.
  virtual std::chrono::milliseconds StatusTimeout() const = 0;

  // Hands the last bytes to the printer (bounded) and closes. False when
  // bytes may not have reached the printer or the close failed (logged).
  // The port is closed afterwards either way.
  virtual bool Close() = 0;

  // The device path or address, for log lines.
  virtual const std::string& Description() const = 0;
};

// Settings of a serial port, with the codes the task gives (the Windows
// numbers of the kitchen display's device rows).
struct SerialSettings {
  int baudRate = 0;  // 9600, 19200 ...; 0 keeps the port's current speed
  int dataBits = 0;  // 5-8; 0 means 8
  int stopBits = 0;  // 0 one, 1 one and a half (two on Linux), 2 two
  int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
};

// "COM3" -> 3, "LPT1" -> 1 (prefix in any case, then only decimal digits,
// 1-255); 0 for every other name.
int PortNumber(const std::wstring& name, const wchar_t* prefix);

// The device of a port, from ./config.ini section [PORTS]: key "COMn"
// (default /dev/ttyS(n-1)), "LPTn" (default /dev/lp(n-1)).
std::string SerialDevicePath(int n);
std::string ParallelDevicePath(int n);
// [PORTS] "USB", else the first /dev/usb/lp* in number order; empty when
// there is none.
std::string UsbPrinterPath();

// The port settings from a baud rate code: the termios speed, or nullopt
// when Linux has none for it.
std::optional<unsigned> BaudConstant(int baudRate);

// The line settings: raw mode (cfmakeraw: no LF -> CR LF, no XON/XOFF, no
// echo; the RTS/CTS handshake is left as the port has it, tasks carry no flow
// control that is used), then the speed (0 keeps the line's; a rate Linux
// has no constant for is logged and 9600 used), data bits, stop bits (one
// and a half become two: Linux has no 1.5) and parity (mark and space with
// CMSPAR). Codes out of range are logged and the default used.
void ConfigureSerialTermios(termios& tio, const SerialSettings& settings, const std::string& description);

// Opens a serial device in raw mode with the settings (O_NOCTTY, exclusive
// while open). nullptr (logged) when the device cannot be opened; settings
// that cannot be read or written are logged and the port is used as it is.
// `name` ("COM3") goes into the log lines with the path.
std::unique_ptr<PrinterPort> OpenSerialPort(const std::string& path, const SerialSettings& settings,
                                            const std::string& name);

// Opens a parallel or USB printer device for reading and writing. nullptr
// (logged) when it cannot be opened.
std::unique_ptr<PrinterPort> OpenDevicePort(const std::string& path, const std::string& name);

// Connects to a printer at a dotted IPv4 address. nullptr (logged) when the
// address is none or the connection fails within the time-out.
std::unique_ptr<PrinterPort> ConnectTcpPort(const std::string& ipv4, std::uint16_t port,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(3));

inline constexpr std::uint16_t kPrinterTcpPort = 9100;
inline constexpr wchar_t kPortsSection[] = L"PORTS";

}  // namespace tickspool
