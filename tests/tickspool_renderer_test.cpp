// The template renderer: a task printed with a template, first through a
// recording printer (what the renderer asks of a printer), then as the bytes
// an ESC/POS printer at a TCP sink receives; the formatter of template
// "format" texts and the amounts with thousands separators as tables; the
// shipped kitchen templates with a real kitchen print task.
#include "tickspool/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brenvolt/core/PrintJob.h"
#include "platform/Text.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tickspool/Barcode.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TickspoolApp.h"

// Tests build a template and a JSON task and hand both to tickspool::Print. RendererTest swaps in
// RecordingFactory, whose printer writes into the global g_rec, and the tests compare that record
// after Print returns. KitchenTicketTest adds reference data and orders on top of this, and
// SinkTest puts the real printers back and compares the bytes that a local TCP sink received.
// g_rec and the settings in tickspool (g_Macros, g_dSecondRate, the amount format, the buzzer
// bytes) are shared by the tests: the fixtures reset them around each test, so a loop inside a
// test must clear g_rec itself before each printout.
TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using tickspool::FormatValue;
using tickspool::PrintTemplate;
using tickspool::TextAttributes;

namespace {

// What the renderer asked of the printer, one line per operation.
struct Recording {
  // Entries stand in call order. PrintText adds its entry before it returns a scripted 0, so a
  // failed text is still listed, while a text that throws leaves no entry.
  std::vector<std::wstring> ops;
  int opened = 0;
  int closed = 0;
  int openCode = 0;        // the factory fails with this when not 0
  int failTextAt = -1;     // PrintText number n (from 0) returns 0
  int throwTextAt = -1;    // PrintText number n throws
  int bitmapResult = 1;
  int closeResult = 1;
  // Counts PrintText calls since g_rec was last reset, including the final line feed and a call
  // that throws. failTextAt and throwTextAt are compared with this number, so pictures and bar
  // codes do not shift them.
  int texts = 0;
  std::vector<tickspool::RgbImage> images;
  // Every entry gets a closing bar, the last one too, so an expected string must end in "|".
  std::wstring Joined() const {
    std::wstring all;
    for (const auto& op : ops) all += op + L"|";
    return all;
  }
  // The texts only, run together.
  std::wstring Text() const {
    std::wstring all;
    // Only entries starting with "T " count, and the text begins after the first ']', which closes
    // the attribute list. "T [0,0,0,0,0,0]Table " gives "Table ", and a ']' inside the text itself
    // is kept.
    for (const auto& op : ops)
      if (op.rfind(L"T ", 0) == 0) all += op.substr(op.find(L']') + 1);
    return all;
  }
};
// Global so that it outlives the printer object given to the renderer and can still be read once
// Print has returned. Assigning Recording{} also clears the scripted failures, so these are set
// after the reset, never before it.
Recording g_rec;

// The order of the numbers is left, align, style, size, width, text_align; the expected strings
// depend on it. The font follows only when one is set, as in [70,1,1,2,141,2,Noto Sans].
std::wstring Attr(const TextAttributes& a) {
  std::wstring s = text::Format(L"[%d,%d,%d,%d,%d,%d", a.left, a.align, a.style, a.size, a.width, a.text_align);
  if (a.font) s += L"," + *a.font;
  return s + L"]";
}

// Holds no state of its own: each operation becomes one entry in g_rec, and the results that can
// be scripted are read from there too.
class RecordingPrinter : public tickspool::Printer {
 public:
  int Close() override {
    ++g_rec.closed;
    g_rec.ops.push_back(L"CLOSE");
    return g_rec.closeResult;
  }
  void Cut() override { g_rec.ops.push_back(L"CUT"); }
  void WriteRaw(const void* bytes, std::size_t length) override {
    std::wstring hex = L"RAW";
    // The cast to unsigned char keeps bytes above 7F at two digits; a signed char would be widened
    // to a negative int and print as FFFFFFxx.
    for (std::size_t i = 0; i < length; ++i) hex += text::Format(L" %02X", static_cast<const unsigned char*>(bytes)[i]);
    g_rec.ops.push_back(hex);
  }
  // 180 dots to 25.4 mm, in integers and rounded down: 10 mm is 18000 / 254 = 70 dots, 20 mm is
  // 141, 5 mm is 35 and 2 mm is 14. These are the left and width values the tests expect.
  int MmToDots(int mm) override { return mm * 180 * 10 / 254; }
  int PrintText(const std::wstring& text, const TextAttributes& a) override {
    const int n = g_rec.texts++;
    // Thrown before the entry is added, so the record shows only what came after the failed text.
    if (n == g_rec.throwTextAt) throw std::runtime_error("printer exploded");
    g_rec.ops.push_back(L"T " + Attr(a) + text);
    return n == g_rec.failTextAt ? 0 : 1;
  }
  int PrintBitmap(const std::wstring& path, const TextAttributes& a) override {
    g_rec.ops.push_back(L"BITMAP " + Attr(a) + path);
    return g_rec.bitmapResult;
  }
  int PrintBarcode(const std::string& digits, const TextAttributes& a) override {
    g_rec.ops.push_back(L"BARCODE " + Attr(a) + std::wstring(digits.begin(), digits.end()));
    return 1;
  }
  // The entry carries only the size; the pixels are kept in images so that a test can compare them
  // with a code it makes itself.
  int PrintImage(const tickspool::RgbImage& image, const TextAttributes& a) override {
    g_rec.ops.push_back(L"IMAGE " + Attr(a) + std::to_wstring(image.width) + L"x" + std::to_wstring(image.height));
    g_rec.images.push_back(image);
    return 1;
  }
};

// Refusing to open gives the scripted code and no printer, and neither opened nor ops changes. The
// code pointer may be null and is checked on both paths.
std::unique_ptr<tickspool::Printer> RecordingFactory(const JsonValue&, int* code) {
  if (g_rec.openCode != 0) {
    if (code) *code = g_rec.openCode;
    return nullptr;
  }
  ++g_rec.opened;
  if (code) *code = 0;
  return std::make_unique<RecordingPrinter>();
}

// Bare names and single quotes are allowed so that tasks can be written as {tbl_name:'A5'} inside
// C++ literals. A parse error marks the test as failed but does not end it, and the text is shown
// with the message.
JsonValue Json(const std::wstring& text) {
  JsonValue v;
  JsonParseError error;
  EXPECT_TRUE(v.Parse(text, JSON_BARE_NAMES | JSON_SINGLE_QUOTES, &error)) << TV_W(error.message) << " in " << TV_W(text);
  return v;
}

// Only the element list is passed in; the document around it has a width of 80.
PrintTemplate Template(const std::wstring& general) {
  PrintTemplate tpl;
  EXPECT_EQ(1, tickspool::LoadTemplateText(tpl, L"{\"width\":80,\"general\":" + general + L"}"));
  return tpl;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tickspool::ResetStateForTest();
    g_rec = Recording{};
    tickspool::SetPrinterFactoryForTest(&RecordingFactory);
  }
  // Passing nullptr brings the real printers back, which is also how SinkTest switches to them.
  void TearDown() override {
    tickspool::SetPrinterFactoryForTest(nullptr);
    tickspool::ResetStateForTest();
  }
  // Prints the task with the template's elements; the result of Print.
  int PrintWith(const std::wstring& general, const std::wstring& task) {
    JsonValue t = Json(task);
    return tickspool::Print(Template(general), t);
  }
  // Collects log lines for the whole test. A loop that looks for a line in each case has to clear
  // it first, or a line from an earlier case would satisfy the check.
  testsupport::LogCapture log_;
};

// How a printout ends without cut or buzzer: one line feed with every attribute 0, then Close. A
// cut or buzzer entry would stand between the two.
const wchar_t kEnd[] = L"T [0,0,0,0,0,0]\n|CLOSE|";

}  // namespace

TEST_F(RendererTest, EmptyTemplatePrintsOneLineFeedAndSucceeds) {
  EXPECT_EQ(1, PrintWith(L"[]", L"{template:'send_order'}"));
  EXPECT_EQ(kEnd, g_rec.Joined());
  EXPECT_EQ(1, g_rec.opened);
  EXPECT_EQ(1, g_rec.closed);
  EXPECT_TRUE(log_.Has(log4cplus::INFO_LOG_LEVEL, "Print ret=1"));
}

TEST_F(RendererTest, TextAndFieldElementsWithTheirAttributes) {
  EXPECT_EQ(1, PrintWith(L"[{format:'Table '},"
                         L" {value:'tbl_name', format:'%s\\n', left:10, width:20, size:2, style:1, align:1,"
                         L"  text_align:2, font:'Noto Sans'},"
                         L" {value:'gst_num', format:'%3d guests', font:''},"
                         L" {value:'nothing_here', format:'never %s'},"
                         L" {value:'num', format:'x%g'}, {}]",
                         L"{tbl_name:'A5', gst_num:4, num:2.00}"));
  // left 10 and width 20 are millimetres and arrive as 70 and 141 dots. The empty font is not
  // passed on, the field missing from the task prints nothing at all, and the empty element still
  // sends an empty text.
  EXPECT_EQ(L"T [0,0,0,0,0,0]Table |"
            L"T [70,1,1,2,141,2,Noto Sans]A5\n|"
            L"T [0,0,0,0,0,0]  4 guests|"
            L"T [0,0,0,0,0,0]x2|"
            L"T [0,0,0,0,0,0]|" +
                std::wstring(kEnd),
            g_rec.Joined());
}

TEST_F(RendererTest, ListElementPrintsItsElementsForEveryRecord) {
  const std::wstring general =
      L"[{format:'head\\n'},"
      L" {arryname:'items', value:[{value:'name', format:'%s'}, {value:'num', format:' x%g\\n'}]},"
      L" {arryname:'missing', value:[{format:'never'}]},"
      L" {arryname:'nulled', value:[{format:'never'}]},"
      L" {format:'end'}]";
  // The second record has no name, so only its " x0.5" appears. A list that is missing and one
  // that is null both print nothing, and the elements after them go on.
  EXPECT_EQ(1, PrintWith(general, L"{items:[{name:'饭', num:2.00}, {num:0.5}, {name:'汤', num:1}], nulled:null}"));
  EXPECT_EQ(L"head\n饭 x2\n x0.5\n汤 x1\nend\n", g_rec.Text());
}

TEST_F(RendererTest, TaxListNeedsTaxDetail) {
  const std::wstring general = L"[{arryname:'taxs', value:[{value:'name', format:'%s '}, {value:'tax', format:'%.2f\\n'}]}]";
  const std::wstring task = L"{taxs:[{name:'VAT', tax:1.5}, {name:'City', tax:0.25}]}";
  // TAX_DETAIL is not set here, so the two taxes in the task are passed over and only the final
  // line feed is left.
  EXPECT_EQ(1, PrintWith(general, task));
  EXPECT_EQ(L"\n", g_rec.Text());

  // The macro is looked up during the printout: the same template text and task print the taxes as
  // soon as it is set.
  tickspool::g_Macros[L"TAX_DETAIL"] = 1;
  g_rec = Recording{};
  EXPECT_EQ(1, PrintWith(general, task));
  EXPECT_EQ(L"VAT 1.50\nCity 0.25\n\n", g_rec.Text());
}

TEST_F(RendererTest, SecondCurrencyTwinsUnlessTheTemplateIsPax) {
  // Each member ending in 2 is its base amount times the rate: chk_total 10 gives 75.00, subtotal
  // 2.0 gives 15.00, round_total 0.5 gives 3.75, and order_val 0 gives 0.00 rather than nothing.
  // Where no twins are made these fields are missing, so just chk_total prints.
  tickspool::g_dSecondRate = 7.5;
  const std::wstring general =
      L"[{value:'chk_total2', format:'%.2f;'}, {value:'subtotal2', format:'%.2f;'},"
      L" {value:'round_total2', format:'%.2f;'}, {value:'order_val2', format:'%.2f;'}, {value:'chk_total', format:'%.2f'}]";
  const struct {
    const wchar_t* name;
    const wchar_t* printed;
  } cases[] = {
      {L"bill", L"75.00;15.00;3.75;0.00;10.00\n"},
      {L"my_pax", L"75.00;15.00;3.75;0.00;10.00\n"},  // "pax" later in the name counts as not pax
      {L"pax_bill", L"10.00\n"},
      {L"pax", L"10.00\n"},
  };
  for (const auto& c : cases) {
    g_rec = Recording{};
    EXPECT_EQ(1, PrintWith(general, std::wstring(L"{template:'") + c.name +
                                        L"', chk_total:10, subtotal:2.0, round_total:0.5, order_val:0}"));
    EXPECT_EQ(c.printed, g_rec.Text()) << TV_W(c.name);
  }
  // No rate, no twins.
  tickspool::g_dSecondRate = 0;
  g_rec = Recording{};
  EXPECT_EQ(1, PrintWith(general, L"{template:'bill', chk_total:10}"));
  EXPECT_EQ(L"10.00\n", g_rec.Text());
}

TEST_F(RendererTest, ThousandsSeparatorReplacesTheRealConversion) {
  tickspool::g_nDecimalPlaces = 2;
  tickspool::g_strAmountFormat = L"%.2f";
  const std::wstring general =
      L"[{value:'total', format:'[%8.2f]'}, {value:'num', format:'[%8.2f]'}, {value:'change', format:'[%-10.2f|%d]'},"
      L" {value:'tax', format:'[%d]'}]";
  const std::wstring task = L"{total:1234.5, num:1234.5, change:-1234567.891, tax:1234}";
  EXPECT_EQ(1, PrintWith(general, task));
  // Without the macro the template's own conversions apply: 1234.5 is padded to eight characters,
  // while the negative change has eleven and overflows its width of ten. The second conversion in
  // a format stays as text, hence the "|%d".
  EXPECT_EQ(L"[ 1234.50][ 1234.50][-1234567.89|%d][1234]\n", g_rec.Text());

  tickspool::g_Macros[L"PRINT_THOUSAND_SEPERATOR"] = 1;
  g_rec = Recording{};
  EXPECT_EQ(1, PrintWith(general, task));
  // Only reals of the amount members; the width goes with the conversion;
  // an integral amount keeps its own conversion.
  EXPECT_EQ(L"[1,234.50][ 1234.50][-1,234,567.89|%d][1234]\n", g_rec.Text());
}

TEST_F(RendererTest, CutOnlyForCutPaperOneAndBuzzerForBpAboveZero) {
  // Four raw bytes for the buzzer, which RecordingPrinter shows as "RAW 1B 42 03 02". The cases
  // below show that true counts as 1 for cut_paper but the text '1' does not, and that the buzzer
  // follows the cut when a task asks for both.
  tickspool::SetBeepCmd("\x1b\x42\x03\x02");
  const struct {
    const wchar_t* task;
    const wchar_t* tail;
  } cases[] = {
      {L"{}", L""},
      {L"{cut_paper:1}", L"CUT|"},
      {L"{cut_paper:2}", L""},
      {L"{cut_paper:true}", L"CUT|"},
      {L"{cut_paper:'1'}", L""},
      {L"{bp:1}", L"RAW 1B 42 03 02|"},
      {L"{bp:0}", L""},
      {L"{bp:-1}", L""},
      {L"{cut_paper:1, bp:3}", L"CUT|RAW 1B 42 03 02|"},
  };
  for (const auto& c : cases) {
    g_rec = Recording{};
    EXPECT_EQ(1, PrintWith(L"[{format:'x'}]", c.task)) << TV_W(c.task);
    // Cut and buzzer come after the final line feed and before Close, so the tail is expected
    // exactly between them.
    EXPECT_EQ(std::wstring(L"T [0,0,0,0,0,0]x|T [0,0,0,0,0,0]\n|") + c.tail + L"CLOSE|", g_rec.Joined()) << TV_W(c.task);
  }
  // No buzzer command read from the database: nothing to send.
  tickspool::SetBeepCmd("");
  g_rec = Recording{};
  EXPECT_EQ(1, PrintWith(L"[]", L"{bp:1}"));
  EXPECT_EQ(kEnd, g_rec.Joined());
}

TEST_F(RendererTest, FailingElementStopsThePrintoutWithoutCut) {
  tickspool::SetBeepCmd("\x07");
  const std::wstring general =
      L"[{format:'a'}, {arryname:'items', value:[{value:'name', format:'%s'}]}, {format:'after'}]";
  g_rec.failTextAt = 2;  // the second item
  // Texts count across lists: 'a' is 0, 'one' is 1 and 'two' is 2. The failure inside the list
  // ends the whole printout, so 'three', 'after', the final feed, the cut and the buzzer are all
  // missing, but the printer is still closed.
  EXPECT_EQ(0, PrintWith(general, L"{cut_paper:1, bp:1, items:[{name:'one'}, {name:'two'}, {name:'three'}]}"));
  EXPECT_EQ(L"T [0,0,0,0,0,0]a|T [0,0,0,0,0,0]one|T [0,0,0,0,0,0]two|CLOSE|", g_rec.Joined());
  // Elements are numbered from 1 and the list counts as one, so its failing record is reported as
  // element 2. The "Print ret=" line belongs to printouts that got through their elements, so it
  // must not appear here.
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Print stopped at element 2"));
  EXPECT_FALSE(log_.Has(log4cplus::INFO_LOG_LEVEL, "Print ret="));

  // A top-level element fails the same way.
  g_rec = Recording{};
  // Set after the reset, because Recording{} puts failTextAt back to -1.
  g_rec.failTextAt = 0;
  EXPECT_EQ(0, PrintWith(general, L"{cut_paper:1}"));
  EXPECT_EQ(L"T [0,0,0,0,0,0]a|CLOSE|", g_rec.Joined());
}

TEST_F(RendererTest, LostEndOfTicketFailsThePrintout) {
  // The final line feed not taken: no cut, printed again.
  g_rec.failTextAt = 1;
  EXPECT_EQ(0, PrintWith(L"[{format:'a'}]", L"{cut_paper:1}"));
  EXPECT_EQ(L"T [0,0,0,0,0,0]a|T [0,0,0,0,0,0]\n|CLOSE|", g_rec.Joined());
  EXPECT_TRUE(log_.Has(log4cplus::INFO_LOG_LEVEL, "Print ret=0"));

  // The printer's Close says bytes were lost.
  g_rec = Recording{};
  g_rec.closeResult = 0;
  // Every text was taken and the cut already sent when Close reports the loss, so the result is 0
  // although the record looks like that of a complete ticket.
  EXPECT_EQ(0, PrintWith(L"[{format:'a'}]", L"{cut_paper:1}"));
  EXPECT_EQ(L"T [0,0,0,0,0,0]a|T [0,0,0,0,0,0]\n|CUT|CLOSE|", g_rec.Joined());
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "printed again"));
}

TEST_F(RendererTest, PrinterThatDoesNotOpen) {
  // A value other than 0 makes RecordingFactory return no printer. Without a printer there is
  // nothing to close either, so the record must stay empty.
  g_rec.openCode = 6;
  JsonValue task = Json(L"{printer:'127.0.0.9', printer_type:3}");
  EXPECT_EQ(0, tickspool::Print(Template(L"[{format:'a'}]"), task));
  EXPECT_TRUE(g_rec.ops.empty());
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "OpenPrinter failed"));
}

TEST_F(RendererTest, ExceptionInsideAnElementCountsAsPrinted) {
  g_rec.throwTextAt = 0;
  // A text that throws is treated differently from one that returns 0: the error is logged,
  // printing goes on with the next element, and the result stays 1, so the ticket does not count
  // as failed.
  EXPECT_EQ(1, PrintWith(L"[{format:'boom'}, {format:'b'}]", L"{}"));
  EXPECT_EQ(L"T [0,0,0,0,0,0]b|" + std::wstring(kEnd), g_rec.Joined());
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "Catch Exception GetLastError="));
}

TEST_F(RendererTest, DataTextsLoseTheirControlBytes) {
  // ESC @ (reset), GS V (cut) and a bell inside a remark never reach the
  // printer as commands; line feeds stay, tabs become blanks, CR goes.
  JsonValue task;
  // The members are set directly so that the raw bytes do not have to pass through the JSON
  // parser. L'\0' is added as a single character because a zero inside the literal would end it
  // there. ESC, GS, 01, CR, 07, 7F, 85 and the zero disappear, while the '@' and 'V' behind ESC
  // and GS are ordinary letters and print.
  task[L"remark"] = std::wstring(L"不要\x1b@辣\x1dV\x01\r\n\t葱\x07\x7f\x85!") + L'\0' + L"end";
  JsonValue line;
  // The literal is split because E is a hex digit: written together, \x1bE would be read as one
  // character.
  line[L"name"] = L"鱼\x1b" L"E";
  task[L"items"].Append(line);
  const PrintTemplate tpl = Template(
      L"[{value:'remark', format:'备注:%s\\n'}, {format:'\x1b!\x10literal'},"
      L" {arryname:'items', value:[{value:'name', format:'%-4s|'}]}]");
  EXPECT_EQ(1, tickspool::Print(tpl, task));
  // Three elements, the final line feed and Close.
  ASSERT_EQ(5u, g_rec.ops.size());
  EXPECT_EQ(L"T [0,0,0,0,0,0]备注:不要@辣V\n 葱!end\n", g_rec.ops[0]);
  // The template's own text is the installer's and goes as it is.
  EXPECT_EQ(L"T [0,0,0,0,0,0]\x1b!\x10literal", g_rec.ops[1]);
  // The control byte is removed before padding: two characters are left, and %-4s adds two blanks.
  // The width counts characters, not the columns a Chinese character takes on paper.
  EXPECT_EQ(L"T [0,0,0,0,0,0]鱼E  |", g_rec.ops[2]);
}

TEST_F(RendererTest, HostileFormatTextsPrintSafely) {
  // The first conversion that is accepted takes the value, and the rest of the format is copied as
  // it stands. The value is not scanned again, so the percent signs inside remark print literally.
  // Refused conversions such as %n or %*d are copied too and do not use up the value: '%n%p%d'
  // with 88 gives "%n%p88".
  EXPECT_EQ(1, PrintWith(L"[{value:'remark', format:'%s%s%n'}, {value:'chk_num', format:'%999999d'},"
                         L" {value:'chk_num', format:'%*d'}, {value:'chk_num', format:'%n%p%d'},"
                         L" {value:'total', format:'%s|%s'}, {value:'remark', format:'%d%f'},"
                         L" {value:'chk_num', format:'%999d'}]",
                         L"{remark:'%n%s%x', chk_num:88, total:12.5}"));
  // Seven texts, the final line feed and Close.
  ASSERT_EQ(9u, g_rec.ops.size());
  const wchar_t* expected[] = {L"%n%s%x%s%n", L"%999999d", L"%*d", L"%n%p88", L"12.5|%s", L"0%f"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(std::wstring(L"T [0,0,0,0,0,0]") + expected[i], g_rec.ops[i]);
  // The widest width taken is three digits.
  EXPECT_EQ(L"T [0,0,0,0,0,0]" + std::wstring(997, L' ') + L"88", g_rec.ops[6]);
}

TEST_F(RendererTest, PicturesAndQrCodes) {
  testsupport::TempDir dir("render");
  // Relative paths now lead into this empty folder, so a picture file written by the renderer
  // would show up in the check at the end of the first printout. dir is declared first and is
  // therefore destroyed after cwd.
  testsupport::ScopedCwd cwd(dir.path());
  g_rec.bitmapResult = 0;  // a picture that cannot be printed does not stop the ticket
  const std::wstring general =
      L"[{value:'bitmap', format:'res/logo.png \\r\\n\\t', align:1},"
      L" {value:'qrcode', left:5}, {value:'qrcode_text', align:1}, {format:'end'}]";
  // The blanks and line ends around both paths are trimmed before the printer gets them, and left
  // 5 becomes 35 dots. The first picture reports 0, yet the elements after it still print.
  EXPECT_EQ(1, PrintWith(general, L"{qrcode:'qr/pay.png\\n', qrcode_text:'支付 https://pay.example/1234'}"));
  EXPECT_EQ(L"BITMAP [0,1,0,0,0,0]res/logo.png|BITMAP [35,0,0,0,0,0]qr/pay.png|IMAGE [0,1,0,0,0,0]264x264|"
            L"T [0,0,0,0,0,0]end|" + std::wstring(kEnd),
            g_rec.Joined());
  // The QR code holds the UTF-8 text, made in memory: no shared picture file.
  ASSERT_EQ(1u, g_rec.images.size());
  EXPECT_EQ(tickspool::MakeQrImage(text::ToUtf8(L"支付 https://pay.example/1234"))->rgb, g_rec.images[0].rgb);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Empty qrcode path and QR text: nothing printed for them.
  g_rec = Recording{};
  EXPECT_EQ(1, PrintWith(general, L"{qrcode:' \\n', qrcode_text:''}"));
  EXPECT_EQ(L"BITMAP [0,1,0,0,0,0]res/logo.png|T [0,0,0,0,0,0]end|" + std::wstring(kEnd), g_rec.Joined());
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "QR code not printed"));
}

TEST_F(RendererTest, BarcodeNumbers) {
  // id comes before barcode even when it is 0; with ITEM_BAR_CODE set, print_id comes before id. A
  // shorter number is filled with zeros to eight digits, and a longer one with an odd count gets
  // one zero in front: 123456789 becomes 0123456789. A barcode text of eight or more characters
  // has to be all digits, so '12AB5678' prints nothing, while a shorter one gives its leading
  // number, or 0.
  const struct {
    const wchar_t* record;
    int itemBarCode;
    const char* code;  // "" nothing printed
  } cases[] = {
      {L"{id:12345}", 0, "00012345"},
      {L"{id:123456789}", 0, "0123456789"},
      {L"{id:0, barcode:'ABC'}", 0, "00000000"},
      {L"{}", 0, "00000000"},
      {L"{barcode:'1234567'}", 0, "01234567"},
      {L"{barcode:'12345678'}", 0, "12345678"},
      {L"{barcode:'123456789'}", 0, "0123456789"},
      {L"{barcode:'12\x1b" L"4'}", 0, "00000012"},  // short: its leading number
      {L"{id:7, barcode:'99999999'}", 0, "00000007"},
      {L"{id:5, print_id:42}", 0, "00000005"},
      {L"{id:5, print_id:42}", 1, "00000042"},
      {L"{id:5}", 1, "00000005"},
      {L"{barcode:'12AB5678'}", 0, ""},  // only digits reach the printer
      {L"{id:-5}", 0, ""},
      {L"{barcode:'1234567890123456789'}", 0, ""},
  };
  for (const auto& c : cases) {
    // Set in every round, to 0 as well, because the macro would otherwise keep its value from the
    // case before.
    tickspool::g_Macros[L"ITEM_BAR_CODE"] = c.itemBarCode;
    g_rec = Recording{};
    log_.clear();
    // The result is 1 even when no bar code can be made: the ticket goes on and only a warning
    // tells of it.
    EXPECT_EQ(1, PrintWith(L"[{value:'barcode', left:2}]", c.record)) << TV_W(c.record);
    const std::string code = c.code;
    if (code.empty()) {
      EXPECT_EQ(kEnd, g_rec.Joined()) << TV_W(c.record);
      EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "bar code not printed")) << TV_W(c.record);
    } else {
      EXPECT_EQ(L"BARCODE [14,0,0,0,0,0]" + std::wstring(code.begin(), code.end()) + L"|" + kEnd, g_rec.Joined())
          << TV_W(c.record);
    }
  }
}

TEST(FormatTemplateText, Table) {
  // These three helpers set the kind together with the one field that belongs to it; the table
  // mixes them to show how a conversion treats a value of another kind.
  auto I = [](long long v) {
    FormatValue f;
    f.kind = FormatValue::Integer;
    f.i = v;
    return f;
  };
  auto R = [](double v) {
    FormatValue f;
    f.kind = FormatValue::Real;
    f.d = v;
    return f;
  };
  auto S = [](const wchar_t* v) {
    FormatValue f;
    f.kind = FormatValue::Text;
    f.s = v;
    return f;
  };
  // One value serves one conversion; later ones stay as text, though %% still becomes a single
  // percent sign. Reals under %d are cut towards zero (-7.9 gives -7) and held at the largest
  // 64-bit number (1e30). Texts under a number conversion give their leading number, or 0. Length
  // modifiers do not narrow the value: %hhd prints 300 as 300. Widths and precisions of four or
  // more digits are refused and copied.
  const struct {
    const wchar_t* format;
    FormatValue value;
    const wchar_t* printed;
  } cases[] = {
      // integers
      {L"%d", I(42), L"42"},
      {L"%i|%5d|%-5d|%05d|%+d|% d", I(42), L"42|%5d|%-5d|%05d|%+d|% d"},  // one conversion only
      {L"[%5d]", I(42), L"[   42]"},
      {L"[%-5d]", I(42), L"[42   ]"},
      {L"[%05d]", I(-42), L"[-0042]"},
      {L"%+d", I(42), L"+42"},
      {L"%.4d", I(7), L"0007"},
      {L"%ld %lld", I(9000000000LL), L"9000000000 %lld"},
      {L"%x", I(255), L"ff"},
      {L"%#X", I(255), L"0XFF"},
      {L"%o", I(8), L"10"},
      {L"%u", I(7), L"7"},
      {L"%s", I(42), L"42"},
      {L"[%4s]", I(42), L"[  42]"},
      {L"%.2f", I(3), L"3.00"},
      {L"%c", I(65), L"A"},
      {L"%c", I(0x5BAB), L"宫"},
      {L"[%c]", I(7), L"[]"},
      {L"[%c]", I(-1), L"[]"},
      // reals
      {L"%.2f", R(7.5), L"7.50"},
      {L"[%8.2f]", R(1234.5), L"[ 1234.50]"},
      {L"[%-10.2f]", R(1234.5), L"[1234.50   ]"},
      {L"%.f", R(2.75), L"3"},
      {L"%g|%g", R(2.0), L"2|%g"},
      {L"%g", R(0.5), L"0.5"},
      {L"%e", R(1234.5), L"1.234500e+03"},
      {L"%G", R(1e-10), L"1E-10"},
      {L"%d", R(7.9), L"7"},
      {L"%d", R(-7.9), L"-7"},
      {L"%d", R(1e30), L"9223372036854775807"},
      {L"%s", R(12.5), L"12.5"},
      {L"%s", R(2.0), L"2"},
      {L"%Lf", R(1.0), L"1.000000"},
      // texts
      {L"%s", S(L"宫保鸡丁"), L"宫保鸡丁"},
      {L"[%-6s]", S(L"ab"), L"[ab    ]"},
      {L"[%6s]", S(L"ab"), L"[    ab]"},
      {L"%.2s", S(L"abcdef"), L"ab"},
      {L"%ls", S(L"wide"), L"wide"},
      {L"%d", S(L"12abc"), L"12"},
      {L"%d", S(L"  -3 apples"), L"-3"},
      {L"%d", S(L"abc"), L"0"},
      {L"%.1f", S(L"3.14 kg"), L"3.1"},
      {L"%c", S(L"xyz"), L"x"},
      {L"[%c]", S(L""), L"[]"},
      // literal texts and what is not taken
      {L"plain text", S(L"x"), L"plain text"},
      {L"", S(L"x"), L""},
      {L"100%%", I(1), L"100%"},
      {L"%%d %d", I(1), L"%d 1"},
      {L"%d%%", I(50), L"50%"},
      {L"%s%s%n", S(L"a"), L"a%s%n"},
      {L"%n", I(1), L"%n"},
      {L"%999999d", I(5), L"%999999d"},
      {L"%1000d", I(5), L"%1000d"},
      {L"%.1000f", R(5), L"%.1000f"},
      {L"%*d", I(5), L"%*d"},
      {L"%*d %d", I(5), L"%*d 5"},
      {L"%-*.*s", S(L"x"), L"%-*.*s"},
      {L"%p %y %S %d", I(5), L"%p %y %S 5"},
      {L"trailing %", I(5), L"trailing %"},
      {L"%5", I(5), L"%5"},
      {L"%hhd", I(300), L"300"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.printed, tickspool::FormatTemplateText(c.format, c.value)) << TV_W(c.format);
  }
  // The largest width and precision taken stay bounded.
  EXPECT_EQ(999u, tickspool::FormatTemplateText(L"%999d", I(1)).size());
  // 1e308 has 309 digits before the point; with the point and 999 decimals this is 1309
  // characters, so the result must not be cut to a fixed buffer.
  EXPECT_EQ(309u + 1 + 999, tickspool::FormatTemplateText(L"%999.999f", R(1e308)).size());
  // The precision cuts the 5000 characters to 999, which then fills the width exactly.
  EXPECT_EQ(999u, tickspool::FormatTemplateText(L"%999.999s", S(std::wstring(5000, L'x').c_str())).size());
}

TEST(FormatAmount, Table) {
  // This test has no fixture, so it resets the shared settings itself, here and again at its end.
  tickspool::ResetStateForTest();
  EXPECT_EQ(L"", tickspool::FormatAmount(1234.5));  // no format read yet
  tickspool::g_nDecimalPlaces = 2;
  tickspool::g_strAmountFormat = L"%.2f";
  // Rounding comes before grouping: 999.999 first becomes 1000.00 and then 1,000.00. The minus
  // sign does not count as a digit, so -123456 gives "-123,456.00" with no comma after the sign.
  const struct {
    double value;
    const wchar_t* printed;
  } cases[] = {
      {1234567.89, L"1,234,567.89"}, {-123456.0, L"-123,456.00"}, {123.45, L"123.45"}, {0, L"0.00"},
      {999.999, L"1,000.00"},        {1000, L"1,000.00"},         {-1000.5, L"-1,000.50"}, {100000, L"100,000.00"},
      {-12.5, L"-12.50"},            {1e15, L"1,000,000,000,000,000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.printed, tickspool::FormatAmount(c.value)) << c.value;
  // The number of places and the format are changed together. With none, 1234567.8 is rounded to
  // 1234568 before the commas go in, and -999 has too few digits for one.
  tickspool::g_nDecimalPlaces = 0;
  tickspool::g_strAmountFormat = L"%.0f";
  EXPECT_EQ(L"1,234,568", tickspool::FormatAmount(1234567.8));
  EXPECT_EQ(L"-999", tickspool::FormatAmount(-999));
  EXPECT_EQ(L"-1,000", tickspool::FormatAmount(-1000));
  tickspool::ResetStateForTest();
}

namespace {

using Columns = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

// A template because the head of an order and its detail lines are different types; both only need
// GetField by column name. The columns hold plain pointers, so they are meant for literals used
// within the call.
template <typename Record>
void Fill(Record& record, const Columns& columns) {
  for (const auto& [name, value] : columns) record.GetField(name) = value;
}

// The kitchen display's print jobs, made by its own builder.
class KitchenTicketTest : public RendererTest {
 protected:
  void SetUp() override {
    // The base comes first, as it resets the settings and installs the recording printer; TearDown
    // undoes the steps in reverse order.
    RendererTest::SetUp();
    ResetRefData();
    // The tags appear in brackets behind the dish names: the dish with eat_type 1 gets the first,
    // the rice with is_discount 1 the third, and the egg with condiment_belong_item -1 the fourth.
    g_PrintItemTag = {L"带走", L"", L"折", L"配"};
    g_MenuItemNames[502] = {L"宫保鸡丁", L"Kung Pao Chicken"};
    // The second name is empty, so the delivery ticket is expected to show this dish by its first
    // name.
    g_MenuItemNames[601] = {L"炒饭", L""};
    g_MenuItemNames[602] = {L"加蛋", L"Egg"};
  }
  void TearDown() override {
    ResetRefData();
    RendererTest::TearDown();
  }

  // With the recording printer the default address is never contacted. Sink tests pass their own,
  // and PrintToSink writes it into the task again.
  static PRINTERINFO Printer(int paperWidth, int cut, const wchar_t* address = L"127.0.0.31") {
    PRINTERINFO p;
    p.printer_type = 3;
    p.paper_width = paperWidth;
    p.printer = address;
    p.cut_paper = cut;
    return p;
  }

  // One dish of a dine-in order, with its condiments: the ticket a cook gets
  // when a dish is marked done.
  static JsonValue DishTask(const PRINTERINFO& printer) {
    CDataOrder order;
    Fill(order.head, {{L"order_head_id", L"1234"},
                      {L"table_name", L"A5"},
                      {L"open_employee_name", L"王芳"},
                      {L"table_id", L"15"},
                      {L"check_number", L"88"},
                      {L"customer_num", L"4"},
                      {L"order_start_time", L"2024-05-06 12:34:56"},
                      {L"eat_type", L"1"},
                      {L"remark", L"快, 不要香菜"}});
    auto* line = new CDataOrderDetail;
    Fill(*line, {{L"order_detail_id", L"12"},
                 {L"menu_item_id", L"502"},
                 {L"quantity", L"2"},
                 {L"sales_amount", L"25"},
                 {L"product_price", L"12.5"},
                 {L"unit", L"份"},
                 {L"description", L"微辣"},
                 {L"eat_type", L"1"},
                 {L"condiment_belong_item", L"0"},
                 {L"is_discount", L""}});
    order.details.push_back(line);
    PrintJobContext context;
    // The callback adds to the text it receives instead of replacing it. On the ticket these names
    // follow the description of the dish, giving "* 微辣 加花生 x 1".
    context.condimentNames = [](long, std::wstring& names) {
      names += L"加花生 x 1";
      return 1;
    };
    // 12 is the order_detail_id of the line above and selects that one dish; DeliveryTask passes 0
    // to get the whole order.
    return BuildOrderPrintTask(&printer, order, 12, context);
  }

  // A whole delivery order: two dishes and a condiment line.
  static JsonValue DeliveryTask(const PRINTERINFO& printer) {
    CDataOrder order;
    // delivery_info packs several fields: name and phone with a comma between them on the first
    // line, the address on the second. The ticket shows the customer, phone and address
    // separately, with the '|' in the address turned into a blank.
    Fill(order.head, {{L"order_head_id", L"77"},
                      {L"table_name", L""},
                      {L"open_employee_name", L"Sam"},
                      {L"check_name", L"Tom"},
                      {L"check_number", L"5"},
                      {L"order_start_time", L"2024-05-06 18:00:00"},
                      {L"eat_type", L"3"},
                      {L"delivery_info", L"张三,13812345678\r\n北京|朝阳区\r\n100020"}});
    auto* rice = new CDataOrderDetail;
    Fill(*rice, {{L"order_detail_id", L"21"},
                 {L"menu_item_id", L"601"},
                 {L"quantity", L"1.5"},
                 {L"unit", L"碗"},
                 {L"description", L"少油"},
                 {L"condiment_priced", L"加蛋"},
                 {L"eat_type", L"0"},
                 {L"is_discount", L"1"}});
    auto* egg = new CDataOrderDetail;
    // The -1 marks this line as a condiment, so it prints as a line of its own with the condiment
    // tag, unlike the egg in condiment_priced, which prints under the rice.
    Fill(*egg, {{L"order_detail_id", L"23"},
                {L"menu_item_id", L"602"},
                {L"quantity", L"1"},
                {L"condiment_belong_item", L"-1"}});
    order.details.push_back(rice);
    order.details.push_back(egg);
    return BuildOrderPrintTask(&printer, order, 0);
  }

  static PrintTemplate ShippedTemplate(const std::string& file) {
    PrintTemplate tpl;
    const fs::path path = testsupport::SourceDir() / "templates" / file;
    // The two calls report success differently, 0 here and 1 from ValidateTemplate. Loading fills
    // only the document; the width that the tests compare is taken from it by ValidateTemplate, so
    // both steps are needed before printing.
    EXPECT_EQ(0, LoadJsonFile(path.string(), tpl.document)) << path;
    EXPECT_EQ(1, tickspool::ValidateTemplate(tpl)) << path;
    return tpl;
  }
};

// What a cook must find on the ticket of the dish task.
const wchar_t* const kDishTicketTexts[] = {
    L"上菜单", L"桌号: A5", L"单号: 88", L"人数: 4", L"时间: 2024-05-06 12:34", L"服务员: 王芳",
    L"备注: 快, 不要香菜", L"2份 宫保鸡丁(带走)", L"Kung Pao Chicken(带走)", L"* 微辣 加花生 x 1",
};

}  // namespace

TEST_F(KitchenTicketTest, ShippedTemplatesPrintTheDishTicket) {
  const struct {
    const char* file;
    int width;
    int separator;  // characters of the rule lines
  } templates[] = {{"send_order_58.tpl", 58, 32}, {"send_order_80.tpl", 80, 48}, {"send_order.tpl", 58, 32}};
  for (const auto& t : templates) {
    SCOPED_TRACE(t.file);
    const PrintTemplate tpl = ShippedTemplate(t.file);
    EXPECT_EQ(t.width, tpl.width);
    g_rec = Recording{};
    JsonValue task = DishTask(Printer(t.width, 1));
    ASSERT_EQ(1, tickspool::Print(tpl, task));
    const std::wstring text = g_rec.Text();
    for (const wchar_t* part : kDishTicketTexts) EXPECT_NE(std::wstring::npos, text.find(part)) << TV_W(part);
    // The line feeds on both sides make the length exact: a rule one dash longer or shorter would
    // not match.
    EXPECT_NE(std::wstring::npos, text.find(L"\n" + std::wstring(t.separator, L'-') + L"\n"));
    // The head and the dish in double size, the remark bold and double.
    EXPECT_NE(g_rec.Joined().find(L"T [0,1,1,2,0,0]上菜单\n"), std::wstring::npos);
    // Third and fourth number are style and size: style 1 is bold, size 2 doubles width and
    // height, and size 3 on the condiment line doubles the height only. The sink test checks the
    // same modes in the decoded bytes.
    EXPECT_NE(g_rec.Joined().find(L"T [0,0,1,2,0,0]宫保鸡丁(带走)"), std::wstring::npos);
    EXPECT_NE(g_rec.Joined().find(L"T [0,0,1,2,0,0]备注: 快, 不要香菜\n"), std::wstring::npos);
    EXPECT_NE(g_rec.Joined().find(L"T [0,0,1,3,0,0]  * 微辣 加花生 x 1\n"), std::wstring::npos);
    // Nothing of a delivery on a dine-in ticket, no cut line twice.
    EXPECT_EQ(std::wstring::npos, text.find(L"地址"));
    EXPECT_EQ(1, std::count(g_rec.ops.begin(), g_rec.ops.end(), L"CUT"));
  }
}

TEST_F(KitchenTicketTest, DeliveryTicketWithoutCut) {
  const PrintTemplate tpl = ShippedTemplate("send_order_58.tpl");
  JsonValue task = DeliveryTask(Printer(58, 0));
  ASSERT_EQ(1, tickspool::Print(tpl, task));
  const std::wstring text = g_rec.Text();
  for (const wchar_t* part : {L"单号: 5", L"单名: Tom", L"顾客: 张三", L"电话: 13812345678", L"地址: 北京 朝阳区",
                              L"1.5碗 炒饭(折)\n", L"  * 少油 加蛋\n", L"1 加蛋(配)\n", L"  Egg(配)\n"}) {
    EXPECT_NE(std::wstring::npos, text.find(part)) << TV_W(part);
  }
  EXPECT_EQ(0, std::count(g_rec.ops.begin(), g_rec.ops.end(), L"CUT"));
  // cut_paper other than 1 does not cut either.
  g_rec = Recording{};
  JsonValue other = DeliveryTask(Printer(58, 2));
  ASSERT_EQ(1, tickspool::Print(tpl, other));
  EXPECT_EQ(0, std::count(g_rec.ops.begin(), g_rec.ops.end(), L"CUT"));
}

// --- Byte streams: the real ESC/POS printer at a TCP printer on loopback ---

namespace {

using namespace std::chrono_literals;

std::string Hex(const std::string& bytes) {
  std::string out;
  // Room for two digits, the blank and the closing zero. The loop variable is an unsigned char so
  // that bytes from 80 up still take two digits.
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  return out;
}

// Each test prints to its own network printer; the address's last number
// is given by the test.
class SinkTest : public KitchenTicketTest {
 protected:
  void SetUp() override {
    // The base installs the recording printer, so the switch to the real ones has to come after
    // this call.
    KitchenTicketTest::SetUp();
    tickspool::SetPrinterFactoryForTest(nullptr);  // the real printers
  }

  // Prints the task (printer_type 3 at the sink's address is added) and
  // returns the bytes of the connection; `result` gets Print's result.
  std::string PrintToSink(testsupport::PrinterSink& sink, const PrintTemplate& tpl, JsonValue task, int* result) {
    task[L"printer_type"] = 3;
    task[L"printer"] = std::wstring(sink.address().begin(), sink.address().end());
    // Only a task without a paper width gets 80, so tests of other widths keep theirs. The task is
    // a copy, and the caller's value stays as it was.
    if (task.FindMember(L"paper_width") == nullptr) task[L"paper_width"] = 80;
    // One sink serves several printouts in a test, so the new connection is recognised by the
    // count going up. Print can return before the sink has stored the connection, hence the wait;
    // if none arrives the test is marked as failed and an empty string is returned.
    const std::size_t before = sink.Jobs().size();
    *result = tickspool::Print(tpl, task);
    EXPECT_TRUE(sink.WaitForJobs(before + 1, 10s)) << "the printer got no connection";
    const auto jobs = sink.Jobs();
    return jobs.size() > before ? jobs.back() : std::string();
  }
  testsupport::EscPosDecoded PrintDecoded(testsupport::PrinterSink& sink, const std::wstring& general,
                                           const std::wstring& task, int expectedResult = 1) {
    int result = -1;
    const std::string bytes = PrintToSink(sink, Template(general), Json(task), &result);
    EXPECT_EQ(expectedResult, result);
    testsupport::EscPosDecoded d = testsupport::DecodeEscPos(bytes);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(d.problems.empty()) << d.problems.front();
    return d;
  }
};

// A macro because GTEST_SKIP returns from the function it stands in; it has to be used in the test
// body itself, before the sink is printed to.
#define SINK_OR_SKIP(sink)                                  \
  if (!(sink).ok()) GTEST_SKIP() << (sink).error();

// Start of every printout: the status query, standard mode, line spacing 30.
const std::string kOpening = std::string("\x10\x04\x02", 3) + "\x1bS" + "\x1b\x33\x1e";
// The modes of a first text with every attribute 0.
const std::string kPlainModes = std::string("\x1b\x61\x00", 3) + std::string("\x1b!\x00\x1c!\x00", 6) +
                                std::string("\x1b\x45\x00\x1b-\x00", 6);

}  // namespace

TEST_F(SinkTest, EmptyTemplateSendsOneLineFeed) {
  testsupport::PrinterSink sink("127.0.0.41");
  SINK_OR_SKIP(sink);
  int result = -1;
  const std::string bytes = PrintToSink(sink, Template(L"[]"), Json(L"{template:'send_order'}"), &result);
  EXPECT_EQ(1, result);
  // The whole stream is compared, as hex so that zero and control bytes are readable in a failure.
  // Even a lone line feed is preceded by the modes of a first text.
  EXPECT_EQ(Hex(kOpening + kPlainModes + "\n"), Hex(bytes));
}

TEST_F(SinkTest, ListTaxesCurrencyAndSeparators) {
  testsupport::PrinterSink sink("127.0.0.42");
  SINK_OR_SKIP(sink);
  tickspool::g_dSecondRate = 7.5;
  tickspool::g_nDecimalPlaces = 2;
  tickspool::g_strAmountFormat = L"%.2f";
  const std::wstring general =
      L"[{value:'head', format:'%s\\n', size:2, align:1},"
      L" {arryname:'items', value:[{value:'name', format:'%s'}, {value:'num', format:' x%g\\n'}]},"
      L" {arryname:'taxs', value:[{value:'name', format:'%s '}, {value:'tax', format:'%.2f\\n'}]},"
      L" {value:'chk_total2', format:'USD %.2f\\n'}, {value:'total', format:'合计 %8.2f\\n'}]";
  const std::wstring task =
      L"{template:'bill', head:'结账单', items:[{name:'宫保鸡丁', num:2.00}, {name:'米饭', num:1.5}],"
      L" taxs:[{name:'VAT', tax:1.5}], chk_total:10, total:1234.5}";

  testsupport::EscPosDecoded d = PrintDecoded(sink, general, task);
  // Neither macro is set yet: the tax in the task is left out, and %8.2f pads 1234.50 with one
  // blank, which makes two behind the label. The second currency needs only the rate: 10 * 7.5 =
  // 75.00.
  EXPECT_EQ(L"结账单\n宫保鸡丁 x2\n米饭 x1.5\nUSD 75.00\n合计  1234.50\n", d.Text());
  const auto* head = d.FindRun(L"结账单");
  ASSERT_NE(nullptr, head);
  EXPECT_TRUE(head->mode.doubleWidth && head->mode.doubleHeight);
  EXPECT_EQ(1, head->mode.align);

  tickspool::g_Macros[L"TAX_DETAIL"] = 1;
  tickspool::g_Macros[L"PRINT_THOUSAND_SEPERATOR"] = 1;
  d = PrintDecoded(sink, general, task);
  // Now the tax line appears, and the amount comes from FormatAmount instead of the template's
  // %8.2f, so the padding blank is gone.
  EXPECT_EQ(L"结账单\n宫保鸡丁 x2\n米饭 x1.5\nVAT 1.50\nUSD 75.00\n合计 1,234.50\n", d.Text());

  // A "pax" template gets no second currency.
  d = PrintDecoded(sink, general, L"{template:'pax_bill', chk_total:10}");
  EXPECT_EQ(std::wstring::npos, d.Text().find(L"USD"));
}

TEST_F(SinkTest, AmountsWithTheDecimalPlacesOfTheDatabase) {
  testsupport::PrinterSink sink("127.0.0.50");
  SINK_OR_SKIP(sink);
  const struct {
    const char* places;  // restaurant.decimal_places as stored
    const wchar_t* text;
  } cases[] = {
      {"NULL", L"合计 1,235\n-1,234,568\n"},  // NULL reads as 0 places
      {"0", L"合计 1,235\n-1,234,568\n"},
      {"2", L"合计 1,234.60\n-1,234,567.50\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.places);
    // Each case starts from an empty database, clears the settings in memory and then loads them
    // again, so the places of the case before cannot carry over.
    testdb::ResetDatabase();
    testdb::Exec(std::string("INSERT INTO macros (macros_name, macros_value) VALUES ('PRINT_THOUSAND_SEPERATOR', '1');\n"
                             "INSERT INTO restaurant (decimal_places) VALUES (") + c.places + ")");
    tickspool::ResetStateForTest();
    tickspool::CTickspoolApp::LoadServerMacros();
    const testsupport::EscPosDecoded d = PrintDecoded(
        sink, L"[{value:'total', format:'合计 %.2f\\n'}, {value:'price', format:'%8.2f\\n'}]",
        L"{template:'bill', total:1234.6, price:-1234567.5}");
    // The decimal places of the database win over the .2 in the template: with 0 places 1234.6
    // becomes 1,235, and with 2 places 1,234.60. The width of %8.2f is dropped as well.
    EXPECT_EQ(c.text, d.Text());
  }
}

TEST_F(SinkTest, CutAndBuzzerFollowTheTask) {
  testsupport::PrinterSink sink("127.0.0.43");
  SINK_OR_SKIP(sink);
  tickspool::SetBeepCmd("\x1b\x42\x03\x02");
  const struct {
    const wchar_t* task;
    std::string tail;  // after the final line feed
  } cases[] = {
      {L"{cut_paper:1}", "\x1dV\x42\x01"},
      {L"{cut_paper:2}", ""},
      {L"{cut_paper:0, bp:1}", "\x1b\x42\x03\x02"},
      {L"{bp:0}", ""},
      {L"{cut_paper:1, bp:1}", std::string("\x1dV\x42\x01") + "\x1b\x42\x03\x02"},
  };
  for (const auto& c : cases) {
    int result = -1;
    const std::string bytes = PrintToSink(sink, Template(L"[{format:'x'}]"), Json(c.task), &result);
    EXPECT_EQ(1, result) << TV_W(c.task);
    // Comparing everything from the opening to the tail also catches a cut or buzzer command in
    // the cases that must send none.
    EXPECT_EQ(Hex(kOpening + kPlainModes + "x" + "\n" + c.tail), Hex(bytes)) << TV_W(c.task);
  }
}

TEST_F(SinkTest, PrinterGoingAwayMidTicketFailsWithoutCut) {
  testsupport::PrinterSink::Options options;
  // The sink drops the connection after about this many bytes, which is why at most 2000 are
  // expected back.
  options.resetAfter = 2000;
  testsupport::PrinterSink sink("127.0.0.44", options);
  SINK_OR_SKIP(sink);
  // A long ticket: far more than the socket buffers hold.
  std::wstring general = L"[";
  // 4000 lines of 101 bytes make 404,000 bytes. A short ticket could be taken whole by the
  // system's buffers, and the lost connection would then not be noticed while elements are still
  // printing.
  for (int i = 0; i < 4000; ++i) general += L"{format:'" + std::wstring(100, L'a' + i % 26) + L"\\n'},";
  general += L"{format:'end'}]";
  int result = -1;
  const std::string bytes = PrintToSink(sink, Template(general), Json(L"{cut_paper:1}"), &result);
  EXPECT_EQ(0, result);
  EXPECT_LE(bytes.size(), 2000u);
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Print stopped at element"));
  EXPECT_FALSE(log_.Has(log4cplus::INFO_LOG_LEVEL, "Print ret="));  // no end, no cut
}

TEST_F(SinkTest, MissingFieldsHostileFormatsAndControlBytes) {
  testsupport::PrinterSink sink("127.0.0.45");
  SINK_OR_SKIP(sink);
  JsonValue task;
  // The remark carries the bytes of ESC @, GS V and ESC d. Only the control bytes are removed, so
  // the letters @, V and d remain in the printed text, and the decoder must find none of the three
  // commands.
  task[L"remark"] = std::wstring(L"不要辣\x1b@\x1dV") + L'\0' + L"\x1b\x64\x05葱\r\n\t加急";
  task[L"chk_num"] = 88;
  const PrintTemplate tpl = Template(
      L"[{value:'not_there', format:'never %s'}, {value:'remark', format:'%s%s%n\\n'},"
      L" {value:'chk_num', format:'%999999d|%*d|%d\\n'}]");
  int result = -1;
  const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(PrintToSink(sink, tpl, task, &result));
  EXPECT_EQ(1, result);
  EXPECT_TRUE(d.problems.empty());
  // The remark fills the first %s and the rest of its format is copied. In the second format the
  // two refused conversions stay as text, and the plain %d behind them still gets 88.
  EXPECT_EQ(L"不要辣@Vd葱\n 加急%s%n\n%999999d|%*d|88\n", d.Text());
  // No command but those of the printer's own texts.
  EXPECT_EQ(0u, d.Count("ESC @"));
  EXPECT_EQ(0u, d.Count("GS V"));
  EXPECT_EQ(0u, d.Count("ESC d"));
}

TEST_F(SinkTest, QrCodeAndPictureScanBackFromTheBands) {
  testsupport::PrinterSink sink("127.0.0.46");
  SINK_OR_SKIP(sink);
  testsupport::TempDir dir("render-qr");
  testsupport::ScopedCwd cwd(dir.path());
  const std::string content = "https://pay.example/o?id=1234&t=A5 支付";
  // The same code twice: made in memory, and from a picture file.
  ASSERT_EQ(1, tickspool::WriteQrBmp(content, "pay.bmp"));
  // Both ways must give the same scannable code: the first element takes its text from the task,
  // the second prints the file written above, found through the current folder.
  for (const wchar_t* element : {L"[{value:'qrcode_text', align:1}]", L"[{value:'bitmap', format:'pay.bmp', left:10}]"}) {
    SCOPED_TRACE(TV_W(element));
    JsonValue task;
    task[L"qrcode_text"] = text::FromUtf8(content);
    int result = -1;
    const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(PrintToSink(sink, Template(element), task, &result));
    EXPECT_EQ(1, result);
    ASSERT_FALSE(d.bands.empty());
    const testsupport::BitImage picture = testsupport::RasteriseBands(d.bands);
    // Written beside pay.bmp and overwritten in the second round, so the folder ends with two
    // files; the last check subtracts this one.
    const fs::path pbm = dir.path() / "printed.pbm";
    // The decoded bands are put together to one picture and doubled in size, then read by zbar,
    // which puts the kind of code before the content.
    ASSERT_TRUE(testsupport::WritePbm(testsupport::Scale(picture, 2), pbm));
    EXPECT_EQ("QR-Code:" + content, testsupport::ZbarDecode(pbm).value_or("(nothing read)"));
  }
  // Only the picture file of the test: the QR code text made none.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) - 1);
}

TEST_F(SinkTest, BarcodeGoesAsTheGsKCommand) {
  testsupport::PrinterSink sink("127.0.0.47");
  SINK_OR_SKIP(sink);
  int result = -1;
  const std::string bytes =
      PrintToSink(sink, Template(L"[{value:'barcode', left:10}]"), Json(L"{id:12345}"), &result);
  EXPECT_EQ(1, result);
  // Height 48, module 3, position 70 dots (10 mm), ITF "00012345".
  const std::string command = std::string("\x1dh\x30\x1dw\x03\x1b$\x46\x00", 10) + "\x1dk\x05" + "00012345" +
                              std::string("\0", 1);
  // The expected command contains zero bytes, as the high byte of the position and as the end of
  // the digits, so its parts are built with explicit lengths; a plain literal would stop at the
  // first zero.
  EXPECT_NE(std::string::npos, bytes.find(command)) << Hex(bytes);
  const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(bytes);
  ASSERT_EQ(1u, d.barcodes.size());
  EXPECT_EQ("00012345", d.barcodes[0].data);
  testsupport::TempDir dir("render-itf");
  const fs::path pbm = dir.path() / "itf.pbm";
  ASSERT_TRUE(testsupport::WritePbm(testsupport::RenderBarcode(d.barcodes[0]), pbm));
  // A second check that does not rely on the command bytes: the bar code is drawn from the decoded
  // data and read by zbar, which reports Interleaved 2 of 5 as "I2/5".
  EXPECT_EQ("I2/5:00012345", testsupport::ZbarDecode(pbm).value_or("(nothing read)"));
}

TEST_F(SinkTest, KitchenTicketsDecodeBackToTheDishes) {
  testsupport::PrinterSink sink("127.0.0.48");
  SINK_OR_SKIP(sink);
  for (const auto& [file, width] : std::vector<std::pair<std::string, int>>{
           {"send_order_58.tpl", 58}, {"send_order_80.tpl", 80}, {"send_order.tpl", 76}}) {
    SCOPED_TRACE(file);
    const PrintTemplate tpl = ShippedTemplate(file);
    const std::string address = sink.address();
    int result = -1;
    const std::string bytes =
        PrintToSink(sink, tpl, DishTask(Printer(width, 1, std::wstring(address.begin(), address.end()).c_str())), &result);
    ASSERT_EQ(1, result);
    const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(bytes);
    EXPECT_TRUE(d.problems.empty());
    const std::wstring text = d.Text();
    for (const wchar_t* part : kDishTicketTexts) EXPECT_NE(std::wstring::npos, text.find(part)) << TV_W(part);
    const auto* dish = d.FindRun(L"宫保鸡丁(带走)");
    ASSERT_NE(nullptr, dish);
    EXPECT_TRUE(dish->mode.doubleWidth && dish->mode.doubleHeight && dish->mode.bold);
    const auto* remark = d.FindRun(L"备注: 快, 不要香菜");
    ASSERT_NE(nullptr, remark);
    EXPECT_TRUE(remark->mode.doubleWidth && remark->mode.doubleHeight && remark->mode.bold);
    const auto* condiments = d.FindRun(L"微辣 加花生 x 1");
    ASSERT_NE(nullptr, condiments);
    EXPECT_TRUE(condiments->mode.doubleHeight && !condiments->mode.doubleWidth);
    // The lines of fixed length fit the paper (32 or 48 characters, a
    // Chinese character two, double width twice that): the rules and the
    // time. Names and remarks are as long as they are; the printer wraps them.
    const std::size_t columns = width == 80 ? 48 : 32;
    int fixed = 0;
    for (const auto& run : d.runs) {
      const std::wstring t = run.text;
      // Only runs made of rule characters, or starting with the time label, go on; everything else
      // may be longer than a line.
      if (t.find_first_not_of(L"-=\n") != std::wstring::npos && t.rfind(L"时间", 0) != 0) continue;
      ++fixed;
      // The byte count serves as the column count, since a Chinese character is sent as two bytes;
      // the line feed is not counted. The time line has 4 + 2 + 16 = 22, which fits in 32, but in
      // double width it would be 44 and too long.
      const std::size_t used = (run.bytes.size() - (run.bytes.back() == '\n' ? 1 : 0)) * (run.mode.doubleWidth ? 2 : 1);
      EXPECT_LE(used, columns) << TV_W(run.text);
      // The time only has to fit, but a rule must fill the paper exactly, neither short nor
      // wrapping.
      if (t.find_first_not_of(L"-=\n") == std::wstring::npos) {
        EXPECT_EQ(columns, used) << TV_W(run.text);
      }
    }
    EXPECT_EQ(4, fixed);  // the two rules of the head, the time, the rule under the dish
    EXPECT_EQ(1u, d.Count("GS V"));  // cut_paper 1
  }

  // A delivery order printed whole on a printer that does not cut.
  const std::string address = sink.address();
  int result = -1;
  const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(PrintToSink(
      sink, ShippedTemplate("send_order_58.tpl"), DeliveryTask(Printer(58, 0, std::wstring(address.begin(), address.end()).c_str())),
      &result));
  ASSERT_EQ(1, result);
  const std::wstring text = d.Text();
  for (const wchar_t* part : {L"单号: 5", L"单名: Tom", L"顾客: 张三", L"地址: 北京 朝阳区", L"1.5碗 炒饭(折)",
                              L"  * 少油 加蛋", L"1 加蛋(配)", L"  Egg(配)"}) {
    EXPECT_NE(std::wstring::npos, text.find(part)) << TV_W(part);
  }
  EXPECT_EQ(0u, d.Count("GS V"));
}

TEST_F(SinkTest, TextBelowAPictureOrAQrCodeGetsThePapersLineSpacingAgain) {
  testsupport::PrinterSink sink("127.0.0.49");
  SINK_OR_SKIP(sink);
  testsupport::TempDir dir("render-spacing");
  testsupport::ScopedCwd cwd(dir.path());
  ASSERT_EQ(1, tickspool::WriteQrBmp("logo", "logo.bmp"));
  // The set-up's line spacing depends on the paper width, and 0 is a real value here: on 40 mm
  // paper it has to be sent again like the others, not left out.
  const struct {
    int paperWidth;
    int spacing;  // what the printer's set-up sends
  } papers[] = {{40, 0}, {76, 20}, {80, 30}, {58, 30}};
  for (const wchar_t* picture : {L"{value:'bitmap', format:'logo.bmp'}", L"{value:'qrcode_text'}"}) {
    const std::wstring general =
        L"[" + std::wstring(picture) + L", {format:'桌号 A5\\n', size:2}, {format:'宫保鸡丁 x2\\n', size:2}]";
    for (const auto& paper : papers) {
      SCOPED_TRACE(TV_W(picture) + " on " + std::to_string(paper.paperWidth) + " mm");
      JsonValue task;
      task[L"qrcode_text"] = L"https://pay.example/o?id=1234";
      task[L"paper_width"] = paper.paperWidth;
      int result = -1;
      const testsupport::EscPosDecoded d = testsupport::DecodeEscPos(PrintToSink(sink, Template(general), task, &result));
      EXPECT_EQ(1, result);
      EXPECT_TRUE(d.problems.empty()) << d.problems.front();
      ASSERT_FALSE(d.bands.empty());
      // The line spacings in order: the set-up's, 24 for the bands, then the
      // set-up's again before any text.
      std::vector<int> spacings;
      for (const auto& c : d.commands)
        if (c.name == "ESC 3") spacings.push_back(c.args.at(0));
      // For 76 mm paper the list is 20, 24, 20. An exact match also rules out the spacing being
      // switched back and forth between the bands of one picture.
      EXPECT_EQ((std::vector<int>{paper.spacing, 24, paper.spacing}), spacings);
      std::size_t lastSpacing = 0;
      for (const auto& c : d.commands)
        if (c.name == "ESC 3") lastSpacing = c.offset;
      // The last spacing command must lie behind the last band in the stream; sent any earlier, it
      // would change the distance between the bands and leave gaps in the picture.
      EXPECT_GT(lastSpacing, d.bands.back().offset);
      EXPECT_EQ((std::vector<std::wstring>{L"桌号 A5", L"宫保鸡丁 x2", L""}), d.lines);  // and the final feed
      for (const auto& run : d.runs) EXPECT_EQ(paper.spacing, run.mode.lineSpacing) << TV_W(run.text);
    }
  }
}
