// The ESC/POS command emitter: each operation builds the bytes of one
// command and hands them to Write in one call, so a class that only knows
// how to move bytes (a port, a print queue, a test recorder) gets every
// command by overriding Write.
//
// Arguments are sent as bytes (their low 8 bits). Every operation returns
// true when Write accepted all of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tickspool/Picture.h"

namespace tickspool {

// What a text size code means on a receipt printer: 2 and 18 or more double
// width and height, 3, 15, 16 and 17 double height, 4 double width, anything
// else normal size.
struct CharScale {
  bool doubleWidth = false;
  bool doubleHeight = false;
};
CharScale SizeCodeScale(int size);

// The raster bands of a 1-bit picture, one string per band of 24 rows from
// the top: ESC $ left, ESC * 33 with the width, three bytes per column (the
// most significant bit the top row of each group of 8; rows below the
// picture blank), LF. Empty for an empty picture, one wider than 65,535 dots
// (the command cannot carry it) or one whose dots do not match its size.
std::vector<std::string> EncodeRasterBands(const DotImage& image, int left);

// Line spacing sent when the printer is opened: 0 for 40 mm paper, 20 for
// 76 mm, 30 for every other width.
int LineSpacingForPaper(int paperWidthMm);

class EscPosCommands {
 public:
  virtual ~EscPosCommands() = default;

  virtual bool InternationalCharacterSet(int n);  // ESC R n
  virtual bool CharacterCodeTable(int n);         // ESC t n
  virtual bool ReversePrinting(int n);            // GS B n
  virtual bool Underline(int n);                  // ESC - n
  virtual bool Emphasis(int n);                   // ESC E n
  virtual bool CharacterFont(int n);              // ESC M n
  virtual bool PrintColour(int n);                // ESC r n
  // ESC ! a then FS ! b: a = 0x20 for double width + 0x10 for double height,
  // b = 0x04 for double width + 0x08 for double height (the second for
  // two-byte characters).
  virtual bool CharacterSize(int doubleWidth, int doubleHeight);
  virtual bool Smoothing(int n);               // GS b n
  virtual bool Justification(int n);           // ESC a n
  virtual bool LineSpacing(int n);             // ESC 3 n
  virtual bool AbsolutePosition(int x);        // ESC $ xL xH
  virtual bool RealTimeStatus(int n);          // DLE EOT n
  virtual bool StandardMode();                 // ESC S
  virtual bool DrawerPulse(int m, int t1, int t2);  // ESC p m t1 t2
  // n > 0: GS V (m + 0x41) n (feed, then cut); otherwise GS V m.
  virtual bool CutPaper(int m, int n);
  // ESC 3 24, then each band of EncodeRasterBands in its own Write. Stops at
  // the first band the printer did not take.
  virtual bool RasterImage(const DotImage& image, int left);
  // GS h 48 (height), GS w 3 (module width), ESC $ left, GS k 5 digits NUL,
  // in one Write. Only the decimal digits of `digits` are sent, so nothing
  // in the code can end the command early.
  virtual bool Interleaved2of5(const std::string& digits, int left);

  // Moves bytes to the printer; returns how many it took. The emitter itself
  // sends nothing.
  virtual std::size_t Write(const void* /*bytes*/, std::size_t /*length*/) { return 0; }

 protected:
  bool Send(std::initializer_list<int> bytes);
  bool Send(const std::string& bytes);
};

}  // namespace tickspool
