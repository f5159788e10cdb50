/*
 * Opens a byte channel to a receipt printer and keeps waits on it bounded, whether the channel is
 * a device file or a TCP connection. The path functions turn a port number or the [PORTS] settings
 * into a device path, and the open functions turn a path or address into a port object that owns
 * its descriptor or connection. Device descriptors are non-blocking, so reads and writes try first
 * and then poll against a deadline fixed at the start of the call. Closing belongs to printing,
 * because it waits for the last bytes and reports whether they went out. The destructors close
 * too, so a port dropped early does not leak.
 */
#include "tickspool/PrinterPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Profile.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "tickspool/ServiceState.h"

namespace tickspool {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time-outs of a device port: a write may take 2 s plus 50 ms per byte, a
// status answer 2 s.
constexpr milliseconds kDeviceWriteConstant{2000};
constexpr milliseconds kDeviceWritePerByte{50};
constexpr milliseconds kDeviceReadTotal{2000};
// TCP: each chunk must be taken within the time-out; the status answer and
// the close are bounded too.
constexpr std::size_t kTcpChunk = 4096;
constexpr milliseconds kTcpChunkTimeout{10000};
constexpr milliseconds kTcpStatusTimeout{3000};
constexpr milliseconds kTcpCloseIdle{5000};
// A device driver without poll support reports "ready" at once; pause
// between retries so a busy port does not spin.
constexpr milliseconds kBusyPause{10};

// Takes the code as a parameter because errno may change before the text is built; code 2, for
// example, reads "2 (No such file or directory)".
std::string ErrnoText(int err) { return std::to_string(err) + " (" + std::strerror(err) + ")"; }

// A write of 100 bytes gets 2,000 + 100 * 50 = 7,000 ms. At the cap of 10,000,000 bytes the result
// is 500,002,000 ms, which still fits the range MsUntil passes on.
milliseconds WriteTimeout(std::size_t length) {
  // Capped, so a huge write cannot overflow the deadline.
  const std::size_t perByte = std::min<std::size_t>(length, 10'000'000);
  return kDeviceWriteConstant + kDeviceWritePerByte * static_cast<long long>(perByte);
}

// Gives poll its time-out. A negative value would make poll wait without end, so a deadline
// already past becomes 0, a check that returns at once. The upper bound keeps the result within an
// int.
int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

// Waits for `events`; the revents, 0 on time-out, -1 on error (errno).
int WaitFor(int fd, short events, Clock::time_point deadline) {
  // A signal can interrupt poll early. The remaining time is computed anew on each round, so
  // repeated signals do not lengthen the wait beyond the deadline.
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MsUntil(deadline));
    // The flags may be POLLERR or POLLHUP without the requested event, as poll reports those
    // unasked. Write and ReadByte do not inspect them; their next system call brings up the actual
    // error.
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// A device file: serial port, parallel port or USB printer.
class DevicePort final : public PrinterPort {
 public:
  // Takes over the descriptor, which must be open in non-blocking mode. The tty flag decides how
  // Close waits for the last bytes.
  DevicePort(int fd, std::string description, bool tty)
      : fd_(fd), description_(std::move(description)), tty_(tty) {}
  // The call is qualified because virtual dispatch no longer reaches derived classes in a
  // destructor. After an explicit Close the descriptor is -1 and this does nothing.
  ~DevicePort() override { DevicePort::Close(); }

  // Tries to write first and waits only when the driver takes nothing, continuing after each
  // partial write at the first byte not yet taken. A closed port accepts 0 bytes.
  std::size_t Write(const void* bytes, std::size_t length) override {
    if (fd_ < 0) return 0;
    // One deadline covers the whole call and partial progress does not move it. It is checked only
    // when the driver takes nothing, so a write that keeps advancing is not cut off.
    const auto deadline = Clock::now() + WriteTimeout(length);
    const char* p = static_cast<const char*>(bytes);
    std::size_t done = 0;
    bool waited = false;
    while (done < length) {
      ssize_t n = ::write(fd_, p + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        // Progress clears the flag, so the next time the device is full the code goes straight to
        // poll without the pause.
        waited = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // Saved first, because building the log line may itself change errno.
        const int err = errno;
        LOG4CPLUS_ERROR(g_Logger, "WriteFile Failed, GetLastError=" << ErrnoText(err) << " on " << description_
                                                                    << ", " << done << " of " << length
                                                                    << " bytes written");
        return done;
      }
      // Full (or a driver that took nothing): wait for room, within the time-out.
      if (Clock::now() >= deadline) {
        LOG4CPLUS_ERROR(g_Logger, "WriteFile Failed, GetLastError=" << ErrnoText(ETIMEDOUT) << " on " << description_
                                                                    << ": the printer took " << done << " of "
                                                                    << length << " bytes");
        return done;
      }
      // The last wait ended and the write still took nothing, so poll alone cannot be relied on to
      // slow the loop.
      if (waited) std::this_thread::sleep_for(kBusyPause);
      // A time-out (0) is not handled here: the loop tries one more write, and the deadline check
      // above then ends the call with the count so far.
      if (WaitFor(fd_, POLLOUT, deadline) < 0) {
        const int err = errno;
        LOG4CPLUS_ERROR(g_Logger, "WriteFile Failed, GetLastError=" << ErrnoText(err) << " (poll) on " << description_);
        return done;
      }
      waited = true;
    }
    // Reached only when the whole write was taken; WaitWritten sizes its wait from this length.
    lastWrite_ = length;
    return done;
  }

  // Reads before looking at the clock, so a byte that is already waiting is returned even with a
  // time-out of 0. Running out of time is an ordinary result and is not logged; read and poll
  // errors are.
  std::optional<std::uint8_t> ReadByte(milliseconds timeout) override {
    if (fd_ < 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    bool waited = false;
    for (;;) {
      std::uint8_t b = 0;
      ssize_t n = ::read(fd_, &b, 1);
      if (n == 1) return b;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        LOG4CPLUS_ERROR(g_Logger, "ReadFile Failed, GetLastError=" << ErrnoText(errno) << " on " << description_);
        return std::nullopt;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      // With VMIN and VTIME at 0 a serial line can return 0 bytes to mean "nothing yet". That is
      // not taken as the end of the input but retried after a pause until the deadline.
      if (waited || n == 0) std::this_thread::sleep_for(kBusyPause);
      if (WaitFor(fd_, POLLIN, deadline) < 0) {
        LOG4CPLUS_ERROR(g_Logger, "ReadFile Failed, GetLastError=" << ErrnoText(errno) << " (poll) on " << description_);
        return std::nullopt;
      }
      waited = true;
    }
  }

  milliseconds StatusTimeout() const override { return kDeviceReadTotal; }

  // The order matters: the output is drained and the exclusive mode lifted while the descriptor is
  // still valid, and only then is it closed. A failed TIOCNXCL does not change the result, since
  // the printed bytes do not depend on it. Calling this again returns true at once.
  bool Close() override {
    if (fd_ < 0) return true;
    bool ok = tty_ ? DrainTty() : WaitWritten();
    if (tty_ && ::ioctl(fd_, TIOCNXCL) < 0) {
      LOG4CPLUS_DEBUG(g_Logger, "TIOCNXCL " << description_ << ": " << std::strerror(errno));
    }
    if (::close(fd_) < 0) {
      LOG4CPLUS_ERROR(g_Logger, "CloseHandle " << description_ << " failed, GetLastError=" << ErrnoText(errno));
      ok = false;
    }
    // Cleared even when close failed, because Linux releases the descriptor anyway. A second close
    // could hit an unrelated file that has since received the same number.
    fd_ = -1;
    return ok;
  }

  const std::string& Description() const override { return description_; }

 private:
  // Waits until the serial line has sent what is queued, within the write
  // time-out; what is left then is dropped, so the close cannot hang.
  bool DrainTty() {
    int queued = 0;
    // A driver that cannot tell its queue length gives nothing to wait for, so the line counts as
    // drained.
    if (::ioctl(fd_, TIOCOUTQ, &queued) < 0) {
      LOG4CPLUS_DEBUG(g_Logger, "TIOCOUTQ " << description_ << ": " << std::strerror(errno));
      return true;
    }
    // The time allowed follows what is still queued, not what was written: 40 bytes left give
    // 2,000 + 40 * 50 = 4,000 ms.
    const auto deadline = Clock::now() + WriteTimeout(static_cast<std::size_t>(std::max(queued, 0)));
    while (queued > 0) {
      if (Clock::now() >= deadline) {
        LOG4CPLUS_ERROR(g_Logger, "Close " << description_ << ": " << queued
                                           << " bytes were not sent in time and are dropped");
        if (::tcflush(fd_, TCOFLUSH) < 0) {
          LOG4CPLUS_ERROR(g_Logger, "tcflush " << description_ << " failed: " << std::strerror(errno));
        }
        return false;
      }
      std::this_thread::sleep_for(kBusyPause);
      if (::ioctl(fd_, TIOCOUTQ, &queued) < 0) return true;
    }
    return true;
  }

  // A USB printer reports writable once its last transfer has completed.
  bool WaitWritten() {
    // For devices not treated as a terminal there is no queue length to ask for, so writability
    // stands in for "taken". The wait is sized by the last completed write, or 2 s when there was
    // none.
    const int ev = WaitFor(fd_, POLLOUT, Clock::now() + WriteTimeout(lastWrite_));
    if (ev == 0) {
      LOG4CPLUS_ERROR(g_Logger, "Close " << description_ << ": the printer did not take the last bytes in time");
      return false;
    }
    if (ev < 0) {
      LOG4CPLUS_ERROR(g_Logger, "Close " << description_ << " (poll) failed: " << std::strerror(errno));
      return false;
    }
    return true;
  }

  // Owned by this object; -1 once closed, which Write, ReadByte and Close test first.
  int fd_;
  std::string description_;
  bool tty_;
  std::size_t lastWrite_ = 0;
};

// Drives one connected TCP client. Here the time-out applies to each chunk rather than to the
// whole write, so a long picture may take longer in total as long as its chunks get through.
class TcpPort final : public PrinterPort {
 public:
  TcpPort(net::TcpClient client, std::string description)
      : client_(std::move(client)), description_(std::move(description)) {}
  ~TcpPort() override { TcpPort::Close(); }

  // Sends 10,000 bytes as chunks of 4,096, 4,096 and 1,808. When a chunk fails, the count returned
  // covers only the chunks before it, even if part of the failed one had left.
  std::size_t Write(const void* bytes, std::size_t length) override {
    const char* p = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < length) {
      const std::size_t chunk = std::min(kTcpChunk, length - done);
      const net::SocketResult r = client_.SendAll(p + done, chunk, kTcpChunkTimeout);
      if (r != net::SocketResult::Ok) {
        LOG4CPLUS_ERROR(g_Logger, "WriteFile Failed, GetLastError=" << net::ToString(r) << " ("
                                                                    << client_.LastError() << ") to " << description_
                                                                    << ", " << done << " of " << length
                                                                    << " bytes written");
        return done;
      }
      done += chunk;
    }
    return done;
  }

  std::optional<std::uint8_t> ReadByte(milliseconds timeout) override {
    std::uint8_t b = 0;
    std::size_t got = 0;
    const net::SocketResult r = client_.Receive(&b, 1, got, timeout);
    if (r == net::SocketResult::Ok && got == 1) return b;
    // Silence from the printer is expected and stays out of the log. Other outcomes are logged,
    // including an Ok that delivered no byte.
    if (r != net::SocketResult::TimedOut) {
      LOG4CPLUS_ERROR(g_Logger, "Receive from " << description_ << " failed: " << net::ToString(r) << " ("
                                                << client_.LastError() << ")");
    }
    return std::nullopt;
  }

  milliseconds StatusTimeout() const override { return kTcpStatusTimeout; }

  // A client that is no longer open counts as closed well, so the call from the destructor after a
  // normal close is harmless. Otherwise the result tells whether the shutdown finished within its
  // time-out.
  bool Close() override {
    if (!client_.IsOpen()) return true;
    const net::SocketResult r = client_.Shutdown(kTcpCloseIdle);
    if (r == net::SocketResult::Ok) return true;
    LOG4CPLUS_ERROR(g_Logger, "Close " << description_ << ": the last bytes may not have reached the printer: "
                                       << net::ToString(r) << " (" << client_.LastError() << ")");
    return false;
  }

  const std::string& Description() const override { return description_; }

 private:
  net::TcpClient client_;
  std::string description_;
};

std::string PortsSetting(const std::wstring& key, const std::string& fallback) {
  std::optional<std::wstring> value = ReadPrivateProfileValue(kPortsSection, key, kConfigFile);
  // An empty value counts like a missing key, so a blank entry in the settings keeps the default
  // device.
  if (!value || value->empty()) return fallback;
  return text::ToUtf8(*value);
}

// Applies the settings to a serial line; problems are logged and the line
// is used as it is.
void ApplySerialSettings(int fd, const SerialSettings& s, const std::string& description) {
  // Starts from the line's present settings, because ConfigureSerialTermios changes only some of
  // the flags and the others must be kept.
  termios tio{};
  if (::tcgetattr(fd, &tio) < 0) {
    LOG4CPLUS_ERROR(g_Logger, "GetCommState Fail: " << description << ": " << ErrnoText(errno));
    return;
  }
  ConfigureSerialTermios(tio, s, description);
  if (::tcsetattr(fd, TCSANOW, &tio) < 0) {
    LOG4CPLUS_ERROR(g_Logger, "SetCommState " << description << " failed: " << ErrnoText(errno));
  }
}

// O_NONBLOCK keeps the open from waiting for a carrier signal, and DevicePort relies on it for its
// deadlines. O_CLOEXEC keeps programs started by this process from inheriting the port. Reading is
// requested as well, for the status answer.
int OpenDevice(const std::string& path, const std::string& name, const std::string& description) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    LOG4CPLUS_ERROR(g_Logger, (name == "USB" ? std::string("Open USB") : "Open " + description)
                                  << " failed! GetLastError=" << ErrnoText(err)
                                  << (name == "USB" ? " on " + path : std::string()));
  }
  return fd;
}

}  // namespace

// With prefix "COM", "com12" gives 12 and "COM007" gives 7. "COM", "COM0", "COM256" and "COM1x"
// give 0, which is therefore free to mean "not such a port".
int PortNumber(const std::wstring& name, const wchar_t* prefix) {
  const std::wstring_view p(prefix);
  // At least one and at most three characters may follow the prefix. This keeps the sum below
  // within 999, so it cannot overflow.
  if (name.size() <= p.size() || name.size() > p.size() + 3) return 0;
  if (!text::EqualsNoCase(std::wstring_view(name).substr(0, p.size()), p)) return 0;
  int n = 0;
  for (std::size_t i = p.size(); i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return 0;
    n = n * 10 + (name[i] - L'0');
  }
  return n >= 1 && n <= 255 ? n : 0;
}

// Port names count from 1 and Linux devices from 0, so COM3 becomes /dev/ttyS2. The number must be
// at least 1, as a non-zero result of PortNumber is.
std::string SerialDevicePath(int n) {
  return PortsSetting(L"COM" + std::to_wstring(n), "/dev/ttyS" + std::to_string(n - 1));
}

std::string ParallelDevicePath(int n) {
  return PortsSetting(L"LPT" + std::to_wstring(n), "/dev/lp" + std::to_string(n - 1));
}

// A configured path wins and is returned without checking that it exists; a wrong one shows up
// when the device is opened.
std::string UsbPrinterPath() {
  std::string configured = PortsSetting(L"USB", "");
  if (!configured.empty()) return configured;
  std::vector<std::pair<int, std::string>> found;
  // With the error code a missing /dev/usb ends the search quietly instead of throwing, and the
  // result is an empty path.
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/dev/usb", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() < 3 || file.compare(0, 2, "lp") != 0) continue;
    if (!std::all_of(file.begin() + 2, file.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // At most six digits remain after "lp", so the conversion to int below cannot overflow and
    // throw.
    if (file.size() > 8) continue;
    found.emplace_back(std::stoi(file.substr(2)), it->path().string());
  }
  if (found.empty()) return {};
  // Sorted by number rather than by name, so lp2 comes before lp10.
  std::sort(found.begin(), found.end());
  return found.front().second;
}

// The B constants are termios codes, not the rates themselves, so a rate cannot be handed to
// cfsetispeed as a number.
std::optional<unsigned> BaudConstant(int baudRate) {
  switch (baudRate) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
  }
}

void ConfigureSerialTermios(termios& tio, const SerialSettings& s, const std::string& description) {
  // Raw: no CR added to LF, no flow control characters, no echo, so picture
  // data reaches the printer exactly as sent. The hardware handshake is left
  // as the port has it (tasks give no flow control that is used).
  ::cfmakeraw(&tio);
  // CLOCAL ignores the modem status lines, so a printer cable without carrier detect still works;
  // CREAD turns the receiver on for status answers.
  tio.c_cflag |= CLOCAL | CREAD;
  // With both at 0 a read returns at once with whatever is there. The waiting is left to ReadByte
  // and its deadline.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  // Zero must skip this step: a speed of B0 asks the driver to hang up the line.
  if (s.baudRate != 0) {
    std::optional<unsigned> speed = BaudConstant(s.baudRate);
    if (!speed) {
      LOG4CPLUS_WARN(g_Logger, "Baud rate " << s.baudRate << " of " << description
                                            << " is not supported; 9600 is used");
      speed = B9600;
    }
    ::cfsetispeed(&tio, static_cast<speed_t>(*speed));
    ::cfsetospeed(&tio, static_cast<speed_t>(*speed));
  }

  // The sizes share one bit field, and cfmakeraw has just set it to 8 bits. Without clearing it,
  // adding CS7 would leave CS8 in place.
  tio.c_cflag &= ~CSIZE;
  switch (s.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 0:
    case 8: tio.c_cflag |= CS8; break;
    default:
      LOG4CPLUS_WARN(g_Logger, "Data bits " << s.dataBits << " of " << description << " are not 5-8; 8 are used");
      tio.c_cflag |= CS8;
  }

  switch (s.stopBits) {
    case 0: tio.c_cflag &= ~CSTOPB; break;
    case 1:  // one and a half: Linux has none, two are nearest
    case 2: tio.c_cflag |= CSTOPB; break;
    default:
      LOG4CPLUS_WARN(g_Logger, "Stop bits code " << s.stopBits << " of " << description << " is not 0-2; 1 is used");
      tio.c_cflag &= ~CSTOPB;
  }

  // All three bits are cleared because cfmakeraw drops only PARENB. A line left in mark parity
  // would otherwise keep CMSPAR and turn even parity into space parity.
  tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (s.parity) {
    case 0: break;
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;  // mark
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;           // space
    default:
      LOG4CPLUS_WARN(g_Logger, "Parity code " << s.parity << " of " << description << " is not 0-4; none is used");
  }
}

// The port is claimed before its settings are touched. Failing to claim it is logged at debug
// level and printing goes on.
std::unique_ptr<PrinterPort> OpenSerialPort(const std::string& path, const SerialSettings& settings,
                                            const std::string& name) {
  const std::string description = name + " (" + path + ")";
  const int fd = OpenDevice(path, name, description);
  if (fd < 0) return nullptr;
  // Not shared while we print: another program's bytes would land in ours.
  if (::ioctl(fd, TIOCEXCL) < 0) {
    LOG4CPLUS_DEBUG(g_Logger, "TIOCEXCL " << description << ": " << std::strerror(errno));
  }
  ApplySerialSettings(fd, settings, description);
  // The configured path may name something other than a terminal, so the descriptor itself is
  // asked which kind of wait Close should use.
  return std::make_unique<DevicePort>(fd, description, ::isatty(fd) == 1);
}

// Passes false for the terminal flag, so Close waits by polling for room and skips the serial
// ioctls. No line settings are applied.
std::unique_ptr<PrinterPort> OpenDevicePort(const std::string& path, const std::string& name) {
  const std::string description = name + " (" + path + ")";
  const int fd = OpenDevice(path, name, description);
  if (fd < 0) return nullptr;
  return std::make_unique<DevicePort>(fd, description, false);
}

std::unique_ptr<PrinterPort> ConnectTcpPort(const std::string& ipv4, std::uint16_t port,
                                            std::chrono::milliseconds timeout) {
  const std::string description = ipv4 + ":" + std::to_string(port);
  net::TcpClient client;
  const net::SocketResult r = client.Connect(ipv4, port, timeout);
  if (r == net::SocketResult::BadAddress) {
    LOG4CPLUS_ERROR(g_Logger, "Printer address \"" << ipv4 << "\" is not a dotted IPv4 address");
    return nullptr;
  }
  if (r != net::SocketResult::Ok) {
    LOG4CPLUS_ERROR(g_Logger, "Connect " << description << " failed: " << net::ToString(r) << " ("
                                         << client.LastError() << ")");
    return nullptr;
  }
  // The connection moves into the port, which closes it from here on.
  return std::make_unique<TcpPort>(std::move(client), description);
}

}  // namespace tickspool
