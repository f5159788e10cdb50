/*
 * Turns order records and the set of called texts into the two panels' strings and the spoken
 * call, keeping no state. Orders are matched to calls by display text alone, not by an id.
 */
#include "brenvolt/core/CallBoard.h"

#include "platform/Text.h"

namespace board {

std::wstring DisplayText(const std::wstring& checkName, const std::wstring& checkNumber, const std::wstring& checkId,
                         bool withCheckId) {
  if (!checkName.empty()) return checkName;
  if (!withCheckId) return checkNumber;
  // Joined, never formatted: a zero in the check number would end it there.
  return checkNumber + L" / " + checkId;
}

std::wstring DisplayText(const CDataOrderInfo& record, bool withCheckId) {
  return DisplayText(record.FieldOrEmpty(L"check_name"), record.FieldOrEmpty(L"check_number"),
                     record.FieldOrEmpty(L"check_id"), withCheckId);
}

std::wstring JoinTwoPerLine(const std::vector<std::wstring>& texts) {
  std::wstring out;
  bool first = true;
  for (const std::wstring& t : texts) {
    out += text::OneLine(t);
    // The last text gets its separator too: A, B, C end as C and six blanks, A, B with a line
    // feed.
    out += first ? L"      " : L"\n";
    first = !first;
  }
  return out;
}

std::wstring BuildPreparingText(const std::vector<std::unique_ptr<CDataOrderDetail>>& preparing,
                                const std::set<std::wstring>& calls, bool withCheckId) {
  std::vector<std::wstring> shown;
  for (const auto& record : preparing) {
    if (!record) continue;
    std::wstring t = DisplayText(*record, withCheckId);
    // calls must be built with the same withCheckId: "12" never matches "12 / 7". Orders sharing a
    // called name are all hidden.
    if (calls.count(t)) continue;
    const int make = text::ToInt(record->FieldOrEmpty(L"is_make"));
    if (make == 0 || make == 3) shown.push_back(std::move(t));
  }
  return JoinTwoPerLine(shown);
}

std::wstring BuildCalledText(const std::set<std::wstring>& calls) {
  return JoinTwoPerLine(std::vector<std::wstring>(calls.begin(), calls.end()));
}

std::wstring FormatCallText(const std::wstring& text295, int number) {
  std::wstring out = text295;
  const size_t at = out.find(L"%d");
  // Exactly the two characters of "%d" go, so 12 may lengthen the text.
  if (at != std::wstring::npos) out.replace(at, 2, std::to_wstring(number));
  return out;
}

}  // namespace board
