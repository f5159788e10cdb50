// Task intake: print tasks arrive as *.pf files in the print folder, as rows
// of print_task (on the database server) and as a TCP wake-up. Each becomes a
// TaskRecord whose file lies in task/ and goes to the print thread of its
// printer.
//
// A task is always on disk or in the table: a file is moved into task/ before
// it is dispatched; a row is written to task/ (synced) before it is deleted,
// under a name made from the row's id, so a poll repeated after a crash finds
// the file already there and does not queue the task twice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DirWatcher.h"
#include "tickspool/TaskRecord.h"

namespace tickspool {

class PrintThread;

// Takes every complete *.pf file of the print folder (main loop, when
// NewFile was set). A file renamed into the folder is complete when it
// appears, one written in place once its writer closed it and it has not
// changed since; a file noticed by no event is judged by what it holds. One
// that holds no task is read again when it changes and goes to failed/ only
// once it has stayed the same for 10 s. Files it leaves waiting set NewFile
// and a time for the next scan (DirScanWait).
void ProcessDirTask();
// The print folder watcher's report of a task file (watcher thread).
void NoteTaskFileChange(DirWatcher::Change change, const std::filesystem::path& fullPath);
// How long the main loop may wait for a wake-up before it must scan the
// print folder again for a file left waiting: `longest` when none waits.
std::chrono::milliseconds DirScanWait(std::chrono::milliseconds longest);
// Hands a task to the print thread of its printer key, creating the thread
// on the first task for that key.
void DispatchTask(std::unique_ptr<TaskRecord> task);
// Start-up: re-queues the tasks a previous run left in task/, oldest first.
void RequeueTasks();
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
// The clock of the intake's waiting files (default: steady_clock::now).
void SetIntakeClockForTest(std::function<std::chrono::steady_clock::time_point()> now);
// File names of the tasks waiting for their print thread to start.
std::vector<std::wstring> UndispatchedForTest();
// Stops the print threads and forgets them, the device names, the waiting
// tasks, the rows taken, the folder refusals and the hooks.
void ResetIntakeForTest();

}  // namespace tickspool
