// What an order ticket shows, as tables: the lines of its list (remark,
// sections, dish texts, payment), the finished test by mode, the payment
// state in cents, the total, the clock and overdue rule, the header texts of
// a refill, and the one completion of an order that has nothing left.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/MenuItemNames.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/core/RefreshLogic.h"
#include "brenvolt/core/TicketModel.h"
#include "platform/Text.h"

namespace {

using kitchen::TicketLine;
using kitchen::TicketLineType;

// Settings and texts as the ticket code asks for them, with no database or screen behind them. The
// settings are public fields, so a test can change one between two builds. Both condiment lookups
// answer with an empty text, so condiments on a ticket come from the columns a test fills in. The
// "tr:" prefix makes it visible which texts went through TranslateCondiments.
class FakeSource : public kitchen::IDishCardSource {
 public:
  int GetNameShow() const override { return nameShow; }
  bool IsItemIdShown() const override { return itemIdShown; }
  int GetMode() const override { return mode; }
  std::wstring GetCondimentNames(long) override { return L""; }
  std::wstring GetCondimentParentName(const std::wstring&) override { return L""; }
  std::wstring TranslateCondiments(const std::wstring& d) override { return translate ? L"tr:" + d : L""; }
  std::wstring GetText(unsigned id) override {
    switch (id) {
      case 159: return L"Remark";
      case 257: return L"-- waiting --";
      case 258: return L"-- done --";
      case 259: return L"-- paid --";
      case 260: return L"-- not paid --";
      case 181: return L"Pick-up";
      case 182: return L"Dine-in";
      // An id that is not listed comes back with its number, for example "text300", so a wrong
      // text id shows up readably in a failed comparison.
      default: return text::Format(L"text%u", id);
    }
  }
  int nameShow = 1;
  bool itemIdShown = false;
  int mode = kitchen::MODE_KITCHEN;
  bool translate = true;
};

struct Fields {
  std::vector<std::pair<const wchar_t*, const wchar_t*>> kv;
};

// Writes the pairs in order: a later value for the same column wins, and columns not named keep
// what they had. The values are zero-terminated pointers, so a text with a zero inside cannot pass
// through here and has to be assigned as a std::wstring through GetField.
void Fill(CDataOrderInfo& r, const Fields& f) {
  for (const auto& [k, v] : f.kv) r.GetField(k) = v;
}

// Makes a dish line on the heap; a test either holds it in a unique_ptr or hands it to
// order.details. With the defaults it is one piece of a main dish, neither gift nor take-away. A
// condiment line is made by passing a belongs value other than "0".
CDataOrderDetail* Dish(const wchar_t* id, const wchar_t* name, const wchar_t* isMake, const wchar_t* qty = L"1.000",
                       const wchar_t* belongs = L"0") {
  auto* d = new CDataOrderDetail;
  Fill(*d, {{{L"order_detail_id", id},
             {L"menu_item_id", L"10"},
             {L"menu_item_name", name},
             {L"quantity", qty},
             {L"unit", L"pc"},
             {L"is_make", isMake},
             {L"condiment_belong_item", belongs},
             {L"eat_type", L"0"},
             {L"is_discount", L"0"}}});
  return d;
}

std::vector<std::wstring> Texts(const std::vector<TicketLine>& lines) {
  std::vector<std::wstring> out;
  for (const TicketLine& l : lines) out.push_back(l.text);
  return out;
}

class TicketModelTest : public ::testing::Test {
 protected:
  // Reference data is process-wide, so it is reset on both sides of a test: nothing left from
  // before gets in, and nothing set here reaches the next one.
  void SetUp() override { ResetRefData(); }
  void TearDown() override { ResetRefData(); }

  // The defaults are written first, so f can replace them: a test that passes order_head_id 42
  // gets 42 and not 7.
  void Head(CDataOrder& o, const Fields& f) {
    Fill(o.head, {{{L"order_head_id", L"7"}, {L"check_id", L"1"}, {L"tableType", L"1"}}});
    Fill(o.head, f);
  }
  FakeSource source_;
};

TEST_F(TicketModelTest, ListHasRemarkSectionsAndPayment) {
  CDataOrder order;
  Head(order, {{{L"remark", L"no onions"}, {L"should_amount", L"12.50"}, {L"actual_amount", L"12.50"}}});
  // Only "1" counts as done here, so Tea with "0" moves up behind Noodles with "", and Rice goes
  // below the second header. Within a section the dishes keep their order.
  order.details = {Dish(L"101", L"Noodles", L""), Dish(L"102", L"Rice", L"1"), Dish(L"103", L"Tea", L"0", L"2.000")};
  const auto lines = kitchen::BuildTicketLines(order, source_);
  // A header or remark starts with its row number, then "|" and the text. A dish line starts with
  // "|" instead, followed by quantity with unit, the name and a third field, which is empty here.
  // The quantity loses its decimals: "2.000" and "pc" give "2pc".
  EXPECT_EQ((std::vector<std::wstring>{L"0|Remark:no onions", L"1|-- waiting --", L"|1pc|Noodles|", L"|2pc|Tea|",
                                       L"2|-- done --", L"|1pc|Rice|", L"3|-- paid --"}),
            Texts(lines));
  const TicketLineType types[] = {TicketLineType::Remark, TicketLineType::UnfinishedHeader, TicketLineType::Dish,
                                  TicketLineType::Dish,   TicketLineType::FinishedHeader,   TicketLineType::Dish,
                                  TicketLineType::Payment};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(types[i], lines[i].type) << i;

  // No remark, every line finished: no unfinished section; unpaid.
  CDataOrder done;
  Head(done, {{{L"should_amount", L"2.01"}, {L"actual_amount", L"2.00"}}});
  done.details = {Dish(L"201", L"Noodles", L"2")};
  EXPECT_EQ((std::vector<std::wstring>{L"2|-- done --", L"|1pc|Noodles|", L"3|-- not paid --"}),
            Texts(kitchen::BuildTicketLines(done, source_)));
}

TEST_F(TicketModelTest, FinishedByMode) {
  // In mode 0 the states 1, 2 and 4 count as finished; in mode 1 state 2 does, while 1 and 4 still
  // wait; in mode 2 not even 2 is enough. An empty or unreadable state is unfinished.
  struct Case {
    const wchar_t* isMake;
    int mode;
    bool finished;
  } cases[] = {{L"", 0, false}, {L"0", 0, false}, {L"1", 0, true},  {L"2", 0, true},  {L"3", 0, false},
               {L"4", 0, true}, {L"5", 0, false}, {L"1", 1, false}, {L"2", 1, true},  {L"4", 1, false},
               {L"2", 2, false}, {L"x", 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.finished, kitchen::IsFinishedForMode(c.isMake, c.mode)) << text::ToUtf8(c.isMake) << " mode " << c.mode;
  }
  // So a dish suspended at the pass sits in the done section in the kitchen
  // and in the waiting section at the pass.
  CDataOrder order;
  Head(order, {});
  order.details = {Dish(L"101", L"Noodles", L"4")};
  EXPECT_EQ(L"2|-- done --", kitchen::BuildTicketLines(order, source_)[0].text);
  source_.mode = kitchen::MODE_PASS;
  EXPECT_EQ(L"1|-- waiting --", kitchen::BuildTicketLines(order, source_)[0].text);
}

TEST_F(TicketModelTest, AmountsInCentsRoundHalfAwayFromZero) {
  // The third decimal decides: 9.995 gives 1000 cents, 9.994 gives 999, and -0.005 goes away from
  // zero to -1. Blanks around the number, a plus sign and a missing whole part are accepted. An
  // empty text is a valid zero, while letters, a second point, a lone point or a number too large
  // for long long are refused.
  struct Case {
    const wchar_t* text;
    bool ok;
    long long cents;
  } cases[] = {{L"9.995", true, 1000}, {L"9.994", true, 999},  {L"9.99", true, 999},   {L"10", true, 1000},
               {L"10.5", true, 1050},  {L" 3.10 ", true, 310}, {L"+.5", true, 50},     {L"-0.005", true, -1},
               {L"-2.50", true, -250}, {L"0.0049", true, 0},   {L"", true, 0},         {L"abc", false, 0},
               {L"1.2.3", false, 0},   {L".", false, 0},       {L"12x", false, 0},     {L"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    // Starts at a value no case expects, so the check proves that a refused text also sets the
    // result to 0 and does not leave the old content standing.
    long long cents = -7;
    EXPECT_EQ(c.ok, kitchen::ParseCents(c.text, cents)) << text::ToUtf8(c.text);
    EXPECT_EQ(c.cents, cents) << text::ToUtf8(c.text);
  }

  // Both sides are rounded to cents before they are compared, and paying too much counts as paid.
  // An amount due of 10.004 becomes 1000 and is covered by 10, but 10.005 becomes 1001 and leaves
  // one cent open. Unreadable and empty amounts count as 0, so "junk" against "0" is paid.
  struct Pay {
    const wchar_t *should, *actual;
    bool paid;
  } pays[] = {
      {L"10.00", L"9.995", true},  {L"10.00", L"9.99", false}, {L"10.00", L"10.00", true}, {L"9.99", L"10.00", true},
      // 2.01 - 2.00 is below 0.01 in binary floating point; in cents it is one cent owed.
      {L"2.01", L"2.00", false},   {L"10.004", L"10", true},   {L"10.005", L"10", false},  {L"", L"", true},
      {L"10.00", L"", false},      {L"junk", L"0", true}};
  for (const Pay& p : pays) {
    EXPECT_EQ(p.paid, kitchen::IsPaid(p.should, p.actual)) << text::ToUtf8(p.should) << " vs " << text::ToUtf8(p.actual);
  }
}

TEST_F(TicketModelTest, DishTextsByNameDisplay) {
  // The marks are picked by position: the first is put before a take-away dish, the third after a
  // gift, the fourth after a condiment line whose belongs value is negative.
  g_PrintItemTag = {L"TA", L"", L"Gift", L"Add"};
  // Name display 1 uses the first name, 2 the second name with the translated description, and 3
  // both names, each followed by its own condiment text. Display 2 falls back column by column:
  // without item_name2 the first name is shown, without condiment_priced2 the first condiments. A
  // value such as 4 gives an empty text. A positive belongs value adds the leading ">" but no
  // mark.
  struct Case {
    const char* what;
    int nameShow;
    bool itemId;
    Fields fields;
    const wchar_t* expected;
  } cases[] = {
      {"first name with description and condiments", 1, false,
       {{{L"description", L"hot"}, {L"condiment_priced", L"Sugar x 1"}}}, L"Noodles\n>hot,Sugar x 1"},
      {"first name, condiments only", 1, false, {{{L"condiment_priced", L"Sugar x 1"}}}, L"Noodles\n>Sugar x 1"},
      {"first name, take-away mark, item id", 1, true, {{{L"eat_type", L"1"}}}, L"(TA)10 Noodles"},
      {"second name and translation", 2, false,
       {{{L"item_name2", L"Mian"}, {L"description", L"hot"}, {L"condiment_priced2", L"Tang x 1"},
         {L"condiment_priced", L"Sugar x 1"}}},
       L"Mian\n>tr:hot,Tang x 1"},
      {"second name empty, first condiments", 2, false,
       {{{L"condiment_priced", L"Sugar x 1"}}}, L"Noodles\n>Sugar x 1"},
      {"both names", 3, false,
       {{{L"item_name2", L"Mian"}, {L"description", L"hot"}, {L"condiment_priced", L"Sugar x 1"},
         {L"condiment_priced2", L"Tang x 1"}}},
       L"Noodles\nMian\n>hot,Sugar x 1\n>tr:hot,Tang x 1"},
      {"unknown name display", 4, false, {{{L"description", L"hot"}}}, L""},
      {"condiment line with its mark", 1, false, {{{L"condiment_belong_item", L"-12"}}}, L">Noodles(Add)"},
      {"condiment of a line", 1, false, {{{L"condiment_belong_item", L"101"}}}, L">Noodles"},
      {"gift", 1, false, {{{L"is_discount", L"1"}}}, L"Noodles(Gift)"},
      {"not a gift: 0", 1, false, {{{L"is_discount", L"0"}}}, L"Noodles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source_.nameShow = c.nameShow;
    source_.itemIdShown = c.itemId;
    // Each case starts from a new dish, so columns filled for one case cannot show up in the next.
    std::unique_ptr<CDataOrderDetail> d(Dish(L"1", L"Noodles", L""));
    Fill(*d, c.fields);
    EXPECT_EQ(std::wstring(c.expected), kitchen::BuildItemName(*d, source_));
  }
  // Without a mark the condiment line has no parentheses.
  g_PrintItemTag[3].clear();
  source_.nameShow = 1;
  std::unique_ptr<CDataOrderDetail> d(Dish(L"1", L"Salt", L"", L"1.000", L"-12"));
  EXPECT_EQ(L"|1pc|>Salt|", kitchen::BuildItemLine(*d, source_));
}

// A line as the list draws it: split into its fields the way the list
// splits it, each field through the drawing layer's rule.
std::vector<std::wstring> Drawn(const TicketLine& line) {
  const kitchen::TicketRowText row = kitchen::SplitTicketRow(line.text);
  // A type other than -1 means a header, remark or payment row, which yields two entries, its
  // number and its text. A dish row yields four: quantity, first line of the name, the remaining
  // name lines, and the third field. The different lengths keep a row of one kind from comparing
  // equal to one of the other.
  if (row.type != -1) return {std::to_wstring(row.type), text::Drawable(row.content)};
  const kitchen::TicketNameParts name = kitchen::SplitTicketName(row.name);
  return {text::Drawable(row.quantity), text::Drawable(name.first), text::Drawable(name.rest),
          text::Drawable(row.third)};
}

std::vector<std::vector<std::wstring>> Drawn(const std::vector<TicketLine>& lines) {
  std::vector<std::vector<std::wstring>> out;
  for (const TicketLine& l : lines) out.push_back(Drawn(l));
  return out;
}

TEST_F(TicketModelTest, AZeroInAPosTextDrawsAsTheTextWithoutIt) {
  using namespace std::string_literals;
  g_PrintItemTag = {L"TA", L"", L"Gift", L"Add"};
  // Each text is stored by the POS as `dirty`; the ticket must draw what it
  // draws for `clean`, the same text without the characters that draw
  // nothing.
  struct Case {
    const char* what;
    int nameShow;
    bool itemId;
    Fields marks;         // further columns of the dish line
    bool inHead;          // the text is a column of the order head
    const wchar_t* column;
    // The dirty texts need the s suffix: it builds the string from the literal's full length and
    // so keeps the zeros, while a plain literal would end at the first one. The clean texts hold
    // none and do without it.
    std::wstring dirty, clean;
  } cases[] = {
      {"name", 1, false, {}, false, L"menu_item_name", L"Kung\0Pao"s, L"KungPao"},
      {"name cut at its end", 1, false, {}, false, L"menu_item_name", L"Kung Pao\0"s, L"Kung Pao"},
      {"name with other control characters", 1, false, {}, false, L"menu_item_name", L"\0\x01Kung\x7f\x9bPao\r"s,
       L"KungPao"},
      {"name, a tab draws as a blank", 1, false, {}, false, L"menu_item_name", L"Kung\0\tPao"s, L"Kung Pao"},
      {"name with its description", 1, false, {{{L"description", L"hot"}}}, false, L"menu_item_name",
       L"Kung\0Pao"s, L"KungPao"},
      {"name before the second name", 3, false, {{{L"item_name2", L"Gongbao"}}}, false, L"menu_item_name",
       L"Kung\0Pao"s, L"KungPao"},
      {"second name", 3, false, {{{L"description", L"hot"}}}, false, L"item_name2", L"Gong\0bao"s, L"Gongbao"},
      {"second name alone", 2, false, {}, false, L"item_name2", L"Gong\0bao"s, L"Gongbao"},
      {"second name of zeros only: the first name", 2, false, {}, false, L"item_name2", L"\0\0"s, L""},
      {"gift-marked name", 1, false, {{{L"is_discount", L"1"}}}, false, L"menu_item_name", L"Kung\0Pao"s,
       L"KungPao"},
      {"take-away mark and item id before the name", 1, true, {{{L"eat_type", L"1"}}}, false, L"menu_item_name",
       L"Kung\0Pao"s, L"KungPao"},
      {"condiment line's name and mark", 1, false, {{{L"condiment_belong_item", L"-3"}}}, false,
       L"menu_item_name", L"Pea\0nuts"s, L"Peanuts"},
      {"unit", 1, false, {}, false, L"unit", L"f\0en"s, L"fen"},
      {"unit of zeros only", 1, false, {}, false, L"unit", L"\0"s, L""},
      {"description", 1, false, {{{L"condiment_priced", L"Sugar x 1"}}}, false, L"description", L"less\0 hot"s,
       L"less hot"},
      {"description and its translation", 3, false, {{{L"condiment_priced2", L"Tang x 1"}}}, false,
       L"description", L"less\0 hot"s, L"less hot"},
      {"description of zeros only", 1, false, {}, false, L"description", L"\0\0\0"s, L""},
      {"priced condiments", 1, false, {{{L"description", L"hot"}}}, false, L"condiment_priced",
       L"Sugar\0 x 1"s, L"Sugar x 1"},
      {"priced condiments of zeros only", 1, false, {{{L"description", L"hot"}}}, false, L"condiment_priced",
       L"\0"s, L""},
      {"remark", 1, false, {}, true, L"remark", L"no\0 onions"s, L"no onions"},
      {"remark of zeros only", 1, false, {}, true, L"remark", L"\0"s, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source_.nameShow = c.nameShow;
    source_.itemIdShown = c.itemId;
    // Builds a complete ticket around one value, so the dirty and the clean run differ in nothing
    // else. The marks go in before the tested column.
    auto lines = [&](const std::wstring& value) {
      CDataOrder order;
      Head(order, {});
      order.details = {Dish(L"101", L"Noodles", L"")};
      Fill(*order.details[0], c.marks);
      // The two branches have different types, so the cast names their common base class and the
      // result can be bound as one row.
      CDataOrderInfo& row = c.inHead ? static_cast<CDataOrderInfo&>(order.head) : *order.details[0];
      row.GetField(c.column) = value;
      return kitchen::BuildTicketLines(order, source_);
    };
    const auto dirty = lines(c.dirty);
    const auto clean = lines(c.clean);
    // The whole lists are compared, so a text made only of zeros must also add no row: a remark of
    // "\0" has to vanish just as an empty remark does.
    EXPECT_EQ(Drawn(clean), Drawn(dirty));
    // Only the drawing drops them: the line still holds what the POS wrote.
    if (!c.inHead) {
      ASSERT_GE(dirty.size(), 2u);
      EXPECT_EQ(c.dirty, dirty[1].record.FieldOrEmpty(c.column));
    }
  }
  // The case where it showed first: the marks after the name stay.
  source_.nameShow = 1;
  source_.itemIdShown = false;
  std::unique_ptr<CDataOrderDetail> d(Dish(L"1", L"", L"", L"2.000"));
  Fill(*d, {{{L"is_discount", L"1"}, {L"description", L"hot"}}});
  // The name and unit are assigned directly because Dish and Fill would cut them at the zero.
  d->GetField(L"menu_item_name") = L"Kung\0Pao"s;
  d->GetField(L"unit") = L"f\0en"s;
  TicketLine line;
  line.text = kitchen::BuildItemLine(*d, source_);
  // The quantity 2.000 joins the unit to "2fen", the gift mark still follows the whole name, and
  // the description moves to the remaining name lines.
  EXPECT_EQ((std::vector<std::wstring>{L"2fen", L"KungPao(Gift)", L">hot", L""}), Drawn(line));
}

TEST_F(TicketModelTest, TheScreensNameOfTheMenuItemComesFirst) {
  // 10 is the menu_item_id that Dish gives its lines, so this entry is the one found for the dish
  // and replaces its own "Noodles".
  g_MenuItemNames[10] = {L"Beef noodles", L""};
  // This global is put back by hand at the end of the test. EXPECT_EQ goes on after a failure, so
  // the restoring line is reached then too; an ASSERT in between could return before it.
  const int saved = g_nNameShow;
  g_nNameShow = 1;
  std::unique_ptr<CDataOrderDetail> d(Dish(L"1", L"Noodles", L""));
  EXPECT_EQ(L"Beef noodles", kitchen::BuildItemName(*d, source_));
  g_nNameShow = saved;
}

TEST_F(TicketModelTest, TotalCountsTheWholePartsOfTheMainDishes) {
  CDataOrder order;
  Head(order, {});
  order.details = {Dish(L"1", L"Noodles", L"", L"1.500"), Dish(L"2", L"Rice", L"", L"2.000"),
                   Dish(L"3", L"Sugar", L"", L"5.000", L"1")};
  const auto v = kitchen::BuildTicketView(order, 0, source_, {}, 0);
  EXPECT_EQ(3, v.totalQuantity);
  EXPECT_EQ(L"3", v.quantityText);
}

TEST_F(TicketModelTest, ClockAndOverdue) {
  std::time_t start = 0;
  ASSERT_TRUE(kitchen::ParseDbDateTime(L"2024-05-04 18:00:00", start));
  // The limit is inclusive: with 10 minutes, 599 seconds are in time and 600 are overdue, and a
  // limit of 0 turns the rule off. The clock stops only when the head is made and has an end
  // stamp. It then shows 18:12:30 minus 18:00:00, so 750 seconds, whatever the current time is,
  // and those 750 are measured against the limit as well.
  struct Case {
    const char* what;
    Fields head;
    long long nowAfterStart;
    int overdueMinutes;
    bool runs;
    long long seconds;
    bool overdue;
  } cases[] = {
      {"waiting 9:59", {{{L"is_make", L""}}}, 599, 10, true, 599, false},
      {"waiting 10:00 is overdue", {{{L"is_make", L"0"}}}, 600, 10, true, 600, true},
      {"overdue minutes 0: never", {{{L"is_make", L""}}}, 7200, 0, true, 7200, false},
      {"made head without a stamp still runs", {{{L"is_make", L"1"}}}, 300, 10, true, 300, false},
      {"complete: the time it took", {{{L"is_make", L"1"}, {L"ixo_time_true", L"2024-05-04 18:12:30"}}}, 3600, 10,
       false, 750, true},
      {"start time unreadable", {{{L"order_start_time", L"soon"}}}, 100, 10, true, 0, false},
      {"clock set back: never negative", {{{L"is_make", L""}}}, -50, 10, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataOrder order;
    Head(order, {{{L"order_start_time", L"2024-05-04 18:00:00"}}});
    // Runs after Head, so a case can replace the readable start time: "soon" takes its place, and
    // the wait then stays at 0.
    Fill(order.head, c.head);
    order.details = {Dish(L"1", L"Noodles", L"")};
    const auto v = kitchen::BuildTicketView(order, 0, source_, {c.overdueMinutes}, start + c.nowAfterStart);
    EXPECT_EQ(c.runs, v.clockRuns);
    EXPECT_EQ(c.seconds, v.waitingSeconds);
    EXPECT_EQ(c.overdue, v.overdue);
    // The expected text is made from the expected seconds, which ties the shown clock to
    // waitingSeconds without fixing its format here.
    EXPECT_EQ(kitchen::FormatWaitClock(c.seconds), v.clockText);
  }
}

TEST_F(TicketModelTest, ARefillSetsEveryHeaderTextOfTheNewOrder) {
  CDataOrder first;
  Head(first, {{{L"eat_type", L"0"},
                {L"table_id", L"4"},
                {L"table_name", L"A4"},
                {L"check_name", L"Smith"},
                {L"check_number", L"57"},
                {L"customer_num", L"6"},
                {L"vip_name", L"5550101"}}});
  first.details = {Dish(L"1", L"Noodles", L"")};
  const auto a = kitchen::BuildTicketView(first, 0, source_, {}, 0);
  EXPECT_EQ(L"Dine-in", a.eatTypeText);
  EXPECT_TRUE(a.tableShown);
  EXPECT_EQ(L"A4", a.tableName);
  // The order has both a check name and the number 57, and the name wins. The second order has no
  // name and falls back to its number.
  EXPECT_EQ(L"Smith", a.checkText);
  EXPECT_EQ(L"6", a.guests);
  EXPECT_TRUE(a.member);
  EXPECT_EQ(L"5550101", a.memberName);

  // The next order has no table, no guests, no member, an unknown eat type.
  CDataOrder second;
  // The table id decides, not the name: with id 0 the table is hidden and "stale" must not come
  // through. Eat type 9 has no text, so that field has to be empty and not keep "Dine-in".
  Head(second, {{{L"eat_type", L"9"}, {L"table_id", L"0"}, {L"table_name", L"stale"}, {L"check_number", L"58"}}});
  second.details = {Dish(L"2", L"Rice", L"")};
  const auto b = kitchen::BuildTicketView(second, 0, source_, {}, 0);
  EXPECT_EQ(L"", b.eatTypeText);
  EXPECT_FALSE(b.tableShown);
  EXPECT_EQ(L"", b.tableName);
  EXPECT_EQ(L"58", b.checkText);
  EXPECT_EQ(L"", b.guests);
  EXPECT_FALSE(b.member);
  EXPECT_EQ(L"", b.memberName);
}

TEST_F(TicketModelTest, LinesCarryCopiesOfTheirIds) {
  // Declared outside the block so that the lines outlive both the order and the view they were
  // copied from.
  std::vector<TicketLine> lines;
  {
    CDataOrder order;
    Head(order, {{{L"order_head_id", L"42"}, {L"check_id", L"2"}, {L"tableType", L"2"}}});
    order.details = {Dish(L"420", L"Noodles", L""), Dish(L"421", L"Rice", L"1"), Dish(L"bad", L"Tea", L"")};
    const auto v = kitchen::BuildTicketView(order, 0, source_, {}, 0);
    lines = v.lines;
    // 421 is missing because its dish is already finished.
    EXPECT_EQ((std::set<long long>{420}), v.unfinishedIds);  // an unreadable id is never acted on
  }
  // The order is gone; the lines still know what they were.
  ASSERT_EQ(6u, lines.size());
  // The six lines are the waiting header, Noodles, Tea, the done header, Rice and the payment, so
  // the dishes sit at 1, 2 and 4. The ids of order, check and table type come from the head, here
  // 42, 2 and 2.
  const TicketLine& noodles = lines[1];
  EXPECT_FALSE(noodles.finished);
  EXPECT_EQ(420, noodles.orderDetailId);
  EXPECT_EQ(42, noodles.orderHeadId);
  EXPECT_EQ(2, noodles.checkId);
  EXPECT_EQ(2, noodles.tableType);
  EXPECT_EQ(L"Noodles", noodles.record.FieldOrEmpty(L"menu_item_name"));
  // Tea has the id "bad", which cannot be read as a number and therefore becomes 0, the same value
  // the header lines carry.
  EXPECT_EQ(0, lines[2].orderDetailId);
  EXPECT_TRUE(lines[4].finished);
  EXPECT_EQ(421, lines[4].orderDetailId);
  EXPECT_EQ(0, lines[0].orderDetailId);  // headers carry none
}

TEST_F(TicketModelTest, NothingLeftOnlyForAnOrderWithDishesAllFinished) {
  // The flag needs at least one dish, no dish still waiting, and a view that shows open orders. An
  // order whose lines are not loaded would otherwise look complete, and in show types 2 and 3
  // finished dishes are the normal case.
  struct Case {
    const char* what;
    int showType;
    std::vector<const wchar_t*> makes;
    bool nothingLeft;
  } cases[] = {
      {"all finished", 0, {L"1", L"2"}, true},
      {"one waiting", 0, {L"1", L""}, false},
      {"no lines loaded", 0, {}, false},
      {"done view", 2, {L"1"}, false},
      {"called view", 3, {L"1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataOrder order;
    Head(order, {});
    int id = 1;
    // Adds one dish per entry, numbered from 1, so an empty list leaves an order without lines.
    for (const wchar_t* m : c.makes) order.details.push_back(Dish(std::to_wstring(id++).c_str(), L"Noodles", m));
    EXPECT_EQ(c.nothingLeft, kitchen::BuildTicketView(order, c.showType, source_, {}, 0).nothingLeft);
  }
}

TEST(OrderCompletionGuardTest, AnOrderIsCompletedOncePerStateOfItsLines) {
  // The guard remembers the last noted line state for each pair of order and check. Note answers
  // true when that state is new or has changed, and false when the same state comes again.
  kitchen::OrderCompletionGuard guard;
  EXPECT_TRUE(guard.Note(7, 1, L"101=1;"));
  EXPECT_FALSE(guard.Note(7, 1, L"101=1;"));  // the next refill of the same ticket
  EXPECT_TRUE(guard.Note(7, 2, L"101=1;"));   // another check of the order
  EXPECT_TRUE(guard.Note(7, 1, L"101=1;103=1;"));  // a line came
  EXPECT_FALSE(guard.Note(7, 1, L"101=1;103=1;"));
  EXPECT_TRUE(guard.Note(7, 1, L"101=0;103=1;"));  // a line was restored
  // Drops the entry of check 1 and keeps that of check 2, so the unchanged state of check 1 counts
  // as new in the next call.
  guard.KeepOnly({{7, 2}});
  EXPECT_TRUE(guard.Note(7, 1, L"101=0;103=1;"));  // it had left the view; back again
  guard.Forget(7, 2);
  EXPECT_TRUE(guard.Note(7, 2, L"101=1;"));
  // One entry each for checks 1 and 2: a new state replaces the old one of its pair and does not
  // add to the count.
  EXPECT_EQ(2u, guard.Size());
}

TEST(OrderCompletionGuardTest, TheLinesStateNamesEachLineAndItsState) {
  CDataOrder order;
  order.details.push_back(new CDataOrderDetail());
  order.details.back()->GetField(L"order_detail_id") = L"101";
  order.details.back()->GetField(L"is_make") = L"1";
  // This line gets no is_make at all, and its state still appears, as "102=;". A dish that has not
  // been started is therefore part of the text, and any later change of its state alters it.
  order.details.push_back(new CDataOrderDetail());
  order.details.back()->GetField(L"order_detail_id") = L"102";
  EXPECT_EQ(L"101=1;102=;", kitchen::OrderLinesState(order));
}

}  // namespace
