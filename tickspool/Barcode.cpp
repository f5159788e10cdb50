// Interleaved 2 of 5 bar codes and QR codes made by the service itself.
#include "tickspool/Barcode.h"

#include <qrencode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tickspool/ServiceState.h"

namespace tickspool {

namespace {

// Five elements per digit, "n" narrow and "w" wide.
constexpr const char* kDigitPatterns[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                            "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

// All 100 pair patterns, worked out once and indexed by the pair's value, each with room for ten
// elements and the closing null.
struct PairTable {
  char patterns[100][11];
  PairTable() {
    for (int a = 0; a < 10; ++a) {
      for (int b = 0; b < 10; ++b) {
        char* p = patterns[10 * a + b];
        // Bars of a in the even places, spaces of b in the odd ones.
        for (int i = 0; i < 5; ++i) {
          // Pair 12 takes "wnnnw" for its bars and "nwnnw" for its spaces, which interleave to
          // "wnnwnnnnww".
          p[2 * i] = kDigitPatterns[a][i];
          p[2 * i + 1] = kDigitPatterns[b][i];
        }
        p[10] = '\0';
      }
    }
  }
};

const PairTable& Pairs() {
  // Built on the first call; the language makes that first initialisation happen once even when
  // several print threads arrive together.
  static const PairTable table;
  return table;
}

constexpr int kQrModulePixels = 8;

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// Writes byte by byte, so the file is little-endian whatever the byte order of the machine.
void PutLe16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void PutLe32(unsigned char* p, std::uint32_t v) {
  // Low half first: 84726 (hex 14AF6) is stored as F6 4A 01 00.
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

}  // namespace

const char* I2of5PairPattern(int pair) {
  if (pair < 0 || pair > 99) return "";
  return Pairs().patterns[pair];
}

// Sets the starting position and all sizes that Draw uses. Draw moves x along as it goes, so
// Measure must run again before the same symbol is drawn a second time.
void CI2of5::Measure(const std::string& msg, int left, int top, double narrowInches, double heightInches, double ratio,
                     int dpiX, int dpiY) {
  message = msg;
  x = left;
  y = top;
  // Adding 0.5 rounds to the nearest dot: 0.01 inch at 203 dpi is 2.03 dots and gives 2.
  height = static_cast<int>(dpiY * heightInches + 0.5);
  narrow = static_cast<int>(dpiX * narrowInches + 0.5);
  wide = static_cast<int>(narrow * ratio);
  // A digit has two wide and three narrow elements; start and stop together add six narrow and one
  // wide. With narrow 2 and wide 5, four digits take 4 x 16 + 12 + 5 = 81 dots.
  totalWidth = static_cast<int>(message.size()) * (2 * wide + 3 * narrow) + 6 * narrow + wide;
}

void CI2of5::Draw(const std::function<void(int, int, int, int)>& paintBar) {
  // Start and pair patterns have an even number of elements, so the next pattern begins with a bar
  // again and DrawElements can count its places from 0.
  DrawElements("nnnn", paintBar);
  // Pairs of digits; a last digit without a partner has no pattern.
  for (std::size_t i = 0; i + 1 < message.size(); i += 2) {
    // The characters '1' and '2' give 1 x 10 + 2 = 12, the index of their shared pattern.
    const int pair = (static_cast<unsigned char>(message[i]) - '0') * 10 + (static_cast<unsigned char>(message[i + 1]) - '0');
    if (pair >= 0 && pair <= 99) DrawElements(I2of5PairPattern(pair), paintBar);
  }
  DrawElements("wnn", paintBar);
}

void CI2of5::DrawElements(const char* pattern, const std::function<void(int, int, int, int)>& paintBar) {
  for (int i = 0; pattern[i] != '\0'; ++i) {
    const int w = pattern[i] == 'n' ? narrow : wide;
    // Even places are bars, odd places spaces (left unpainted).
    if (i % 2 == 0 && paintBar && w > 0 && height > 0) paintBar(x, y, w, height);
    // Spaces move x as well; they are the gaps between the painted bars.
    x += w;
  }
}

std::optional<RgbImage> MakeQrImage(const std::string& content) {
  if (content.empty()) return std::nullopt;  // the encoder refuses it too
  // The pointer's deleter gives the symbol back to libqrencode on every way out, also when
  // allocating the image throws.
  std::unique_ptr<QRcode, QrFree> code(
      QRcode_encodeData(static_cast<int>(content.size()), reinterpret_cast<const unsigned char*>(content.data()), 0,
                        QR_ECLEVEL_H));
  if (!code) {
    LOG4CPLUS_WARN(g_Logger, "QR code of " << content.size() << " bytes cannot be made: " << std::strerror(errno));
    return std::nullopt;
  }
  const int modules = code->width;
  RgbImage image;
  image.width = modules * kQrModulePixels;
  image.height = image.width;
  // The image starts all white, so only dark modules need painting. The smallest symbol, 21
  // modules wide, gives 168 x 168 pixels and 84672 bytes.
  image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 255);
  for (int my = 0; my < modules; ++my) {
    for (int mx = 0; mx < modules; ++mx) {
      // The encoder keeps a module's colour in the lowest bit; the other bits say what the module
      // is for and must be masked off.
      if ((code->data[my * modules + mx] & 1) == 0) continue;
      for (int py = 0; py < kQrModulePixels; ++py) {
        // Start of one pixel row inside the module, in bytes: module column 1 on the top row
        // starts at pixel 8, byte 24.
        std::uint8_t* row = image.rgb.data() +
                            (static_cast<std::size_t>(my * kQrModulePixels + py) * image.width + mx * kQrModulePixels) * 3;
        std::memset(row, 0, kQrModulePixels * 3);
      }
    }
  }
  return image;
}

int WriteQrBmp(const std::string& content, const std::string& fileName) {
  try {
    std::optional<RgbImage> image = MakeQrImage(content);
    if (!image) {
      LOG4CPLUS_WARN(g_Logger, "NULL returned");
      return 0;
    }
    // Rows of 24-bit pixels need no filler: 3 x 8 x modules is a multiple of 4.
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(image->rgb.size());
    // 14 bytes of file header and 40 of picture header. Fields not set below stay zero, which also
    // means uncompressed pixels.
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, pixelBytes + 54);
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<std::uint32_t>(image->width));
    // The conversion to unsigned keeps the two's complement bits: -168 is stored as 58 FF FF FF.
    PutLe32(header + 22, static_cast<std::uint32_t>(-image->height));  // negative: rows run top down
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);

    std::vector<unsigned char> pixels(image->rgb.size());
    for (std::size_t i = 0; i + 2 < image->rgb.size(); i += 3) {  // RGB -> BGR
      pixels[i] = image->rgb[i + 2];
      pixels[i + 1] = image->rgb[i + 1];
      pixels[i + 2] = image->rgb[i];
    }

    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) {
      LOG4CPLUS_ERROR(g_Logger, "Unable to open file " << fileName << ": " << std::strerror(errno));
      return 0;
    }
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
              std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    if (!ok) LOG4CPLUS_ERROR(g_Logger, "Writing " << fileName << " failed: " << std::strerror(errno));
    // Buffered bytes may reach the disk only now, so a failing close also counts as a failed
    // write; after an earlier error it is not logged again.
    if (std::fclose(file) != 0 && ok) {
      LOG4CPLUS_ERROR(g_Logger, "Closing " << fileName << " failed: " << std::strerror(errno));
      ok = false;
    }
    if (!ok) return 0;
    LOG4CPLUS_DEBUG(g_Logger, "qrcode has generated in " << fileName);
    return 1;
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "WriteQrBmp " << fileName << ": " << e.what());
    return 0;
  }
}

}  // namespace tickspool
