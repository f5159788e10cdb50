// One print queue of the system's printing system (CUPS), as the printers of
// types 4 and 5 use it: a connection of the printer's own to the CUPS server,
// the queue's state and media, and one job with one document.
//
// Every call to CUPS waits at most CupsTimeout() for each answer or each
// write, so a CUPS server that hangs holds only the print thread that asked.
// Every failure is logged at ERROR with the queue's name and CUPS's message.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tickspool {

// The longest wait of any one CUPS call (15 s unless a test changes it).
std::chrono::milliseconds CupsTimeout();
void SetCupsTimeoutForTest(std::chrono::milliseconds timeout);

// What a drawn printout needs to know of the queue's paper.
struct QueueMedia {
  int dpiX = 203;
  int dpiY = 203;
  int printableWidth = 7200;  // hundredths of a millimetre
  bool fromQueue = false;     // false: the queue told nothing, the fallback above holds
};

class CupsQueue {
 public:
  CupsQueue();
  ~CupsQueue();  // cancels a job that was started and not finished
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  // Connects to the CUPS server and checks that the queue exists, is not
  // stopped and accepts jobs. False (ERROR logged) otherwise.
  bool Open(const std::wstring& queue);
  // The queue's default media (printable width, from its margins) and
  // resolution; 203 dpi and 72 mm where the queue says nothing.
  QueueMedia Media();
  // Creates a job and starts its single document in `format`
  // ("application/vnd.cups-raw", "application/pdf").
  bool StartJob(const char* title, const char* format);
  // Sends bytes of the document as they come.
  bool Write(const void* data, std::size_t size);
  // Ends the document; true only when CUPS accepted the job.
  bool FinishJob();
  // Cancels an unfinished job and closes the connection.
  void Close();

  bool IsOpen() const;
  bool JobStarted() const;
  int JobId() const;
  const std::string& name() const { return name_; }  // UTF-8, for log lines

 private:
  struct Impl;
  void CancelUnfinished();
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

}  // namespace tickspool
