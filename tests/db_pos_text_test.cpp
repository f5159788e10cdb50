// POS texts that hold a zero, read from the POS database through ODBC: a
// dish, its unit, description and the order's remark reach the ticket and
// the card whole, and so do the texts the kitchen display joins itself (a
// condiment's main dish, the second names of condiments, a table's button,
// the call board's check number). Each is compared as it is drawn, since
// the texts keep the zero the POS wrote.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brenvolt/core/CallBoard.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/core/RefreshLogic.h"
#include "brenvolt/core/TicketModel.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

using namespace std::string_literals;

// The main window's services as the models use them, from the database.
class DbSource : public kitchen::IDishCardSource {
 public:
  explicit DbSource(CDBManager& db) : db_(db) {}
  int GetNameShow() const override { return nameShow; }
  bool IsItemIdShown() const override { return false; }
  int GetMode() const override { return kitchen::MODE_KITCHEN; }
  std::wstring GetCondimentNames(long id) override {
    std::wstring names;
    db_.GetCondimentNames(id, names);
    return names;
  }
  std::wstring GetCondimentParentName(const std::wstring& id) override { return db_.GetCondimentParentName(id); }
  std::wstring TranslateCondiments(const std::wstring& description) override {
    std::wstring out;
    db_.TranslateCondiments(description, out);
    return out;
  }
  std::wstring GetText(unsigned id) override { return id == 159 ? L"Remark" : L"#" + std::to_wstring(id); }
  int nameShow = 1;

 private:
  CDBManager& db_;
};

// Owns what the dish list appends.
struct LineList {
  ~LineList() {
    for (CDataOrderDetail* l : v) delete l;
  }
  std::vector<CDataOrderDetail*> v;
};

// A ticket line as the list draws it: its fields, each through the drawing
// layer's rule.
std::vector<std::wstring> Drawn(const kitchen::TicketLine& line) {
  const kitchen::TicketRowText row = kitchen::SplitTicketRow(line.text);
  if (row.type != -1) return {text::Drawable(row.content)};
  const kitchen::TicketNameParts name = kitchen::SplitTicketName(row.name);
  return {text::Drawable(row.quantity), text::Drawable(name.first), text::Drawable(name.rest)};
}

class DbPosTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::ResetDatabase();
    testdb::Exec(
        "ALTER TABLE order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL;\n"
        "ALTER TABLE history_order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL;\n"
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
        " (1, CONCAT('Kung',CHAR(0),'Pao'), '', 0, 1), (2, 'Rice', '', 0, 1),"
        " (4, 'Sugar', CONCAT('Ta',CHAR(0),'ng'), 3, 1);\n"
        "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, eat_type,"
        " order_start_time, remark) VALUES"
        " (1, 1, CONCAT('10',CHAR(0),'42'), 5, CONCAT('T',CHAR(0),'5'), 0, NOW() - INTERVAL 30 MINUTE,"
        " CONCAT('no',CHAR(0),' onions'))");
    ResetRefData();
    ASSERT_TRUE(db_.Connect(false));
    db_.LoadDayStart();
    db_.SetKitchenList(L"1");
  }
  void TearDown() override { ResetRefData(); }

  // Lines of order 1, placed relative to the server's NOW().
  void InsertLines(const std::string& values) {
    testdb::Exec(
        "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
        " unit, description, order_time, condiment_belong_item, is_return_item, is_send) VALUES " +
        values);
  }

  testsupport::RecordingNotifier notifier_;
  CDBManager db_;
};

TEST_F(DbPosTextTest, ADishNamedWithAZeroDrawsWholeOnTheTicketAndTheCard) {
  InsertLines(
      "(101, 1, 1, 1, CONCAT('Kung',CHAR(0),'Pao'), 2, CONCAT('f',CHAR(0),'en'), CONCAT('less',CHAR(0),' hot'),"
      " NOW() - INTERVAL 10 MINUTE, 0, 0, 1)");
  DbSource source(db_);

  // The order view.
  CDataOrder order;
  db_.LoadOrderHeadByDetailId(&order.head, 101);
  ASSERT_EQ(0, db_.LoadOrderDetails(1, L"order_detail", &order, 1));
  ASSERT_EQ(order.details.size(), 1u);
  // The zero came through ODBC: the texts hold what the POS wrote.
  EXPECT_EQ(order.details[0]->FieldOrEmpty(L"menu_item_name"), L"Kung\0Pao"s);
  EXPECT_EQ(order.head.FieldOrEmpty(L"remark"), L"no\0 onions"s);
  const auto lines = kitchen::BuildTicketLines(order, source);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Drawn(lines[0]), (std::vector<std::wstring>{L"Remark:no onions"}));
  EXPECT_EQ(Drawn(lines[2]), (std::vector<std::wstring>{L"2fen", L"KungPao", L">less hot"}));

  // The dish view.
  LineList dishes;
  ASSERT_EQ(db_.LoadItemList(kitchen::SHOW_UNFINISHED, 0, dishes.v), 1);
  const kitchen::DishCardView card = kitchen::BuildDishCardView(*dishes.v[0], kitchen::SHOW_UNFINISHED, source, {},
                                                                std::time(nullptr));
  EXPECT_EQ(text::Drawable(card.name1), L"KungPao");
  EXPECT_EQ(text::OneLine(card.unit), L"fen");
  EXPECT_EQ(text::Drawable(card.condiments), L" less hot no onions");
  EXPECT_EQ(text::OneLine(card.title), L"#182-T5");
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DbPosTextTest, ACondimentNamesItsMainDishWhole) {
  InsertLines(
      "(40, 1, 1, 2, CONCAT('Ri',CHAR(0),'ce'), 1, CONCAT('bo',CHAR(0),'wl'), NULL, NOW(), 0, 0, 1),"
      "(41, 1, 1, 2, CONCAT('Ri',CHAR(0),'ce'), 1, NULL, NULL, NOW(), 0, 0, 1),"
      "(310, 1, 1, 4, 'Sugar', 1, NULL, NULL, NOW(), -40, 0, 1),"
      "(311, 1, 1, 4, 'Sugar', 1, NULL, NULL, NOW(), -41, 0, 1)");
  EXPECT_EQ(text::Drawable(db_.GetCondimentParentName(L"310")), L"Rice(bowl)");
  EXPECT_EQ(text::Drawable(db_.GetCondimentParentName(L"311")), L"Rice");
  // On the condiment's card, below its own name.
  LineList dishes;
  ASSERT_GE(db_.LoadItemList(kitchen::SHOW_UNFINISHED, 0, dishes.v), 4);
  DbSource source(db_);
  for (const CDataOrderDetail* d : dishes.v) {
    if (d->FieldOrEmpty(L"order_detail_id") != L"310") continue;
    const auto card = kitchen::BuildDishCardView(*d, kitchen::SHOW_UNFINISHED, source, {}, std::time(nullptr));
    EXPECT_EQ(text::Drawable(card.name1), L"Sugar\n(Rice(bowl))");
  }
  EXPECT_EQ(notifier_.count(), 0u);
}

TEST_F(DbPosTextTest, SecondNamesOfCondimentsTranslateWhole) {
  ASSERT_TRUE(db_.LoadSecName());
  const struct {
    const wchar_t* list;
    const wchar_t* drawn;
  } cases[] = {
      {L"Sugar", L"Tang"},
      {L"2x Sugar", L"2x Tang"},
      {L"Sugar x 3,Salt", L"Tang x3,Salt"},
  };
  for (const auto& c : cases) {
    std::wstring out;
    db_.TranslateCondiments(c.list, out);
    EXPECT_EQ(text::Drawable(out), c.drawn) << text::ToUtf8(c.list);
  }
}

TEST_F(DbPosTextTest, ATablesButtonAndTheCallBoardShowTheirTextsWhole) {
  InsertLines(
      "(101, 1, 1, 2, 'Rice', 1, NULL, NULL, NOW(), 0, 0, 1),"
      "(102, 1, 1, 2, 'Rice', 1, NULL, NULL, NOW(), 0, 0, 1)");
  LineList dishes;
  ASSERT_EQ(db_.LoadItemList(kitchen::SHOW_UNFINISHED, 0, dishes.v), 2);
  std::vector<kitchen::TableOfRecord> records;
  for (const CDataOrderDetail* d : dishes.v)
    records.push_back({text::ToInt(d->FieldOrEmpty(L"table_id")), d->FieldOrEmpty(L"table_name")});
  const auto bar = kitchen::ComputeTableBar(kitchen::BuildTableEntries(records, L"All"), 0, 0);
  EXPECT_EQ(text::OneLine(bar.buttons[1].caption), L"T5 (2)");

  CDataOrderDetail call;
  call.GetField(L"check_number") = dishes.v[0]->FieldOrEmpty(L"check_number");
  call.GetField(L"check_id") = L"1";
  EXPECT_EQ(call.FieldOrEmpty(L"check_number"), L"10\0" L"42"s);
  EXPECT_EQ(text::OneLine(board::DisplayText(call, true)), L"1042 / 1");
}

}  // namespace
