// What an order ticket shows, worked out from its order without any widget:
// the header texts, the lines of its list (remark, unfinished and finished
// sections, payment), the total quantity and the waiting clock. The ticket
// window draws the result; tests read it.
#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/DishCardModel.h"

namespace kitchen {

// The type field of a list line: the text before its first '|'. Dish lines
// have an empty type.
enum class TicketLineType : int {
  Remark = 0,
  UnfinishedHeader = 1,
  FinishedHeader = 2,
  Payment = 3,
  Dish = -1,
};

// One line of a ticket's list.
struct TicketLine {
  TicketLineType type = TicketLineType::Dish;
  // "0|<remark caption>:<remark>", "1|<header>", "2|<header>", "3|<paid or
  // unpaid>", or for a dish "|<quantity><unit>|<name text>|".
  std::wstring text;

  // Dish lines only. Copies, never pointers into the order: a tap that
  // arrives after the next refresh acts on the line it was made on, and the
  // receiver can tell whether that line is still shown.
  bool finished = false;
  long long orderDetailId = 0;
  long long orderHeadId = 0;
  long long checkId = 0;
  int tableType = 0;         // of the order's head: 1 current, 2 history tables
  CDataOrderDetail record;   // the line's own columns

  bool IsDish() const { return type == TicketLineType::Dish; }
};

struct TicketSettings {
  int overdueMinutes = 10;  // [basic] IXO_OUTTIME; 0 or less: never overdue
};

// Everything a ticket shows for one order. Every header text is set for
// every order (empty where this order has none), so that a refill never
// leaves a text of the previous order standing.
struct TicketView {
  long long orderHeadId = 0;  // 0: nothing is painted
  long long checkId = 0;
  int tableType = 0;
  int showType = 0;
  int eatType = 0;

  std::wstring eatTypeText;  // empty for an eat type outside 0-3
  bool tableShown = false;   // table_id > 0
  std::wstring tableName;    // "" when not shown
  std::wstring checkText;    // check_name, or check_number when that is empty
  std::wstring guests;       // customer_num, "" when the order has none
  bool member = false;       // vip_name not empty
  std::wstring memberName;   // vip_name, "" for no member

  int totalQuantity = 0;     // integer parts of the main dishes' quantities
  std::wstring quantityText; // "%d" of it

  bool clockRuns = true;        // false: the order is complete, its time is fixed
  long long waitingSeconds = 0; // at the fill (or the time the order took)
  bool overdue = false;
  std::wstring clockText;       // "mm:ss"

  std::vector<TicketLine> lines;
  std::set<long long> unfinishedIds;  // order_detail_id of every unfinished line
  bool paid = false;

  // Show type 0 and nothing left to make: the main window completes the
  // order (once per state of its lines; see OrderCompletionGuard).
  bool nothingLeft = false;
  std::wstring linesState;  // OrderLinesState of the order
};

// A dish line counts as finished in kitchen mode at is_make 1, 2 or 4, in
// pass mode at 2, in any other mode never.
bool IsFinishedForMode(const std::wstring& isMake, int mode);

// The name text of a dish line (the middle field of its list line): marks,
// item id, names by the name display, condiments, description.
std::wstring BuildItemName(const CDataOrderDetail& line, IDishCardSource& source);
// "|<quantity><unit>|<name text>|".
std::wstring BuildItemLine(const CDataOrderDetail& line, IDishCardSource& source);

// The list: remark, unfinished section, finished section, payment line.
std::vector<TicketLine> BuildTicketLines(const CDataOrder& order, IDishCardSource& source);

// An amount of money from the decimal text of a column, in whole cents,
// rounded half away from zero ("9.995" -> 1000, "-0.005" -> -1). Empty gives
// 0 and true; a text that is no decimal number gives 0 and false.
bool ParseCents(const std::wstring& amount, long long& cents);
// Paid when should_amount minus actual_amount is below one cent. An amount
// that cannot be read counts as 0.
bool IsPaid(const std::wstring& shouldAmount, const std::wstring& actualAmount);

// Overdue once the waiting minutes reach the overdue minutes (never when
// those are 0 or less).
bool IsOverdue(long long waitingSeconds, int overdueMinutes);

struct TicketClock {
  bool runs = true;
  long long seconds = 0;
};
// Running while the head's is_make is empty or 0 or ixo_time_true is empty:
// now minus order_start_time. Otherwise the order is complete and the clock
// shows ixo_time_true minus order_start_time. A time that cannot be read
// gives 0 seconds; never negative.
TicketClock ComputeTicketClock(const CDataOrderHead& head, std::time_t now);

// The whole ticket for an order shown in a show type.
TicketView BuildTicketView(const CDataOrder& order, int showType, IDishCardSource& source,
                           const TicketSettings& settings, std::time_t now);

// The state of an order's lines as a ticket shows them: each line's
// order_detail_id and is_make, in order, and every station's lines when the
// load read them (nothing left here to make). Two fills with the same text
// show the same lines in the same states, and the order is as complete in
// both.
std::wstring OrderLinesState(const CDataOrder& order);

// Completes an order of the unfinished view once for each state of its
// lines: a ticket refilled every ten seconds with the same finished order
// must not complete it again (an order that another station still owes
// stays open and would be completed at every fill), but is completed once
// more when another station finishes its part. Every fill notes the
// order's lines; only an order whose lines differ from the last fill (or
// that was not shown before) is answered yes.
class OrderCompletionGuard {
 public:
  // Notes the lines of an order at a fill; true when they differ from the
  // last fill of that order (head id, check id) or it had not been noted.
  bool Note(long long orderHeadId, long long checkId, const std::wstring& linesState);
  // Completing the order failed or was dropped: the next fill tries again.
  void Forget(long long orderHeadId, long long checkId);
  // Keeps only the orders that are still shown: one that comes back later
  // is completed again.
  void KeepOnly(const std::set<std::pair<long long, long long>>& shown);
  size_t Size() const { return seen_.size(); }

 private:
  std::map<std::pair<long long, long long>, std::wstring> seen_;
};

}  // namespace kitchen
