// Printers of the system's printing system: type 4 (raw ESC/POS to a print
// queue) and type 5 (a drawn printout sent as a PDF), against a private CUPS
// whose queues print to TCP sinks; and the drawing rules of drawn printouts
// on a recording surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "platform/FontConfig.h"
#include "platform/Text.h"
#include "tests/support/CupsServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/TestSupport.h"
#include "tickspool/CupsQueue.h"
#include "tickspool/DrawPrinter.h"
#include "tickspool/ESCPrinter.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/PrintThread.h"
#include "tickspool/TaskRecord.h"
#include "tickspool/Renderer.h"
#include "tickspool/ServiceState.h"
#include "tickspool/WinPrinter.h"

using namespace std::chrono_literals;
using testsupport::CupsServer;
using testsupport::LogCapture;
using testsupport::PrinterSink;
using tickspool::DrawCanvas;
using tickspool::TextAttributes;

namespace {

// The project's font aliases, as the print service loads them from its folder.
class FontEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test, so the aliases are known before any canvas looks up a font.
  void SetUp() override {
    fonts::LoadAliasFile((testsupport::SourceDir() / "fonts/60-tarvolin-aliases.conf").string());
  }
};
// The variable is there for its initialiser: the call runs before main and so registers the
// environment before the tests start. GoogleTest owns the object and deletes it.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

// The numbers (C locale) that follow `key` in `text`, separated by blanks or " x ".
bool NumbersAfter(const std::string& text, const std::string& key, double* out, int count) {
  // Only the first occurrence of the key counts. An empty key matches at position 0, which lets
  // ReadPdf hand over text that already starts at the numbers.
  std::size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const char* p = text.c_str() + at + key.size();
  for (int i = 0; i < count; ++i) {
    while (*p == ' ' || *p == 'x') ++p;
    char* end = nullptr;
    out[i] = std::strtod(p, &end);
    // strtod moves nothing when there is no number and returns 0, so the pointer, not the value,
    // shows the failure. Numbers read before that point stay in out.
    if (end == p) return false;
    p = end;
  }
  return true;
}

// align places the box on the page and textAlign places the text inside its box, both with 0 for
// left, 1 for centre and 2 for right. left and width are in dots; a width of 0 gives no box of its
// own.
TextAttributes Attr(int align = 0, int size = 0, int style = 0, int left = 0, int width = 0, int textAlign = 0) {
  TextAttributes a;
  a.align = align;
  a.size = size;
  a.style = style;
  a.left = left;
  a.width = width;
  a.text_align = textAlign;
  return a;
}

// ---------------------------------------------------------------------------
// Drawing rules, on a recording surface: 203 dpi, a 576-dot page, 80 mm paper.

TEST(DrawCanvas, TextsWithoutLineFeedSitSideBySide) {
  DrawCanvas c(203, 203, 576, 80);
  ASSERT_EQ(c.PrintText(L"Table", Attr()), 1);
  // The width is measured and not written down as a number, because it depends on the font
  // installed on the machine.
  const int first = c.LastText().width;
  ASSERT_GT(first, 0);
  EXPECT_EQ(c.x(), first);
  EXPECT_EQ(c.y(), 0);
  ASSERT_EQ(c.PrintText(L"12", Attr()), 1);
  EXPECT_EQ(c.LastText().left, first) << "the second text starts where the first ends";
  EXPECT_EQ(c.LastText().top, 0);
  // The position alone could be right while the glyphs are drawn elsewhere, so the drawn ink is
  // checked as well.
  EXPECT_GE(c.InkExtents().right, first) << "and is drawn there";
  EXPECT_EQ(c.x(), first + c.LastText().width);
}

TEST(DrawCanvas, ALineFeedEndsTheLine) {
  DrawCanvas c(203, 203, 576, 80);
  ASSERT_EQ(c.PrintText(L"Big", Attr(0, 2)), 1);  // 18 points: the tallest text of the line
  const int tall = c.LastText().height;
  ASSERT_EQ(c.PrintText(L" order\n", Attr()), 1);
  EXPECT_LT(c.LastText().height, tall);
  EXPECT_EQ(c.x(), 0);
  EXPECT_EQ(c.y(), tall) << "one line height lower: the tallest text of the line";
  // The height of the tall text does not carry over: after the feed the line height is back at 20
  // dots, so the next line is not stretched by the one before.
  EXPECT_EQ(c.lineHeight(), 20);
  ASSERT_EQ(c.PrintText(L"next", Attr()), 1);
  EXPECT_EQ(c.LastText().left, 0);
  EXPECT_EQ(c.LastText().top, tall);
  // A line feed anywhere in the text ends the line too.
  ASSERT_EQ(c.PrintText(L"a\nb", Attr()), 1);
  EXPECT_EQ(c.x(), 0);
}

TEST(DrawCanvas, ATextWithALeftIsPlacedThereAndDoesNotMoveTheLineOn) {
  DrawCanvas c(203, 203, 576, 80);
  ASSERT_EQ(c.PrintText(L"Dish", Attr(0, 0, 0, 300)), 1);
  EXPECT_EQ(c.LastText().left, 300);
  // The pen stands at the given left edge, not at 300 plus the text's width. A later text on the
  // same line therefore needs a left of its own to keep clear of this one.
  EXPECT_EQ(c.x(), 300);
  // Glyphs have a little blank space at their sides, so the ink may start a few dots away from the
  // box edge.
  EXPECT_NEAR(c.InkExtents().left, 300, 4);
}

// Where texts go on the line: box and drawn extent, checked against the ink.
struct PlacementCase {
  const char* name;
  TextAttributes attributes;
  int boxLeft, boxRight;
  enum { Left, Centre, Right } inBox;
};

TEST(DrawCanvas, TextPositionsInTheirBoxes) {
  // On 576 dots a centred box of 200 starts at (576 - 200) / 2 = 188 and ends at 388; at the right
  // edge it starts at 576 - 200 = 376. Without a width the box is the whole page, 0 to 576.
  const PlacementCase cases[] = {
      {"centred box of 200 on 576 dots", Attr(1, 0, 0, 0, 200, 1), 188, 388, PlacementCase::Centre},
      {"centred on the page", Attr(1), 0, 576, PlacementCase::Centre},
      {"right edge of the page", Attr(2), 0, 576, PlacementCase::Right},
      {"rightmost box of 200", Attr(2, 0, 0, 0, 200, 2), 376, 576, PlacementCase::Right},
      {"left box of 200, left text", Attr(0, 0, 0, 0, 200, 0), 0, 200, PlacementCase::Left},
      {"centred box, text right inside", Attr(1, 0, 0, 0, 200, 2), 188, 388, PlacementCase::Right},
  };
  for (const PlacementCase& t : cases) {
    SCOPED_TRACE(t.name);
    DrawCanvas c(203, 203, 576, 80);
    ASSERT_EQ(c.PrintText(L"Total 88\n", t.attributes), 1);
    const tickspool::TextPlacement& p = c.LastText();
    EXPECT_EQ(p.boxLeft, t.boxLeft);
    EXPECT_EQ(p.boxRight, t.boxRight);
    const DrawCanvas::Box ink = c.InkExtents();
    // A drawing without ink would meet the bounds below without proving anything, so some ink is
    // required first.
    ASSERT_GT(ink.right, ink.left);
    EXPECT_GE(ink.left, t.boxLeft - 1);
    EXPECT_LE(ink.right, t.boxRight + 1);
    // Page and centred box share the middle 288, so the last case, right-aligned inside a centred
    // box, is the one that tells box placement from text placement.
    const double middle = (t.boxLeft + t.boxRight) / 2.0;
    switch (t.inBox) {
      case PlacementCase::Centre:
        EXPECT_NEAR((ink.left + ink.right) / 2, middle, 3);
        break;
      case PlacementCase::Right:
        EXPECT_NEAR(ink.right, t.boxRight, 4);
        break;
      case PlacementCase::Left:
        EXPECT_NEAR(ink.left, t.boxLeft, 4);
        break;
    }
  }
}

TEST(DrawCanvas, LeftTextWrapsAtWordsInsideItsBoxAndIsClippedToIt) {
  DrawCanvas c(203, 203, 576, 80);
  const std::wstring remark = L"no onions no garlic extra spicy please";
  // The text has no line feed, so a height above two font sizes, here 2 x 28 = 56 dots, can come
  // only from wrapping at the 200-dot box.
  ASSERT_EQ(c.PrintText(remark, Attr(0, 0, 0, 0, 200, 0)), 1);
  const DrawCanvas::Box ink = c.InkExtents();
  EXPECT_LE(ink.right, 201);
  EXPECT_GT(c.LastText().height, 2 * c.LastText().fontPixels) << "several lines";
  // A box too short for the text: only the lines that fit whole are drawn.
  DrawCanvas small(203, 203, 576, 80);
  // At 28 dots a character, a box of 60 holds two side by side, so these 30 characters would need
  // fifteen lines. The ideographs have no blanks between them, so lines must break between
  // characters.
  ASSERT_EQ(small.PrintText(L"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", Attr(0, 0, 0, 0, 60, 0)), 1);
  EXPECT_LE(small.LastText().height, small.LastText().boxBottom - small.LastText().boxTop);
  EXPECT_LE(small.InkExtents().bottom, small.LastText().boxBottom + 1);
}

// Font sizes in dots at 203 dpi (points x 203 / 72, rounded).
TEST(DrawCanvas, SizeCodesAndStylesChooseTheFont) {
  // For example 10 points give 10 x 203 / 72 = 28.2, so 28 dots, and 18 points give 50.75, so 51.
  // xScale changes the width alone: size 3 keeps the 51 dots of size 2 and is drawn half as wide.
  struct Row {
    const char* name;
    int pageWidth;
    TextAttributes attributes;
    int pixels;
    double xScale;
  } rows[] = {
      {"plain size 0: default 10 points", 576, Attr(0, 0), 28, 1.0},
      {"plain size 1: default 10 points", 576, Attr(0, 1), 28, 1.0},
      {"bold size 0: 9 points", 576, Attr(0, 0, 1), 25, 1.0},
      {"size 2: 18 points", 576, Attr(0, 2), 51, 1.0},
      {"size 3: 18 points at half width", 576, Attr(0, 3), 51, 0.5},
      {"size 4: 9 points at double width", 576, Attr(0, 4), 25, 2.0},
      {"size 20: 20 points", 576, Attr(0, 20), 56, 1.0},
      // The default font's threshold is 70 dots of page width: only a page
      // no printer has gets 9 points.
      {"page of 70 dots: default 9 points", 70, Attr(0, 0), 25, 1.0},
      {"page of 71 dots: default 10 points", 71, Attr(0, 0), 28, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row needs a new canvas, because a text whose attributes equal those of the previous one
    // keeps that text's font.
    DrawCanvas c(203, 203, r.pageWidth, 80);
    ASSERT_EQ(c.PrintText(L"菜", r.attributes), 1);
    EXPECT_EQ(c.LastText().fontPixels, r.pixels);
    EXPECT_DOUBLE_EQ(c.LastText().xScale, r.xScale);
  }
  DrawCanvas c(203, 203, 576, 80);
  TextAttributes arial = Attr(0, 0);
  arial.font = L"Arial";
  ASSERT_EQ(c.PrintText(L"A", arial), 1);
  EXPECT_EQ(c.LastText().family, "Arial");
  EXPECT_EQ(c.LastText().fontPixels, 25) << "a face makes a font of 9 points";
  // An empty face does not by itself bring the default font back. The font is chosen again when
  // another attribute changes, as align does for the third text, which then returns to the default
  // face and 28 dots.
  ASSERT_EQ(c.PrintText(L"B", Attr(0, 0)), 1);
  EXPECT_EQ(c.LastText().family, "Arial") << "same attributes keep the previous text's font";
  ASSERT_EQ(c.PrintText(L"C", Attr(1, 0)), 1);
  EXPECT_EQ(c.LastText().family, text::ToUtf8(tickspool::g_strFaceName));
  EXPECT_EQ(c.LastText().fontPixels, 28);
}

TEST(DrawCanvas, SongFaceNameFindsACjkSerifFace) {
  // Without this font the alias would resolve to some substitute, and the test would report the
  // machine's fonts instead of the alias file.
  if (DrawCanvas::ResolvedFamily(L"Noto Serif CJK SC") != "Noto Serif CJK SC")
    GTEST_SKIP() << "fonts-noto-cjk (Noto Serif CJK SC) is not installed";
  EXPECT_EQ(DrawCanvas::ResolvedFamily(L"宋体"), "Noto Serif CJK SC");
  EXPECT_EQ(DrawCanvas::ResolvedFamily(tickspool::g_strFaceName), "Noto Serif CJK SC");
}

// Module sizes of the drawn bar code, at 203 dpi.
TEST(DrawCanvas, BarCodeModuleSizesFollowThePaperAndTheLength) {
  // The narrow width is inches x 203, rounded: 0.018 gives 3.65, so 4 dots, and 0.014 gives 2.84,
  // so 3. At 0.24 inch the height is 48.72 dots: the bars are drawn 49 high, but the line moves
  // down by 48. At 0.4 inch both are 81.
  struct Row {
    int paperMm;
    const char* digits;
    int narrow, wide, height, advance;
  } rows[] = {
      {58, "0123456789", 2, 5, 49, 48},  // 0.01 inch narrow, 0.24 inch high
      {58, "00012345", 4, 10, 49, 48},   // 0.018 inch
      {80, "0123456789", 3, 8, 81, 81},  // 0.014 inch, 0.4 inch high
      {80, "00012345", 5, 13, 81, 81},   // 0.024 inch
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.paperMm) + " mm, " + r.digits);
    DrawCanvas c(203, 203, 576, r.paperMm);
    ASSERT_EQ(c.PrintText(L"Bill\n", Attr()), 1);
    // Taken after the line feed, so this is the top of the line on which the bars must start.
    const int top = c.y();
    ASSERT_EQ(c.PrintBarcode(r.digits, Attr(0, 0, 0, 30)), 1);
    const auto& bars = c.LastBars();
    ASSERT_FALSE(bars.empty());
    // Spaces are not among the recorded bars, yet the bars alone show both widths: the start
    // pattern has narrow bars and the stop pattern begins with a wide one. The minimum starts at a
    // value far above any bar.
    int narrowest = 1 << 20, widest = 0;
    for (const auto& b : bars) {
      narrowest = std::min(narrowest, b.width);
      widest = std::max(widest, b.width);
      EXPECT_EQ(b.height, r.height);
      EXPECT_EQ(b.y, top);
    }
    EXPECT_EQ(bars.front().x, 30);
    EXPECT_EQ(narrowest, r.narrow);
    EXPECT_EQ(widest, r.wide);
    // start (2 bars), 5 bars per pair of digits, stop (2 bars)
    EXPECT_EQ(bars.size(), 4 + std::strlen(r.digits) / 2 * 5);
    EXPECT_EQ(c.y(), top + r.advance);
  }
}

TEST(DrawCanvas, PictureIsPlacedByAlignAndMovesTheLineDown) {
  // Three bytes a pixel, all zero, make a fully black picture, so the ink extent equals the
  // picture's edges. Centred it starts at (576 - 100) / 2 = 238, at the right at 576 - 100 = 476.
  tickspool::RgbImage black{100, 40, std::vector<std::uint8_t>(100 * 40 * 3, 0)};
  struct Row {
    int align, left, x;
  } rows[] = {{0, 12, 12}, {1, 0, 238}, {2, 0, 476}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.align);
    DrawCanvas c(203, 203, 576, 80);
    ASSERT_EQ(c.PrintImage(black, Attr(r.align, 0, 0, r.left)), 1);
    const DrawCanvas::Box ink = c.InkExtents();
    EXPECT_DOUBLE_EQ(ink.left, r.x);
    EXPECT_DOUBLE_EQ(ink.right, r.x + 100);
    EXPECT_EQ(c.y(), 40);
  }
  DrawCanvas c(203, 203, 576, 80);
  EXPECT_EQ(c.PrintImage(tickspool::RgbImage{}, Attr()), 0) << "an empty picture is refused";
  // A picture of 10 x 10 needs 300 bytes and this one has 5, so it must be refused before pixels
  // are read past the end.
  EXPECT_EQ(c.PrintImage(tickspool::RgbImage{10, 10, std::vector<std::uint8_t>(5)}, Attr()), 0);
}

TEST(DrawCanvas, PdfPageIsAsWideAsAskedAndAsTallAsThePrintout) {
  DrawCanvas c(203, 203, 575, 80);
  c.PrintText(L"Order 1\n", Attr());
  c.PrintText(L"Order 2\n", Attr());
  std::string pdf;
  // The width is passed in points: 72 mm / 25.4 x 72 = 204.09. The height is not passed; it
  // follows from the dots printed, at 72 / 203 points each.
  ASSERT_TRUE(c.WritePdf(72 / 25.4 * 72, pdf));
  ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_EQ(c.Height(), c.y());
  // MediaBox [0 0 width height] in points.
  double size[2] = {0, 0};
  // The key includes the two zeros of the lower left corner, so the numbers read next are the
  // width and the height.
  ASSERT_TRUE(NumbersAfter(pdf, "/MediaBox [ 0 0 ", size, 2)) << pdf.substr(0, 600);
  EXPECT_NEAR(size[0], 204.09, 0.05);
  EXPECT_NEAR(size[1], c.Height() * 72.0 / 203, 0.05);
}

// ---------------------------------------------------------------------------
// Against the private CUPS.

CupsServer& Cups() {
  // Started at the first call and shared by the tests until the program ends. Queues outlive the
  // test that made them, so the tests use different queue names and sink addresses.
  static CupsServer server;
  return server;
}

struct PdfFacts {
  std::string text;
  double widthPt = 0, heightPt = 0;
  // Whether the lines appear in this order (white space aside: the text
  // comes back as pdftotext lays it out).
  ::testing::AssertionResult HasInOrder(std::initializer_list<const char*> lines) const {
    auto squeeze = [](std::string s) {
      // The blanks are dropped from the expected lines too, so a line with spaces in it still
      // matches the squeezed text.
      std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
      return s;
    };
    const std::string all = squeeze(text);
    // Each search starts where the previous line was found, so a line that appears only earlier in
    // the text counts as missing.
    std::size_t at = 0;
    for (const char* line : lines) {
      const std::size_t found = all.find(squeeze(line), at);
      if (found == std::string::npos) return ::testing::AssertionFailure() << line << " missing or out of order in:\n" << text;
      at = found;
    }
    return ::testing::AssertionSuccess();
  }
};

PdfFacts ReadPdf(const std::string& bytes) {
  testsupport::TempDir dir("pdf");
  const std::string file = (dir.path() / "job.pdf").string();
  testsupport::WriteFile(file, bytes);
  PdfFacts facts;
  std::string info;
  // Needs the programs pdftotext and pdfinfo. If one cannot run, the expectation fails here and
  // the facts keep their empty text or zero size.
  EXPECT_EQ(testsupport::RunProgram({"pdftotext", "-layout", "-enc", "UTF-8", file, "-"}, facts.text), 0) << facts.text;
  EXPECT_EQ(testsupport::RunProgram({"pdfinfo", file}, info), 0) << info;
  double size[2] = {0, 0};
  const std::size_t at = info.find("Page size:");
  // Skips the ten characters of "Page size:". The rest reads like "204.09 x 500 pts", which is why
  // NumbersAfter steps over an x between numbers.
  if (at != std::string::npos && NumbersAfter(info.substr(at + 10), "", size, 2)) {
    facts.widthPt = size[0];
    facts.heightPt = size[1];
  }
  return facts;
}

class CupsPrinters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cups().ok()) GTEST_SKIP() << Cups().error();
    // The time-out is global and one test shortens it. TearDown sets it again too, which also
    // covers a test that left early on a failed assertion.
    tickspool::SetCupsTimeoutForTest(15s);
  }
  void TearDown() override { tickspool::SetCupsTimeoutForTest(15s); }

  // A sink and a raw queue printing to it.
  std::unique_ptr<PrinterSink> RawQueue(const std::string& name, const std::string& address) {
    // The sink listens before the queue exists, so a job always has somewhere to go. The caller
    // owns the sink and must keep it until its jobs have arrived. A null result means the address
    // or the queue could not be set up.
    auto sink = std::make_unique<PrinterSink>(address);
    if (!sink->ok()) return nullptr;
    if (!Cups().AddRawQueue(name, "socket://" + address + ":9100")) {
      ADD_FAILURE() << Cups().lastOutput();
      return nullptr;
    }
    return sink;
  }
};

// The same ticket on every ESC/POS printer: a head, sizes, styles, columns,
// a bar code, a picture, the cut and the buzzer.
int PrintTicket(tickspool::Printer& p) {
  // Results are 1 for success and are joined with &=, so one failed call leaves 0 to the end.
  int ok = 1;
  ok &= p.PrintText(L"上菜单\n", Attr(1, 2, 1));
  ok &= p.PrintText(L"桌号: A12  人数: 4\n", Attr(0, 3));
  // The columns are given in millimetres and converted by the printer itself, so each kind of
  // printer uses its own resolution.
  ok &= p.PrintText(L"宫保鸡丁", Attr(0, 16, 0, p.MmToDots(2)));
  ok &= p.PrintText(L"x 2 份\n", Attr(0, 16, 2, p.MmToDots(50)));
  ok &= p.PrintText(L"备注: 不要辣\n", Attr(0, 0, 3));
  ok &= p.PrintBarcode("00012345", Attr(0, 0, 0, 20));
  // A white picture of 48 x 30 with a black block of 32 x 20 inside, columns 8 to 39 and rows 5 to
  // 24, so both colours have to be encoded.
  tickspool::RgbImage logo{48, 30, std::vector<std::uint8_t>(48 * 30 * 3, 255)};
  for (int y = 5; y < 25; ++y)
    for (int x = 8; x < 40; ++x) logo.rgb[(y * 48 + x) * 3] = logo.rgb[(y * 48 + x) * 3 + 1] = logo.rgb[(y * 48 + x) * 3 + 2] = 0;
  p.PrintImage(logo, Attr(1));
  ok &= p.PrintText(L"\n", Attr());
  p.Cut();
  p.WriteRaw("\x1b\x42\x03\x02", 4);
  return ok;
}

TEST_F(CupsPrinters, RawQueueGetsTheBytesOfANetworkPrinterWithoutTheStatusQuery) {
  PrinterSink direct("127.0.0.61");
  if (!direct.ok()) GTEST_SKIP() << direct.error();
  auto queued = RawQueue("kitchen_raw", "127.0.0.62");
  ASSERT_TRUE(queued);

  tickspool::ESCPrinter network;
  // The paper width must be set before Open, because the first bytes sent on opening already
  // depend on it.
  network.paperWidth = 80;
  ASSERT_EQ(network.Open(L"127.0.0.61", 3, 0, 0, 0, 0), 0);
  ASSERT_EQ(PrintTicket(network), 1);
  ASSERT_EQ(network.Close(), 1);

  LogCapture log;
  auto queue = tickspool::MakeWinPrinter();
  queue->paperWidth = 80;
  ASSERT_EQ(queue->Open(L"kitchen_raw", 4, 0, 0, 0, 0), 0) << testing::PrintToString(log.Messages(log4cplus::ERROR_LOG_LEVEL));
  ASSERT_EQ(PrintTicket(*queue), 1);
  ASSERT_EQ(queue->Close(), 1) << "CUPS accepted the job";

  ASSERT_TRUE(direct.WaitForJobs(1, 10s));
  ASSERT_TRUE(queued->WaitForJobs(1, 30s)) << Cups().LogTail();
  // The network job starts with the three bytes 10 04 02, a status request that needs an answer
  // from the printer. A queue gives no such answer, so its job must equal the rest byte for byte.
  const std::string expected = direct.Jobs()[0];
  ASSERT_EQ(expected.substr(0, 3), std::string("\x10\x04\x02", 3));
  EXPECT_EQ(queued->Jobs()[0], expected.substr(3));
  EXPECT_EQ(queued->StatusQueries(), 0u);
}

// A kitchen ticket printed with the shipped template, the way the print
// thread prints it: on a network printer, on a raw queue and drawn.
TEST_F(CupsPrinters, KitchenTicketThroughTheRendererOnEveryKindOfPrinter) {
  PrinterSink direct("127.0.0.68");
  if (!direct.ok()) GTEST_SKIP() << direct.error();
  auto queued = RawQueue("ticket_raw", "127.0.0.69");
  ASSERT_TRUE(queued);
  PrinterSink drawn("127.0.0.70");
  ASSERT_TRUE(drawn.ok());
  ASSERT_TRUE(Cups().AddPpdQueue("ticket_drawn", "socket://127.0.0.70:9100", CupsServer::ReceiptPpd(80, 72, 203)))
      << Cups().lastOutput();

  tickspool::PrintTemplate tpl;
  ASSERT_EQ(tickspool::LoadTemplateBytes(
                tpl, testsupport::ReadFile(testsupport::SourceDir() / "templates/send_order_80.tpl")),
            1);
  // Builds the same ticket each time and changes only printer_type and printer, so a difference
  // between the outputs can come only from the kind of printer. The flags allow the bare names and
  // single quotes in this text.
  auto task = [](int type, const wchar_t* printer) {
    JsonValue t;
    EXPECT_TRUE(t.Parse(L"{template:'send_order', paper_width:80, cut_paper:1, head:'上菜单', tbl_name:'A5',"
                        L" chk_num:88, gst_num:4, time:'12:34', emp_name:'王芳', remark:'快, 不要香菜',"
                        L" items:[{num:2, unit:'份', name:'宫保鸡丁', desc:'微辣 加花生 x 1'}]}",
                        JSON_BARE_NAMES | JSON_SINGLE_QUOTES));
    t[L"printer_type"] = type;
    t[L"printer"] = printer;
    return t;
  };
  JsonValue network = task(3, L"127.0.0.68"), raw = task(4, L"ticket_raw"), pdf = task(5, L"ticket_drawn");
  ASSERT_EQ(tickspool::Print(tpl, network), 1);
  ASSERT_EQ(tickspool::Print(tpl, raw), 1);
  ASSERT_EQ(tickspool::Print(tpl, pdf), 1);

  ASSERT_TRUE(direct.WaitForJobs(1, 10s));
  ASSERT_TRUE(queued->WaitForJobs(1, 30s)) << Cups().LogTail();
  ASSERT_EQ(direct.Jobs()[0].substr(0, 3), std::string("\x10\x04\x02", 3));
  EXPECT_EQ(queued->Jobs()[0], direct.Jobs()[0].substr(3));

  ASSERT_TRUE(drawn.WaitForJobs(1, 30s)) << Cups().LogTail();
  const PdfFacts facts = ReadPdf(drawn.Jobs()[0]);
  // The page has the printable 72 mm, 204.09 points, and not the 80 mm of the paper.
  EXPECT_NEAR(facts.widthPt, 72 * 72 / 25.4, 0.1);
  EXPECT_TRUE(facts.HasInOrder({"上菜单", "桌号: A5", "单号: 88", "人数: 4", "服务员: 王芳", "备注: 快, 不要香菜",
                                 "2份 宫保鸡丁", "* 微辣 加花生 x 1"}));
}

TEST_F(CupsPrinters, RawQueueWithLineSpacingOfItsPaper) {
  auto queued = RawQueue("narrow_raw", "127.0.0.63");
  ASSERT_TRUE(queued);
  struct Row {
    int paper;
    char spacing;
  } rows[] = {{40, 0}, {76, 20}, {58, 30}};
  for (const Row& r : rows) {
    // Nothing is printed between Open and Close, so the job consists of the opening bytes alone,
    // and its last byte is the line spacing chosen for the paper: 30 for 58 mm, for example.
    auto queue = tickspool::MakeWinPrinter();
    queue->paperWidth = r.paper;
    ASSERT_EQ(queue->Open(L"narrow_raw", 4, 0, 0, 0, 0), 0);
    ASSERT_EQ(queue->Close(), 1);
  }
  ASSERT_TRUE(queued->WaitForJobs(3, 30s)) << Cups().LogTail();
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(queued->Jobs()[i], std::string("\x1b\x53\x1b\x33", 4) + rows[i].spacing) << rows[i].paper;
}

TEST_F(CupsPrinters, DrawnPrintoutArrivesAsAPdfOfTheQueuesWidth) {
  PrinterSink sink("127.0.0.64");
  if (!sink.ok()) GTEST_SKIP() << sink.error();
  // 58 mm paper, 48 mm printable, 203 dpi; and a raw queue that tells
  // nothing of its paper: 72 mm.
  ASSERT_TRUE(Cups().AddPpdQueue("drawn58", "socket://127.0.0.64:9100", CupsServer::ReceiptPpd(58, 48, 203)))
      << Cups().lastOutput();
  ASSERT_TRUE(Cups().AddRawQueue("drawn_plain", "socket://127.0.0.64:9100")) << Cups().lastOutput();
  struct Row {
    const wchar_t* queue;
    double widthMm;
  } rows[] = {{L"drawn58", 48}, {L"drawn_plain", 72}};
  // Both queues print to the same sink, so the count runs on over the rows and the newest job is
  // at jobs - 1.
  std::size_t jobs = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(text::ToUtf8(r.queue));
    auto p = tickspool::MakeDrawPrinter();
    // Both rows claim 58 mm paper, yet the pages come out 48 and 72 mm wide: the width is taken
    // from the queue, not from this field.
    p->paperWidth = 58;
    ASSERT_EQ(p->Open(r.queue, 5, 0, 0, 0, 0), 0);
    // The exact value is 79.92, so the conversion cuts the fraction off and does not round.
    EXPECT_EQ(p->MmToDots(10), 79);  // 10 x 203 / 25.4
    ASSERT_EQ(p->PrintText(L"上菜单\n", Attr(1, 2, 1)), 1);
    ASSERT_EQ(p->PrintText(L"桌号: A12", Attr()), 1);
    // The text before has no line feed, so this one lands on the same line, 30 mm from the left.
    ASSERT_EQ(p->PrintText(L"人数: 4\n", Attr(0, 0, 0, p->MmToDots(30))), 1);
    ASSERT_EQ(p->PrintText(L"宫保鸡丁 x 2\n", Attr(0, 2)), 1);
    ASSERT_EQ(p->PrintText(L"备注: 不要辣\n", Attr(0, 0, 2)), 1);
    ASSERT_EQ(p->PrintBarcode("00012345", Attr()), 1);
    ASSERT_EQ(p->PrintText(L"Order 1234\n", Attr(2)), 1);
    p->Cut();
    // Read before Close, while the printout is still open; the page height in the PDF is compared
    // with it later.
    const int height = static_cast<const tickspool::DrawPrinter&>(*p).Canvas()->Height();
    ASSERT_EQ(p->Close(), 1);
    ++jobs;
    ASSERT_TRUE(sink.WaitForJobs(jobs, 30s)) << Cups().LogTail();
    const std::string pdf = sink.Jobs()[jobs - 1];
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << "the PDF arrives as it was sent";
    testsupport::WriteFile(testsupport::ArtifactDir() / ("cups-" + text::ToUtf8(r.queue) + ".pdf"), pdf);
    const PdfFacts facts = ReadPdf(pdf);
    EXPECT_NEAR(facts.widthPt, r.widthMm * 72 / 25.4, 0.1);
    EXPECT_NEAR(facts.heightPt, height * 72.0 / 203, 0.1);
    EXPECT_TRUE(facts.HasInOrder({"上菜单", "桌号: A12", "人数: 4", "宫保鸡丁 x 2", "备注: 不要辣", "Order 1234"}));
  }
}

TEST_F(CupsPrinters, MissingStoppedOrRejectingQueueFailsToOpenUntilItIsBack) {
  auto sink = RawQueue("pass", "127.0.0.65");
  ASSERT_TRUE(sink);
  enum How { Missing, Stopped, Rejecting };
  struct Row {
    How how;
    const char* queue;
    const char* message;
  } rows[] = {
      {Missing, "no_such_queue", "does not exist"},
      {Stopped, "pass", "Paper jam at the pass"},
      {Rejecting, "pass", "rejects jobs"},
  };
  std::size_t printed = 0;
  for (const Row& r : rows) {
    // Each fault is tried with both printer types. The queue has to be working again at the end of
    // a round, because the next round breaks it anew.
    for (int type : {4, 5}) {
      SCOPED_TRACE(std::string(r.queue) + " type " + std::to_string(type));
      // A missing queue needs no preparation; the other two states are set on the working queue
      // "pass" and must succeed before the attempt means anything.
      const bool broken = r.how == Missing  ? true
                          : r.how == Stopped ? Cups().StopQueue("pass", "Paper jam at the pass")
                                             : Cups().RejectJobs("pass");
      ASSERT_TRUE(broken) << Cups().lastOutput();
      const std::wstring name = text::FromUtf8(r.queue);
      {
        // The capture lives only in this block, so the single error expected belongs to the failed
        // Open and not to the retry.
        LogCapture log;
        auto p = type == 4 ? tickspool::MakeWinPrinter() : tickspool::MakeDrawPrinter();
        EXPECT_EQ(p->Open(name, type, 0, 0, 0, 0), tickspool::kOpenDeviceFailed);
        const auto errors = log.Messages(log4cplus::ERROR_LOG_LEVEL);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_NE(errors[0].find(std::string("\"") + r.queue + "\""), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(r.message), std::string::npos) << errors[0];
      }
      // The retry once the queue is back prints the ticket.
      const bool back = r.how == Missing  ? Cups().AddRawQueue(r.queue, "socket://127.0.0.65:9100")
                        : r.how == Stopped ? Cups().StartQueue("pass")
                                           : Cups().AcceptJobs("pass");
      ASSERT_TRUE(back) << Cups().lastOutput();
      auto p = type == 4 ? tickspool::MakeWinPrinter() : tickspool::MakeDrawPrinter();
      ASSERT_EQ(p->Open(name, type, 0, 0, 0, 0), 0);
      ASSERT_EQ(p->PrintText(L"retried\n", Attr()), 1);
      ASSERT_EQ(p->Close(), 1);
      // The recreated queue prints to the same sink as "pass", so the count rises by one per
      // round, up to 6 for three faults and two types.
      ASSERT_TRUE(sink->WaitForJobs(++printed, 30s)) << Cups().LogTail();
      if (r.how == Missing) {
        // Removed again so that the round with the other printer type also finds no queue.
        ASSERT_TRUE(Cups().DeleteQueue(r.queue)) << Cups().lastOutput();
      }
    }
  }
}

// The print thread's retry: a ticket for a stopped queue waits in task/ and
// prints once the queue is started again.
TEST_F(CupsPrinters, PrintThreadRetriesAStoppedQueueUntilItPrints) {
  auto sink = RawQueue("retry_raw", "127.0.0.71");
  ASSERT_TRUE(sink);
  ASSERT_TRUE(Cups().StopQueue("retry_raw", "Out of paper")) << Cups().lastOutput();

  testsupport::TempDir dir("cups-print-thread");
  for (const char* sub : {"task", "success", "failed"}) std::filesystem::create_directories(dir.path() / sub);
  tickspool::g_strPrintDir = dir.wstr() + L"/";
  auto tpl = std::make_shared<tickspool::PrintTemplate>();
  ASSERT_EQ(tickspool::LoadTemplateText(*tpl, L"{width:80, general:[{value:'tbl_name', format:'桌号: %s\\n'}]}"), 1);
  tickspool::PutTemplateForTest(L"send_order", tpl);
  // The first pause after the failed attempt is when the operator starts the queue.
  std::atomic<int> pauses{0};
  // The hook stands in for the wait between attempts, so the test does not sleep through it. It
  // refers to the local pauses and must be removed before this function returns.
  tickspool::SetRetryPauseForTest([&pauses](std::chrono::milliseconds) {
    if (++pauses == 1) Cups().StartQueue("retry_raw");
  });

  LogCapture log;
  const std::wstring content =
      L"{\"template\":\"send_order\",\"printer_type\":4,\"printer\":\"retry_raw\",\"paper_width\":80,"
      L"\"tbl_name\":\"A7\"}";
  // The file starts with the byte order mark FF FE and holds UTF-16 little-endian text. It has to
  // exist in task/ because a printed ticket is expected to turn up in success/ under the same
  // name.
  testsupport::WriteFile(dir.path() / "task/ticket.pf", "\xFF\xFE" + text::ToUtf16Le(content));
  auto task = std::make_unique<tickspool::TaskRecord>();
  task->fileName = L"ticket.pf";
  // The key is the printer type and the printer name joined by an underscore, the same key the
  // thread below is made for.
  task->printerKey = L"4_retry_raw";
  task->content = content;
  task->time = static_cast<std::int64_t>(std::time(nullptr));
  {
    // The thread object lives only in this block, so it is gone before the hook, the templates and
    // the folder name are cleared below.
    tickspool::PrintThread thread(1, L"4_retry_raw");
    thread.Push(std::move(task));
    ASSERT_TRUE(thread.Start());
    // The thread works on its own, so the test polls for the moved file and gives up after 30
    // seconds instead of hanging.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(dir.path() / "success/ticket.pf") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
  }
  tickspool::SetRetryPauseForTest({});
  tickspool::ClearTemplatesForTest();
  tickspool::g_strPrintDir.clear();

  EXPECT_TRUE(std::filesystem::exists(dir.path() / "success/ticket.pf")) << Cups().LogTail();
  EXPECT_GE(pauses.load(), 1);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "\"retry_raw\" cannot be opened: the queue is stopped"));
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "Out of paper"));
  ASSERT_TRUE(sink->WaitForJobs(1, 30s)) << Cups().LogTail();
  EXPECT_EQ(sink->Jobs().size(), 1u) << "printed once";
}

TEST_F(CupsPrinters, HungCupsServerHoldsOnlyItsOwnPrinter) {
  auto queued = RawQueue("hang", "127.0.0.66");
  ASSERT_TRUE(queued);
  PrinterSink direct("127.0.0.67");
  if (!direct.ok()) GTEST_SKIP() << direct.error();
  // Short enough for the frozen server to be noticed well within the 30 seconds the test waits
  // below.
  tickspool::SetCupsTimeoutForTest(1500ms);

  // Opening while CUPS does not answer: a failed open after the time-out,
  // while a network printer prints meanwhile.
  LogCapture log;
  Cups().Freeze();
  // Open would block this thread, so it runs on another one while the network printer is used
  // here. The launch policy is needed: a deferred call would not start until get.
  auto opening = std::async(std::launch::async, [] {
    auto p = tickspool::MakeWinPrinter();
    return p->Open(L"hang", 4, 0, 0, 0, 0);
  });
  tickspool::ESCPrinter network;
  ASSERT_EQ(network.Open(L"127.0.0.67", 3, 0, 0, 0, 0), 0);
  EXPECT_EQ(network.PrintText(L"still printing\n", Attr()), 1);
  EXPECT_EQ(network.Close(), 1);
  const bool returned = opening.wait_for(30s) == std::future_status::ready;
  // Thawed before the assertion: the future's destructor waits for the call to end, and later
  // tests use the same server.
  Cups().Thaw();
  ASSERT_TRUE(returned) << "Open waited for a CUPS that does not answer";
  EXPECT_EQ(opening.get(), tickspool::kOpenDeviceFailed);
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "\"hang\""));

  // CUPS stops answering in the middle of a printout: Close reports failure.
  log.clear();
  tickspool::SetCupsTimeoutForTest(15s);  // the thawed server may be slow at first
  auto p = tickspool::MakeWinPrinter();
  ASSERT_EQ(p->Open(L"hang", 4, 0, 0, 0, 0), 0);
  EXPECT_EQ(p->PrintText(L"half a ticket\n", Attr()), 1);
  // Shortened only after Open and the text have succeeded, so the time-out strikes in Close and
  // not earlier.
  tickspool::SetCupsTimeoutForTest(1500ms);
  Cups().Freeze();
  auto closing = std::async(std::launch::async, [&p] { return p->Close(); });
  // A bounded wait turns a Close that never returns into a failed test. As above, the server is
  // thawed before the result is judged.
  const bool closed = closing.wait_for(30s) == std::future_status::ready;
  Cups().Thaw();
  ASSERT_TRUE(closed) << "Close waited for a CUPS that does not answer";
  EXPECT_EQ(closing.get(), 0) << "nothing counts as printed that CUPS did not accept";
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "\"hang\""));
}

}  // namespace
