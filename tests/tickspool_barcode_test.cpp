// Interleaved 2 of 5 bar codes and QR codes made by the print service, read
// back with a real scanner program (zbarimg) where a picture is made.
#include "tickspool/Barcode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tickspool;

namespace {

// A grey picture, 0 black, 255 white.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  GreyImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 255) {}
  void Fill(int x, int y, int w, int h) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) pixels[static_cast<std::size_t>(yy) * width + xx] = 0;
  }
};

void WritePgm(const fs::path& path, const GreyImage& image) {
  std::string bytes = "P5 " + std::to_string(image.width) + " " + std::to_string(image.height) + " 255\n";
  bytes.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
  testsupport::WriteFile(path, bytes);
}

bool HaveZbarimg() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// What zbarimg reads in the picture: "TYPE:data" lines.
std::string Scan(const fs::path& picture) {
  const std::string command = "zbarimg -q '" + picture.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The elements drawn for a message: "n"/"w" for bars and spaces, read back
// from the bars the callback reports.
std::string DrawnElements(const std::string& message, int* endX = nullptr) {
  CI2of5 code;
  code.Measure(message, 10, 20, 0.018, 0.24, 2.67, 203, 203);
  std::string elements;
  int expectedX = 10;
  code.Draw([&](int x, int y, int w, int h) {
    EXPECT_EQ(20, y);
    EXPECT_EQ(code.height, h);
    if (x > expectedX) elements += (x - expectedX == code.narrow) ? "n" : "w";  // the space before this bar
    elements += (w == code.narrow) ? "n" : "w";
    expectedX = x + w;
  });
  if (endX != nullptr) *endX = code.x;
  return elements;
}

}  // namespace

TEST(I2of5, PairTableInterleavesTheDigitPatterns) {
  EXPECT_STREQ("nnnnwwwwnn", I2of5PairPattern(0));
  EXPECT_STREQ("nwnnwnwnnw", I2of5PairPattern(1));
  EXPECT_STREQ("wnnwnnnnww", I2of5PairPattern(12));
  EXPECT_STREQ("nnwwnnwwnn", I2of5PairPattern(99));
  EXPECT_STREQ("", I2of5PairPattern(100));
  EXPECT_STREQ("", I2of5PairPattern(-1));
  // Every pattern has two wide bars and two wide spaces.
  for (int pair = 0; pair < 100; ++pair) {
    const std::string p = I2of5PairPattern(pair);
    ASSERT_EQ(10u, p.size()) << pair;
    int wideBars = 0, wideSpaces = 0;
    for (int i = 0; i < 10; ++i) (i % 2 == 0 ? wideBars : wideSpaces) += p[i] == 'w';
    EXPECT_EQ(2, wideBars) << pair;
    EXPECT_EQ(2, wideSpaces) << pair;
  }
}

TEST(I2of5, MeasureAt203Dpi) {
  CI2of5 code;
  code.Measure("0012345678", 0, 0, 0.018, 0.24, 2.67, 203, 203);
  EXPECT_EQ(4, code.narrow);
  EXPECT_EQ(10, code.wide);
  EXPECT_EQ(49, code.height);
  // 10 x (2 x 10 + 3 x 4) + 6 x 4 + 10
  EXPECT_EQ(354, code.totalWidth);

  code.Measure("12", 0, 0, 0.024, 0.4, 2.67, 203, 203);
  EXPECT_EQ(5, code.narrow);
  EXPECT_EQ(13, code.wide);
  EXPECT_EQ(81, code.height);
}

TEST(I2of5, MessageTwelveDrawsStartPairAndStop) {
  int endX = 0;
  const std::string drawn = DrawnElements("12", &endX);
  // start nnnn, pair 12 wnnwnnnnww, stop wnn: 17 elements, bar first and last.
  EXPECT_EQ("nnnn" "wnnwnnnnww" "wnn", drawn);
  CI2of5 code;
  code.Measure("12", 10, 20, 0.018, 0.24, 2.67, 203, 203);
  EXPECT_EQ(10 + code.totalWidth, endX);
}

TEST(I2of5, NonDigitPairsAndALoneLastDigitDrawNothing) {
  EXPECT_EQ("nnnn" "wnn", DrawnElements("A"));
  EXPECT_EQ("nnnn" "wnnwnnnnww" "wnn", DrawnElements("123"));
}

TEST(I2of5, DrawnSymbolScansBack) {
  if (!HaveZbarimg()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  testsupport::TempDir dir("itf");
  for (const std::string message : {"00012345", "0123456789"}) {
    CI2of5 code;
    const int quiet = 40;
    code.Measure(message, quiet, quiet, 0.018, 0.4, 2.67, 203, 203);
    GreyImage image(code.totalWidth + 2 * quiet, code.height + 2 * quiet);
    code.Draw([&](int x, int y, int w, int h) { image.Fill(x, y, w, h); });
    const fs::path file = dir.path() / ("itf-" + message + ".pgm");
    WritePgm(file, image);
    EXPECT_EQ("I2/5:" + message, Scan(file));
  }
}

TEST(QrImage, TwentyCharactersAreVersionThree) {
  const std::optional<RgbImage> image = MakeQrImage("ABCDEFGHIJ0123456789");
  ASSERT_TRUE(image);
  EXPECT_EQ(232, image->width);  // 29 modules of 8 pixels
  EXPECT_EQ(232, image->height);
  ASSERT_EQ(232u * 232u * 3u, image->rgb.size());
  // The top-left finder pattern: a dark module at the corner, light in its ring.
  auto pixel = [&](int x, int y) { return image->rgb[(static_cast<std::size_t>(y) * 232 + x) * 3]; };
  EXPECT_EQ(0, pixel(0, 0));
  EXPECT_EQ(0, pixel(7, 7));
  EXPECT_EQ(255, pixel(8, 8));    // module (1,1): the light ring
  EXPECT_EQ(0, pixel(16, 16));    // module (2,2): the dark centre
  EXPECT_EQ(255, pixel(56, 0));   // module (7,0): the separator
  for (unsigned char c : image->rgb) ASSERT_TRUE(c == 0 || c == 255);
}

TEST(QrImage, EmptyOrOversizedContentFails) {
  EXPECT_FALSE(MakeQrImage(""));
  EXPECT_FALSE(MakeQrImage(std::string(4000, 'x')));  // more than a level-H symbol holds
}

TEST(QrImage, ScansBackToItsBytes) {
  if (!HaveZbarimg()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  testsupport::TempDir dir("qr");
  const std::string content = "https://pay.example/o?id=1234&t=A5";
  const std::optional<RgbImage> image = MakeQrImage(content);
  ASSERT_TRUE(image);
  const int quiet = 32;
  GreyImage grey(image->width + 2 * quiet, image->height + 2 * quiet);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if (image->rgb[(static_cast<std::size_t>(y) * image->width + x) * 3] == 0) grey.Fill(x + quiet, y + quiet, 1, 1);
  WritePgm(dir.path() / "qr.pgm", grey);
  EXPECT_EQ("QR-Code:" + content, Scan(dir.path() / "qr.pgm"));
}

TEST(QrBmp, FileHasTheHeaderAndTopDownPixels) {
  testsupport::TempDir dir("qrbmp");
  const std::string file = (dir.path() / "qrcode_text.bmp").string();
  const std::string content = "ABCDEFGHIJ0123456789";
  ASSERT_EQ(1, WriteQrBmp(content, file));
  const std::string bytes = testsupport::ReadFile(file);
  ASSERT_EQ(161526u, bytes.size());
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ("BM", bytes.substr(0, 2));
  EXPECT_EQ(161526u, u32(2));
  EXPECT_EQ(0u, u32(6));
  EXPECT_EQ(54u, u32(10));
  EXPECT_EQ(40u, u32(14));
  EXPECT_EQ(232u, u32(18));
  EXPECT_EQ(-232, static_cast<std::int32_t>(u32(22)));
  EXPECT_EQ(1u, u16(26));
  EXPECT_EQ(24u, u16(28));
  for (std::size_t at = 30; at < 54; ++at) EXPECT_EQ(0, bytes[at]) << at;
  // The same pixels as the picture in memory, blue-green-red, from the top.
  const std::optional<RgbImage> image = MakeQrImage(content);
  ASSERT_TRUE(image);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 54, image->rgb.data(), image->rgb.size()));  // black and white only

  // A file that exists is replaced.
  ASSERT_EQ(1, WriteQrBmp("12", file));
  EXPECT_EQ(54u + 21 * 8 * 21 * 8 * 3, testsupport::ReadFile(file).size());
}

TEST(QrBmp, EmptyContentWritesNoFile) {
  testsupport::TempDir dir("qrbmp");
  const fs::path file = dir.path() / "empty.bmp";
  EXPECT_EQ(0, WriteQrBmp("", file.string()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(0, WriteQrBmp("x", (dir.path() / "no-such-folder" / "x.bmp").string()));
}
