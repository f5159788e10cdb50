// Termination signals turned into an ordinary call on a thread of our own.
//
// A signal handler may do almost nothing; a program with windows must end
// through its normal close so that its exit steps run. The watcher installs
// a handler that only writes the signal's number into a pipe; its thread
// reads the pipe and calls the callback, which hands the work to wherever it
// belongs (the user-interface thread, for instance). The handler is
// process-wide, so it does not matter which thread the kernel picks.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace sigwatch {

class SignalWatcher {
 public:
  using Callback = std::function<void(int signal)>;
  SignalWatcher() = default;
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Handles the signals from now on (one watcher per process). false, with
  // an ERROR log record naming the failing call, when it cannot start; the
  // signals then keep their previous handling.
  bool Start(const std::vector<int>& signals, Callback onSignal);
  // Gives the signals back their default handling and joins the thread.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Run();

  Callback onSignal_;
  std::vector<int> signals_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

// "SIGTERM", "SIGINT", ... for log lines.
const char* SignalName(int signal);

}  // namespace sigwatch
