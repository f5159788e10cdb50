// Logging set-up. The program logs through log4cplus with narrow UTF-8 text;
// records carry the source file's base name and line (pattern %b:%L).
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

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
