// Test printers that behave like receipt printers on the wire.
//
// PrinterSink: a network receipt printer at <address>:9100. It accepts one
// connection after another on its own thread, records every byte of each
// connection, and answers the status query DLE EOT 2 (10 04 02) with its
// status byte the moment it reads it, as a real printer does. A connection
// ends when the client closes it (the sink then closes too, so a clean close
// of the client completes) and becomes one entry of Jobs().
//
//   testsupport::PrinterSink sink("127.0.0.21");
//   if (!sink.ok()) GTEST_SKIP() << sink.error();
//   ... print to printer "127.0.0.21", type 3 ...
//   ASSERT_TRUE(sink.WaitForJobs(1, 10s));
//   auto decoded = testsupport::DecodeEscPos(sink.Jobs()[0]);   // EscPosDecoder.h
//
// Tests run in a network namespace of their own (tests/support/netns-run),
// where any 127.0.0.x can be bound at port 9100; outside one, binding fails
// and ok() is false: skip the test with error().
//
// Modes: Answer (the default), Silent (accepts and records, never answers: a
// printer that does not answer the status query), Refuse (nobody listens:
// connections are refused). Options make it pace its reading like a real
// printer (bytes per second, with a small receive buffer so the client feels
// it) or drop a connection with a reset after some bytes (a printer that
// goes away in the middle of a ticket).
//
// PtyPrinter: a serial receipt printer on a pseudo-terminal. SlavePath() is
// the device to put in config.ini [PORTS] COMn; it records what arrives on
// the line and answers DLE EOT 2 like the sink. It keeps the slave end open
// itself, so SlaveSettings() shows the line settings the program under test
// set. The slave starts as a fresh terminal (cooked, with LF -> CR LF output
// processing, as a serial port is after boot), so a program that forgets raw
// mode shows it in the bytes; Options::rawSlave makes it raw from the start.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Answers to DLE EOT 2 (offline cause status; bits 0x02 and 0x10 are always set).
inline constexpr std::uint8_t kPrinterReady = 0x12;
inline constexpr std::uint8_t kPrinterCoverOpen = 0x16;  // 0x04
inline constexpr std::uint8_t kPrinterPaperEnd = 0x32;   // 0x20
inline constexpr std::uint8_t kPrinterError = 0x52;      // 0x40

class PrinterSink {
 public:
  enum class Mode { Answer, Silent, Refuse };
  struct Options {
    Mode mode = Mode::Answer;
    std::uint8_t status = kPrinterReady;
    // Reading pace in bytes per second; 0 reads as fast as bytes come.
    std::size_t bytesPerSecond = 0;
    // Drop each connection with a reset once it has sent this many bytes.
    std::optional<std::size_t> resetAfter;
    std::uint16_t port = 9100;
  };

  explicit PrinterSink(std::string address = "127.0.0.2") : PrinterSink(std::move(address), Options{}) {}
  PrinterSink(std::string address, Options options);
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // Listening (always true in Refuse mode); error() says why not.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return options_.port; }

  // Changes the answer for the next status queries.
  void SetStatus(std::uint8_t status) { status_ = status; }
  void SetSilent(bool silent) { silent_ = silent; }

  // Waits until at least n connections have ended; false when the time-out
  // passed first.
  bool WaitForJobs(std::size_t n, std::chrono::milliseconds timeout) const;
  // The bytes of each ended connection, in the order they were accepted.
  std::vector<std::string> Jobs() const;
  // Bytes of the connection still open (empty when none is).
  std::string Current() const;
  std::size_t Connections() const;  // accepted so far
  std::size_t StatusQueries() const { return statusQueries_; }
  // Forgets the jobs recorded so far.
  void Clear();

 private:
  void Run();
  void Serve(int fd);

  std::string address_;
  Options options_;
  bool ok_ = false;
  std::string error_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::atomic<std::uint8_t> status_;
  std::atomic<bool> silent_;
  std::atomic<std::size_t> statusQueries_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> jobs_;
  std::string current_;
  std::size_t connections_ = 0;
  std::thread thread_;
};

class PtyPrinter {
 public:
  struct Options {
    std::uint8_t status = kPrinterReady;
    bool silent = false;
    bool rawSlave = false;
  };

  PtyPrinter() : PtyPrinter(Options{}) {}
  explicit PtyPrinter(Options options);
  ~PtyPrinter();
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // "/dev/pts/N": the device for [PORTS] COMn.
  const std::string& SlavePath() const { return slavePath_; }
  // The line settings as they are now (what the program under test set).
  termios SlaveSettings() const;

  void SetStatus(std::uint8_t status) { status_ = status; }
  void SetSilent(bool silent) { silent_ = silent; }

  // Everything that arrived on the line since the start (or Clear).
  std::string Bytes() const;
  // Waits until at least n bytes arrived; false on time-out.
  bool WaitForBytes(std::size_t n, std::chrono::milliseconds timeout) const;
  std::size_t StatusQueries() const { return statusQueries_; }
  void Clear();

 private:
  void Run();

  bool ok_ = false;
  std::string error_;
  int masterFd_ = -1;
  int slaveFd_ = -1;
  int stopFd_ = -1;
  std::string slavePath_;
  std::atomic<std::uint8_t> status_;
  std::atomic<bool> silent_;
  std::atomic<std::size_t> statusQueries_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace testsupport
