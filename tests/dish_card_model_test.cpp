// What a dish card shows for a dish line.
#include "brenvolt/core/DishCardModel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "brenvolt/core/RefreshLogic.h"
#include "platform/Text.h"

using namespace kitchen;

namespace {

// The main window's services as a card sees them.
class Source : public IDishCardSource {
 public:
  // 1 shows the first name, 2 the second, 3 both; it also decides whether a translated description
  // replaces the original or follows it.
  int nameShow = 1;
  // Puts the menu item id in front of the first name, as in "7 Beef noodles".
  bool itemIdShown = false;
  int mode = MODE_KITCHEN;
  // Keyed by the dish line's order_detail_id as a number; the base line of these tests uses 101.
  std::map<long, std::wstring> condiments;
  // Parents are keyed by the condiment line's own order_detail_id as text, not by the id in
  // condiment_belong_item. Translations are keyed by the full description.
  std::map<std::wstring, std::wstring> parents, translations;
  int GetNameShow() const override { return nameShow; }
  bool IsItemIdShown() const override { return itemIdShown; }
  int GetMode() const override { return mode; }
  std::wstring GetCondimentNames(long id) override { return condiments.count(id) ? condiments[id] : L""; }
  // An unknown key gives an empty name, because operator[] inserts an empty string.
  std::wstring GetCondimentParentName(const std::wstring& id) override { return parents[id]; }
  std::wstring TranslateCondiments(const std::wstring& d) override { return translations[d]; }
  std::wstring GetText(unsigned id) override {
    static const std::map<unsigned, std::wstring> texts = {
        {182, L"堂食"}, {181, L"外卖"}, {226, L"外送"}, {242, L"来取"}, {212, L"赠送"}, {217, L"不可制作"}};
    auto it = texts.find(id);
    // An id without a text comes back as "#" and its number, so an unexpected lookup is visible in
    // the failed comparison.
    return it == texts.end() ? L"#" + std::to_wstring(id) : it->second;
  }
};

// Formats in local time because the card reads order_time as local time. The zone cancels out, and
// kNow - 125 comes back as a wait of 125 seconds on any machine.
std::wstring LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  wchar_t buf[32];
  std::wcsftime(buf, 32, L"%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A fixed present, handed to the builder in place of the real clock, so waiting times can be
// compared exactly.
const std::time_t kNow = 1750000000;

// Builds a complete, plain dish line and lays the given fields over it, so a test names only what
// matters to it. Fields that the base lacks, such as CombineNum, remark or icon, are simply added.
CDataOrderDetail Line(std::map<std::wstring, std::wstring> fields) {
  CDataOrderDetail r;
  std::map<std::wstring, std::wstring> base = {
      {L"order_detail_id", L"101"}, {L"menu_item_id", L"7"},  {L"menu_item_name", L"Beef noodles"},
      {L"item_name2", L"牛肉面"},     {L"quantity", L"1.000"}, {L"unit", L"bowl"},
      {L"eat_type", L"0"},          {L"table_id", L"5"},     {L"table_name", L"T5"},
      {L"check_number", L"57"},     {L"is_discount", L"0"},  {L"order_time", LocalTime(kNow - 125)},
      {L"customer_num", L"4"},      {L"rush", L"0"},         {L"condiment_belong_item", L"0"}};
  for (auto& [k, v] : fields) base[k] = v;
  for (auto& [k, v] : base) r.GetField(k) = v;
  return r;
}

DishCardView Build(const CDataOrderDetail& r, Source& s, int cardType = SHOW_UNFINISHED, DishCardSettings st = {}) {
  return BuildDishCardView(r, cardType, s, st, kNow);
}

TEST(DishCard, AnOrdinaryDish) {
  Source s;
  const auto v = Build(Line({}), s);
  // The dish id is the menu item's id (7), not the id of the order line (101).
  EXPECT_EQ(v.dishId, 7);
  EXPECT_EQ(v.orderDetailId, L"101");
  EXPECT_EQ(v.title, L"堂食-T5");
  EXPECT_EQ(v.name1, L"Beef noodles");
  EXPECT_EQ(v.name2, L"");
  // Stored as "1.000"; a whole quantity is shown without decimals.
  EXPECT_EQ(v.quantity, L"1");
  EXPECT_EQ(v.unit, L"bowl");
  EXPECT_EQ(v.guests, L"4");
  EXPECT_EQ(v.iconPath, L"Icon/default.png");
  EXPECT_TRUE(v.clockRuns);
  // Follows from the base order_time, 125 seconds before kNow.
  EXPECT_EQ(v.waitingSeconds, 125);
  EXPECT_FALSE(v.overdue);
  EXPECT_FALSE(v.rush);
}

TEST(DishCard, TitleByEatTypeTableAndCheck) {
  Source s;
  // The title is the eat type's text, a dash and a place. The place is the table name; with table
  // id 0 it is the check name, and if that is empty the check number, giving "外送-57". An unknown
  // eat type leaves the front empty, as in "-T5". The mark for is_make 5 appears only on a done
  // card.
  struct Case {
    std::map<std::wstring, std::wstring> fields;
    int cardType;
    const wchar_t* title;
  } cases[] = {
      {{{L"eat_type", L"1"}, {L"table_id", L"0"}, {L"check_name", L"Anna"}}, 0, L"外卖-Anna"},
      {{{L"eat_type", L"2"}, {L"table_id", L"0"}, {L"check_name", L""}}, 0, L"外送-57"},
      {{{L"eat_type", L"3"}}, 0, L"来取-T5"},
      {{{L"eat_type", L"9"}}, 0, L"-T5"},
      {{{L"is_make", L"5"}}, SHOW_DONE, L"堂食(不可制作)-T5"},
      {{{L"is_make", L"5"}}, SHOW_UNFINISHED, L"堂食-T5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(Line(c.fields), s, c.cardType).title, c.title);
}

TEST(DishCard, NamesFollowTheNameDisplayAndMarks) {
  Source s;
  s.nameShow = 2;
  auto v = Build(Line({}), s);
  EXPECT_EQ(v.name1, L"");
  EXPECT_EQ(v.name2, L"牛肉面");
  s.nameShow = 3;
  s.itemIdShown = true;
  v = Build(Line({{L"is_discount", L"1"}}), s);
  // The id and the gift mark go on the first name only; the second name stays bare.
  EXPECT_EQ(v.name1, L"7 Beef noodles(赠送)");
  EXPECT_EQ(v.name2, L"牛肉面");
  // A condiment line names its main dish.
  s.nameShow = 1;
  s.itemIdShown = false;
  // 101 is the condiment line's own id. The -40 below only marks the line as a condiment and is
  // not used for this lookup.
  s.parents[L"101"] = L"Rice(bowl)";
  v = Build(Line({{L"condiment_belong_item", L"-40"}, {L"menu_item_name", L"Egg"}}), s);
  EXPECT_EQ(v.name1, L"Egg\n(Rice(bowl))");
  // Rush.
  EXPECT_TRUE(Build(Line({{L"rush", L"1"}}), s).rush);
}

// A card as it is drawn: the names and the condiment text in boxes of
// lines, the title, quantity and unit in rows of one line.
std::vector<std::wstring> Drawn(const DishCardView& v) {
  // Compares what reaches the screen, so the view itself may still hold characters that draw
  // nothing.
  return {text::Drawable(v.name1), text::Drawable(v.name2),   text::Drawable(v.condiments),
          text::OneLine(v.title),  text::OneLine(v.quantity), text::OneLine(v.unit)};
}

TEST(DishCard, AZeroInAPosTextDrawsAsTheTextWithoutIt) {
  using namespace std::string_literals;
  // Each text is stored by the POS as `dirty` (in a column of the line, or
  // in what the main window gives: the main dish of a condiment, the
  // condiment names, a translation); the card must draw what it draws for
  // `clean`, the same text without the characters that draw nothing.
  enum class From { Column, Parent, Condiments, Translation };
  // One text under test with its dirty and clean forms; fields holds the other columns the row
  // needs. A translation row must have a description there, since that is the key the translation
  // is stored under.
  struct Case {
    const char* what;
    int nameShow;
    bool itemId;
    std::map<std::wstring, std::wstring> fields;
    From from;
    const wchar_t* column;
    // The dirty texts need the s suffix, because without it a literal would end at its first zero.
    // The table name is split in two literals because "\05" would be read as one octal escape
    // instead of a zero and a 5.
    std::wstring dirty, clean;
  } cases[] = {
      {"name", 1, false, {}, From::Column, L"menu_item_name", L"Kung\0Pao"s, L"KungPao"},
      {"name with other control characters", 1, false, {}, From::Column, L"menu_item_name",
       L"\0\x01Kung\x7f\x9bPao\r"s, L"KungPao"},
      {"name, a tab draws as a blank", 1, false, {}, From::Column, L"menu_item_name", L"Kung\0\tPao"s,
       L"Kung Pao"},
      {"gift-marked name", 1, false, {{L"is_discount", L"1"}}, From::Column, L"menu_item_name", L"Kung\0Pao"s,
       L"KungPao"},
      {"gift-marked name with its item id", 3, true, {{L"is_discount", L"1"}}, From::Column, L"menu_item_name",
       L"Kung\0Pao"s, L"KungPao"},
      {"second name", 3, false, {}, From::Column, L"item_name2", L"Gong\0bao"s, L"Gongbao"},
      {"condiment line's name", 1, false, {{L"condiment_belong_item", L"-40"}}, From::Column, L"menu_item_name",
       L"Pea\0nuts"s, L"Peanuts"},
      {"condiment line's main dish", 1, false, {{L"condiment_belong_item", L"-40"}, {L"is_discount", L"1"}},
       From::Parent, L"", L"Rice\0(bowl)"s, L"Rice(bowl)"},
      {"unit", 1, false, {}, From::Column, L"unit", L"f\0en"s, L"fen"},
      {"remark", 1, false, {{L"description", L"hot"}}, From::Column, L"remark", L"no\0 onions"s, L"no onions"},
      {"description", 1, false, {{L"remark", L"fast"}}, From::Column, L"description", L"less\0 hot"s,
       L"less hot"},
      {"description wrapped at its drawn characters", 1, false, {{L"remark", L"fast"}}, From::Column,
       L"description", L"abcdefghij\0klmnopqrstuvw"s, L"abcdefghijklmnopqrstuvw"},
      {"condiment names", 1, false, {{L"description", L"hot"}}, From::Condiments, L"", L"(1)E\0gg"s, L"(1)Egg"},
      {"translated description", 2, false, {{L"description", L"hot"}, {L"remark", L"fast"}}, From::Translation,
       L"", L"l\0a"s, L"la"},
      {"table name", 1, false, {}, From::Column, L"table_name", L"T\0" L"5"s, L"T5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the value where the row says the text comes from and builds a card with a new Source,
    // so the dirty and clean runs share nothing.
    auto card = [&](const std::wstring& value) {
      Source s;
      s.nameShow = c.nameShow;
      s.itemIdShown = c.itemId;
      auto fields = c.fields;
      switch (c.from) {
        case From::Column: fields[c.column] = value; break;
        case From::Parent: s.parents[L"101"] = value; break;
        case From::Condiments: s.condiments[101] = value; break;
        case From::Translation: s.translations[fields[L"description"]] = value; break;
      }
      return Build(Line(fields), s);
    };
    // Also covers wrapping: if the zero counted as a character, the line break in the long
    // description would fall one letter earlier than in the clean text.
    EXPECT_EQ(Drawn(card(c.clean)), Drawn(card(c.dirty)));
  }
  // The case where it showed first: the marks after the name stay.
  Source s;
  s.itemIdShown = true;
  const auto v = Build(Line({{L"menu_item_name", L"Kung\0Pao"s}, {L"is_discount", L"1"}}), s);
  // Drawing that stopped at the zero would give "7 Kung" and lose the gift mark.
  EXPECT_EQ(text::Drawable(v.name1), L"7 KungPao(赠送)");
}

TEST(DishCard, QuantityOfMergedAndFractionalLines) {
  Source s;
  // A merged line shows how many lines were combined, here 3, and not its own quantity of 1.
  EXPECT_EQ(Build(Line({{L"CombineNum", L"3"}, {L"quantity", L"1"}}), s).quantity, L"3");
  // A CombineNum of 1 means nothing was merged, so the line's own quantity is shown.
  EXPECT_EQ(Build(Line({{L"CombineNum", L"1"}, {L"quantity", L"2.000"}}), s).quantity, L"2");
  // A fractional quantity gets two decimals.
  EXPECT_EQ(Build(Line({{L"quantity", L"1.5"}}), s).quantity, L"1.50");
}

TEST(DishCard, CondimentTextAndWrapping) {
  Source s;
  s.condiments[101] = L"(1)Egg";
  DishCardSettings st;
  st.condimentLineSize = 5;
  auto v = Build(Line({{L"description", L"abcdefghij"}, {L"remark", L"fast"}}), s, 0, st);
  // Condiment names, a blank, the description wrapped at 5, a blank, the remark. Ten letters fill
  // two lines exactly, so a break also follows "fghij".
  EXPECT_EQ(v.condiments, L"(1)Egg abcde\r\nfghij\r\n fast");
  // With a translation: by name display.
  s.translations[L"abcdefghij"] = L"XY";
  s.nameShow = 2;
  v = Build(Line({{L"description", L"abcdefghij"}}), s, 0, st);
  // With name display 2 the translation takes the place of the description; the blank at the end
  // comes before the empty remark.
  EXPECT_EQ(v.condiments, L"(1)Egg XY ");
  s.nameShow = 3;
  v = Build(Line({{L"description", L"abcdefghij"}}), s, 0, st);
  // With name display 3 the translation comes last. Of the two blanks before it, one belongs to
  // the empty remark.
  EXPECT_EQ(v.condiments, L"(1)Egg abcde\r\nfghij\r\n  XY");
}

TEST(DishCard, WaitingClockFrozenForACompletedOrder) {
  Source s;
  // The clock stops only when three things hold: a completion time, is_make 1 and kitchen mode.
  // Each check after this one changes one of them and expects the clock to run.
  EXPECT_FALSE(Build(Line({{L"ixo_time_true", L"2025-06-15 10:00:00"}, {L"is_make", L"1"}}), s).clockRuns);
  EXPECT_TRUE(Build(Line({{L"ixo_time_true", L"2025-06-15 10:00:00"}, {L"is_make", L"0"}}), s).clockRuns);
  EXPECT_TRUE(Build(Line({{L"ixo_time_true", L""}, {L"is_make", L"1"}}), s).clockRuns);
  s.mode = MODE_PASS;
  EXPECT_TRUE(Build(Line({{L"ixo_time_true", L"2025-06-15 10:00:00"}, {L"is_make", L"1"}}), s).clockRuns);
}

TEST(DishCard, OverdueAtTheFill) {
  Source s;
  DishCardSettings st;
  st.overdueMinutes = 10;
  EXPECT_FALSE(Build(Line({{L"order_time", LocalTime(kNow - 590)}}), s, 0, st).overdue);
  // The limit is inclusive: 10 minutes are 600 seconds, so 600 is overdue and 590 is not.
  EXPECT_TRUE(Build(Line({{L"order_time", LocalTime(kNow - 600)}}), s, 0, st).overdue);
  // A limit of 0 turns the overdue mark off, however long the wait.
  st.overdueMinutes = 0;
  EXPECT_FALSE(Build(Line({{L"order_time", LocalTime(kNow - 100000)}}), s, 0, st).overdue);
  // An unreadable order time counts from zero.
  EXPECT_EQ(Build(Line({{L"order_time", L"?"}}), s).waitingSeconds, 0);
}

TEST(DishCard, WaitingClockRunsOnTheSteadyClock) {
  using namespace std::chrono_literals;
  WaitingClock c;
  const clk::TimePoint t0{};
  // Starts with 590 seconds already waited. Time points are passed in, so the test needs no
  // sleeping; 11 seconds later the clock shows 590 + 11 = 601.
  c.Start(590, t0 + 100s);
  EXPECT_EQ(c.SecondsAt(t0 + 100s), 590);
  EXPECT_EQ(c.SecondsAt(t0 + 111s), 601);
  EXPECT_EQ(c.SecondsAt(t0 + 50s), 590);  // never runs backwards
  EXPECT_EQ(FormatWaitClock(601), L"10:01");
  EXPECT_EQ(FormatWaitClock(5), L"00:05");
  // Minutes are not folded into hours, so 6007 seconds read as 100:07.
  EXPECT_EQ(FormatWaitClock(100 * 60 + 7), L"100:07");
}

TEST(DishCard, WrapText) {
  // A break follows each full piece, even the last one.
  EXPECT_EQ(WrapText(L"abcdefghij", 5), L"abcde\r\nfghij\r\n");
  // The remainder "fg" is shorter than 5 and gets no break after it.
  EXPECT_EQ(WrapText(L"abcdefg", 5), L"abcde\r\nfg");
  // A size of 0 or less leaves the text unwrapped.
  EXPECT_EQ(WrapText(L"abc", 0), L"abc");
  EXPECT_EQ(WrapText(L"abc", -2), L"abc");
  EXPECT_EQ(WrapText(L"", 5), L"");
}

TEST(DishCard, PictureStaysInsideTheIconFolder) {
  // Only the part after the last slash or backslash is kept, with blanks trimmed, and placed under
  // Icon/. If that part is empty or "..", the default picture is used, so "../.." gives
  // Icon/default.png.
  struct Case {
    const wchar_t* icon;
    const wchar_t* path;
  } cases[] = {
      {L"", L"Icon/default.png"},
      {L"noodles.png", L"Icon/noodles.png"},
      {L"C:\\pos\\pictures\\noodles.png", L"Icon/noodles.png"},
      {L"/srv/pictures/noodles.png", L"Icon/noodles.png"},
      {L"..\\..\\etc/passwd", L"Icon/passwd"},
      {L"../..", L"Icon/default.png"},
      {L"pictures\\..", L"Icon/default.png"},
      {L"pictures/", L"Icon/default.png"},
      {L"  rice.png ", L"Icon/rice.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(DishIconPath(c.icon), c.path) << testing::PrintToString(std::wstring(c.icon));
  Source s;
  // The same rule has to hold for a path that arrives through the line's icon field.
  EXPECT_EQ(Build(Line({{L"icon", L"D:\\img\\beef.png"}}), s).iconPath, L"Icon/beef.png");
}

}  // namespace
