// The sort of the report list control on a column click, kept apart from the
// widget: which kind of comparison a column's texts get (numbers, clock
// times, text) and the ascending/descending state of the clicked column.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kitchen {

enum class ReportSortKind { Number, Time, Text };

// Decided by the first text alone: only digits (also empty) is a number;
// exactly "dd:dd" is a clock time; anything else is text.
ReportSortKind ReportSortKindOf(const std::wstring& first);

// Negative, 0 or positive as a sorts before, with or after b in ascending
// order; the kind comes from a. Numbers compare by value (any length; a
// second text that is no number reads as its leading number, or 0); times
// by hours, then minutes; texts by the system's collation, case-sensitive.
int CompareReportTexts(const std::wstring& a, const std::wstring& b);

// As CompareReportTexts, negated for descending order.
int CompareReportTexts(const std::wstring& a, const std::wstring& b, bool ascending);

// The order of rows after a sort on a column of these texts: the row
// indexes, first row first. Stable (equal texts keep their order). The
// comparison takes its kind from one side only, so in a column that mixes
// kinds it is no strict order; this sort stays well defined for any column,
// where std::sort is not.
std::vector<size_t> ReportSortOrder(const std::vector<std::wstring>& texts, bool ascending);

// The sort column and order of a list. A click on another column sorts it
// ascending; a click on the sorted column flips the order. The first click
// on any column, also column 0, sorts ascending.
class ReportSortState {
 public:
  // Returns true when the new order is ascending.
  bool OnColumnClick(int column);
  int column() const { return column_; }
  bool ascending() const { return ascending_; }

 private:
  int column_ = 0;
  bool ascending_ = false;
};

}  // namespace kitchen
