#include "brenvolt/core/KitchenActions.h"

#include <algorithm>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/RefreshLogic.h"
#include "platform/Text.h"

namespace kitchen {

namespace {

bool IdOf(const CDataOrderInfo& record, const wchar_t* column, long& out) {
  long long value = 0;
  // out is written only when the id parses, so a failed read leaves the caller's value alone.
  if (!CDBManager::ParseId(record.FieldOrEmpty(column), value)) return false;
  out = static_cast<long>(value);
  return true;
}

}  // namespace

bool MakeItemDoneInfo(const CDataOrderInfo& record, ItemDoneInfo& out) {
  // Fills a local copy first, so out is unchanged when one of the three ids cannot be read. The
  // combine text and the table number are optional: they do not make the call fail.
  ItemDoneInfo info;
  if (!IdOf(record, L"order_detail_id", info.orderDetailId) || !IdOf(record, L"order_head_id", info.orderHeadId) ||
      !IdOf(record, L"check_id", info.checkId))
    return false;
  info.combineItem = record.FieldOrEmpty(L"CombineItem");
  info.tTable = text::ToInt(record.FieldOrEmpty(L"t_table"));
  out = std::move(info);
  return true;
}

std::vector<long> SplitCombineItem(const std::wstring& text) {
  std::vector<long> ids;
  size_t start = 0;
  // The test includes the end of the text, and the last piece sets start one past it, which ends
  // the loop. "5,,9" gives 5 and 9; empty pieces and those ParseId refuses are skipped, while
  // order and duplicates are kept.
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) comma = text.size();
    const std::wstring piece = text.substr(start, comma - start);
    long long id = 0;
    if (!piece.empty() && CDBManager::ParseId(piece, id)) ids.push_back(static_cast<long>(id));
    start = comma + 1;
  }
  return ids;
}

int CoveredCount(int first, int recordCount, int widgetCount) {
  if (first < 0 || widgetCount <= 0) return 0;
  // With 25 records, first = 20 and 10 widgets, 5 are covered. A first beyond the last record
  // gives a negative difference, which becomes 0.
  return std::clamp(recordCount - first, 0, widgetCount);
}

ActionPlan PlanItemAction(int buttonId, int showType, bool mergePrint, const std::vector<SelectedItem>& items) {
  ActionPlan plan;
  std::map<long, std::set<int>> merged;  // order_head_id -> lines, in ascending order
  auto each = [&](StepKind kind) {
    // A step names its line by index, so the plan is valid only with the same, unchanged items
    // vector.
    for (size_t i = 0; i < items.size(); ++i) plan.steps.push_back({kind, i, 0, {}});
  };
  auto printMerged = [&] {
    // Adds one step per order, carrying the order id; its item index is a mere 0. The line sets
    // are moved out, so this may run only once per plan.
    for (auto& [head, ids] : merged) plan.steps.push_back({StepKind::PrintMerged, 0, head, std::move(ids)});
  };

  switch (buttonId) {
    case ids::kDone:
      // Set before the view is looked at, so Done resets and refreshes even in a view where it
      // plans no step.
      plan.resetAndRefresh = true;
      if (showType == SHOW_UNFINISHED) {
        for (size_t i = 0; i < items.size(); ++i) {
          plan.steps.push_back({StepKind::Complete, i, 0, {}});
          // A combine group prints its members one by one inside Complete;
          // its lead on the order's ticket as well would print it twice.
          if (mergePrint && !items[i].combined)
            merged[items[i].orderHeadId].insert(static_cast<int>(items[i].orderDetailId));
        }
        // Runs after the loop so that every Complete step precedes the tickets. Lines of orders 7,
        // 9 and 7 give three Complete steps, then one ticket for 7 with both its lines and one for
        // 9.
        printMerged();
      } else if (showType == SHOW_SUSPENDED || showType == SHOW_DONE) {
        each(StepKind::Restore);
      }
      break;
    case ids::kDontMake:
      if (showType != SHOW_UNFINISHED) break;
      each(StepKind::MarkDone);
      plan.resetAndRefresh = true;
      break;
    case ids::kSuspend:
      if (showType != SHOW_UNFINISHED) break;
      each(StepKind::Suspend);
      plan.resetAndRefresh = true;
      break;
    case ids::kPrint:
      for (size_t i = 0; i < items.size(); ++i) {
        if (mergePrint) {
          // Here combined lines are included, since no Complete step prints their members.
          merged[items[i].orderHeadId].insert(static_cast<int>(items[i].orderDetailId));
        } else {
          plan.steps.push_back({StepKind::PrintOne, i, 0, {}});
        }
      }
      printMerged();
      break;
    default: break;
  }
  return plan;
}

SelectAllResult ComputeSelectAll(int showType, const std::vector<bool>& selected) {
  SelectAllResult r;
  if (showType != SHOW_UNFINISHED && showType != SHOW_CALLED) return r;
  r.applies = true;
  // One selected card is enough to make the button clear them all; it selects only when none is
  // selected. An empty list gives newState true with a count of 0.
  r.newState = std::none_of(selected.begin(), selected.end(), [](bool s) { return s; });
  r.count = r.newState ? static_cast<int>(selected.size()) : 0;
  return r;
}

SelectSameResult ComputeSelectSame(const SelectSameState& current, const std::vector<int>& dishIds,
                                   const std::vector<bool>& selected) {
  SelectSameResult r;
  r.state = current;
  // A second press switches the mode off whatever is selected now.
  if (current.on) {
    r.outcome = SelectSameOutcome::Cleared;
    r.state = SelectSameState();
    return r;
  }
  const size_t n = std::min(dishIds.size(), selected.size());
  bool found = false;
  int dish = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!selected[i]) continue;
    // All selected cards must show the same dish. On a mismatch the state returned is still the
    // current one, so nothing changes.
    if (found && dishIds[i] != dish) {
      r.outcome = SelectSameOutcome::Mismatch;
      return r;
    }
    found = true;
    dish = dishIds[i];
  }
  if (!found) {
    r.outcome = SelectSameOutcome::NoneSelected;
    return r;
  }
  for (size_t i = 0; i < dishIds.size(); ++i)
    if (dishIds[i] == dish) r.select.push_back(i);
  r.outcome = SelectSameOutcome::Selected;
  // The count covers every card of the dish, not just those selected before: dishes 4, 7, 4 with
  // the first selected give indexes 0 and 2 and a count of 2.
  r.state = SelectSameState{true, dish, static_cast<int>(r.select.size())};
  return r;
}

bool AdjustSelectSameCount(SelectSameState& state, int dishId, int delta) {
  if (!state.on || dishId != state.dishId) return false;
  state.count += delta;
  return true;
}

std::wstring CountCaption(const std::wstring& base, int count) {
  if (count <= 0) return base;
  return base + text::Format(L" (%d)", count);
}

void MergeCombineGroup(std::vector<CombineGroup>& groups, const CombineGroup& group) {
  // Drops each group that shares a member with the new one, so an id stays in at most one group.
  // Adding {2,3} to {1,2} and {3,4} leaves only {2,3}; 1 and 4 become free. The argument must not
  // be an element of groups, because erasing moves those while it is read.
  std::erase_if(groups, [&group](const CombineGroup& g) {
    return std::any_of(g.begin(), g.end(), [&group](const auto& member) { return group.count(member.first) != 0; });
  });
  // A group of one is not stored, so passing a single id just dissolves its old group.
  if (group.size() >= 2) groups.push_back(group);
}

void RemoveCombineGroupLedBy(std::vector<CombineGroup>& groups, int leadId) {
  std::erase_if(groups, [leadId](const CombineGroup& g) { return !g.empty() && g.begin()->first == leadId; });
}

std::wstring CombineGroupIds(const std::vector<CombineGroup>& groups) {
  std::wstring out;
  for (const CombineGroup& g : groups)
    for (const auto& member : g) out = text::Format(L"%s,%d", out.c_str(), member.first);
  return out;
}

}  // namespace kitchen
