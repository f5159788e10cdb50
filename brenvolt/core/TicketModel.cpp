/*
 * Turns the text columns of an order into display-ready values: list lines, totals, clock and
 * completion flags. BuildTicketView drives the work; it calls BuildTicketLines, which sorts the
 * dishes into two sections and has BuildItemLine and BuildItemName put each dish's text together.
 * The unfinished ids and the nothing-left flag are then taken from those finished lines, not from
 * the order again. Columns that cannot be read fall back to 0 or to no text, so a damaged record
 * still gives a ticket. State between refreshes is kept by OrderCompletionGuard alone, which
 * compares the texts OrderLinesState makes.
 */
#include "brenvolt/core/TicketModel.h"

#include <algorithm>
#include <climits>

#include "brenvolt/core/Common.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/MenuItemNames.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/core/RefreshLogic.h"
#include "platform/Text.h"

namespace kitchen {

namespace {

const std::wstring& F(const CDataOrderInfo& r, const wchar_t* name) { return r.FieldOrEmpty(name); }

// Language texts of the list.
constexpr unsigned kRemarkText = 159;
constexpr unsigned kUnfinishedHeaderText = 257;
constexpr unsigned kFinishedHeaderText = 258;
constexpr unsigned kPaidText = 259;
constexpr unsigned kUnpaidText = 260;

// An id that is missing or unreadable becomes 0, whatever ParseId left in its output.
// BuildTicketView relies on this: it keeps 0 out of the set of unfinished ids.
long long IdOf(const CDataOrderInfo& r, const wchar_t* name) {
  long long id = 0;
  return CDBManager::ParseId(F(r, name), id) ? id : 0;
}

// A POS text counts as given only when something of it is drawn: a text of
// zeros and other control characters adds no line, comma or mark.
bool Shows(const std::wstring& s) { return !text::Drawable(s).empty(); }

// Appends a piece to the extra text, after a comma when there is text already.
void AppendPiece(std::wstring& x, const std::wstring& piece) {
  if (!Shows(piece)) return;
  // Tests what is drawn, not the length: with x holding only control characters no comma is set,
  // so the text never seems to start with one.
  if (Shows(x)) x += L",";
  x += piece;
}

// The number in front is the enum's own value, so renumbering TicketLineType changes the text of
// the lines too.
TicketLine TypedLine(TicketLineType type, const std::wstring& content) {
  TicketLine line;
  line.type = type;
  // Joined, never formatted: a zero in a POS text would end it there.
  line.text = std::to_wstring(static_cast<int>(type)) + L"|" + content;
  return line;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

bool IsFinishedForMode(const std::wstring& isMake, int mode) { return CDBManager::IsLineFinished(isMake, mode); }

// Builds the name in n and the extra text in x, and joins them only at the end. The order of the
// steps is the order on screen: mark, item id, name, closing marks, then the extra text on its own
// line after ">".
std::wstring BuildItemName(const CDataOrderDetail& d, IDishCardSource& source) {
  std::wstring n;
  std::wstring x;
  const std::wstring& description = F(d, L"description");
  const std::wstring tr = Shows(description) ? source.TranslateCondiments(description) : std::wstring();
  const std::wstring displayName = GetMenuItemDisplayName(text::ToInt(F(d, L"menu_item_id")));
  // Both branches are existing strings, so this binds without a copy; displayName has to live as
  // long as name is used.
  const std::wstring& name = displayName.empty() ? F(d, L"menu_item_name") : displayName;
  const std::wstring& name2 = F(d, L"item_name2");
  const std::wstring& priced = F(d, L"condiment_priced");
  const std::wstring& priced2 = F(d, L"condiment_priced2");

  if (text::ToInt(F(d, L"eat_type")) != 0 && !g_PrintItemTag[0].empty()) n += L"(" + g_PrintItemTag[0] + L")";
  if (source.IsItemIdShown()) n += F(d, L"menu_item_id") + L" ";
  switch (source.GetNameShow()) {
    case 1:
      n += name;
      x = description;
      AppendPiece(x, priced);
      break;
    case 2:
      n += Shows(name2) ? name2 : name;
      x = Shows(tr) ? tr : description;
      AppendPiece(x, Shows(priced2) ? priced2 : priced);
      break;
    // Both languages: with description "no onion", translation "T", priced "egg" and priced2 "E",
    // x becomes "no onion,egg", then a new line ">T,E". Without a drawable translation priced2
    // follows on the first line: "no onion,egg,E".
    case 3:
      n += name;
      if (Shows(name2)) n += L"\n" + name2;
      x = description;
      AppendPiece(x, priced);
      if (Shows(tr)) x += L"\n>" + tr;
      AppendPiece(x, priced2);
      break;
    // Another name display adds neither name nor extra text; marks and item id still appear.
    default:
      break;
  }
  const int belongs = text::ToInt(F(d, L"condiment_belong_item"));
  // Put in front after the mark and id are in place, so a condiment's ">" leads the whole text, as
  // in ">12 Egg" for item id 12.
  if (belongs != 0) n = L">" + n;
  if (belongs < 0 && !g_PrintItemTag[3].empty()) n += L"(" + g_PrintItemTag[3] + L")";
  // The POS writes 0 for a line that is no gift; only a set mark counts.
  const std::wstring discount = text::Trim(F(d, L"is_discount"));
  if (!discount.empty() && discount != L"0") n += L"(" + g_PrintItemTag[2] + L")";
  if (Shows(x)) n += L"\n>" + x;
  return n;
}

std::wstring BuildItemLine(const CDataOrderDetail& d, IDishCardSource& source) {
  const std::wstring quantity = FormatNumber(F(d, L"quantity"));
  return L"|" + quantity + F(d, L"unit") + L"|" + BuildItemName(d, source) + L"|";
}

std::vector<TicketLine> BuildTicketLines(const CDataOrder& order, IDishCardSource& source) {
  std::vector<TicketLine> lines;
  const CDataOrderHead& head = order.head;
  const long long headId = IdOf(head, L"order_head_id");
  const long long checkId = IdOf(head, L"check_id");
  const int tableType = static_cast<int>(IdOf(head, L"tableType"));
  // Read once, so both passes sort by the same mode and each dish lands in exactly one section.
  const int mode = source.GetMode();

  const std::wstring& remark = F(head, L"remark");
  if (Shows(remark)) lines.push_back(TypedLine(TicketLineType::Remark, source.GetText(kRemarkText) + L":" + remark));
  auto dishLine = [&](const CDataOrderDetail& d, bool finished) {
    TicketLine line;
    line.type = TicketLineType::Dish;
    line.text = BuildItemLine(d, source);
    line.finished = finished;
    line.orderDetailId = IdOf(d, L"order_detail_id");
    line.orderHeadId = headId;
    line.checkId = checkId;
    line.tableType = tableType;
    line.record = d;
    return line;
  };
  // Pass 0 takes the unfinished dishes, pass 1 the finished ones; within a section the order's own
  // sequence stays. A header is added with the first dish of its section, so an empty section
  // leaves no header.
  for (int pass = 0; pass < 2; ++pass) {
    const bool finished = pass == 1;
    bool first = true;
    for (const CDataOrderDetail* d : order.details) {
      if (d == nullptr || IsFinishedForMode(F(*d, L"is_make"), mode) != finished) continue;
      if (first) {
        lines.push_back(finished ? TypedLine(TicketLineType::FinishedHeader, source.GetText(kFinishedHeaderText))
                                 : TypedLine(TicketLineType::UnfinishedHeader, source.GetText(kUnfinishedHeaderText)));
        first = false;
      }
      lines.push_back(dishLine(*d, finished));
    }
  }
  const bool paid = IsPaid(F(head, L"should_amount"), F(head, L"actual_amount"));
  lines.push_back(TypedLine(TicketLineType::Payment, source.GetText(paid ? kPaidText : kUnpaidText)));
  return lines;
}

bool ParseCents(const std::wstring& amount, long long& cents) {
  cents = 0;
  const std::wstring t = text::Trim(amount);
  if (t.empty()) return true;
  size_t i = 0;
  bool negative = false;
  if (t[i] == L'+' || t[i] == L'-') {
    negative = t[i] == L'-';
    ++i;
  }
  long long whole = 0;
  size_t digits = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) {
    // Tested before the next digit is added: whole then stays at or below 92233720368547749, and
    // times 100 plus the decimals and the rounding cent still fits a long long.
    if (whole > (LLONG_MAX / 100 - 9) / 10) return false;  // no amount of money is that large
    whole = whole * 10 + (t[i] - L'0');
  }
  int fraction = 0;  // the first two decimals
  bool roundUp = false;
  if (i < t.size() && t[i] == L'.') {
    ++i;
    size_t k = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i, ++k, ++digits) {
      const int digit = t[i] - L'0';
      if (k < 2) {
        fraction = fraction * 10 + digit;
      } else if (k == 2) {
        // The third decimal alone decides; later ones are read but ignored. "1.00499" gives 100.
        roundUp = digit >= 5;
      }
    }
    // A single decimal means tenths: "12.3" gives 12 * 100 + 30 = 1230.
    if (k == 1) fraction *= 10;
  }
  // Rejects a lone sign or point and anything left over, such as "1,50". "5." passes as 500. cents
  // is still 0 on failure.
  if (digits == 0 || i != t.size()) return false;
  long long value = whole * 100 + fraction + (roundUp ? 1 : 0);
  // The sign comes last, so rounding works on the magnitude.
  cents = negative ? -value : value;
  return true;
}

bool IsPaid(const std::wstring& shouldAmount, const std::wstring& actualAmount) {
  long long should = 0, actual = 0;
  if (!ParseCents(shouldAmount, should)) should = 0;
  if (!ParseCents(actualAmount, actual)) actual = 0;
  // 10.00 against 9.995 is 1000 - 1000 = 0, paid; against 9.99 it is 1, unpaid. Overpaid orders
  // and orders with both amounts empty count as paid.
  return should - actual < 1;
}

bool IsOverdue(long long waitingSeconds, int overdueMinutes) {
  // Whole minutes count: with a limit of 10, 599 seconds give 9 and are in time, 600 give 10 and
  // are overdue.
  return overdueMinutes > 0 && waitingSeconds / 60 >= overdueMinutes;
}

TicketClock ComputeTicketClock(const CDataOrderHead& head, std::time_t now) {
  TicketClock clock;
  const std::wstring& isMake = F(head, L"is_make");
  const std::wstring& doneAt = F(head, L"ixo_time_true");
  std::time_t start = 0;
  const bool haveStart = ParseDbDateTime(F(head, L"order_start_time"), start);
  clock.runs = isMake.empty() || text::ToInt(isMake) == 0 || doneAt.empty();
  if (clock.runs) {
    // A start later than now would give a negative wait; it shows as 0.
    clock.seconds = haveStart ? std::max<long long>(0, static_cast<long long>(now - start)) : 0;
  } else {
    std::time_t end = 0;
    clock.seconds = haveStart && ParseDbDateTime(doneAt, end) ? std::max<long long>(0, end - start) : 0;
  }
  return clock;
}

TicketView BuildTicketView(const CDataOrder& order, int showType, IDishCardSource& source,
                           const TicketSettings& settings, std::time_t now) {
  TicketView v;
  const CDataOrderHead& head = order.head;
  v.orderHeadId = IdOf(head, L"order_head_id");
  v.checkId = IdOf(head, L"check_id");
  v.tableType = static_cast<int>(IdOf(head, L"tableType"));
  v.showType = showType;
  v.eatType = text::ToInt(F(head, L"eat_type"));

  const unsigned eatText = EatTypeTextId(v.eatType);
  v.eatTypeText = eatText ? source.GetText(eatText) : std::wstring();
  v.tableShown = text::ToInt(F(head, L"table_id")) > 0;
  v.tableName = v.tableShown ? F(head, L"table_name") : std::wstring();
  v.checkText = F(head, L"check_name").empty() ? F(head, L"check_number") : F(head, L"check_name");
  v.guests = F(head, L"customer_num");
  v.memberName = F(head, L"vip_name");
  v.member = !v.memberName.empty();

  long long total = 0;
  for (const CDataOrderDetail* d : order.details) {
    // Condiments are left out, finished dishes are counted. The sum is a long long and is clamped
    // before it is narrowed to int.
    if (d != nullptr && text::ToInt(F(*d, L"condiment_belong_item")) == 0) total += text::ToInt(F(*d, L"quantity"));
  }
  v.totalQuantity = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
  v.quantityText = text::Format(L"%d", v.totalQuantity);

  const TicketClock clock = ComputeTicketClock(head, now);
  v.clockRuns = clock.runs;
  v.waitingSeconds = clock.seconds;
  v.overdue = IsOverdue(clock.seconds, settings.overdueMinutes);
  v.clockText = FormatWaitClock(clock.seconds);

  v.lines = BuildTicketLines(order, source);
  bool anyDish = false, anyUnfinished = false;
  for (const TicketLine& line : v.lines) {
    if (!line.IsDish()) continue;
    anyDish = true;
    if (!line.finished) {
      anyUnfinished = true;
      // A line without a usable id cannot be listed, but it has already set anyUnfinished and so
      // keeps the order open.
      if (line.orderDetailId != 0) v.unfinishedIds.insert(line.orderDetailId);
    }
  }
  v.paid = IsPaid(F(head, L"should_amount"), F(head, L"actual_amount"));
  // An order whose lines could not be loaded has nothing to show, not
  // nothing left to make: only an order with dishes, all finished, is done.
  v.nothingLeft = showType == SHOW_UNFINISHED && anyDish && !anyUnfinished;
  v.linesState = OrderLinesState(order);
  return v;
}

// The separators keep neighbouring values apart: id 1 with is_make 12 gives "1=12;", id 11 with 2
// gives "11=2;".
std::wstring OrderLinesState(const CDataOrder& order) {
  std::wstring out;
  for (const CDataOrderDetail* line : order.details) {
    if (line == nullptr) continue;
    out += line->FieldOrEmpty(L"order_detail_id");
    out += L'=';
    out += line->FieldOrEmpty(L"is_make");
    out += L';';
  }
  if (!order.stationLines.empty()) out += L"|" + order.stationLines;
  return out;
}

bool OrderCompletionGuard::Note(long long orderHeadId, long long checkId, const std::wstring& linesState) {
  // try_emplace leaves an existing entry untouched, so the text of the last fill is still there to
  // compare. Only that last text is kept: a state that changes and changes back is answered yes
  // both times.
  const auto [it, inserted] = seen_.try_emplace({orderHeadId, checkId}, linesState);
  if (inserted) return true;
  if (it->second == linesState) return false;
  it->second = linesState;
  return true;
}

void OrderCompletionGuard::Forget(long long orderHeadId, long long checkId) { seen_.erase({orderHeadId, checkId}); }

void OrderCompletionGuard::KeepOnly(const std::set<std::pair<long long, long long>>& shown) {
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (shown.count(it->first) == 0) {
      // erase returns the next entry; advancing the erased iterator would be invalid.
      it = seen_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kitchen
