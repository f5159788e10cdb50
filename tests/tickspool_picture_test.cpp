// Picture files for receipt printers: what may be loaded (only regular
// picture files inside the program folder), transparency onto white, and the
// conversion into printer dots.
#include "tickspool/Picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tickspool/Barcode.h"

namespace fs = std::filesystem;
using namespace tickspool;

namespace {

// The CRC-32 that PNG puts after each chunk: the register starts with all bits set, takes in one
// byte per table lookup and is inverted at the end. The table is built once, on the first call.
std::uint32_t Crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends the highest byte first, the order PNG uses for its numbers: 3 becomes 00 00 00 03.
void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND therefore has length 0 but still carries a checksum. The type must have four
// characters.
void Chunk(std::string& png, const char* type, const std::string& data) {
  PutBe32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  PutBe32(png, Crc32(body));
}

// A PNG file of 8-bit RGB or RGBA pixels, stored without compression. The
// header may claim more rows than the pixels given (a forged size).
std::string MakePng(int width, int height, bool alpha, const std::vector<std::uint8_t>& pixels) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutBe32(ihdr, static_cast<std::uint32_t>(width));
  PutBe32(ihdr, static_cast<std::uint32_t>(height));
  // Bit depth 8, then colour type 6 for RGBA or 2 for RGB, then zeros for compression, filter and
  // interlace method. The explicit length is needed for the zeros, which would otherwise end the
  // string.
  ihdr += std::string("\x08", 1) + (alpha ? std::string("\x06", 1) : std::string("\x02", 1)) + std::string(3, '\0');
  Chunk(png, "IHDR", ihdr);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
  std::string raw;
  // Rows come from the pixels given, not from the height, which is what makes a forged header
  // possible: at width 20000 in RGB a row takes 60000 bytes, so 60000 bytes make one row whatever
  // the height says.
  for (std::size_t at = 0; at < pixels.size(); at += rowBytes) {
    raw.push_back('\0');  // filter: none
    // The minimum keeps a last row that is incomplete from reading past the end of the pixels.
    raw.append(reinterpret_cast<const char*>(pixels.data() + at), std::min(rowBytes, pixels.size() - at));
  }
  std::string z = "\x78\x01";
  // Adler-32, the checksum that ends a zlib stream. It covers the raw rows with their filter
  // bytes, not the block headers added below.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes, so longer data is split and only the last block gets
  // the final flag. The test for 0 gives empty data its one final block, without which the stream
  // would have no end.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? '\x01' : '\x00');
    // Length and its complement go low byte first, unlike the numbers of PNG itself. For n = 60001
    // (0xEA61) the four bytes are 61 EA 9E 15.
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    if (raw.empty()) break;
  }
  PutBe32(z, (b << 16) | a);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
  return MakePng(width, height, false, pixels);
}

// Builds the decoded picture directly, so the conversion tests depend on neither files nor the
// decoder. Equal red, green and blue make it a grey of value v.
RgbImage Solid(int width, int height, std::uint8_t v) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<std::size_t>(width) * height * 3, v);
  return image;
}

// Each entry is 1 for a printed dot and 0 for bare paper, so the sum is the number of printed
// dots.
int CountDots(const DotImage& d) {
  int n = 0;
  for (auto v : d.dots) n += v;
  return n;
}

// The program folder is the current folder; pictures outside it are refused.
class PictureFileTest : public ::testing::Test {
 protected:
  PictureFileTest() : program_("program"), outside_("outside"), cwd_(program_.path()) {}

  testsupport::TempDir program_;
  testsupport::TempDir outside_;
  // Must stay below program_, whose path it takes on construction; members are built in the order
  // of declaration and destroyed in reverse.
  testsupport::ScopedCwd cwd_;
  testsupport::LogCapture log_;
};

}  // namespace

TEST_F(PictureFileTest, LoadsPicturesInsideTheProgramFolder) {
  fs::create_directories(program_.path() / "res");
  testsupport::WriteFile(program_.path() / "res" / "logo.png", SolidPng(3, 2, 10, 20, 30));
  // Four spellings of one file. Backslashes count as separators, and a leading "./" or a doubled
  // slash makes no difference.
  for (const std::wstring path : {L"res/logo.png", L"./res/logo.png", L"res\\logo.png", L"res//logo.png"}) {
    const auto image = LoadPicture(path);
    ASSERT_TRUE(image) << TV_W(path);
    EXPECT_EQ(3, image->width);
    EXPECT_EQ(2, image->height);
    // 3 x 2 pixels of three bytes each, with no padding at the end of a row.
    ASSERT_EQ(18u, image->rgb.size());
    EXPECT_EQ(10, image->rgb[0]);
    EXPECT_EQ(20, image->rgb[1]);
    EXPECT_EQ(30, image->rgb[2]);
  }
  // Absolute below the folder, and a link that stays inside it.
  EXPECT_TRUE(LoadPicture((program_.path() / "res" / "logo.png").wstring()));
  fs::create_symlink(program_.path() / "res" / "logo.png", program_.path() / "same.png");
  EXPECT_TRUE(LoadPicture(L"same.png"));
  // A QR code file as the service writes it is a picture too.
  ASSERT_EQ(1, WriteQrBmp("12345678", "qr.bmp"));
  const auto qr = LoadPicture(L"qr.bmp");
  ASSERT_TRUE(qr);
  // Compares with the picture made in memory, so writing the BMP and loading it must keep every
  // pixel, including the order of rows and colours.
  EXPECT_EQ(MakeQrImage("12345678")->rgb, qr->rgb);
}

TEST_F(PictureFileTest, RefusesWhatIsNotAPictureInsideTheFolder) {
  const std::string png = SolidPng(2, 2, 0, 0, 0);
  testsupport::WriteFile(outside_.path() / "secret.png", png);
  testsupport::WriteFile(program_.path() / "ok.png", png);
  fs::create_directories(program_.path() / "res");
  // One link leads to a file outside, the next to a whole folder. Both paths look harmless as
  // text, so the check has to follow links before it compares locations.
  fs::create_symlink(outside_.path() / "secret.png", program_.path() / "res" / "link-out.png");
  fs::create_symlink(outside_.path(), program_.path() / "folder-out");
  // Nobody ever writes to this pipe. An ordinary open for reading would block for good, so the
  // loader has to find out the file type without waiting.
  ASSERT_EQ(0, ::mkfifo((program_.path() / "fifo.png").c_str(), 0600));
  {
    // Larger than allowed; sparse, so it costs nothing.
    std::FILE* f = std::fopen((program_.path() / "big.png").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(png.data(), 1, png.size(), f);
    // Extends the file to one byte over the limit. It still begins with a valid picture, so its
    // size is the only ground for refusing it.
    ASSERT_EQ(0, ::ftruncate(fileno(f), static_cast<off_t>(kMaxPictureFileBytes + 1)));
    std::fclose(f);
  }
  testsupport::WriteFile(program_.path() / "notes.png", "not a picture at all");
  testsupport::WriteFile(program_.path() / "empty.png", "");
  fs::create_directories(program_.path() / "dir.png");

  const std::string outsideRel = "../" + outside_.path().filename().string() + "/secret.png";
  const struct {
    std::wstring path;
    const char* why;
  } cases[] = {
      {L"", "no file name"},
      {L"res/../ok.png", "\"..\""},  // even when it would stay inside
      {std::wstring(outsideRel.begin(), outsideRel.end()), "\"..\""},
      {(outside_.path() / "secret.png").wstring(), "outside the program folder"},
      {L"/etc/passwd", "outside the program folder"},
      {L"res/link-out.png", "outside the program folder"},
      {L"folder-out/secret.png", "outside the program folder"},
      {L"fifo.png", "not a regular file"},
      {L"dir.png", "not a regular file"},
      {L"big.png", "larger than"},
      {L"notes.png", "not a picture"},
      {L"empty.png", "empty"},
      {L"missing.png", "No such file"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that a reason logged for an earlier path cannot satisfy a later
    // one.
    log_.clear();
    EXPECT_FALSE(LoadPicture(c.path)) << TV_W(c.path);
    EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, c.why)) << TV_W(c.path) << ": " << c.why;
  }
  // The same bytes load under their plain name, which shows that "res/../ok.png" was refused for
  // its path and not for its content.
  EXPECT_TRUE(LoadPicture(L"ok.png"));
}

TEST_F(PictureFileTest, RefusesHugePicturesBeforeDecodingThem) {
  // The header claims 20000 x 20000 pixels (1.2 GB decoded); the file is tiny.
  testsupport::WriteFile(program_.path() / "bomb.png", MakePng(20000, 20000, false, std::vector<std::uint8_t>(60000, 0)));
  EXPECT_FALSE(LoadPicture(L"bomb.png"));
  // The warning gives the claimed size, which tells this refusal apart from a decoder failing over
  // the rows that are not there.
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "20000 x 20000 pixels"));
}

TEST_F(PictureFileTest, TransparencyIsBlendedOntoWhite) {
  // transparent black, half-covered black, opaque red, opaque white
  testsupport::WriteFile(program_.path() / "alpha.png",
                         MakePng(4, 1, true, {0, 0, 0, 0, 0, 0, 0, 128, 255, 0, 0, 255, 255, 255, 255, 255}));
  const auto image = LoadPicture(L"alpha.png");
  ASSERT_TRUE(image);
  // Each colour becomes (colour x alpha + 255 x (255 - alpha)) / 255. For black at alpha 128 that
  // is 255 x 127 / 255 = 127; at alpha 0 only the white remains, and at 255 the colour is
  // unchanged.
  const std::vector<std::uint8_t> expected = {255, 255, 255, 127, 127, 127, 255, 0, 0, 255, 255, 255};
  EXPECT_EQ(expected, image->rgb);
  // A transparent picture prints nothing, as white paper.
  testsupport::WriteFile(program_.path() / "clear.png", MakePng(8, 8, true, std::vector<std::uint8_t>(8 * 8 * 4, 0)));
  EXPECT_EQ(0, CountDots(ConvertToDots(*LoadPicture(L"clear.png"))));
}

TEST(ConvertToDots, WhiteBlackAndUniformGreys) {
  EXPECT_EQ(0, CountDots(ConvertToDots(Solid(37, 30, 255))));
  // A width of 37 is no multiple of 8, so the count of 37 x 30 = 1110 also shows that rows are not
  // padded to whole bytes at this stage.
  const DotImage black = ConvertToDots(Solid(37, 30, 0));
  EXPECT_EQ(37, black.width);
  EXPECT_EQ(30, black.height);
  EXPECT_EQ(37 * 30, CountDots(black));
  // One grey only: darker than the middle prints solid, lighter prints nothing.
  EXPECT_EQ(16 * 16, CountDots(ConvertToDots(Solid(16, 16, 60))));
  EXPECT_EQ(0, CountDots(ConvertToDots(Solid(16, 16, 200))));
}

TEST(ConvertToDots, TwoLevelPicturesKeepSolidAreas) {
  // Black left half, white right half: the black stays solid, not a half-tone.
  RgbImage image = Solid(40, 24, 255);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 20; ++x)
      for (int c = 0; c < 3; ++c) image.rgb[(static_cast<std::size_t>(y) * 40 + x) * 3 + c] = 0;
  // Spreading errors across the edge could leave stray dots on the white side or holes in the
  // black one; the loop below allows neither.
  const DotImage dots = ConvertToDots(image);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(x < 20 ? 1 : 0, dots.dots[static_cast<std::size_t>(y) * 40 + x]) << x << "," << y;
  // A QR code keeps every module as it is.
  const auto qr = MakeQrImage("Table A5 order 1234");
  ASSERT_TRUE(qr);
  const DotImage qrDots = ConvertToDots(*qr);
  // One channel is enough, as the modules are pure black or white. The dots must also have the
  // size of the QR picture, because both are read with the same index.
  for (std::size_t i = 0; i < qrDots.dots.size(); ++i) ASSERT_EQ(qr->rgb[i * 3] == 0 ? 1 : 0, qrDots.dots[i]) << i;
}

TEST(ConvertToDots, GradientBecomesADitherFromDarkToLight) {
  // Columns from black (left) to white (right).
  const int w = 256, h = 48;
  RgbImage image = Solid(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(x);
  const DotImage dots = ConvertToDots(image);
  // Share of printed dots in the columns from "from" up to but not including "to", over all rows.
  // For 0 to 16 that is the count divided by 16 x 48 = 768.
  auto density = [&](int from, int to) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = from; x < to; ++x) n += dots.dots[static_cast<std::size_t>(y) * w + x];
    return static_cast<double>(n) / ((to - from) * h);
  };
  EXPECT_GT(density(0, 16), 0.9);
  EXPECT_LT(density(240, 256), 0.1);
  double previous = 1.0;
  // Eight bands of 32 columns cover the full width. A dither is not perfectly even, so a band may
  // be up to 0.05 denser than the one before, about 77 of its 1536 dots.
  for (int band = 0; band < 8; ++band) {
    const double d = density(band * 32, band * 32 + 32);
    EXPECT_LE(d, previous + 0.05) << "band " << band;  // darker on the left, steadily
    previous = d;
  }
  // Neither solid nor empty in the middle.
  EXPECT_GT(density(112, 144), 0.2);
  EXPECT_LT(density(112, 144), 0.8);
}

TEST(ConvertToDots, EmptyHugeOrIncompletePicturesAreRefused) {
  testsupport::LogCapture log;
  EXPECT_TRUE(ConvertToDots(RgbImage{}).dots.empty());
  RgbImage huge;
  // The product does not fit into a 32-bit int, so the size has to be checked in wider arithmetic
  // or before multiplying. No pixels are supplied, so going on would read past an empty buffer.
  huge.width = 100000;
  huge.height = 100000;  // 10^10 pixels: the size alone is refused
  EXPECT_TRUE(ConvertToDots(huge).dots.empty());
  RgbImage negative;
  // Two negative sides multiply to a positive 16, and 16 x 3 = 48 matches the buffer exactly. Only
  // a check of each side by itself catches this.
  negative.width = -4;
  negative.height = -4;
  negative.rgb.resize(48);
  EXPECT_TRUE(ConvertToDots(negative).dots.empty());
  RgbImage shortBuffer = Solid(4, 4, 0);
  // Leaves 47 of the 48 bytes that 4 x 4 pixels need, so the last pixel would be read past the
  // end.
  shortBuffer.rgb.pop_back();
  EXPECT_TRUE(ConvertToDots(shortBuffer).dots.empty());
  // Four pictures are refused but only three warnings are expected, so one of the refusals happens
  // without this message.
  EXPECT_EQ(3, log.Count(log4cplus::WARN_LOG_LEVEL, "not printed"));
}
