// Runs the program again inside a network namespace of its own (netns-run),
// for programs that are not started by ctest: a benchmark that listens at
// 127.0.0.x:9100 like a receipt printer.
#pragma once

namespace testsupport {

// Replaces this process with netns-run running this program with the same
// arguments, once: onceVariable (set for the new process) and
// TARVOLIN_IN_NETNS mark a process that is already the second run. Returns
// only when that is so, or when netns-run cannot be run (said on stderr);
// the program then goes on as it is.
void ReexecInNetns(int argc, char** argv, const char* onceVariable);

}  // namespace testsupport
