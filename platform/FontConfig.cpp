/*
 * Adds one alias file to the current fontconfig configuration, checking first that the file exists
 * and then that the library is up; each failure is logged and ends the attempt with false.
 */
#include "platform/FontConfig.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <system_error>

#include "platform/Log.h"

namespace fonts {
namespace {
log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos")); }
}  // namespace

bool LoadAliasFile(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    LOG4CPLUS_WARN(Log(), "Font alias file " << file << " not found; using the system's font substitutes");
    return false;
  }
  // FcInit loads the default configuration unless one is already loaded, so the aliases add to it.
  if (!FcInit()) {
    LOG4CPLUS_ERROR(Log(), "fontconfig could not be initialised; font aliases not loaded");
    return false;
  }
  // fontconfig reads a relative name as relative to its own folder (/etc/fonts).
  const std::string path = std::filesystem::absolute(file, ec).string();
  FcConfig* config = FcConfigGetCurrent();
  // absolute reports an error through ec and returns an empty path, which is caught here.
  if (!config || path.empty() ||
      !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue)) {
    LOG4CPLUS_ERROR(Log(), "Font alias file " << file << " could not be parsed; using the system's font substitutes");
    return false;
  }
  LOG4CPLUS_INFO(Log(), "Font aliases loaded from " << file);
  return true;
}

}  // namespace fonts
