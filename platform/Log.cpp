/*
 * Starts log4cplus once per process and loads a property file into it. Configure runs that
 * start-up itself, so callers need no order of calls, and the error_code overload keeps a bad path
 * from throwing.
 */
#include "platform/Log.h"

#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>

#include <filesystem>
#include <mutex>

#include "platform/Text.h"

namespace logging {

void Initialize() {
  static std::once_flag once;
  std::call_once(once, [] { log4cplus::initialize(); });
}

bool Configure(const std::string& propertiesPath) {
  Initialize();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(propertiesPath, ec)) return false;
  log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_STRING_TO_TSTRING(propertiesPath));
  return true;
}

std::string Narrow(const std::wstring& ws) { return text::ToUtf8(ws); }

}  // namespace logging
