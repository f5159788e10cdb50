// The folder scan: the print folder's task files, taken once complete, and
// the tasks an earlier run left in task/. Apart from the intake's other parts
// because it alone judges files as their writers leave them, on the main loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/DirWatcher.h"

namespace tickspool {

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
// Start-up: re-queues the tasks a previous run left in task/, oldest first.
void RequeueTasks();

// Test hook: the clock of the intake's waiting files (default:
// steady_clock::now; an empty function restores it).
void SetIntakeClockForTest(std::function<std::chrono::steady_clock::time_point()> now);

}  // namespace tickspool
