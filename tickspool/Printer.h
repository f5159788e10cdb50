// The printer interface the renderer prints through, and the factory that
// picks the printer class from a task's "printer_type":
//   0 serial port "COMn", 1 parallel port "LPTn", 2 the first USB printer,
//   3 TCP printer at the task's IPv4 address, port 9100 -> ESCPrinter;
//   4 a print queue of the system's printing system, raw ESC/POS -> WinPrinter;
//   5 a print queue, drawn printout -> DrawPrinter.
// A printer object lives for one printout, on its print thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class JsonValue;

namespace tickspool {

struct TextAttributes {
  int left = 0;        // dots from the left margin
  int align = 0;       // 0 left, 1 centre, 2 right
  int style = 0;       // 1 bold, 2 underline, 4 italic, 8 strike-through
  int size = 0;        // size code
  int width = 0;       // dots, width of the text box (drawn printouts)
  int text_align = 0;  // alignment inside the box (drawn printouts)
  std::optional<std::wstring> font;  // face name; none = the default face
};

// An RGB picture, 3 bytes a pixel, rows from the top; transparency already
// blended onto white.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Results of Open.
enum OpenCode : int {
  kOpenOk = 0,
  kOpenDeviceFailed = 1,   // device, port, USB device or print queue cannot be opened
  kOpenConnectFailed = 2,  // TCP connection failed
  kOpenCoverOpen = 3,
  kOpenPaperOut = 4,
  kOpenPrinterError = 5,
  kOpenNoStatus = 6,       // no answer to the status query (or no USB printer)
  kOpenBadType = 9,        // a type the class does not handle, or an exception
};

// A printout: Open, any number of Print.../Cut/WriteRaw, Close. Close's
// result tells whether the printer took every byte: 1 yes (also when nothing
// was open), 0 when a write failed or the last bytes could not be delivered;
// a printout whose Close gives 0 has failed and must be printed again.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual int Open(const std::wstring& /*name*/, int /*type*/, int /*baud*/, int /*dataBits*/, int /*stopBits*/,
                   int /*parity*/) {
    return 0;
  }
  virtual int Close() { return 1; }
  virtual void Cut() {}
  virtual void WriteRaw(const void* /*bytes*/, std::size_t /*length*/) {}
  virtual int MmToDots(int /*mm*/) { return 0; }
  virtual int PrintText(const std::wstring& /*text*/, const TextAttributes& /*attributes*/) { return 0; }
  // Loads the picture file (confined to the program folder, see Picture.h)
  // and prints it with PrintImage.
  virtual int PrintBitmap(const std::wstring& /*path*/, const TextAttributes& /*attributes*/) { return 0; }
  virtual int PrintBarcode(const std::string& /*digits*/, const TextAttributes& /*attributes*/) { return 0; }
  // A picture made in memory (QR codes); PrintBitmap ends here too.
  virtual int PrintImage(const RgbImage& /*image*/, const TextAttributes& /*attributes*/) { return 0; }

  int paperWidth = 80;  // millimetres
};

// Creates the printer of the task's "printer_type" (5 drawn, 4 print queue,
// any other ESC/POS, which refuses types other than 0-3 with code 9), sets its
// paper width from "paper_width" and opens it with "printer" (type 0 also with
// "baud_rate", "num_data_bit", "num_stop_bits", "parity_type"; a missing
// member counts 0). Null when Open did not return 0; `code` gets Open's
// result (9 also for an exception). Logs nothing beyond what Open logs.
std::unique_ptr<Printer> OpenPrinter(const JsonValue& task, int* code = nullptr);

}  // namespace tickspool
