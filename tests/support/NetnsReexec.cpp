/*
 * Replaces the process by the runner script, passing this program's path and then its own
 * arguments, so "bench -x" becomes "netns-run /path/bench -x".
 */
#include "tests/support/NetnsReexec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace testsupport {

void ReexecInNetns(int argc, char** argv, const char* onceVariable) {
  if (std::getenv("TARVOLIN_IN_NETNS") || std::getenv(onceVariable)) return;
  const std::string runner = std::string(TARVOLIN_SOURCE_DIR) + "/tests/support/netns-run";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> args{const_cast<char*>(runner.c_str()), self.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  // Set before execv, which hands the environment on; the second run sees it and returns at the
  // top.
  setenv(onceVariable, "1", 1);
  ::execv(runner.c_str(), args.data());
  std::cerr << "cannot run " << runner << ": " << std::strerror(errno) << "\n";
}

}  // namespace testsupport
