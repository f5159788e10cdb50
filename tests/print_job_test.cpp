// Print jobs of kitchen tickets, compared as the text the print service reads.
#include "brenvolt/core/PrintJob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "brenvolt/core/PrintHelper.h"
#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Columns = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

// Assigns each listed column through GetField, so a column left out of the list is never set. That
// differs from one set to an empty text: see condiment_priced below. Values are C strings, so one
// with a zero character inside would be cut there.
template <typename Record>
void Fill(Record& record, const Columns& columns) {
  for (const auto& [name, value] : columns) record.GetField(name) = value;
}

// Returns a heap object, since order.details holds pointers; the callers push it straight into
// that list.
CDataOrderDetail* Line(const Columns& columns) {
  auto* line = new CDataOrderDetail;
  Fill(*line, columns);
  return line;
}

// Serialises without indentation, so the tests compare whole tickets as one string. Key order and
// number format are therefore part of what they check.
std::wstring Text(const JsonValue& v) {
  std::wstring out;
  v.Write(out, 0, nullptr);
  return out;
}

// Leaves the serial port fields unset: the expected tickets for this printer go from cut_paper
// straight to head.
PRINTERINFO NetworkPrinter() {
  PRINTERINFO p;
  p.printer_type = 3;
  p.paper_width = 80;
  p.printer = L"192.168.1.87";
  p.cut_paper = 1;
  return p;
}

// The five port settings appear in the ticket right after the printer name. With cut_paper at 0
// the expected text has no cut_paper key at all.
PRINTERINFO SerialPrinter() {
  PRINTERINFO p;
  p.printer_type = 0;
  p.baud_rate = 9600;
  p.parity_type = 0;
  p.num_data_bit = 8;
  p.num_stop_bits = 1;
  p.flow_control = 0;
  p.paper_width = 58;
  p.printer = L"COM3";
  p.cut_paper = 0;
  return p;
}

// The marks, menu names and macros are globals, so they are reset before and after each test.
// Otherwise a macro such as HIDE_CUST_PHONE set in one test would change the texts of the next.
class PrintJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRefData();
    // Used by position: 0 marks a line with eat_type 1, 2 a discounted line, 3 a condiment.
    // Position 1 holds a word that no expected name contains, so reading the wrong slot shows up
    // as a failed comparison.
    g_PrintItemTag = {L"带走", L"unused", L"折", L"配"};
    g_MenuItemNames[502] = {L"宫保鸡丁", L"Kung Pao Chicken"};
    // The empty second name makes the ticket leave out name2 instead of writing an empty one. Dish
    // 603, used in the delivery order, is deliberately not in this table.
    g_MenuItemNames[601] = {L"炒饭", L""};
    g_MenuItemNames[602] = {L"加蛋", L"Egg"};
  }
  void TearDown() override { ResetRefData(); }

  // A dine-in order of two dishes.
  void DineInOrder(CDataOrder& order) {
    Fill(order.head, {{L"order_head_id", L"1234"},
                      {L"table_name", L"A5"},
                      {L"open_employee_name", L"王芳"},
                      {L"check_name", L""},
                      {L"table_id", L"15"},
                      {L"check_number", L"88"},
                      {L"customer_num", L"4"},
                      {L"order_start_time", L"2024-05-06 12:34:56"},
                      {L"eat_type", L"1"},
                      {L"customer_name", L"Li"},
                      {L"remark", L"快"},
                      {L"delivery_info", L""}});
    order.details.push_back(Line({{L"order_detail_id", L"11"}, {L"menu_item_id", L"601"}, {L"quantity", L"1"}}));
    // Has no condiment_priced column, which is what makes a ticket for this single line ask the
    // condimentNames callback. Amounts are texts here and come out with two decimals: 12.5 becomes
    // 12.50.
    order.details.push_back(Line({{L"order_detail_id", L"12"},
                                  {L"menu_item_id", L"502"},
                                  {L"quantity", L"2"},
                                  {L"sales_amount", L"25"},
                                  {L"product_price", L"12.5"},
                                  {L"unit", L"份"},
                                  {L"description", L""},
                                  {L"eat_type", L"1"},
                                  {L"condiment_belong_item", L"0"},
                                  {L"is_discount", L""}}));
  }

  // A delivery order: a fried rice, a soup and the rice's egg condiment.
  void DeliveryOrder(CDataOrder& order) {
    // With eat_type 3 the customer comes from delivery_info, so the text in customer_name must not
    // show up. The first line of delivery_info holds name and phone split by a comma, the next the
    // address, the third the zip code.
    Fill(order.head, {{L"order_head_id", L"77"},
                      {L"table_name", L""},
                      {L"open_employee_name", L"Sam"},
                      {L"check_name", L"Tom"},
                      {L"table_id", L""},
                      {L"check_number", L"5"},
                      {L"order_start_time", L"2024-05-06 18:00:00"},
                      {L"eat_type", L"3"},
                      {L"customer_name", L"not used for deliveries"},
                      {L"remark", L""},
                      {L"delivery_info", L"张三,13812345678\r\n北京|朝阳区\r\n100020"}});
    // Description and condiment_priced both have text, so desc joins them with one space: 少油 加蛋.
    order.details.push_back(Line({{L"order_detail_id", L"21"},
                                  {L"menu_item_id", L"601"},
                                  {L"quantity", L"1"},
                                  {L"sales_amount", L"18"},
                                  {L"product_price", L"18"},
                                  {L"unit", L"碗"},
                                  {L"description", L"少油"},
                                  {L"condiment_priced", L"加蛋"},
                                  {L"eat_type", L"0"},
                                  {L"condiment_belong_item", L"0"},
                                  {L"is_discount", L"1"}}));
    // A dish without menu names or amounts still yields an item: num 1.00, zero total and price,
    // an empty unit, and no name keys.
    order.details.push_back(Line({{L"order_detail_id", L"22"}, {L"menu_item_id", L"603"}, {L"quantity", L"1"}}));
    // The negative condiment_belong_item is what earns the (配) mark. Its condiment_priced column
    // exists but is empty, which counts as an answer, so the callback is not asked for this line.
    order.details.push_back(Line({{L"order_detail_id", L"23"},
                                  {L"menu_item_id", L"602"},
                                  {L"quantity", L"1"},
                                  {L"sales_amount", L"2"},
                                  {L"product_price", L"2"},
                                  {L"unit", L""},
                                  {L"description", L""},
                                  {L"condiment_priced", L""},
                                  {L"eat_type", L"0"},
                                  {L"condiment_belong_item", L"-1"},
                                  {L"is_discount", L""}}));
  }
};

}  // namespace

TEST_F(PrintJobTest, DishTicket) {
  CDataOrder order;
  DineInOrder(order);
  const PRINTERINFO printer = NetworkPrinter();
  long askedFor = 0;
  PrintJobContext context;
  // The callback appends to names and returns how many it added. It must receive the order line's
  // id, 12, and not the dish id, 502.
  context.condimentNames = [&askedFor](long id, std::wstring& names) {
    askedFor = id;
    names += L"加辣 少盐";
    return 2;
  };
  const JsonValue task = BuildOrderPrintTask(&printer, order, 12, context);
  EXPECT_EQ(12, askedFor);
  // The time loses its seconds, and the empty check_name leaves no chk_name key. The desc starts
  // with a space because the separator is put before the condiments even when the description is
  // empty.
  EXPECT_EQ(
      L"{\"template\":\"send_order\",\"printer_type\":3,\"paper_width\":80,\"printer\":\"192.168.1.87\","
      L"\"cut_paper\":1,\"head\":\"上菜单\",\"serial\":1234,\"tbl_name\":\"A5\",\"emp_name\":\"王芳\","
      L"\"tbl_id\":15,\"chk_num\":88,\"gst_num\":4,\"time\":\"2024-05-06 12:34\",\"customer_name\":\"Li\","
      L"\"remark\":\"快\",\"items\":[{\"num\":2.00,\"name\":\"宫保鸡丁(带走)\",\"name2\":\"Kung Pao Chicken(带走)\","
      L"\"total\":25.00,\"price\":12.50,\"unit\":\"份\",\"desc\":\" 加辣 少盐\"}]}",
      Text(task));
}

TEST_F(PrintJobTest, MergedTicketOfADeliveryOrder) {
  // Masks the phone in customer_phone: eleven digits become seven stars and the last four. The
  // tainfo text is expected with the number unmasked.
  g_Macros[L"HIDE_CUST_PHONE"] = 1;
  CDataOrder order;
  DeliveryOrder(order);
  const PRINTERINFO printer = SerialPrinter();
  const JsonValue task = BuildOrderItemsPrintTask(&printer, order, {23, 21});
  EXPECT_EQ(
      L"{\"template\":\"send_order\",\"printer_type\":0,\"paper_width\":58,\"printer\":\"COM3\","
      L"\"baud_rate\":9600,\"parity_type\":0,\"num_data_bit\":8,\"num_stop_bits\":1,\"flow_control\":0,"
      L"\"head\":\"上菜单\",\"serial\":77,\"tbl_name\":\"\",\"emp_name\":\"Sam\",\"chk_name\":\"Tom\","
      L"\"tbl_id\":0,\"chk_num\":5,\"gst_num\":0,\"time\":\"2024-05-06 18:00\",\"customer_name\":\"张三\","
      L"\"customer_phone\":\"*******5678\",\"customer_address\":\"北京 朝阳区\",\"customer_zip_code\":\"100020\","
      L"\"tainfo\":\"张三,13812345678\\n北京|朝阳区\\n100020\","
      L"\"items\":[{\"num\":1.00,\"name\":\"炒饭(折)\",\"total\":18.00,\"price\":18.00,\"unit\":\"碗\","
      L"\"desc\":\"少油 加蛋\"},"
      L"{\"num\":1.00,\"name\":\"加蛋(配)\",\"name2\":\"Egg(配)\",\"total\":2.00,\"price\":2.00,\"unit\":\"\"}]}",
      Text(task));
}

// Control characters in the POS's texts: tab and line feed stay, every other
// one is dropped wherever a text enters the task (head, lines, menu names,
// condiments, the item marks), and none is written as an escape.
TEST_F(PrintJobTest, PosTextsCarryNoControlCharacters) {
  // The characters the POS may store; a zero among them.
  const std::wstring junk(L"\0\x01\x07\b\v\f\r\x1b\x1f\x7f\x85\x9f", 12);
  // Puts all twelve characters between the two parts; an empty part leaves them at the start or
  // the end of the text. The explicit length of junk is needed because its first character is a
  // zero, which would otherwise end the literal.
  auto dirty = [&junk](const std::wstring& a, const std::wstring& b) { return a + junk + b; };
  const std::wstring table = dirty(L"A", L"5"), employee = dirty(L"王", L"芳"), remark = dirty(L"快\t", L"\n不辣");
  const std::wstring check = dirty(L"Tom", L""), unit = dirty(L"", L"份"), desc = dirty(L"少", L"油");
  const std::wstring name = dirty(L"宫保", L"鸡丁"), name2 = dirty(L"Kung", L" Pao"), tag = dirty(L"带", L"走");
  g_MenuItemNames[502] = {name, name2};
  g_PrintItemTag[0] = tag;
  CDataOrder order;
  Fill(order.head, {{L"order_head_id", L"1234"},
                    {L"table_name", table.c_str()},
                    {L"open_employee_name", employee.c_str()},
                    {L"check_name", check.c_str()},
                    {L"table_id", L"15"},
                    {L"check_number", L"88"},
                    {L"order_start_time", L"2024-05-06 12:34:56"},
                    {L"eat_type", L"1"},
                    {L"remark", remark.c_str()}});
  // Fill takes C strings: the zero is set in place afterwards.
  order.head.GetField(L"table_name") = table;
  order.head.GetField(L"open_employee_name") = employee;
  order.head.GetField(L"check_name") = check;
  order.head.GetField(L"remark") = remark;
  auto* line = Line({{L"order_detail_id", L"12"}, {L"menu_item_id", L"502"}, {L"quantity", L"2"}, {L"eat_type", L"1"}});
  line->GetField(L"unit") = unit;
  line->GetField(L"description") = desc;
  order.details.push_back(line);
  const PRINTERINFO printer = NetworkPrinter();
  PrintJobContext context;
  context.condimentNames = [&](long, std::wstring& names) {
    names += dirty(L"加", L"辣");
    return 1;
  };
  // Covers three ways to a ticket: one line with the callback, the whole order (line id 0), and a
  // list of ids. Dish 12 is the order's sole line, so the same checks on the first item fit all
  // three.
  for (const JsonValue& task : {BuildOrderPrintTask(&printer, order, 12, context), BuildOrderPrintTask(&printer, order, 0),
                                BuildOrderItemsPrintTask(&printer, order, {12})}) {
    const std::wstring text = Text(task);
    SCOPED_TRACE(text::ToUtf8(text));
    // Applies to the serialised text, so the tab and line feed kept in the remark must be written
    // as two-character escapes; a raw one would fail here, a numeric one on the next check.
    for (wchar_t c : text) EXPECT_FALSE(c < 0x20 || (c >= 0x7f && c <= 0x9f)) << "character " << int(c);
    EXPECT_EQ(text.find(L"\\u"), std::wstring::npos) << "an escape prints as its six characters";
    EXPECT_EQ(task[L"tbl_name"].AsString(), L"A5");
    EXPECT_EQ(task[L"emp_name"].AsString(), L"王芳");
    EXPECT_EQ(task[L"chk_name"].AsString(), L"Tom");
    EXPECT_EQ(task[L"remark"].AsString(), L"快\t\n不辣");
    JsonValue item;
    ASSERT_TRUE(task[L"items"].GetAt(0, item));
    EXPECT_EQ(item[L"name"].AsString(), L"宫保鸡丁(带走)");
    EXPECT_EQ(item[L"name2"].AsString(), L"Kung Pao(带走)");
    EXPECT_EQ(item[L"unit"].AsString(), L"份");
    // Compares just the first two characters, because the ticket built with the callback has
    // condiments after them. The full text is checked after the loop.
    EXPECT_EQ(item[L"desc"].AsString().substr(0, 2), L"少油");
  }
  JsonValue item;
  ASSERT_TRUE(BuildOrderPrintTask(&printer, order, 12, context)[L"items"].GetAt(0, item));
  EXPECT_EQ(item[L"desc"].AsString(), L"少油 加辣");
}

TEST_F(PrintJobTest, WholeOrderTakesEveryLineWithItsPricedCondiments) {
  CDataOrder order;
  DeliveryOrder(order);
  const PRINTERINFO printer = SerialPrinter();
  bool asked = false;
  PrintJobContext context;
  context.condimentNames = [&asked](long, std::wstring&) {
    asked = true;
    return 0;
  };
  JsonValue items;
  ASSERT_TRUE(BuildOrderPrintTask(&printer, order, 0, context).GetMember(L"items", items));
  EXPECT_FALSE(asked);
  EXPECT_EQ(L"[{\"num\":1.00,\"name\":\"炒饭(折)\",\"total\":18.00,\"price\":18.00,\"unit\":\"碗\",\"desc\":\"少油 加蛋\"},"
            L"{\"num\":1.00,\"total\":0.00,\"price\":0.00,\"unit\":\"\"},"
            L"{\"num\":1.00,\"name\":\"加蛋(配)\",\"name2\":\"Egg(配)\",\"total\":2.00,\"price\":2.00,\"unit\":\"\"}]",
            Text(items));

  // A line id with its own condiment_priced column uses it, even when empty.
  ASSERT_TRUE(BuildOrderPrintTask(&printer, order, 23, context).GetMember(L"items", items));
  EXPECT_FALSE(asked);
  EXPECT_EQ(L"[{\"num\":1.00,\"name\":\"加蛋(配)\",\"name2\":\"Egg(配)\",\"total\":2.00,\"price\":2.00,\"unit\":\"\"}]",
            Text(items));

  // A line id that no line has: items is null.
  ASSERT_TRUE(BuildOrderPrintTask(&printer, order, 999, context).GetMember(L"items", items));
  EXPECT_TRUE(items.IsNull());
  // GetMember still returns true for an empty id list: the items key is present and holds null, it
  // is not missing.
  EXPECT_TRUE(BuildOrderItemsPrintTask(&printer, order, {}).GetMember(L"items", items));
  EXPECT_TRUE(items.IsNull());
}

TEST_F(PrintJobTest, PrinterKeys) {
  struct Case {
    PRINTERINFO printer;
    const wchar_t* expected;
  };
  // The port settings depend on the printer type, not on whether they are filled in: this printer
  // has a baud rate, yet its type is not 0, so none is written.
  PRINTERINFO spooler;
  spooler.printer_type = 4;
  spooler.paper_width = 76;
  spooler.printer = L"Kitchen";
  spooler.cut_paper = 1;
  spooler.baud_rate = 9600;  // not a serial printer: not written
  const Case cases[] = {
      {SerialPrinter(),
       L"{\"printer_type\":0,\"paper_width\":58,\"printer\":\"COM3\",\"baud_rate\":9600,\"parity_type\":0,"
       L"\"num_data_bit\":8,\"num_stop_bits\":1,\"flow_control\":0}"},
      {spooler, L"{\"printer_type\":4,\"paper_width\":76,\"printer\":\"Kitchen\",\"cut_paper\":1}"},
      {PRINTERINFO{}, L"{\"printer_type\":-1,\"paper_width\":0,\"printer\":\"\"}"},  // never loaded
  };
  for (const Case& c : cases) {
    // BuildPrinterJson adds to the value it is given, so each case starts with a fresh one.
    JsonValue task;
    BuildPrinterJson(task, &c.printer);
    EXPECT_EQ(c.expected, Text(task));
  }
}

TEST_F(PrintJobTest, OptionalHeadKeysAndTime) {
  CDataOrder order;
  // The other head columns do not exist at all here, which must lead to the same result as empty
  // ones: no optional keys. A start time that already lacks seconds passes through unchanged.
  Fill(order.head, {{L"order_head_id", L"5"}, {L"eat_type", L"1"}, {L"order_start_time", L"2024-01-02 03:04"}});
  const PRINTERINFO printer = NetworkPrinter();
  const std::wstring text = Text(BuildOrderPrintTask(&printer, order, 0));
  for (const wchar_t* key : {L"\"chk_name\"", L"\"customer_name\"", L"\"remark\"", L"\"tainfo\"", L"\"customer_phone\""}) {
    EXPECT_EQ(std::wstring::npos, text.find(key)) << text::ToUtf8(key);
  }
  // The closing brace in the pattern pins items as the last key; it is null because the order has
  // no lines.
  EXPECT_NE(std::wstring::npos, text.find(L"\"time\":\"2024-01-02 03:04\",\"items\":null}"));

  // No start time: the local time now, to the minute.
  order.head.GetField(L"order_start_time") = L"";
  JsonValue time;
  ASSERT_TRUE(BuildOrderPrintTask(&printer, order, 0).GetMember(L"time", time));
  // The clock is not fixed in this test, so the shape of the time is checked and not its value.
  EXPECT_TRUE(std::regex_match(text::ToUtf8(time.AsString()), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")))
      << text::ToUtf8(time.AsString());
}

TEST_F(PrintJobTest, ItemMarks) {
  struct Case {
    const wchar_t* belong;
    const wchar_t* eatType;
    const wchar_t* discount;
    bool tags;
    const wchar_t* name;
  } cases[] = {
      {L"-1", L"1", L"1", true, L"宫保鸡丁(配)(带走)(折)"},
      {L"-1", L"1", L"1", false, L"宫保鸡丁"},
      {L"0", L"0", L"0", true, L"宫保鸡丁"},      // the POS's 0 is no discount, as on the card
      {L"0", L"0", L" 2 ", true, L"宫保鸡丁(折)"},  // any other mark is one
      {L"3", L"0", L"", true, L"宫保鸡丁"},       // a condiment of line 3 is no negative link
      {L"", L"x", L"", true, L"宫保鸡丁"},        // texts that are no number read as 0
  };
  // Marks are appended in a fixed order: condiment, eat_type, discount. The discount text is read
  // as a number with blanks allowed, so " 2 " gives (折) while "0" and an empty text give nothing.
  // With empty tags a line that meets all three conditions keeps its bare name, without empty
  // brackets.
  for (const Case& c : cases) {
    if (!c.tags) g_PrintItemTag = {};
    CDataOrderDetail line;
    Fill(line, {{L"menu_item_id", L"502"}, {L"condiment_belong_item", c.belong}, {L"eat_type", c.eatType},
                {L"is_discount", c.discount}, {L"quantity", L"1.5"}});
    JsonValue item;
    EXPECT_TRUE(BuildPrintItem(line, item));
    EXPECT_EQ(c.name, item[L"name"].AsString());
    EXPECT_EQ(L"1.50", Text(item[L"num"]));
    // Puts the tags back for the following cases, as the case without tags clears the global.
    g_PrintItemTag = {L"带走", L"unused", L"折", L"配"};
  }
  // A dish the menu does not know has no names.
  CDataOrderDetail unknown;
  // Columns that were never set read as 0 or as an empty text, so the item is still complete apart
  // from its names.
  Fill(unknown, {{L"menu_item_id", L"9999"}});
  JsonValue item;
  BuildPrintItem(unknown, item);
  EXPECT_EQ(L"{\"num\":0.00,\"total\":0.00,\"price\":0.00,\"unit\":\"\"}", Text(item));
}

// Fields 0 to 3 are name, phone, address and zip code. The first line splits at its first comma,
// so "a,b,c" gives a and b,c; without a comma the whole line is the phone and the name is empty.
// Carriage returns around the phone are dropped but those in the name stay, and lines after the
// third are ignored.
TEST(PrintJobDelivery, DeliveryFields) {
  struct Case {
    const wchar_t* text;
    const wchar_t* fields[4];
  } cases[] = {
      {L"张三,13812345678", {L"张三", L"13812345678", L"", L""}},
      {L"Ann,555\r\nMain St|5\r\n10115\r\nextra", {L"Ann", L"555", L"Main St|5", L"10115"}},
      {L"Ann,555\nMain St\n", {L"Ann", L"555", L"Main St", L""}},
      {L"no comma\nsecond", {L"", L"no comma", L"second", L""}},
      {L"a,b,c", {L"a", L"b,c", L"", L""}},
      {L"\r\r,\r\rphone\r\r", {L"\r\r", L"phone", L"", L""}},
      {L"", {L"", L"", L"", L""}},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(c.fields[n], GetDeliveryField(n, c.text)) << text::ToUtf8(c.text) << " field " << n;
    }
  }
}

TEST(PrintJobDelivery, MaskPhone) {
  // There is no fixture here, so the test clears the global macros itself, before and after.
  ResetRefData();
  EXPECT_EQ(L"13812345678", MaskPhone(L"13812345678"));  // no macro: shown
  g_Macros[L"HIDE_CUST_PHONE"] = 1;
  EXPECT_EQ(L"*******5678", MaskPhone(L"13812345678"));
  // One star stands for each character before the last four: 12345 gives one star, and a number of
  // four characters or fewer stays as it is.
  EXPECT_EQ(L"*2345", MaskPhone(L"12345"));
  EXPECT_EQ(L"1234", MaskPhone(L"1234"));
  EXPECT_EQ(L"", MaskPhone(L""));
  // A macro that exists with value 0 counts the same as one that is not set.
  g_Macros[L"HIDE_CUST_PHONE"] = 0;
  EXPECT_EQ(L"13812345678", MaskPhone(L"13812345678"));
  ResetRefData();
}

// ---- printing hands the task over ----

namespace {

// Runs the print helper against a scratch folder. Both ini files and both variables are in place
// before InitPrintHelper is called, and config.ini lies in the folder that cwd_ has made current
// by then.
class PrintOrderTest : public PrintJobTest {
 protected:
  void SetUp() override {
    PrintJobTest::SetUp();
    testsupport::WriteFile(root_.path() / "registry.ini",
                           "[SOFTWARE\\TARVOLIN\\NadroPOS]\nPrintDir=" + (root_.path() / "print").string() + "\n");
    testsupport::WriteFile(root_.path() / "config.ini", "[basic]\nLOCAL_PRINT=1\n");
    setenv("TARVOLIN_REGISTRY", (root_.path() / "registry.ini").c_str(), 1);
    setenv("TARVOLIN_LOCK_DIR", root_.str().c_str(), 1);
    ASSERT_TRUE(InitPrintHelper());
  }
  // The helper is shut down first, while its variables and folder still exist. GoogleTest also
  // calls this when the assertion in SetUp fails.
  void TearDown() override {
    ShutdownPrintHelper();
    unsetenv("TARVOLIN_REGISTRY");
    unsetenv("TARVOLIN_LOCK_DIR");
    PrintJobTest::TearDown();
  }
  // The iterator throws when the print folder does not exist, and the fixture does not create it
  // itself. Even a test that expects no files relies on the folder being there after SetUp.
  std::vector<fs::path> TaskFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root_.path() / "print")) files.push_back(e.path());
    return files;
  }

  // Declared before cwd_, whose initialiser uses its path; members are destroyed in reverse, so
  // cwd_ goes before the folder does.
  testsupport::TempDir root_{"printjob"};
  testsupport::ScopedCwd cwd_{root_.path()};
  testsupport::LogCapture log_;
};

}  // namespace

TEST_F(PrintOrderTest, PrintOrderHandsTheTaskToThePrintService) {
  CDataOrder order;
  DineInOrder(order);
  const PRINTERINFO printer = NetworkPrinter();
  PrintOrder(&printer, &order, 12);
  PrintOrderItems(&printer, &order, {11, 12});
  const auto files = TaskFiles();
  ASSERT_EQ(2u, files.size());
  std::set<std::string> contents;
  for (const fs::path& f : files) {
    EXPECT_EQ(0u, f.filename().string().rfind("1234_", 0)) << f;  // named after the serial
    contents.insert(testsupport::ReadFile(f));
  }
  // A task file is the ticket in UTF-16 little endian after the byte order mark FF FE. The
  // expected tickets are built without a context, matching the calls above, which pass none.
  const std::set<std::string> expected = {
      "\xFF\xFE" + text::ToUtf16Le(Text(BuildOrderPrintTask(&printer, order, 12))),
      "\xFF\xFE" + text::ToUtf16Le(Text(BuildOrderItemsPrintTask(&printer, order, {11, 12})))};
  EXPECT_EQ(expected, contents);
  EXPECT_TRUE(log_.Messages(log4cplus::ERROR_LOG_LEVEL).empty());
}

TEST_F(PrintOrderTest, DishWithoutOrderHeadIsNotPrinted) {
  CDataOrder order;  // the head was not found: no columns at all
  order.details.push_back(Line({{L"order_detail_id", L"12"}, {L"menu_item_id", L"502"}}));
  const PRINTERINFO printer = NetworkPrinter();
  // Each of the three calls must log one error and write no file: an order whose head has no
  // columns, by line id and by id list, and a null order.
  PrintOrder(&printer, &order, 12);
  PrintOrderItems(&printer, &order, {12});
  PrintOrder(&printer, nullptr, 12);
  EXPECT_TRUE(TaskFiles().empty());
  const auto errors = log_.Messages(log4cplus::ERROR_LOG_LEVEL);
  // Fatal on purpose: the next check indexes the first message.
  ASSERT_EQ(3u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("line 12")) << errors[0];
}
