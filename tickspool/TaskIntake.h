// Task intake: print tasks arrive as *.pf files in the print folder, as rows
// of print_task (on the database server) and as a TCP wake-up. Each becomes a
// TaskRecord whose file lies in task/ and goes to the print thread of its
// printer.
//
// A task is always on disk or in the table: a file is moved into task/ before
// it is dispatched; a row is written to task/ (synced) before it is deleted,
// under a name made from the row's id, so a poll repeated after a crash finds
// the file already there and does not queue the task twice.
//
// The intake's parts have files of their own: the folder scan (FolderScan.h),
// the table poll (TablePoll.h) and the wake-up listener (WakeListener.h);
// TaskFile.h is the task files' format. This one dispatches the tasks and
// holds the state the parts share (IntakeState.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tickspool/TaskRecord.h"

namespace tickspool {

class PrintThread;

// Hands a task to the print thread of its printer key, creating the thread
// on the first task for that key.
void DispatchTask(std::unique_ptr<TaskRecord> task);
// Dispatches again the tasks whose print thread could not be started
// (main loop, every pass).
void RetryUndispatched();

// The print thread of a printer key, or null (tests).
PrintThread* FindPrintThread(const std::wstring& key);
// Stops and joins every print thread (shutdown); their tasks stay in task/.
void StopPrintThreads();

// Test hooks. Empty functions restore the real ones.
// How a new print thread is started (default: PrintThread::Start).
void SetThreadStarterForTest(std::function<bool(PrintThread&)> start);
// The intake's pauses: the settling time before a scan, between move
// attempts, between attempts to open the database.
void SetIntakePauseForTest(std::function<void(std::chrono::milliseconds)> pause);
// File names of the tasks waiting for their print thread to start.
std::vector<std::wstring> UndispatchedForTest();
// Stops the print threads and forgets them, the device names, the waiting
// tasks, the rows taken, the folder refusals and the hooks.
void ResetIntakeForTest();

}  // namespace tickspool
