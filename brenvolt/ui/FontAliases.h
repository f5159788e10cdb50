// The font names that the kitchen display's settings and windows use
// ("Microsoft YaHei", "微软雅黑", "宋体", "Arial", "Calibri") are not installed
// on Debian; an alias file maps them to fonts that are (Noto CJK or WenQuanYi,
// Liberation, Carlito).
#pragma once

#include <string>

// The alias file, relative to the program folder.
inline constexpr const char* kFontAliasFile = "fonts/60-tarvolin-aliases.conf";

// Adds the aliases of `file` to the process's font configuration. Call at
// program start, before the first window creates a font: fonts matched
// earlier keep their old choice. Returns false, and logs why, when the file
// is missing or cannot be parsed; the program then runs with the system's
// own substitutes.
bool LoadFontAliases(const std::string& file = kFontAliasFile);
