#include "brenvolt/core/ReportSort.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/Text.h"

namespace kitchen {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool AllDigits(std::wstring_view s) {
  for (wchar_t c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsClockTime(std::wstring_view s) {
  return s.size() == 5 && IsDigit(s[0]) && IsDigit(s[1]) && s[2] == L':' && IsDigit(s[3]) && IsDigit(s[4]);
}

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A whole number of any length as read by atoi: leading white space, a sign,
// the digits up to the first other character; no digits reads as 0.
struct BigInt {
  bool negative = false;
  std::wstring_view digits;  // no leading zeros; empty is 0
};

BigInt LeadingNumber(std::wstring_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\n' || s[i] == L'\r' || s[i] == L'\v' ||
                          s[i] == L'\f'))
    ++i;
  BigInt n;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
    n.negative = s[i] == L'-';
    ++i;
  }
  size_t end = i;
  while (end < s.size() && IsDigit(s[end])) ++end;
  while (i < end && s[i] == L'0') ++i;
  n.digits = s.substr(i, end - i);
  if (n.digits.empty()) n.negative = false;
  return n;
}

int CompareBig(const BigInt& a, const BigInt& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = 0;
  if (a.digits.size() != b.digits.size()) {
    magnitude = a.digits.size() < b.digits.size() ? -1 : 1;
  } else {
    const int c = a.digits.compare(b.digits);
    magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.negative ? -magnitude : magnitude;
}

int CompareTimes(std::wstring_view a, std::wstring_view b) {
  auto hours = [](std::wstring_view s) { return text::ToInt(s.substr(0, 2)); };
  auto minutes = [](std::wstring_view s) {
    const size_t colon = s.find(L':');
    return colon == std::wstring_view::npos ? 0 : text::ToInt(s.substr(colon + 1, 2));
  };
  const int h = Sign(static_cast<long long>(hours(a)) - hours(b));
  if (h != 0) return h;
  return Sign(static_cast<long long>(minutes(a)) - minutes(b));
}

// The collation of the user's locale, or none when the locale only orders by
// character codes (C, POSIX, C.UTF-8) or cannot be had.
locale_t UserCollation() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      name = v;
      break;
    }
  }
  if (name == nullptr) return nullptr;
  const std::string_view n(name);
  if (n == "C" || n == "POSIX" || n.substr(0, 2) == "C.") return nullptr;
  return newlocale(LC_COLLATE_MASK, name, nullptr);
}

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Where the system has no collation of its own: letters first by their
// letter whatever their case, then a small letter before its capital, then
// by character code. So "apple" < "banana" < "Cherry", and "apple" < "Apple".
int FallbackCollate(std::wstring_view a, std::wstring_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const wchar_t fa = FoldAscii(a[i]), fb = FoldAscii(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      const bool lowerA = FoldAscii(a[i]) == a[i];
      const bool lowerB = FoldAscii(b[i]) == b[i];
      if (lowerA != lowerB) return lowerA ? -1 : 1;
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return 0;
}

int CollateTexts(const std::wstring& a, const std::wstring& b) {
  static const locale_t collation = UserCollation();
  if (collation != nullptr) {
    const int c = wcscoll_l(a.c_str(), b.c_str(), collation);
    if (c != 0) return c < 0 ? -1 : 1;
    // Texts the locale holds equal still get a fixed order.
    const int codes = a.compare(b);
    return codes < 0 ? -1 : (codes > 0 ? 1 : 0);
  }
  return FallbackCollate(a, b);
}

}  // namespace

ReportSortKind ReportSortKindOf(const std::wstring& first) {
  if (AllDigits(first)) return ReportSortKind::Number;
  if (IsClockTime(first)) return ReportSortKind::Time;
  return ReportSortKind::Text;
}

int CompareReportTexts(const std::wstring& a, const std::wstring& b) {
  switch (ReportSortKindOf(a)) {
    case ReportSortKind::Number:
      return CompareBig(LeadingNumber(a), LeadingNumber(b));
    case ReportSortKind::Time:
      return CompareTimes(a, b);
    case ReportSortKind::Text:
      break;
  }
  return CollateTexts(a, b);
}

int CompareReportTexts(const std::wstring& a, const std::wstring& b, bool ascending) {
  const int c = CompareReportTexts(a, b);
  return ascending ? c : -c;
}

std::vector<size_t> ReportSortOrder(const std::vector<std::wstring>& texts, bool ascending) {
  // Bottom-up merge sort: every step only asks whether the right element
  // goes before the left one, so whatever the comparison answers, each index
  // is placed exactly once.
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<size_t> buffer(order.size());
  for (size_t width = 1; width < order.size(); width *= 2) {
    for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, order.size());
      const size_t hi = std::min(lo + 2 * width, order.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (CompareReportTexts(texts[order[j]], texts[order[i]], ascending) < 0) {
          buffer[k++] = order[j++];
        } else {
          buffer[k++] = order[i++];
        }
      }
      while (i < mid) buffer[k++] = order[i++];
      while (j < hi) buffer[k++] = order[j++];
    }
    order.swap(buffer);
  }
  return order;
}

bool ReportSortState::OnColumnClick(int column) {
  if (column != column_) {
    column_ = column;
    ascending_ = true;
  } else {
    ascending_ = !ascending_;
  }
  return ascending_;
}

}  // namespace kitchen
