// The ESC/POS printer: command bytes, modes, code pages, raster bands, bar
// codes, and the ports (a pseudo-terminal for serial and parallel lines, TCP
// sinks on loopback) with the opening status table and clean closes.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/JsonValue.h"
#include "platform/Profile.h"
#include "tests/support/EscPosDecoder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/TestSupport.h"
#include "tickspool/ESCPrinter.h"
#include "tickspool/EscPosCommands.h"
#include "tickspool/Printer.h"
#include "tickspool/PrinterPort.h"
#include "tickspool/ServiceState.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::PrinterSink;
using testsupport::PtyPrinter;
using tickspool::DotImage;
using tickspool::TextAttributes;

namespace {

// Takes ints, so values above 127 such as 0xFF can stand in a braced list. Each one is cut to its
// low byte and appended singly, which keeps zero bytes inside the string.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Comparing hex texts makes a failed check readable, since most commands hold unprintable bytes:
// B({0x1B, 0x53}) becomes "1B 53".
std::string Hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned: a plain char may be negative above 127, and c >> 4 would then
  // index in front of the digit table.
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// DLE EOT 2, the query sent when serial, parallel and TCP printers are opened. The ports tests
// expect these three bytes at the head of the stream.
const std::string kStatusQuery = B({0x10, 0x04, 0x02});
// What follows a good status answer: ESC S for standard mode, then ESC 3 with the line spacing.
// That is five bytes, which the byte counts further down rely on.
std::string Init(int spacing) { return B({0x1B, 0x53, 0x1B, 0x33, spacing}); }

// Records each Write: the way a transport other than a port plugs in.
class RecordingPrinter : public tickspool::ESCPrinter {
 public:
  // Keeps one entry per call, so tests can check how output is split into writes as well as the
  // bytes. The explicit length preserves zero bytes, and returning the full length tells the
  // printer that nothing was lost.
  std::size_t Write(const void* bytes, std::size_t length) override {
    writes.emplace_back(static_cast<const char*>(bytes), length);
    return length;
  }
  std::string All() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  std::vector<std::string> writes;
};

// The defaults mean left aligned, normal size, plain style and no position. As the tests show,
// style is a set of bits: 1 bold, 2 underline, 4 italic.
TextAttributes Attr(int align = 0, int size = 0, int style = 0, int left = 0) {
  TextAttributes a;
  a.align = align;
  a.size = size;
  a.style = style;
  a.left = left;
  return a;
}

// Each test in a fresh program folder with its own config.ini.
class PrinterFixture : public ::testing::Test {
 protected:
  // Global state is reset first, then the test moves into an empty folder. SetPort writes to the
  // relative path ./config.ini, so the folder must be current before a port is configured.
  void SetUp() override {
    tickspool::ResetStateForTest();
    dir_ = std::make_unique<testsupport::TempDir>("escpos");
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_->path());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the working directory is released before the folder it
    // points into.
    cwd_.reset();
    dir_.reset();
  }
  // Maps a port name such as COM3 to a device path in config.ini, which is how a pseudo-terminal
  // takes the place of real hardware. The path is widened char by char, so it has to be ASCII. A
  // failed ASSERT_TRUE leaves only this helper, not the calling test.
  void SetPort(const std::wstring& key, const std::string& device) {
    ASSERT_TRUE(WritePrivateProfileString(L"PORTS", key, std::wstring(device.begin(), device.end()), L"./config.ini"));
  }
  // In these tests type 0 is serial, 1 parallel, 2 USB and 3 TCP; the printer field holds a port
  // name or an IPv4 address to match. The default width of 80 leads to line spacing 30, hence the
  // many uses of Init(30).
  static JsonValue Task(int type, const std::wstring& printer, int paperWidth = 80) {
    JsonValue t;
    t[L"printer_type"] = type;
    t[L"printer"] = printer;
    t[L"paper_width"] = paperWidth;
    return t;
  }
  // Stop bits and parity are codes, not amounts: stop bits 0, 1 and 2 stand for one, one and a
  // half and two, and parity 0 to 4 for none, odd, even, mark and space. See kSerialCases.
  static JsonValue SerialTask(const std::wstring& port, int baud, int dataBits, int stopBits, int parity) {
    JsonValue t = Task(0, port);
    t[L"baud_rate"] = baud;
    t[L"num_data_bit"] = dataBits;
    t[L"num_stop_bits"] = stopBits;
    t[L"parity_type"] = parity;
    return t;
  }
  static std::unique_ptr<tickspool::Printer> Open(const JsonValue& task, int& code) {
    // Preset to a value that no test expects, so an open that failed to report a code could not
    // pass on the result of an earlier one.
    code = -1;
    return tickspool::OpenPrinter(task, &code);
  }

  testsupport::LogCapture log_;
  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

// Tests without a program folder still log through the "pos" logger.
class Logged : public ::testing::Test {
 protected:
  // The aliases below share this fixture but give each group of tests its own suite name.
  testsupport::LogCapture log_;
};
using EscPosCommandBytes = Logged;
using EscPosText = Logged;
using EscPosRaster = Logged;
using EscPosBarcode = Logged;

// The condition is tested before the clock, so one that already holds succeeds whatever the
// timeout. The steady clock keeps the limit independent of changes to the system time.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on. The argument is evaluated twice, so pass a
// plain variable.
#define REQUIRE_OK(printer) \
  if (!(printer).ok()) GTEST_SKIP() << (printer).error()

}  // namespace

// ---- command bytes ----

TEST_F(EscPosCommandBytes, EachCommandIsOneWriteOfItsBytes) {
  // The call takes the EscPosCommands base, so the commands are exercised directly, without the
  // mode tracking of PrintText.
  struct Case {
    const char* what;
    std::function<bool(tickspool::EscPosCommands&)> call;
    std::string bytes;
  };
  // Two-byte numbers go low byte first: position 300 is 1 * 256 + 44, sent as 2C 01. For character
  // size, any non-zero argument means double, so (2, 5) gives 0x20 + 0x10 = 0x30. A cut with feed
  // uses function 0x42 followed by the feed, while feed 0 takes the shorter form without it. The
  // bar code is one write made of height 48, module width 3, position, system 5, the digits and a
  // closing zero.
  const std::vector<Case> cases = {
      {"international character set", [](auto& c) { return c.InternationalCharacterSet(15); }, B({0x1B, 0x52, 15})},
      {"character code table", [](auto& c) { return c.CharacterCodeTable(255); }, B({0x1B, 0x74, 0xFF})},
      {"reverse printing", [](auto& c) { return c.ReversePrinting(1); }, B({0x1D, 0x42, 1})},
      {"underline", [](auto& c) { return c.Underline(1); }, B({0x1B, 0x2D, 1})},
      {"emphasis", [](auto& c) { return c.Emphasis(1); }, B({0x1B, 0x45, 1})},
      {"emphasis takes the low byte", [](auto& c) { return c.Emphasis(0x100); }, B({0x1B, 0x45, 0})},
      {"character font", [](auto& c) { return c.CharacterFont(1); }, B({0x1B, 0x4D, 1})},
      {"print colour", [](auto& c) { return c.PrintColour(1); }, B({0x1B, 0x72, 1})},
      {"normal size", [](auto& c) { return c.CharacterSize(0, 0); }, B({0x1B, 0x21, 0x00, 0x1C, 0x21, 0x00})},
      {"double width", [](auto& c) { return c.CharacterSize(1, 0); }, B({0x1B, 0x21, 0x20, 0x1C, 0x21, 0x04})},
      {"double height", [](auto& c) { return c.CharacterSize(0, 1); }, B({0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08})},
      {"double both", [](auto& c) { return c.CharacterSize(2, 5); }, B({0x1B, 0x21, 0x30, 0x1C, 0x21, 0x0C})},
      {"smoothing", [](auto& c) { return c.Smoothing(1); }, B({0x1D, 0x62, 1})},
      {"justification", [](auto& c) { return c.Justification(2); }, B({0x1B, 0x61, 2})},
      {"line spacing", [](auto& c) { return c.LineSpacing(30); }, B({0x1B, 0x33, 30})},
      {"absolute position", [](auto& c) { return c.AbsolutePosition(300); }, B({0x1B, 0x24, 0x2C, 0x01})},
      {"real-time status", [](auto& c) { return c.RealTimeStatus(2); }, B({0x10, 0x04, 0x02})},
      {"standard mode", [](auto& c) { return c.StandardMode(); }, B({0x1B, 0x53})},
      {"drawer pulse", [](auto& c) { return c.DrawerPulse(0, 25, 250); }, B({0x1B, 0x70, 0, 25, 250})},
      {"feed and partial cut", [](auto& c) { return c.CutPaper(1, 1); }, B({0x1D, 0x56, 0x42, 0x01})},
      {"cut without feed", [](auto& c) { return c.CutPaper(1, 0); }, B({0x1D, 0x56, 0x01})},
      {"bar code", [](auto& c) { return c.Interleaved2of5("00012345", 70); },
       B({0x1D, 0x68, 0x30, 0x1D, 0x77, 0x03, 0x1B, 0x24, 70, 0, 0x1D, 0x6B, 0x05}) + "00012345" + B({0})},
  };
  for (const Case& c : cases) {
    RecordingPrinter p;
    EXPECT_TRUE(c.call(p)) << c.what;
    // A command split over several writes would fail here even if the joined bytes were right.
    ASSERT_EQ(1u, p.writes.size()) << c.what;
    EXPECT_EQ(Hex(c.bytes), Hex(p.writes[0])) << c.what;
  }
}

TEST_F(EscPosCommandBytes, SizeCodesAndWhatTheyPrint) {
  struct Case {
    int size;
    bool doubleWidth, doubleHeight;
  };
  // The values sit on the edges of the size codes: 14 is still plain, 15 to 17 are double height,
  // 18 and 40 double both. Of the small codes, 2 doubles both, 3 the height and 4 the width.
  // Negative codes print plain.
  const Case cases[] = {{0, false, false},  {1, false, false}, {2, true, true},    {3, false, true},
                        {4, true, false},   {5, false, false}, {14, false, false}, {15, false, true},
                        {16, false, true},  {17, false, true}, {18, true, true},   {40, true, true},
                        {-5, false, false}};
  for (const Case& c : cases) {
    RecordingPrinter p;
    ASSERT_EQ(1, p.PrintText(L"x", Attr(0, c.size)));
    // ESC ! and FS ! carry the same two flags in different bits: width is 0x20 in the first and
    // 0x04 in the second, height 0x10 and 0x08. Size 2 therefore gives 1B 21 30 1C 21 0C.
    const int a = (c.doubleWidth ? 0x20 : 0) + (c.doubleHeight ? 0x10 : 0);
    const int b = (c.doubleWidth ? 0x04 : 0) + (c.doubleHeight ? 0x08 : 0);
    // Entry 0 is the alignment, which a new printer sends before the size.
    EXPECT_EQ(Hex(B({0x1B, 0x21, a, 0x1C, 0x21, b})), Hex(p.writes.at(1))) << "size " << c.size;
    // The decoder reads the whole stream back, so the test also covers the mode in force when the
    // text prints. The Chinese characters take their height from FS !, hence the separate check.
    const auto d = testsupport::DecodeEscPos(p.All());
    ASSERT_EQ(1u, d.runs.size());
    EXPECT_EQ(c.doubleWidth, d.runs[0].mode.doubleWidth) << "size " << c.size;
    EXPECT_EQ(c.doubleHeight, d.runs[0].mode.doubleHeight) << "size " << c.size;
    EXPECT_EQ(c.doubleHeight, d.runs[0].mode.kanjiDoubleHeight) << "size " << c.size;
  }
}

TEST_F(EscPosCommandBytes, MillimetresToDotsAndTheCut) {
  RecordingPrinter p;
  // The factor is slightly above 7 and the fraction is dropped only after multiplying: 80 mm gives
  // 566 dots, not 560. Dropping goes towards zero, so -10 mm mirrors 10 mm.
  for (auto [mm, dots] : std::vector<std::pair<int, int>>{{0, 0}, {1, 7}, {10, 70}, {72, 510}, {80, 566}, {-10, -70}}) {
    EXPECT_EQ(dots, p.MmToDots(mm)) << mm;
  }
  p.Cut();
  EXPECT_EQ(Hex(B({0x1D, 0x56, 0x42, 0x01})), Hex(p.All()));
}

TEST_F(EscPosCommandBytes, WithoutAConnectionNothingCountsAsPrinted) {
  // The plain class, not the recorder: it has no port, so its own Write must fail.
  tickspool::ESCPrinter p;
  EXPECT_EQ(1, p.Close()) << "nothing open, nothing lost";
  EXPECT_EQ(0, p.PrintText(L"lost", Attr()));
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "WriteFile Failed"));
  // Close returns 0 when something was lost since the printer was opened, and reporting the loss
  // also clears it, so the next Close returns 1.
  EXPECT_EQ(0, p.Close()) << "a text was lost";
  EXPECT_EQ(1, p.Close());
}

// ---- texts ----

TEST_F(EscPosText, ModesAreSentOnlyWhenTheyChange) {
  RecordingPrinter p;
  // A new printer has no known modes, so the first text is preceded by all of them: alignment,
  // size, bold, underline. The second has the same attributes and goes out bare.
  ASSERT_EQ(1, p.PrintText(L"Table 5", Attr(1, 2, 1)));
  ASSERT_EQ(1, p.PrintText(L"Order 88", Attr(1, 2, 1)));
  EXPECT_EQ(Hex(B({0x1B, 0x61, 1}) + B({0x1B, 0x21, 0x30, 0x1C, 0x21, 0x0C}) + B({0x1B, 0x45, 1}) +
                B({0x1B, 0x2D, 0}) + "Table 5" + "Order 88"),
            Hex(p.All()));

  // This empties the record only. The printer still remembers the modes it sent, so the next text
  // is compared with the previous one.
  p.writes.clear();
  ASSERT_EQ(1, p.PrintText(L"right", Attr(2, 2, 1)));  // only the alignment changed
  EXPECT_EQ(Hex(B({0x1B, 0x61, 2}) + "right"), Hex(p.All()));

  p.writes.clear();
  ASSERT_EQ(1, p.PrintText(L"a", Attr(2, 2, 1, 100)));  // a position goes with every text
  ASSERT_EQ(1, p.PrintText(L"b", Attr(2, 2, 1, 100)));
  EXPECT_EQ(Hex(B({0x1B, 0x24, 100, 0}) + "a" + B({0x1B, 0x24, 100, 0}) + "b"), Hex(p.All()));
}

TEST_F(EscPosText, AStyleChangeSetsBoldAndUnderlineToTheNewStyle) {
  RecordingPrinter p;
  // Bold and underline are separate switches on the printer. Going from style 1 to style 2 must
  // therefore send bold off as well as underline on.
  ASSERT_EQ(1, p.PrintText(L"bold", Attr(0, 0, 1)));
  ASSERT_EQ(1, p.PrintText(L"underlined", Attr(0, 0, 2)));
  ASSERT_EQ(1, p.PrintText(L"italic", Attr(0, 0, 4)));
  const auto d = testsupport::DecodeEscPos(p.All());
  ASSERT_EQ(3u, d.runs.size());
  EXPECT_TRUE(d.runs[0].mode.bold);
  EXPECT_EQ(0, d.runs[0].mode.underline);
  EXPECT_FALSE(d.runs[1].mode.bold) << "underline after bold must not stay bold";
  EXPECT_EQ(1, d.runs[1].mode.underline);
  EXPECT_FALSE(d.runs[2].mode.bold);  // italic has no ESC/POS form: plain
  EXPECT_EQ(0, d.runs[2].mode.underline);
}

TEST_F(EscPosText, TextGoesOutInTheConfiguredCodePage) {
  struct Case {
    int codePage;
    std::string bytes;
  };
  // The same four characters take two bytes each in GBK and three each in UTF-8, so the length
  // alone tells the encodings apart.
  const Case cases[] = {
      {0, B({0xB9, 0xAC, 0xB1, 0xA3, 0xBC, 0xA6, 0xB6, 0xA1})},    // 0 is GBK
      {936, B({0xB9, 0xAC, 0xB1, 0xA3, 0xBC, 0xA6, 0xB6, 0xA1})},
      {65001, "\xE5\xAE\xAB\xE4\xBF\x9D\xE9\xB8\xA1\xE4\xB8\x81"},
      {424242, B({0xB9, 0xAC, 0xB1, 0xA3, 0xBC, 0xA6, 0xB6, 0xA1})},  // unknown: logged, GBK
  };
  for (const Case& c : cases) {
    // The code page is a global that is read while printing, so it has to be set before PrintText.
    tickspool::g_nCodePage = c.codePage;
    RecordingPrinter p;
    ASSERT_EQ(1, p.PrintText(L"宫保鸡丁", Attr()));
    // The text is the last write, after the mode commands.
    EXPECT_EQ(Hex(c.bytes), Hex(p.writes.back())) << c.codePage;
  }
  // Set back to 0 at once, because the checks below and later tests share the global.
  tickspool::g_nCodePage = 0;
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "CodePage 424242"));

  RecordingPrinter p;
  ASSERT_EQ(1, p.PrintText(L"宫保鸡丁 x2\n", Attr()));
  // Mixes two-byte characters with ASCII; the line feed is what makes the decoder complete a line.
  EXPECT_THAT(testsupport::DecodeEscPos(p.All(), 0).lines, ::testing::ElementsAre(L"宫保鸡丁 x2"));
}

// ---- pictures ----

TEST_F(EscPosRaster, BandsOfAHandMadePicture) {
  // 3 columns, 30 rows: two bands, the second with blank rows below.
  DotImage img;
  img.width = 3;
  img.height = 30;
  // One byte per dot, row after row: the dot at (x, y) is at y * width + x, and 3 * 30 makes 90.
  img.dots.assign(90, 0);
  auto set = [&](int x, int y) { img.dots[y * 3 + x] = 1; };
  set(0, 0);   // band 0, column 0, top bit of the first byte
  set(1, 7);   // band 0, column 1, lowest bit of the first byte
  set(1, 8);   // band 0, column 1, top bit of the second byte
  set(2, 23);  // band 0, column 2, lowest bit of the third byte
  set(0, 24);  // band 1, column 0, top bit
  set(2, 29);  // band 1, column 2, row 5

  // A band covers 24 rows, so 30 rows need two; the 18 rows the picture lacks in the second must
  // come out white.
  const auto bands = tickspool::EncodeRasterBands(img, 300);
  ASSERT_EQ(2u, bands.size());
  // ESC $ with position 300 (2C 01), then ESC * with mode 0x21 and the width 3 as two bytes, low
  // byte first. Each band repeats this head, because the line feed of the band before ends its
  // line.
  const std::string head = B({0x1B, 0x24, 0x2C, 0x01, 0x1B, 0x2A, 0x21, 3, 0});
  // Data runs column by column, three bytes each from top to bottom, with the highest bit on top.
  // In column 1, row 7 is the lowest bit of its first byte (01) and row 8 the highest bit of its
  // second (80).
  EXPECT_EQ(Hex(head + B({0x80, 0, 0, 0x01, 0x80, 0, 0, 0, 0x01}) + "\n"), Hex(bands[0]));
  // Row 29 is row 5 of this band, so it sets bit 7 - 5 = 2 of the first byte: 0x04.
  EXPECT_EQ(Hex(head + B({0x80, 0, 0, 0, 0, 0, 0x04, 0, 0}) + "\n"), Hex(bands[1]));

  // A band of a 576-dot picture: position, command, 3 bytes a column, LF.
  DotImage wide;
  wide.width = 576;
  wide.height = 24;
  wide.dots.assign(576 * 24, 0);
  const auto wideBands = tickspool::EncodeRasterBands(wide, 0);
  ASSERT_EQ(1u, wideBands.size());
  // Four bytes of position, then five of command, 576 * 3 = 1728 of data and one line feed,
  // together 1734.
  EXPECT_EQ(4u + 1734u, wideBands[0].size());
  // The data starts at offset 9, after the position and the command.
  EXPECT_EQ(std::string(1728, '\0'), wideBands[0].substr(9, 1728)) << "a white picture prints no dots";

  EXPECT_TRUE(tickspool::EncodeRasterBands(DotImage{}, 0).empty());
  // A 4 by 4 picture needs 16 dots but has 3. It gives no bands, instead of being read past its
  // end.
  DotImage mismatched{4, 4, std::vector<std::uint8_t>(3, 1)};
  EXPECT_TRUE(tickspool::EncodeRasterBands(mismatched, 0).empty());
  RecordingPrinter p;
  // With nothing to draw, not even the line spacing command goes out.
  EXPECT_FALSE(p.RasterImage(DotImage{}, 0));
  EXPECT_TRUE(p.writes.empty());
}

TEST_F(EscPosRaster, APictureComesBackFromTheBytes) {
  DotImage img;
  img.width = 101;
  img.height = 53;
  // The fixed seed gives the same picture on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < img.width * img.height; ++i) img.dots.push_back(random() % 3 == 0);

  RecordingPrinter p;
  ASSERT_TRUE(p.RasterImage(img, 40));
  // 53 rows fill two bands and leave 5 for a third. Neither 101 nor 53 is a multiple of 8, which
  // brings out mistakes at the edges.
  ASSERT_EQ(1u + 3u, p.writes.size()) << "line spacing, then one write per band";
  // The spacing equals the 24 rows of a band, so that successive bands join without a gap.
  EXPECT_EQ(Hex(B({0x1B, 0x33, 24})), Hex(p.writes[0]));

  const auto d = testsupport::DecodeEscPos(p.All());
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(d.problems.empty()) << d.problems.front();
  ASSERT_EQ(3u, d.bands.size());
  EXPECT_EQ(40, d.bands[0].position);
  EXPECT_TRUE(d.lines.empty()) << "picture lines are not text lines";
  const auto back = testsupport::RasteriseBands(d.bands, 0);
  // 40 dots of offset plus 101 of picture make 141 columns, and three bands of 24 make 72 rows.
  ASSERT_EQ(141, back.width);
  ASSERT_EQ(72, back.height);
  for (int y = 0; y < back.height; ++y) {
    for (int x = 0; x < back.width; ++x) {
      // Left of column 40 and below row 52 the paper must stay white. The two range tests come
      // first so that the dots are not indexed outside the picture.
      const bool expected = x >= 40 && y < img.height && img.dots[y * img.width + x - 40];
      ASSERT_EQ(expected, back.At(x, y)) << x << "," << y;
    }
  }
}

// ---- bar codes ----

TEST_F(EscPosBarcode, OnlyDigitsInPairsReachTheCommand) {
  struct Case {
    std::string given, sent;
  };
  // Other characters are dropped, then an odd count gets a leading zero, as this code prints
  // digits in pairs: "4a5", ESC and "6" leave 456, sent as 0456. The literals are split because
  // "\0" followed by 34, or "\x1b" by 6, would read as one longer escape. The s suffix keeps the
  // text after the zero byte.
  const Case cases[] = {{"00012345", "00012345"}, {"123", "0123"}, {"12\0" "34"s, "1234"}, {"4a5\x1b" "6", "0456"}};
  for (const Case& c : cases) {
    RecordingPrinter p;
    EXPECT_EQ(1, p.PrintBarcode(c.given, Attr(0, 0, 0, 35)));
    ASSERT_EQ(1u, p.writes.size());
    const auto d = testsupport::DecodeEscPos(p.writes[0]);
    ASSERT_EQ(1u, d.barcodes.size()) << Hex(c.given);
    EXPECT_EQ(c.sent, d.barcodes[0].data);
    EXPECT_EQ(5, d.barcodes[0].system);
    EXPECT_EQ(48, d.barcodes[0].height);
    EXPECT_EQ(3, d.barcodes[0].moduleWidth);
    EXPECT_EQ(35, d.barcodes[0].position);
    EXPECT_TRUE(d.problems.empty());
  }
  // A text without digits counts as success but sends nothing, not even the height and width
  // commands.
  RecordingPrinter none;
  EXPECT_EQ(1, none.PrintBarcode("abc", Attr()));
  EXPECT_TRUE(none.writes.empty());
}

TEST_F(EscPosBarcode, ADecodedCodeScansBackToItsDigits) {
  RecordingPrinter p;
  // Ten digits with leading zeros, which would vanish if the code were handled as a number.
  ASSERT_EQ(1, p.PrintBarcode("0012345678", Attr()));
  const auto d = testsupport::DecodeEscPos(p.All());
  ASSERT_EQ(1u, d.barcodes.size());
  testsupport::TempDir dir("escpos-zbar");
  const auto file = dir.path() / "code.pbm";
  ASSERT_TRUE(testsupport::WritePbm(testsupport::Scale(testsupport::RenderBarcode(d.barcodes[0]), 2), file));
  const auto scanned = testsupport::ZbarDecode(file);
  // The test is skipped only if the scan gave no result and the tool is missing. With zbarimg
  // installed, an unreadable code is a failure and shows as "nothing".
  if (!scanned && !std::filesystem::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg is not installed";
  EXPECT_EQ("I2/5:0012345678", scanned.value_or("nothing"));
}

// ---- serial and parallel ports over a pseudo-terminal ----

TEST_F(PrinterFixture, SerialOpenStatusTable) {
  struct Case {
    const char* what;
    std::uint8_t status;
    bool silent;
    int code;
  };
  // 0x12 holds the bits that are set in a normal answer. 0x16 adds 0x04 for an open cover, 0x32
  // adds 0x20 for paper end and 0x52 adds 0x40 for an error. A zero byte lacks the fixed bits and
  // gets the same code 6 as no answer.
  const Case cases[] = {{"ready", 0x12, false, 0},       {"cover open", 0x16, false, 3},
                        {"paper end", 0x32, false, 4},   {"error", 0x52, false, 5},
                        {"zero answer", 0x00, false, 6}, {"silence", 0x12, true, 6}};
  PtyPrinter pty;
  REQUIRE_OK(pty);
  SetPort(L"COM3", pty.SlavePath());
  for (const Case& c : cases) {
    // One pseudo-terminal serves all cases, so the bytes of the last one must go before the
    // comparison below.
    pty.Clear();
    pty.SetStatus(c.status);
    pty.SetSilent(c.silent);
    int code = -1;
    const auto start = std::chrono::steady_clock::now();
    auto printer = Open(SerialTask(L"COM3", 9600, 8, 0, 0), code);
    EXPECT_EQ(c.code, code) << c.what;
    EXPECT_EQ(c.code == 0, printer != nullptr) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what << ": the status wait is bounded";
    if (printer) {
      EXPECT_EQ(1, printer->Close());
    }
    // The setup bytes follow only a ready status; a printer that reports a problem receives the
    // query and nothing else.
    const std::string expected = c.code == 0 ? kStatusQuery + Init(30) : kStatusQuery;
    // Bytes arrive some time after the write, so the test waits for the expected number first. The
    // comparison after it then catches wrong bytes.
    EXPECT_TRUE(pty.WaitForBytes(expected.size(), 10s)) << c.what;
    EXPECT_EQ(Hex(expected), Hex(pty.Bytes())) << c.what;
  }
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "cover open"));
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "did not answer the status query"));
}

// The first four fields are what a task carries, the rest the termios values they must lead to.
struct SerialCase {
  int baud, dataBits, stopBits, parity;
  speed_t speed;
  tcflag_t size;
  bool twoStop;
  tcflag_t parityFlags;
};
// PARENB alone is even parity, and PARODD makes it odd. CMSPAR fixes the parity bit instead: mark
// with PARODD, space without.
const SerialCase kSerialCases[] = {
    {9600, 8, 0, 0, B9600, CS8, false, 0},
    {19200, 7, 2, 2, B19200, CS7, true, PARENB},
    {115200, 8, 1, 1, B115200, CS8, true, PARENB | PARODD},          // 1.5 stop bits: two on Linux
    {38400, 6, 0, 3, B38400, CS6, false, PARENB | PARODD | CMSPAR},  // mark
    {57600, 5, 0, 4, B57600, CS5, false, PARENB | CMSPAR},           // space
    {14400, 9, 7, 9, B9600, CS8, false, 0},  // nothing Linux can do: logged, 9600 8N1
};

TEST_F(PrinterFixture, SerialSettingsMapToTheLine) {
  for (const SerialCase& c : kSerialCases) {
    termios t{};
    // The line starts with the flags that raw mode must clear switched on, and with wrong parity
    // and stop bits. A flag that is merely left alone then shows up as a failure.
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO;
    t.c_iflag = ICRNL | IXON;
    t.c_cflag = CS8 | PARENB | PARODD | CSTOPB;
    tickspool::ConfigureSerialTermios(t, {c.baud, c.dataBits, c.stopBits, c.parity}, "COM1");
    EXPECT_EQ(c.speed, cfgetospeed(&t)) << c.baud;
    EXPECT_EQ(c.speed, cfgetispeed(&t)) << c.baud;
    EXPECT_EQ(c.size, t.c_cflag & CSIZE) << c.baud;
    EXPECT_EQ(c.twoStop, (t.c_cflag & CSTOPB) != 0) << c.baud;
    EXPECT_EQ(c.parityFlags, t.c_cflag & (PARENB | PARODD | CMSPAR)) << c.baud;
    EXPECT_EQ(0u, t.c_oflag & OPOST) << "raw: no output processing";
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO)) << "raw: no line editing, no echo";
    EXPECT_EQ(0u, t.c_iflag & (IXON | ICRNL)) << "raw input";
    // CREAD was not set at the start. Without it the line receives nothing, and no status answer
    // could be read.
    EXPECT_NE(0u, t.c_cflag & CREAD);
  }
  // These four warnings come from the last row of the table, one for each setting that had to be
  // replaced.
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Baud rate 14400 of COM1 is not supported"));
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Data bits 9"));
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Stop bits code 7"));
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "Parity code 9"));
}

TEST_F(PrinterFixture, SerialSettingsReachThePort) {
  PtyPrinter pty;
  REQUIRE_OK(pty);
  SetPort(L"COM1", pty.SlavePath());
  for (const SerialCase& c : kSerialCases) {
    int code = -1;
    auto printer = Open(SerialTask(L"COM1", c.baud, c.dataBits, c.stopBits, c.parity), code);
    ASSERT_EQ(0, code) << c.baud;
    // A pseudo-terminal keeps all but the character size and the parity
    // enable, which it fixes at 8 bits and none.
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(c.speed, cfgetospeed(&t)) << c.baud;
    EXPECT_EQ(c.twoStop, (t.c_cflag & CSTOPB) != 0) << c.baud;
    EXPECT_EQ(c.parityFlags & (PARODD | CMSPAR), t.c_cflag & (PARODD | CMSPAR)) << c.baud;
    EXPECT_EQ(0u, t.c_oflag & OPOST) << "raw: no output processing";
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO)) << "raw: no line editing, no echo";
    // The settings were read while the port was still open. Closing here lets the next case open
    // the same device afresh.
    EXPECT_EQ(1, printer->Close());
  }
}

TEST_F(PrinterFixture, SerialTaskWithoutSettingsKeepsTheLineSpeed) {
  PtyPrinter pty;
  REQUIRE_OK(pty);
  // Set through a fresh handle, as an installer's stty would.
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  // The device was opened with O_NOCTTY so that it cannot become the controlling terminal of the
  // test process.
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(0, tcgetattr(fd, &t));
  // 4800 differs from the 9600 used as fallback for an unsupported rate, so finding it afterwards
  // shows that the speed was left alone.
  cfsetospeed(&t, B4800);
  cfsetispeed(&t, B4800);
  ASSERT_EQ(0, tcsetattr(fd, TCSANOW, &t));
  ::close(fd);

  SetPort(L"COM2", pty.SlavePath());
  int code = -1;
  auto printer = Open(Task(0, L"COM2"), code);  // no baud_rate, num_data_bit ...: all 0
  ASSERT_EQ(0, code);
  const termios now = pty.SlaveSettings();
  EXPECT_EQ(B4800, cfgetospeed(&now));
  EXPECT_EQ(static_cast<tcflag_t>(CS8), now.c_cflag & CSIZE);
  // Even when the speed is kept, the line is switched to raw.
  EXPECT_EQ(0u, now.c_oflag & OPOST);
}

TEST_F(PrinterFixture, PictureBytesCrossTheSerialLineUnchanged) {
  PtyPrinter pty;  // the line starts cooked, as a serial port does after boot
  REQUIRE_OK(pty);
  // Confirms the starting point: with ONLCR on, each line feed would leave as CR LF. If the line
  // were raw from the outset, the test would prove nothing.
  ASSERT_NE(0u, pty.SlaveSettings().c_oflag & ONLCR);
  SetPort(L"COM4", pty.SlavePath());
  int code = -1;
  auto printer = Open(SerialTask(L"COM4", 115200, 8, 0, 0), code);
  ASSERT_EQ(0, code);
  // RasterImage belongs to ESCPrinter, while OpenPrinter hands back the general Printer.
  auto* esc = dynamic_cast<tickspool::ESCPrinter*>(printer.get());
  ASSERT_NE(nullptr, esc);

  // Columns whose bytes are all 0x0A, and every byte value once.
  DotImage img;
  img.width = 200;
  img.height = 48;
  // Rows 4 and 6 of each eight set the bits 0x08 and 0x02, which makes 0x0A, the line feed that a
  // cooked line would expand.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.dots.push_back((y % 8 == 4 || y % 8 == 6) ? 1 : 0);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  ASSERT_TRUE(esc->RasterImage(img, 0));
  printer->WriteRaw(all.data(), all.size());
  EXPECT_EQ(1, printer->Close());

  std::string expected = kStatusQuery + Init(30) + B({0x1B, 0x33, 24});
  for (const auto& band : tickspool::EncodeRasterBands(img, 0)) expected += band;
  expected += all;
  // Read only after the full count has arrived; an expanded line feed would make the stream
  // longer, which the size check reports in numbers.
  ASSERT_TRUE(pty.WaitForBytes(expected.size(), 10s));
  const std::string got = pty.Bytes();
  EXPECT_EQ(expected.size(), got.size());
  EXPECT_TRUE(got == expected) << "the line changed the bytes";
  // What was sent holds no CR LF pair of its own, since in the run from 0 to 255 the line feed
  // comes before the carriage return.
  EXPECT_EQ(std::string::npos, got.find("\r\n"));
}

TEST_F(PrinterFixture, APortNameThatIsNoPortIsNeverOpened) {
  PtyPrinter pty;
  REQUIRE_OK(pty);
  SetPort(L"COM1", pty.SlavePath());
  const std::wstring slave(pty.SlavePath().begin(), pty.SlavePath().end());
  // Both the serial and the parallel type must refuse these names.
  for (int type : {0, 1}) {
    // A task may name a port but not a device, so even the path of the existing pseudo-terminal is
    // refused. The numbers 0 and 256 lie just outside the accepted range, and the others have
    // something before, after or in place of the number.
    for (const std::wstring& name : {slave, std::wstring(L"COM"), std::wstring(L"COM0"), std::wstring(L"COM256"),
                                     std::wstring(L"COMX"), std::wstring(L"COM1/../../etc/passwd"),
                                     std::wstring(L"../COM1"), std::wstring(L" COM1"), std::wstring(L"LPT"),
                                     std::wstring(L"\\\\.\\COM1"), std::wstring()}) {
      // Cleared for each name, so that the message found below belongs to this one.
      log_.clear();
      int code = -1;
      EXPECT_EQ(nullptr, Open(Task(type, name), code));
      EXPECT_EQ(1, code) << TV_W(name);
      EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "must be named COM<number> or LPT<number>")) << TV_W(name);
    }
  }
  // COM1 is configured and points here, so a reading of "COM1/../../etc/passwd" or " COM1" that
  // took it for COM1 would leave bytes on this terminal.
  EXPECT_EQ(0u, pty.Bytes().size()) << "nothing reached the device";
}

TEST_F(PrinterFixture, AMissingSerialDeviceNamesItsPath) {
  SetPort(L"COM9", dir_->str() + "/no-such-tty");
  int code = -1;
  EXPECT_EQ(nullptr, Open(SerialTask(L"COM9", 9600, 8, 0, 0), code));
  EXPECT_EQ(1, code);
  // The message gives both the port name and the device behind it; 2 is ENOENT, no such file.
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "Open COM9 (" + dir_->str() + "/no-such-tty) failed! GetLastError=2"));
  // Port names count from 1 and Linux devices from 0, so COM1 is ttyS0 and LPT2 is lp1.
  EXPECT_EQ("/dev/ttyS0", tickspool::SerialDevicePath(1));
  EXPECT_EQ("/dev/lp1", tickspool::ParallelDevicePath(2));
}

TEST_F(PrinterFixture, ParallelAndUsbPorts) {
  PtyPrinter::Options raw;
  raw.rawSlave = true;  // a printer device is no terminal: nothing sets it raw
  PtyPrinter pty(raw);
  REQUIRE_OK(pty);
  SetPort(L"LPT2", pty.SlavePath());
  int code = -1;
  auto printer = Open(Task(1, L"LPT2"), code);
  ASSERT_EQ(0, code) << "LPT2 answers the status query";
  ASSERT_EQ(1, printer->PrintText(L"lpt\n", Attr()));
  EXPECT_EQ(1, printer->Close());
  // The 15 bytes are the modes before a first text: 3 for alignment, 6 for size, 3 for bold and 3
  // for underline. The 4 are "lpt" and its line feed.
  EXPECT_TRUE(pty.WaitForBytes(kStatusQuery.size() + Init(30).size() + 15 + 4, 10s));
  EXPECT_THAT(testsupport::DecodeEscPos(pty.Bytes()).lines, ::testing::ElementsAre(L"lpt"));

  pty.SetSilent(true);
  pty.Clear();
  EXPECT_EQ(nullptr, Open(Task(1, L"LPT2"), code));
  EXPECT_EQ(6, code) << "a parallel port that does not answer";

  // USB: the configured device, opened without a status query.
  pty.Clear();
  SetPort(L"USB", pty.SlavePath());
  // The name in the task plays no part for USB; the device comes from the USB key of config.ini.
  printer = Open(Task(2, L"ignored"), code);
  ASSERT_EQ(0, code);
  EXPECT_EQ(1, printer->Close());
  EXPECT_TRUE(pty.WaitForBytes(Init(30).size(), 10s));
  EXPECT_EQ(Hex(Init(30)), Hex(pty.Bytes()));

  SetPort(L"USB", dir_->str() + "/no-usb-lp");
  EXPECT_EQ(nullptr, Open(Task(2, L""), code));
  // A configured device that is missing gives code 1, unlike the search without a configured
  // device in the next test, which gives 6.
  EXPECT_EQ(1, code);
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "Open USB failed! GetLastError=2"));
}

TEST_F(PrinterFixture, NoUsbPrinterGivesNoStatus) {
  // A real printer on the machine could be found and opened, which would change the result.
  if (std::filesystem::exists("/dev/usb")) GTEST_SKIP() << "this machine has /dev/usb";
  int code = -1;
  EXPECT_EQ(nullptr, Open(Task(2, L""), code));
  EXPECT_EQ(6, code);
}

// ---- TCP printers ----

TEST_F(PrinterFixture, TcpOpenStatusTable) {
  using Mode = PrinterSink::Mode;
  struct Case {
    const char* what;
    const char* address;
    Mode mode;
    std::uint8_t status;
    int code;
  };
  // Each case listens on its own loopback address, so a connection left over from one cannot
  // disturb the next. The status bytes and codes match the serial table; a refused connection adds
  // code 2.
  const Case cases[] = {
      {"ready", "127.0.0.11", Mode::Answer, 0x12, 0},     {"cover open", "127.0.0.12", Mode::Answer, 0x16, 3},
      {"paper end", "127.0.0.13", Mode::Answer, 0x32, 4}, {"error", "127.0.0.14", Mode::Answer, 0x52, 5},
      {"zero", "127.0.0.15", Mode::Answer, 0x00, 6},      {"silence", "127.0.0.16", Mode::Silent, 0x12, 6},
      {"refused", "127.0.0.17", Mode::Refuse, 0x12, 2},
  };
  for (const Case& c : cases) {
    PrinterSink::Options o;
    o.mode = c.mode;
    o.status = c.status;
    PrinterSink sink(c.address, o);
    REQUIRE_OK(sink);
    int code = -1;
    const auto start = std::chrono::steady_clock::now();
    auto printer = Open(Task(3, std::wstring(c.address, c.address + std::strlen(c.address))), code);
    EXPECT_EQ(c.code, code) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what << ": the status wait is bounded";
    if (printer) {
      EXPECT_EQ(1, printer->Close());
    }
    if (c.mode != Mode::Refuse) {
      // A job is complete once its connection is closed, so this also checks that a failed open
      // does not leave the connection standing.
      ASSERT_TRUE(sink.WaitForJobs(1, 10s)) << c.what << ": the connection is closed again";
      EXPECT_EQ(Hex(c.code == 0 ? kStatusQuery + Init(30) : kStatusQuery), Hex(sink.Jobs()[0])) << c.what;
    }
  }
  int code = -1;
  // A host name is turned down with the same code 2 as a refused connection.
  EXPECT_EQ(nullptr, Open(Task(3, L"printer.local"), code));
  EXPECT_EQ(2, code);
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "\"printer.local\" is not a dotted IPv4 address"));
}

TEST_F(PrinterFixture, PaperWidthSetsTheLineSpacing) {
  PrinterSink sink("127.0.0.21");
  REQUIRE_OK(sink);
  // Widths of 58, 80 and 0 give spacing 30, 76 gives 20 and 40 gives 0.
  const std::pair<int, int> cases[] = {{58, 30}, {40, 0}, {76, 20}, {80, 30}, {0, 30}};
  for (auto [width, spacing] : cases) {
    int code = -1;
    auto printer = Open(Task(3, L"127.0.0.21", width), code);
    ASSERT_EQ(0, code);
    EXPECT_EQ(width, printer->paperWidth);
    EXPECT_EQ(1, printer->Close());
  }
  ASSERT_TRUE(sink.WaitForJobs(std::size(cases), 10s));
  // Each printer was closed before the next was opened, so the jobs are in the order of the cases.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Hex(kStatusQuery + Init(cases[i].second)), Hex(sink.Jobs()[i])) << "width " << cases[i].first;
  }
}

TEST_F(PrinterFixture, AnUnknownPrinterTypeIsNotOpened) {
  PrinterSink sink("127.0.0.22");
  REQUIRE_OK(sink);
  // The sink is listening at this address, so an attempt to connect would show in the count at the
  // end.
  for (int type : {6, 7, -1, 100}) {
    int code = -1;
    EXPECT_EQ(nullptr, Open(Task(type, L"127.0.0.22"), code));
    EXPECT_EQ(9, code) << type;
  }
  // A task that is plain text has no fields. It is taken as type 0 with an empty name and fails
  // with code 1 like any bad port name.
  JsonValue notAnObject(L"text");
  int code = -1;
  auto printer = Open(notAnObject, code);  // type 0 without a name
  EXPECT_EQ(1, code);
  EXPECT_EQ(0u, sink.Connections());
}

TEST_F(PrinterFixture, APrinterThatGoesAwayFailsThePrintout) {
  PrinterSink::Options o;
  // 3 + 5 = 8 bytes: the sink lets the opening finish and then drops the connection.
  o.resetAfter = kStatusQuery.size() + Init(30).size();
  PrinterSink sink("127.0.0.23", o);
  REQUIRE_OK(sink);
  int code = -1;
  auto printer = Open(Task(3, L"127.0.0.23"), code);
  ASSERT_EQ(0, code);
  // Printing starts only after the drop, otherwise the text might still be accepted.
  ASSERT_TRUE(sink.WaitForJobs(1, 10s)) << "the printer dropped the connection";
  log_.clear();
  EXPECT_EQ(0, printer->PrintText(std::wstring(5000, L'x'), Attr()));
  EXPECT_TRUE(log_.Has(log4cplus::ERROR_LOG_LEVEL, "WriteFile Failed, GetLastError="));
  // The failed text is remembered, so Close reports the loss although the caller has already seen
  // a 0.
  EXPECT_EQ(0, printer->Close()) << "bytes were lost";
}

TEST_F(PrinterFixture, ACleanCloseDeliversEveryByte) {
  PrinterSink::Options o;
  o.bytesPerSecond = 400'000;  // a receipt printer's pace
  PrinterSink sink("127.0.0.24", o);
  REQUIRE_OK(sink);
  int code = -1;
  auto printer = Open(Task(3, L"127.0.0.24"), code);
  ASSERT_EQ(0, code);
  // A status query first: the printer answers it at once and we never read
  // the answer, which must not make the close throw away what the printer
  // has yet to take (a close with unread bytes resets the connection).
  printer->WriteRaw(kStatusQuery.data(), kStatusQuery.size());
  // The query sent on opening was the first and this is the second. Waiting for it makes sure the
  // sink has dealt with it before the large block starts.
  ASSERT_TRUE(WaitUntil([&] { return sink.StatusQueries() == 2; }));
  std::string big;
  std::mt19937 random(3);
  // At 400,000 bytes a second, 600,000 bytes take about 1.5 seconds, so much is still on its way
  // when Close is called. Random letters make a missing or shifted piece visible.
  for (int i = 0; i < 600'000; ++i) big += static_cast<char>('A' + random() % 26);
  printer->WriteRaw(big.data(), big.size());
  EXPECT_EQ(1, printer->Close());
  ASSERT_TRUE(sink.WaitForJobs(1, 20s));
  const std::string job = sink.Jobs()[0];
  EXPECT_EQ(kStatusQuery.size() + Init(30).size() + kStatusQuery.size() + big.size(), job.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of 600,000 bytes; the
  // size check before it gives the useful numbers.
  EXPECT_TRUE(job == kStatusQuery + Init(30) + kStatusQuery + big);
}

TEST_F(PrinterFixture, ATicketReadsBackFromTheSink) {
  PrinterSink sink("127.0.0.25");
  REQUIRE_OK(sink);
  int code = -1;
  auto printer = Open(Task(3, L"127.0.0.25"), code);
  ASSERT_EQ(0, code);
  EXPECT_EQ(1, printer->PrintText(L"上菜单\n", Attr(1, 2, 1)));
  EXPECT_EQ(1, printer->PrintText(L"宫保鸡丁", Attr(0, 16, 0)));
  // Continues the line of the dish, which ended without a line feed: 50 mm is 354 dots, the
  // position checked below.
  EXPECT_EQ(1, printer->PrintText(L" x2\n", Attr(0, 16, 0, printer->MmToDots(50))));
  EXPECT_EQ(1, printer->PrintBarcode("12345678", Attr()));
  // Feeds past the bar code. It adds no entry to the decoded lines, which remain two.
  EXPECT_EQ(1, printer->PrintText(L"\n", Attr()));
  printer->Cut();
  EXPECT_EQ(1, printer->Close());
  ASSERT_TRUE(sink.WaitForJobs(1, 10s));

  const auto d = testsupport::DecodeEscPos(sink.Jobs()[0]);
  EXPECT_TRUE(d.problems.empty()) << d.problems.front();
  EXPECT_THAT(d.lines, ::testing::ElementsAre(L"上菜单", L"宫保鸡丁 x2"));
  const auto* head = d.FindRun(L"上菜单");
  ASSERT_NE(nullptr, head);
  EXPECT_EQ(1, head->mode.align);
  EXPECT_TRUE(head->mode.bold && head->mode.doubleWidth && head->mode.doubleHeight);
  const auto* qty = d.FindRun(L" x2");
  ASSERT_NE(nullptr, qty);
  EXPECT_EQ(354, qty->position);
  // Size 16 doubles the height only, so the double width of the heading must have been switched
  // off again.
  EXPECT_TRUE(qty->mode.doubleHeight && !qty->mode.doubleWidth);
  ASSERT_EQ(1u, d.barcodes.size());
  EXPECT_EQ("12345678", d.barcodes[0].data);
  EXPECT_EQ(1u, d.Count("GS V"));
  // The one status query is that of the opening; printing and closing add none.
  EXPECT_EQ(1u, d.Count("DLE EOT"));
}
