// One print task on its way from the intake to a print thread.
#pragma once

#include <cstdint>
#include <string>

class JsonValue;

namespace tickspool {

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

}  // namespace tickspool
