// Pictures for receipt printers: loading a picture file safely, and turning
// an RGB picture into the 1-bit dots of the printer (grey conversion,
// histogram equalisation, Atkinson error diffusion).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tickspool/Printer.h"

namespace tickspool {

// Largest picture file and picture accepted.
inline constexpr std::size_t kMaxPictureFileBytes = 8 * 1024 * 1024;
inline constexpr std::int64_t kMaxPicturePixels = 4096LL * 8192LL;

// Loads a PNG, JPEG, BMP or GIF picture named by a template or a task. The
// path must lie inside the program folder, the current folder (relative, or
// absolute below it; "\\" counts as "/"; no ".." step, no symbolic link out
// of it) and name a regular file of at most kMaxPictureFileBytes; the file is
// read once, without following a link or waiting on a FIFO, and a picture of
// more than kMaxPicturePixels is refused from its header, before decoding.
// Transparency is blended onto white. nullopt (logged at WARN with the
// reason) otherwise.
std::optional<RgbImage> LoadPicture(const std::wstring& path);

// 1-bit picture: dots[y * width + x] is 1 where the printer prints a dot.
struct DotImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> dots;
};
// The conversion of the ESC/POS printer: grey (linear luminance, then the
// lightness L*), histogram equalisation that maps the darkest grey to 0, a
// threshold at the equalised middle grey, Atkinson error diffusion. Solid
// black of a two-level picture (a QR code, a logo) stays solid. An empty,
// oversized or incomplete picture gives an empty DotImage (logged).
DotImage ConvertToDots(const RgbImage& image);

}  // namespace tickspool
