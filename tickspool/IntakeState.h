// What the task intake's files (TaskIntake, FolderScan, TablePoll,
// WakeListener) share: helpers and the state that more than one of them
// reads or changes. Internal to the intake; apart so that each is declared
// once and defined in the file that owns it.
#pragma once

#include <string>

namespace tickspool {

// The text of an errno value (strerror).
std::string Errno(int err);

}  // namespace tickspool
