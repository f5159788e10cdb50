/*
 * Sends a printout to an ESC/POS printer through one PrinterPort, which the object owns from Open
 * or AttachPort until it is closed or replaced. Open picks the port by printer type, asks types 0,
 * 1 and 3 for their status and sends the starting settings; the print methods then turn texts,
 * pictures and bar codes into printer commands. Text and raw bytes pass through Write, which
 * records a failure in writeFailed_, and Close folds that into its result. The alignment, size and
 * style last requested are remembered, so that a text repeating them sends no new command.
 */
#include "tickspool/ESCPrinter.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/Text.h"
#include "tickspool/Picture.h"
#include "tickspool/ServiceState.h"

namespace tickspool {

namespace {

// Answer bits of DLE EOT 2 (offline cause status).
constexpr std::uint8_t kStatusCoverOpen = 0x04;
constexpr std::uint8_t kStatusPaperEnd = 0x20;
constexpr std::uint8_t kStatusError = 0x40;

// The high four bits pick the first digit and the low four the second: 0x24 gives "0x24".
std::string HexByte(std::uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 0x0F];
}

}  // namespace

ESCPrinter::ESCPrinter() = default;

ESCPrinter::~ESCPrinter() {
  // The class is named because a virtual call in a destructor does not reach a derived class's
  // override.
  if (port_) ESCPrinter::Close();
}

// Takes ownership of the port; one that is already attached is closed first. No status query or
// initialisation is sent here, unlike in Open.
void ESCPrinter::AttachPort(std::unique_ptr<PrinterPort> port) {
  if (port_) port_->Close();
  port_ = std::move(port);
}

// Returns kOpenOk with the port held, or another code with no port held. An exception on the way
// ends in kOpenBadType.
int ESCPrinter::Open(const std::wstring& name, int type, int baud, int dataBits, int stopBits, int parity) {
  try {
    printerType_ = type;
    writeFailed_ = false;
    // No setting is known yet on a new connection; -1 makes the first text send its alignment,
    // size and style, even when these are 0.
    currentAlign_ = currentSize_ = currentStyle_ = -1;
    const int code = OpenPort(name, type, baud, dataBits, stopBits, parity);
    if (code != kOpenOk) {
      // The port can be open although the code is not kOpenOk, for example when the status query
      // reported paper out, so it is released here.
      if (port_) {
        port_->Close();
        port_.reset();
      }
      return code;
    }
    if (!Initialise()) {
      LOG4CPLUS_ERROR(g_Logger, "Open " << TV_W(name) << " failed: the printer did not take the initialisation");
      port_->Close();
      port_.reset();
      return kOpenDeviceFailed;
    }
    return kOpenOk;
  } catch (const std::exception& e) {
    // Saved at once, since building the log line can change errno.
    const int err = errno;
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << err << " (" << e.what() << ") opening "
                                                              << TV_W(name));
  } catch (...) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " opening " << TV_W(name));
  }
  if (port_) {
    port_->Close();
    port_.reset();
  }
  return kOpenBadType;
}

// Sets port_ and returns the open code. On a bad status it leaves port_ set, and Open does the
// closing.
int ESCPrinter::OpenPort(const std::wstring& name, int type, int baud, int dataBits, int stopBits, int parity) {
  const std::string label = text::ToUtf8(name);
  switch (type) {
    case 0:
    case 1: {
      // The name only ever selects a port by number: it is never a path.
      if (int n = PortNumber(name, L"COM"); n > 0) {
        SerialSettings settings{baud, dataBits, stopBits, parity};
        port_ = OpenSerialPort(SerialDevicePath(n), settings, label);
      } else if (int n = PortNumber(name, L"LPT"); n > 0) {
        port_ = OpenDevicePort(ParallelDevicePath(n), label);
      } else {
        LOG4CPLUS_ERROR(g_Logger, "Open " << label << " failed! The printer of type " << type
                                          << " must be named COM<number> or LPT<number>");
        return kOpenDeviceFailed;
      }
      if (!port_) return kOpenDeviceFailed;  // logged with the device and the reason
      return QueryStatus();
    }
    case 2: {
      // The name and the serial settings are not used for type 2, and no status is asked: a port
      // that opens counts as ready.
      const std::string path = UsbPrinterPath();
      if (path.empty()) {
        LOG4CPLUS_WARN(g_Logger, "No USB printer found (no /dev/usb/lp* device, no [PORTS] USB in config.ini)");
        return kOpenNoStatus;
      }
      port_ = OpenDevicePort(path, "USB");
      return port_ ? kOpenOk : kOpenDeviceFailed;
    }
    case 3: {
      // For type 3 the baud parameter carries the TCP port: 9100 is used as it is, while 0 or
      // 70000 falls back to kPrinterTcpPort. The name is the host to connect to.
      const std::uint16_t port = baud > 0 && baud <= 65535 ? static_cast<std::uint16_t>(baud) : kPrinterTcpPort;
      port_ = ConnectTcpPort(label, port);
      if (!port_) return kOpenConnectFailed;
      return QueryStatus();
    }
    default:
      LOG4CPLUS_ERROR(g_Logger, "Open " << label << " failed! Printer type " << type << " is not an ESC/POS port");
      return kOpenBadType;
  }
}

int ESCPrinter::QueryStatus() {
  if (!port_) return kOpenNoStatus;
  RealTimeStatus(2);
  const std::optional<std::uint8_t> answer = port_->ReadByte(port_->StatusTimeout());
  const std::string& where = port_->Description();
  // A zero byte counts as no answer, just like a timeout.
  if (!answer || *answer == 0) {
    LOG4CPLUS_WARN(g_Logger, "Printer " << where << " did not answer the status query");
    return kOpenNoStatus;
  }
  const std::uint8_t s = *answer;
  // The first matching bit decides, so the order is a priority: 0x24 has both the cover and the
  // paper bit set and is reported as cover open.
  if (s & kStatusCoverOpen) {
    LOG4CPLUS_WARN(g_Logger, "Printer " << where << ": cover open (status " << HexByte(s) << ")");
    return kOpenCoverOpen;
  }
  if (s & kStatusPaperEnd) {
    LOG4CPLUS_WARN(g_Logger, "Printer " << where << ": paper out (status " << HexByte(s) << ")");
    return kOpenPaperOut;
  }
  if (s & kStatusError) {
    LOG4CPLUS_WARN(g_Logger, "Printer " << where << ": printer error (status " << HexByte(s) << ")");
    return kOpenPrinterError;
  }
  return kOpenOk;
}

bool ESCPrinter::Initialise() {
  // paperWidth must be set before Open. The spacing is kept because PrintImage sends it again
  // after each picture.
  lineSpacing_ = LineSpacingForPaper(paperWidth);
  return StandardMode() && LineSpacing(lineSpacing_);
}

// Returns 1 when the port closed well and no write failed since Open or the last Close, which
// includes the case that nothing was open. The failure mark is cleared for the next printout.
int ESCPrinter::Close() {
  bool delivered = true;
  if (port_) {
    try {
      delivered = port_->Close();
    } catch (...) {
      LOG4CPLUS_DEBUG(g_Logger, "CloseHandle Exception");
      delivered = false;
    }
    port_.reset();
  }
  const bool ok = delivered && !writeFailed_;
  writeFailed_ = false;
  return ok ? 1 : 0;
}

// Returns the number of bytes the port took. Fewer than asked, or no port at all, marks the
// printout as failed until Close or Open clears the mark; zero bytes asked is no failure.
std::size_t ESCPrinter::Write(const void* bytes, std::size_t length) {
  if (length == 0) return 0;
  if (!port_) {
    LOG4CPLUS_ERROR(g_Logger, "WriteFile Failed, GetLastError=" << EBADF << " (" << std::strerror(EBADF)
                                                                << "): no printer connection open");
    writeFailed_ = true;
    return 0;
  }
  const std::size_t n = port_->Write(bytes, length);
  if (n < length) writeFailed_ = true;
  return n;
}

// Goes on after a partial write with the rest: if 60 of 100 bytes are taken, the next call offers
// the other 40. A count of 0 ends the loop, which would otherwise spin forever.
int ESCPrinter::WriteString(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t n = Write(p, left);
    if (n == 0) return 0;  // logged by the port
    p += n;
    left -= n;
  }
  return 1;
}

// The count is dropped here; a failure shows in the result of Close through writeFailed_.
void ESCPrinter::WriteRaw(const void* bytes, std::size_t length) { Write(bytes, length); }

void ESCPrinter::Cut() { CutPaper(1, 1); }

int ESCPrinter::MmToDots(int mm) {
  const double dots = mm * static_cast<double>(kDotsPerInch) / 25.4;
  // Converting a double outside the range of int is undefined, so huge values are clamped before
  // the cast.
  if (dots >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (dots <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(dots);  // toward zero
}

std::string ESCPrinter::ToPrinterBytes(const std::wstring& text) {
  static std::atomic<bool> reported{false};
  std::string out;
  if (text::ToCodePage(text, g_nCodePage, out)) return out;
  // The flag is shared by all printers, and exchange lets one thread win, so the error is logged
  // once per process and not for every text.
  if (!reported.exchange(true)) {
    LOG4CPLUS_ERROR(g_Logger, "[POS] CodePage " << g_nCodePage
                                                << " of config.ini is not a known code page; texts go to the"
                                                   " printers in GBK (936)");
  }
  // Drops whatever the failed conversion may have left, before converting again to 936.
  out.clear();
  text::ToCodePage(text, 936, out);
  return out;
}

int ESCPrinter::PrintText(const std::wstring& text, const TextAttributes& attributes) {
  try {
    bool ok = true;
    if (attributes.align != currentAlign_) {
      currentAlign_ = attributes.align;
      // The command stands before "&& ok" on purpose: with the order turned round, one failed
      // command would keep the following ones from being sent.
      ok = Justification(attributes.align) && ok;
    }
    if (attributes.size != currentSize_) {
      currentSize_ = attributes.size;
      const CharScale scale = SizeCodeScale(attributes.size);
      ok = CharacterSize(scale.doubleWidth ? 1 : 0, scale.doubleHeight ? 1 : 0) && ok;
    }
    if (attributes.style != currentStyle_) {
      // Both modes are set to the new style, so underline after bold is not
      // printed bold as well. Italic and strike-through have no command.
      currentStyle_ = attributes.style;
      // Style 3 turns both modes on, style 1 turns underline off again, and style 4 turns both
      // off.
      ok = Emphasis((attributes.style & 1) ? 1 : 0) && ok;
      ok = Underline((attributes.style & 2) ? 1 : 0) && ok;
    }
    // Not remembered like the modes above: it is sent for each text with a left above 0. With left
    // 0 the text continues at the current position.
    if (attributes.left > 0) ok = AbsolutePosition(attributes.left) && ok;
    const int written = WriteString(ToPrinterBytes(text));
    return ok && written == 1 ? 1 : 0;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ") in PrintText");
  } catch (...) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " in PrintText");
  }
  return 0;
}

int ESCPrinter::PrintBitmap(const std::wstring& path, const TextAttributes& attributes) {
  try {
    std::optional<RgbImage> image = LoadPicture(path);
    if (!image) return 0;  // logged by the loader
    return PrintImage(*image, attributes);
  } catch (...) {
    LOG4CPLUS_DEBUG(g_Logger, "PrintBitmap Exception");
  }
  return 0;
}

int ESCPrinter::PrintImage(const RgbImage& image, const TextAttributes& attributes) {
  try {
    const DotImage dots = ConvertToDots(image);
    if (dots.width <= 0 || dots.height <= 0) {
      LOG4CPLUS_WARN(g_Logger, "Picture of " << image.width << "x" << image.height << " not printed");
      return 0;
    }
    if (dots.width > 0xFFFF) {
      LOG4CPLUS_WARN(g_Logger, "Picture " << dots.width << " dots wide not printed: wider than the printer command allows");
      return 0;
    }
    // The bands go at 24-dot spacing; the texts below get the paper's again.
    if (!RasterImage(dots, attributes.left)) return 0;
    return LineSpacing(lineSpacing_) ? 1 : 0;
  } catch (...) {
    LOG4CPLUS_DEBUG(g_Logger, "PrintBitmap Exception");
  }
  return 0;
}

// Returns 1 for an empty code as well, so a missing number does not fail the printout. Example:
// "12-345" loses the dash, and "12345" gets a leading zero and goes out as "012345".
int ESCPrinter::PrintBarcode(const std::string& digits, const TextAttributes& attributes) {
  std::string code;
  for (char c : digits) {
    if (c >= '0' && c <= '9') code += c;
  }
  if (code.size() != digits.size()) {
    LOG4CPLUS_WARN(g_Logger, "Bar code of " << digits.size() << " characters: the " << digits.size() - code.size()
                                            << " that are not digits are left out");
  }
  if (code.empty()) return 1;  // nothing to print
  if (code.size() % 2 != 0) code.insert(code.begin(), '0');  // interleaved 2 of 5 takes pairs
  return Interleaved2of5(code, attributes.left) ? 1 : 0;
}

}  // namespace tickspool
