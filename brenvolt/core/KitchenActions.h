// The rules of the cook's actions on the main window, kept apart from the
// widgets so that they can be tested without a display: which records an
// action covers and what it does with each (state changes, single and merged
// printouts), Select all and Select same, the counted captions, the manual
// combine groups.
//
// The window gathers copies of the selected records, asks for a plan and
// carries it out against the database and the print service.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brenvolt/core/DataOrder.h"

namespace kitchen {

// ---- records ----

// What the Done of one dish needs, from its record. Ids are whole numbers
// checked before they get here, so that only numbers reach a statement.
struct ItemDoneInfo {
  std::wstring combineItem;  // ",101,102" of a manual combine group's lead, else ""
  int tTable = 0;            // 1 current tables, 2 history tables (the table selector)
  long orderDetailId = 0;
  long orderHeadId = 0;
  long checkId = 0;
};
// False when order_detail_id, order_head_id or check_id is not a whole
// number (such a record cannot name a row).
bool MakeItemDoneInfo(const CDataOrderInfo& record, ItemDoneInfo& out);

// The ids of a combine text, in text order; empty pieces and pieces that are
// no whole number are skipped.
std::vector<long> SplitCombineItem(const std::wstring& text);

// The number of cards (or tickets) of a page that an action looks at: those
// i below widgetCount with first + i below recordCount.
int CoveredCount(int first, int recordCount, int widgetCount);

// ---- the item view's actions ----

// A selected dish as the plan sees it.
struct SelectedItem {
  long orderDetailId = 0;
  long orderHeadId = 0;
  bool combined = false;  // the lead of a manual combine group
};

enum class StepKind {
  Complete,     // CompleteItem of the record (prints it itself unless merged)
  Restore,      // the record back to waiting
  MarkDone,     // the record done without printing (Don't make)
  Suspend,      // the record suspended
  PrintOne,     // one ticket of the record's line
  PrintMerged,  // one ticket of the lines `ids` of order `orderHeadId`
};

struct ActionStep {
  StepKind kind = StepKind::Complete;
  std::size_t record = 0;  // index into the selected items (all kinds but PrintMerged)
  long orderHeadId = 0;    // PrintMerged
  std::set<int> ids;       // PrintMerged
  bool operator==(const ActionStep&) const = default;
};

struct ActionPlan {
  std::vector<ActionStep> steps;
  // The action ends with reset select buttons, a repaint and a refresh of
  // the show type (Done, Suspend, Don't make); Print leaves the page alone.
  bool resetAndRefresh = false;
};

// The plan of an action button (Done 1015, Don't make 1014, Suspend 1013,
// Print 1016) on the selected dishes of the item view, in page order. With
// mergePrint the dishes of one order print on one ticket, orders in
// ascending order_head_id. An id that is no action button plans nothing.
ActionPlan PlanItemAction(int buttonId, int showType, bool mergePrint, const std::vector<SelectedItem>& items);

// ---- selection ----

// Select all over the widgets of the page (their selected flags): the new
// state is off when any is selected, else on. Only show type 0 (dish cards)
// and 3 (called orders) select anything.
struct SelectAllResult {
  bool applies = false;
  bool newState = false;
  int count = 0;  // widgets now selected
};
SelectAllResult ComputeSelectAll(int showType, const std::vector<bool>& selected);

// The select-same state of the window.
struct SelectSameState {
  bool on = false;
  int dishId = 0;  // menu_item_id
  int count = 0;
  bool operator==(const SelectSameState&) const = default;
};

enum class SelectSameOutcome {
  Cleared,       // the state was on: now off, the cards keep their selection
  Mismatch,      // two selected cards hold different dishes: text 291, nothing changes
  NoneSelected,  // nothing to go by: nothing changes
  Selected,      // every card of that dish is selected and counted
};
struct SelectSameResult {
  SelectSameOutcome outcome = SelectSameOutcome::NoneSelected;
  std::vector<std::size_t> select;  // cards to select (Selected)
  SelectSameState state;            // the window's state afterwards
};
// dishIds and selected describe the cards of the page, in order.
SelectSameResult ComputeSelectSame(const SelectSameState& current, const std::vector<int>& dishIds,
                                   const std::vector<bool>& selected);

// A card of dish dishId was selected (+1) or deselected (-1) by a tap: the
// count follows while the state is on for that dish. True when it changed.
bool AdjustSelectSameCount(SelectSameState& state, int dishId, int delta);

// base, followed by " (n)" when n is above 0.
std::wstring CountCaption(const std::wstring& base, int count);

// ---- manual combine groups ----

// order_detail_id -> quantity; the lowest id leads the group.
using CombineGroup = std::map<int, int>;

// The new group replaces every group that shares an id with it (which takes
// in the groups it contains and those that contain it); it is kept when it
// has at least two members.
void MergeCombineGroup(std::vector<CombineGroup>& groups, const CombineGroup& group);
// Drops the group led by leadId, if any.
void RemoveCombineGroupLedBy(std::vector<CombineGroup>& groups, int leadId);
// Every id of every group, each appended with "%s,%d" (",101,102,205").
std::wstring CombineGroupIds(const std::vector<CombineGroup>& groups);

}  // namespace kitchen
