/*
 * Turns one dish line into the texts and flags of a card. BuildDishCardView reads the columns as
 * text, converts the few it must compare, and asks the source for language texts, condiment names
 * and translations; it keeps nothing between calls. The seconds it works out are those at the
 * fill. WaitingClock carries such a figure forward, and FormatWaitClock turns seconds into the
 * text shown.
 */
#include "brenvolt/core/DishCardModel.h"

#include <algorithm>

#include "brenvolt/core/Common.h"
#include "brenvolt/core/RefreshLogic.h"
#include "platform/Text.h"

namespace kitchen {

namespace {

// Returns a reference into the record, or to a shared empty text when the column is absent, so it
// must not outlive the record.
const std::wstring& F(const CDataOrderDetail& r, const wchar_t* name) { return r.FieldOrEmpty(name); }

// The card's texts are joined, never formatted: a zero in a POS text would
// end it there.
std::wstring Join3(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
  // The blanks stay even when a part is empty: with only b = "x" the result is " x ".
  return a + L" " + b + L" " + c;
}

// A character of a POS text that draws nothing on the card.
bool DrawsNothing(wchar_t c) { return text::IsControlChar(c) && c != L'\t' && c != L'\n'; }

}  // namespace

unsigned EatTypeTextId(int eatType) {
  switch (eatType) {
    case 0: return 182;
    case 1: return 181;
    case 2: return 226;
    case 3: return 242;
    default: return 0;
  }
}

std::wstring WrapText(const std::wstring& s, int n) {
  if (n <= 0) return s;
  std::wstring out;
  out.reserve(s.size() + s.size() / static_cast<size_t>(n) * 2 + 2);
  size_t drawn = 0;
  for (const wchar_t c : s) {
    out.push_back(c);
    // The count runs on through line feeds already in the text and is not restarted by them. With
    // n = 2, "abc" becomes "ab\r\nc".
    if (!DrawsNothing(c) && ++drawn % static_cast<size_t>(n) == 0) out += L"\r\n";
  }
  return out;
}

std::wstring FormatWaitClock(long long seconds) {
  // Without this a negative value would put a minus sign into both numbers.
  if (seconds < 0) seconds = 0;
  return text::Format(L"%02lld:%02lld", seconds / 60, seconds % 60);
}

std::wstring DishIconPath(const std::wstring& icon) {
  const size_t cut = icon.find_last_of(L"\\/");
  // Trimmed before the test below, so " .. " is caught as well. An icon ending in a separator
  // leaves an empty base and gets the default.
  const std::wstring base = text::Trim(cut == std::wstring::npos ? icon : icon.substr(cut + 1));
  if (base.empty() || base == L"." || base == L"..") return kDefaultDishIcon;
  return L"Icon/" + base;
}

void WaitingClock::Start(long long secondsAtFill, clk::TimePoint fillTime) {
  secondsAtFill_ = secondsAtFill;
  fillTime_ = fillTime;
}

long long WaitingClock::SecondsAt(clk::TimePoint now) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - fillTime_).count();
  // Part seconds are dropped: 90 at the fill reads 92 after 2.9 s. A now before the fill gives the
  // fill's own figure.
  return secondsAtFill_ + std::max<long long>(0, elapsed);
}

DishCardView BuildDishCardView(const CDataOrderDetail& r, int cardType, IDishCardSource& source,
                               const DishCardSettings& settings, std::time_t now) {
  DishCardView v;
  v.cardType = cardType;
  v.orderDetailId = F(r, L"order_detail_id");
  const int nameShow = source.GetNameShow();

  // Names.
  std::wstring name1 = F(r, L"menu_item_name");
  const std::wstring name2 = F(r, L"item_name2");
  v.iconPath = DishIconPath(F(r, L"icon"));
  if (text::ToInt(F(r, L"condiment_belong_item")) < 0) {
    name1 += L"\n(" + source.GetCondimentParentName(v.orderDetailId) + L")";
  }
  // The POS writes 0 for a line that is not a gift; only a set mark counts.
  const std::wstring discount = text::Trim(F(r, L"is_discount"));
  if (!discount.empty() && discount != L"0") {
    name1 += L"(" + source.GetText(212) + L")";
  }
  v.rush = text::ToInt(F(r, L"rush")) > 0;
  // With 2, name1 stays empty, so the parent name and the gift mark added to it above are not
  // shown.
  switch (nameShow) {
    case 2: v.name2 = name2; break;
    case 3: v.name1 = name1; v.name2 = name2; break;
    default: v.name1 = name1; break;
  }
  v.dishId = text::ToInt(F(r, L"menu_item_id"));
  // Comes after the switch, so the id is shown even when name1 was left empty.
  if (source.IsItemIdShown()) v.name1 = F(r, L"menu_item_id") + L" " + v.name1;

  // Condiments, description and remark.
  const std::wstring c = source.GetCondimentNames(static_cast<long>(text::ToInt64(v.orderDetailId)));
  std::wstring d = F(r, L"description");
  // Translated before wrapping, because the line breaks WrapText inserts would change the text
  // that is looked up.
  std::wstring tr = d.empty() ? std::wstring() : source.TranslateCondiments(d);
  d = WrapText(d, settings.condimentLineSize);
  const std::wstring& remark = F(r, L"remark");
  if (!tr.empty()) {
    tr = WrapText(tr, settings.condimentLineSize);
    switch (nameShow) {
      case 1: v.condiments = Join3(c, d, remark); break;
      case 2: v.condiments = Join3(c, tr, remark); break;
      case 3: v.condiments = Join3(c, d, remark) + L" " + tr; break;
      default: break;
    }
  } else {
    v.condiments = Join3(c, d, remark);
  }

  // Title: eat type and table.
  v.eatType = text::ToInt(F(r, L"eat_type"));
  v.tableId = text::ToInt(F(r, L"table_id"));
  const unsigned eatText = EatTypeTextId(v.eatType);
  // An eat type without a text id leaves the title empty here; the "-" and the place still follow.
  v.title = eatText ? source.GetText(eatText) : std::wstring();
  if (cardType == SHOW_DONE && text::ToInt(F(r, L"is_make")) == 5) {
    v.title += L"(" + source.GetText(217) + L")";
  }
  std::wstring where;
  if (v.tableId > 0) {
    where = F(r, L"table_name");
  } else {
    where = F(r, L"check_name");
    if (where.empty()) where = F(r, L"check_number");
  }
  v.title += L"-" + where;

  v.deliveryTime = F(r, L"ixo_time");
  v.guests = F(r, L"customer_num");

  const std::wstring& combineNum = F(r, L"CombineNum");
  // A CombineNum of 0, 1 or nothing falls back to the line's own quantity.
  v.quantity = FormatNumber(text::ToInt(combineNum) > 1 ? combineNum : F(r, L"quantity"));
  v.unit = F(r, L"unit");

  // Waiting clock: frozen for a dish of a completed order (kitchen mode).
  const std::wstring& isMake = F(r, L"is_make");
  // Outside MODE_PASS the clock stops only when ixo_time_true is filled and is_make is neither
  // empty (NULL) nor 0. A stopped card keeps waitingSeconds 0 and is not overdue.
  v.clockRuns = source.GetMode() == MODE_PASS || F(r, L"ixo_time_true").empty() || isMake.empty() ||
                text::ToInt(isMake) == 0;
  if (v.clockRuns) {
    std::time_t start;
    // start is read only if the parse succeeded; an unreadable or future order_time counts as 0
    // seconds.
    v.waitingSeconds = ParseDbDateTime(F(r, L"order_time"), start) ? std::max<long long>(0, now - start) : 0;
    // Compares whole minutes: with a limit of 10, 599 s gives 9 and is not overdue, 600 s is.
    v.overdue = settings.overdueMinutes > 0 && v.waitingSeconds / 60 >= settings.overdueMinutes;
  }
  return v;
}

}  // namespace kitchen
