// Read-only store for the few machine-wide values that the programs take from
// the system registry elsewhere (print folder, install folders).
//
// It is an ini file, /etc/tarvolin/registry.ini unless the environment variable
// TARVOLIN_REGISTRY names another. A section is the key path under
// HKEY_LOCAL_MACHINE, e.g. [SOFTWARE\TARVOLIN\NadroPOS]; names compare without
// regard to case.
#pragma once

#include <string>

namespace registry {

std::wstring StorePath();

// Reads one value; false when the key or value is missing.
bool ReadString(const std::wstring& keyPath, const std::wstring& name, std::wstring& value);

}  // namespace registry
