/*
 * Builds the key that sends a parsed task to its printer's thread.
 */
#include "tickspool/TaskRecord.h"

#include "json/JsonValue.h"
#include "platform/Text.h"

namespace tickspool {

std::wstring MakePrinterKey(const JsonValue& task, std::size_t bound) {
  int type = 0;
  std::wstring printer;
  if (const JsonValue* t = task.FindMember(L"printer_type")) type = t->AsInt();
  if (const JsonValue* p = task.FindMember(L"printer")) printer = p->AsString();
  std::wstring key = text::Format(L"%d_", type) + printer;
  // The prefix counts towards the bound: with bound 4, "1_Bar" becomes "1_Ba".
  if (key.size() > bound) key.resize(bound);
  return key;
}

}  // namespace tickspool
