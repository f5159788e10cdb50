// Text conversions at the edges of the program.
//
// The program's own text is std::wstring (UTF-32 on Linux). Bytes leave and
// enter as UTF-8 (ODBC, logs, HTTP, config files), UTF-16LE (task files) or a
// printer code page.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// UTF-8 <-> wide. Invalid UTF-8 sequences become U+FFFD; nothing throws.
std::wstring FromUtf8(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

// UTF-16LE bytes (no mark) <-> wide. Characters above U+FFFF become surrogate
// pairs; a lone surrogate passes through as its own code unit.
std::wstring FromUtf16Le(std::string_view bytes);
std::string ToUtf16Le(std::wstring_view wide);

// Wide text in a Windows code page number (936 GBK, 950 Big5, 1252, 65001 ...)
// through iconv. Characters the code page lacks become '?'. Returns false only
// when the code page itself is unknown.
bool ToCodePage(std::wstring_view wide, int codePage, std::string& out);
bool FromCodePage(std::string_view bytes, int codePage, std::wstring& out);

// printf-style formatting with the format texts written the way the program's
// statements are written: "%s" takes a const wchar_t* (as "%ls" does in C),
// "%c" a wchar_t. Numbers use the C locale whatever the process locale is.
std::wstring Format(const wchar_t* fmt, ...);
std::wstring FormatV(const wchar_t* fmt, va_list args);

// ASCII-only case folding; enough for keys, section names and SQL words.
std::wstring ToLowerAscii(std::wstring_view s);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

std::wstring Trim(std::wstring_view s);

// A control character: C0, DEL or C1.
bool IsControlChar(wchar_t c);
// A text as one row shows it: a tab or line feed becomes a blank, every
// other control character goes.
std::wstring OneLine(std::wstring_view s);
// A text as a box of lines draws it: a line feed stays and breaks the line,
// a tab becomes a blank, every other control character goes.
std::wstring Drawable(std::wstring_view s);

// Locale-independent number parsing of a leading number, like atoi/atof:
// leading white space skipped, trailing characters ignored, no digits gives 0.
int ToInt(std::wstring_view s);
long long ToInt64(std::wstring_view s);
double ToDouble(std::wstring_view s);

}  // namespace text
