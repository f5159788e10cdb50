// The places of the print folder that refuse a write (a read-only or full
// disk, the folder's rights). A task's way needs three of them: the print
// folder itself (a file leaves it for task/), task/ (a task comes in from the
// folder or from a row, a printed one leaves) and success/ (a printed one
// comes in). Each place keeps a refusal of its own, whoever noticed it (the
// folder scan, the table poll, a print thread), until that very place takes
// a write again:
//   - one ERROR line when a place's refusal begins;
//   - while it lasts, a WARN line at most every 10 minutes with the number
//     of tasks that wait for it;
//   - one INFO line when it ends;
//   - one alert for the print folder while any of its places refuses, once
//     that has lasted a moment (the noticers come back every few seconds).
// Times come from clk::Now(), so that tests can move them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tickspool {

enum class FolderPlace { PrintFolder, Task, Success };

// What waits for a place, as one noticer counts it: the files left in the
// print folder (the scan), the rows left in print_task (the table poll), the
// tickets held in one print thread's queue (`thread` tells the threads apart).
struct WaitingTasks {
  enum class Kind { Files, Rows, Tickets };
  Kind kind = Kind::Files;
  std::size_t count = 0;
  int thread = 0;
};

inline constexpr std::chrono::minutes kRefusalReminder{10};
inline constexpr std::chrono::milliseconds kRefusalAlertAfter{1500};

// `place` of the current print folder (g_strPrintDir) refuses. `why` is the
// system's reason ("Read-only file system"), `effect` what the noticer
// leaves undone, for the ERROR line. True when this note began the refusal.
bool NoteRefusal(FolderPlace place, const std::string& why, const std::string& effect, const WaitingTasks& waiting);
// What waits for a place that refuses, counted again by a noticer that
// counted it before; logs nothing.
void NoteWaiting(FolderPlace place, const WaitingTasks& waiting);
// The place took a write: its refusal, if it had one, ends.
void NoteWritten(FolderPlace place);
bool Refuses(FolderPlace place);

// The place's folder as the log names it ("/var/spool/tarvolin/print/task/").
std::string PlaceForLog(FolderPlace place);
// The system's reason why `folder` (bytes) cannot be written, "" when it can.
std::string WhyNotWritable(const std::string& folder);

// Forgets every refusal (tests).
void ResetRefusalsForTest();

}  // namespace tickspool
