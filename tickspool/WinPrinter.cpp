#include "tickspool/WinPrinter.h"

#include <cups/cups.h>

#include <cerrno>
#include <exception>

#include "platform/Text.h"
#include "tickspool/CupsQueue.h"
#include "tickspool/ServiceState.h"

namespace tickspool {
namespace {

// The print queue as the ESC/POS printer's connection: the bytes go into the
// job's document; Close ends it and reports whether CUPS took the job.
class CupsJobPort : public PrinterPort {
 public:
  explicit CupsJobPort(std::unique_ptr<CupsQueue> queue)
      : queue_(std::move(queue)), description_("print queue \"" + queue_->name() + "\"") {}
  ~CupsJobPort() override { queue_->Close(); }

  std::size_t Write(const void* bytes, std::size_t length) override {
    if (failed_) return 0;  // the document is already incomplete
    if (!queue_->Write(bytes, length)) {
      failed_ = true;
      return 0;
    }
    return length;
  }
  // A print queue has no way back from the printer.
  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds) override { return std::nullopt; }
  std::chrono::milliseconds StatusTimeout() const override { return std::chrono::milliseconds(0); }
  bool Close() override {
    const bool accepted = !failed_ && queue_->FinishJob();
    queue_->Close();  // cancels the job when it did not complete
    return accepted;
  }
  const std::string& Description() const override { return description_; }

 private:
  std::unique_ptr<CupsQueue> queue_;
  std::string description_;
  bool failed_ = false;
};

}  // namespace

int WinPrinter::Open(const std::wstring& name, int type, int, int, int, int) {
  try {
    printerType_ = type;
    currentAlign_ = currentSize_ = currentStyle_ = -1;
    Close();
    if (type != 4) {
      LOG4CPLUS_ERROR(g_Logger, "Open " << TV_W(name) << " failed! Printer type " << type
                                        << " is not a raw print queue");
      return kOpenBadType;
    }
    auto queue = std::make_unique<CupsQueue>();
    if (!queue->Open(name) || !queue->StartJob("POS", CUPS_FORMAT_RAW)) return kOpenDeviceFailed;
    AttachPort(std::make_unique<CupsJobPort>(std::move(queue)));
    if (!Initialise()) {
      Close();  // cancels the job
      return kOpenDeviceFailed;
    }
    return kOpenOk;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " (" << e.what() << ") opening "
                                                              << TV_W(name));
  } catch (...) {
    LOG4CPLUS_ERROR(g_Logger, "Catch Exception GetLastError=" << errno << " opening " << TV_W(name));
  }
  Close();
  return kOpenBadType;
}

std::unique_ptr<Printer> MakeWinPrinter() { return std::make_unique<WinPrinter>(); }

}  // namespace tickspool
