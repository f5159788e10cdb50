// What the task intake's files (TaskIntake, FolderScan, TablePoll,
// WakeListener) share: helpers and the state that more than one of them
// reads or changes. Internal to the intake; apart so that each is declared
// once and defined in the file that owns it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace tickspool {

// Alert title "Print Failed" of a task that names no template or printer.
inline constexpr int kTitlePrintFailed = 132;
// Printer keys are bounded as the three intake paths always bounded them.
inline constexpr std::size_t kFileKeyBound = 511;
inline constexpr std::size_t kRowKeyBound = 1023;
inline constexpr std::size_t kRequeueKeyBound = 199;

// --- Defined in TaskIntake.cpp.

// The text of an errno value (strerror).
std::string Errno(int err);
// Sleeps, but not past a stop (SetIntakePauseForTest replaces it).
void Pause(std::chrono::milliseconds ms);
// Bytes that may hold a file name for a log line: what is not UTF-8 escaped.
std::string Shown(const std::string& bytes);
bool Exists(const std::filesystem::path& p);
// The reason at the end of an error text ("cannot move a to b: Read-only file system").
std::string Reason(const std::string& error);
// The device names of print_devices by printer key (the table poll loads
// them, dispatch names each new print thread after its printer's).
void SetDeviceNames(std::map<std::wstring, std::wstring> names);
bool DeviceNamesEmpty();

// --- Defined in TablePoll.cpp.

// A table task whose file is in task/ while its row may still be in
// print_task, with the hash of its content as stored. The re-queue notes
// each task it finds in task/ by its content: a table task written just
// before a crash may still have its row.
void NoteTakenRow(const std::wstring& name, std::size_t storedHash);
void NoteTakenRow(const std::wstring& name, const std::wstring& content);
// Forgets the rows taken (ResetIntakeForTest).
void ForgetTakenRowsForTest();

// --- Defined in FolderScan.cpp.

// Forgets the waiting files, the watcher's notes and the clock hook
// (ResetIntakeForTest).
void ResetFolderScanForTest();

}  // namespace tickspool
