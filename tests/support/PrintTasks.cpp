#include "tests/support/PrintTasks.h"

#include <utility>

#include "brenvolt/core/PrintJob.h"
#include "platform/Text.h"

namespace testsupport {

JsonValue KitchenTicketHead(int serial, const std::string& printer) {
  PRINTERINFO p;
  p.printer_type = 3;
  p.paper_width = 80;
  p.cut_paper = 1;
  p.printer = text::FromUtf8(printer);
  JsonValue task;
  task[L"template"] = L"send_order";
  BuildPrinterJson(task, &p);
  task[L"head"] = L"上菜单";
  task[L"serial"] = serial;
  return task;
}

JsonValue TicketItem(double num, const std::wstring& name, const std::wstring& name2, double total, double price,
                     const std::wstring& unit, const std::wstring& desc) {
  // Values are stored as given: num 2, price 5 and total 9 keep the total 9.
  JsonValue item;
  item[L"num"] = num;
  item[L"name"] = name;
  item[L"name2"] = name2;
  item[L"total"] = total;
  item[L"price"] = price;
  item[L"unit"] = unit;
  item[L"desc"] = desc;
  return item;
}

std::string TaskFileBytes(const std::wstring& content) {
  std::wstring withCr;
  for (wchar_t c : content) {
    if (c == L'\n') withCr.push_back(L'\r');
    withCr.push_back(c);
  }
  return "\xFF\xFE" + text::ToUtf16Le(withCr);
}

}  // namespace testsupport
