// Logging set-up. The program logs through log4cplus with narrow UTF-8 text;
// records carry the source file's base name and line (pattern %b:%L).
#pragma once

// Debian's log4cplus is built for narrow text. wxWidgets defines UNICODE,
// which would switch log4cplus's headers to wide text that the library does
// not have; shield them from it, whatever was included first.
#pragma push_macro("UNICODE")
#pragma push_macro("_UNICODE")
#undef UNICODE
#undef _UNICODE
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#pragma pop_macro("_UNICODE")
#pragma pop_macro("UNICODE")

#include <string>

namespace logging {

// Makes log4cplus ready to use; safe to call more than once.
void Initialize();

// Reads a log4cplus property file into the default hierarchy. Returns false,
// and leaves logging unconfigured, when the file is missing or unreadable.
bool Configure(const std::string& propertiesPath);

}  // namespace logging

// Wide text into a log message.
#define TV_W(ws) ::logging::Narrow(ws)
namespace logging {
std::string Narrow(const std::wstring& ws);
}
