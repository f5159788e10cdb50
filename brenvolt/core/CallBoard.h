// The texts of the TV call board: the orders still being prepared (left
// panel) and the orders called for pick-up (right panel). Pure functions, so
// that the board's contents are known without a window.
//
// An order is shown by its display text, the same one the call list is made
// of, so that an order that has been called leaves the left panel.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "brenvolt/core/DataOrder.h"

namespace board {

// check_name when it is not empty; otherwise check_number, followed by
// " / " and check_id when withCheckId is set.
std::wstring DisplayText(const std::wstring& checkName, const std::wstring& checkNumber, const std::wstring& checkId,
                         bool withCheckId);
// The same from a record's check_name, check_number and check_id.
std::wstring DisplayText(const CDataOrderInfo& record, bool withCheckId);

// Two texts a line: six blanks after the first of a pair, a line feed after
// the second. A text's own tab or line feed stands as a blank and its other
// control characters go, so that a name from the POS never breaks a line.
std::wstring JoinTwoPerLine(const std::vector<std::wstring>& texts);

// The left panel: the orders of the preparing list in list order, without
// those whose display text is among the calls, and only those at is_make 0
// (new; an empty is_make reads as 0) or 3 (made in the kitchen, not yet
// passed); the others are held at the pass.
std::wstring BuildPreparingText(const std::vector<std::unique_ptr<CDataOrderDetail>>& preparing,
                                const std::set<std::wstring>& calls, bool withCheckId);
// The right panel: every call, in the set's (text) order.
std::wstring BuildCalledText(const std::set<std::wstring>& calls);

// The spoken call (text 295, "请%d号顾客取餐") of an order number: the first
// "%d" of the language text becomes the number. The text comes from a
// language file, so it is never used as a format: any other '%' stays as
// it stands, and a text without "%d" is spoken as it is.
std::wstring FormatCallText(const std::wstring& text295, int number);

}  // namespace board
