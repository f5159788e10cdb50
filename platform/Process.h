// Starting sibling programs (the print service, helper tools).
//
// A program is started by a fixed name inside a given folder, with an argument
// array: no shell ever reads a command line. The child is detached: it gets
// its own session, standard input and output on /dev/null and none of our
// other descriptors, and nobody waits for it. It gets our environment except
// what systemd gives only a unit's own process (INVOCATION_ID,
// SYSTEMD_EXEC_PID, JOURNAL_STREAM, NOTIFY_SOCKET, WATCHDOG_*, LISTEN_*): a
// program started here is never the unit's process. A missing program is
// logged; it is never fatal for the caller.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace proc {

// Starts folder/program with the given arguments (argv[0] is the program
// name, the rest follow). workDir empty: the child keeps our current folder.
// Returns the child's process id, or -1 (logged) when the program is missing,
// not executable or the start fails.
pid_t StartDetached(const std::filesystem::path& folder, const std::string& program,
                    const std::vector<std::string>& args = {}, const std::filesystem::path& workDir = {});

// Collects the exit status of children started here that have ended, so that
// none stays a zombie. StartDetached calls it on every start.
void ReapFinished();

}  // namespace proc
