/*
 * Turns an order's head and chosen lines into one JSON print task and hands it to SubmitPrintTask.
 * PrintOrder and PrintOrderItems first refuse an order without a head, then call their builder:
 * StartTask writes the printer and head keys, BuildPrintItem the keys of a line, and the items go
 * in last. POS columns are read through Field, so they are already filtered when a builder sees
 * them. Menu names, item tags, the ticket title and macros come from shared program-wide tables
 * that this code only reads.
 */
#include "brenvolt/core/PrintJob.h"

#include <ctime>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// Every POS text of a task is taken through PosText: a control character
// would print as garbage or, a zero, end the task file early.
std::wstring Field(const CDataOrderInfo& record, const wchar_t* name) { return PosText(record.FieldOrEmpty(name)); }

int IntField(const CDataOrderInfo& record, const wchar_t* name) { return text::ToInt(Field(record, name)); }

// item_name1 / item_name2 of a menu item; empty for an id the table lacks.
std::wstring MenuItemName(int itemId, bool second) {
  // Looked up with find because operator[] would add an empty entry to the shared table for every
  // unknown id.
  auto it = g_MenuItemNames.find(itemId);
  if (it == g_MenuItemNames.end()) return std::wstring();
  return PosText(second ? it->second.second : it->second.first);
}

std::wstring LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  wchar_t buffer[32];
  // wcsftime counts wide characters, not bytes, hence the division; the 16 characters and the
  // ending zero fit in 32.
  std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], L"%Y-%m-%d %H:%M", &tm);
  return buffer;
}

// The task up to its items: template, printer, title and the head's keys.
JsonValue StartTask(const PRINTERINFO* printer, const CDataOrderHead& head) {
  JsonValue task;
  // The assignments from here on follow the key order that PrintJob.h fixes; put a new key at its
  // place in that order.
  task[L"template"] = L"send_order";
  BuildPrinterJson(task, printer);
  task[L"head"] = g_Language.GetString(IDS_PRINT_HEAD);

  task[L"serial"] = IntField(head, L"order_head_id");
  task[L"tbl_name"] = Field(head, L"table_name");
  task[L"emp_name"] = Field(head, L"open_employee_name");
  if (!Field(head, L"check_name").empty()) task[L"chk_name"] = Field(head, L"check_name");
  task[L"tbl_id"] = IntField(head, L"table_id");
  task[L"chk_num"] = IntField(head, L"check_number");
  task[L"gst_num"] = IntField(head, L"customer_num");
  const std::wstring start = Field(head, L"order_start_time");
  // Cut to the minute, as LocalTimeNow writes it: "2024-05-01 18:30:45" becomes "2024-05-01
  // 18:30". Shorter text stays whole.
  task[L"time"] = start.empty() ? LocalTimeNow() : start.substr(0, 16);

  const std::wstring delivery = Field(head, L"delivery_info");
  const int eatType = IntField(head, L"eat_type");
  // These two types take the customer from delivery_info and get all four keys, empty ones
  // included; other types get only a name, and only when the column has one.
  if (eatType == 2 || eatType == 3) {
    task[L"customer_name"] = GetDeliveryField(0, delivery);
    task[L"customer_phone"] = MaskPhone(GetDeliveryField(1, delivery));
    std::wstring address = GetDeliveryField(2, delivery);
    for (wchar_t& c : address) {
      if (c == L'|') c = L' ';
    }
    task[L"customer_address"] = address;
    task[L"customer_zip_code"] = GetDeliveryField(3, delivery);
  } else if (!Field(head, L"customer_name").empty()) {
    task[L"customer_name"] = Field(head, L"customer_name");
  }
  if (!Field(head, L"remark").empty()) task[L"remark"] = Field(head, L"remark");
  if (!delivery.empty()) task[L"tainfo"] = delivery;
  return task;
}

// An item whose "desc" is the description and the line's condiment_priced.
JsonValue ItemWithPricedCondiments(const CDataOrderDetail& line) {
  JsonValue item;
  BuildPrintItem(line, item);
  // Trim removes the joining space when one part is empty, and leaves nothing when both are, so no
  // blank desc is written. Otherwise this text replaces the desc that BuildPrintItem set.
  const std::wstring desc = text::Trim(
      text::Format(L"%s %s", Field(line, L"description").c_str(), Field(line, L"condiment_priced").c_str()));
  if (!desc.empty()) item[L"desc"] = desc;
  return item;
}

// A ticket needs the order's head: without it the kitchen would get a ticket
// of no table and no order number.
bool HasHead(const CDataOrder* order, const char* caller, int lineId) {
  if (order != nullptr && !Field(order->head, L"order_head_id").empty()) return true;
  LOG4CPLUS_ERROR(g_Logger, caller << ": the order head of line " << lineId << " was not found; nothing printed");
  return false;
}

}  // namespace

// The line feed has to survive here: delivery_info passes through this filter before
// GetDeliveryField splits it at line feeds.
std::wstring PosText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    if (!text::IsControlChar(c) || c == L'\t' || c == L'\n') out.push_back(c);
  }
  return out;
}

void BuildPrinterJson(JsonValue& task, const PRINTERINFO* printer) {
  // Stands in for a null printer, so that the task still carries the printer keys, with the
  // default values of PRINTERINFO.
  static const PRINTERINFO none;
  const PRINTERINFO& p = printer != nullptr ? *printer : none;
  task[L"printer_type"] = p.printer_type;
  task[L"paper_width"] = p.paper_width;
  task[L"printer"] = p.printer;
  if (p.printer_type == 0) {
    task[L"baud_rate"] = p.baud_rate;
    task[L"parity_type"] = p.parity_type;
    task[L"num_data_bit"] = p.num_data_bit;
    task[L"num_stop_bits"] = p.num_stop_bits;
    task[L"flow_control"] = p.flow_control;
  }
  if (p.cut_paper != 0) task[L"cut_paper"] = p.cut_paper;
}

bool BuildPrintItem(const CDataOrderDetail& line, JsonValue& item) {
  item[L"num"] = text::ToDouble(Field(line, L"quantity"));
  const int itemId = IntField(line, L"menu_item_id");
  const std::wstring name1 = MenuItemName(itemId, false);
  const std::wstring name2 = MenuItemName(itemId, true);

  std::wstring marks;
  // Tags are added in call order, 3 then 0 then 2, each in its own brackets; an empty tag adds
  // nothing rather than "()".
  auto mark = [&marks](const std::wstring& tag) {
    const std::wstring shown = PosText(tag);
    if (!shown.empty()) marks += text::Format(L"(%s)", shown.c_str());
  };
  if (IntField(line, L"condiment_belong_item") < 0) mark(g_PrintItemTag[3]);
  if (IntField(line, L"eat_type") != 0) mark(g_PrintItemTag[0]);
  // The POS writes 0 for a line that is not a gift (an INT column): only a
  // set mark counts, as on the dish card; else every dish of every ticket
  // would read as a gift.
  const std::wstring discount = text::Trim(Field(line, L"is_discount"));
  if (!discount.empty() && discount != L"0") mark(g_PrintItemTag[2]);

  // Both names get the same marks. An id without menu names yields an item with neither key.
  if (!name1.empty()) item[L"name"] = name1 + marks;
  if (!name2.empty()) item[L"name2"] = name2 + marks;
  item[L"total"] = text::ToDouble(Field(line, L"sales_amount"));
  item[L"price"] = text::ToDouble(Field(line, L"product_price"));
  item[L"unit"] = Field(line, L"unit");
  if (!Field(line, L"description").empty()) item[L"desc"] = Field(line, L"description");
  return true;
}

JsonValue BuildOrderPrintTask(const PRINTERINFO* printer, const CDataOrder& order, int lineId,
                              const PrintJobContext& context) {
  JsonValue task = StartTask(printer, order.head);
  JsonValue items;  // null until a line is appended
  if (lineId > 0) {
    for (const CDataOrderDetail* line : order.details) {
      if (line == nullptr || IntField(*line, L"order_detail_id") != lineId) continue;
      JsonValue item;
      BuildPrintItem(*line, item);
      std::wstring condiments;
      // The column's presence decides, not its text: a present but empty column means no
      // condiments, and the callback is not asked. The callback's text has not been through Field,
      // so it is filtered here.
      if (line->Fields().count(L"condiment_priced") != 0) {
        condiments = Field(*line, L"condiment_priced");
      } else if (context.condimentNames) {
        context.condimentNames(lineId, condiments);
        condiments = PosText(condiments);
      }
      if (!condiments.empty()) {
        // Reads back what BuildPrintItem wrote, so that the condiments extend it: "less salt" and
        // "egg" give "less salt egg". The text is copied before the key is assigned anew.
        const JsonValue* desc = item.FindMember(L"desc");
        const std::wstring descText = desc != nullptr ? desc->AsString() : std::wstring();
        item[L"desc"] = text::Format(L"%s %s", descText.c_str(), condiments.c_str());
      }
      items.Append(std::move(item));
      break;  // only the first line of that id
    }
  } else {
    for (const CDataOrderDetail* line : order.details) {
      if (line != nullptr) items.Append(ItemWithPricedCondiments(*line));
    }
  }
  // Written even when no line matched; the value is then null, not an empty array.
  task[L"items"] = std::move(items);
  return task;
}

JsonValue BuildOrderItemsPrintTask(const PRINTERINFO* printer, const CDataOrder& order, const std::set<int>& ids) {
  JsonValue task = StartTask(printer, order.head);
  JsonValue items;
  // Walks the order, not the set, so the ticket keeps the order's line sequence and an id without
  // a line is passed over.
  for (const CDataOrderDetail* line : order.details) {
    if (line != nullptr && ids.count(IntField(*line, L"order_detail_id")) != 0) {
      items.Append(ItemWithPricedCondiments(*line));
    }
  }
  task[L"items"] = std::move(items);
  return task;
}

void PrintOrder(const PRINTERINFO* printer, CDataOrder* order, int lineId, const PrintJobContext& context) {
  if (!HasHead(order, "PrintOrder", lineId)) return;
  JsonValue task = BuildOrderPrintTask(printer, *order, lineId, context);
  // The result is dropped because SubmitPrintTask itself logs a failure and shows it to the cook.
  SubmitPrintTask(&task, true, context.db);
}

void PrintOrderItems(const PRINTERINFO* printer, CDataOrder* order, std::set<int> ids,
                     const PrintJobContext& context) {
  // The set's smallest id stands for all of them in the log; an empty set gives 0, since its
  // begin() must not be dereferenced.
  if (!HasHead(order, "PrintOrderItems", ids.empty() ? 0 : *ids.begin())) return;
  JsonValue task = BuildOrderItemsPrintTask(printer, *order, ids);
  SubmitPrintTask(&task, true, context.db);
}

// Only the first comma splits. For "A,555\nB\nC" the rest is "555\nB\nC": field 0 is "A", field 2
// skips one line feed and gives "B", field 4 is empty. Without a comma there is no name and field
// 1 is the first line of the whole text.
std::wstring GetDeliveryField(int n, const std::wstring& text) {
  const std::size_t comma = text.find(L',');
  if (n == 0) return comma == std::wstring::npos ? std::wstring() : text.substr(0, comma);
  if (n < 0) return std::wstring();
  const std::wstring rest = comma == std::wstring::npos ? text : text.substr(comma + 1);
  std::size_t begin = 0;
  for (int line = 1; line < n; ++line) {
    const std::size_t lf = rest.find(L'\n', begin);
    // Must return before the addition below: npos + 1 wraps to 0 and would read the first line
    // again.
    if (lf == std::wstring::npos) return std::wstring();
    begin = lf + 1;
  }
  std::size_t end = rest.find(L'\n', begin);
  if (end == std::wstring::npos) end = rest.size();
  while (begin < end && rest[begin] == L'\r') ++begin;
  while (end > begin && rest[end - 1] == L'\r') --end;
  return rest.substr(begin, end - begin);
}

// "5551234" becomes "***1234". Up to four characters come back unchanged, which also keeps the
// unsigned size() - 4 from wrapping.
std::wstring MaskPhone(const std::wstring& phone) {
  if (MacroValue(L"HIDE_CUST_PHONE") == 0 || phone.size() <= 4) return phone;
  return std::wstring(phone.size() - 4, L'*') + phone.substr(phone.size() - 4);
}
