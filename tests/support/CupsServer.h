// A private CUPS for tests: cupsd in the foreground with its own
// configuration, spool, cache, state and log folders in a scratch folder,
// listening only on a unix socket there, and the process's CUPS client
// (CUPS_SERVER) pointed at it. Queues are added with lpadmin, usually with a
// PrinterSink as their device (socket://127.0.0.x:9100).
//
//   testsupport::CupsServer cups;
//   if (!cups.ok()) GTEST_SKIP() << cups.error();
//   ASSERT_TRUE(cups.AddRawQueue("kitchen", "socket://127.0.0.31:9100"));
//
// The server runs as the current user (root inside the tests' namespace).
// cupsd starts every backend through its helper cups-exec, which switches to
// the user "lp"; a user namespace has no such user, so the server gets a
// cups-exec of its own that runs the backend as it is.
//
// The server is stopped on every path: by the destructor, at exit, and by
// the kernel when the thread that started it ends (so start it on the test's
// main thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

// Runs a program (no shell) with a bounded wait, its output and errors
// collected in `output`. The exit status, or -1 when it could not start, was
// killed at the time-out or died of a signal.
int RunProgram(const std::vector<std::string>& argv, std::string& output,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

class CupsServer {
 public:
  CupsServer();
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // Running and answering; error() says why not (for GTEST_SKIP).
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& socketPath() const { return socket_; }

  // lpadmin -p NAME -E -v URI -m raw: a queue that passes every job through.
  bool AddRawQueue(const std::string& name, const std::string& deviceUri);
  // A queue with a PPD (its media, margins and resolution), passing PDF
  // jobs through unchanged.
  bool AddPpdQueue(const std::string& name, const std::string& deviceUri, const std::string& ppdText);
  bool DeleteQueue(const std::string& name);
  // cupsdisable / cupsenable (the queue still takes jobs but holds them).
  bool StopQueue(const std::string& name, const std::string& reason = {});
  bool StartQueue(const std::string& name);
  // cupsreject / cupsaccept.
  bool RejectJobs(const std::string& name);
  bool AcceptJobs(const std::string& name);

  // A CUPS that hangs: the server process stopped (SIGSTOP) and continued.
  void Freeze();
  void Thaw();

  // The last lines of the server's error log, for failure messages.
  std::string LogTail(std::size_t lines = 40) const;
  // What the last lpadmin (or other tool) printed.
  const std::string& lastOutput() const { return lastOutput_; }

  // A PPD for a roll printer: paper `paperMm` wide with `printableMm`
  // printable in the middle, at `dpi`, taking PDF as it is.
  static std::string ReceiptPpd(double paperMm, double printableMm, int dpi);

 private:
  bool Tool(const std::vector<std::string>& argv);
  bool Start();
  void Stop();

  TempDir dir_{"cups"};
  std::string socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string error_;
  std::string lastOutput_;
};

}  // namespace testsupport
