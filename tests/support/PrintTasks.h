// Kitchen tickets as the kitchen display hands them to the print service,
// for the tests and benchmarks that feed the service.
#pragma once

#include <string>

#include "json/JsonValue.h"

namespace testsupport {

// The start of a kitchen ticket task: template "send_order", a network
// receipt printer at `printer` (type 3, 80 mm paper, cut), the ticket's
// caption and `serial`. The caller adds the table, the order and the items.
JsonValue KitchenTicketHead(int serial, const std::string& printer);

// A task file as the kitchen display and the service write it: FF FE,
// UTF-16LE, line feeds as CR LF.
std::string TaskFileBytes(const std::wstring& content);

// One dish line of a ticket.
JsonValue TicketItem(double num, const std::wstring& name, const std::wstring& name2, double total, double price,
                     const std::wstring& unit, const std::wstring& desc);

}  // namespace testsupport
