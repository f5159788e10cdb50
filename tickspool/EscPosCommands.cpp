/*
 * Builds ESC/POS byte sequences and passes them to the virtual Write, which a derived class
 * overrides to move the bytes. Single commands go through the Send overload that takes a list of
 * ints, which narrows them to bytes and calls the string overload. Pictures are encoded completely
 * first, then sent band by band, while a bar code is gathered into one string. No mode is
 * remembered here, so whatever a command changes stays in force in the printer until another
 * command changes it.
 */
#include "tickspool/EscPosCommands.h"

namespace tickspool {

namespace {

constexpr int ESC = 0x1B;
constexpr int GS = 0x1D;
constexpr int FS = 0x1C;
constexpr int DLE = 0x10;

constexpr int kBandRows = 24;

// Keeps the low 8 bits, so a value and its >> 8 give the low and high byte: 300 becomes 0x2C,
// 0x01.
char Byte(int v) { return static_cast<char>(static_cast<std::uint8_t>(v & 0xFF)); }

}  // namespace

CharScale SizeCodeScale(int size) {
  if (size == 2 || size >= 18) return {true, true};
  if (size == 3 || size == 15 || size == 16 || size == 17) return {false, true};
  if (size == 4) return {true, false};
  return {};
}

int LineSpacingForPaper(int paperWidthMm) {
  if (paperWidthMm == 40) return 0;
  if (paperWidthMm == 76) return 20;
  return 30;
}

std::vector<std::string> EncodeRasterBands(const DotImage& image, int left) {
  std::vector<std::string> bands;
  if (image.width <= 0 || image.height <= 0 || image.width > 0xFFFF) return bands;
  const std::size_t width = static_cast<std::size_t>(image.width);
  const std::size_t height = static_cast<std::size_t>(image.height);
  // The loop below indexes dots by y * width + x, so the size must match exactly.
  if (image.dots.size() != width * height) return bands;

  // Rounds up: 50 rows give (50 + 23) / 24 = 3 bands, the last with 2 picture rows.
  const std::size_t bandCount = (height + kBandRows - 1) / kBandRows;
  bands.reserve(bandCount);
  for (std::size_t band = 0; band < bandCount; ++band) {
    std::string s;
    s.reserve(10 + 3 * width);
    s += {Byte(ESC), Byte('$'), Byte(left), Byte(left >> 8)};
    s += {Byte(ESC), Byte('*'), Byte(33), Byte(image.width), Byte(image.width >> 8)};
    const std::size_t top = band * kBandRows;
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t group = 0; group < 3; ++group) {
        std::uint8_t b = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
          const std::size_t y = top + group * 8 + bit;
          // Band 1, group 2, bit 3 is row 24 + 16 + 3 = 43 and sets 0x10. The height test stops
          // the last band from reading past dots.
          if (y < height && image.dots[y * width + x] != 0) b |= static_cast<std::uint8_t>(0x80u >> bit);
        }
        s += static_cast<char>(b);
      }
    }
    s += '\n';
    bands.push_back(std::move(s));
  }
  return bands;
}

bool EscPosCommands::Send(std::initializer_list<int> bytes) {
  std::string s;
  s.reserve(bytes.size());
  for (int b : bytes) s += Byte(b);
  return Send(s);
}

// A partial write counts as failure; the rest is not retried here.
bool EscPosCommands::Send(const std::string& bytes) { return Write(bytes.data(), bytes.size()) == bytes.size(); }

bool EscPosCommands::InternationalCharacterSet(int n) { return Send({ESC, 'R', n}); }
bool EscPosCommands::CharacterCodeTable(int n) { return Send({ESC, 't', n}); }
bool EscPosCommands::ReversePrinting(int n) { return Send({GS, 'B', n}); }
bool EscPosCommands::Underline(int n) { return Send({ESC, '-', n}); }
bool EscPosCommands::Emphasis(int n) { return Send({ESC, 'E', n}); }
bool EscPosCommands::CharacterFont(int n) { return Send({ESC, 'M', n}); }
bool EscPosCommands::PrintColour(int n) { return Send({ESC, 'r', n}); }

bool EscPosCommands::CharacterSize(int doubleWidth, int doubleHeight) {
  const int a = (doubleWidth >= 1 ? 0x20 : 0) + (doubleHeight >= 1 ? 0x10 : 0);
  const int b = (doubleWidth >= 1 ? 0x04 : 0) + (doubleHeight >= 1 ? 0x08 : 0);
  return Send({ESC, '!', a, FS, '!', b});
}

bool EscPosCommands::Smoothing(int n) { return Send({GS, 'b', n}); }
bool EscPosCommands::Justification(int n) { return Send({ESC, 'a', n}); }
bool EscPosCommands::LineSpacing(int n) { return Send({ESC, '3', n}); }
bool EscPosCommands::AbsolutePosition(int x) { return Send({ESC, '$', x, x >> 8}); }
bool EscPosCommands::RealTimeStatus(int n) { return Send({DLE, 0x04, n}); }
bool EscPosCommands::StandardMode() { return Send({ESC, 'S'}); }
bool EscPosCommands::DrawerPulse(int m, int t1, int t2) { return Send({ESC, 'p', m, t1, t2}); }

bool EscPosCommands::CutPaper(int m, int n) {
  // CutPaper(1, 1) sends GS V 0x42 1.
  if (n > 0) return Send({GS, 'V', m + 0x41, n});
  return Send({GS, 'V', m});
}

bool EscPosCommands::RasterImage(const DotImage& image, int left) {
  const std::vector<std::string> bands = EncodeRasterBands(image, left);
  if (bands.empty()) return false;
  // The LF ending each band advances by this spacing, which remains set after the picture.
  if (!LineSpacing(kBandRows)) return false;
  for (const std::string& band : bands) {
    if (!Send(band)) return false;
  }
  return true;
}

bool EscPosCommands::Interleaved2of5(const std::string& digits, int left) {
  std::string s{Byte(GS), Byte('h'), Byte(48), Byte(GS), Byte('w'), Byte(3),
                Byte(ESC), Byte('$'), Byte(left), Byte(left >> 8), Byte(GS), Byte('k'), Byte(5)};
  for (char c : digits) {
    if (c >= '0' && c <= '9') s += c;
  }
  // Appended as a char, because a "\0" literal would add nothing.
  s += '\0';
  return Send(s);
}

}  // namespace tickspool
