// What a dish card shows, worked out from its dish line without any widget:
// the title, the names, the condiment text, the quantity, the picture file and
// the waiting clock. The card widget draws the result; tests read it.
#pragma once

#include <ctime>
#include <string>

#include "brenvolt/core/DataOrder.h"
#include "platform/Clock.h"

namespace kitchen {

// What a card reads from the main window (the window forwards most of it to
// its database object).
class IDishCardSource {
 public:
  virtual ~IDishCardSource() = default;
  // 1 first name, 2 second name, 3 both.
  virtual int GetNameShow() const = 0;
  virtual bool IsItemIdShown() const = 0;
  virtual int GetMode() const = 0;
  // The condiment names of a main line (empty when it has none).
  virtual std::wstring GetCondimentNames(long orderDetailId) = 0;
  // The name of the line that a condiment line belongs to.
  virtual std::wstring GetCondimentParentName(const std::wstring& orderDetailId) = 0;
  // A description in the second menu language.
  virtual std::wstring TranslateCondiments(const std::wstring& description) = 0;
  // A text of the language table.
  virtual std::wstring GetText(unsigned id) = 0;
};

// Per-process card settings that change what is shown.
struct DishCardSettings {
  int overdueMinutes = 10;     // [basic] IXO_OUTTIME; 0: never overdue
  int condimentLineSize = 20;  // [item] condiment_linesize: wrap width of descriptions
};

struct DishCardView {
  int dishId = 0;  // menu_item_id; 0: the card is empty
  int cardType = 0;
  int eatType = 0;
  int tableId = 0;
  bool rush = false;
  std::wstring orderDetailId;
  std::wstring title;
  std::wstring name1, name2;  // the two name lines
  std::wstring condiments;    // lines end in "\r\n" where descriptions wrap
  std::wstring quantity, unit;
  std::wstring guests, deliveryTime;
  std::wstring iconPath;
  bool clockRuns = false;        // false: the dish is frozen, no clock is shown
  long long waitingSeconds = 0;  // at the fill
  bool overdue = false;          // at the fill; the clock does not change it
};

// Fills the view from a dish line of the given card type (0 unfinished,
// 1 suspended, 2 done). now is the wall clock of the fill.
DishCardView BuildDishCardView(const CDataOrderDetail& record, int cardType, IDishCardSource& source,
                               const DishCardSettings& settings, std::time_t now);

// The waiting clock between fills, on the steady clock (so that a change of
// the wall clock cannot make it jump).
class WaitingClock {
 public:
  void Start(long long secondsAtFill, clk::TimePoint fillTime);
  long long SecondsAt(clk::TimePoint now) const;

 private:
  long long secondsAtFill_ = 0;
  clk::TimePoint fillTime_{};
};

// Appends "\r\n" after every n characters that are drawn (also after the
// last one when their count is a multiple of n); a control character other
// than a tab or line feed draws nothing and is not counted. n <= 0 inserts
// nothing.
std::wstring WrapText(const std::wstring& text, int n);

// "%02d:%02d" of minutes and seconds (minutes above 99 take more digits).
std::wstring FormatWaitClock(long long seconds);

// The file of a dish picture: "Icon/<name>" with the base name of the menu
// item's icon (after its last '\' or '/'), or Icon/default.png. A name that
// would leave the Icon folder ("..", ".") gets the default.
std::wstring DishIconPath(const std::wstring& icon);
inline constexpr wchar_t kDefaultDishIcon[] = L"Icon/default.png";

// The language text ids of the eat types (0 dine-in 182, 1 pick-up 181,
// 2 delivery 226, 3 collect 242); 0 for any other eat type.
unsigned EatTypeTextId(int eatType);

}  // namespace kitchen
