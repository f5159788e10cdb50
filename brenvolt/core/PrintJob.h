// Kitchen tickets as print jobs for the print service.
//
// A print job (PrintTask) is one JSON object: the template "send_order", the
// screen's printer, the order's head data and the chosen lines. The print
// service fills its template with these keys; the members and their order
// are the contract between the two programs:
//   template printer_type paper_width printer
//   [baud_rate parity_type num_data_bit num_stop_bits flow_control]  serial printers
//   [cut_paper] head serial tbl_name emp_name [chk_name] tbl_id chk_num gst_num
//   time [customer_name customer_phone customer_address customer_zip_code]
//   [remark] [tainfo] items
// and per item: num [name] [name2] total price unit [desc].
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/RefData.h"
#include "json/JsonValue.h"

class CDatabase;

// The condiment names of a main line, appended to names (the main window
// forwards this to its database object); returns the number of condiments.
using CondimentNamesFn = std::function<int(long orderDetailId, std::wstring& names)>;

// What the builders reach outside the order.
struct PrintJobContext {
  CondimentNamesFn condimentNames;  // empty: lines without a condiment_priced column get none
  CDatabase* db = nullptr;          // connection for the print_task row; null: one of its own
};

// The language table's id of the ticket title ("上菜单").
inline constexpr unsigned IDS_PRINT_HEAD = 267;

// One ticket of an order: of the line whose order_detail_id is lineId, or of
// every line when lineId is 0 or less. An order without head data is logged
// and not printed.
void PrintOrder(const PRINTERINFO* printer, CDataOrder* order, int lineId, const PrintJobContext& context = {});
// One ticket of the lines of an order whose ids are in the set (merged printing).
void PrintOrderItems(const PRINTERINFO* printer, CDataOrder* order, std::set<int> ids,
                     const PrintJobContext& context = {});

// The tasks the two above hand over, built without handing them over.
JsonValue BuildOrderPrintTask(const PRINTERINFO* printer, const CDataOrder& order, int lineId,
                              const PrintJobContext& context = {});
JsonValue BuildOrderItemsPrintTask(const PRINTERINFO* printer, const CDataOrder& order, const std::set<int>& ids);

// The printer keys: printer_type, paper_width, printer, the serial settings
// for printer_type 0, cut_paper when it is not 0.
void BuildPrinterJson(JsonValue& task, const PRINTERINFO* printer);
// The item object of one line; always true.
bool BuildPrintItem(const CDataOrderDetail& line, JsonValue& item);

// A text of the POS as a task carries it: tab and line feed stay, every
// other control character (C0, DEL, C1) is dropped. Not escaped: the print
// service prints an escape as the characters it is written with.
std::wstring PosText(std::wstring_view text);

// Field n of delivery_info "name,phone\naddress\nzip": 0 the name, 1 to 3 the
// lines after the first ",". Missing fields are empty.
std::wstring GetDeliveryField(int n, const std::wstring& text);
// The phone with all but its last four characters as "*" when the macro
// HIDE_CUST_PHONE is set.
std::wstring MaskPhone(const std::wstring& phone);
