// One print task on its way from the intake to a print thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/JsonValue.h"

namespace tickspool {

// Every task text is parsed with bare member names and single quotes allowed,
// whichever way it came.
inline constexpr int kTaskParseFlags = JSON_BARE_NAMES | JSON_SINGLE_QUOTES;

struct TaskRecord {
  int retries = 0;           // failed print attempts so far
  std::wstring fileName;     // name without folder; names the file in task/, success/, failed/
  std::wstring printerKey;   // "%d_%s" of "printer_type" and "printer"
  std::wstring content;      // the whole task text (may be empty while it waits on disk, see PrintThread)
  std::int64_t time = 0;     // seconds since 1970: the file's last write, or the row's time
};

// "%d_%s" of the task's "printer_type" (a number taken as an integer, a
// boolean as 1 or 0, anything else 0) and its "printer" (a text, else
// empty), cut to `bound` characters.
std::wstring MakePrinterKey(const JsonValue& task, std::size_t bound);

// File names as the folder gives them. A name need not be UTF-8 (a Windows
// share may write GBK bytes): each byte that is not part of valid UTF-8 is
// kept as the code unit U+DC00 + byte, so the name turns back into the very
// same bytes and the file is found again under task/, success/, failed/.
std::wstring FileNameFromBytes(std::string_view bytes);
// The bytes of a name or path made by FileNameFromBytes (other text as UTF-8).
std::string FileNameBytes(std::wstring_view name);
// A name for a log line or an alert: UTF-8, each kept byte as \xHH (and a
// backslash as \\ when the name holds such bytes, so the text stays plain).
std::string FileNameForLog(std::wstring_view name);
std::wstring FileNameForDisplay(std::wstring_view name);

}  // namespace tickspool
