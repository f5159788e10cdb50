// The rules of the cook's actions without a window: what each action button
// does with the selected dishes (state changes, single and merged tickets),
// Select all and Select same, the counted captions and the manual combine
// groups.
#include "brenvolt/core/KitchenActions.h"

#include <gtest/gtest.h>

#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/RefreshLogic.h"

namespace {

namespace ids = kitchen::ids;
using kitchen::ActionStep;
using kitchen::StepKind;

// The record is the dish's index in the list of selected items, not its order line id. Order head
// and ids stay empty, as only merged tickets use them.
ActionStep On(StepKind kind, std::size_t record) { return {kind, record, 0, {}}; }
// The ids sit in a set, so they compare in ascending order however a case lists them. The record
// stays 0 because a merged ticket belongs to an order, not to one dish.
ActionStep Merged(long head, std::set<int> lines) { return {StepKind::PrintMerged, 0, head, std::move(lines)}; }

// Flattens a plan into one string, so that a single comparison checks the kind, number and order
// of its steps and a failure prints both lists. Order head and ids are written for PrintMerged
// alone; in other steps a difference in those fields would not show. Merged(2, {103}) ends in "r0
// h2: 103]".
std::string Describe(const std::vector<ActionStep>& steps) {
  std::string out;
  for (const ActionStep& s : steps) {
    out += "[" + std::to_string(static_cast<int>(s.kind)) + " r" + std::to_string(s.record);
    if (s.kind == StepKind::PrintMerged) {
      out += " h" + std::to_string(s.orderHeadId) + ":";
      for (int id : s.ids) out += " " + std::to_string(id);
    }
    out += "]";
  }
  return out;
}

// With unfinished dishes and merging on, Done first yields a Complete step for each dish and only
// then one merged ticket per order, by ascending order id. On suspended or done dishes the same
// button yields Restore steps and no tickets, even with merging on.
TEST(KitchenActionPlan, EachButtonByShowTypeAndMergePrint) {
  // Three dishes of two orders, in page order: 101 and 102 of order 1, 103 of order 2.
  const std::vector<kitchen::SelectedItem> three = {{101, 1, false}, {102, 1, false}, {103, 2, false}};
  // Page order is not order order: the merged tickets still come by order id.
  const std::vector<kitchen::SelectedItem> mixed = {{205, 7, false}, {101, 1, false}, {206, 7, false}};
  // The lead of a combine group prints its members itself.
  const std::vector<kitchen::SelectedItem> combined = {{101, 1, true}, {102, 1, false}};

  struct Case {
    const char* name;
    int button;
    int showType;
    bool merge;
    // Each item holds the order line id, the order id and whether the dish leads a combine group.
    // Its position in this list is what a step's record refers to.
    std::vector<kitchen::SelectedItem> items;
    std::vector<ActionStep> steps;
    // True for the buttons that change dish states, even with nothing selected. It is false for
    // plain printing and for a button that does not apply to the show type.
    bool resetAndRefresh;
  } cases[] = {
      {"Done, one ticket per dish", ids::kDone, kitchen::SHOW_UNFINISHED, false, three,
       {On(StepKind::Complete, 0), On(StepKind::Complete, 1), On(StepKind::Complete, 2)}, true},
      {"Done, one ticket per order", ids::kDone, kitchen::SHOW_UNFINISHED, true, three,
       {On(StepKind::Complete, 0), On(StepKind::Complete, 1), On(StepKind::Complete, 2), Merged(1, {101, 102}),
        Merged(2, {103})},
       true},
      {"Done, merged tickets by ascending order", ids::kDone, kitchen::SHOW_UNFINISHED, true, mixed,
       {On(StepKind::Complete, 0), On(StepKind::Complete, 1), On(StepKind::Complete, 2), Merged(1, {101}),
        Merged(7, {205, 206})},
       true},
      {"Done, a combine lead is not merged again", ids::kDone, kitchen::SHOW_UNFINISHED, true, combined,
       {On(StepKind::Complete, 0), On(StepKind::Complete, 1), Merged(1, {102})}, true},
      {"Done on suspended dishes restores them", ids::kDone, kitchen::SHOW_SUSPENDED, true, three,
       {On(StepKind::Restore, 0), On(StepKind::Restore, 1), On(StepKind::Restore, 2)}, true},
      {"Done on done dishes restores them", ids::kDone, kitchen::SHOW_DONE, false, {{101, 1, false}},
       {On(StepKind::Restore, 0)}, true},
      {"Done with nothing selected still refreshes", ids::kDone, kitchen::SHOW_UNFINISHED, true, {}, {}, true},
      {"Don't make", ids::kDontMake, kitchen::SHOW_UNFINISHED, true, three,
       {On(StepKind::MarkDone, 0), On(StepKind::MarkDone, 1), On(StepKind::MarkDone, 2)}, true},
      {"Don't make outside the unfinished dishes", ids::kDontMake, kitchen::SHOW_SUSPENDED, false, three, {}, false},
      {"Suspend", ids::kSuspend, kitchen::SHOW_UNFINISHED, false, {{103, 2, false}}, {On(StepKind::Suspend, 0)},
       true},
      {"Suspend outside the unfinished dishes", ids::kSuspend, kitchen::SHOW_DONE, false, three, {}, false},
      {"Print, one ticket per dish", ids::kPrint, kitchen::SHOW_UNFINISHED, false, three,
       {On(StepKind::PrintOne, 0), On(StepKind::PrintOne, 1), On(StepKind::PrintOne, 2)}, false},
      {"Print, one ticket per order", ids::kPrint, kitchen::SHOW_DONE, true, three,
       {Merged(1, {101, 102}), Merged(2, {103})}, false},
      {"Call is no dish action", ids::kCall, kitchen::SHOW_UNFINISHED, false, three, {}, false},
  };
  for (const Case& c : cases) {
    // Planning only returns the steps, so every case can run without a database, a printer or a
    // window.
    const kitchen::ActionPlan plan = kitchen::PlanItemAction(c.button, c.showType, c.merge, c.items);
    EXPECT_EQ(Describe(c.steps), Describe(plan.steps)) << c.name;
    EXPECT_EQ(c.resetAndRefresh, plan.resetAndRefresh) << c.name;
  }
}

// The record's fields are text, and the conversion must succeed for the ids before a dish action
// may use them.
TEST(KitchenActionRecords, DoneInfoTakesOnlyWholeNumberIds) {
  CDataOrderDetail r;
  r.GetField(L"order_detail_id") = L"101";
  // Blanks around a number are accepted: " 7 " becomes 7.
  r.GetField(L"order_head_id") = L" 7 ";
  r.GetField(L"check_id") = L"2";
  r.GetField(L"t_table") = L"2";
  // The combine text is passed on unchanged, leading comma included; SplitCombineItem is what
  // takes such a text apart.
  r.GetField(L"CombineItem") = L",101,102";
  kitchen::ItemDoneInfo info;
  ASSERT_TRUE(kitchen::MakeItemDoneInfo(r, info));
  EXPECT_EQ(101, info.orderDetailId);
  EXPECT_EQ(7, info.orderHeadId);
  EXPECT_EQ(2, info.checkId);
  EXPECT_EQ(2, info.tTable);
  EXPECT_EQ(L",101,102", info.combineItem);

  // A text that merely begins with digits is refused as a whole, not cut down to its number: "10x"
  // does not become 10.
  for (const wchar_t* bad : {L"", L"101 or 1=1", L"10x", L"1;DROP TABLE order_detail"}) {
    // Copying the good record leaves the order line id as the one field that can cause the
    // refusal.
    CDataOrderDetail b = r;
    b.GetField(L"order_detail_id") = bad;
    kitchen::ItemDoneInfo untouched;
    // A marker value that no case would produce: if it survives, the failed call did not write
    // this field.
    untouched.orderDetailId = -5;
    EXPECT_FALSE(kitchen::MakeItemDoneInfo(b, untouched)) << testing::PrintToString(std::wstring(bad));
    EXPECT_EQ(-5, untouched.orderDetailId);
  }
  CDataOrderDetail noCheck = r;
  // An empty check id is refused as well, although the order line id is good.
  noCheck.GetField(L"check_id").clear();
  EXPECT_FALSE(kitchen::MakeItemDoneInfo(noCheck, info));
}

// Pieces between commas are judged one by one. Empty pieces and pieces that are not whole numbers
// drop out, blanks are trimmed, and the remaining ids keep their order.
TEST(KitchenActionRecords, CombineTextSplitsIntoIds) {
  EXPECT_EQ((std::vector<long>{101, 102, 105}), kitchen::SplitCombineItem(L",101,102,105"));
  EXPECT_EQ((std::vector<long>{101, 102}), kitchen::SplitCombineItem(L",,101,,x, 102 ,"));
  EXPECT_EQ((std::vector<long>{}), kitchen::SplitCombineItem(L""));
  EXPECT_EQ((std::vector<long>{}), kitchen::SplitCombineItem(L",1 or 1=1"));
}

TEST(KitchenActionRecords, CoveredCardsOfAPage) {
  struct Case {
    // The count is the records left from the first one on, held between 0 and the number of
    // widgets. With 20 records and 15 widgets, starting at 15 leaves 5, and starting at 30 gives 0
    // rather than -10.
    int first, records, widgets, covered;
  } cases[] = {{0, 3, 15, 3}, {0, 20, 15, 15}, {15, 20, 15, 5}, {30, 20, 15, 0}, {0, 0, 15, 0}, {0, 5, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.covered, kitchen::CoveredCount(c.first, c.records, c.widgets))
        << c.first << "," << c.records << "," << c.widgets;
}

TEST(KitchenSelection, SelectAllTogglesTheWholePage) {
  // The flags hold the selection of the page's cards. With none set, the new state is on and the
  // count is the number of cards.
  auto none = kitchen::ComputeSelectAll(kitchen::SHOW_UNFINISHED, {false, false, false});
  EXPECT_TRUE(none.applies);
  EXPECT_TRUE(none.newState);
  EXPECT_EQ(3, none.count);
  // One card already selected: everything off, no count.
  auto one = kitchen::ComputeSelectAll(kitchen::SHOW_UNFINISHED, {false, true, false});
  EXPECT_TRUE(one.applies);
  EXPECT_FALSE(one.newState);
  EXPECT_EQ(0, one.count);
  // Called orders can be selected as a whole too, while the suspended and done lists refuse it
  // whatever their cards' flags are.
  EXPECT_TRUE(kitchen::ComputeSelectAll(kitchen::SHOW_CALLED, {false}).applies);
  EXPECT_FALSE(kitchen::ComputeSelectAll(kitchen::SHOW_SUSPENDED, {false}).applies);
  EXPECT_FALSE(kitchen::ComputeSelectAll(kitchen::SHOW_DONE, {true}).applies);
  auto empty = kitchen::ComputeSelectAll(kitchen::SHOW_UNFINISHED, {});
  EXPECT_EQ(0, empty.count);
}

// The dish numbers and the selection flags are parallel lists: entry i of both describes card i of
// the page.
TEST(KitchenSelection, SelectSameOutcomes) {
  using kitchen::SelectSameOutcome;
  const std::vector<int> dishes = {7, 8, 7, 9, 7};
  const kitchen::SelectSameState off;

  // Only card 2 is selected. It holds dish 7, which cards 0 and 4 hold too, so all three are to be
  // selected and the state becomes on, dish 7, count 3.
  auto same = kitchen::ComputeSelectSame(off, dishes, {false, false, true, false, false});
  EXPECT_EQ(SelectSameOutcome::Selected, same.outcome);
  EXPECT_EQ((std::vector<std::size_t>{0, 2, 4}), same.select);
  EXPECT_EQ((kitchen::SelectSameState{true, 7, 3}), same.state);

  // Two selected cards of one dish are fine.
  EXPECT_EQ(SelectSameOutcome::Selected,
            kitchen::ComputeSelectSame(off, dishes, {true, false, true, false, false}).outcome);

  // Cards 0 and 1 hold dishes 7 and 8, so there is no single dish to look for. Nothing is selected
  // and the state stays off.
  auto mismatch = kitchen::ComputeSelectSame(off, dishes, {true, true, false, false, false});
  EXPECT_EQ(SelectSameOutcome::Mismatch, mismatch.outcome);
  EXPECT_TRUE(mismatch.select.empty());
  EXPECT_EQ(off, mismatch.state);

  auto none = kitchen::ComputeSelectSame(off, dishes, {false, false, false, false, false});
  EXPECT_EQ(SelectSameOutcome::NoneSelected, none.outcome);
  EXPECT_EQ(off, none.state);

  // These selected cards all hold dish 7 and would give Selected from the off state. That the
  // state is already on decides the outcome: a second press clears.
  const kitchen::SelectSameState on{true, 7, 3};
  auto cleared = kitchen::ComputeSelectSame(on, dishes, {true, false, true, false, true});
  EXPECT_EQ(SelectSameOutcome::Cleared, cleared.outcome);
  EXPECT_TRUE(cleared.select.empty());
  EXPECT_EQ(off, cleared.state);
}

// The result tells whether the tap was counted. That needs Select same to be on and the tapped
// card to hold its dish; otherwise the count stays as it was.
TEST(KitchenSelection, TapsCountOnlyTheSameDishWhileSelectSameIsOn) {
  kitchen::SelectSameState s;
  EXPECT_FALSE(kitchen::AdjustSelectSameCount(s, 7, +1));
  EXPECT_EQ(0, s.count);
  s = {true, 7, 3};
  EXPECT_FALSE(kitchen::AdjustSelectSameCount(s, 8, -1));
  EXPECT_EQ(3, s.count);
  EXPECT_TRUE(kitchen::AdjustSelectSameCount(s, 7, -1));
  EXPECT_TRUE(kitchen::AdjustSelectSameCount(s, 7, -1));
  EXPECT_EQ(1, s.count);
  EXPECT_TRUE(kitchen::AdjustSelectSameCount(s, 7, +1));
  EXPECT_EQ(2, s.count);

  // A count of zero or less leaves the bare caption, so no "(0)" appears on a button.
  EXPECT_EQ(L"Select", kitchen::CountCaption(L"Select", 0));
  EXPECT_EQ(L"Select", kitchen::CountCaption(L"Select", -1));
  EXPECT_EQ(L"Select (12)", kitchen::CountCaption(L"Select", 12));
}

// Groups touch when they share an id, the first number of each pair; the second number plays no
// part in the match. Touched groups go away whole and the new one is appended, so 101 vanishes
// here along with its group.
TEST(KitchenCombineGroups, ANewGroupReplacesEveryGroupItTouches) {
  std::vector<kitchen::CombineGroup> groups = {{{101, 1}, {102, 2}}, {{201, 1}, {202, 1}}, {{301, 1}, {302, 1}}};
  // Shares 102 with the first group and contains the third.
  kitchen::MergeCombineGroup(groups, {{102, 2}, {103, 1}, {301, 1}, {302, 1}});
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ((kitchen::CombineGroup{{201, 1}, {202, 1}}), groups[0]);
  EXPECT_EQ((kitchen::CombineGroup{{102, 2}, {103, 1}, {301, 1}, {302, 1}}), groups[1]);
  // Every id carries a comma in front, the first one too, which is a form SplitCombineItem reads.
  EXPECT_EQ(L",201,202,102,103,301,302", kitchen::CombineGroupIds(groups));

  // A group contained in an existing one replaces it.
  kitchen::MergeCombineGroup(groups, {{201, 1}, {202, 3}});
  ASSERT_EQ(2u, groups.size());
  // The replaced group stood at index 0. Its removal moved the other group there, and the new one
  // went to the end.
  EXPECT_EQ((kitchen::CombineGroup{{201, 1}, {202, 3}}), groups[1]);

  // A lone dish breaks its group up and forms none.
  kitchen::MergeCombineGroup(groups, {{103, 1}});
  // The group of 102, 103, 301 and 302 is gone entirely; its other three members do not stay
  // combined.
  ASSERT_EQ(1u, groups.size());
  EXPECT_EQ(L",201,202", kitchen::CombineGroupIds(groups));

  // The lead is the first pair of a group. Naming any other member must leave the group in place.
  kitchen::RemoveCombineGroupLedBy(groups, 202);  // a member, not the lead
  EXPECT_EQ(1u, groups.size());
  kitchen::RemoveCombineGroupLedBy(groups, 201);
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(L"", kitchen::CombineGroupIds(groups));
}

}  // namespace
