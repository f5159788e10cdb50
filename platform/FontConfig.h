// The font names the system's settings and templates use ("Microsoft YaHei",
// "微软雅黑", "宋体", "Arial", "Calibri") are not installed on Debian; the
// project's alias file maps them to fonts that are (Noto CJK or WenQuanYi,
// Liberation, Carlito). Both programs load it into fontconfig at start.
#pragma once

#include <string>

namespace fonts {

// The alias file, relative to the program folder.
inline constexpr const char* kAliasFile = "fonts/60-tarvolin-aliases.conf";

// Adds the aliases of `file` to the process's current font configuration,
// which every later match uses (Pango and cairo included). Call before the
// first font is matched: fonts matched earlier keep their old choice.
// Returns false, and logs why, when the file is missing or cannot be parsed;
// the program then runs with the system's own substitutes.
bool LoadAliasFile(const std::string& file = kAliasFile);

}  // namespace fonts
