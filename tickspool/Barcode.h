// Codes the service makes itself: interleaved 2 of 5 bar codes (drawn by the
// drawing printer; ESC/POS printers get the printer's own bar code command)
// and QR codes (libqrencode), made in memory for each printout.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tickspool/Printer.h"

namespace tickspool {

// The ten-element pattern ("n" narrow, "w" wide) of a pair of digits 00-99:
// the bars of the first digit interleaved with the spaces of the second.
const char* I2of5PairPattern(int pair);

// Interleaved 2 of 5: start "nnnn", one pattern per pair of digits, stop "wnn".
class CI2of5 {
 public:
  // Sizes in dots; `narrowInches` and `heightInches` at the given resolution,
  // wide = narrow x ratio (truncated).
  void Measure(const std::string& message, int x, int y, double narrowInches, double heightInches, double ratio,
               int dpiX, int dpiY);
  // Draws the symbol: one call per bar (black) with its left, top, width and height.
  void Draw(const std::function<void(int x, int y, int width, int height)>& paintBar);

  int totalWidth = 0, narrow = 0, wide = 0, height = 0, x = 0, y = 0;
  std::string message;

 private:
  void DrawElements(const char* pattern, const std::function<void(int, int, int, int)>& paintBar);
};

// QR code of the bytes (8-bit mode, level H, smallest version), each module
// 8 x 8 pixels, no quiet zone. nullopt when the encoder fails (empty content).
std::optional<RgbImage> MakeQrImage(const std::string& content);
// The same picture written as a 24-bit top-down BMP file; 1 written, 0 failed.
int WriteQrBmp(const std::string& content, const std::string& fileName);

}  // namespace tickspool
